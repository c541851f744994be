// The platform's threads, lock and pause as the link threads use them: Win32 under Wine,
// POSIX threads natively. Every wait is for a condition, with a deadline only a fault reaches.
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Done>
bool WaitFor(Done done)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::atomic<bool> Started{false};
std::atomic<bool> MayEnd{false};

void HeldProc()
{
    Started.store(true);
    while (!MayEnd.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(PlatformThreads, RunningUntilItsProcedureReturnsThenJoined)
{
    Started.store(false);
    MayEnd.store(false);
    PlatformThread* thread = StartPlatformThread(HeldProc);
    ASSERT_NE(nullptr, thread);
    ASSERT_TRUE(WaitFor([] { return Started.load(); }));
    EXPECT_TRUE(PlatformThreadRunning(thread));
    MayEnd.store(true);
    // Joined once it has ended, so that a thread that never ends fails the test instead of
    // holding it up.
    ASSERT_TRUE(WaitFor([&] { return !PlatformThreadRunning(thread); }));
    JoinPlatformThread(thread);
}

PlatformLock* CounterLock = nullptr;
uint32_t Counter = 0; // touched only under CounterLock
constexpr uint32_t Increments = 200000;

void CountUnderLock()
{
    for (uint32_t i = 0; i < Increments; ++i) {
        EnterPlatformLock(CounterLock);
        uint32_t seen = Counter;
        Counter = seen + 1;
        LeavePlatformLock(CounterLock);
    }
}

TEST(PlatformThreads, LockLetsOneThreadInAtATime)
{
    if (!CounterLock)
        CounterLock = CreatePlatformLock();
    Counter = 0;
    PlatformThread* first = StartPlatformThread(CountUnderLock);
    PlatformThread* second = StartPlatformThread(CountUnderLock);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    ASSERT_TRUE(WaitFor([&] { return !PlatformThreadRunning(first) && !PlatformThreadRunning(second); }))
        << "the counting threads did not end";
    JoinPlatformThread(first);
    JoinPlatformThread(second);
    EnterPlatformLock(CounterLock);
    EXPECT_EQ(2 * Increments, Counter);
    LeavePlatformLock(CounterLock);
}

// A pause never ends early (a late end is the scheduler's right). Measured to the
// millisecond's tick, so the lower bound leaves one millisecond for rounding. That leaves
// nothing to check of a 1 ms pause, so the shortest row is 2 ms: it stands for the reader's
// short pause, and fails a SleepMs that returns at once for pauses shorter than a tick (a reader
// that would then spin), which the longer rows cannot see.
TEST(PlatformThreads, SleepLastsAtLeastWhatWasAsked)
{
    for (uint32_t ms : {2u, 15u, 40u}) {
        const Clock::time_point start = Clock::now();
        SleepMs(ms);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        EXPECT_GE(took, ms - 1.0) << "SleepMs(" << ms << ")";
    }
}

} // namespace
