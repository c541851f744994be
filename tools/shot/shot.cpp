// tovaline_shot: waits for the gauge's window, writes a PNG of what its client area shows, and
// can then close the gauge the way a user does, through the window's close command.
#include "tools/png/png_write.h"
#include "tools/shot/window_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char Usage[] =
    "usage: tovaline_shot [--wait SECONDS] [--out FILE.png] [--close]\n"
    "\n"
    "Finds the window \"Tovaline - 1.03\", waits SECONDS (default 5) so the gauge shows the\n"
    "link's readings, writes its 290 x 290 client area to FILE.png when --out is given, and with\n"
    "--close asks the gauge to close (as its close button does), waits up to 60 s until it has\n"
    "ended and prints the exit code that Windows reports for it.\n"
    "Exit code 0 on success, 1 when the window is not found, the picture cannot be written, or\n"
    "the gauge closed does not end, or ends with an exit code other than 0; 2 for bad arguments.\n";

static int Fail(const std::string& message)
{
    std::fprintf(stderr, "tovaline_shot: %s\n(see tovaline_shot --help)\n", message.c_str());
    return 2;
}

int main(int argc, char** argv)
{
    double waitS = 5;
    std::string out;
    bool close = false;
    // --close and --help stand alone, while --wait and --out consume the next argument.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--close") {
            close = true;
        } else if (arg == "--wait" || arg == "--out") {
            if (i + 1 >= argc)
                return Fail("missing value after " + arg);
            const char* value = argv[++i];
            if (arg == "--out") {
                out = value;
                continue;
            }
            char* end = nullptr;
            waitS = std::strtod(value, &end);
            // The range bounds the later sleep to at most an hour. Empty or trailing text such as
            // "5s" is refused.
            if (end == value || *end != '\0' || waitS < 0 || waitS > 3600)
                return Fail(std::string("--wait wants seconds from 0 to 3600, not '") + value + "'");
        } else {
            return Fail("unknown option " + arg);
        }
    }

    HWND window = nullptr;
    // The window is polled for up to 300 tries, 100 ms apart, so about 30 s before giving up with
    // exit code 1.
    for (int tries = 0; tries < 300 && !window; ++tries) {
        window = FindTopWindow(0, "Tovaline - 1.03");
        if (!window)
            Sleep(100);
    }
    if (!window) {
        std::fprintf(stderr, "tovaline_shot: no gauge window found\n");
        return 1;
    }
    // The wait is converted to milliseconds, so 2.5 becomes 2500 and any fraction of a millisecond
    // is dropped.
    Sleep(static_cast<DWORD>(waitS * 1000));
    if (!out.empty()) {
        std::vector<uint8_t> rgb;
        // The 290 x 290 client area comes back as packed RGB rows, the layout RgbaFromRgb reads. A
        // failed capture and a failed write are reported alike.
        if (!CaptureClient(window, 290, 290, &rgb) || !WritePngFile(out, RgbaFromRgb(rgb.data(), 290, 290))) {
            std::fprintf(stderr, "tovaline_shot: cannot capture the window into %s\n", out.c_str());
            return 1;
        }
        std::printf("tovaline_shot: wrote %s\n", out.c_str());
    }
    if (close) {
        // The exit code comes from Windows, not from the loader's status: Wine's server ends a
        // process whose threads have all ended but which is slow to go (a busy machine) with
        // SIGKILL, after the program has ended as it should.
        DWORD process = 0;
        // The process id is read from the window before the close is posted, while the window
        // still exists.
        GetWindowThreadProcessId(window, &process);
        // The handle is opened before the close. Holding it keeps the process object, so its exit
        // code stays readable after it ends. SYNCHRONIZE serves the wait and the query right
        // serves the exit code.
        HANDLE handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
        // Without the handle the close is never posted, and the gauge is left running.
        if (!handle) {
            std::fprintf(stderr, "tovaline_shot: cannot open the gauge's process %lu (error %lu)\n",
                         static_cast<unsigned long>(process), static_cast<unsigned long>(GetLastError()));
            return 1;
        }
        // PostMessageA queues the close as the close button does and returns without waiting for
        // it.
        PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD waited = WaitForSingleObject(handle, 60000);
        DWORD code = 0;
        // A timeout, a failed wait or an unreadable code all leave the ending unknown.
        bool known = waited == WAIT_OBJECT_0 && GetExitCodeProcess(handle, &code);
        // The handle is closed before reporting, whichever way the wait went.
        CloseHandle(handle);
        if (!known) {
            std::fprintf(stderr, "tovaline_shot: the gauge did not end within 60 s of the close\n");
            return 1;
        }
        std::printf("tovaline_shot: the gauge ended with exit code %lu\n", static_cast<unsigned long>(code));
        // The code is printed first, then any nonzero code fails the run with 1.
        if (code != 0)
            return 1;
    }
    return 0;
}
