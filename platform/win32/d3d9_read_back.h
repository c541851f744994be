// Reading back what the Direct3D 9 layer presented, for tests and tools; the gauge never reads
// its own frames, so this lives in a library that only they link.
#pragma once

#include <cstdint>

// Copies the back buffer, which after a presentation still holds the presented frame, into
// rgb (SurfaceWidth * SurfaceHeight pixels of RGB). False when it cannot be read: no surface,
// a lost device, or a back buffer in a format other than 32-bit RGB.
bool D3d9ReadBackBuffer(uint8_t* rgb);
