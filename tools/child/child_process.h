// Programs of this build started by the Windows tests and tools: the gauge in a working folder
// of the caller's own, and the data-server emulator with its command pipe. Every child is ended
// by its owner's destructor, so a failed assertion leaves nothing running. What became of a
// child (the system's reason it could not be started, its exit code) is kept for the failure
// messages.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

constexpr DWORD ChildDeadlineMs = 30000;

// The system's text for an error code, with the code: "error 2 (The system cannot find the
// file specified.)".
inline std::string SystemErrorText(DWORD error)
{
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = 0;
    char code[32];
    std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(error));
    return n > 0 ? std::string(code) + " (" + text + ")" : std::string(code);
}

// Under Wine a Unix path is reached through drive Z:.
inline std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        path = "Z:" + path;
    }
    return path;
}

struct ChildProcess {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE toChild = nullptr;
    HANDLE fromChild = nullptr;
    std::string pending;
    std::string started;   // the command line of the last start
    DWORD startError = 0;  // why the last start failed, 0 when it did not

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // withPipes gives the child a stdin and stdout of ours.
    bool Start(const std::string& exe, const std::string& options, const std::string& folder,
               bool withPipes = false)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        std::string command = "\"" + WindowsPath(exe) + "\" " + options;
        started = options.empty() ? command.substr(0, command.size() - 1) : command;
        startError = 0;
        if (withPipes) {
            if (!CreatePipe(&childIn, &toChild, &inherit, 0) || !CreatePipe(&fromChild, &childOut, &inherit, 0)) {
                startError = GetLastError();
                if (childIn)
                    CloseHandle(childIn);
                return false;
            }
            SetHandleInformation(toChild, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = childIn;
            startup.hStdOutput = childOut;
            startup.hStdError = childOut;
        }
        PROCESS_INFORMATION info = {};
        BOOL made = CreateProcessA(nullptr, &command[0], nullptr, nullptr, withPipes,
                                   withPipes ? CREATE_NO_WINDOW : 0,
                                   nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &info);
        if (!made)
            startError = GetLastError();
        if (childIn)
            CloseHandle(childIn);
        if (childOut)
            CloseHandle(childOut);
        if (!made)
            return false;
        process = info.hProcess;
        id = info.dwProcessId;
        CloseHandle(info.hThread);
        return true;
    }

    // The next line the child wrote, or "" when none came before the deadline.
    std::string ReadLine()
    {
        DWORD start = GetTickCount();
        for (;;) {
            size_t end = pending.find('\n');
            if (end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            DWORD available = 0;
            if (!fromChild || !PeekNamedPipe(fromChild, nullptr, 0, nullptr, &available, nullptr))
                return "";
            if (available > 0) {
                char buffer[512];
                DWORD got = 0;
                if (!ReadFile(fromChild, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr))
                    return "";
                pending.append(buffer, got);
                continue;
            }
            if (GetTickCount() - start > ChildDeadlineMs)
                return "";
            Sleep(10);
        }
    }

    // Sends one command line and returns the child's answer.
    std::string Command(const std::string& line)
    {
        std::string text = line + "\n";
        DWORD written = 0;
        if (!toChild || !WriteFile(toChild, text.data(), DWORD(text.size()), &written, nullptr))
            return "";
        return ReadLine();
    }

    // The child has ended (or was never started).
    bool Ended() const { return !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

    // What became of the child, for a failure message: the system's reason when it could not
    // be started, its exit code when it has ended, or that it still runs.
    std::string Describe() const
    {
        if (!process) {
            if (startError == 0)
                return "not started";
            return "could not be started (" + started + "): " + SystemErrorText(startError);
        }
        DWORD code = 0;
        if (!Ended())
            return "still running";
        if (!GetExitCodeProcess(process, &code))
            return "ended, exit code unknown: " + SystemErrorText(GetLastError());
        char text[64];
        std::snprintf(text, sizeof text, "ended with exit code %lu (0x%08lX)", static_cast<unsigned long>(code),
                      static_cast<unsigned long>(code));
        return text;
    }

    // Waits for the child's end; false when it is still running at the deadline.
    bool WaitForExit(DWORD* exitCode, DWORD deadlineMs = ChildDeadlineMs)
    {
        if (!process || WaitForSingleObject(process, deadlineMs) != WAIT_OBJECT_0)
            return false;
        GetExitCodeProcess(process, exitCode);
        return true;
    }

    void Kill()
    {
        if (process) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, ChildDeadlineMs);
            CloseHandle(process);
            process = nullptr;
        }
        for (HANDLE* pipe : {&toChild, &fromChild}) {
            if (*pipe)
                CloseHandle(*pipe);
            *pipe = nullptr;
        }
        pending.clear();
    }
};

// Polls until done() holds or the deadline passes.
template <typename Done>
bool WaitFor(Done done, DWORD deadlineMs = ChildDeadlineMs)
{
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > deadlineMs)
            return false;
        Sleep(20);
    }
    return true;
}
