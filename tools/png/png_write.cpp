// PNG output through libpng's classic interface, which lets the colour type, bit depth,
// interlacing and compression be set exactly. libpng reports errors by longjmp: everything
// with a destructor is made before setjmp, so the jump skips none.
#include "tools/png/png_write.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer set by png_set_write_fn is the output vector. Each chunk libpng hands over is
    // appended in order.
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// The output lives in memory, so a flush has nothing to do.
void NoFlush(png_structp) {}

} // namespace

RgbaImage MakeRgbaImage(int width, int height)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    // Every byte is zero, so the image is transparent black. The size is widened to size_t before
    // the multiplication.
    image.pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    return image;
}

RgbaImage RgbaFromRgb(const uint8_t* rgb, int width, int height)
{
    // rgb must hold width * height * 3 bytes. Each pixel gets alpha 255.
    RgbaImage image = MakeRgbaImage(width, height);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        image.pixels[i * 4] = rgb[i * 3];
        image.pixels[i * 4 + 1] = rgb[i * 3 + 1];
        image.pixels[i * 4 + 2] = rgb[i * 3 + 2];
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

bool EncodePng(const RgbaImage& image, std::vector<uint8_t>* bytes)
{
    // An empty image, or one whose buffer size does not match its width and height, is refused
    // before libpng is touched.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        return false;
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(&image.pixels[static_cast<size_t>(y) * image.width * 4]);
    // The vector is cleared so a reused one holds only this PNG. After a failure it may hold
    // partial output.
    bytes->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // When either struct could not be made, whatever was made is destroyed and false is returned.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error longjmps back here: both structs are freed and false is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, bytes, AppendBytes, NoFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    // The end chunk is written with no further info.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePngFile(const std::string& path, const RgbaImage& image)
{
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, &bytes))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well as fwrite, since buffered bytes can fail at close. A failed write
    // can leave a partial file behind.
    return std::fclose(file) == 0 && written;
}
