// The gauge window's opening place on the monitors' work areas. Sums are taken in 64 bits: a
// stored place may be any 32-bit value that a hand-edited file holds.
#include "app/placement.h"

namespace {

// The length shared by [a0, a1) and [b0, b1).
int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1)
{
    const int64_t low = a0 > b0 ? a0 : b0;
    const int64_t high = a1 < b1 ? a1 : b1;
    return high > low ? high - low : 0;
}

// The gap between [a0, a1) and [b0, b1): 0 when they overlap.
int64_t Gap(int64_t a0, int64_t a1, int64_t b0, int64_t b1)
{
    if (a1 <= b0)
        return b0 - a1;
    if (b1 <= a0)
        return a0 - b1;
    return 0;
}

// Within [low, high], low winning when the range is empty (the window larger than the area).
int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    if (value > high)
        value = high;
    if (value < low)
        value = low;
    return value;
}

bool Empty(const ScreenRect& area)
{
    return area.right <= area.left || area.bottom <= area.top;
}

} // namespace

WindowPlace PlaceGaugeWindow(int32_t x, int32_t y, const GaugeWindowSize& size, const ScreenRect* areas,
                             int areaCount)
{
    const int64_t left = x, top = y, right = left + size.width, bottom = top + size.height;
    const int64_t barBottom = top + size.titleBarHeight;
    // The part of the bar a press can move the window by: all but the icon and the caption
    // buttons. A window no wider than those has none, and opens wholly on a work area.
    const int64_t barGrabLeft = left + (size.systemMenuWidth > 0 ? size.systemMenuWidth : 0);
    const int64_t barGrabRight = right - CaptionButtonsWidth;
    const int64_t barGrabbable = barGrabRight > barGrabLeft ? barGrabRight - barGrabLeft : 0;
    const int64_t grabWidth = barGrabbable < GrabWidth ? barGrabbable : GrabWidth;

    const ScreenRect* nearest = nullptr;
    double nearestDistance = 0;
    int64_t nearestOverlap = 0;
    for (int i = 0; i < areaCount; ++i) {
        const ScreenRect& area = areas[i];
        if (Empty(area))
            continue;
        const int64_t barWide = Overlap(barGrabLeft, barGrabRight, area.left, area.right);
        const int64_t barTall = Overlap(top, barBottom, area.top, area.bottom);
        if (barWide > 0 && barWide >= grabWidth && 2 * barTall >= size.titleBarHeight)
            return {x, y};

        const double dx = double(Gap(left, right, area.left, area.right));
        const double dy = double(Gap(top, bottom, area.top, area.bottom));
        const double distance = dx * dx + dy * dy;
        const int64_t overlap = Overlap(left, right, area.left, area.right) * Overlap(top, bottom, area.top, area.bottom);
        if (!nearest || distance < nearestDistance || (distance == nearestDistance && overlap > nearestOverlap)) {
            nearest = &area;
            nearestDistance = distance;
            nearestOverlap = overlap;
        }
    }
    if (!nearest)
        return {x, y};
    WindowPlace place;
    place.x = int32_t(Clamp(left, nearest->left, int64_t(nearest->right) - size.width));
    place.y = int32_t(Clamp(top, nearest->top, int64_t(nearest->bottom) - size.height));
    return place;
}
