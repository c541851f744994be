// Writing images as PNG, for the tools and the tests; the gauge itself only decodes, so this
// (with libpng's write path and zlib's deflate) stays out of it. Output is 8-bit RGBA with
// straight alpha, not interlaced, with no time stamp and the best compression, so that the
// same pixels always give the same bytes.
#pragma once

#include "platform/png_image.h"

#include <cstdint>
#include <string>
#include <vector>

// An image of width x height pixels, all transparent black.
RgbaImage MakeRgbaImage(int width, int height);

// An opaque image from packed RGB rows, top to bottom (a presented frame, a window capture).
RgbaImage RgbaFromRgb(const uint8_t* rgb, int width, int height);

// The PNG bytes of image. False when libpng fails.
bool EncodePng(const RgbaImage& image, std::vector<uint8_t>* bytes);

// False when the image cannot be encoded or the file cannot be written whole.
bool WritePngFile(const std::string& path, const RgbaImage& image);
