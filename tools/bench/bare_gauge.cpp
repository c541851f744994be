// tovaline_bench_bare: the baseline of the running gauge. The same work as the gauge by bare
// Win32 and Direct3D 9 calls, with none of the gauge's code: a 290 x 290 window kept on top,
// the same frame (bare_d3d9), a connector thread that looks for the data server once a second
// and, while the link is up, a reader thread that exchanges the same two reads (bare_link)
// with a 1 ms pause per cycle; and the main loop's passes and pauses: a lamp frame and 10 ms
// while the link is down, a frame while it is up, one message, a frame more when the reading
// has changed, 10 ms. The needle angle comes from the dial's first segment alone (25 ft/min per
// degree), exact up to 1,000 ft/min either way, which is as far as the benchmarks go.
#include "tools/bench/bare_d3d9.h"
#include "tools/bench/bare_link.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char Usage[] =
    "usage: tovaline_bench_bare [X Y]\n"
    "\n"
    "The benchmarks' bare gauge: a window whose outer top-left corner is at screen position\n"
    "(X, Y) (default 320 0), showing the gauge's frame drawn by bare Direct3D 9 calls and\n"
    "following a data server by bare Win32 calls, until it is closed.\n";

static struct BareGaugeState {
    CRITICAL_SECTION lock;
    std::atomic<bool> linkUp{false};
    std::atomic<int32_t> raw{0};
    std::atomic<uint8_t> lights{0};
    std::atomic<bool> stopReader{false};
    HANDLE reader = nullptr;
    float angle = 0.0f;
    int32_t updatedRaw = 0;
    bool closing = false;
} gauge;

static void Pause(DWORD ms)
{
    timeBeginPeriod(1);
    Sleep(ms);
    timeEndPeriod(1);
}

static DWORD WINAPI Connector(LPVOID)
{
    for (;;) {
        EnterCriticalSection(&gauge.lock);
        if (!gauge.linkUp.load())
            gauge.linkUp.store(BareLinkOpen());
        LeaveCriticalSection(&gauge.lock);
        Pause(1000);
    }
}

static DWORD WINAPI Reader(LPVOID)
{
    while (!gauge.stopReader.load()) {
        if (gauge.linkUp.load()) {
            EnterCriticalSection(&gauge.lock);
            int32_t vs = 0;
            uint8_t lights = 0;
            if (BareLinkExchange(&vs, &lights)) {
                gauge.raw.store(vs);
                gauge.lights.store(lights);
            } else {
                BareLinkClose();
                gauge.linkUp.store(false);
            }
            LeaveCriticalSection(&gauge.lock);
        }
        Pause(1);
    }
    return 0;
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_PAINT && BareD3d9Repaint()) {
        ValidateRect(window, nullptr);
        return 0;
    }
    if (message == WM_CLOSE) {
        gauge.closing = true;
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

int main(int argc, char** argv)
{
    int x = 320, y = 0;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 3) {
        char *endX = nullptr, *endY = nullptr;
        long lx = std::strtol(argv[1], &endX, 10), ly = std::strtol(argv[2], &endY, 10);
        if (*endX != '\0' || *endY != '\0' || endX == argv[1] || endY == argv[2] || lx < -30000 ||
            lx > 30000 || ly < -30000 || ly > 30000) {
            std::fprintf(stderr, "tovaline_bench_bare: X and Y are whole numbers of pixels\n");
            return 2;
        }
        x = int(lx);
        y = int(ly);
    } else if (argc != 1) {
        std::fprintf(stderr, "tovaline_bench_bare: takes X and Y or nothing (see --help)\n");
        return 2;
    }

    InitializeCriticalSection(&gauge.lock);
    CloseHandle(CreateThread(nullptr, 0, Connector, nullptr, 0, nullptr));

    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "TovalineBenchBare";
    RegisterClassA(&wc);
    RECT r = {0, 0, 290, 290};
    DWORD style = WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "Tovaline bench bare gauge", style, x, y,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    if (!BareD3d9Open(window))
        return 1;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    while (!gauge.closing) {
        if (gauge.linkUp.load()) {
            if (!gauge.reader) {
                gauge.stopReader.store(false);
                gauge.reader = CreateThread(nullptr, 0, Reader, nullptr, 0, nullptr);
            }
            BareD3d9Frame(gauge.angle, false, gauge.lights.load() != 0);
        } else {
            if (gauge.reader) {
                gauge.stopReader.store(true);
                WaitForSingleObject(gauge.reader, INFINITE);
                CloseHandle(gauge.reader);
                gauge.reader = nullptr;
            }
            BareD3d9Frame(gauge.angle, true, gauge.lights.load() != 0);
            Pause(10);
        }
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        int32_t raw = gauge.raw.load();
        if (raw != gauge.updatedRaw) {
            gauge.updatedRaw = raw;
            float angle = float(raw) * 60.0f * 3.2808399f / 256.0f / 25.0f;
            gauge.angle = angle > 180.0f ? 180.0f : (angle < -180.0f ? -180.0f : angle);
            BareD3d9Frame(gauge.angle, false, gauge.lights.load() != 0);
        }
        Pause(10);
    }
    BareD3d9Close();
    ExitProcess(0);
}
