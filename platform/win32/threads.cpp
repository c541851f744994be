// Threads, the lock and SleepMs over Win32: CreateThread, WaitForSingleObject, critical
// sections, and Sleep with the timer resolution raised to 1 ms for the length of the pause.
#include "platform/threads.h"

#include <windows.h>
#include <mmsystem.h>

// The new thread receives this object as its parameter, so it must outlive the thread;
// JoinPlatformThread deletes it only after the wait.
struct PlatformThread {
    HANDLE handle;
    void (*proc)();
};

struct PlatformLock {
    CRITICAL_SECTION section;
};

static DWORD WINAPI ThreadEntry(LPVOID parameter)
{
    static_cast<PlatformThread*>(parameter)->proc();
    return 0;
}

PlatformThread* StartPlatformThread(void (*proc)())
{
    // The handle is stored after CreateThread returns, but the new thread only reads proc, so that
    // order is harmless.
    PlatformThread* thread = new PlatformThread{nullptr, proc};
    thread->handle = CreateThread(nullptr, 0, ThreadEntry, thread, 0, nullptr);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    return thread;
}

bool PlatformThreadRunning(PlatformThread* thread)
{
    // A zero time-out returns at once, and any answer other than signalled, including a failed
    // wait, counts as running.
    return WaitForSingleObject(thread->handle, 0) != WAIT_OBJECT_0;
}

void JoinPlatformThread(PlatformThread* thread)
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

PlatformLock* CreatePlatformLock()
{
    PlatformLock* lock = new PlatformLock;
    InitializeCriticalSection(&lock->section);
    return lock;
}

void EnterPlatformLock(PlatformLock* lock)
{
    EnterCriticalSection(&lock->section);
}

void LeavePlatformLock(PlatformLock* lock)
{
    LeaveCriticalSection(&lock->section);
}

void SleepMs(uint32_t ms)
{
    // The period is raised and restored with the same value so the calls pair up. A short pause
    // then lasts about its length rather than a whole default timer tick.
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}
