// tovaline_render: draws one frame of the gauge with the software sprite layer, the pixel
// reference of the program's Direct3D 9 drawing, and writes it as a PNG.
#include "gauge/frame.h"
#include "platform/soft/soft_layer.h"
#include "platform/sprite_layer.h"
#include "app/shared.h"
#include "tools/png/png_write.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char Usage[] =
    "usage: tovaline_render [--angle DEGREES] [--lamp on|off] [--glow on|off] --out FILE.png\n"
    "\n"
    "Draws one frame of the gauge as the program shows it and writes it as a 290 x 290 PNG.\n"
    "  --angle DEGREES  needle angle, 0 at the zero mark (9 o'clock), positive clockwise\n"
    "                   (climb); drawn as given, without a clamp (default 0)\n"
    "  --lamp on|off    the red no-link lamp (default off)\n"
    "  --glow on|off    the amber panel-light glow: simulator lights on and the light option\n"
    "                   allowing it (default off)\n"
    "  --out FILE.png   where to write the picture\n";

// Only exactly "on" or "off" is accepted. Anything else returns false and leaves *value unchanged.
static bool ParseSwitch(const char* text, bool* value)
{
    if (std::strcmp(text, "on") == 0)
        *value = true;
    else if (std::strcmp(text, "off") == 0)
        *value = false;
    else
        return false;
    return true;
}

// Every usage error ends with exit code 2, which keeps it apart from code 1, a write failure.
static int Fail(const std::string& message)
{
    std::fprintf(stderr, "tovaline_render: %s\n(see tovaline_render --help)\n", message.c_str());
    return 2;
}

int main(int argc, char** argv)
{
    float angle = 0.0f;
    bool lamp = false, glow = false;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help is honoured only when it is reached before an error: "--lamp maybe --help" fails on
        // --lamp.
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // Every option but help takes a value, so the value is checked before the option's name. A
        // lone "--foo" at the end therefore reports a missing value, not an unknown option.
        if (i + 1 >= argc)
            return Fail("missing value after " + arg);
        const char* value = argv[++i];
        if (arg == "--angle") {
            char* end = nullptr;
            errno = 0;
            double parsed = std::strtod(value, &end);
            // This rejects an empty value, trailing text ("12deg"), a value out of range ("1e999"
            // sets errno) and "inf" or "nan", which parse but are not finite.
            if (end == value || *end != '\0' || errno != 0 || !std::isfinite(parsed))
                return Fail(std::string("--angle wants a number of degrees, not '") + value + "'");
            angle = static_cast<float>(parsed);
        } else if (arg == "--lamp") {
            if (!ParseSwitch(value, &lamp))
                return Fail(std::string("--lamp wants on or off, not '") + value + "'");
        } else if (arg == "--glow") {
            if (!ParseSwitch(value, &glow))
                return Fail(std::string("--glow wants on or off, not '") + value + "'");
        } else if (arg == "--out") {
            // A repeated option overwrites the earlier value, and this applies to every option.
            out = value;
        } else {
            return Fail("unknown option " + arg);
        }
    }
    if (out.empty())
        return Fail("--out FILE.png is required");

    // The glow needs both the lights reading and the light setting, so both follow --glow. They
    // are set before drawing, which reads them.
    LinkReadings.lights.store(glow ? 1 : 0);
    GaugeSettings.light = glow ? 1 : 0;
    // The order is: the layer initialised, the surface opened, the sprites loaded, then one frame
    // drawn into the software layer's presented buffer.
    SpriteLayerInit();
    OpenSpriteSurface(nullptr);
    LoadGaugeSprites();
    DrawGaugeFrame(angle, lamp);
    // The presented buffer is packed RGB of the whole surface, which is what RgbaFromRgb expects.
    if (!WritePngFile(out, RgbaFromRgb(SoftPresentedFrame(), SurfaceWidth, SurfaceHeight))) {
        std::fprintf(stderr, "tovaline_render: cannot write %s\n", out.c_str());
        // A picture that cannot be written exits with 1, apart from the 2 given for bad arguments.
        return 1;
    }
    CloseSpriteSurface();
    return 0;
}
