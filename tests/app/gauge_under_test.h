// The real gauge program under Wine, seen from outside as a user sees it: a fixture that starts
// it in a folder of its own (beside the emulator when a test wants a data server), captures what
// its window shows and compares it with the software layer's frame for the same state.
// For the Windows test programs only.
#pragma once

#include "platform/sprite_layer.h"
#include "tools/child/child_process.h"
#include "tools/frame_check/frame_check.h"
#include "tools/shot/window_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

constexpr char GaugeTitle[] = "Tovaline - 1.03";

inline bool Capture(HWND window, Frame* rgb)
{
    return CaptureClient(window, SurfaceWidth, SurfaceHeight, rgb);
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

    // Starts the gauge (or a copy of it) and waits for its window. Null, with a failure that
    // says why (the system's reason, the gauge's exit code), when none came.
    HWND StartGauge(const std::string& exe = TOVALINE_GAUGE_PATH)
    {
        gauge.Kill();
        const DWORD start = GetTickCount();
        if (!gauge.Start(exe, "", folder)) {
            ADD_FAILURE() << "the gauge " << gauge.Describe();
            return nullptr;
        }
        HWND window = nullptr;
        // A gauge that has ended shows no window any more: no use waiting for one.
        WaitFor([&] { return (window = FindTopWindow(gauge.id, GaugeTitle)) != nullptr || gauge.Ended(); });
        if (!window)
            window = FindTopWindow(gauge.id, GaugeTitle);
        if (!window)
            ADD_FAILURE() << "no window of the gauge (process " << gauge.id << ") within " << GetTickCount() - start
                          << " ms of its start; the gauge " << gauge.Describe();
        return window;
    }

    void StartEmulator(const std::string& options)
    {
        ASSERT_TRUE(emulator.Start(TOVALINE_EMULATOR_PATH, options, "", true)) << "the emulator " << emulator.Describe();
        std::string line = emulator.ReadLine();
        ASSERT_EQ(0u, line.rfind("ready", 0)) << "emulator said: \"" << line << "\"; the emulator " << emulator.Describe();
    }

    // Waits until the shown frame satisfies done(frame).
    template <typename Done>
    bool WaitForFrame(HWND window, Done done, Frame* last, DWORD deadlineMs = ChildDeadlineMs)
    {
        return WaitFor([&] { return Capture(window, last) && done(*last); }, deadlineMs);
    }

    // Waits until the shown frame is the software layer's for the same state (expected).
    bool ShowsFrame(HWND window, const Frame& expected, Difference* d)
    {
        Frame shown;
        return WaitForFrame(window, [&](const Frame& f) {
            *d = Compare(f, expected);
            return d->mean < 3 && d->farShare < 0.01;
        }, &shown);
    }

    // Waits until the needle stands at the expected angle, without the lamp.
    bool NeedleAt(HWND window, double expected, double* angle, Frame* shown)
    {
        Frame bare = Reference(0, false, false, false);
        return WaitForFrame(window, [&](const Frame& f) {
            return !LampShown(f) && NeedleAngle(f, bare, angle) && AngleDistance(*angle, expected) < 2;
        }, shown);
    }

    // Moves the window as a user would and returns once the gauge has seen the move: a message
    // sent after the move is handled after it. The move is asked for without waiting for the
    // gauge's answer, which a gauge that has stopped answering would never give; every wait
    // here has a deadline.
    bool MoveGauge(HWND window, int x, int y)
    {
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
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
