// Threads, the lock and SleepMs for tests whose subject is time: the platform's interface
// (platform/threads.h and SleepMs) over standard threads and a clock that only the test moves.
// A thread's pause ends when the test has moved the clock to its end, never by real time, so
// "once a second" and "nothing more happens" are counted exactly, whatever the machine's load.
// Every thread started through StartPlatformThread is known; the test moves the clock only
// when all of them are asleep in SleepMs, and waits until they are asleep again afterwards.
#pragma once

#include <cstdint>

// Milliseconds on the driven clock since the program started.
uint64_t DrivenClockNow();

// Threads started and not yet ended.
int DrivenThreadsAlive();

// Waits until every thread started is asleep in SleepMs with its wake-up still ahead, or has
// ended. False when that has not come within a minute of real time (a thread stuck elsewhere).
bool SettleDrivenThreads();

// Moves the clock to the first wake-up at or before `until`, or to `until` when none comes
// first, then waits until the threads have settled again. Waits for them to settle first
// too. False when they did not.
bool StepDrivenClock(uint64_t until);

// Called by whichever thread lets go of a lock, while it still holds it: what must hold
// whenever the lock is free is checked at every release, by the thread that made it so.
// Null for none.
void SetLockReleaseCheck(void (*check)());

// JoinPlatformThread calls begun so far. While a join waits, time runs by itself from wake-up
// to wake-up whenever every thread is asleep, as it would on a real clock.
int DrivenJoinsBegun();

// Waits until at least `count` joins have begun; false after a minute of real time.
bool AwaitDrivenJoins(int count);
