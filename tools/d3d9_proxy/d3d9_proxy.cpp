// A d3d9.dll for tests and tools only: put beside a program (with Wine told to prefer it:
// WINEDLLOVERRIDES=d3d9=n,b), it hands the program the system's Direct3D 9 and forwards every
// call, except that on the test's request a device is lost as on a real Windows PC: the
// presentation answers D3DERR_DEVICELOST, TestCooperativeLevel says lost and then not reset,
// Reset may be refused, or the device never comes back, as after a driver reset; for as long as
// the test asks, every new device is gone from the start, as with a driver that keeps failing,
// every reset is followed by a loss at the first or a later presentation, as with a driver
// stuck in a reset loop, or every reset is refused because the device is lost again during it;
// and for a time the test sets, every device is lost again at its first presentation after each
// reset and after it is made, as with a device that never shows a frame again.
// It counts the Direct3D objects, devices and textures made and released, and what Present and
// Reset did, keeps the shortest time between two Reset calls, between two Direct3DCreate9 calls
// and between two attempts of either kind, and logs every answer to Reset and CreateDevice and
// every failure of the system's own device, so that a test can say what the driver answered.
// The program under test is unchanged: it loads this DLL by the ordinary search for d3d9.dll.
// Limits: only Direct3DCreate9 is exported; objects that a device hands out (surfaces, swap
// chains, the device a resource belongs to) are the system's own, not wrapped.
#include "tools/d3d9_proxy/d3d9_faults.h"

#include <d3d9.h>

namespace {

using Direct3DCreate9Proc = IDirect3D9*(WINAPI*)(UINT);

struct ProxyDevice;

struct ProxyState {
    Direct3DCreate9Proc create = nullptr;
    D3d9FaultControl local = {};
    D3d9FaultControl* control = &local; // the test's block, when it named one
    ProxyDevice* newest = nullptr;      // faults are injected into the device made last
    LONG awaiting = 0;                  // a request taken, not yet followed by a presented frame
    bool refusalTimed = false;          // a reset was refused since the last request was taken
    // While new devices are gone: the system's Direct3D, made once and handed out in a new
    // wrapper at each Direct3DCreate9. Wine sets its adapter up anew for each (a quarter of a
    // second or more); a PC makes a Direct3D object and a device in milliseconds, and a program
    // that remade them in every frame would do so dozens of times a second.
    IDirect3D9* stormD3d = nullptr;
    // GetTickCount at this process's last Reset and Direct3DCreate9 calls; 0 before the first.
    DWORD lastResetTick = 0;
    DWORD lastD3dTick = 0;
    DWORD lastAttemptTick = 0; // either of the two
    // The storm of devices lost at their first frame: on from the request taken while the test
    // asked for it, until stormEnd.
    bool firstFrameStorm = false;
    DWORD stormEnd = 0;
} proxy;

// One answer into the test's log.
void Note(LONG call, LONG device, HRESULT result)
{
    D3d9FaultControl* c = proxy.control;
    LONG n = c->answersLogged;
    auto& entry = c->answers[n % D3d9AnswerSlots];
    entry.tick = LONG(GetTickCount());
    entry.call = call;
    entry.device = device;
    entry.result = result;
    MemoryBarrier();
    c->answersLogged = n + 1;
}

// True while devices are lost at their first frame; ends the storm once its time is over.
bool InFirstFrameStorm()
{
    if (!proxy.firstFrameStorm)
        return false;
    if (LONG(GetTickCount() - proxy.stormEnd) < 0)
        return true;
    proxy.firstFrameStorm = false;
    proxy.control->stormEndTick = LONG(GetTickCount());
    proxy.control->stormEndPresents = proxy.control->presents;
    MemoryBarrier();
    proxy.control->lostAtFirstFrameMs = 0;
    return false;
}

// Keeps the shortest gap between two events of this process in the test's block.
void NoteGap(DWORD* last, volatile LONG* shortest)
{
    DWORD now = GetTickCount();
    if (*last != 0 && LONG(now - *last) < *shortest)
        *shortest = LONG(now - *last);
    *last = now ? now : 1;
}

// Holds no data: Direct3D keeps one reference to it in each texture's private data and
// releases it when the texture is destroyed, which is what is counted.
struct ReleaseWatch final : IUnknown {
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (riid == __uuidof(IUnknown)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&refs);
        if (left == 0) {
            InterlockedIncrement(&proxy.control->texturesReleased);
            delete this;
        }
        return left;
    }
};

// {6f1c7a52-3b0e-4d8a-9c41-5e2a7d90b1f3}
const GUID ReleaseWatchKey = {0x6f1c7a52, 0x3b0e, 0x4d8a, {0x9c, 0x41, 0x5e, 0x2a, 0x7d, 0x90, 0xb1, 0xf3}};

// IUnknown of a wrapper, which answers for its own interface and IUnknown only: anything else
// would hand out the system's object past the wrapper.
template <typename Wrapper, typename Interface>
HRESULT QueryWrapper(Wrapper* self, REFIID riid, void** out)
{
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
        self->AddRef();
        *out = static_cast<Interface*>(self);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The last release of a wrapper releases the system's object and is counted.
template <typename Wrapper>
ULONG ReleaseWrapper(Wrapper* self, volatile LONG* released)
{
    LONG left = InterlockedDecrement(&self->refs);
    if (left == 0) {
        self->real->Release();
        InterlockedIncrement(released);
        delete self;
    }
    return left;
}

enum class Phase { Normal, Lost, NotReset, Gone };

struct ProxyDevice final : IDirect3DDevice9 {
    IDirect3DDevice9* real;
    LONG refs = 1;
    Phase phase = Phase::Normal;
    LONG lostAnswers = 0;
    LONG resetRefusals = 0;
    LONG sinceReset = -1; // presentations since the last reset that went through; -1: none yet
    LONG number;          // devicesMade when it was made
    bool presented = false;

    ProxyDevice(IDirect3DDevice9* device, LONG made) : real(device), number(made) {}
    ~ProxyDevice()
    {
        if (proxy.newest == this)
            proxy.newest = nullptr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return QueryWrapper<ProxyDevice, IDirect3DDevice9>(this, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseWrapper(this, &proxy.control->devicesReleased); }

    // A request of the test is taken by the device made last, at a presentation.
    bool TakeRequest()
    {
        D3d9FaultControl* c = proxy.control;
        LONG request = c->request;
        if (request == c->taken || proxy.newest != this)
            return false;
        if (c->kind == D3d9GoneForGood) {
            phase = Phase::Gone;
        } else {
            phase = Phase::Lost;
            lostAnswers = c->lostAnswers;
            resetRefusals = c->resetRefusals;
        }
        c->taken = request;
        proxy.awaiting = request;
        proxy.refusalTimed = false;
        if (c->lostAtFirstFrameMs > 0) {
            proxy.firstFrameStorm = true;
            proxy.stormEnd = GetTickCount() + DWORD(c->lostAtFirstFrameMs);
        }
        return true;
    }

    HRESULT STDMETHODCALLTYPE Present(const RECT* a0, const RECT* a1, HWND a2, const RGNDATA* a3) override
    {
        const bool first = !presented || sinceReset == 0; // of the device, or since its reset
        presented = true;
        // A driver stuck in a reset loop loses the device again at the presentation the test
        // named, counted from the last reset.
        if (sinceReset >= 0 && phase == Phase::Normal) {
            ++sinceReset;
            LONG at = proxy.control->lostAfterReset;
            if (at > 0 && sinceReset >= at) {
                phase = Phase::NotReset;
                sinceReset = -1;
            } else if (at <= 0) {
                sinceReset = -1;
            }
        }
        // A device that never shows a frame: lost at its first presentation, and again at the
        // first after each reset.
        if (phase == Phase::Normal && first && proxy.newest == this && InFirstFrameStorm()) {
            phase = Phase::NotReset;
            sinceReset = -1;
        }
        if (phase == Phase::Normal && !TakeRequest()) {
            HRESULT hr = real->Present(a0, a1, a2, a3);
            if (FAILED(hr))
                Note(D3d9CallSystemPresent, number, hr);
            if (SUCCEEDED(hr)) {
                InterlockedIncrement(&proxy.control->presents);
                if (proxy.awaiting) {
                    proxy.control->recovered = proxy.awaiting;
                    proxy.awaiting = 0;
                }
            }
            return hr;
        }
        InterlockedIncrement(&proxy.control->lostPresents);
        return D3DERR_DEVICELOST;
    }

    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override
    {
        switch (phase) {
        case Phase::Normal: {
            HRESULT hr = real->TestCooperativeLevel();
            if (FAILED(hr))
                Note(D3d9CallSystemCheck, number, hr);
            return hr;
        }
        case Phase::Lost:
            if (lostAnswers > 0) {
                --lostAnswers;
                return D3DERR_DEVICELOST;
            }
            phase = Phase::NotReset;
            return D3DERR_DEVICENOTRESET;
        case Phase::NotReset:
            return D3DERR_DEVICENOTRESET;
        case Phase::Gone:
            break;
        }
        return D3DERR_DRIVERINTERNALERROR;
    }

    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* a0) override
    {
        NoteGap(&proxy.lastResetTick, &proxy.control->shortestResetGapMs);
        NoteGap(&proxy.lastAttemptTick, &proxy.control->shortestAttemptGapMs);
        HRESULT hr;
        if (phase == Phase::Gone) {
            hr = D3DERR_DRIVERINTERNALERROR;
        } else if (phase == Phase::Lost) {
            hr = D3DERR_DEVICELOST; // a device still lost cannot be reset
        } else if (phase == Phase::NotReset && proxy.control->resetsLost) {
            // Lost again during the reset: the system says lost once more before it lets the
            // device be reset again.
            phase = Phase::Lost;
            lostAnswers = 1;
            hr = D3DERR_DEVICELOST;
        } else if (phase == Phase::NotReset && resetRefusals > 0) {
            --resetRefusals;
            hr = D3DERR_DEVICELOST;
        } else {
            hr = real->Reset(a0);
            Note(D3d9CallSystemReset, number, hr);
            if (SUCCEEDED(hr)) {
                phase = Phase::Normal;
                sinceReset = 0;
                InterlockedIncrement(&proxy.control->resets);
                Note(D3d9CallReset, number, hr);
                return hr;
            }
        }
        Note(D3d9CallReset, number, hr);
        InterlockedIncrement(&proxy.control->refusedResets);
        if (!proxy.refusalTimed) {
            proxy.control->firstRefusalTick = LONG(GetTickCount());
            proxy.refusalTimed = true;
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE CreateTexture(UINT a0, UINT a1, UINT a2, DWORD a3, D3DFORMAT a4, D3DPOOL a5,
                                            IDirect3DTexture9** a6, HANDLE* a7) override
    {
        HRESULT hr = real->CreateTexture(a0, a1, a2, a3, a4, a5, a6, a7);
        if (SUCCEEDED(hr) && a6 && *a6) {
            InterlockedIncrement(&proxy.control->texturesMade);
            ReleaseWatch* watch = new ReleaseWatch;
            if (FAILED((*a6)->SetPrivateData(ReleaseWatchKey, watch, sizeof(IUnknown*), D3DSPD_IUNKNOWN)))
                InterlockedIncrement(&proxy.control->texturesReleased); // cannot be watched: not counted
            watch->Release();
        }
        return hr;
    }

    // Everything else goes to the system's device as it is.
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return real->GetAvailableTextureMem(); }
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return real->EvictManagedResources(); }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** a0) override { return real->GetDirect3D(a0); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* a0) override { return real->GetDeviceCaps(a0); }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT a0, D3DDISPLAYMODE* a1) override { return real->GetDisplayMode(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS * a0) override { return real->GetCreationParameters(a0); }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT a0, UINT a1, IDirect3DSurface9* a2) override { return real->SetCursorProperties(a0, a1, a2); }
    void STDMETHODCALLTYPE SetCursorPosition(int a0, int a1, DWORD a2) override { real->SetCursorPosition(a0, a1, a2); }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL a0) override { return real->ShowCursor(a0); }
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* a0, IDirect3DSwapChain9** a1) override { return real->CreateAdditionalSwapChain(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT a0, IDirect3DSwapChain9** a1) override { return real->GetSwapChain(a0, a1); }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return real->GetNumberOfSwapChains(); }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT a0, UINT a1, D3DBACKBUFFER_TYPE a2, IDirect3DSurface9** a3) override { return real->GetBackBuffer(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT a0, D3DRASTER_STATUS* a1) override { return real->GetRasterStatus(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL a0) override { return real->SetDialogBoxMode(a0); }
    void STDMETHODCALLTYPE SetGammaRamp(UINT a0, DWORD a1, const D3DGAMMARAMP * a2) override { real->SetGammaRamp(a0, a1, a2); }
    void STDMETHODCALLTYPE GetGammaRamp(UINT a0, D3DGAMMARAMP* a1) override { real->GetGammaRamp(a0, a1); }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT a0, UINT a1, UINT a2, UINT a3, DWORD a4, D3DFORMAT a5, D3DPOOL a6, IDirect3DVolumeTexture9** a7, HANDLE* a8) override { return real->CreateVolumeTexture(a0, a1, a2, a3, a4, a5, a6, a7, a8); }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT a0, UINT a1, DWORD a2, D3DFORMAT a3, D3DPOOL a4, IDirect3DCubeTexture9** a5, HANDLE* a6) override { return real->CreateCubeTexture(a0, a1, a2, a3, a4, a5, a6); }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT a0, DWORD a1, DWORD a2, D3DPOOL a3, IDirect3DVertexBuffer9** a4, HANDLE* a5) override { return real->CreateVertexBuffer(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT a0, DWORD a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DIndexBuffer9** a4, HANDLE* a5) override { return real->CreateIndexBuffer(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, WINBOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override { return real->CreateRenderTarget(a0, a1, a2, a3, a4, a5, a6, a7); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DMULTISAMPLE_TYPE a3, DWORD a4, WINBOOL a5, IDirect3DSurface9** a6, HANDLE* a7) override { return real->CreateDepthStencilSurface(a0, a1, a2, a3, a4, a5, a6, a7); }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 * a0, const RECT * a1, IDirect3DSurface9 * a2, const POINT * a3) override { return real->UpdateSurface(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* a0, IDirect3DBaseTexture9* a1) override { return real->UpdateTexture(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* a0, IDirect3DSurface9* a1) override { return real->GetRenderTargetData(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT a0, IDirect3DSurface9* a1) override { return real->GetFrontBufferData(a0, a1); }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 * a0, const RECT * a1, IDirect3DSurface9 * a2, const RECT * a3, D3DTEXTUREFILTERTYPE a4) override { return real->StretchRect(a0, a1, a2, a3, a4); }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 * a0, const RECT * a1, D3DCOLOR a2) override { return real->ColorFill(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT a0, UINT a1, D3DFORMAT a2, D3DPOOL a3, IDirect3DSurface9** a4, HANDLE* a5) override { return real->CreateOffscreenPlainSurface(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD a0, IDirect3DSurface9* a1) override { return real->SetRenderTarget(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD a0, IDirect3DSurface9** a1) override { return real->GetRenderTarget(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* a0) override { return real->SetDepthStencilSurface(a0); }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** a0) override { return real->GetDepthStencilSurface(a0); }
    HRESULT STDMETHODCALLTYPE BeginScene() override { return real->BeginScene(); }
    HRESULT STDMETHODCALLTYPE EndScene() override { return real->EndScene(); }
    HRESULT STDMETHODCALLTYPE Clear(DWORD a0, const D3DRECT * a1, DWORD a2, D3DCOLOR a3, float a4, DWORD a5) override { return real->Clear(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX * a1) override { return real->SetTransform(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE a0, D3DMATRIX* a1) override { return real->GetTransform(a0, a1); }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE a0, const D3DMATRIX * a1) override { return real->MultiplyTransform(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 * a0) override { return real->SetViewport(a0); }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* a0) override { return real->GetViewport(a0); }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 * a0) override { return real->SetMaterial(a0); }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* a0) override { return real->GetMaterial(a0); }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD a0, const D3DLIGHT9 * a1) override { return real->SetLight(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD a0, D3DLIGHT9* a1) override { return real->GetLight(a0, a1); }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD a0, WINBOOL a1) override { return real->LightEnable(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD a0, WINBOOL* a1) override { return real->GetLightEnable(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD a0, const float * a1) override { return real->SetClipPlane(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD a0, float* a1) override { return real->GetClipPlane(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE a0, DWORD a1) override { return real->SetRenderState(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE a0, DWORD* a1) override { return real->GetRenderState(a0, a1); }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE a0, IDirect3DStateBlock9** a1) override { return real->CreateStateBlock(a0, a1); }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return real->BeginStateBlock(); }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** a0) override { return real->EndStateBlock(a0); }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 * a0) override { return real->SetClipStatus(a0); }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* a0) override { return real->GetClipStatus(a0); }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD a0, IDirect3DBaseTexture9** a1) override { return real->GetTexture(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD a0, IDirect3DBaseTexture9* a1) override { return real->SetTexture(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD* a2) override { return real->GetTextureStageState(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD a0, D3DTEXTURESTAGESTATETYPE a1, DWORD a2) override { return real->SetTextureStageState(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD* a2) override { return real->GetSamplerState(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD a0, D3DSAMPLERSTATETYPE a1, DWORD a2) override { return real->SetSamplerState(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* a0) override { return real->ValidateDevice(a0); }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT a0, const PALETTEENTRY * a1) override { return real->SetPaletteEntries(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT a0, PALETTEENTRY* a1) override { return real->GetPaletteEntries(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT a0) override { return real->SetCurrentTexturePalette(a0); }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT * a0) override { return real->GetCurrentTexturePalette(a0); }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT * a0) override { return real->SetScissorRect(a0); }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* a0) override { return real->GetScissorRect(a0); }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL a0) override { return real->SetSoftwareVertexProcessing(a0); }
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return real->GetSoftwareVertexProcessing(); }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float a0) override { return real->SetNPatchMode(a0); }
    float STDMETHODCALLTYPE GetNPatchMode() override { return real->GetNPatchMode(); }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE a0, UINT a1, UINT a2) override { return real->DrawPrimitive(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT a1, UINT a2, UINT a3, UINT a4, UINT a5) override { return real->DrawIndexedPrimitive(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, const void * a2, UINT a3) override { return real->DrawPrimitiveUP(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE a0, UINT a1, UINT a2, UINT a3, const void * a4, D3DFORMAT a5, const void * a6, UINT a7) override { return real->DrawIndexedPrimitiveUP(a0, a1, a2, a3, a4, a5, a6, a7); }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT a0, UINT a1, UINT a2, IDirect3DVertexBuffer9* a3, IDirect3DVertexDeclaration9* a4, DWORD a5) override { return real->ProcessVertices(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 * a0, IDirect3DVertexDeclaration9 ** a1) override { return real->CreateVertexDeclaration(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* a0) override { return real->SetVertexDeclaration(a0); }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** a0) override { return real->GetVertexDeclaration(a0); }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD a0) override { return real->SetFVF(a0); }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* a0) override { return real->GetFVF(a0); }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD * a0, IDirect3DVertexShader9 ** a1) override { return real->CreateVertexShader(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* a0) override { return real->SetVertexShader(a0); }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** a0) override { return real->GetVertexShader(a0); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT a0, const float * a1, UINT a2) override { return real->SetVertexShaderConstantF(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT a0, float* a1, UINT a2) override { return real->GetVertexShaderConstantF(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT a0, const int * a1, UINT a2) override { return real->SetVertexShaderConstantI(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT a0, int* a1, UINT a2) override { return real->GetVertexShaderConstantI(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT a0, const WINBOOL * a1, UINT a2) override { return real->SetVertexShaderConstantB(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT a0, WINBOOL* a1, UINT a2) override { return real->GetVertexShaderConstantB(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT a0, IDirect3DVertexBuffer9* a1, UINT a2, UINT a3) override { return real->SetStreamSource(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT a0, IDirect3DVertexBuffer9** a1, UINT* a2, UINT* a3) override { return real->GetStreamSource(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT a0, UINT a1) override { return real->SetStreamSourceFreq(a0, a1); }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT a0, UINT* a1) override { return real->GetStreamSourceFreq(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* a0) override { return real->SetIndices(a0); }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** a0) override { return real->GetIndices(a0); }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD * a0, IDirect3DPixelShader9 ** a1) override { return real->CreatePixelShader(a0, a1); }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* a0) override { return real->SetPixelShader(a0); }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** a0) override { return real->GetPixelShader(a0); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT a0, const float * a1, UINT a2) override { return real->SetPixelShaderConstantF(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT a0, float* a1, UINT a2) override { return real->GetPixelShaderConstantF(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT a0, const int * a1, UINT a2) override { return real->SetPixelShaderConstantI(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT a0, int* a1, UINT a2) override { return real->GetPixelShaderConstantI(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT a0, const WINBOOL * a1, UINT a2) override { return real->SetPixelShaderConstantB(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT a0, WINBOOL* a1, UINT a2) override { return real->GetPixelShaderConstantB(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT a0, const float * a1, const D3DRECTPATCH_INFO * a2) override { return real->DrawRectPatch(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT a0, const float * a1, const D3DTRIPATCH_INFO * a2) override { return real->DrawTriPatch(a0, a1, a2); }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT a0) override { return real->DeletePatch(a0); }
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE a0, IDirect3DQuery9** a1) override { return real->CreateQuery(a0, a1); }
};

struct ProxyD3d final : IDirect3D9 {
    IDirect3D9* real;
    LONG refs = 1;

    explicit ProxyD3d(IDirect3D9* d3d) : real(d3d) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        return QueryWrapper<ProxyD3d, IDirect3D9>(this, riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseWrapper(this, &proxy.control->d3dReleased); }

    HRESULT STDMETHODCALLTYPE CreateDevice(UINT a0, D3DDEVTYPE a1, HWND a2, DWORD a3, D3DPRESENT_PARAMETERS* a4,
                                           IDirect3DDevice9** a5) override
    {
        InterlockedIncrement(&proxy.control->createAttempts);
        proxy.control->lastCreateTick = LONG(GetTickCount());
        if (proxy.control->createRefusals > 0) {
            InterlockedDecrement(&proxy.control->createRefusals);
            *a5 = nullptr;
            Note(D3d9CallCreateDevice, 0, D3DERR_NOTAVAILABLE);
            return D3DERR_NOTAVAILABLE;
        }
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = real->CreateDevice(a0, a1, a2, a3, a4, &device);
        if (FAILED(hr)) {
            *a5 = nullptr;
            Note(D3d9CallCreateDevice, 0, hr);
            return hr;
        }
        ProxyDevice* wrapped = new ProxyDevice(device, InterlockedIncrement(&proxy.control->devicesMade));
        if (proxy.control->newDevicesGone)
            wrapped->phase = Phase::Gone;
        proxy.newest = wrapped;
        Note(D3d9CallCreateDevice, wrapped->number, hr);
        *a5 = wrapped;
        return hr;
    }

    // Everything else goes to the system's Direct3D as it is.
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* a0) override { return real->RegisterSoftwareDevice(a0); }
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return real->GetAdapterCount(); }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT a0, DWORD a1, D3DADAPTER_IDENTIFIER9* a2) override { return real->GetAdapterIdentifier(a0, a1, a2); }
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT a0, D3DFORMAT a1) override { return real->GetAdapterModeCount(a0, a1); }
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT a0, D3DFORMAT a1, UINT a2, D3DDISPLAYMODE* a3) override { return real->EnumAdapterModes(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT a0, D3DDISPLAYMODE* a1) override { return real->GetAdapterDisplayMode(a0, a1); }
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT a0, D3DDEVTYPE a1, D3DFORMAT a2, D3DFORMAT a3, WINBOOL a4) override { return real->CheckDeviceType(a0, a1, a2, a3, a4); }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT a0, D3DDEVTYPE a1, D3DFORMAT a2, DWORD a3, D3DRESOURCETYPE a4, D3DFORMAT a5) override { return real->CheckDeviceFormat(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT a0, D3DDEVTYPE a1, D3DFORMAT a2, WINBOOL a3, D3DMULTISAMPLE_TYPE a4, DWORD* a5) override { return real->CheckDeviceMultiSampleType(a0, a1, a2, a3, a4, a5); }
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT a0, D3DDEVTYPE a1, D3DFORMAT a2, D3DFORMAT a3, D3DFORMAT a4) override { return real->CheckDepthStencilMatch(a0, a1, a2, a3, a4); }
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT a0, D3DDEVTYPE a1, D3DFORMAT a2, D3DFORMAT a3) override { return real->CheckDeviceFormatConversion(a0, a1, a2, a3); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT a0, D3DDEVTYPE a1, D3DCAPS9* a2) override { return real->GetDeviceCaps(a0, a1, a2); }
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT a0) override { return real->GetAdapterMonitor(a0); }
};

// The block the test named in the environment; the DLL's own otherwise.
void OpenControl()
{
    char name[256];
    DWORD length = GetEnvironmentVariableA(D3d9FaultsVariable, name, sizeof name);
    if (length == 0 || length >= sizeof name)
        return;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (!mapping)
        return;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(D3d9FaultControl));
    if (view)
        proxy.control = static_cast<D3d9FaultControl*>(view);
    // The view keeps the mapping alive for the life of the process.
    CloseHandle(mapping);
}

} // namespace

extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion)
{
    if (!proxy.create) {
        char path[MAX_PATH];
        UINT length = GetSystemDirectoryA(path, MAX_PATH - 16);
        if (length == 0 || length >= MAX_PATH - 16)
            return nullptr;
        lstrcatA(path, "\\d3d9.dll");
        HMODULE system = LoadLibraryA(path);
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&Direct3DCreate9), &self);
        if (!system || system == self)
            return nullptr;
        proxy.create = reinterpret_cast<Direct3DCreate9Proc>(
            reinterpret_cast<void*>(GetProcAddress(system, "Direct3DCreate9")));
        if (!proxy.create)
            return nullptr;
    }
    NoteGap(&proxy.lastD3dTick, &proxy.control->shortestD3dGapMs);
    NoteGap(&proxy.lastAttemptTick, &proxy.control->shortestAttemptGapMs);
    IDirect3D9* d3d = nullptr;
    if (proxy.control->newDevicesGone) {
        if (!proxy.stormD3d)
            proxy.stormD3d = proxy.create(sdkVersion);
        d3d = proxy.stormD3d;
        if (d3d)
            d3d->AddRef();
    } else {
        if (proxy.stormD3d)
            proxy.stormD3d->Release();
        proxy.stormD3d = nullptr;
        d3d = proxy.create(sdkVersion);
    }
    if (!d3d)
        return nullptr;
    InterlockedIncrement(&proxy.control->d3dMade);
    return new ProxyD3d(d3d);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        OpenControl();
    return TRUE;
}
