// What a real Windows PC does to the gauge and Wine never does by itself, made to happen from
// outside the unchanged program: a lost Direct3D device (through the fault-injecting d3d9.dll
// put beside a copy of the gauge), and the end of the session (the two messages Windows sends,
// then the end of the process).
#include "gauge/scale.h"
#include "tests/app/gauge_under_test.h"
#include "tools/d3d9_proxy/d3d9_faults.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <climits>

namespace {

// The gauge with the fault-injecting d3d9.dll beside it, and the block that steers the DLL.
class LosingGauge : public GaugeProgram {
protected:
    void SetUp() override
    {
        GaugeProgram::SetUp();
        char name[64];
        std::snprintf(name, sizeof name, "tovaline-d3d9-faults-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        mappingName = name;
        mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(D3d9FaultControl), name);
        ASSERT_NE(nullptr, mapping);
        faults = static_cast<D3d9FaultControl*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(D3d9FaultControl)));
        ASSERT_NE(nullptr, faults);
    }
    void TearDown() override
    {
        GaugeProgram::TearDown();
        if (faults)
            UnmapViewOfFile(faults);
        if (mapping)
            CloseHandle(mapping);
    }

    // A copy of the gauge, byte for byte, with the DLL beside it. Windows loads a d3d9.dll of the
    // program's folder by itself; Wine does once told to prefer it: this test program is started
    // with d3d9=n,b in WINEDLLOVERRIDES, which its children inherit (a gauge with no DLL beside it
    // gets the system's). The DLL finds the block by the name the gauge inherits from here.
    HWND StartLosingGauge()
    {
        std::string gaugePath = WindowsPath(TOVALINE_GAUGE_PATH);
        std::string copy = folder + gaugePath.substr(gaugePath.find_last_of('\\'));
        if (!CopyFileA(gaugePath.c_str(), copy.c_str(), FALSE) ||
            !CopyFileA(WindowsPath(TOVALINE_D3D9_PROXY_PATH).c_str(), (folder + "\\d3d9.dll").c_str(), FALSE))
            return nullptr;
        SetEnvironmentVariableA(D3d9FaultsVariable, mappingName.c_str());
        HWND window = StartGauge(copy);
        SetEnvironmentVariableA(D3d9FaultsVariable, nullptr);
        return window;
    }

    // Asks for a fault; the gauge takes it at its next presentation.
    LONG Inject(LONG kind, LONG lostAnswers, LONG resetRefusals, LONG createRefusals = 0)
    {
        faults->kind = kind;
        faults->lostAnswers = lostAnswers;
        faults->resetRefusals = resetRefusals;
        faults->createRefusals = createRefusals;
        MemoryBarrier();
        return InterlockedIncrement(&faults->request);
    }

    bool Taken(LONG request)
    {
        return WaitFor([&] { return faults->taken == request; });
    }

    // A frame was presented again after the fault.
    bool Recovered(LONG request)
    {
        return WaitFor([&] { return faults->recovered == request; });
    }

    // While the gauge draws: one device and the five sprites' textures, nothing more.
    void ExpectOneDeviceAndFiveTextures()
    {
        EXPECT_EQ(1, faults->devicesMade - faults->devicesReleased);
        EXPECT_EQ(1, faults->d3dMade - faults->d3dReleased);
        EXPECT_EQ(5, faults->texturesMade - faults->texturesReleased);
    }

    // After the end: everything made was released.
    void ExpectAllReleased()
    {
        EXPECT_EQ(faults->devicesMade, faults->devicesReleased);
        EXPECT_EQ(faults->d3dMade, faults->d3dReleased);
        EXPECT_EQ(faults->texturesMade, faults->texturesReleased);
    }

    std::string mappingName;
    HANDLE mapping = nullptr;
    D3d9FaultControl* faults = nullptr;
};

struct Fault {
    const char* name;
    LONG kind;
    LONG lostAnswers;   // frames told the device is lost before it may be reset
    LONG resetRefusals; // resets refused before one goes through
    LONG createRefusals; // attempts to make a new device refused before one succeeds
    bool newDevice;     // the gauge has to make a new device
};

const Fault Faults[] = {
    {"lost, then reset", D3d9LostThenReset, 25, 0, 0, false},
    {"reset refused once", D3d9LostThenReset, 2, 1, 0, false},
    {"reset refused for good", D3d9LostThenReset, 0, 1000000, 0, true},
    {"gone for good, as after a driver reset", D3d9GoneForGood, 0, 0, 0, true},
    {"gone, and no new device for a while", D3d9GoneForGood, 0, 0, 3, true},
};

// The emulator serves 1,000 ft/min (needle at 40 degrees); the device is lost; the user moves
// the window and the climb turns into a descent while the gauge gets its surface back. Then it
// shows the right frame, follows what the server serves next, and closes with the moved
// position saved and everything it made released.
TEST_F(LosingGauge, ComesBackFromEachKindOfLoss)
{
    StartEmulator("--vs-fpm 1000");
    int n = 0;
    for (const Fault& fault : Faults) {
        SCOPED_TRACE(fault.name);
        ++n;
        ASSERT_EQ(0u, emulator.Command("vs-fpm 1000").rfind("ok", 0));
        LONG devicesBefore = faults->devicesMade, resetsBefore = faults->resets;
        HWND window = StartLosingGauge();
        ASSERT_NE(nullptr, window);
        double angle = 999;
        Frame shown;
        ASSERT_TRUE(NeedleAt(window, 40, &angle, &shown)) << "needle at " << angle;

        LONG request = Inject(fault.kind, fault.lostAnswers, fault.resetRefusals, fault.createRefusals);
        ASSERT_TRUE(Taken(request));
        const int x = 100 + 20 * n, y = 60 + 10 * n;
        EXPECT_TRUE(MoveGauge(window, x, y));
        ASSERT_EQ(0u, emulator.Command("vs-fpm -2000").rfind("ok", 0));
        ASSERT_TRUE(Recovered(request));
        if (fault.kind == D3d9LostThenReset && fault.newDevice) {
            // Given up after a second of refused resets, however many frames that was.
            LONG refusedMs = LONG(DWORD(faults->lastCreateTick) - DWORD(faults->firstRefusalTick));
            EXPECT_GE(refusedMs, 1000) << "a new device after resets refused for " << refusedMs << " ms";
        }

        Difference d = {};
        EXPECT_TRUE(ShowsFrame(window, Reference(ClampNeedleAngle(NeedleAngleFromFpm(-2000.0f)), false, false), &d))
            << "mean difference " << d.mean << ", share far off " << d.farShare;
        ASSERT_EQ(0u, emulator.Command("vs-fpm 7000").rfind("ok", 0));
        EXPECT_TRUE(NeedleAt(window, 180, &angle, &shown)) << "needle at " << angle;
        ExpectOneDeviceAndFiveTextures();
        EXPECT_EQ(devicesBefore + (fault.newDevice ? 2 : 1), faults->devicesMade);
        EXPECT_EQ(resetsBefore + (fault.newDevice ? 0 : 1), faults->resets);

        DWORD exitCode = 99;
        ASSERT_TRUE(CloseGauge(window, &exitCode));
        EXPECT_EQ(0u, exitCode);
        EXPECT_EQ(SettingsText(x, y), ReadFileBytes(settings));
        ExpectAllReleased();
    }
}

TEST_F(LosingGauge, FiftyLossesInARow)
{
    StartEmulator("--vs-fpm -2000");
    HWND window = StartLosingGauge();
    ASSERT_NE(nullptr, window);
    double angle = 999;
    Frame shown;
    ASSERT_TRUE(NeedleAt(window, -82, &angle, &shown)) << "needle at " << angle;
    for (int i = 0; i < 50; ++i) {
        const Fault& fault = Faults[i % (sizeof Faults / sizeof Faults[0])];
        LONG request = Inject(fault.kind, fault.lostAnswers % 5, fault.resetRefusals, fault.createRefusals % 2);
        ASSERT_TRUE(Recovered(request)) << "loss " << i + 1 << ": " << fault.name;
    }
    Difference d = {};
    EXPECT_TRUE(ShowsFrame(window, Reference(ClampNeedleAngle(NeedleAngleFromFpm(-2000.0f)), false, false), &d))
        << "mean difference " << d.mean << ", share far off " << d.farShare;
    ExpectOneDeviceAndFiveTextures();
    EXPECT_TRUE(MoveGauge(window, 140, 90));
    ASSERT_EQ(0u, emulator.Command("vs-fpm 1000").rfind("ok", 0));
    EXPECT_TRUE(NeedleAt(window, 40, &angle, &shown)) << "needle at " << angle;
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(SettingsText(140, 90), ReadFileBytes(settings));
    ExpectAllReleased();
}

// A new device that cannot be made is tried again on later frames, about once a second, not in
// every pass of the loop (about fifty a second): a count that can only come out too low on a
// slow machine, never too high.
TEST_F(LosingGauge, NewDeviceIsTriedAgainWithoutSpinning)
{
    HWND window = StartLosingGauge();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(WaitFor([&] { return faults->presents > 0; }));
    const LONG before = faults->createAttempts;
    const DWORD start = GetTickCount();
    LONG request = Inject(D3d9GoneForGood, 0, 0, 1000000000);
    ASSERT_TRUE(Taken(request));
    ASSERT_TRUE(WaitFor([&] { return faults->createAttempts >= before + 2; }));
    Sleep(3000);
    const LONG attempts = faults->createAttempts - before;
    const DWORD seconds = (GetTickCount() - start) / 1000 + 1;
    // Each try may ask for hardware, then software vertex processing.
    EXPECT_LE(attempts, LONG(2 * (seconds + 1))) << "in " << seconds << " s";
    faults->createRefusals = 0;
    ASSERT_TRUE(Recovered(request));
    Difference d = {};
    EXPECT_TRUE(ShowsFrame(window, Reference(0, true, false), &d))
        << "mean difference " << d.mean << ", share far off " << d.farShare;
    ExpectOneDeviceAndFiveTextures();
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    ExpectAllReleased();
}

// A driver that keeps failing, for several seconds: each new device is gone again at its first
// presentation; each reset goes through and the device is lost again at the first or the second
// presentation after it; each reset is refused because the device is lost again during it, as
// Direct3D's documentation describes (Reset answers lost, then the device says lost once more,
// then that it waits for a reset again); or every device is lost again at its first
// presentation, after each reset and when it is new, so that none shows a frame.
struct Storm {
    const char* name;
    volatile LONG D3d9FaultControl::*mode; // held at `value` while the storm lasts
    LONG value;
    LONG kind;          // the fault that starts it
    bool newDevice;     // the gauge gets a new device in the storm; false: it never does
    bool drawsInIt;     // frames are shown during the storm (between losses, or on the new
                        // device); false: none is
    bool oneAttemptAtATime; // never a reset and a new device together: every two attempts of
                            // either kind a second apart
    bool timedByDll;    // `value` is the storm's length, and the DLL ends it
};

const Storm Storms[] = {
    {"new devices gone at once", &D3d9FaultControl::newDevicesGone, 1, D3d9GoneForGood, true, false, true, false},
    // Reset three times without a frame shown, the device is replaced; the new one draws.
    {"lost again at the first frame after each reset", &D3d9FaultControl::lostAfterReset, 1, D3d9LostThenReset,
     true, true, true, false},
    {"lost again at the second frame after each reset", &D3d9FaultControl::lostAfterReset, 2, D3d9LostThenReset,
     false, true, true, false},
    // The second refusal gives the device up in the same frame.
    {"lost again during each reset", &D3d9FaultControl::resetsLost, 1, D3d9LostThenReset, true, true, false, false},
    {"lost again at the first frame after each reset and each new device, for 8 s",
     &D3d9FaultControl::lostAtFirstFrameMs, 8000, D3d9LostThenReset, true, false, true, true},
};

const char* HresultName(LONG hr)
{
    switch (HRESULT(hr)) {
    case D3D_OK: return "D3D_OK";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
    case D3DERR_DEVICENOTRESET: return "D3DERR_DEVICENOTRESET";
    case D3DERR_DRIVERINTERNALERROR: return "D3DERR_DRIVERINTERNALERROR";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    default: return nullptr;
    }
}

// What the driver answered from the log's entry `from` on, one line each, with times from
// `start`: what the program was told, and what the system's device said where the DLL asked it.
std::string DriverAnswers(const D3d9FaultControl* c, LONG from, DWORD start)
{
    static const char* const calls[] = {"?", "Reset", "the system's Reset", "the system's Present",
                                        "the system's TestCooperativeLevel", "CreateDevice"};
    const LONG logged = c->answersLogged;
    std::string text = "\nwhat the driver answered:";
    if (logged - from > D3d9AnswerSlots) {
        text += "\n  (" + std::to_string(logged - from - D3d9AnswerSlots) + " earlier answers not kept)";
        from = logged - D3d9AnswerSlots;
    }
    for (LONG n = from; n < logged; ++n) {
        const auto& e = c->answers[n % D3d9AnswerSlots];
        const LONG call = e.call >= 1 && e.call <= 5 ? e.call : 0;
        char hr[16];
        std::snprintf(hr, sizeof hr, "0x%08lx", static_cast<unsigned long>(e.result));
        const char* name = HresultName(e.result);
        text += "\n  +" + std::to_string(LONG(DWORD(e.tick) - start)) + " ms  " + calls[call] + " of device " +
                std::to_string(e.device) + ": " + (name ? name : hr);
    }
    if (from == logged)
        text += " nothing";
    return text;
}

// The gauge meets the storm with at most one Reset and one new device a second, however often
// the driver fails and whatever it answers in between: counts and gaps that can only come out
// too low and too long on a slow machine, never too high or too short. A device whose resets
// keep being refused is replaced after a second of refusals, so two refused resets at most; one
// that is reset three times and never shows a frame is replaced too. Once the driver works again
// the gauge shows frames and what the server serves, and nothing made in the storm is left over.
// A failure lists what the driver answered in the storm, the system's own answers included.
TEST_F(LosingGauge, StormsAreMetAtMostOnceASecond)
{
    const DWORD stormMs = 5000; // where the test ends the storm
    // The layer waits a second between two attempts; the DLL's clock is read a little after the
    // gauge's.
    const LONG shortestGapMs = 900;
    StartEmulator("--vs-fpm 1000");
    for (const Storm& storm : Storms) {
        SCOPED_TRACE(storm.name);
        ASSERT_EQ(0u, emulator.Command("vs-fpm 1000").rfind("ok", 0));
        faults->shortestResetGapMs = faults->shortestD3dGapMs = faults->shortestAttemptGapMs = LONG_MAX;
        HWND window = StartLosingGauge();
        ASSERT_NE(nullptr, window);
        double angle = 999;
        Frame shown;
        ASSERT_TRUE(NeedleAt(window, 40, &angle, &shown)) << "needle at " << angle;

        const DWORD start = GetTickCount();
        const LONG logFrom = faults->answersLogged;
        auto answers = [&] { return DriverAnswers(faults, logFrom, start); };
        const LONG createsBefore = faults->createAttempts, devicesBefore = faults->devicesMade;
        const LONG resetsBefore = faults->resets + faults->refusedResets;
        const LONG lostBefore = faults->lostPresents, refusedBefore = faults->refusedResets;
        faults->*storm.mode = storm.value;
        faults->shortestAttemptGapMs = LONG_MAX; // attempts from the storm on
        LONG request = Inject(storm.kind, 0, 0);
        ASSERT_TRUE(Taken(request));
        const LONG presentsBefore = faults->presents;
        ASSERT_EQ(0u, emulator.Command("vs-fpm -2000").rfind("ok", 0));
        LONG refusedBeforeNewDevice = 0;
        if (storm.timedByDll) {
            ASSERT_TRUE(WaitFor([&] { return faults->lostAtFirstFrameMs == 0; }, DWORD(storm.value) + ChildDeadlineMs))
                << "the DLL did not end the storm" << answers();
        } else {
            // At least stormMs, and at least until the device has been lost four times, or,
            // where the gauge gets a new device in the storm, until it has one.
            if (storm.newDevice && storm.kind == D3d9LostThenReset)
                ASSERT_TRUE(WaitFor([&] { return faults->devicesMade > devicesBefore; }))
                    << faults->refusedResets - refusedBefore << " resets refused, no new device" << answers();
            else
                ASSERT_TRUE(WaitFor([&] { return faults->lostPresents >= lostBefore + 4; })) << answers();
            refusedBeforeNewDevice = faults->refusedResets - refusedBefore;
            // Where frames are shown in the storm, it lasts until one is: a new device may take
            // seconds to make on a busy machine, and must meet the storm still on.
            if (storm.drawsInIt)
                ASSERT_TRUE(WaitFor([&] { return faults->presents > presentsBefore; }))
                    << "no frame was presented during the storm" << answers();
            DWORD elapsed;
            while ((elapsed = GetTickCount() - start) < stormMs)
                Sleep(stormMs - elapsed);
        }
        // A storm the DLL ends is judged by its count at the end: the frame that found it over
        // may have been shown since.
        if (!storm.drawsInIt)
            EXPECT_EQ(0, (storm.timedByDll ? faults->stormEndPresents : faults->presents) - presentsBefore)
                << "frames were presented during the storm" << answers();
        if (!storm.timedByDll)
            InterlockedExchange(&(faults->*storm.mode), 0);
        const DWORD stormEnd = storm.timedByDll ? DWORD(faults->stormEndTick) : GetTickCount();
        const LONG resets = faults->resets + faults->refusedResets - resetsBefore;
        const LONG creates = faults->createAttempts - createsBefore;
        const DWORD elapsed = stormEnd - start;
        // One a second, and one more. Wine makes each device at the first CreateDevice call
        // (hardware vertex processing), so a call is an attempt.
        const LONG allowed = LONG(elapsed / 1000) + 1;
        EXPECT_LE(resets, allowed) << "Reset calls in " << elapsed << " ms" << answers();
        EXPECT_LE(creates, allowed) << "CreateDevice calls in " << elapsed << " ms" << answers();
        EXPECT_LE(resets + creates, allowed + (storm.oneAttemptAtATime ? 0 : 1))
            << resets << " Reset and " << creates << " CreateDevice calls in " << elapsed << " ms" << answers();
        EXPECT_GE(faults->shortestResetGapMs, shortestGapMs) << "between two Reset calls" << answers();
        EXPECT_GE(faults->shortestD3dGapMs, shortestGapMs) << "between two attempts at a device" << answers();
        if (storm.oneAttemptAtATime) {
            EXPECT_GE(faults->shortestAttemptGapMs, shortestGapMs) << "between two attempts of either kind"
                                                                   << answers();
        }
        if (storm.newDevice && storm.kind == D3d9LostThenReset && storm.mode == &D3d9FaultControl::resetsLost) {
            EXPECT_LE(refusedBeforeNewDevice, 2) << "resets refused before the device was replaced" << answers();
            LONG refusedMs = LONG(DWORD(faults->lastCreateTick) - DWORD(faults->firstRefusalTick));
            EXPECT_GE(refusedMs, 1000) << "a new device after resets refused for " << refusedMs << " ms" << answers();
        }
        if (storm.newDevice) {
            EXPECT_GT(faults->devicesMade, devicesBefore) << "no new device" << answers();
        } else {
            EXPECT_EQ(devicesBefore, faults->devicesMade) << "a new device, where every reset went through"
                                                          << answers();
        }

        // Frames again once the storm is over, with what the server serves now.
        const LONG presentsAtEnd = faults->presents;
        ASSERT_TRUE(WaitFor([&] { return faults->presents > presentsAtEnd; }))
            << "no frame presented after the storm" << answers();
        Difference d = {};
        EXPECT_TRUE(ShowsFrame(window, Reference(ClampNeedleAngle(NeedleAngleFromFpm(-2000.0f)), false, false), &d))
            << "mean difference " << d.mean << ", share far off " << d.farShare;
        ExpectOneDeviceAndFiveTextures();
        DWORD exitCode = 99;
        ASSERT_TRUE(CloseGauge(window, &exitCode));
        EXPECT_EQ(0u, exitCode);
        ExpectAllReleased();
    }
}

// Closed while the system still keeps the device lost: the loop never stopped, so the close
// and the move are handled as ever.
TEST_F(LosingGauge, ClosesWhileTheDeviceIsLost)
{
    HWND window = StartLosingGauge();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(WaitFor([&] { return faults->presents > 0; }));
    LONG request = Inject(D3d9LostThenReset, 1000000000, 0);
    ASSERT_TRUE(Taken(request));
    EXPECT_TRUE(MoveGauge(window, 75, 35));
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(SettingsText(75, 35), ReadFileBytes(settings));
    EXPECT_NE(request, faults->recovered);
    ExpectAllReleased();
}

// Windows asks every window whether the session may end, tells it that it ends, and ends the
// process as soon as the window procedure returns: what is to be kept must be on disk by then.
TEST_F(GaugeProgram, EndOfTheSessionKeepsTheMovedPosition)
{
    const std::string readOnlyBefore = "[system]\r\nlight = 1\r\nPosWindowX = 5\r\nPosWindowY = 6\r\n";
    struct Case {
        const char* name;
        bool ends;     // WM_ENDSESSION says the session really ends
        bool readOnly; // the user made the settings file read-only
    } cases[] = {
        {"session ends", true, false},
        {"session ends, read-only file", true, true},
        {"end cancelled", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFileAttributesA(settings.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(settings.c_str());
        if (c.readOnly) {
            std::ofstream(settings, std::ios::binary) << readOnlyBefore;
            ASSERT_TRUE(SetFileAttributesA(settings.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        HWND window = StartGauge();
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(MoveGauge(window, 260, 190));

        DWORD_PTR answer = 0;
        ASSERT_NE(0, SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK,
                                         ChildDeadlineMs, &answer));
        EXPECT_NE(0u, answer) << "the gauge held up the end of the session";
        ASSERT_NE(0, SendMessageTimeoutA(window, WM_ENDSESSION, c.ends ? TRUE : FALSE, ENDSESSION_LOGOFF,
                                         SMTO_BLOCK, ChildDeadlineMs, &answer));
        if (c.ends) {
            gauge.Kill(); // as Windows ends the process
            EXPECT_EQ(c.readOnly ? readOnlyBefore : SettingsText(260, 190), ReadFileBytes(settings));
        } else {
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(settings.c_str())) << "saved before the end";
            DWORD exitCode = 99;
            ASSERT_TRUE(CloseGauge(window, &exitCode));
            EXPECT_EQ(0u, exitCode);
            EXPECT_EQ(SettingsText(260, 190), ReadFileBytes(settings));
        }
    }
}

// An installer or an update that must replace files in use asks the programs holding them to
// close (Restart Manager): the two end-of-session messages with ENDSESSION_CLOSEAPP, sent from
// its own process, and then it waits; nothing ends the process. The gauge must end by itself as
// after a close, whatever the reason the end of the session gives, with the moved position
// saved. Windows ends the process at a real log-off; here nothing does, so the gauge's own end
// is what shows.
TEST_F(GaugeProgram, EndOfTheSessionEndsTheGaugeByItself)
{
    struct Case {
        const char* name;
        DWORD reason;
        int x, y;
    } cases[] = {
        {"close asked by an update (ENDSESSION_CLOSEAPP)", ENDSESSION_CLOSEAPP, 210, 130},
        {"log-off", ENDSESSION_LOGOFF, 190, 70},
        {"shut-down", 0, 90, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(settings.c_str());
        HWND window = StartGauge();
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(MoveGauge(window, c.x, c.y));

        DWORD_PTR answer = 0;
        ASSERT_NE(0, SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, c.reason, SMTO_BLOCK, ChildDeadlineMs,
                                         &answer));
        EXPECT_NE(0u, answer) << "the gauge held up the end of the session";
        ASSERT_NE(0, SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, c.reason, SMTO_BLOCK, ChildDeadlineMs,
                                         &answer));
        DWORD exitCode = 99;
        ASSERT_TRUE(gauge.WaitForExit(&exitCode)) << "the gauge went on running";
        EXPECT_EQ(0u, exitCode);
        EXPECT_EQ(SettingsText(c.x, c.y), ReadFileBytes(settings));
    }
}

} // namespace
