// Bare Direct3D 9: one windowed device presenting once per refresh, five managed textures, and
// per frame a clear, up to six pre-transformed textured quads and a present. The render states
// are set once; a frame changes only the blend factor that differs.
#include "tools/bench/bare_d3d9.h"

#include "assets/assets.h"

#include <d3d9.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// uMax and vMax are the share of the allocated texture that the image covers, used as the far
// texture coordinates; 215 pixels padded to 256 gives uMax 215/256, about 0.84, and unpadded
// images keep 1.
struct BareTexture {
    IDirect3DTexture9* texture = nullptr;
    int width = 0;
    int height = 0;
    float uMax = 1.0f;
    float vMax = 1.0f;
};

struct BareVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};

// One instance holds the whole renderer; padToPowersOfTwo must be set before MakeTexture runs, and
// presented records that a frame exists for BareD3d9Repaint.
struct BareD3d9State {
    HMODULE library = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool padToPowersOfTwo = false;
    bool presented = false;
    BareTexture face, needle, lampDot, lampRing, lightDisc;
} bare;

// With pad false n comes back as is; otherwise the result is the smallest power of two not below
// n, so 290 gives 512, 30 gives 32 and anything up to 1 gives 1.
int PowerOfTwo(int n, bool pad)
{
    int p = 1;
    while (pad && p < n)
        p <<= 1;
    return pad ? p : n;
}

// libpng decodes straight into Direct3D's byte order (B, G, R, A); padding, where the device
// wants powers of two, repeats the edge pixels.
bool MakeTexture(const AssetBytes& png, BareTexture* out)
{
    png_image image;
    // The simplified libpng reader needs the struct zeroed and its version set before begin_read;
    // setting format between begin_read and finish_read makes libpng convert to BGRA, and
    // PNG_IMAGE_SIZE then sizes a packed buffer for that format.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data, png.size))
        return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return false;
    int w = int(image.width), h = int(image.height);
    int tw = PowerOfTwo(w, bare.padToPowersOfTwo), th = PowerOfTwo(h, bare.padToPowersOfTwo);
    // A8R8G8B8 lies in memory as B, G, R, A, matching the decoded bytes; if a later step fails,
    // the texture stays in out and BareD3d9Close releases it.
    if (FAILED(bare.device->CreateTexture(tw, th, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          &out->texture, nullptr)))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(out->texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    // Rows are addressed through Pitch, which may exceed the row width; rows past h repeat the
    // last image row and columns past w its last pixel, so linear filtering at the image edge
    // blends only with edge colours.
    for (int y = 0; y < th; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        const uint8_t* source = pixels.data() + size_t(y < h ? y : h - 1) * w * 4;
        std::memcpy(row, source, size_t(w) * 4);
        for (int x = w; x < tw; ++x)
            std::memcpy(row + x * 4, source + (w - 1) * 4, 4);
    }
    out->texture->UnlockRect(0);
    out->width = w;
    out->height = h;
    out->uMax = float(w) / float(tw);
    out->vMax = float(h) / float(th);
    return true;
}

// The image with its top-left corner at (x, y), turned about its centre; the half-pixel shift
// puts texel centres on pixel centres.
void Draw(const BareTexture& t, int x, int y, float angleDegrees, uint8_t alpha)
{
    float w = float(t.width), h = float(t.height);
    // Centre of the image on screen; a 290-pixel face at (0, 0) has its centre at 144.5.
    float cx = float(x) + w / 2 - 0.5f, cy = float(y) + h / 2 - 0.5f;
    double radians = double(angleDegrees) * (3.14159265358979323846 / 180.0);
    float c = float(std::cos(radians)), s = float(std::sin(radians));
    // White vertices with the given alpha: stage 0 takes colour from the texture alone and
    // multiplies texture alpha by this alpha.
    DWORD colour = D3DCOLOR_ARGB(alpha, 255, 255, 255);
    float hw = w / 2, hh = h / 2;
    // Corners in triangle-strip order top-left, top-right, bottom-left, bottom-right, each
    // half-size offset rotated by the angle; with y growing downward a positive angle turns
    // clockwise.
    BareVertex quad[4] = {
        {cx - hw * c + hh * s, cy - hw * s - hh * c, 0, 1, colour, 0, 0},
        {cx + hw * c + hh * s, cy + hw * s - hh * c, 0, 1, colour, t.uMax, 0},
        {cx - hw * c - hh * s, cy - hw * s + hh * c, 0, 1, colour, 0, t.vMax},
        {cx + hw * c - hh * s, cy + hw * s + hh * c, 0, 1, colour, t.uMax, t.vMax},
    };
    bare.device->SetTexture(0, t.texture);
    bare.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BareVertex));
}

} // namespace

bool BareD3d9Open(HWND window)
{
    using Create = IDirect3D9*(WINAPI*)(UINT);
    // d3d9.dll is loaded at run time; a missing library or entry point makes Open return false,
    // and anything already made stays in bare for BareD3d9Close.
    bare.library = LoadLibraryA("d3d9.dll");
    Create create = bare.library ? reinterpret_cast<Create>(reinterpret_cast<void*>(
                                       GetProcAddress(bare.library, "Direct3DCreate9")))
                                 : nullptr;
    bare.d3d = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!bare.d3d)
        return false;
    D3DPRESENT_PARAMETERS pp = {};
    // The back buffer matches the 290-pixel face, which is drawn at (0, 0) to fill it.
    pp.BackBufferWidth = 290;
    pp.BackBufferHeight = 290;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 1;
    // With the copy swap effect the back buffer keeps its contents after Present, which lets
    // BareD3d9Repaint show the last frame again without drawing.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    // Hardware vertex processing is tried first, then software.
    if (FAILED(bare.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                      &pp, &bare.device)) &&
        FAILED(bare.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                                      &pp, &bare.device)))
        return false;
    D3DCAPS9 caps;
    bare.device->GetDeviceCaps(&caps);
    // Padding is needed only when the device demands power-of-two sizes without the conditional
    // exception.
    bare.padToPowersOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                            !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);

    IDirect3DDevice9* d = bare.device;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);

    // Textures are made in this order and the first failure stops the rest.
    return MakeTexture(FaceImage, &bare.face) && MakeTexture(NeedleImage, &bare.needle) &&
           MakeTexture(LampDotImage, &bare.lampDot) && MakeTexture(LightDiscImage, &bare.lightDisc) &&
           MakeTexture(LampRingImage, &bare.lampRing);
}

void BareD3d9Frame(float angleDegrees, bool withLamp, bool glow)
{
    IDirect3DDevice9* d = bare.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(128, 128, 128), 1.0f, 0);
    d->BeginScene();
    Draw(bare.face, 0, 0, 0.0f, 255);
    // Shadow pass: with source factor zero and destination factor one minus source alpha, the
    // needle only darkens what lies under it, 3 pixels down and right of the real needle; an
    // opaque texel at alpha 100 leaves about 61 percent of the background.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    Draw(bare.needle, 43, 43, angleDegrees, 100);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Draw(bare.needle, 40, 40, angleDegrees, 255);
    if (withLamp) {
        Draw(bare.lampDot, 35, 35, 0.0f, 255);
        Draw(bare.lampRing, 35, 35, 0.0f, 255);
    }
    if (glow) {
        // Glow pass: the result is the disc times its alpha, at most 200/255, plus the destination
        // times itself; the factor is put back afterwards for the next frame.
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTCOLOR);
        Draw(bare.lightDisc, 0, 0, 0.0f, 200);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    bare.presented = true;
}

bool BareD3d9Repaint()
{
    // Returns false with no device or before the first frame, since until then the back buffer
    // holds nothing drawn.
    if (!bare.device || !bare.presented)
        return false;
    bare.device->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

void BareD3d9Close()
{
    for (BareTexture* t : {&bare.face, &bare.needle, &bare.lampDot, &bare.lampRing, &bare.lightDisc})
        if (t->texture)
            t->texture->Release();
    if (bare.device)
        bare.device->Release();
    if (bare.d3d)
        bare.d3d->Release();
    // Resetting every field, the presented flag included, leaves the state as it was before Open.
    bare = BareD3d9State();
}
