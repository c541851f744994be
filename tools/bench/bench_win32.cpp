// tovaline_bench_win: the Windows figures of scripts/bench. Each figure is measured beside a
// baseline that does the same work by bare Win32 and Direct3D 9 calls, without the gauge's
// code (bare_d3d9, bare_link, and the bare gauge program tovaline_bench_bare), warmed up the
// same way and measured in the same run, interleaved where one process can hold both.
// Prints one line per figure: name;unit;project;baseline;what the baseline does. Times come
// from QueryPerformanceCounter, one clock for every process under Wine; CPU time of the
// running programs from the Unix side (/proc through drive Z:), in scheduler ticks.
// Not a test: nothing here passes or fails on a figure.
#include "gauge/frame.h"
#include "link/sim_link.h"
#include "platform/sprite_layer.h"
#include "app/shared.h"
#include "tools/bench/bare_d3d9.h"
#include "tools/bench/bare_link.h"
#include "tools/child/child_process.h"
#include "tools/emulator/emulator_core.h"
#include "tools/shot/window_capture.h"

#include <windows.h>
#include <mmsystem.h>
#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const char Usage[] =
    "usage: tovaline_bench_win COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  exchange [--count N]    the link's round trip of the two reads (SimLinkQueueRead twice,\n"
    "                          SimLinkProcess) against the emulator, beside the same two records\n"
    "                          written and sent by bare Win32 calls (default N 5000)\n"
    "  frame [--count N]       DrawGaugeFrame on Direct3D 9 with its present, beside the same\n"
    "                          frame by bare Direct3D 9 calls (default N 400)\n"
    "  gauge [--seconds S] [--samples N] [--starts K]\n"
    "                          the gauge program beside the bare gauge (tovaline_bench_bare):\n"
    "                          start-up to first frame (median of K starts each, default 9),\n"
    "                          CPU per second with the link down and up (S seconds each, default\n"
    "                          10), working set, and the latency from the server's first serving\n"
    "                          of a new vertical speed to the needle on the screen (N changes,\n"
    "                          default 60), against a data server hosted by the bench itself\n"
    "\n"
    "Output: one line per figure, name;unit;project;baseline;what the baseline does.\n";

// The three paths come from build-time macros set in main. frequency is filled by
// QueryPerformanceFrequency before any NowMs call, which divides by it.
static struct BenchState {
    std::string gaugePath;
    std::string emulatorPath;
    std::string barePath;
    LARGE_INTEGER frequency;
} bench;

// Exit code 1 marks a failed run; BadArguments returns 2 for a usage error.
static int Fail(const std::string& message)
{
    std::fprintf(stderr, "tovaline_bench_win: %s\n", message.c_str());
    return 1;
}

static int BadArguments(const std::string& message)
{
    std::fprintf(stderr, "tovaline_bench_win: %s\n(see tovaline_bench_win --help)\n", message.c_str());
    return 2;
}

static double NowMs()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) * 1000.0 / double(bench.frequency.QuadPart);
}

// The same nearest-rank rounding as the index: 60 samples give index 30 for p50 and 58.91, so 58,
// for p99.
static double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p * double(v.size() - 1) + 0.5);
    return v[i];
}

// Four significant digits, whole numbers from 1000 up.
static std::string Number(double value)
{
    char text[32];
    // 1234.5 prints as "1235", 12.3456 as "12.35" and 0.0001234 as "0.0001234".
    std::snprintf(text, sizeof text, value >= 1000 ? "%.0f" : "%.4g", value);
    return text;
}

static void Figure(const std::string& name, const char* unit, double project, double baseline,
                   const char* baselineDoes)
{
    std::printf("%s;%s;%s;%s;%s\n", name.c_str(), unit, Number(project).c_str(), Number(baseline).c_str(),
                baselineDoes);
    // Flushed so that each figure reaches a pipe as soon as it is measured, even if a later figure
    // fails.
    std::fflush(stdout);
}

static bool StartEmulator(ChildProcess* emulator, const std::string& options)
{
    if (!emulator->Start(bench.emulatorPath, options, "", true))
        return false;
    // A prefix test: the emulator's first output line must begin with "ready".
    return emulator->ReadLine().rfind("ready", 0) == 0;
}

// ---- Exchange round trip ------------------------------------------------------------------

static int Exchange(int count)
{
    ChildProcess emulator;
    // The emulator serves raw vertical speed 512 with the lights on. Both links are checked
    // against these values after the timing.
    if (!StartEmulator(&emulator, "--vs-raw 512 --lights on"))
        return Fail("the emulator did not start: " + bench.emulatorPath);
    LinkResult result = 0;
    // The gauge's link and the bare link open side by side in this one process and talk to the
    // same emulator window.
    if (!SimLinkOpen(0, &result))
        return Fail("the link did not open, result " + std::to_string(result));
    if (!BareLinkOpen())
        return Fail("the bare link did not open");

    int32_t vs = 0, bareVs = 0;
    uint8_t lights = 0, bareLights = 0;
    // Short-circuits, so SimLinkProcess runs only when both reads were queued. Results land in vs
    // and lights.
    auto project = [&] {
        return SimLinkQueueRead(0x02C8, 4, &vs, &result) && SimLinkQueueRead(0x0280, 1, &lights, &result) &&
               SimLinkProcess(&result);
    };
    auto bare = [&] { return BareLinkExchange(&bareVs, &bareLights); };

    // The same warm-up for both, then interleaved blocks, so that drift of the machine falls on
    // both alike.
    for (int i = 0; i < 500; ++i)
        if (!project() || !bare())
            return Fail("an exchange failed during the warm-up");
    std::vector<double> projectMs, bareMs;
    // Whole blocks of 250 a side, alternating; the --count minimum of 250 guarantees one block.
    const int block = 250;
    for (int done = 0; done < count; done += block) {
        for (int i = 0; i < block; ++i) {
            double t0 = NowMs();
            bool ok = project();
            projectMs.push_back(NowMs() - t0);
            if (!ok)
                return Fail("an exchange failed, result " + std::to_string(result));
        }
        for (int i = 0; i < block; ++i) {
            double t0 = NowMs();
            bool ok = bare();
            bareMs.push_back(NowMs() - t0);
            if (!ok)
                return Fail("a bare exchange failed");
        }
    }
    // Only the values of the last exchange of each side are checked.
    if (vs != 512 || bareVs != 512 || lights != 1 || bareLights != 1)
        return Fail("the exchanges did not bring the served values back");
    const char* does = "the same two read records written into a shared area, one SendMessageTimeout";
    Figure("exchange round trip p50", "ms", Percentile(projectMs, 0.5), Percentile(bareMs, 0.5), does);
    Figure("exchange round trip p99", "ms", Percentile(projectMs, 0.99), Percentile(bareMs, 0.99), does);
    SimLinkClose();
    BareLinkClose();
    return 0;
}

// ---- Frame cost on Direct3D 9 ----------------------------------------------------------------

static LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcA(window, message, w, l);
}

// Registers the class on every call. The second registration fails because the class exists, and
// that window is made from the class already registered. The outer size is chosen so the client
// area is SurfaceWidth x SurfaceHeight.
static HWND OpenWindow(const char* title, int x, int y)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = BenchWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TovalineBench";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    RECT r = {0, 0, SurfaceWidth, SurfaceHeight};
    DWORD style = WS_CAPTION | WS_SYSMENU;
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND window = CreateWindowExA(0, "TovalineBench", title, style, x, y, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (window)
        ShowWindow(window, SW_SHOW);
    return window;
}

// Empties the whole queue between draws, outside the timed spans, so that messages do not pile up
// during a block.
static void DrainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Pixels of the two windows that differ by more than 8 in a channel, or -1.
static int DifferingPixels(HWND a, HWND b)
{
    std::vector<uint8_t> pa, pb;
    if (!CaptureClient(a, SurfaceWidth, SurfaceHeight, &pa) || !CaptureClient(b, SurfaceWidth, SurfaceHeight, &pb))
        return -1;
    int differing = 0;
    for (size_t i = 0; i < pa.size(); i += 3)
        for (size_t k = 0; k < 3; ++k)
            if (std::abs(int(pa[i + k]) - int(pb[i + k])) > 8) {
                ++differing;
                break;
            }
    return differing;
}

// Both devices live side by side, in windows of their own, and draw the same frames: the
// needle turning a degree a frame, the lamp every other frame, the glow on.
static int FrameCost(int count)
{
    // Side by side, at x 0 and 320, so that the screen captures compare two unobscured windows.
    HWND projectWindow = OpenWindow("Tovaline bench frame: gauge", 0, 0);
    HWND bareWindow = OpenWindow("Tovaline bench frame: bare", 320, 0);
    if (!projectWindow || !bareWindow || !SpriteLayerInit() || !OpenSpriteSurface(projectWindow))
        return Fail("no Direct3D 9 surface");
    LoadGaugeSprites();
    if (!BareD3d9Open(bareWindow))
        return Fail("no bare Direct3D 9 device");
    LinkReadings.lights.store(1);
    GaugeSettings.light = 1;
    auto angle = [](int i) { return float(i % 360) - 180.0f; };
    auto project = [&](int i) { DrawGaugeFrame(angle(i), (i & 1) != 0); };
    auto bare = [&](int i) { BareD3d9Frame(angle(i), (i & 1) != 0, true); };

    for (int i = 0; i < 40; ++i) {
        project(i);
        DrainMessages();
        bare(i);
        DrainMessages();
    }
    // The baseline draws the same picture: both windows show the last warm-up frame.
    int differing = -1;
    // Retries the comparison for up to 1000 until it finds no differing pixel; differing keeps the
    // last count, or -1 when a capture failed.
    WaitFor([&] { return (differing = DifferingPixels(projectWindow, bareWindow)) == 0; }, 1000);
    std::fprintf(stderr, "tovaline_bench_win: the bare frame differs from the gauge's by more than 8 in %d of "
                         "%d pixels\n", differing, SurfaceWidth * SurfaceHeight);
    std::vector<double> projectMs, bareMs;
    const int block = 25;
    // Times the draw alone, which includes each side's present; message draining follows outside
    // the interval.
    auto timed = [&](auto draw, std::vector<double>* out, int first) {
        for (int i = first; i < first + block; ++i) {
            double t0 = NowMs();
            draw(i);
            out->push_back(NowMs() - t0);
            DrainMessages();
        }
    };
    // Blocks in turn, each side first every other time.
    for (int done = 0; done < count; done += block) {
        // Even blocks start with the gauge and odd ones with the bare device, so neither side
        // always runs right after the other.
        if ((done / block) % 2 == 0) {
            timed(project, &projectMs, done);
            timed(bare, &bareMs, done);
        } else {
            timed(bare, &bareMs, done);
            timed(project, &projectMs, done);
        }
    }
    CloseSpriteSurface();
    BareD3d9Close();
    const char* does = "the same five images as textures, the same draws, blend changes and present";
    Figure("frame cost d3d9 with present p50", "ms", Percentile(projectMs, 0.5), Percentile(bareMs, 0.5), does);
    Figure("frame cost d3d9 with present p99", "ms", Percentile(projectMs, 0.99), Percentile(bareMs, 0.99), does);
    return 0;
}

// ---- A data server hosted by the bench ---------------------------------------------------------

// Serves the protocol through the emulator's core on a thread of its own, and notes for each of
// two watched client processes (told apart by the process id in their area's name) the moment
// it first served them the vertical speed set by the last change.
static struct HostedServer {
    // lock guards state, pending and servedAt between the server thread and the bench's main
    // thread. watched holds the two client process ids, and servedAt is in NowMs milliseconds, -1
    // until recorded.
    CRITICAL_SECTION lock;
    EmulatorState state;
    UINT message = 0;
    HWND window = nullptr;
    HANDLE thread = nullptr;
    HANDLE ready = nullptr;
    DWORD watched[2] = {0, 0};
    bool pending[2] = {false, false};
    double servedAt[2] = {-1, -1};
} server;

// Takes the area's name from the atom in wParam and the client's process id from the name. It maps
// that named area and serves it under the lock, capped at the view's region size and 0x8000 bytes.
// EmulatorServe's answer goes back as the message result, which the bare link needs to be 1.
static LRESULT Serve(WPARAM wParam)
{
    char name[256];
    if (GlobalGetAtomNameA(ATOM(wParam), name, sizeof name) == 0)
        return 0;
    unsigned client = 0, counter = 0;
    std::sscanf(name, "FsasmLib:IPC:%X:%X", &client, &counter);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (!mapping)
        return 0;
    uint32_t answer = 0;
    if (void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) {
        MEMORY_BASIC_INFORMATION region;
        SIZE_T size = VirtualQuery(view, &region, sizeof region) == sizeof region ? region.RegionSize : 0;
        EnterCriticalSection(&server.lock);
        EmulatorUpdateProfiles(&server.state, 0);
        answer = EmulatorServe(&server.state, static_cast<uint8_t*>(view), uint32_t(std::min<SIZE_T>(size, 0x8000)));
        for (int k = 0; k < 2; ++k) {
            // Only the first serving after a change is recorded, because pending is cleared here;
            // later servings leave the time alone.
            if (server.pending[k] && server.watched[k] == client) {
                server.servedAt[k] = NowMs();
                server.pending[k] = false;
            }
        }
        LeaveCriticalSection(&server.lock);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return LRESULT(answer);
}

static LRESULT CALLBACK ServerWindowProc(HWND window, UINT message, WPARAM w, LPARAM l)
{
    // The nonzero check keeps a failed registration, which yields 0, from matching every message
    // 0.
    if (message == server.message && message != 0)
        return Serve(w);
    // WM_CLOSE destroys the window, and WM_DESTROY posts the quit that ends ServerThread's
    // GetMessage loop.
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

// The window is made on this thread, so its messages, and every serving, run here. Its class name
// is UIPCMAIN, the first class the bare link looks for. ready is set even when creation fails;
// StartServer then checks window.
static DWORD WINAPI ServerThread(LPVOID)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ServerWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "UIPCMAIN";
    RegisterClassA(&wc);
    server.window = CreateWindowExA(0, "UIPCMAIN", "Tovaline bench data server", WS_OVERLAPPED, 0, 0,
                                    100, 100, nullptr, nullptr, wc.hInstance, nullptr);
    SetEvent(server.ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}

// The commands shape the emulator's state before any client can be served. A manual-reset event is
// used, and the start is given up after 10 s.
static bool StartServer(const char* const* commands, int count)
{
    InitializeCriticalSection(&server.lock);
    EmulatorReset(&server.state);
    for (int i = 0; i < count; ++i) {
        char reply[256];
        bool quit = false;
        if (!EmulatorCommand(&server.state, commands[i], reply, sizeof reply, &quit))
            return false;
    }
    server.message = RegisterWindowMessageA("FsasmLib:IPC");
    server.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    server.thread = CreateThread(nullptr, 0, ServerThread, nullptr, 0, nullptr);
    return server.thread && WaitForSingleObject(server.ready, 10000) == WAIT_OBJECT_0 && server.window;
}

// Runs one command on the server and waits for the next serving of each watched client.
static void ServerChange(const char* command)
{
    // Returns at once; the latency loop in Gauge polls servedAt. Running the command and arming
    // pending under one lock means a serving of the old value can never be recorded as the new
    // one.
    char reply[256];
    bool quit = false;
    EnterCriticalSection(&server.lock);
    EmulatorCommand(&server.state, command, reply, sizeof reply, &quit);
    for (int k = 0; k < 2; ++k) {
        server.pending[k] = true;
        server.servedAt[k] = -1;
    }
    LeaveCriticalSection(&server.lock);
}

static void StopServer()
{
    if (!server.thread)
        return;
    // Posted, so that the window is destroyed on its own thread; the thread then ends and is
    // waited for up to 10 s.
    PostMessageA(server.window, WM_CLOSE, 0, 0);
    WaitForSingleObject(server.thread, 10000);
    CloseHandle(server.thread);
    server.thread = nullptr;
}

// ---- The running gauge beside the bare gauge -------------------------------------------------

struct FoundWindow {
    DWORD process;
    HWND window;
};

// Stops the enumeration at the first visible top-level window of the process.
static BOOL CALLBACK FindVisible(HWND window, LPARAM data)
{
    FoundWindow* found = reinterpret_cast<FoundWindow*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == found->process && IsWindowVisible(window)) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

static HWND WindowOf(DWORD process)
{
    FoundWindow found = {process, nullptr};
    EnumWindows(FindVisible, LPARAM(&found));
    return found.window;
}

// One pixel of the client area as it stands on the screen.
static bool ScreenPixel(HDC screen, HWND window, int x, int y, uint8_t rgb[3])
{
    POINT at = {x, y};
    if (!ClientToScreen(window, &at))
        return false;
    COLORREF c = GetPixel(screen, at.x, at.y);
    if (c == CLR_INVALID)
        return false;
    rgb[0] = GetRValue(c);
    rgb[1] = GetGValue(c);
    rgb[2] = GetBValue(c);
    return true;
}

static bool LampShown(HWND window)
{
    HDC screen = GetDC(nullptr);
    uint8_t p[3];
    // The lamp counts as lit when client pixel (50, 50) is strongly red: red above 150, green
    // below 100.
    bool lit = ScreenPixel(screen, window, 50, 50, p) && p[0] > 150 && p[1] < 100;
    ReleaseDC(nullptr, screen);
    return lit;
}

// Milliseconds from CreateProcess to the first frame (the lamp) on the screen, or -1.
static double StartAndTime(ChildProcess* child, const std::string& exe, const std::string& options,
                           const std::string& folder)
{
    // The clock starts before the process is created, so creation counts. The window and lamp are
    // then polled every millisecond for up to 30 s.
    double t0 = NowMs();
    if (!child->Start(exe, options, folder))
        return -1;
    for (;;) {
        HWND window = WindowOf(child->id);
        if (window && LampShown(window))
            return NowMs() - t0;
        if (NowMs() - t0 > 30000) {
            std::fprintf(stderr, "tovaline_bench_win: %s: %s\n", exe.c_str(),
                         window ? "a window but no frame with the lamp" : "no window");
            return -1;
        }
        Sleep(1);
    }
}

// Under Wine GetProcessTimes reports nothing for another process, so the CPU time is read from
// the Unix side through drive Z: (/proc/PID/stat, in ticks of 1/100 s), for the Unix process
// whose first argument is exe.
static std::string Normalised(std::string path)
{
    // "C:\Tools\Gauge.EXE" becomes "c:/tools/gauge.exe" and then "/tools/gauge.exe".
    for (char& c : path)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    if (path.size() > 2 && path[1] == ':')
        path.erase(0, 2);
    return path;
}

// At most 4096 bytes in one read; an empty string when the file does not open.
static std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got = std::fread(buffer, 1, sizeof buffer, f);
        text.assign(buffer, got);
        std::fclose(f);
    }
    return text;
}

// Walks the numeric entries of /proc and compares each one's first argument, cut at its first NUL,
// after the same normalising. The first match wins; an empty string means none matched.
static std::string UnixProcFolder(const std::string& exe)
{
    std::string wanted = Normalised(exe);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE)
        return "";
    std::string found;
    do {
        if (!std::isdigit(static_cast<unsigned char>(entry.cFileName[0])))
            continue;
        std::string folder = std::string("Z:\\proc\\") + entry.cFileName;
        std::string line = ReadSmallFile(folder + "\\cmdline");
        if (Normalised(line.substr(0, line.find('\0'))) == wanted) {
            found = folder;
            break;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

static double CpuMs(HANDLE process, const std::string& procFolder)
{
    if (!procFolder.empty()) {
        std::string stat = ReadSmallFile(procFolder + "\\stat");
        // Parsing starts after the last ')' because the process name inside the parentheses may
        // hold spaces or brackets. Ticks of 1/100 s times 10 give milliseconds: 250 ticks are 2500
        // ms.
        size_t close = stat.rfind(')');
        if (close != std::string::npos) {
            unsigned long long user = 0, kernel = 0;
            // After the name: state, then ten fields, then user and system time.
            if (std::sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                            &user, &kernel) == 2)
                return double(user + kernel) * 10.0;
        }
    }
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    // FILETIME counts 100 ns units, so dividing by 10,000 gives milliseconds.
    auto ms = [](FILETIME t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

static double WorkingSetKiB(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0;
    return double(counters.WorkingSetSize) / 1024.0;
}

// CPU milliseconds per second of both processes over the same interval.
static void CpuPerSecond(HANDLE gauge, HANDLE bare, double seconds, double* gaugePerSecond,
                         double* barePerSecond)
{
    std::string gaugeProc = UnixProcFolder(bench.gaugePath);
    std::string bareProc = UnixProcFolder(bench.barePath);
    if (gaugeProc.empty() || bareProc.empty())
        std::fprintf(stderr, "tovaline_bench_win: no Unix process found, CPU from GetProcessTimes\n");
    double g0 = CpuMs(gauge, gaugeProc), b0 = CpuMs(bare, bareProc), t0 = NowMs();
    Sleep(DWORD(seconds * 1000));
    double elapsed = (NowMs() - t0) / 1000.0;
    *gaugePerSecond = (CpuMs(gauge, gaugeProc) - g0) / elapsed;
    *barePerSecond = (CpuMs(bare, bareProc) - b0) / elapsed;
}

// A point on the needle's shaft, 70 pixels from the pivot towards the tip, at the given angle:
// the needle image's point (37.5, 105.5) turned about its centre (107.5, 107.5) onto the pivot
// (147.5, 147.5).
static POINT NeedlePoint(float angleDegrees)
{
    double a = double(angleDegrees) * (3.14159265358979323846 / 180.0);
    // (-70, -2) is (37.5 - 107.5, 105.5 - 107.5). At 40 degrees the point is about (95.2, 101.0),
    // which floors to (95, 100); at -40 it floors to (92, 190).
    double dx = -70.0, dy = -2.0;
    double x = 147.5 + dx * std::cos(a) - dy * std::sin(a);
    double y = 147.5 + dx * std::sin(a) + dy * std::cos(a);
    return POINT{LONG(std::floor(x)), LONG(std::floor(y))};
}

static bool White(HDC screen, HWND window, POINT at)
{
    uint8_t p[3];
    // All three channels above 200 count as the white needle.
    return ScreenPixel(screen, window, at.x, at.y, p) && p[0] > 200 && p[1] > 200 && p[2] > 200;
}

static int Gauge(double seconds, int samples, int starts)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // A folder of the bench's own, given to the gauge as its working folder. It is emptied of
    // Corvelle.ini and removed at the end.
    std::string folder = std::string(temp) + "tovaline-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string bareOptions = "320 0";

    // Start-up: one untimed start of each, then K timed ones, each program alone on the
    // desktop, taking turns at going first.
    ChildProcess gauge, bare;
    std::vector<double> gaugeStarts, bareStarts;
    // Round 0 is the untimed start. Even rounds start the gauge first and odd rounds the bare
    // gauge first. Each child is killed before the next starts, so each runs alone.
    for (int round = 0; round <= starts; ++round) {
        for (int side = 0; side < 2; ++side) {
            bool gaugeSide = (side == 0) == (round % 2 == 0);
            ChildProcess* child = gaugeSide ? &gauge : &bare;
            double ms = gaugeSide ? StartAndTime(child, bench.gaugePath, "", folder)
                                  : StartAndTime(child, bench.barePath, bareOptions, "");
            if (ms < 0)
                return Fail(std::string("no first frame from ") + (gaugeSide ? bench.gaugePath : bench.barePath));
            if (round > 0)
                (gaugeSide ? gaugeStarts : bareStarts).push_back(ms);
            child->Kill();
        }
    }
    Figure("start-up to first frame (median of " + std::to_string(starts) + ")", "ms",
           Percentile(gaugeStarts, 0.5), Percentile(bareStarts, 0.5),
           "bare program: window, device, the five images decoded into textures, first frame");

    // The long run: both programs side by side, each warmed up 2 s before every interval.
    double gaugeStarted = NowMs();
    // No server exists yet, so the link is down and the first frame looked for is the lamp frame.
    if (StartAndTime(&gauge, bench.gaugePath, "", folder) < 0)
        return Fail("the gauge showed no frame");
    double bareStarted = NowMs();
    if (StartAndTime(&bare, bench.barePath, bareOptions, "") < 0)
        return Fail("the bare gauge showed no frame");
    HWND gaugeWindow = WindowOf(gauge.id), bareWindow = WindowOf(bare.id);
    Sleep(2000);
    double gaugeCpu = 0, bareCpu = 0;
    CpuPerSecond(gauge.process, bare.process, seconds, &gaugeCpu, &bareCpu);
    Figure("CPU per second, link down", "ms/s", gaugeCpu, bareCpu,
           "bare gauge: lamp frames, the same pauses, a thread looking for the server once a second");

    // Starts serving 0 ft/min with the lights off. Each program's lamp disappears once its link is
    // up, which the wait below checks.
    const char* const serve[] = {"vs-fpm 0", "lights off"};
    if (!StartServer(serve, 2))
        return Fail("the bench's data server did not start");
    // Set without the lock: Serve records nothing until ServerChange arms pending.
    server.watched[0] = gauge.id;
    server.watched[1] = bare.id;
    if (!WaitFor([&] { return !LampShown(gaugeWindow) && !LampShown(bareWindow); }, 30000))
        return Fail("the gauge and the bare gauge did not both show the link up");
    Sleep(2000);
    CpuPerSecond(gauge.process, bare.process, seconds, &gaugeCpu, &bareCpu);
    Figure("CPU per second, link up", "ms/s", gaugeCpu, bareCpu,
           "bare gauge: frames, the same pauses, a thread exchanging the same two reads every 1 ms");

    double now = NowMs();
    // The working set goes with each program's age in whole seconds, since the two were started at
    // different moments.
    Figure("working set after " + std::to_string(int((now - gaugeStarted) / 1000 + 0.5)) + " s (bare " +
               std::to_string(int((now - bareStarted) / 1000 + 0.5)) + " s)",
           "KiB", WorkingSetKiB(gauge.process), WorkingSetKiB(bare.process),
           "bare gauge, started and run alike");

    // Latency: the server's first serving of a new vertical speed to each program, and the
    // first screen poll (about one a millisecond) that finds its needle at the new angle.
    std::vector<double> gaugeLatency, bareLatency;
    HDC screen = GetDC(nullptr);
    HWND windows[2] = {gaugeWindow, bareWindow};
    unsigned seed = 12345;
    int polls = 0;
    double polling = 0;
    for (int i = 0; i < samples; ++i) {
        // Alternates between +1000 and -1000 ft/min. At the bare gauge's 25 ft/min a degree these
        // are 40 and -40 degrees, where NeedlePoint probes the shaft.
        bool up = i % 2 == 0;
        POINT at = NeedlePoint(up ? 40.0f : -40.0f);
        // A probe already white before the change cannot show the needle arriving, so that
        // program's sample is dropped below.
        bool already[2] = {White(screen, windows[0], at), White(screen, windows[1], at)};
        double shown[2] = {-1, -1};
        ServerChange(up ? "vs-fpm 1000" : "vs-fpm -1000");
        double t0 = NowMs();
        // Polls both windows until each shows the needle, or for 3 s at most.
        while ((shown[0] < 0 || shown[1] < 0) && NowMs() - t0 < 3000) {
            for (int k = 0; k < 2; ++k)
                if (shown[k] < 0 && White(screen, windows[k], at))
                    shown[k] = NowMs();
            Sleep(1);
            ++polls;
        }
        polling += NowMs() - t0;
        EnterCriticalSection(&server.lock);
        double served[2] = {server.servedAt[0], server.servedAt[1]};
        LeaveCriticalSection(&server.lock);
        // A sample counts only when the probe was not white before, the needle was seen, a serving
        // was recorded, and the needle was seen after it.
        for (int k = 0; k < 2; ++k)
            if (!already[k] && shown[k] >= 0 && served[k] >= 0 && shown[k] >= served[k])
                (k == 0 ? gaugeLatency : bareLatency).push_back(shown[k] - served[k]);
        // A pause of 20 to 50 ms, so that the changes fall on every phase of the loops.
        seed = seed * 1103515245u + 12345u;
        // (seed >> 16) % 31 runs from 0 to 30, so the pause is 20 to 50 ms.
        Sleep(20 + (seed >> 16) % 31);
    }
    ReleaseDC(nullptr, screen);
    std::fprintf(stderr, "tovaline_bench_win: the screen was polled every %.2f ms on average\n",
                 polls ? polling / polls : 0.0);
    const char* does = "bare gauge, same server, same changes, same screen polling";
    Figure("latency server to screen p50 (" + std::to_string(gaugeLatency.size()) + " / " +
               std::to_string(bareLatency.size()) + " samples)",
           "ms", Percentile(gaugeLatency, 0.5), Percentile(bareLatency, 0.5), does);
    Figure("latency server to screen p99 (" + std::to_string(gaugeLatency.size()) + " / " +
               std::to_string(bareLatency.size()) + " samples)",
           "ms", Percentile(gaugeLatency, 0.99), Percentile(bareLatency, 0.99), does);

    // Both are asked to close first and given 10 s each; Kill then ends whatever is left.
    PostMessageA(gaugeWindow, WM_CLOSE, 0, 0);
    PostMessageA(bareWindow, WM_CLOSE, 0, 0);
    DWORD code = 0;
    gauge.WaitForExit(&code, 10000);
    bare.WaitForExit(&code, 10000);
    gauge.Kill();
    bare.Kill();
    StopServer();
    DeleteFileA((folder + "\\Corvelle.ini").c_str());
    RemoveDirectoryA(folder.c_str());
    return 0;
}

// ---- Command line --------------------------------------------------------------------------------

struct Option {
    const char* name;
    double minimum;
    double maximum;
    double value;
};

// Reads "--name value" pairs into the options given; false with a message for anything else.
static bool ReadOptions(int argc, char** argv, Option* options, int count, std::string* error)
{
    for (int i = 2; i < argc; i += 2) {
        Option* option = nullptr;
        for (int k = 0; k < count; ++k)
            if (std::strcmp(argv[i], options[k].name) == 0)
                option = &options[k];
        if (!option) {
            *error = std::string("unknown option ") + argv[i] + " for " + argv[1];
            return false;
        }
        if (i + 1 >= argc) {
            *error = std::string(argv[i]) + " wants a number";
            return false;
        }
        char* end = nullptr;
        double v = std::strtod(argv[i + 1], &end);
        if (end == argv[i + 1] || *end != '\0' || v != std::floor(v) || v < option->minimum ||
            v > option->maximum) {
            *error = std::string(argv[i]) + " wants a whole number from " + std::to_string(int(option->minimum)) +
                     " to " + std::to_string(int(option->maximum)) + ", not '" + argv[i + 1] + "'";
            return false;
        }
        option->value = v;
    }
    return true;
}

int main(int argc, char** argv)
{
    QueryPerformanceFrequency(&bench.frequency);
    // Raises the timer resolution for the whole run, so that the Sleep(1) polling loops wake about
    // every millisecond.
    timeBeginPeriod(1);
    bench.gaugePath = TOVALINE_GAUGE_PATH;
    bench.emulatorPath = TOVALINE_EMULATOR_PATH;
    bench.barePath = TOVALINE_BARE_PATH;

    if (argc < 2)
        return BadArguments("a command is required");
    std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(Usage, stdout);
        return 0;
    }
    std::string error;
    if (command == "exchange") {
        // The minimum counts equal the block sizes of Exchange and FrameCost, 250 and 25, so at
        // least one block always runs.
        Option options[] = {{"--count", 250, 1e6, 5000}};
        if (!ReadOptions(argc, argv, options, 1, &error))
            return BadArguments(error);
        return Exchange(int(options[0].value));
    }
    if (command == "frame") {
        Option options[] = {{"--count", 25, 1e6, 400}};
        if (!ReadOptions(argc, argv, options, 1, &error))
            return BadArguments(error);
        return FrameCost(int(options[0].value));
    }
    if (command == "gauge") {
        Option options[] = {{"--seconds", 1, 3600, 10}, {"--samples", 2, 10000, 60}, {"--starts", 1, 100, 9}};
        if (!ReadOptions(argc, argv, options, 3, &error))
            return BadArguments(error);
        return Gauge(options[0].value, int(options[1].value), int(options[2].value));
    }
    return BadArguments("unknown command " + command);
}
