// tovaline_soak: the real gauge run for minutes on end against the data-server emulator, with
// something changed every few seconds: the server killed and restarted, silent or refusing
// until the link drops, new speeds, the panel lights, window moves, and Direct3D device losses
// through the fault-injecting d3d9.dll (tools/d3d9_proxy). Whenever the server has been
// serving normally again, the frame on the screen must match the software layer's frame of
// what is served (needle, lamp out, glow) within a generous deadline. It samples the gauge's
// memory, threads and handles after each change and judges them at the end (soak_judge.h:
// threads and handles back to the start's count, memory grown within a bound after the first
// round of changes), judges the proxy's count of resets (more through than refused), closes it
// with WM_CLOSE, checks its exit code and its settings file, and
// prints a markdown table. An end of the gauge it did not ask for stops the
// soak with the exit code and what was going on.
// Limits: Windows only (run under Wine by scripts/soak, on a private display: it moves the
// window about the screen and reads the screen); one gauge at a time; the proxy's counters are
// trusted as the proxy writes them.
#include "gauge/frame.h"
#include "gauge/scale.h"
#include "platform/soft/soft_layer.h"
#include "platform/sprite_layer.h"
#include "app/shared.h"
#include "tools/child/child_process.h"
#include "tools/d3d9_proxy/d3d9_faults.h"
#include "tools/emulator/emulator_core.h"
#include "tools/frame_check/frame_check.h"
#include "tools/png/png_write.h"
#include "tools/shot/window_capture.h"
#include "tools/soak/soak_judge.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: tovaline_soak [--minutes N | --seconds S] [--seed N] [--folder DIR] [--no-device-faults]\n"
    "\n"
    "Runs the gauge against the data-server emulator for N minutes (default 10) and changes\n"
    "something every few seconds: the server killed and restarted, the server silent or refusing\n"
    "until the link drops, new vertical speeds, the panel lights, window moves, and Direct3D\n"
    "device losses through the fault-injecting d3d9.dll. After each change, once the server\n"
    "serves normally, the gauge's window must show what is served within a generous deadline.\n"
    "At the end its threads and handles must be back to their count at the start, never above\n"
    "it in between; its working set and pagefile usage, from the end of the first round of\n"
    "changes (every kind once), must show no upward trend (their least-squares slope at most\n"
    "64 KiB a minute) and have grown by at most 4,096 KiB, and a run that judges less than 10\n"
    "samples over 7 minutes after that round fails as too short. Most device losses are cured by\n"
    "the gauge's first reset, the rest meet 1 to 3 refused resets: more resets must go through\n"
    "than are refused, judged over at least 6 such losses. Then it closes the gauge and checks\n"
    "its exit code and Corvelle.ini. Every sample goes into samples.csv in the folder.\n"
    "\n"
    "Options:\n"
    "  --minutes N          how long, in whole minutes, 1 to 1440 (default 10)\n"
    "  --seconds S          how long, in whole seconds, 10 to 86400, for a short try\n"
    "  --seed N             the seed of the fault sequence (default: from the clock; printed)\n"
    "  --folder DIR         the gauge's working folder, emptied of Corvelle.ini first (default:\n"
    "                       a new folder in the temporary folder); failed checks leave their\n"
    "                       pictures there\n"
    "  --no-device-faults   run the gauge without the proxy d3d9.dll and lose no device\n"
    "\n"
    "Progress goes to stderr, one line per change; the table to stdout, in markdown.\n"
    "Exit code: 0 when every check passed, 1 on a failed check or an unasked end of a program,\n"
    "2 for bad arguments.\n";

const char GaugeTitle[] = "Tovaline - 1.03";
// Deadlines, generous for a busy two-core machine under Wine.
constexpr DWORD WindowDeadlineMs = 60000;
constexpr DWORD FrameDeadlineMs = 60000;   // the served frame once the server is normal again
constexpr DWORD LampDeadlineMs = 30000;    // the lamp after the server was killed or refuses
constexpr DWORD SilentDeadlineMs = 120000; // the lamp after the server fell silent: the
                                           // exchange gives up only after nine 2 s time-outs
constexpr DWORD RecoveryDeadlineMs = 60000;
constexpr DWORD ExitDeadlineMs = 60000;
constexpr int MaxSavedFailures = 5;

enum FaultKind {
    ServerRestart,
    ServerSilent,
    ServerRefusing,
    NewSpeed,
    LightsToggled,
    WindowMoved,
    DeviceLostThenReset,
    DeviceGone,
    FaultKindCount
};

const char* const FaultNames[FaultKindCount] = {
    "server killed, restarted after the lamp lit",
    "server silent (`mode noanswer`) until the link dropped",
    "server refusing (`mode answer0`) until the link dropped",
    "new vertical speed served",
    "panel lights toggled",
    "window moved",
    "device lost, then reset (0 to 10 lost answers; 7 in 10 with no refused reset, the rest 1 to 3)",
    "device gone for good, made anew (0 to 5 CreateDevice calls refused first)",
};

enum CheckKind {
    CheckServed,
    CheckLampLit,
    CheckMoved,
    CheckRecovered,
    CheckLiveObjects,
    CheckThreads,
    CheckHandles,
    CheckWorkingSet,
    CheckPagefile,
    CheckExitCode,
    CheckSettingsFile,
    CheckReleased,
    CheckResets,
    CheckKindCount
};

const char* const CheckNames[CheckKindCount] = {
    "the window shows what is served: needle, lamp out, glow",
    "lamp lit, needle and glow held, while the server was away",
    "window where it was moved, the move seen by the gauge",
    "a frame presented again after a device loss",
    "live Direct3D objects after a recovery: 1 device, 5 textures",
    "threads back to the start's count at the end, never above it",
    "handles back to the start's count at the end, never above it",
    "working set after the first round: trend at most 64 KiB/min, growth at most 4,096 KiB",
    "pagefile usage after the first round: trend at most 64 KiB/min, growth at most 4,096 KiB",
    "exit code 0 after WM_CLOSE",
    "Corvelle.ini holds the last position, in the written form",
    "every Direct3D object released at the end",
    "resets through the proxy: more went through than were refused",
};

// What the gauge should show.
struct Shown {
    float angle;
    bool lamp;
    bool glow;
};

struct Sample {
    bool memory = false;
    double workingKiB = 0;
    double peakWorkingKiB = 0;
    double pagefileKiB = 0;
    long threads = -1;
    long handles = -1;
    long liveDevices = -1;
    long liveTextures = -1;
};

struct CachedFrame {
    float angle;
    bool lamp;
    bool glow;
    bool needle;
    Frame rgb;
};

struct SoakState {
    std::string gaugePath = TOVALINE_GAUGE_PATH;
    std::string emulatorPath = TOVALINE_EMULATOR_PATH;
    std::string proxyPath = TOVALINE_D3D9_PROXY_PATH;
    std::string folder;
    std::string gaugeCopy;
    DWORD durationMs = 10 * 60 * 1000;
    uint32_t seed = 0;
    uint32_t random = 0;
    bool deviceFaults = true;
    // The refused resets of the losses to come (LoseDevice), the last one first.
    LONG refusalBag[10] = {};
    int refusalsLeft = 0;

    ChildProcess gauge;
    ChildProcess emulator;
    bool emulatorWanted = false; // the emulator runs unless the soak ended it
    HWND window = nullptr;
    std::string mappingName;
    HANDLE mapping = nullptr;
    D3d9FaultControl* control = nullptr;

    // What the server serves; the gauge keeps the last values it received while the link is down.
    int32_t servedRaw = 0;
    bool servedLights = false;
    int windowX = 0;
    int windowY = 0;

    DWORD started = 0;
    std::string activity;
    std::string fatal;
    int events = 0;
    int injected[FaultKindCount] = {};
    int survived[FaultKindCount] = {};
    int passed[CheckKindCount] = {};
    int failed[CheckKindCount] = {};
    int savedFailures = 0;
    std::vector<CachedFrame> references;

    Sample first;
    Sample last;
    Sample peak;
    int samples = 0;
    std::vector<ProcessSample> history; // every sample, for the judging at the end
    int warmUpEnd = -1;                 // the sample after the first round of changes
    std::string judged[ResourceCheckKindCount];
    std::string resetsJudged;
    std::string memorySource;
    std::string threadSource;
    std::string handleSource;
};

SoakState soak;

// ---- Small helpers ---------------------------------------------------------------------------

uint32_t NextRandom()
{
    // xorshift32: the same sequence for the same seed on every machine.
    uint32_t x = soak.random;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    soak.random = x;
    return x;
}

int RandomBetween(int low, int high)
{
    return low + int(NextRandom() % uint32_t(high - low + 1));
}

void Log(const std::string& line)
{
    DWORD s = (GetTickCount() - soak.started) / 1000;
    std::fprintf(stderr, "[%3lu:%02lu] %s\n", s / 60, s % 60, line.c_str());
    std::fflush(stderr);
}

std::string Seconds(DWORD ms)
{
    return Format("%.1f s", ms / 1000.0);
}

// The gauge and, while it is wanted, the emulator must still run; otherwise the soak stops,
// with the reason in soak.fatal.
bool StillRunning()
{
    if (!soak.fatal.empty())
        return false;
    DWORD code = 0;
    if (soak.gauge.process && WaitForSingleObject(soak.gauge.process, 0) == WAIT_OBJECT_0) {
        GetExitCodeProcess(soak.gauge.process, &code);
        soak.fatal = Format("the gauge ended by itself, exit code %lu (0x%08lX), during: %s", code, code,
                            soak.activity.c_str());
        if (soak.control)
            soak.fatal += Format(" (the proxy had counted %ld presentations, %ld answered lost, %ld resets, "
                                 "devices made: %ld)",
                                 soak.control->presents, soak.control->lostPresents, soak.control->resets,
                                 soak.control->devicesMade);
        return false;
    }
    if (soak.emulatorWanted && soak.emulator.process &&
        WaitForSingleObject(soak.emulator.process, 0) == WAIT_OBJECT_0) {
        GetExitCodeProcess(soak.emulator.process, &code);
        soak.fatal = Format("the emulator ended by itself, exit code %lu, during: %s", code, soak.activity.c_str());
        return false;
    }
    return true;
}

enum class Waited { Done, Late, Stopped };

// Polls done() until it holds, the deadline passes, or a program ended by itself.
template <typename Done>
Waited Until(Done done, DWORD deadlineMs, DWORD* tookMs = nullptr)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (!StillRunning())
            return Waited::Stopped;
        if (done()) {
            if (tookMs)
                *tookMs = GetTickCount() - start;
            return Waited::Done;
        }
        if (GetTickCount() - start > deadlineMs)
            return Waited::Late;
        Sleep(50);
    }
}

bool Pause(DWORD ms)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (!StillRunning())
            return false;
        Sleep(100);
    }
    return StillRunning();
}

void Record(CheckKind kind, bool ok, const std::string& detail)
{
    ++(ok ? soak.passed : soak.failed)[kind];
    if (!ok)
        Log(std::string("FAILED: ") + CheckNames[kind] + ": " + detail);
}

int FailedChecks()
{
    int n = 0;
    for (int k = 0; k < CheckKindCount; ++k)
        n += soak.failed[k];
    return n;
}

// ---- What the window shows -------------------------------------------------------------------

// The software layer's frame for a state, kept for the next time the same state is served.
Frame CachedReference(float angle, bool lamp, bool glow, bool needle)
{
    for (const CachedFrame& c : soak.references)
        if (c.angle == angle && c.lamp == lamp && c.glow == glow && c.needle == needle)
            return c.rgb;
    Frame rgb = Reference(angle, lamp, glow, needle);
    if (soak.references.size() >= 64)
        soak.references.clear();
    soak.references.push_back({angle, lamp, glow, needle, rgb});
    return rgb;
}

bool Matches(const Frame& shown, const Frame& expected, const Frame& bare, const Shown& want, std::string* why)
{
    Difference d = Compare(shown, expected);
    bool lamp = LampShown(shown), glow = GlowShown(shown);
    double angle = 999;
    bool found = NeedleAngle(shown, bare, &angle);
    bool ok = d.mean < 3 && d.farShare < 0.01 && lamp == want.lamp && glow == want.glow && found &&
              AngleDistance(angle, want.angle) < 2;
    if (!ok)
        *why = Format("mean difference %.2f, %.2f%% of pixels far off; needle %s%.1f (want %.1f), lamp %s "
                      "(want %s), glow %s (want %s)",
                      d.mean, d.farShare * 100, found ? "at " : "not found, ", found ? angle : 0.0,
                      double(want.angle), lamp ? "lit" : "out", want.lamp ? "lit" : "out", glow ? "on" : "off",
                      want.glow ? "on" : "off");
    return ok;
}

void SavePictures(const Frame& shown, const Frame& expected)
{
    if (soak.savedFailures >= MaxSavedFailures)
        return;
    ++soak.savedFailures;
    std::string base = soak.folder + Format("\\failed-%d-", soak.savedFailures);
    WritePngFile(base + "shown.png", RgbaFromRgb(shown.data(), SurfaceWidth, SurfaceHeight));
    WritePngFile(base + "expected.png", RgbaFromRgb(expected.data(), SurfaceWidth, SurfaceHeight));
    Log("pictures: " + base + "shown.png, " + base + "expected.png");
}

float ServedAngle()
{
    return ClampNeedleAngle(NeedleAngleFromFpm(FpmFromRaw(soak.servedRaw)));
}

// Waits for the window to show want; a mismatch at the deadline is a failed check of the kind.
// False when the soak must stop.
bool ExpectFrame(CheckKind kind, const Shown& want, DWORD deadlineMs, DWORD* tookMs)
{
    Frame expected = CachedReference(want.angle, want.lamp, want.glow, true);
    Frame bare = CachedReference(want.angle, want.lamp, want.glow, false);
    Frame shown;
    std::string why = "the window could not be captured";
    Waited w = Until([&] {
        return CaptureClient(soak.window, SurfaceWidth, SurfaceHeight, &shown) &&
               Matches(shown, expected, bare, want, &why);
    }, deadlineMs, tookMs);
    if (w == Waited::Stopped)
        return false;
    Record(kind, w == Waited::Done, why + ", still after " + Seconds(deadlineMs));
    if (w != Waited::Done && shown.size() == expected.size())
        SavePictures(shown, expected);
    return true;
}

bool ExpectServed(DWORD* tookMs)
{
    soak.activity += ", then waiting for the window to show what is served";
    return ExpectFrame(CheckServed, {ServedAngle(), false, soak.servedLights}, FrameDeadlineMs, tookMs);
}

bool ExpectLamp(DWORD deadlineMs, DWORD* tookMs)
{
    soak.activity += ", waiting for the lamp";
    return ExpectFrame(CheckLampLit, {ServedAngle(), true, soak.servedLights}, deadlineMs, tookMs);
}

// ---- The gauge process's resources -------------------------------------------------------------

long ThreadCount(DWORD process)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    long n = 0;
    if (Thread32First(snapshot, &entry)) {
        do {
            if (entry.th32OwnerProcessID == process)
                ++n;
        } while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return n;
}

// The system handle table's entries as Wine's ntdll and Windows lay them out
// (SystemHandleInformation, class 16).
struct SystemHandleEntry {
    ULONG ownerProcess;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ULONG access;
};

using QuerySystemInformationProc = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

long HandlesInSystemTable(DWORD process)
{
    FARPROC proc = GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (!proc)
        return -1;
    auto query = reinterpret_cast<QuerySystemInformationProc>(reinterpret_cast<void*>(proc));
    std::vector<uint8_t> buffer(1 << 18);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        LONG status = query(16, buffer.data(), ULONG(buffer.size()), &needed);
        if (status == 0) {
            ULONG count = *reinterpret_cast<const ULONG*>(buffer.data());
            // The entries start at the first offset aligned for a pointer after the count.
            const auto* entries = reinterpret_cast<const SystemHandleEntry*>(buffer.data() + sizeof(void*));
            size_t fit = (buffer.size() - sizeof(void*)) / sizeof(SystemHandleEntry);
            long n = 0;
            for (ULONG i = 0; i < count && i < fit; ++i)
                n += entries[i].ownerProcess == process;
            return n;
        }
        if (status != LONG(0xC0000004)) // STATUS_INFO_LENGTH_MISMATCH
            return -1;
        buffer.resize(std::max<size_t>(buffer.size() * 2, size_t(needed) + 65536));
    }
    return -1;
}

// Wine answers GetProcessHandleCount with 0 for any process; the system handle table then gives
// the count. Which source served is said in the output.
long HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(soak.gauge.process, &count) && count > 0) {
        soak.handleSource = "GetProcessHandleCount";
        return long(count);
    }
    long n = HandlesInSystemTable(soak.gauge.id);
    soak.handleSource = n >= 0 ? "the system handle table (NtQuerySystemInformation class 16; "
                                 "GetProcessHandleCount answered 0)"
                               : "none (GetProcessHandleCount answered 0, the system handle table failed)";
    return n;
}

Sample TakeSample()
{
    Sample s;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(soak.gauge.process, &counters, sizeof counters) && counters.WorkingSetSize > 0) {
        s.memory = true;
        s.workingKiB = counters.WorkingSetSize / 1024.0;
        s.peakWorkingKiB = counters.PeakWorkingSetSize / 1024.0;
        s.pagefileKiB = counters.PagefileUsage / 1024.0;
        soak.memorySource = "GetProcessMemoryInfo";
    } else {
        soak.memorySource = Format("none (GetProcessMemoryInfo failed, error %lu)", GetLastError());
    }
    s.threads = ThreadCount(soak.gauge.id);
    soak.threadSource = s.threads >= 0 ? "a Toolhelp thread snapshot" : "none (no Toolhelp snapshot)";
    s.handles = HandleCount();
    if (soak.control) {
        s.liveDevices = soak.control->devicesMade - soak.control->devicesReleased;
        s.liveTextures = soak.control->texturesMade - soak.control->texturesReleased;
    }
    soak.last = s;
    ProcessSample judged;
    judged.seconds = (GetTickCount() - soak.started) / 1000.0;
    judged.memory = s.memory;
    judged.workingKiB = s.workingKiB;
    judged.pagefileKiB = s.pagefileKiB;
    judged.threads = s.threads;
    judged.handles = s.handles;
    soak.history.push_back(judged);
    if (soak.samples++ == 0) {
        soak.peak = s;
        soak.peak.workingKiB = std::max(s.workingKiB, s.peakWorkingKiB);
    } else {
        soak.peak.workingKiB = std::max(soak.peak.workingKiB, std::max(s.workingKiB, s.peakWorkingKiB));
        soak.peak.pagefileKiB = std::max(soak.peak.pagefileKiB, s.pagefileKiB);
        soak.peak.threads = std::max(soak.peak.threads, s.threads);
        soak.peak.handles = std::max(soak.peak.handles, s.handles);
        soak.peak.liveDevices = std::max(soak.peak.liveDevices, s.liveDevices);
        soak.peak.liveTextures = std::max(soak.peak.liveTextures, s.liveTextures);
    }
    return s;
}

// ---- The programs ------------------------------------------------------------------------------

bool StartEmulator()
{
    soak.emulatorWanted = false;
    soak.emulator.Kill();
    std::string options = Format("--vs-raw %ld --lights %s", long(soak.servedRaw), soak.servedLights ? "on" : "off");
    if (!soak.emulator.Start(soak.emulatorPath, options, "", true)) {
        soak.fatal = "the emulator " + soak.emulator.Describe();
        return false;
    }
    std::string line = soak.emulator.ReadLine();
    if (line.rfind("ready", 0) != 0) {
        soak.fatal = "the emulator did not say it was ready; it said: '" + line + "'; the emulator " +
                     soak.emulator.Describe();
        return false;
    }
    soak.emulatorWanted = true;
    return true;
}

bool EmulatorCommand(const std::string& command)
{
    std::string reply = soak.emulator.Command(command);
    if (reply.rfind("ok", 0) == 0)
        return true;
    soak.fatal = "the emulator did not take '" + command + "'; it said: '" + reply + "'";
    return false;
}

bool CopyInto(const std::string& from, const std::string& to)
{
    if (CopyFileA(WindowsPath(from).c_str(), to.c_str(), FALSE))
        return true;
    soak.fatal = Format("cannot copy %s to %s (error %lu)", from.c_str(), to.c_str(), GetLastError());
    return false;
}

// The gauge's copy in its working folder, with the proxy beside it; the proxy's shared block.
bool PrepareFolder()
{
    CreateDirectoryA(soak.folder.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(soak.folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        soak.fatal = "cannot make the folder " + soak.folder;
        return false;
    }
    DeleteFileA((soak.folder + "\\Corvelle.ini").c_str());
    std::string name = soak.gaugePath.substr(soak.gaugePath.find_last_of("/\\") + 1);
    soak.gaugeCopy = soak.folder + "\\" + name;
    if (!CopyInto(soak.gaugePath, soak.gaugeCopy))
        return false;
    std::string proxyCopy = soak.folder + "\\d3d9.dll";
    if (!soak.deviceFaults) {
        DeleteFileA(proxyCopy.c_str());
        return true;
    }
    if (!CopyInto(soak.proxyPath, proxyCopy))
        return false;
    soak.mappingName = Format("TovalineSoakFaults-%lu-%lu", GetCurrentProcessId(), GetTickCount());
    soak.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(D3d9FaultControl),
                                      soak.mappingName.c_str());
    if (soak.mapping)
        soak.control = static_cast<D3d9FaultControl*>(
            MapViewOfFile(soak.mapping, FILE_MAP_WRITE, 0, 0, sizeof(D3d9FaultControl)));
    if (!soak.control) {
        soak.fatal = Format("cannot make the proxy's shared block (error %lu)", GetLastError());
        return false;
    }
    return true;
}

// Under Wine the d3d9.dll beside the gauge is taken only with d3d9=n,b among the DLL choices, and
// a child's loader reads them from the environment Wine started with, not from the block its
// parent hands on: a WINEDLLOVERRIDES set here would not reach the gauge. Windows needs none.
bool ProxyWillLoad()
{
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        return true;
    char buffer[4096];
    DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", buffer, sizeof buffer);
    std::string overrides = length > 0 && length < sizeof buffer ? ";" + std::string(buffer) + ";" : "";
    if (overrides.find(";d3d9=n,b;") != std::string::npos)
        return true;
    soak.fatal = "under Wine, start tovaline_soak with d3d9=n,b in WINEDLLOVERRIDES (scripts/soak does), or "
                 "with --no-device-faults";
    return false;
}

// Starts the copy with the name of the proxy's block in its environment.
bool StartGauge()
{
    if (soak.deviceFaults)
        SetEnvironmentVariableA(D3d9FaultsVariable, soak.mappingName.c_str());
    bool started = soak.gauge.Start(soak.gaugeCopy, "", soak.folder);
    SetEnvironmentVariableA(D3d9FaultsVariable, nullptr);
    if (!started) {
        soak.fatal = "the gauge " + soak.gauge.Describe();
        return false;
    }
    soak.activity = "waiting for the gauge's window";
    Waited w = Until([] { return (soak.window = FindTopWindow(soak.gauge.id, GaugeTitle)) != nullptr; },
                     WindowDeadlineMs);
    if (w == Waited::Late)
        soak.fatal = "the gauge showed no window within " + Seconds(WindowDeadlineMs) + "; the gauge " +
                     soak.gauge.Describe();
    if (w != Waited::Done)
        return false;
    RECT r;
    GetWindowRect(soak.window, &r);
    soak.windowX = r.left;
    soak.windowY = r.top;
    return true;
}

// ---- The faults ------------------------------------------------------------------------------

std::string ServerBack(DWORD lampMs)
{
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return "";
    return "lamp after " + Seconds(lampMs) + ", served frame " + Seconds(frameMs) + " after the server was back";
}

std::string KillServer()
{
    soak.activity = "the server killed";
    soak.emulatorWanted = false;
    soak.emulator.Kill();
    DWORD lampMs = 0;
    if (!ExpectLamp(LampDeadlineMs, &lampMs))
        return "";
    DWORD away = DWORD(RandomBetween(200, 3000));
    soak.activity = "the server away for " + Seconds(away) + " after the lamp lit";
    if (!Pause(away))
        return "";
    soak.activity = "restarting the server";
    if (!StartEmulator())
        return "";
    soak.activity = "the server restarted";
    return ServerBack(lampMs);
}

std::string SilenceServer(const char* mode, DWORD lampDeadlineMs)
{
    soak.activity = std::string("the server in mode ") + mode;
    if (!EmulatorCommand(std::string("mode ") + mode))
        return "";
    DWORD lampMs = 0;
    if (!ExpectLamp(lampDeadlineMs, &lampMs))
        return "";
    DWORD hold = DWORD(RandomBetween(200, 3000));
    soak.activity = std::string("the server in mode ") + mode + " for " + Seconds(hold) + " after the lamp lit";
    if (!Pause(hold))
        return "";
    soak.activity = "the server back to mode normal";
    if (!EmulatorCommand("mode normal"))
        return "";
    return ServerBack(lampMs);
}

std::string ServeNewSpeed()
{
    int32_t raw = soak.servedRaw;
    int fpm = 0;
    while (raw == soak.servedRaw) {
        // Both sides of the dial, past its stop, and level flight now and then.
        fpm = RandomBetween(0, 9) == 0 ? 0 : RandomBetween(-750, 750) * 10;
        raw = EmulatorRawFromFpm(fpm);
    }
    soak.activity = Format("serving %d ft/min", fpm);
    if (!EmulatorCommand(Format("vs-raw %ld", long(raw))))
        return "";
    soak.servedRaw = raw;
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return "";
    return Format("%d ft/min, needle at %.1f after ", fpm, double(ServedAngle())) + Seconds(frameMs);
}

std::string ToggleLights()
{
    bool on = !soak.servedLights;
    soak.activity = std::string("serving the lights ") + (on ? "on" : "off");
    if (!EmulatorCommand(std::string("lights ") + (on ? "on" : "off")))
        return "";
    soak.servedLights = on;
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return "";
    return std::string("lights ") + (on ? "on" : "off") + ", shown after " + Seconds(frameMs);
}

std::string MoveWindow()
{
    RECT r;
    GetWindowRect(soak.window, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    // Whole on the screen, where the screen can be read back.
    int x = RandomBetween(0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
    int y = RandomBetween(0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));
    soak.activity = Format("moving the window to (%d, %d)", x, y);
    SetWindowPos(soak.window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT now = {};
    Waited w = Until([&] { return GetWindowRect(soak.window, &now) && now.left == x && now.top == y; }, FrameDeadlineMs);
    if (w == Waited::Stopped)
        return "";
    // A message sent after the move is handled after it: once it is answered, the gauge has
    // seen the move.
    DWORD_PTR answer = 0;
    bool seen = w == Waited::Done &&
                SendMessageTimeoutA(soak.window, WM_NULL, 0, 0, SMTO_BLOCK, FrameDeadlineMs, &answer) != 0;
    if (!StillRunning())
        return "";
    Record(CheckMoved, seen,
           Format("window at (%ld, %ld), asked (%d, %d)%s", now.left, now.top, x, y,
                  w == Waited::Done ? ", the gauge did not answer a message sent after the move" : ""));
    if (seen) {
        soak.windowX = x;
        soak.windowY = y;
    }
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return "";
    return Format("to (%d, %d), frame there after ", x, y) + Seconds(frameMs);
}

std::string LoseDevice(bool gone)
{
    D3d9FaultControl* c = soak.control;
    LONG lostAnswers = gone ? 0 : RandomBetween(0, 10);
    // The gauge resets a lost device as soon as the system lets it, at most once a second, and
    // makes it anew when a reset is refused a second after the first refusal. So a loss with no
    // refused reset is cured by one reset, with one by the second reset a second later, and with
    // 2 or 3 it ends in a new device after two refusals. The refusals come from a bag of ten
    // losses, shuffled each time it is filled: 7 with none, 2 with one, 1 with 2 or 3; a gauge
    // resetting as it should answers it with 9 resets through and 4 refused, more through than
    // refused from the sixth loss on whatever the order (SoakLeastResetLosses), which is judged
    // at the end. A bag rather than a draw for each loss: a default run has about a dozen of
    // them, too few for independent draws to keep the count on the right side every time.
    if (!gone && soak.refusalsLeft == 0) {
        const LONG bag[10] = {0, 0, 0, 0, 0, 0, 0, 1, 1, LONG(RandomBetween(2, 3))};
        std::copy(bag, bag + 10, soak.refusalBag);
        for (int i = 9; i > 0; --i)
            std::swap(soak.refusalBag[i], soak.refusalBag[RandomBetween(0, i)]);
        soak.refusalsLeft = 10;
    }
    LONG refusals = gone ? 0 : soak.refusalBag[--soak.refusalsLeft];
    // A device that cannot be made yet is tried again about once a second; the gauge may ask
    // more than once in each attempt.
    LONG createRefusals = gone ? RandomBetween(0, 5) : 0;
    InterlockedExchange(&c->kind, gone ? D3d9GoneForGood : D3d9LostThenReset);
    InterlockedExchange(&c->lostAnswers, lostAnswers);
    InterlockedExchange(&c->resetRefusals, refusals);
    InterlockedExchange(&c->createRefusals, createRefusals);
    LONG devicesBefore = c->devicesMade;
    LONG request = InterlockedIncrement(&c->request);
    std::string what = gone ? Format("device gone for good, %ld CreateDevice calls refused", createRefusals)
                            : Format("device lost, %ld lost answers, %ld refused resets", lostAnswers, refusals);
    soak.activity = what + ", waiting for a frame presented again";
    DWORD recoveryMs = 0;
    Waited w = Until([&] { return c->recovered == request; }, RecoveryDeadlineMs, &recoveryMs);
    if (w == Waited::Stopped)
        return "";
    Record(CheckRecovered, w == Waited::Done,
           Format("request %ld: taken %ld, recovered %ld, after ", request, c->taken, c->recovered) +
               Seconds(RecoveryDeadlineMs));
    if (w == Waited::Done) {
        soak.activity = what + ", recovered, counting the live Direct3D objects";
        w = Until([&] {
            return c->devicesMade - c->devicesReleased == 1 && c->texturesMade - c->texturesReleased == 5;
        }, FrameDeadlineMs);
        if (w == Waited::Stopped)
            return "";
        Record(CheckLiveObjects, w == Waited::Done,
               Format("%ld devices and %ld textures live", c->devicesMade - c->devicesReleased,
                      c->texturesMade - c->texturesReleased));
    }
    soak.activity = what;
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return "";
    return what + ": presenting again after " + Seconds(recoveryMs) + Format(", %ld new device%s", c->devicesMade - devicesBefore,
                  c->devicesMade - devicesBefore == 1 ? "" : "s") + ", served frame after " + Seconds(frameMs);
}

std::string Inject(FaultKind kind)
{
    switch (kind) {
    case ServerRestart: return KillServer();
    case ServerSilent: return SilenceServer("noanswer", SilentDeadlineMs);
    case ServerRefusing: return SilenceServer("answer0", LampDeadlineMs);
    case NewSpeed: return ServeNewSpeed();
    case LightsToggled: return ToggleLights();
    case WindowMoved: return MoveWindow();
    case DeviceLostThenReset: return LoseDevice(false);
    case DeviceGone: return LoseDevice(true);
    default: return "";
    }
}

// ---- The end ---------------------------------------------------------------------------------

// Every sample of the gauge process, one line each, in samples.csv of the gauge's folder: the
// figures behind the judgement, for a look at how memory went.
void WriteSamples()
{
    FILE* out = std::fopen((soak.folder + "\\samples.csv").c_str(), "w");
    if (!out)
        return;
    std::fprintf(out, "seconds,working_kib,pagefile_kib,threads,handles,warm_up\n");
    for (size_t i = 0; i < soak.history.size(); ++i) {
        const ProcessSample& p = soak.history[i];
        std::fprintf(out, "%.1f,%.0f,%.0f,%ld,%ld,%d\n", p.seconds, p.workingKiB, p.pagefileKiB, p.threads, p.handles,
                     int(i) <= soak.warmUpEnd ? 1 : 0);
    }
    std::fclose(out);
}

// The samples judged: each verdict a row of the checks table and a line under the tables. A
// run too short to judge memory fails those rows, saying so.
void JudgeSamples()
{
    WriteSamples();
    ResourceJudgement j = JudgeResources(soak.history, soak.warmUpEnd, SoakMemoryBounds);
    const CheckKind rows[ResourceCheckKindCount] = {CheckThreads, CheckHandles, CheckWorkingSet, CheckPagefile};
    for (int k = 0; k < ResourceCheckKindCount; ++k) {
        const ResourceVerdict& v = j.verdicts[k];
        Record(rows[k], v.ok, v.detail);
        soak.judged[k] = (v.ok ? "passed: " : "FAILED: ") + v.detail + ".";
        if (v.ok)
            Log(soak.judged[k]);
    }
}

// The proxy's count of the gauge's resets, from every loss of the run.
void JudgeResetCount()
{
    D3d9FaultControl* c = soak.control;
    if (!c)
        return;
    ResourceVerdict v = JudgeResets(soak.injected[DeviceLostThenReset], c->resets, c->refusedResets,
                                    SoakLeastResetLosses);
    Record(CheckResets, v.ok, v.detail);
    soak.resetsJudged = (v.ok ? "passed: " : "FAILED: ") + v.detail + ".";
    if (v.ok)
        Log(soak.resetsJudged);
}

std::string ReadFileBytes(const std::string& path)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "(no file)";
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

std::string Visible(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void CloseGauge()
{
    soak.activity = "closing the gauge with WM_CLOSE";
    Log(soak.activity);
    PostMessageA(soak.window, WM_CLOSE, 0, 0);
    DWORD code = 0;
    bool ended = soak.gauge.WaitForExit(&code, ExitDeadlineMs);
    Record(CheckExitCode, ended && code == 0,
           ended ? Format("exit code %lu (0x%08lX)", code, code) : "still running " + Seconds(ExitDeadlineMs) + " after WM_CLOSE");
    if (!ended)
        return;
    std::string expected = Format("[system]\r\nlight = 1\r\nPosWindowX = %d\r\nPosWindowY = %d\r\n", soak.windowX, soak.windowY);
    std::string written = ReadFileBytes(soak.folder + "\\Corvelle.ini");
    Record(CheckSettingsFile, written == expected, "holds \"" + Visible(written) + "\", want \"" + Visible(expected) + "\"");
    if (D3d9FaultControl* c = soak.control)
        Record(CheckReleased,
               c->d3dMade == c->d3dReleased && c->devicesMade == c->devicesReleased &&
                   c->texturesMade == c->texturesReleased,
               Format("Direct3D objects %ld made, %ld released; devices %ld, %ld; textures %ld, %ld", c->d3dMade,
                      c->d3dReleased, c->devicesMade, c->devicesReleased, c->texturesMade, c->texturesReleased));
}

// ---- The table ---------------------------------------------------------------------------------

std::string Whole(double v)
{
    return GroupedWhole(v);
}

std::string Count(long v)
{
    return v < 0 ? "n/a" : Whole(double(v));
}

std::string Memory(const Sample& s, double Sample::*field)
{
    return s.memory ? Whole(s.*field) : "n/a";
}

void PrintTable(DWORD ranMs)
{
    int total = 0, survivedTotal = 0;
    for (int k = 0; k < FaultKindCount; ++k) {
        total += soak.injected[k];
        survivedTotal += soak.survived[k];
    }
    int passedTotal = 0;
    for (int k = 0; k < CheckKindCount; ++k)
        passedTotal += soak.passed[k];
    std::printf("Soak of %s: %s of %s faults and changes, seed %lu.\n\n",
                soak.gaugePath.substr(soak.gaugePath.find_last_of("/\\") + 1).c_str(),
                Format("%lu min %02lu s", ranMs / 60000, ranMs / 1000 % 60).c_str(), Whole(total).c_str(),
                (unsigned long)soak.seed);

    std::printf("| fault or change | injected | survived |\n|---|---:|---:|\n");
    for (int k = 0; k < FaultKindCount; ++k) {
        if ((k == DeviceLostThenReset || k == DeviceGone) && !soak.deviceFaults)
            continue;
        std::printf("| %s | %d | %d |\n", FaultNames[k], soak.injected[k], soak.survived[k]);
    }
    std::printf("| **all** | **%d** | **%d** |\n\n", total, survivedTotal);

    std::printf("| check | passed | failed |\n|---|---:|---:|\n");
    for (int k = 0; k < CheckKindCount; ++k) {
        if ((k == CheckRecovered || k == CheckLiveObjects || k == CheckReleased || k == CheckResets) &&
            !soak.deviceFaults)
            continue;
        std::printf("| %s | %d | %d |\n", CheckNames[k], soak.passed[k], soak.failed[k]);
    }
    std::printf("| **all** | **%d** | **%d** |\n\n", passedTotal, FailedChecks());

    const Sample& a = soak.first;
    const Sample& b = soak.last;
    const Sample& p = soak.peak;
    std::printf("| the gauge process | at start | at end | peak |\n|---|---:|---:|---:|\n");
    std::printf("| working set, KiB | %s | %s | %s |\n", Memory(a, &Sample::workingKiB).c_str(),
                Memory(b, &Sample::workingKiB).c_str(), Memory(p, &Sample::workingKiB).c_str());
    std::printf("| pagefile usage, KiB | %s | %s | %s |\n", Memory(a, &Sample::pagefileKiB).c_str(),
                Memory(b, &Sample::pagefileKiB).c_str(), Memory(p, &Sample::pagefileKiB).c_str());
    std::printf("| threads | %s | %s | %s |\n", Count(a.threads).c_str(), Count(b.threads).c_str(),
                Count(p.threads).c_str());
    std::printf("| handles | %s | %s | %s |\n", Count(a.handles).c_str(), Count(b.handles).c_str(),
                Count(p.handles).c_str());
    if (soak.deviceFaults) {
        std::printf("| live Direct3D devices (proxy) | %s | %s | %s |\n", Count(a.liveDevices).c_str(),
                    Count(b.liveDevices).c_str(), Count(p.liveDevices).c_str());
        std::printf("| live textures (proxy) | %s | %s | %s |\n", Count(a.liveTextures).c_str(),
                    Count(b.liveTextures).c_str(), Count(p.liveTextures).c_str());
    }
    std::printf("\nStart: 5 s after the first served frame; end: the last sample, before WM_CLOSE; peak: the highest of %d samples "
                "(one per change, and the working set's own peak). Memory from %s, threads from %s, handles "
                "from %s.\n",
                soak.samples, soak.memorySource.c_str(), soak.threadSource.c_str(), soak.handleSource.c_str());
    if (D3d9FaultControl* c = soak.control)
        std::printf("Through the proxy d3d9.dll: %ld devices made and %ld released (%ld CreateDevice calls), %ld "
                    "textures made and %ld released, %ld presentations (%ld answered lost), %ld resets went "
                    "through and %ld were refused.\n",
                    c->devicesMade, c->devicesReleased, c->createAttempts, c->texturesMade, c->texturesReleased,
                    c->presents, c->lostPresents, c->resets, c->refusedResets);
    if (!soak.resetsJudged.empty())
        std::printf("Resets judged (over the losses meant to be reset): %s\n", soak.resetsJudged.c_str());
    if (!soak.judged[0].empty()) {
        std::printf("\nThe gauge process judged (memory from the end of the warm-up, the first round of changes):\n");
        for (const std::string& line : soak.judged)
            std::printf("- %s\n", line.c_str());
    }
    if (!soak.fatal.empty())
        std::printf("\n**Stopped early:** %s.\n", soak.fatal.c_str());
    std::printf("\n%s\n", soak.fatal.empty() && FailedChecks() == 0 ? "Result: passed." : "Result: FAILED.");
    std::fflush(stdout);
}

// ---- The run -----------------------------------------------------------------------------------

// The soak's own frame check must know the reference frames it compares against.
bool CheckTheCheck()
{
    const float angles[] = {-180, -139, -82, -40, 0, 20, 63, 126, 170};
    for (float angle : angles)
        for (int lamp = 0; lamp < 2; ++lamp)
            for (int glow = 0; glow < 2; ++glow) {
                Shown want = {angle, lamp != 0, glow != 0};
                std::string why;
                if (!Matches(Reference(angle, want.lamp, want.glow, true), Reference(angle, want.lamp, want.glow, true),
                             Reference(angle, want.lamp, want.glow, false), want, &why)) {
                    soak.fatal = Format("the soak's frame check fails on its own reference frame (angle %.0f, lamp "
                                        "%d, glow %d): ", double(angle), lamp, glow) + why;
                    return false;
                }
            }
    return true;
}

void Run()
{
    if (!CheckTheCheck() || (soak.deviceFaults && !ProxyWillLoad()) || !PrepareFolder())
        return;
    soak.servedRaw = EmulatorRawFromFpm(1000);
    soak.servedLights = false;
    soak.activity = "starting the emulator";
    if (!StartEmulator())
        return;
    soak.activity = "starting the gauge";
    if (!StartGauge())
        return;
    soak.activity = "the gauge's first frames";
    DWORD frameMs = 0;
    if (!ExpectServed(&frameMs))
        return;
    Log("the gauge's window shows what is served, " + Seconds(frameMs) + " after it appeared");
    if (soak.control && soak.control->presents == 0) {
        soak.fatal = "the gauge drew without the proxy d3d9.dll (no presentation counted)";
        return;
    }
    // The start's figures after the first seconds of drawing, once Wine's Direct3D has settled.
    soak.activity = "the gauge's first seconds, before the first sample";
    if (!Pause(5000))
        return;
    soak.first = TakeSample();
    DWORD handleAnswer = 0;
    GetProcessHandleCount(soak.gauge.process, &handleAnswer);
    Log(Format("first sample: working set %s KiB (its peak %s), pagefile usage %s KiB; %ld threads; %ld handles; "
               "GetProcessHandleCount answers %lu",
               Memory(soak.first, &Sample::workingKiB).c_str(), Memory(soak.first, &Sample::peakWorkingKiB).c_str(),
               Memory(soak.first, &Sample::pagefileKiB).c_str(), soak.first.threads, soak.first.handles, handleAnswer));

    FaultKind deck[FaultKindCount];
    int deckSize = 0, next = 0;
    DWORD soakStart = GetTickCount();
    while (GetTickCount() - soakStart < soak.durationMs) {
        if (next == deckSize) {
            // Every kind once per round, in a new order each round.
            deckSize = 0;
            for (int k = 0; k < FaultKindCount; ++k)
                if (soak.deviceFaults || (k != DeviceLostThenReset && k != DeviceGone))
                    deck[deckSize++] = FaultKind(k);
            for (int i = deckSize - 1; i > 0; --i)
                std::swap(deck[i], deck[RandomBetween(0, i)]);
            next = 0;
        }
        FaultKind kind = deck[next++];
        ++soak.events;
        ++soak.injected[kind];
        int failedBefore = FailedChecks();
        std::string result = Inject(kind);
        if (!soak.fatal.empty())
            break;
        bool ok = FailedChecks() == failedBefore;
        soak.survived[kind] += ok;
        Log(Format("#%d %s: ", soak.events, FaultNames[kind]) + (ok ? "ok, " : "FAILED, ") + result);
        soak.activity = "between changes";
        Sample s = TakeSample();
        if (next == deckSize && soak.warmUpEnd < 0) {
            // Every kind of change has run once: what Wine, Mesa and the gauge keep for good is
            // in place, and the memory's growth is measured from here.
            soak.warmUpEnd = int(soak.history.size()) - 1;
            Log(Format("warm-up over after the first round: working set %s KiB, pagefile usage %s KiB; %ld threads, "
                       "%ld handles",
                       Memory(s, &Sample::workingKiB).c_str(), Memory(s, &Sample::pagefileKiB).c_str(), s.threads,
                       s.handles));
        }
        if (!Pause(DWORD(RandomBetween(1500, 4000))))
            break;
    }
    if (!soak.fatal.empty())
        return;
    soak.activity = "the last look before closing";
    if (!ExpectServed(&frameMs))
        return;
    TakeSample();
    JudgeSamples();
    JudgeResetCount();
    CloseGauge();
}

bool ParseWhole(const char* text, long low, long high, long* value)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

int BadArguments(const std::string& message)
{
    std::fprintf(stderr, "tovaline_soak: %s\n(see tovaline_soak --help)\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool seeded = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (option == "--no-device-faults") {
            soak.deviceFaults = false;
            continue;
        }
        if (option != "--minutes" && option != "--seconds" && option != "--seed" && option != "--folder")
            return BadArguments("unknown option " + option);
        if (i + 1 >= argc)
            return BadArguments(option + " wants a value");
        const char* value = argv[++i];
        long v = 0;
        if (option == "--minutes") {
            if (!ParseWhole(value, 1, 1440, &v))
                return BadArguments(std::string("--minutes wants a whole number from 1 to 1440, not '") + value + "'");
            soak.durationMs = DWORD(v) * 60000;
        } else if (option == "--seconds") {
            if (!ParseWhole(value, 10, 86400, &v))
                return BadArguments(std::string("--seconds wants a whole number from 10 to 86400, not '") + value + "'");
            soak.durationMs = DWORD(v) * 1000;
        } else if (option == "--seed") {
            if (!ParseWhole(value, 1, 2147483647, &v))
                return BadArguments(std::string("--seed wants a whole number from 1 to 2147483647, not '") + value + "'");
            soak.seed = uint32_t(v);
            seeded = true;
        } else {
            if (!*value)
                return BadArguments("--folder wants a folder");
            soak.folder = WindowsPath(value);
            while (soak.folder.size() > 3 && (soak.folder.back() == '\\' || soak.folder.back() == '/'))
                soak.folder.pop_back();
        }
    }
    if (!seeded)
        soak.seed = (GetTickCount() ^ (GetCurrentProcessId() << 16)) % 2147483647u + 1;
    soak.random = soak.seed;
    if (soak.folder.empty()) {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        soak.folder = Format("%stovaline-soak-%lu", temp, GetCurrentProcessId());
    }
    soak.started = GetTickCount();
    Log(Format("soak of %lu s, seed %lu, gauge %s, folder %s%s", soak.durationMs / 1000, (unsigned long)soak.seed,
               soak.gaugePath.c_str(), soak.folder.c_str(), soak.deviceFaults ? "" : ", no device faults"));
    Run();
    DWORD ranMs = GetTickCount() - soak.started;
    if (!soak.fatal.empty())
        Log("STOPPED: " + soak.fatal);
    // Whatever stopped the soak, nothing of it stays running.
    soak.gauge.Kill();
    soak.emulatorWanted = false;
    soak.emulator.Kill();
    PrintTable(ranMs);
    return soak.fatal.empty() && FailedChecks() == 0 ? 0 : 1;
}
