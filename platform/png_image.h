// PNG decoding through libpng, from memory: 8-bit RGBA with straight alpha at the image's own
// size; anything else libpng can read is expanded to that. The gauge only decodes; the tools
// and tests write PNG files through tools/png.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom with no padding.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4
};

bool DecodePng(const uint8_t* bytes, size_t size, RgbaImage* image);
