// tovaline_artgen: writes the gauge's artwork and the program icon as PNG files into a folder.
// The folder must exist; files already there are overwritten.
#include "tools/artgen/artwork.h"
#include "tools/png/png_write.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Used unless --font-dir names another folder; that folder must hold both DejaVu files that
// OpenArtFonts loads.
const char* const DefaultFontDir = "/usr/share/fonts/truetype/dejavu";

void PrintUsage(FILE* out)
{
    std::fprintf(out,
                 "Usage: tovaline_artgen [--font-dir DIR] OUTDIR\n"
                 "Draws the gauge's artwork into the existing folder OUTDIR:\n"
                 "  face.png (290x290), needle.png (215x215), lamp_dot.png (30x30),\n"
                 "  lamp_ring.png (30x30), light_disc.png (270x270),\n"
                 "  icon-48.png, icon-32.png, icon-16.png\n"
                 "all 8-bit RGBA with straight alpha, not interlaced.\n"
                 "  --font-dir DIR  folder holding DejaVuSans-Bold.ttf and\n"
                 "                  DejaVuSansCondensed-Bold.ttf (default %s)\n"
                 "  --help          this text\n",
                 DefaultFontDir);
}

// True only when stat succeeds and reports a directory; a missing path, a plain file or a path
// stat cannot read all give false, and a link to a folder counts because stat follows links.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    std::string fontDir = DefaultFontDir;
    std::string outDir;
    // Arguments are read left to right, and the first --help or -h prints usage and exits 0 even
    // if later arguments are bad; usage errors exit 2, while a bad folder, font or write exits 1.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--font-dir") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tovaline_artgen: --font-dir needs a folder\n");
                return 2;
            }
            // The word after --font-dir is taken as the folder even if it starts with a dash.
            fontDir = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A lone '-' is not treated as an option and falls through to become the output
            // folder.
            std::fprintf(stderr, "tovaline_artgen: unknown option '%s' (try --help)\n", argv[i]);
            return 2;
        } else if (!outDir.empty()) {
            std::fprintf(stderr, "tovaline_artgen: only one output folder, got '%s' and '%s'\n",
                         outDir.c_str(), argv[i]);
            return 2;
        } else {
            outDir = argv[i];
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "tovaline_artgen: no output folder given (try --help)\n");
        return 2;
    }
    if (!IsFolder(outDir)) {
        std::fprintf(stderr, "tovaline_artgen: '%s' is not an existing folder\n", outDir.c_str());
        return 1;
    }
    std::string error;
    if (!OpenArtFonts(fontDir, &error)) {
        std::fprintf(stderr, "tovaline_artgen: %s\n", error.c_str());
        return 1;
    }

    struct Output {
        const char* name;
        RgbaImage image;
    };
    // All eight images are drawn before any file is written, so the fonts can be closed straight
    // after drawing.
    Output outputs[] = {
        {"face.png", DrawFace()},
        {"needle.png", DrawNeedle()},
        {"lamp_dot.png", DrawLampDot()},
        {"lamp_ring.png", DrawLampRing()},
        {"light_disc.png", DrawLightDisc()},
        {"icon-48.png", DrawIcon(48)},
        {"icon-32.png", DrawIcon(32)},
        {"icon-16.png", DrawIcon(16)},
    };
    CloseArtFonts();

    int status = 0;
    // A failed write is reported and the remaining files are still tried, so one bad file gives
    // exit 1 without stopping the others.
    for (const Output& out : outputs) {
        std::string path = outDir + "/" + out.name;
        if (!WritePngFile(path, out.image)) {
            std::fprintf(stderr, "tovaline_artgen: cannot write %s\n", path.c_str());
            status = 1;
        }
    }
    return status;
}
