// The driven clock behind platform/threads.h and SleepMs for the time-driven tests: standard
// threads and mutexes, and pauses that end only when the clock reaches them.
#include "tests/threads/driven_clock.h"

#include "platform/threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
        std::unique_lock<std::mutex> lock(driven.mutex);
        ++driven.joins;
        driven.changed.notify_all();
        while (!thread->ended) {
            if (AllAsleep() && !driven.wakes.empty())
                MoveTo(std::max(driven.now, NextWake()));
            else
                driven.changed.wait(lock);
        }
    }
    thread->thread.join();
    delete thread;
}

PlatformLock* CreatePlatformLock()
{
    return new PlatformLock;
}

void EnterPlatformLock(PlatformLock* lock)
{
    lock->mutex.lock();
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
