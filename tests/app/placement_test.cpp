// Where the gauge window opens, for stored places on, partly on and off the monitors' work
// areas: one table, each row a layout of monitors, a stored place and where the window opens.
#include "app/placement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 300 x 320 outside, a title bar 24 pixels high (half of it is 12 rows), its left end (frame
// and icon) 25 pixels wide.
constexpr int32_t Icon = 25;
const GaugeWindowSize Size = {300, 320, 24, Icon};
// No wider than the icon and the close button: nothing to grab.
const GaugeWindowSize Narrow = {Icon + CaptionButtonsWidth, 120, 24, Icon};

// The main monitor's work area (a 40-pixel taskbar below), one left of it and one above it.
const ScreenRect Main = {0, 0, 1920, 1040};
const ScreenRect Left = {-1280, 0, 0, 1024};
const ScreenRect Above = {0, -1080, 1920, 0};
const ScreenRect Small = {0, 0, 200, 150};
const ScreenRect None = {0, 0, 0, 0};
// Empty work areas where the window is stored: were they taken for monitors, they would be the
// nearest.
const ScreenRect NoWidth = {5000, 3000, 5000, 4000};
const ScreenRect Backwards = {5300, 3000, 5000, 4000};

struct PlaceCase {
    const char* name;
    std::vector<ScreenRect> areas;
    int32_t x, y;                 // stored
    int32_t openedX, openedY;     // where the window opens
    GaugeWindowSize size = Size;
};

const PlaceCase PlaceCases[] = {
    {"on the main monitor", {Main}, 100, 100, 100, 100},
    {"first start, at the origin", {Main}, 0, 0, 0, 0},
    {"on a monitor left of the main one", {Main, Left}, -900, 300, -900, 300},
    {"on a monitor above the main one", {Main, Above}, 500, -700, 500, -700},
    {"across two monitors", {Main, Left}, -150, 200, -150, 200},
    {"half its width off the left edge", {Main}, -150, 300, -150, 300},
    // The bar's left end holds the window's icon: a press there opens the system menu.
    {"just enough of the bar right of the icon on the right edge", {Main}, 1920 - GrabWidth - Icon, 300,
     1920 - GrabWidth - Icon, 300},
    {"a pixel less of it on the right edge", {Main}, 1920 - GrabWidth - Icon + 1, 300, 1620, 300},
    {"only the icon on the right edge", {Main}, 1920 - Icon, 300, 1620, 300},
    {"the icon and as much of the bar as the grab width on the right edge", {Main}, 1920 - GrabWidth, 300, 1620,
     300},
    {"icon and close button wholly on: nothing to grab, moved wholly on", {Main}, -10, 300, 0, 300, Narrow},
    {"icon and close button on, a window that fits: where stored", {Main}, 10, 300, 10, 300, Narrow},
    // The bar's right end holds the close button: a press there moves nothing.
    {"only the bar's right end on the left edge", {Main}, GrabWidth - 300, 300, 0, 300},
    {"just enough of the bar left of the close button on the left edge", {Main},
     GrabWidth + CaptionButtonsWidth - 300, 300, GrabWidth + CaptionButtonsWidth - 300, 300},
    {"a pixel less of it", {Main}, GrabWidth + CaptionButtonsWidth - 301, 300, 0, 300},
    {"only the bar's right end on a monitor left of the main one", {Main, Left}, -1280 + GrabWidth - 300, 300,
     -1280, 300},
    {"half the bar's height above the taskbar", {Main}, 400, 1040 - 12, 400, 1040 - 12},
    {"less than half the bar's height above it", {Main}, 400, 1040 - 11, 400, 720},
    {"the frame's top edge above the screen", {Main}, 100, -8, 100, -8},
    {"the bar above the screen, the window's body on it", {Main}, 100, -20, 100, 0},
    {"the same with a monitor above to hold the bar", {Main, Above}, 100, -20, 100, -20},
    {"the monitor above unplugged", {Main}, 500, -700, 500, 0},
    {"the monitor left unplugged", {Main}, -900, 300, 0, 300},
    {"far away, an unplugged monitor", {Main}, 5000, 3000, 1620, 720},
    {"far up and left: the nearest of two monitors", {Main, Left}, -5000, -3000, -1280, 0},
    {"right of every monitor", {Main, Left}, 2200, 400, 1620, 400},
    {"the bar on no monitor, the body on two: the one it covers most", {Left, Main}, -100, -200, 0, 0},
    {"a work area smaller than the window", {Small}, 500, 500, 0, 0},
    {"the largest numbers a file can hold", {Main, Left}, INT32_MAX, INT32_MIN, 1620, 0},
    {"the smallest and largest", {Main, Left}, INT32_MIN, INT32_MAX, -1280, 704},
    {"an empty work area is no monitor", {None, Main}, 5000, 3000, 1620, 720},
    {"an empty work area where the window is stored is no monitor", {Main, NoWidth}, 5000, 3000, 1620, 720},
    {"a work area whose right edge is left of its left edge is no monitor", {Main, Backwards}, 5000, 3000, 1620,
     720},
    {"no monitor found: where stored", {}, 5000, 3000, 5000, 3000},
};

void PrintTo(const PlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowPlacement : public ::testing::TestWithParam<PlaceCase> {
};

TEST_P(WindowPlacement, OpensWhereExpected)
{
    const PlaceCase& c = GetParam();
    const WindowPlace place = PlaceGaugeWindow(c.x, c.y, c.size, c.areas.data(), int(c.areas.size()));
    EXPECT_EQ(c.openedX, place.x) << c.name;
    EXPECT_EQ(c.openedY, place.y) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Places, WindowPlacement, ::testing::ValuesIn(PlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return std::to_string(info.index) + "_" + name;
                         });

} // namespace
