// The gauge window's events under Wine, on the real Win32 window code, with the queue set up
// by the test: a move from another thread that waits, as a sent message, while a posted close
// is taken. PeekMessage handles sent messages before it returns a posted one, so the move is
// recorded in the same look at the queue that takes the close; the loop must still see the
// move first, or the window's last position is never stored.
#include "gauge/sprite_layer.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
#include <string>
#include <thread>

// The window code's calls into the rest of the program, which this test does not link: no
// frame to show again (the default painting does), nothing to do at the session's end.
bool RepaintLastFrame()
{
    return false;
}

void OnSessionEnd()
{
}

// Events by name in the failure messages.
void PrintTo(WindowEvent event, std::ostream* out)
{
    static const char* const names[] = {"None", "Moved", "Close", "Other"};
    *out << names[static_cast<int>(event)];
}

namespace {

constexpr DWORD DeadlineMs = 60000;

// The window class is registered once for the whole program, whichever test comes first.
bool WindowClassReady()
{
    static const bool registered = WindowPlatformInit();
    return registered;
}

// Empties the recorded events and the queue.
void Drain()
{
    for (int i = 0; i < 10000 && PollWindowEvent() != WindowEvent::None; ++i) {
    }
}

// Waits, without taking any message, until a message sent from another thread waits in this
// thread's queue.
bool WaitForSentMessage()
{
    const DWORD start = GetTickCount();
    while (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) == 0) {
        if (GetTickCount() - start > DeadlineMs)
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

TEST_P(GaugeWindowEvents, MoveHandledInTheLookThatTakesACloseComesFirst)
{
    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    // The close is the first posted message: nothing can come before it now.
    MSG first;
    ASSERT_TRUE(PeekMessageA(&first, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(UINT(WM_CLOSE), first.message);
    ASSERT_EQ(window, first.hwnd);

    std::thread mover(GetParam().move, window);
    // Looking at the queue's status handles nothing: the move waits, and the next look at the
    // queue handles it before it takes the close.
    const bool waiting = WaitForSentMessage();
    const WindowEvent firstEvent = PollWindowEvent();
    const WindowEvent secondEvent = PollWindowEvent();
    mover.join();
    ASSERT_TRUE(waiting) << "the move did not reach the window's queue";
    EXPECT_EQ(WindowEvent::Moved, firstEvent) << GetParam().what;
    EXPECT_EQ(WindowEvent::Close, secondEvent) << GetParam().what;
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

} // namespace
