// The native stand-in for the gauge window has no window at all: a test scripts its events,
// its position, its monitors and whether it can be opened, counts the error boxes, and plays
// the end of the session as the Win32 window does.
#pragma once

#include "platform/window.h"

struct HeadlessWindowScript {
    // Called by every PollWindowEvent; null reports no event.
    WindowEvent (*nextEvent)() = nullptr;
    bool failOpen = false;
    // Called while the error box shows; null does nothing.
    void (*whileErrorBox)() = nullptr;
    // The monitors' work areas that GetMonitorWorkAreas reports (none by default), and the
    // window's size.
    const ScreenRect* workAreas = nullptr;
    int workAreaCount = 0;
    GaugeWindowSize size = {296, 315, 22, 23}; // as under Wine
};

void SetHeadlessWindowScript(const HeadlessWindowScript& script);
void SetHeadlessWindowPosition(int32_t x, int32_t y);

// As Windows at the end of the session (WM_ENDSESSION with wParam TRUE): calls the program's
// callback, then the next PollWindowEvent reports a close. False when the program handed over
// no callback.
bool HeadlessEndSession();

// What the program did with the stand-in since the script was set.
struct HeadlessWindowRecord {
    bool opened = false;
    bool topmost = false;
    bool destroyed = false;
    int errorBoxes = 0;
    int32_t openedX = 0;
    int32_t openedY = 0;
    char title[64] = {};
};
const HeadlessWindowRecord& HeadlessWindowHistory();
