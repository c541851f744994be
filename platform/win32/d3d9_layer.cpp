// The sprite layer over Direct3D 9: a windowed device with one back buffer the size of the
// surface, presented once per display refresh. Sprites are managed textures drawn as turned,
// pre-transformed quads, so they survive a device reset. d3d9.dll is loaded at run time: a
// system without it gets the start-up error box instead of a loader failure.
// Getting the surface back: a frame that cannot be shown (device lost) is dropped, and so is every
// frame while the system keeps the device lost (a locked screen, a full-screen program, a display
// mode change). When the device may be reset it is, at most once a second, and the next frame is
// drawn whole. A device that reports itself gone (a driver reset or update), that cannot be reset,
// whose resets have been refused for a second, or that was reset three times in a row without
// showing a frame, is released with its textures and made anew with the same parameters, at most
// once a second; the sprites are made again from the decoded
// images the layer keeps, so their handles stay valid and nothing is read again. The pacing and
// its deadlines are platform/device_recovery's, so a driver that keeps failing, whatever it
// answers, never makes the gauge spin. Every frame sets the whole device state first, so nothing
// is owed to a device after a reset or to a new one.
#include "platform/sprite_layer.h"

#include "platform/device_recovery.h"
#include "platform/png_image.h"
#include "platform/win32/d3d9_layer.h"

#include <windows.h>
#include <d3d9.h>

#include <cmath>
#include <vector>

struct Sprite {
    IDirect3DTexture9* texture = nullptr; // null while the device is being made anew
    RgbaImage image;                      // kept to make the texture again on a new device
    float uMax = 1.0f; // the image's share of a texture padded to powers of two
    float vMax = 1.0f;
    float angle = 0.0f;
};

namespace {

struct QuadVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD QuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

using Direct3DCreate9Proc = IDirect3D9*(WINAPI*)(UINT);

struct D3d9LayerState {
    HMODULE library = nullptr;
    Direct3DCreate9Proc create = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;               // the surface's window, while a surface is open
    D3DPRESENT_PARAMETERS present = {};  // as first asked for: Direct3D writes into the copy it gets
    bool padToPowersOfTwo = false;
    DeviceRecovery recovery; // where the device stands, on GetTickCount64's clock
    bool frameOpen = false;  // this frame is being composed (the device was usable at its start)
    bool sceneOpen = false;
    // A frame was presented since the device was made or last reset: the back buffer holds a
    // whole frame to show again (the last presented, or a later one whose presentation failed).
    bool frameKept = false;
    bool smooth = false;
    BlendFactors pair = BlendFactors::NormalBlend;
    std::vector<Sprite*> sprites;
} dx;

void ApplyBlend()
{
    D3DBLEND source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
    if (dx.pair == BlendFactors::ShadowBlend)
        source = D3DBLEND_ZERO;
    else if (dx.pair == BlendFactors::GlowBlend)
        destination = D3DBLEND_DESTCOLOR;
    dx.device->SetRenderState(D3DRS_SRCBLEND, source);
    dx.device->SetRenderState(D3DRS_DESTBLEND, destination);
}

void ApplySampling()
{
    D3DTEXTUREFILTERTYPE filter = dx.smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    dx.device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    dx.device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
}

// Everything a frame relies on, set at its start: a reset or a new device forgets it.
void ApplyDeviceState()
{
    IDirect3DDevice9* d = dx.device;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetFVF(QuadFvf);
    ApplyBlend();
    ApplySampling();
}

int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Fills the sprite's texture from its image, padded to powers of two where the device needs it.
bool MakeTexture(Sprite* sprite)
{
    const RgbaImage& image = sprite->image;
    int tw = image.width, th = image.height;
    if (dx.padToPowersOfTwo) {
        tw = NextPowerOfTwo(tw);
        th = NextPowerOfTwo(th);
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(dx.device->CreateTexture(tw, th, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                        nullptr)))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return false;
    }
    for (int y = 0; y < th; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        // Padding repeats the edge pixels, as clamped sampling of the image alone would.
        int sy = y < image.height ? y : image.height - 1;
        for (int x = 0; x < tw; ++x) {
            int sx = x < image.width ? x : image.width - 1;
            const uint8_t* p = &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4];
            row[x * 4 + 0] = p[2];
            row[x * 4 + 1] = p[1];
            row[x * 4 + 2] = p[0];
            row[x * 4 + 3] = p[3];
        }
    }
    texture->UnlockRect(0);
    sprite->texture = texture;
    sprite->uMax = static_cast<float>(image.width) / tw;
    sprite->vMax = static_cast<float>(image.height) / th;
    return true;
}

// The Direct3D object and a device over the surface's window, with the parameters first asked
// for; then the state every frame relies on.
bool MakeDevice()
{
    dx.d3d = dx.create(D3D_SDK_VERSION);
    if (!dx.d3d)
        return false;
    // The program's own float arithmetic must not be switched to single precision under it.
    const DWORD flags[] = {D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
                           D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE};
    for (DWORD f : flags) {
        D3DPRESENT_PARAMETERS pp = dx.present;
        if (SUCCEEDED(dx.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, dx.window, f, &pp,
                                           &dx.device)))
            break;
        dx.device = nullptr;
    }
    if (!dx.device) {
        dx.d3d->Release();
        dx.d3d = nullptr;
        return false;
    }
    D3DCAPS9 caps;
    dx.device->GetDeviceCaps(&caps);
    dx.padToPowersOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                          !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
    return true;
}

// Releases the device, the Direct3D object and every sprite's texture; the sprites and their
// images stay.
void ReleaseDevice()
{
    for (Sprite* sprite : dx.sprites) {
        if (sprite->texture)
            sprite->texture->Release();
        sprite->texture = nullptr;
    }
    if (dx.device)
        dx.device->Release();
    dx.device = nullptr;
    if (dx.d3d)
        dx.d3d->Release();
    dx.d3d = nullptr;
    dx.frameKept = false;
}

// The driver as the recovery sees it: the device made last.
DeviceCheck CheckDevice()
{
    HRESULT level = dx.device->TestCooperativeLevel();
    if (level == D3D_OK)
        return DeviceCheck::Ready;
    if (level == D3DERR_DEVICELOST)
        return DeviceCheck::Lost;
    if (level == D3DERR_DEVICENOTRESET)
        return DeviceCheck::NotReset;
    return DeviceCheck::Broken;
}

ResetOutcome ResetDevice()
{
    D3DPRESENT_PARAMETERS pp = dx.present;
    HRESULT reset = dx.device->Reset(&pp);
    if (SUCCEEDED(reset)) {
        dx.frameKept = false; // the back buffer no longer holds a frame to show again
        return ResetOutcome::Done;
    }
    return reset == D3DERR_DEVICELOST ? ResetOutcome::Lost : ResetOutcome::Failed;
}

// A new device with every sprite's texture made again.
bool MakeDeviceAndTextures()
{
    if (!MakeDevice()) {
        ReleaseDevice();
        return false;
    }
    for (Sprite* sprite : dx.sprites) {
        if (!MakeTexture(sprite)) {
            ReleaseDevice();
            return false;
        }
    }
    return true;
}

uint64_t NowMs()
{
    return GetTickCount64();
}

const DeviceDriver Driver = {CheckDevice, ResetDevice, MakeDeviceAndTextures, ReleaseDevice, NowMs};

// True when the device can draw.
bool DeviceUsable()
{
    return dx.window && RecoverDevice(&dx.recovery, Driver, GetTickCount64());
}

} // namespace

bool SpriteLayerInit()
{
    if (!dx.library)
        dx.library = LoadLibraryA("d3d9.dll");
    if (dx.library && !dx.create)
        dx.create = reinterpret_cast<Direct3DCreate9Proc>(
            reinterpret_cast<void*>(GetProcAddress(dx.library, "Direct3DCreate9")));
    return dx.create != nullptr;
}

bool OpenSpriteSurface(void* window)
{
    CloseSpriteSurface();
    if (!dx.create || !window)
        return false;
    D3DPRESENT_PARAMETERS& pp = dx.present;
    pp = D3DPRESENT_PARAMETERS();
    pp.BackBufferWidth = SurfaceWidth;
    pp.BackBufferHeight = SurfaceHeight;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 1;
    // Copy keeps the presented frame in the back buffer, so it can be shown again on repaint.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = static_cast<HWND>(window);
    pp.Windowed = TRUE;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    dx.window = static_cast<HWND>(window);
    dx.pair = BlendFactors::NormalBlend;
    dx.smooth = false;
    bool made = MakeDevice();
    DeviceOpened(&dx.recovery, made, GetTickCount64());
    if (!made) {
        ReleaseDevice();
        dx.window = nullptr;
    }
    return made;
}

void CloseSpriteSurface()
{
    ReleaseDevice();
    DeviceClosed(&dx.recovery);
    for (Sprite* sprite : dx.sprites)
        delete sprite;
    dx.sprites.clear();
    dx.window = nullptr;
    dx.frameOpen = dx.sceneOpen = false;
}

SpriteHandle SpriteFromPng(const uint8_t* bytes, size_t size)
{
    if (dx.recovery.state != DeviceState::Ready)
        return nullptr;
    Sprite* sprite = new Sprite;
    if (!DecodePng(bytes, size, &sprite->image) || !MakeTexture(sprite)) {
        delete sprite;
        return nullptr;
    }
    dx.sprites.push_back(sprite);
    return sprite;
}

void SetSmoothSampling(bool on)
{
    dx.smooth = on;
    if (dx.frameOpen)
        ApplySampling();
}

void FillFrame(uint8_t red, uint8_t green, uint8_t blue)
{
    dx.frameOpen = DeviceUsable();
    if (!dx.frameOpen)
        return;
    ApplyDeviceState();
    dx.device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(red, green, blue), 1.0f, 0);
}

void BeginLayers()
{
    if (dx.frameOpen)
        dx.sceneOpen = SUCCEEDED(dx.device->BeginScene());
}

void EndLayers()
{
    if (dx.sceneOpen)
        dx.device->EndScene();
    dx.sceneOpen = false;
}

void SetSpriteAngle(SpriteHandle sprite, float degrees)
{
    if (sprite)
        sprite->angle = degrees;
}

void SetBlendFactors(BlendFactors pair)
{
    dx.pair = pair;
    if (dx.frameOpen)
        ApplyBlend();
}

void BlitSprite(SpriteHandle sprite, int x, int y, uint8_t alpha)
{
    if (!sprite || !sprite->texture || !dx.sceneOpen)
        return;
    float w = static_cast<float>(sprite->image.width), h = static_cast<float>(sprite->image.height);
    // Direct3D 9 puts pixel centres on whole coordinates: moving the quad by half a pixel puts
    // image pixel centres on surface pixel centres.
    float cx = x + w / 2 - 0.5f, cy = y + h / 2 - 0.5f;
    float c = 1.0f, s = 0.0f;
    if (sprite->angle != 0.0f) {
        double radians = static_cast<double>(sprite->angle) * (3.14159265358979323846 / 180.0);
        c = static_cast<float>(std::cos(radians));
        s = static_cast<float>(std::sin(radians));
    }
    const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {-w / 2, h / 2}, {w / 2, h / 2}};
    const float uv[4][2] = {{0, 0}, {sprite->uMax, 0}, {0, sprite->vMax}, {sprite->uMax, sprite->vMax}};
    DWORD colour = D3DCOLOR_ARGB(alpha, 255, 255, 255);
    QuadVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        float dx0 = corners[i][0], dy0 = corners[i][1];
        quad[i] = {cx + dx0 * c - dy0 * s, cy + dx0 * s + dy0 * c, 0.0f, 1.0f, colour, uv[i][0], uv[i][1]};
    }
    dx.device->SetTexture(0, sprite->texture);
    dx.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
}

void PresentFrame()
{
    if (!dx.frameOpen)
        return;
    dx.frameOpen = false;
    // Any refusal is taken as a loss: the next frame asks the device what state it is in.
    bool shown = SUCCEEDED(dx.device->Present(nullptr, nullptr, nullptr, nullptr));
    DevicePresented(&dx.recovery, shown);
    if (shown)
        dx.frameKept = true;
}

bool RepaintLastFrame()
{
    if (dx.recovery.state != DeviceState::Ready || !dx.frameKept)
        return false;
    if (FAILED(dx.device->Present(nullptr, nullptr, nullptr, nullptr)))
        DevicePresented(&dx.recovery, false);
    return true;
}

IDirect3DDevice9* D3d9LayerDevice()
{
    return dx.recovery.state == DeviceState::Ready ? dx.device : nullptr;
}
