// Small synthetic images as PNG bytes, for tests of the sprite layers.
#pragma once

#include "tools/png/png_write.h"

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> PngBytes(const std::vector<uint8_t>& rgba, int width, int height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels = rgba;
    std::vector<uint8_t> bytes;
    EncodePng(image, &bytes);
    return bytes;
}

// width x height pixels, all of one colour.
inline std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    return rgba;
}
