// The real gauge program under Wine, seen from outside as a user sees it: its window, what it
// shows (captured from the screen and compared with the software layer's frame), its settings
// file, its start-up error box, and, with the emulator as data server, a needle and a lamp
// that follow the simulator.
#include "gauge/scale.h"
#include "tests/app/gauge_under_test.h"

#include <gtest/gtest.h>

namespace {

TEST_F(GaugeProgram, WindowIsTheInstrumentAtTheOriginAndShowsTheReferenceFrame)
{
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    RECT client, outer;
    GetClientRect(window, &client);
    EXPECT_EQ(290, client.right - client.left);
    EXPECT_EQ(290, client.bottom - client.top);
    GetWindowRect(window, &outer);
    EXPECT_EQ(0, outer.left);
    EXPECT_EQ(0, outer.top);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(LONG(WS_CAPTION | WS_SYSMENU),
              style & LONG(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) != FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }));
    EXPECT_EQ(DWORD(CS_DBLCLKS), GetClassLongA(window, GCL_STYLE));

    // No data server: the needle at zero, the lamp on.
    Difference d = {};
    EXPECT_TRUE(ShowsFrame(window, Reference(0, true, false), &d))
        << "mean difference " << d.mean << ", share far off " << d.farShare;

    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
}

TEST_F(GaugeProgram, OpensWhereItWasLeft)
{
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(MoveGauge(window, 200, 150));
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(SettingsText(200, 150), ReadFileBytes(settings));

    window = StartGauge();
    ASSERT_NE(nullptr, window);
    RECT reopened;
    GetWindowRect(window, &reopened);
    EXPECT_EQ(200, reopened.left);
    EXPECT_EQ(150, reopened.top);
    ASSERT_TRUE(CloseGauge(window, &exitCode));
}

// A move and a close that reach the gauge together: the move is asked for without waiting, so
// the gauge handles it in the same look at its queue that takes the posted close. The move must
// still be stored before the loop ends.
TEST_F(GaugeProgram, MoveThatArrivesWithTheCloseIsSaved)
{
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    SetWindowPos(window, nullptr, 230, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(SettingsText(230, 170), ReadFileBytes(settings));
}

TEST_F(GaugeProgram, NoDrawingSurfaceGivesTheErrorBoxAndSavesNothing)
{
    const std::string before = "[system]\nPosWindowX=40\n; kept as it is\n";
    std::ofstream(settings, std::ios::binary) << before;
    // Without d3d9.dll the surface cannot be opened. Wine takes its DLL choices per program
    // name from the registry, so a copy of the gauge under another name goes without.
    const std::string copy = folder + "\\TovalineNoD3D.exe";
    ASSERT_TRUE(CopyFileA(WindowsPath(TOVALINE_GAUGE_PATH).c_str(), copy.c_str(), FALSE));
    const char key[] = "Software\\Wine\\AppDefaults\\TovalineNoD3D.exe\\DllOverrides";
    HKEY overrides;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides, nullptr));
    RegSetValueExA(overrides, "d3d9", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(overrides);
    HWND window = StartGauge(copy);
    ASSERT_NE(nullptr, window);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindTopWindow(gauge.id, "Erreur", "#32770")) != nullptr; }));
    char text[256] = {};
    // The box's text is its static control's. Windows gives the text of another process's
    // control only through WM_GETTEXT sent to it (GetWindowText answers from a cache of
    // captions, and nothing for a control there); sent with a deadline, so that a box that does
    // not answer fails the test instead of holding it.
    HWND label = GetDlgItem(box, 0xFFFF);
    ASSERT_NE(nullptr, label) << "the box has no static control for its text";
    DWORD_PTR copied = 0;
    ASSERT_NE(0, SendMessageTimeoutA(label, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                     SMTO_BLOCK | SMTO_ABORTIFHUNG, ChildDeadlineMs, &copied))
        << "no answer to WM_GETTEXT within " << ChildDeadlineMs << " ms: error " << GetLastError();
    EXPECT_STREQ("Impossible d'ouvrir un \xE9" "cran dans la fen\xEAtre!", text);
    EXPECT_TRUE(IsWindowVisible(window));
    // The box is owned by the foreground window when that is the gauge's, else by none: on a
    // busy display the new window may not be in front yet when the box comes.
    const HWND owner = GetWindow(box, GW_OWNER);
    EXPECT_TRUE(owner == window || owner == nullptr) << "the box is owned by another window";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    DWORD exitCode = 99;
    ASSERT_TRUE(gauge.WaitForExit(&exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(before, ReadFileBytes(settings));
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    DeleteFileA(copy.c_str());
}

TEST_F(GaugeProgram, NeedleFollowsTheServedVerticalSpeed)
{
    StartEmulator("--vs-fpm 1000");
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    struct Case {
        const char* command;
        double angle;
    } cases[] = {{nullptr, 40}, {"vs-fpm -2000", -82}, {"vs-fpm 7000", 180}, {"vs-fpm 0", 0}};
    for (const Case& c : cases) {
        if (c.command) {
            ASSERT_EQ(0u, emulator.Command(c.command).rfind("ok", 0)) << c.command;
        }
        double angle = 999;
        Frame shown;
        EXPECT_TRUE(NeedleAt(window, c.angle, &angle, &shown))
            << (c.command ? c.command : "start") << ": needle at " << angle << ", lamp " << LampShown(shown);
    }
}

TEST_F(GaugeProgram, LampAndGlowFollowTheLink)
{
    StartEmulator("--vs-fpm 500");
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    Frame shown;
    ASSERT_TRUE(WaitForFrame(window, [](const Frame& f) { return !LampShown(f); }, &shown));

    ASSERT_EQ(0u, emulator.Command("lights on").rfind("ok", 0));
    EXPECT_TRUE(WaitForFrame(window, GlowShown, &shown));
    ASSERT_EQ(0u, emulator.Command("lights off").rfind("ok", 0));
    EXPECT_TRUE(WaitForFrame(window, [](const Frame& f) { return !GlowShown(f); }, &shown));

    // The server goes away: the lamp within a few seconds; back, and it goes out again. The
    // time counts from the kill, not from its end: the kill waits for the process to be gone,
    // which under load can take most of the exchange's nine attempts.
    DWORD lost = GetTickCount();
    emulator.Kill();
    DWORD gone = GetTickCount();
    EXPECT_TRUE(WaitForFrame(window, LampShown, &shown, 10000));
    std::printf("lamp on %lu ms after the server was killed (%lu ms of them until it was gone)\n",
                GetTickCount() - lost, gone - lost);
    StartEmulator("--vs-fpm 500");
    DWORD back = GetTickCount();
    EXPECT_TRUE(WaitForFrame(window, [](const Frame& f) { return !LampShown(f); }, &shown, 10000));
    std::printf("lamp off %lu ms after the server came back\n", GetTickCount() - back);

    // A server that stops answering: the lamp after the exchange's nine attempts.
    ASSERT_EQ(0u, emulator.Command("mode noanswer").rfind("ok", 0));
    EXPECT_TRUE(WaitForFrame(window, LampShown, &shown, 45000));
    ASSERT_EQ(0u, emulator.Command("mode normal").rfind("ok", 0));
    EXPECT_TRUE(WaitForFrame(window, [](const Frame& f) { return !LampShown(f); }, &shown, 30000));

    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
}

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(monitor, &info))
        reinterpret_cast<std::vector<RECT>*>(list)->push_back(info.rcWork);
    return TRUE;
}

// The work areas of the monitors, as the test itself sees them.
std::vector<RECT> WorkAreas()
{
    std::vector<RECT> areas;
    EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// A gauge whose monitor was unplugged: the stored place lies far off every screen. It opens at
// the nearest place wholly on one (here, against the bottom-right corner of the nearest work
// area), and the file keeps the stored place until the user moves the window: closed without a
// move, the file is as it was; moved, it holds the move.
TEST_F(GaugeProgram, StoredPlaceOffEveryScreenOpensOnTheNearestOne)
{
    const std::vector<RECT> areas = WorkAreas();
    ASSERT_FALSE(areas.empty());
    std::ofstream(settings, std::ios::binary) << SettingsText(5000, 3000);
    HWND window = StartGauge();
    ASSERT_NE(nullptr, window);
    RECT outer;
    GetWindowRect(window, &outer);
    const RECT* on = nullptr;
    for (const RECT& area : areas) {
        if (Inside(outer, area))
            on = &area;
    }
    ASSERT_NE(nullptr, on) << "opened at " << outer.left << "," << outer.top << ", off every work area";
    EXPECT_EQ(on->right, outer.right) << "not the nearest place";
    EXPECT_EQ(on->bottom, outer.bottom) << "not the nearest place";
    DWORD exitCode = 99;
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(SettingsText(5000, 3000), ReadFileBytes(settings)) << "the stored place changed without a move";

    window = StartGauge();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(MoveGauge(window, 120, 80));
    ASSERT_TRUE(CloseGauge(window, &exitCode));
    EXPECT_EQ(SettingsText(120, 80), ReadFileBytes(settings));
}

// A stored place with enough of the title bar on a screen to grab it opens exactly there, even
// with most of the window off it.
TEST_F(GaugeProgram, StoredPlacePartlyOnTheScreenOpensExactlyThere)
{
    const std::vector<RECT> areas = WorkAreas();
    ASSERT_FALSE(areas.empty());
    const RECT area = areas[0];
    const POINT places[] = {
        {area.left - 150, area.top + 300}, // half the window off the left edge
        {area.right - 100, area.top + 200}, // 100 pixels of it on, at the right edge
        {area.left + 100, area.top - 8},   // the top of the frame above the screen
    };
    for (const POINT& place : places) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        std::ofstream(settings, std::ios::binary) << SettingsText(place.x, place.y);
        HWND window = StartGauge();
        ASSERT_NE(nullptr, window);
        RECT outer;
        GetWindowRect(window, &outer);
        EXPECT_EQ(place.x, outer.left);
        EXPECT_EQ(place.y, outer.top);
        DWORD exitCode = 99;
        ASSERT_TRUE(CloseGauge(window, &exitCode));
        EXPECT_EQ(SettingsText(place.x, place.y), ReadFileBytes(settings));
    }
}

} // namespace
