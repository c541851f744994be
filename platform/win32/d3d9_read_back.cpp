// The back buffer of the Direct3D 9 layer's device, copied through a system-memory surface.
#include "platform/win32/d3d9_read_back.h"

#include "platform/sprite_layer.h"
#include "platform/win32/d3d9_layer.h"

#include <windows.h>
#include <d3d9.h>

#include <cstddef>

bool D3d9ReadBackBuffer(uint8_t* rgb)
{
    // The layer answers null while no surface is open or its device is not ready, so a lost device
    // is never read from.
    IDirect3DDevice9* device = D3d9LayerDevice();
    if (!device)
        return false;
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
        return false;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    bool ok = false;
    IDirect3DSurface9* copy = nullptr;
    // Only 32-bit formats are accepted, and the copy sits in system memory because
    // GetRenderTargetData only copies a render target into a system-memory surface.
    if ((desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // The loops use the surface size the back buffer was made with, not desc. Each pixel
            // is stored as blue, green, red, then alpha or unused, so for x = 2 bytes 10, 9 and 8
            // become red, green and blue.
            for (int y = 0; y < SurfaceHeight; ++y) {
                const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                for (int x = 0; x < SurfaceWidth; ++x) {
                    uint8_t* out = rgb + (static_cast<size_t>(y) * SurfaceWidth + x) * 3;
                    out[0] = row[x * 4 + 2];
                    out[1] = row[x * 4 + 1];
                    out[2] = row[x * 4 + 0];
                }
            }
            copy->UnlockRect();
            ok = true;
        }
    }
    // The copy is still null when the format check or its creation failed.
    if (copy)
        copy->Release();
    back->Release();
    return ok;
}
