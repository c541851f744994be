// Reading a frame of the gauge as pixels, for the tests and tools that watch the real program:
// the software layer's frame for a state (the reference the window must show), how far two
// frames differ, and the lamp, the glow and the needle's angle as they appear. Frames are RGB
// rows, top down, of the whole 290 x 290 surface. The reference draws with the software sprite
// layer, which the program using this links (tovaline_soft_layer); it sets the readings and
// settings it draws from, so it is not for a program that runs the gauge's own loop.
#pragma once

#include <cstdint>
#include <vector>

using Frame = std::vector<uint8_t>;

Frame Reference(float angle, bool lamp, bool glow, bool withNeedle = true);

struct Difference {
    double mean;     // mean absolute difference per channel
    double farShare; // share of pixels with a channel more than 32 off
};
Difference Compare(const Frame& a, const Frame& b);

// The red lamp at (50, 50); the amber glow darkening the surface's corner.
bool LampShown(const Frame& f);
bool GlowShown(const Frame& f);

// The needle's angle in degrees (0 at 9 o'clock, clockwise positive), from the pixels that are
// much brighter than in the same frame without the needle (bare). False when too few are.
bool NeedleAngle(const Frame& f, const Frame& bare, double* angle);

// How far apart two angles are, in degrees, 0 to 180.
double AngleDistance(double a, double b);
