// Where the gauge window opens: at its stored place, unless too little of its title bar would
// lie on any monitor's work area for a user to grab it (its monitor was unplugged, a laptop
// undocked); then at the nearest place wholly inside the nearest work area. A pure function of
// the stored place, the window's size and the work areas; it never changes the stored place.
#pragma once

#include "platform/window.h"

#include <cstdint>

// The title bar can be grabbed when, on one work area, a piece of it at least GrabWidth pixels
// wide (or all of it, were it narrower) and at least half the bar's height lies on that area:
// room for a pointer, wherever the piece is. The piece is taken from the bar without its
// right end, CaptionButtonsWidth pixels of the outer width, where a press hits the close
// button or the frame, and without its left end, the size's systemMenuWidth, where it hits the
// frame or the window's icon: either moves nothing. A bar with nothing between the two ends
// is never grabbable.
constexpr int32_t GrabWidth = 48;

// The window (WS_CAPTION | WS_SYSMENU) has one caption button, the close button. It is one
// SM_CXSIZE wide in the classic look (18 to 25 pixels) and drawn wider by the themes: 43 to 47
// pixels in Windows 7's Aero, 46 in Windows 10 and 11, plus the right frame (3 pixels, with an
// invisible border up to 8 beside it in Windows 10 and 11). The gauge is not DPI aware, so
// Windows gives it these 96-DPI figures on every monitor and scales the window itself. A fixed
// 64 covers the widest of them with room to spare, and still leaves most of the bar to grab.
constexpr int32_t CaptionButtonsWidth = 64;

struct WindowPlace {
    int32_t x = 0;
    int32_t y = 0;
};

// (x, y): the stored outer top-left corner. The nearest work area is the one closest to the
// window's outer rectangle at its stored place (the one it overlaps most when it overlaps
// several, the first listed when still tied). There the window is moved by the least it takes
// to lie wholly inside; a work area smaller than the window gets the window's top-left corner
// at its own, so the title bar shows. With no work area the stored place is kept.
WindowPlace PlaceGaugeWindow(int32_t x, int32_t y, const GaugeWindowSize& size, const ScreenRect* areas,
                             int areaCount);
