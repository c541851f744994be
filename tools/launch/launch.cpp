// tovaline_launch: runs one Windows program with this process's standard handles, waits for it,
// writes the exit code that Windows gives it into a file, and ends with that code itself.
// Under Wine a process whose threads have all ended is ended by SIGKILL when its loader is slow
// to go (a busy machine), so the loader's status can say 137 for a program that ended with 0;
// the test runner (wine-run) reads the file instead. Limits: one program, no job control; the
// program gets a command line rebuilt from the arguments by the C runtime's quoting rules.
#include <windows.h>

#include <cstdio>
#include <string>

static const char Usage[] =
    "usage: tovaline_launch CODE_FILE PROGRAM [ARGUMENT...]\n"
    "\n"
    "Runs PROGRAM with the ARGUMENTs, its standard input, output and error being this\n"
    "program's, waits until it has ended, writes its exit code (a decimal number and a line\n"
    "end) into CODE_FILE and ends with the same exit code. Exit code 125 when PROGRAM cannot\n"
    "be started or the code cannot be written, 2 for bad arguments.\n";

// One argument quoted so that CommandLineToArgvW and the C runtime give it back unchanged.
static void AppendQuoted(std::wstring* line, const std::wstring& arg)
{
    if (!line->empty())
        line->push_back(L' ');
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(arg);
        return;
    }
    line->push_back(L'"');
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
        line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

// Wide arguments (-municode): a path or an argument keeps every character.
int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && (std::wstring(argv[1]) == L"--help" || std::wstring(argv[1]) == L"-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "tovaline_launch: wants a code file and a program\n(see tovaline_launch --help)\n");
        return 2;
    }
    std::wstring line;
    for (int i = 2; i < argc; ++i)
        AppendQuoted(&line, argv[i]);

    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(argv[2], &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
        std::fprintf(stderr, "tovaline_launch: cannot start %ls (error %lu)\n", argv[2], GetLastError());
        return 125;
    }
    CloseHandle(child.hThread);
    DWORD code = 125;
    if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(child.hProcess, &code)) {
        std::fprintf(stderr, "tovaline_launch: cannot learn how %ls ended (error %lu)\n", argv[2], GetLastError());
        return 125;
    }
    CloseHandle(child.hProcess);

    FILE* file = _wfopen(argv[1], L"wb");
    bool written = file && std::fprintf(file, "%lu\n", code) > 0;
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "tovaline_launch: cannot write the exit code into %ls\n", argv[1]);
        return 125;
    }
    return static_cast<int>(code);
}
