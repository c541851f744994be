// The driven clock behind platform/threads.h and SleepMs for the time-driven tests: standard
// threads and mutexes, and pauses that end only when the clock reaches them. A join or a lock
// that a minute of real time does not bring ends the test program with a message: it would
// never come, and the test would hang instead of failing.
#include "tests/threads/driven_clock.h"

#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

struct PlatformThread {
    std::thread thread;
    bool ended = false; // under the clock's mutex
};

struct PlatformLock {
    std::mutex mutex;
};

namespace {

constexpr std::chrono::seconds RealDeadline{60};

struct ClockState {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t now = 0;
    int alive = 0;
    std::vector<uint64_t> wakes; // one entry per thread inside SleepMs
    int joins = 0;
    std::atomic<void (*)()> releaseCheck{nullptr};
};

// Never destroyed: a thread that is never joined (the link's connector) may still be asleep
// on it when the program's statics go.
ClockState& driven = *new ClockState;

// Under the clock's mutex.
bool AllAsleep()
{
    long asleep = std::count_if(driven.wakes.begin(), driven.wakes.end(),
                                [](uint64_t wake) { return wake > driven.now; });
    return asleep >= driven.alive;
}

uint64_t NextWake()
{
    uint64_t next = UINT64_MAX;
    for (uint64_t wake : driven.wakes)
        next = std::min(next, wake);
    return next;
}

void MoveTo(uint64_t when)
{
    driven.now = when;
    driven.changed.notify_all();
}

bool SettleLocked(std::unique_lock<std::mutex>& lock)
{
    return driven.changed.wait_for(lock, RealDeadline, [] { return AllAsleep(); });
}

[[noreturn]] void GiveUp(const char* what)
{
    std::fprintf(stderr, "driven clock: %s within %lld s of real time; ending the test program\n", what,
                 static_cast<long long>(RealDeadline.count()));
    std::fflush(stderr);
    std::abort();
}

} // namespace

PlatformThread* StartPlatformThread(void (*proc)())
{
    PlatformThread* thread = new PlatformThread;
    {
        std::lock_guard<std::mutex> lock(driven.mutex);
        ++driven.alive;
    }
    thread->thread = std::thread([thread, proc] {
        proc();
        std::lock_guard<std::mutex> lock(driven.mutex);
        thread->ended = true;
        --driven.alive;
        driven.changed.notify_all();
    });
    return thread;
}

bool PlatformThreadRunning(PlatformThread* thread)
{
    std::lock_guard<std::mutex> lock(driven.mutex);
    return !thread->ended;
}

void JoinPlatformThread(PlatformThread* thread)
{
    {
        const auto deadline = std::chrono::steady_clock::now() + RealDeadline;
        std::unique_lock<std::mutex> lock(driven.mutex);
        ++driven.joins;
        driven.changed.notify_all();
        while (!thread->ended) {
            if (std::chrono::steady_clock::now() > deadline)
                GiveUp("a joined thread did not end");
            if (AllAsleep() && !driven.wakes.empty())
                MoveTo(std::max(driven.now, NextWake()));
            else
                driven.changed.wait_until(lock, deadline);
        }
    }
    // It has left its procedure: what is left of it ends at once.
    thread->thread.join();
    delete thread;
}

PlatformLock* CreatePlatformLock()
{
    return new PlatformLock;
}

// Tried until free or the deadline (a timed mutex's wait is not seen by ThreadSanitizer).
void EnterPlatformLock(PlatformLock* lock)
{
    const auto deadline = std::chrono::steady_clock::now() + RealDeadline;
    while (!lock->mutex.try_lock()) {
        if (std::chrono::steady_clock::now() > deadline)
            GiveUp("the lock was not free");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void LeavePlatformLock(PlatformLock* lock)
{
    if (void (*check)() = driven.releaseCheck.load())
        check();
    lock->mutex.unlock();
}

void SleepMs(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(driven.mutex);
    const uint64_t wake = driven.now + ms;
    driven.wakes.push_back(wake);
    driven.changed.notify_all();
    driven.changed.wait(lock, [wake] { return driven.now >= wake; });
    driven.wakes.erase(std::find(driven.wakes.begin(), driven.wakes.end(), wake));
    driven.changed.notify_all();
}

uint64_t DrivenClockNow()
{
    std::lock_guard<std::mutex> lock(driven.mutex);
    return driven.now;
}

int DrivenThreadsAlive()
{
    std::lock_guard<std::mutex> lock(driven.mutex);
    return driven.alive;
}

bool SettleDrivenThreads()
{
    std::unique_lock<std::mutex> lock(driven.mutex);
    return SettleLocked(lock);
}

bool StepDrivenClock(uint64_t until)
{
    std::unique_lock<std::mutex> lock(driven.mutex);
    if (!SettleLocked(lock))
        return false;
    MoveTo(std::max(driven.now, std::min(NextWake(), until)));
    return SettleLocked(lock);
}

void SetLockReleaseCheck(void (*check)())
{
    driven.releaseCheck.store(check);
}

int DrivenJoinsBegun()
{
    std::lock_guard<std::mutex> lock(driven.mutex);
    return driven.joins;
}

bool AwaitDrivenJoins(int count)
{
    std::unique_lock<std::mutex> lock(driven.mutex);
    return driven.changed.wait_for(lock, RealDeadline, [count] { return driven.joins >= count; });
}
