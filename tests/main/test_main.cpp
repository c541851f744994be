// The main of every test program: GoogleTest's, which also writes the program's exit code into
// the file that TOVALINE_EXIT_CODE_FILE names, as main returns. Under Wine the runner (wine-run)
// reads it when the loader ends by a signal: Wine's server ends with SIGKILL a process whose
// threads have all ended but which is slow to go, as on a busy machine. Only a return from main
// writes it, so a program killed while it runs leaves the file empty and still fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    // Read once and taken out of the environment, so that a program this one starts (a test's
    // child) cannot write it.
    std::string codeFile;
    if (const char* named = std::getenv("TOVALINE_EXIT_CODE_FILE")) {
        codeFile = named;
#ifdef _WIN32
        _putenv("TOVALINE_EXIT_CODE_FILE=");
#else
        unsetenv("TOVALINE_EXIT_CODE_FILE");
#endif
    }
    testing::InitGoogleTest(&argc, argv);
    int code = RUN_ALL_TESTS();
    if (!codeFile.empty()) {
        FILE* file = std::fopen(codeFile.c_str(), "wb");
        if (!file || std::fprintf(file, "%d\n", code) < 0 || std::fclose(file) != 0)
            std::fprintf(stderr, "test main: cannot write the exit code into %s\n", codeFile.c_str());
    }
    return code;
}
