// The window-less stand-in for the gauge window, for native tests of the main loop.
#include "platform/portable/headless_window.h"

#include <cstring>

static struct HeadlessWindowState {
    WindowCallbacks callbacks;
    HeadlessWindowScript script;
    HeadlessWindowRecord record;
    int32_t x = 0;
    int32_t y = 0;
    bool closeRecorded = false;
    int handle = 0;
} headless;

// Leaves the callbacks and the position as they were, so a test can set a new script without the
// program calling WindowPlatformInit again.
void SetHeadlessWindowScript(const HeadlessWindowScript& script)
{
    headless.script = script;
    headless.record = HeadlessWindowRecord();
    headless.closeRecorded = false;
}

void SetHeadlessWindowPosition(int32_t x, int32_t y)
{
    headless.x = x;
    headless.y = y;
}

// The close is queued rather than returned, so the program sees the session end through its
// callback first and the Close event on its next poll.
bool HeadlessEndSession()
{
    if (!headless.callbacks.sessionEnding)
        return false;
    headless.callbacks.sessionEnding();
    headless.closeRecorded = true;
    return true;
}

const HeadlessWindowRecord& HeadlessWindowHistory()
{
    return headless.record;
}

bool WindowPlatformInit(const WindowCallbacks& callbacks)
{
    headless.callbacks = callbacks;
    return true;
}

GaugeWindowSize GetGaugeWindowSize()
{
    return headless.script.size;
}

// Copies at most capacity areas and returns how many it copied. With the default script that is 0.
int GetMonitorWorkAreas(ScreenRect* areas, int capacity)
{
    int n = 0;
    for (; n < headless.script.workAreaCount && n < capacity; ++n)
        areas[n] = headless.script.workAreas[n];
    return n;
}

// A failed open records nothing. The title keeps at most 63 characters, and its last byte is never
// written, so it stays the zero the record was built with. Every open hands back the same handle.
void* OpenGaugeWindow(const char* title, int32_t x, int32_t y)
{
    if (headless.script.failOpen)
        return nullptr;
    headless.record.opened = true;
    headless.record.openedX = x;
    headless.record.openedY = y;
    std::strncpy(headless.record.title, title, sizeof headless.record.title - 1);
    headless.x = x;
    headless.y = y;
    return &headless.handle;
}

void MakeGaugeWindowTopmost(void*)
{
    headless.record.topmost = true;
}

// A pending close is reported once, ahead of anything the script would return.
WindowEvent PollWindowEvent()
{
    if (headless.closeRecorded) {
        headless.closeRecorded = false;
        return WindowEvent::Close;
    }
    return headless.script.nextEvent ? headless.script.nextEvent() : WindowEvent::None;
}

bool GetGaugeWindowPosition(void*, int32_t* x, int32_t* y)
{
    *x = headless.x;
    *y = headless.y;
    return true;
}

// The count goes up before the hook runs, so the hook already sees this box counted.
void ShowStartupErrorBox()
{
    ++headless.record.errorBoxes;
    if (headless.script.whileErrorBox)
        headless.script.whileErrorBox();
}

void DestroyGaugeWindow(void*)
{
    headless.record.destroyed = true;
}
