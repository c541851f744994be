// The gauge window's events under Wine, on the real Win32 window code, with the queue set up
// by the test: a move from another thread that waits, as a sent message, while a posted close
// is taken. PeekMessage handles sent messages before it returns a posted one, so the move is
// recorded in the same look at the queue that takes the close; the loop must still see the
// move first, or the window's last position is never stored. And the calls the window makes
// into its caller, through the callbacks handed to it: the end of the session and the repaint.
// A thread that sends to the test's window waits for this thread to answer: it is joined
// while this thread answers what is sent to it, within a deadline, never by a bare join.
#include "platform/sprite_layer.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Events by name in the failure messages.
void PrintTo(WindowEvent event, std::ostream* out)
{
    static const char* const names[] = {"None", "Moved", "Close", "Other"};
    *out << names[static_cast<int>(event)];
}

namespace {

constexpr DWORD DeadlineMs = 60000;

// What the window called back, counted.
struct CallbackCounts {
    int sessionEnding = 0;
    int repaint = 0;
    bool repaintShows = false; // what the repaint answers: a frame was shown again
} calls;

// The window class is registered once for the whole program, whichever test comes first.
bool WindowClassReady()
{
    static const bool registered = [] {
        WindowCallbacks callbacks;
        callbacks.sessionEnding = [] { ++calls.sessionEnding; };
        callbacks.repaint = [] {
            ++calls.repaint;
            return calls.repaintShows;
        };
        return WindowPlatformInit(callbacks);
    }();
    return registered;
}

// Empties the recorded events and the queue.
void Drain()
{
    for (int i = 0; i < 10000 && PollWindowEvent() != WindowEvent::None; ++i) {
    }
}

// A thread of the test's own that sends to the test's window, and whether its call has
// returned, that is whether this thread has answered it. The thread holds the record too, so
// a thread left running after a failed join never writes into a test that has returned.
struct Sender {
    HANDLE thread = nullptr;
    DWORD startError = 0;
    std::function<void()> send;
    std::atomic<bool> sending{false};
    std::atomic<bool> answered{false};
};

DWORD WINAPI RunSender(void* parameter)
{
    std::unique_ptr<std::shared_ptr<Sender>> held(static_cast<std::shared_ptr<Sender>*>(parameter));
    Sender& sender = **held;
    sender.sending = true;
    sender.send();
    sender.answered = true;
    return 0;
}

// Starts send() on a thread of its own; the record's thread is null (and startError says why)
// when it could not be started.
std::shared_ptr<Sender> StartSender(std::function<void()> send)
{
    auto sender = std::make_shared<Sender>();
    sender->send = std::move(send);
    auto* held = new std::shared_ptr<Sender>(sender);
    sender->thread = CreateThread(nullptr, 0, RunSender, held, 0, nullptr);
    if (!sender->thread) {
        sender->startError = GetLastError();
        delete held;
    }
    return sender;
}

// Waits for the sender's end while answering every message sent to this thread (posted ones
// stay in the queue), so that a send still waiting for this thread cannot hold the join up.
// False when the thread has not ended by the deadline; it is then left running.
bool JoinAnswering(Sender& sender, DWORD deadlineMs = DeadlineMs)
{
    if (!sender.thread)
        return true;
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        const DWORD spent = GetTickCount() - start;
        if (spent > deadlineMs)
            return false;
        const DWORD step = deadlineMs - spent < 50 ? deadlineMs - spent : 50;
        if (MsgWaitForMultipleObjectsEx(1, &sender.thread, step, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
            CloseHandle(sender.thread);
            sender.thread = nullptr;
            return true;
        }
    }
}

// Waits, without taking any message, until the sender has begun its call and a message sent
// from another thread waits in this thread's queue.
bool WaitForSentMessage(const Sender& sender)
{
    const DWORD start = GetTickCount();
    while (!sender.sending || HIWORD(GetQueueStatus(QS_SENDMESSAGE)) == 0) {
        if (GetTickCount() - start > DeadlineMs)
            return false;
        Sleep(1);
    }
    return true;
}

// Waits, without taking any message, until the sender's call has returned.
bool WaitForAnswer(const Sender& sender, DWORD deadlineMs)
{
    const DWORD start = GetTickCount();
    while (!sender.answered) {
        if (GetTickCount() - start > deadlineMs)
            return false;
        Sleep(1);
    }
    return true;
}

struct MoveCase {
    const char* name;
    const char* what;
    void (*move)(HWND window); // run on a thread of its own; returns once the move is handled
};

const MoveCase MoveCases[] = {
    {"SetWindowPos", "the window moved by another thread",
     [](HWND window) { SetWindowPos(window, nullptr, 230, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }},
    {"SentWmMove", "a move message sent from another thread",
     [](HWND window) { SendMessageA(window, WM_MOVE, 0, MAKELPARAM(233, 197)); }},
};

void PrintTo(const MoveCase& moveCase, std::ostream* out)
{
    *out << moveCase.what;
}

class GaugeWindowEvents : public ::testing::TestWithParam<MoveCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WindowClassReady());
        window = static_cast<HWND>(OpenGaugeWindow("Tovaline", 40, 40));
        ASSERT_NE(nullptr, window);
        Drain();
    }
    void TearDown() override
    {
        DestroyGaugeWindow(window);
        Drain();
    }
    HWND window = nullptr;
};

// Another thread may send to this one at any time (Wine's desktop does): the sent message the
// test waits for may then be that one, and the look that takes the close may come before the
// move is sent. Such a try shows nothing, and is made again. The move was handled in the first
// look when the mover's call returns without this thread looking at the queue again.
TEST_P(GaugeWindowEvents, MoveHandledInTheLookThatTakesACloseComesFirst)
{
    constexpr int Tries = 5;
    constexpr DWORD AnswerMs = 5000; // a call answered comes back within it, however busy the machine
    for (int tries = 1;; ++tries) {
        // Back where it opened, so that the move of a try made again moves it.
        SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Drain();
        ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
        // The close is the first posted message: nothing can come before it now.
        MSG first;
        ASSERT_TRUE(PeekMessageA(&first, nullptr, 0, 0, PM_NOREMOVE));
        ASSERT_EQ(UINT(WM_CLOSE), first.message);
        ASSERT_EQ(window, first.hwnd);

        void (*move)(HWND) = GetParam().move;
        const HWND target = window;
        std::shared_ptr<Sender> mover = StartSender([move, target] { move(target); });
        ASSERT_NE(nullptr, mover->thread) << "the mover thread could not be started: error " << mover->startError;
        // Looking at the queue's status handles nothing: the move waits, and the next look at
        // the queue handles it before it takes the close.
        const bool waiting = WaitForSentMessage(*mover);
        const WindowEvent firstEvent = PollWindowEvent();
        const bool handled = WaitForAnswer(*mover, AnswerMs);
        const WindowEvent secondEvent = PollWindowEvent();
        const bool joined = JoinAnswering(*mover);
        ASSERT_TRUE(joined) << "the mover did not end within " << DeadlineMs << " ms of the looks";
        ASSERT_TRUE(waiting) << "the move did not reach the window's queue";
        if (!handled) {
            ASSERT_LT(tries, Tries) << "in each of " << Tries << " tries another sent message came first";
            continue;
        }
        EXPECT_EQ(WindowEvent::Moved, firstEvent) << GetParam().what;
        EXPECT_EQ(WindowEvent::Close, secondEvent) << GetParam().what;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, GaugeWindowEvents, ::testing::ValuesIn(MoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST(GaugeWindowQueue, AMoveAfterTheCloseInTheQueueFollowsIt)
{
    // Without a sent message the posted order holds: a close posted before a move is reported
    // before it, and each once.
    ASSERT_TRUE(WindowClassReady());
    HWND window = static_cast<HWND>(OpenGaugeWindow("Tovaline", 40, 40));
    ASSERT_NE(nullptr, window);
    Drain();
    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(PostMessageA(window, WM_MOVE, 0, MAKELPARAM(50, 60)));
    EXPECT_EQ(WindowEvent::Close, PollWindowEvent());
    EXPECT_EQ(WindowEvent::Moved, PollWindowEvent());
    DestroyGaugeWindow(window);
    Drain();
}

// The end-of-session messages as Windows sends them, from another process (here, another
// thread: the window procedure cannot tell): the program is called once, while the message is
// handled, and a close follows for the loop, whatever the reason given. A session that does
// not end calls nothing and closes nothing.
TEST(GaugeWindowCallbacks, EndOfTheSessionCallsTheProgramThenCloses)
{
    struct Case {
        const char* name;
        WPARAM ends;
        DWORD reason;
        int calls;
        WindowEvent then;
    } cases[] = {
        {"close asked by an update", TRUE, ENDSESSION_CLOSEAPP, 1, WindowEvent::Close},
        {"log-off", TRUE, ENDSESSION_LOGOFF, 1, WindowEvent::Close},
        {"shut-down", TRUE, 0, 1, WindowEvent::Close},
        {"end cancelled", FALSE, ENDSESSION_LOGOFF, 0, WindowEvent::None},
    };
    ASSERT_TRUE(WindowClassReady());
    HWND window = static_cast<HWND>(OpenGaugeWindow("Tovaline", 40, 40));
    ASSERT_NE(nullptr, window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drain();
        calls.sessionEnding = 0;
        struct Answers {
            DWORD_PTR query = 0;
            std::atomic<int> callsAtAnswer{-1};
        };
        auto answers = std::make_shared<Answers>();
        const HWND target = window;
        const WPARAM ends = c.ends;
        const DWORD reason = c.reason;
        std::shared_ptr<Sender> windows = StartSender([answers, target, ends, reason] {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(target, WM_QUERYENDSESSION, 0, reason, SMTO_BLOCK, DeadlineMs, &answers->query);
            SendMessageTimeoutA(target, WM_ENDSESSION, ends, reason, SMTO_BLOCK, DeadlineMs, &answer);
            answers->callsAtAnswer = calls.sessionEnding;
        });
        ASSERT_NE(nullptr, windows->thread) << "the sending thread could not be started: error " << windows->startError;
        const std::atomic<int>& callsAtAnswer = answers->callsAtAnswer;
        // Each message is handled at a look at the queue; neither is a posted one. What the
        // window reports, other messages aside, until both are answered and once more after.
        std::vector<WindowEvent> events;
        auto look = [&] {
            const WindowEvent event = PollWindowEvent();
            if (event == WindowEvent::Moved || event == WindowEvent::Close)
                events.push_back(event);
        };
        const DWORD start = GetTickCount();
        while (callsAtAnswer < 0 && GetTickCount() - start < DeadlineMs) {
            look();
            Sleep(1);
        }
        ASSERT_TRUE(JoinAnswering(*windows)) << "the sending thread did not end";
        look();
        EXPECT_NE(0u, answers->query) << "the window held up the end of the session";
        EXPECT_EQ(c.calls, callsAtAnswer) << "calls made before the message was answered";
        EXPECT_EQ(c.calls, calls.sessionEnding);
        if (c.then == WindowEvent::None) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(1u, events.size());
            EXPECT_EQ(c.then, events[0]);
        }
    }
    DestroyGaugeWindow(window);
    Drain();
}

// An uncovered window asks the program for its last frame; one that has none is painted by the
// system, and a window that was shown again is no longer waiting to be painted.
TEST(GaugeWindowCallbacks, PaintingAsksTheProgramForItsLastFrame)
{
    ASSERT_TRUE(WindowClassReady());
    HWND window = static_cast<HWND>(OpenGaugeWindow("Tovaline", 40, 40));
    ASSERT_NE(nullptr, window);
    Drain();
    for (bool shows : {true, false}) {
        SCOPED_TRACE(shows ? "a frame to show" : "no frame yet");
        calls.repaint = 0;
        calls.repaintShows = shows;
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
        EXPECT_EQ(1, calls.repaint);
        RECT waiting;
        EXPECT_FALSE(GetUpdateRect(window, &waiting, FALSE)) << "still waiting to be painted";
    }
    calls.repaintShows = false;
    DestroyGaugeWindow(window);
    Drain();
}

} // namespace
