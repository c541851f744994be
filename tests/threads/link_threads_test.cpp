// The connector and reader threads over the scripted link platform, natively (and under
// ThreadSanitizer in the tsan tree) and under Wine, on the driven clock: time moves only when
// the test moves it, and only while every thread is asleep, so the counts of attempts and
// exchanges are exact on any machine. The script is changed only while holding LinkLock, as
// the link client is used, and every release of that lock checks that linkUp agrees with the
// link. The connector, once started, runs to the end of the program as it
// does in the gauge; every test starts from a closed link, no server, no reader and zeroed
// readings, brings up what it needs itself, and leaves the link closed again, so that the tests
// pass alone and in any order.
#include "link/link_threads.h"
#include "link/sim_link.h"
#include "platform/threads.h"
#include "app/shared.h"
#include "tests/link/fake_link_platform.h"
#include "tests/threads/driven_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// For what does not depend on the driven clock: waits in real time, with a deadline that only
// a fault reaches.
template <typename Done>
bool WaitFor(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs f holding the link's lock.
template <typename F>
auto Locked(F f) -> decltype(f())
{
    EnterPlatformLock(LinkLock);
    struct Leave {
        ~Leave() { LeavePlatformLock(LinkLock); }
    } leave;
    return f();
}

// What the main loop does with the reader after each look at the link.
void FollowLink()
{
    if (LinkReadings.linkUp.load())
        EnsureReaderThread();
    else
        StopReaderThread();
}

// Lets ms of driven time pass, from wake-up to wake-up, doing what the main loop does with
// the reader at each.
bool RunFor(uint64_t ms, bool followLink = false)
{
    const uint64_t end = DrivenClockNow() + ms;
    while (DrivenClockNow() < end) {
        if (!StepDrivenClock(end))
            return false;
        if (followLink)
            FollowLink();
    }
    return SettleDrivenThreads();
}

// Lets driven time pass until done() holds, looked at whenever the threads are asleep; false
// when a minute of driven time has passed without it.
template <typename Done>
bool RunUntil(Done done)
{
    const uint64_t limit = DrivenClockNow() + 60000;
    if (!SettleDrivenThreads())
        return false;
    while (!done()) {
        if (DrivenClockNow() >= limit || !StepDrivenClock(limit))
            return false;
    }
    return true;
}

uint32_t SendCalls()
{
    return Locked([] { return FakeLink.sendCalls; });
}

uint32_t FindWindowCalls()
{
    return Locked([] { return FakeLink.findWindowCalls; });
}

void Serve(int32_t raw, uint8_t lights)
{
    std::memcpy(&FakeLink.server.items[VerticalSpeedOffset], &raw, 4);
    FakeLink.server.items[LightsOffset] = lights;
}

// Takes the link down as a failed exchange does, in one locked stretch.
void TakeLinkDown()
{
    StopReaderThread();
    Locked([] {
        SimLinkClose();
        LinkReadings.linkUp.store(false);
        return 0;
    });
}

// A server appears serving raw and lights; returns once the connector has opened the link.
bool BringLinkUp(int32_t raw, uint8_t lights)
{
    Locked([&] {
        FakeLink.serverWindow = 0x1234;
        Serve(raw, lights);
        return 0;
    });
    return RunUntil([] { return LinkReadings.linkUp.load(); });
}

// Whenever the link's lock is let go, linkUp says whether the link is open: checked by the
// thread that lets it go, at every release.
std::atomic<int> InconsistentReleases{0};

void CheckLinkUpMatchesTheClient()
{
    if (LinkReadings.linkUp.load() != SimLinkInspect().isOpen)
        ++InconsistentReleases;
}

class LinkThreads : public ::testing::Test {
protected:
    // A closed link with no server to find, the readings at their start values, every thread
    // asleep.
    void SetUp() override
    {
        StartLink(); // creates the lock and starts the connector the first time only
        TakeLinkDown();
        Locked([] {
            LinkReadings.rawVerticalSpeed.store(0);
            LinkReadings.lights.store(0);
            FakeLinkReset();
            FakeLink.serverWindow = 0;
            FakeLink.fallbackWindow = 0;
            return 0;
        });
        ASSERT_TRUE(SettleDrivenThreads());
        ASSERT_EQ(1, DrivenThreadsAlive()); // the connector
        InconsistentReleases.store(0);
        SetLockReleaseCheck(CheckLinkUpMatchesTheClient);
    }
    // The connector stays after the test, and after the program's statics are gone: it is
    // left the system's table, which finds no server and touches nothing of the script.
    void TearDown() override
    {
        TakeLinkDown();
        SetLockReleaseCheck(nullptr);
        EXPECT_EQ(0, InconsistentReleases.load()) << "the lock was let go with linkUp saying otherwise than the link";
        Locked([] {
            SimLinkSetPlatform(nullptr);
            return 0;
        });
    }
};

TEST_F(LinkThreads, WithoutServerOneOpenAttemptASecondAndNoReader)
{
    // Up to the connector's next attempt, wherever the earlier tests left its second.
    ASSERT_TRUE(RunUntil([] { return FindWindowCalls() > 0; }));
    EXPECT_EQ(2u, FindWindowCalls()); // one attempt asks both classes
    // Nothing more until a second has passed since, then one attempt each second.
    ASSERT_TRUE(RunFor(999, true));
    EXPECT_EQ(2u, FindWindowCalls());
    ASSERT_TRUE(RunFor(1, true));
    EXPECT_EQ(4u, FindWindowCalls());
    ASSERT_TRUE(RunFor(3500, true));
    EXPECT_EQ(10u, FindWindowCalls());

    EXPECT_EQ(0, LinkReadings.rawVerticalSpeed.load());
    EXPECT_EQ(0, LinkReadings.lights.load());
    EXPECT_FALSE(LinkReadings.linkUp.load());
    EXPECT_FALSE(ReaderThreadExists());
    EXPECT_EQ(1, DrivenThreadsAlive());
    EXPECT_EQ(0u, SendCalls());
    EXPECT_TRUE(StartConnectorThread()); // already running: nothing more
    EXPECT_EQ(1, DrivenThreadsAlive());
}

TEST_F(LinkThreads, ServerAppearsAndTheReadingsFollowIt)
{
    ASSERT_TRUE(BringLinkUp(-2600, 3));
    EnsureReaderThread();
    ASSERT_TRUE(RunUntil([] { return LinkReadings.rawVerticalSpeed.load() == -2600; }));
    EXPECT_EQ(3, LinkReadings.lights.load());
    // Each exchange: a read of 0x02C8 (4 bytes), one of 0x0280 (1 byte), the end marker.
    std::vector<uint8_t> area = Locked([] { return FakeLink.sentArea; });
    ASSERT_GE(area.size(), 41u);
    uint32_t words[8];
    std::memcpy(words, area.data(), 12);
    EXPECT_EQ(LinkRecordRead, words[0]);
    EXPECT_EQ(VerticalSpeedOffset, words[1]);
    EXPECT_EQ(4u, words[2]);
    std::memcpy(words, area.data() + 20, 12);
    EXPECT_EQ(LinkRecordRead, words[0]);
    EXPECT_EQ(LightsOffset, words[1]);
    EXPECT_EQ(1u, words[2]);
    std::memcpy(words, area.data() + 37, 4);
    EXPECT_EQ(LinkRecordEnd, words[0]);

    // The next exchange, a millisecond on, brings what the server serves now.
    Locked([] { Serve(1302, 0); return 0; });
    ASSERT_TRUE(RunFor(1));
    EXPECT_EQ(1302, LinkReadings.rawVerticalSpeed.load());
    EXPECT_EQ(0, LinkReadings.lights.load());
}

TEST_F(LinkThreads, ReaderExchangesOnceAMillisecondWhileTheConnectorRests)
{
    ASSERT_TRUE(BringLinkUp(700, 0));
    const uint32_t attempts = FindWindowCalls();
    const uint32_t before = SendCalls();
    EnsureReaderThread();
    ASSERT_TRUE(SettleDrivenThreads());
    const uint32_t sends = SendCalls();
    EXPECT_EQ(before + 1, sends); // its first exchange comes at once
    ASSERT_TRUE(RunFor(25));
    EXPECT_EQ(sends + 25, SendCalls());
    // With the link up the connector wakes each second and tries nothing.
    ASSERT_TRUE(RunFor(2000));
    EXPECT_EQ(sends + 2025, SendCalls());
    EXPECT_EQ(attempts, FindWindowCalls());
}

TEST_F(LinkThreads, EnsuringTwiceRunsOneReaderAndStopEndsIt)
{
    ASSERT_TRUE(BringLinkUp(100, 0));
    EnsureReaderThread();
    EnsureReaderThread();
    EXPECT_TRUE(ReaderThreadExists());
    ASSERT_TRUE(SettleDrivenThreads());
    EXPECT_EQ(2, DrivenThreadsAlive()); // the connector and one reader
    const uint32_t sends = SendCalls();
    ASSERT_TRUE(RunFor(10));
    EXPECT_EQ(sends + 10, SendCalls());

    StopReaderThread();
    EXPECT_FALSE(ReaderThreadExists());
    EXPECT_EQ(1, DrivenThreadsAlive());
    // Nothing exchanges any more, however long: no second reader was left behind.
    const uint32_t after = SendCalls();
    ASSERT_TRUE(RunFor(3000));
    EXPECT_EQ(after, SendCalls());
    StopReaderThread(); // none runs: returns at once
    EXPECT_FALSE(ReaderThreadExists());
}

TEST_F(LinkThreads, FailedExchangeClosesTheLinkInOneStretchAndKeepsTheReadings)
{
    ASSERT_TRUE(BringLinkUp(5000, 1));
    EnsureReaderThread();
    ASSERT_TRUE(RunUntil([] { return LinkReadings.rawVerticalSpeed.load() == 5000; }));
    Locked([] {
        FakeLink.failingSends = UINT32_MAX;
        FakeLink.sendError = true;
        return 0;
    });
    // The close and linkUp change in one locked stretch: the check at every release of the
    // lock (see the fixture) finds them agreeing.
    ASSERT_TRUE(RunUntil([] { return !LinkReadings.linkUp.load(); }));
    EXPECT_FALSE(Locked([] { return SimLinkInspect().isOpen; }));
    EXPECT_EQ(0, InconsistentReleases.load());
    StopReaderThread();
    EXPECT_EQ(5000, LinkReadings.rawVerticalSpeed.load());
    EXPECT_EQ(1, LinkReadings.lights.load());
    // The connector keeps trying, and brings the link back once the server answers again.
    const uint32_t before = FindWindowCalls();
    EXPECT_TRUE(RunUntil([&] { return FindWindowCalls() > before; }));
    Locked([] {
        FakeLink.failingSends = 0;
        FakeLink.sendError = false;
        return 0;
    });
    EXPECT_TRUE(RunUntil([] { return LinkReadings.linkUp.load(); }));
    EXPECT_TRUE(Locked([] { return SimLinkInspect().isOpen; }));
}

// An exchange that lasts until the main thread has asked the reader to end and is waiting for
// it: the stop lands inside the exchange on every run.
std::atomic<int> HeldExchanges{0};
std::atomic<int> JoinsToWaitFor{0};

void ServerHeldUntilTheJoin(uint8_t*, uint32_t)
{
    ++HeldExchanges;
    AwaitDrivenJoins(JoinsToWaitFor.load());
}

TEST_F(LinkThreads, StopDuringAnExchangeLetsItFinishAndFreesTheLock)
{
    ASSERT_TRUE(BringLinkUp(0, 0));
    HeldExchanges.store(0);
    JoinsToWaitFor.store(DrivenJoinsBegun() + 1);
    Locked([] {
        FakeLink.tamper = ServerHeldUntilTheJoin;
        Serve(-777, 0);
        return 0;
    });
    EnsureReaderThread(); // its first exchange begins at once, and is held
    ASSERT_TRUE(WaitFor([] { return HeldExchanges.load() == 1; }));
    StopReaderThread();
    EXPECT_FALSE(ReaderThreadExists());
    EXPECT_EQ(1, HeldExchanges.load());
    // It stored what its last exchange brought and let go of the lock.
    EXPECT_EQ(-777, LinkReadings.rawVerticalSpeed.load());
    const uint32_t sends = SendCalls();
    ASSERT_TRUE(RunFor(1000));
    EXPECT_EQ(sends, SendCalls());
    EXPECT_EQ(1, HeldExchanges.load());
    EXPECT_TRUE(LinkReadings.linkUp.load());

    // A fresh reader picks up where it left off.
    Locked([] {
        FakeLink.tamper = nullptr;
        Serve(42, 0);
        return 0;
    });
    EnsureReaderThread();
    EXPECT_TRUE(RunUntil([] { return LinkReadings.rawVerticalSpeed.load() == 42; }));
    StopReaderThread();
}

} // namespace
