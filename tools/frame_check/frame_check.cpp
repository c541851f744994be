// Reading a frame of the gauge as pixels (see frame_check.h).
#include "tools/frame_check/frame_check.h"

#include "gauge/frame.h"
#include "platform/soft/soft_layer.h"
#include "platform/sprite_layer.h"
#include "app/shared.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The lights reading follows glow while the light setting is always 1, so whether the glow shows
// depends only on glow. The needle is dropped by clearing its sprite after the sprites are loaded
// and before the frame is drawn. The presented frame is copied out while the surface is still
// open, and only then is the surface closed.
Frame Reference(float angle, bool lamp, bool glow, bool withNeedle)
{
    LinkReadings.lights.store(glow ? 1 : 0);
    GaugeSettings.light = 1;
    OpenSpriteSurface(nullptr);
    LoadGaugeSprites();
    if (!withNeedle)
        GaugeSprites.NeedleSprite = nullptr;
    DrawGaugeFrame(angle, lamp);
    // The copy holds SurfaceWidth * SurfaceHeight * 3 bytes. For 290 x 290 that is 252,300.
    Frame rgb(SoftPresentedFrame(), SoftPresentedFrame() + SurfaceWidth * SurfaceHeight * 3);
    CloseSpriteSurface();
    return rgb;
}

// Both frames must hold the whole surface's RGB bytes, because the loops index them without
// checking their sizes.
Difference Compare(const Frame& a, const Frame& b)
{
    double sum = 0;
    int farCount = 0;
    for (int i = 0; i < SurfaceWidth * SurfaceHeight; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(int(a[i * 3 + c]) - int(b[i * 3 + c]));
            sum += d;
            worst = std::max(worst, d);
        }
        // A pixel counts as far when its worst channel is more than 32 off. Differences of (10,
        // 40, 0) count, since 40 > 32.
        farCount += worst > 32;
    }
    // The mean divides by the channel count and the share by the pixel count. That gives ranges of
    // 0 to 255 and 0 to 1.
    return {sum / (SurfaceWidth * SurfaceHeight * 3.0), farCount / double(SurfaceWidth * SurfaceHeight)};
}

bool LampShown(const Frame& f)
{
    // The lamp counts as shown when the pixel at (50, 50) is strongly red: red above 150 and green
    // below 100.
    const uint8_t* p = &f[(50 * SurfaceWidth + 50) * 3];
    return p[0] > 150 && p[1] < 100;
}

bool GlowShown(const Frame& f)
{
    // Only the red channel of the pixel at (3, 3) is read.
    return f[(3 * SurfaceWidth + 3) * 3] < 96;
}

// The centroid of the pixels much brighter than without the needle, between radius 30 and 100
// about the pivot, corrected for the needle's axis lying 2 pixels off the pivot. Brightness,
// not whiteness, because the glow tints the needle.
bool NeedleAngle(const Frame& f, const Frame& bare, double* angle)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x) {
            // Pixel centres are measured from the pivot at (147.5, 147.5), with y growing
            // downward.
            double dx = x + 0.5 - 147.5, dy = y + 0.5 - 147.5;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r < 30 || r > 100)
                continue;
            const uint8_t* p = &f[(y * SurfaceWidth + x) * 3];
            const uint8_t* q = &bare[(y * SurfaceWidth + x) * 3];
            // The summed channel gain must exceed 180, for example 61 brighter on each channel.
            if (int(p[0]) + p[1] + p[2] - (int(q[0]) + q[1] + q[2]) > 180) {
                sx += dx;
                sy += dy;
                ++n;
            }
        }
    // With fewer than 40 such pixels no needle is read, and *angle is left untouched.
    if (n < 40)
        return false;
    sx /= n;
    sy /= n;
    // A centroid straight left of the pivot gives 0. One straight above it (sy < 0, y down) gives
    // +90, so clockwise is positive.
    double a = std::atan2(-sy, -sx);
    // Each pass moves the centroid by the 2-pixel offset, (-2 sin a, +2 cos a), perpendicular to
    // the previous estimate, then takes the angle again.
    for (int i = 0; i < 3; ++i)
        a = std::atan2(-(sy + 2 * std::cos(a)), -(sx - 2 * std::sin(a)));
    *angle = a * 180 / 3.14159265358979;
    return true;
}

double AngleDistance(double a, double b)
{
    // With a = 350 and b = 10, d = 340, which folds to 20. With a = 720.5 and b = 0, fmod gives
    // 0.5.
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}
