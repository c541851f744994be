// Where the gauge window opens: at its stored place, unless too little of its title bar would
// lie on any monitor's work area for a user to grab it (its monitor was unplugged, a laptop
// undocked); then at the nearest place wholly inside the nearest work area. A pure function of
// the stored place, the window's size and the work areas; it never changes the stored place.
#pragma once

#include "platform/window.h"

#include <cstdint>

// The title bar can be grabbed when, on one work area, a piece of it at least GrabWidth pixels
// wide (or the whole bar, were it narrower) and at least half the bar's height lies on that
// area: room for a pointer beside the close button, wherever the piece is.
constexpr int32_t GrabWidth = 48;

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
