// tovaline_bench_frame: what one DrawGaugeFrame costs on the software sprite layer, beside the
// same frame drawn by the barest software means: the five images decoded by libpng's
// simplified reader, and per frame a fill, the same six draws (every pixel whose centre falls
// in the placed, turned image, bilinear sampling in single precision, the same three blend
// pairs) and a copy out as the present. Same warm-up, interleaved blocks, the same run.
// Prints name;unit;project;baseline;what the baseline does. Not a test: nothing passes or
// fails on a figure.
#include "assets/assets.h"
#include "gauge/frame.h"
#include "platform/soft/soft_layer.h"
#include "platform/sprite_layer.h"
#include "app/shared.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Frame counts below 100 are rejected in main, so the run always has at least one whole block of
// 100.
static const char Usage[] =
    "usage: tovaline_bench_frame [--count N]\n"
    "\n"
    "Times N frames (default 2000) of DrawGaugeFrame on the software sprite layer, with the\n"
    "needle turning, the glow on and the lamp every other frame, against N frames of the same\n"
    "draws by a bare software rasteriser. Output: name;unit;project;baseline;what the baseline\n"
    "does, with p50 and p99 in microseconds.\n";

namespace {

// The two frame buffers are Side by Side RGB at 3 bytes a pixel, 252,300 bytes each. Blit clips
// every draw to this square.
constexpr int Side = 290;

// The pixels as libpng's simplified reader leaves them: width * height * 4 bytes, rows packed one
// after another with no padding.
struct BareImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Chooses the formula in Blit. Normal is source over destination. Shadow only darkens the
// destination by the source alpha. Glow adds source times alpha to the destination squared.
enum BarePair { Normal, Shadow, Glow };

// At namespace scope, so the two large arrays live in static storage and not on the stack. Each
// frame is composed in one buffer and copied into the other as its present.
struct BareSoftState {
    BareImage face, needle, lampDot, lampRing, lightDisc;
    uint8_t composing[Side * Side * 3];
    uint8_t presented[Side * Side * 3];
} bare;

// Reads the header first, then asks for 8-bit RGBA, so that the finish converts any PNG colour
// type to four channels. On failure of either step the caller gives up.
bool Decode(const AssetBytes& png, BareImage* out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data, png.size))
        return false;
    image.format = PNG_FORMAT_RGBA;
    // Must follow the format change, because PNG_IMAGE_SIZE counts the channels of the chosen
    // format. A row stride of 0 below means rows packed at width * 4.
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    out->width = int(image.width);
    out->height = int(image.height);
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

// Puts the image's top-left corner at (x, y), turns it about its own centre, and visits only the
// clipped bounding box of the turned rectangle. Each pixel centre is mapped back into image space,
// dropped when it falls outside, sampled bilinearly and blended by the chosen pair.
void Blit(const BareImage& im, int x, int y, float angleDegrees, uint8_t alpha, BarePair pair)
{
    float w = float(im.width), h = float(im.height);
    float cx = float(x) + w / 2, cy = float(y) + h / 2;
    float a = angleDegrees * (3.14159265f / 180.0f);
    float c = std::cos(a), s = std::sin(a);
    // Half-extents of the turned rectangle's bounding box. For a 100 x 100 image at 45 degrees, ex
    // = (70.71 + 70.71) / 2 = 70.71; at 0 or 90 degrees it is 50.
    float ex = (std::fabs(w * c) + std::fabs(h * s)) / 2, ey = (std::fabs(w * s) + std::fabs(h * c)) / 2;
    int x0 = std::max(0, int(std::floor(cx - ex))), x1 = std::min(Side, int(std::ceil(cx + ex)));
    int y0 = std::max(0, int(std::floor(cy - ey))), y1 = std::min(Side, int(std::ceil(cy + ey)));
    // Folds both divisions by 255 (the draw alpha and the texel alpha) into one factor. A texel
    // alpha of 255 drawn at 100 gives as = 100 / 255, about 0.39.
    float drawAlpha = float(alpha) / (255.0f * 255.0f);
    const int last = im.width - 1, lastRow = im.height - 1;
    for (int j = y0; j < y1; ++j) {
        float dy = float(j) + 0.5f - cy;
        uint8_t* pixel = bare.composing + (size_t(j) * Side + size_t(x0)) * 3;
        for (int i = x0; i < x1; ++i, pixel += 3) {
            float dx = float(i) + 0.5f - cx;
            // Inverse rotation of the pixel centre into image coordinates. At angle 0, u = i - x +
            // 0.5, the centre of image column i - x.
            float u = dx * c + dy * s + w / 2, v = -dx * s + dy * c + h / 2;
            if (u < 0 || v < 0 || u >= w || v >= h)
                continue;
            // Moves texel centres onto whole numbers, so u = 0.5 samples texel 0 exactly. Below
            // 0.5, iu is -1 and the clamps repeat the edge texel.
            float su = u - 0.5f, sv = v - 0.5f;
            int iu = int(std::floor(su)), iv = int(std::floor(sv));
            float fx = su - float(iu), fy = sv - float(iv);
            int u0 = std::clamp(iu, 0, last), u1 = std::clamp(iu + 1, 0, last);
            int v0 = std::clamp(iv, 0, lastRow), v1 = std::clamp(iv + 1, 0, lastRow);
            const uint8_t* r0 = im.rgba.data() + size_t(v0) * im.width * 4;
            const uint8_t* r1 = im.rgba.data() + size_t(v1) * im.width * 4;
            float t[4];
            for (int k = 0; k < 4; ++k) {
                float top = r0[u0 * 4 + k] + (r0[u1 * 4 + k] - r0[u0 * 4 + k]) * fx;
                float bottom = r1[u0 * 4 + k] + (r1[u1 * 4 + k] - r1[u0 * 4 + k]) * fx;
                t[k] = top + (bottom - top) * fy;
            }
            float as = t[3] * drawAlpha;
            for (int k = 0; k < 3; ++k) {
                float cs = t[k] * (1.0f / 255.0f), cd = pixel[k] * (1.0f / 255.0f);
                // The Glow sum can pass 1, hence the clamp below. The + 0.5 rounds to the nearest
                // byte.
                float out = pair == Normal ? cs * as + cd * (1 - as) : pair == Shadow ? cd * (1 - as) : cs * as + cd * cd;
                pixel[k] = uint8_t(std::clamp(out, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    }
}

// Draws in a fixed order, because each blend reads what the earlier draws left: grey 128, face,
// needle shadow 3 pixels right and down at alpha 100, needle, lamp dot and ring, then the glow
// disc. The final memcpy stands for the present.
void BareFrame(float angleDegrees, bool withLamp, bool glow)
{
    for (int i = 0; i < Side * Side; ++i) {
        bare.composing[i * 3 + 0] = 128;
        bare.composing[i * 3 + 1] = 128;
        bare.composing[i * 3 + 2] = 128;
    }
    Blit(bare.face, 0, 0, 0.0f, 255, Normal);
    Blit(bare.needle, 43, 43, angleDegrees, 100, Shadow);
    Blit(bare.needle, 40, 40, angleDegrees, 255, Normal);
    if (withLamp) {
        Blit(bare.lampDot, 35, 35, 0.0f, 255, Normal);
        Blit(bare.lampRing, 35, 35, 0.0f, 255, Normal);
    }
    if (glow)
        Blit(bare.lightDisc, 0, 0, 0.0f, 200, Glow);
    std::memcpy(bare.presented, bare.composing, sizeof bare.presented);
}

double NowUs()
{
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1000.0;
}

// Takes its vector by value, so the sort leaves the caller's samples alone. The index rounds p *
// (n - 1): with n = 2000, p = 0.99 gives 1979.01 + 0.5, index 1979. An empty vector gives 0.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(p * double(v.size() - 1) + 0.5)];
}

} // namespace

int main(int argc, char** argv)
{
    int count = 2000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // A trailing --count with no number falls through to the unknown-option message.
        if (arg == "--count" && i + 1 < argc) {
            char* end = nullptr;
            long n = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || n < 100 || n > 1000000) {
                std::fprintf(stderr, "tovaline_bench_frame: --count wants 100 to 1000000, not '%s'\n", argv[i]);
                return 2;
            }
            count = int(n);
        } else {
            std::fprintf(stderr, "tovaline_bench_frame: unknown option %s\n(see --help)\n", arg.c_str());
            return 2;
        }
    }
    if (!SpriteLayerInit() || !OpenSpriteSurface(nullptr)) {
        std::fprintf(stderr, "tovaline_bench_frame: the software surface did not open\n");
        return 1;
    }
    LoadGaugeSprites();
    if (!Decode(FaceImage, &bare.face) || !Decode(NeedleImage, &bare.needle) ||
        !Decode(LampDotImage, &bare.lampDot) || !Decode(LightDiscImage, &bare.lightDisc) ||
        !Decode(LampRingImage, &bare.lampRing)) {
        std::fprintf(stderr, "tovaline_bench_frame: libpng could not decode the artwork\n");
        return 1;
    }
    // Turns the gauge's light on, matching the true glow argument that every BareFrame call gets.
    LinkReadings.lights.store(1);
    GaugeSettings.light = 1;
    // One degree a frame: i = 0 gives -180, i = 180 gives 0, i = 359 gives 179, and i = 360 starts
    // again at -180.
    auto angle = [](int i) { return float(i % 360) - 180.0f; };

    // The warm-up, which also shows that the baseline draws the same picture.
    int differing = 0;
    // Both sides draw the same angle and lamp for each i. Pixels differing by more than 8 in any
    // channel are summed over all 50 frames.
    for (int i = 0; i < 50; ++i) {
        DrawGaugeFrame(angle(i), (i & 1) != 0);
        BareFrame(angle(i), (i & 1) != 0, true);
        const uint8_t* shown = SoftPresentedFrame();
        for (int p = 0; p < Side * Side * 3; p += 3)
            if (std::abs(shown[p] - bare.presented[p]) > 8 || std::abs(shown[p + 1] - bare.presented[p + 1]) > 8 ||
                std::abs(shown[p + 2] - bare.presented[p + 2]) > 8)
                ++differing;
    }
    std::fprintf(stderr, "tovaline_bench_frame: the baseline's frames differ from the layer's by more than 8 "
                         "in %d of %d pixels\n", differing, 50 * Side * Side);
    std::vector<double> project, baseline;
    project.reserve(count);
    baseline.reserve(count);
    const int block = 100;
    // Frames run in whole blocks of 100, each side in turn, so drift of the machine falls on both.
    // A count of 150 times 200 frames a side.
    for (int done = 0; done < count; done += block) {
        for (int i = done; i < done + block; ++i) {
            double t0 = NowUs();
            DrawGaugeFrame(angle(i), (i & 1) != 0);
            project.push_back(NowUs() - t0);
        }
        for (int i = done; i < done + block; ++i) {
            double t0 = NowUs();
            BareFrame(angle(i), (i & 1) != 0, true);
            baseline.push_back(NowUs() - t0);
        }
    }
    CloseSpriteSurface();
    const char* does = "bare rasteriser: the same fill, six draws (bilinear, same blends) and copy out";
    // Printed as whole microseconds.
    std::printf("frame cost soft p50;us;%.0f;%.0f;%s\n", Percentile(project, 0.5), Percentile(baseline, 0.5), does);
    std::printf("frame cost soft p99;us;%.0f;%.0f;%s\n", Percentile(project, 0.99), Percentile(baseline, 0.99), does);
    return 0;
}
