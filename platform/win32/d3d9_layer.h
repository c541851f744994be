// What the Direct3D 9 sprite layer shows beyond the common sprite layer: its device, so that a
// test or a tool can read back what the layer drew (platform/win32/d3d9_read_back.h).
#pragma once

struct IDirect3DDevice9;

// The device of the open surface; null while none is open or while the device is lost.
IDirect3DDevice9* D3d9LayerDevice();
