// The gauge's frame drawn with bare Direct3D 9 calls and libpng's simplified reader, for the
// benchmarks' baselines: the same device, the same five images decoded into the same textures,
// the same draws at the same places and angles with the same blend changes, the same present.
// No code of the gauge's own. Main thread only; one device per process.
#pragma once

#include <windows.h>

// Opens the device over the window's 290 x 290 client area and makes the five textures.
bool BareD3d9Open(HWND window);

// One frame: grey fill, face, needle shadow and needle at angleDegrees, the lamp when withLamp,
// the glow when glow, then present.
void BareD3d9Frame(float angleDegrees, bool withLamp, bool glow);

// Presents the last frame again (the window was uncovered); false before the first frame.
bool BareD3d9Repaint();

void BareD3d9Close();
