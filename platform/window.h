// The gauge window: opening it, its events polled without waiting, its position, the topmost
// flag, the monitors' work areas and the start-up error box. Win32 in the product; natively a
// window-less stand-in whose events and monitors a test scripts. The layer calls nothing in the
// program but what its caller hands it at initialisation.
#pragma once

#include <cstdint>

// The window's client area in pixels, which the gauge's drawing surface covers whole.
constexpr int SurfaceWidth = 290;
constexpr int SurfaceHeight = 290;

enum class WindowEvent {
    None,  // no message was waiting
    Moved, // the window was moved
    Close, // the user asked to close it, or Windows did at the end of the session
    Other, // any other message
};

// What the window layer calls in the program, handed over once at initialisation. Either may
// be null.
struct WindowCallbacks {
    // Windows ends the session (log-off, shut-down) or asks the program to close for an update
    // (WM_ENDSESSION with wParam TRUE). Called while that message is handled; a close event is
    // recorded right after it returns. At a log-off or shut-down Windows may end the process as
    // soon as the message is answered, before the close is polled; after a close asked for an
    // update it leaves the process running.
    void (*sessionEnding)() = nullptr;
    // The window must be painted: shows the last frame again and says whether there was one.
    // False leaves the painting to the system.
    bool (*repaint)() = nullptr;
};

bool WindowPlatformInit(const WindowCallbacks& callbacks);

// A rectangle in screen pixels; right and bottom lie just outside it.
struct ScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The gauge window's outer size (frame included) for its 290 x 290 client area, the height of
// its title bar from the outer top edge, top frame included, and the width of the bar's left end
// from the outer left edge that holds the left frame and the window's icon, which opens the
// system menu on a press and moves nothing.
struct GaugeWindowSize {
    int32_t width = 0;
    int32_t height = 0;
    int32_t titleBarHeight = 0;
    int32_t systemMenuWidth = 0;
};
GaugeWindowSize GetGaugeWindowSize();

// The work areas of the monitors (each monitor less the taskbar and docked bars), at most
// capacity of them; returns how many were written, 0 when none could be found.
int GetMonitorWorkAreas(ScreenRect* areas, int capacity);

// Opens the window with a 290 x 290 client area, its outer top-left corner at (x, y), and
// shows it. Returns the platform's window handle, or null.
void* OpenGaugeWindow(const char* title, int32_t x, int32_t y);

void MakeGaugeWindowTopmost(void* window);

// One event: a recorded one if any waits, otherwise at most one message from the queue.
WindowEvent PollWindowEvent();

// The window's outer top-left corner in screen coordinates.
bool GetGaugeWindowPosition(void* window, int32_t* x, int32_t* y);

// The start-up error box; returns once the user has dismissed it.
void ShowStartupErrorBox();

void DestroyGaugeWindow(void* window);
