// The real gauge program under Wine, seen from outside as a user sees it: a fixture that starts
// it in a folder of its own (beside the emulator when a test wants a data server), captures what
// its window shows and compares it with the software layer's frame for the same state.
// For the Windows test programs only.
#pragma once

#include "app/shared.h"
#include "gauge/frame.h"
#include "platform/soft/soft_layer.h"
#include "tools/child/child_process.h"
#include "tools/shot/window_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


using Frame = std::vector<uint8_t>;
constexpr char GaugeTitle[] = "Tovaline - 1.03";

inline bool Capture(HWND window, Frame* rgb)
{
    return CaptureClient(window, SurfaceWidth, SurfaceHeight, rgb);
}

// The software layer's frame for the same state: the reference the window must show.
inline Frame Reference(float angle, bool lamp, bool glow, bool withNeedle = true)
{
    LinkReadings.lights.store(glow ? 1 : 0);
    GaugeSettings.light = 1;
    OpenSpriteSurface(nullptr);
    LoadGaugeSprites();
    if (!withNeedle)
        GaugeSprites.NeedleSprite = nullptr;
    DrawGaugeFrame(angle, lamp);
    Frame f(SoftPresentedFrame(), SoftPresentedFrame() + SurfaceWidth * SurfaceHeight * 3);
    CloseSpriteSurface();
    return f;
}

struct Difference {
    double mean;      // mean absolute difference per channel
    double farShare;  // share of pixels with a channel more than 32 off
};

inline Difference Compare(const Frame& a, const Frame& b)
{
    double sum = 0;
    int offCount = 0;
    for (int i = 0; i < SurfaceWidth * SurfaceHeight; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(int(a[i * 3 + c]) - int(b[i * 3 + c]));
            sum += d;
            worst = d > worst ? d : worst;
        }
        offCount += worst > 32;
    }
    return {sum / (SurfaceWidth * SurfaceHeight * 3.0), offCount / double(SurfaceWidth * SurfaceHeight)};
}

inline bool LampShown(const Frame& f)
{
    const uint8_t* p = &f[(50 * SurfaceWidth + 50) * 3];
    return p[0] > 150 && p[1] < 100;
}

inline bool GlowShown(const Frame& f)
{
    return f[(3 * SurfaceWidth + 3) * 3] < 96;
}

// The needle's angle in a capture: the centroid of what differs from the needle-less frame,
// between radius 30 and 100 about the pivot, corrected for the axis lying 2 pixels off it.
inline bool NeedleAngle(const Frame& f, const Frame& bare, double* angle)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < SurfaceHeight; ++y)
        for (int x = 0; x < SurfaceWidth; ++x) {
            double dx = x + 0.5 - 147.5, dy = y + 0.5 - 147.5;
            double r = std::sqrt(dx * dx + dy * dy);
            if (r < 30 || r > 100)
                continue;
            const uint8_t* p = &f[(y * SurfaceWidth + x) * 3];
            const uint8_t* q = &bare[(y * SurfaceWidth + x) * 3];
            if (p[0] > 200 && p[1] > 200 && p[2] > 200 && std::abs(int(p[1]) - int(q[1])) > 60) {
                sx += dx;
                sy += dy;
                ++n;
            }
        }
    if (n < 40)
        return false;
    sx /= n;
    sy /= n;
    double a = std::atan2(-sy, -sx);
    for (int i = 0; i < 3; ++i)
        a = std::atan2(-(sy + 2 * std::cos(a)), -(sx - 2 * std::sin(a)));
    *angle = a * 180 / 3.14159265358979;
    return true;
}

inline double AngleDistance(double a, double b)
{
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// The settings file as the gauge writes it, with the default light option.
inline std::string SettingsText(int x, int y)
{
    return "[system]\r\nlight = 1\r\nPosWindowX = " + std::to_string(x) + "\r\nPosWindowY = " +
           std::to_string(y) + "\r\n";
}

inline std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class GaugeProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        char name[64];
        std::snprintf(name, sizeof name, "tovaline-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        folder = std::string(temp) + name;
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        settings = folder + "\\Corvelle.ini";
    }
    // Whatever a test put in its folder goes with it, read-only or not.
    void TearDown() override
    {
        gauge.Kill();
        emulator.Kill();
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string path = folder + "\\" + found.cFileName;
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileA(path.c_str());
                }
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

    // Starts the gauge (or a copy of it) and waits for its window.
    HWND StartGauge(const std::string& exe = TOVALINE_GAUGE_PATH)
    {
        gauge.Kill();
        if (!gauge.Start(exe, "", folder))
            return nullptr;
        HWND window = nullptr;
        WaitFor([&] { return (window = FindTopWindow(gauge.id, GaugeTitle)) != nullptr; });
        return window;
    }

    void StartEmulator(const std::string& options)
    {
        ASSERT_TRUE(emulator.Start(TOVALINE_EMULATOR_PATH, options, "", true));
        std::string line = emulator.ReadLine();
        ASSERT_EQ(0u, line.rfind("ready", 0)) << "emulator said: " << line;
    }

    // Waits until the shown frame satisfies done(frame).
    template <typename Done>
    bool WaitForFrame(HWND window, Done done, Frame* last, DWORD deadlineMs = ChildDeadlineMs)
    {
        return WaitFor([&] { return Capture(window, last) && done(*last); }, deadlineMs);
    }

    // Moves the window as a user would and returns once the gauge has seen the move: a message
    // sent after the move is handled after it.
    bool MoveGauge(HWND window, int x, int y)
    {
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT moved;
        if (!WaitFor([&] { GetWindowRect(window, &moved); return moved.left == x && moved.top == y; }))
            return false;
        DWORD_PTR answer = 0;
        return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, ChildDeadlineMs, &answer) != 0;
    }

    bool CloseGauge(HWND window, DWORD* exitCode)
    {
        PostMessageA(window, WM_CLOSE, 0, 0);
        return gauge.WaitForExit(exitCode);
    }

    std::string folder;
    std::string settings;
    ChildProcess gauge;
    ChildProcess emulator;
};
