// The real Win32 link client against the emulator program, each test with an emulator of its
// own started here and always ended in TearDown. Runs under Wine in the cross-built tree.
#include "link/sim_link.h"

#include "tools/child/child_process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Drives the link client's open, queue and process calls against a separately started emulator
// process. The emulator's behaviour is set by command-line options and can be changed mid-test by
// one-line commands on its stdin, which it answers on its stdout. The fixture wraps one
// ChildProcess, and SimLink calls come only after Start has read the emulator's "ready" line.
// Table-driven tests start and stop an emulator for each row inside a single test. DeadlineMs
// bounds the polling wait for the server window to disappear.
const DWORD DeadlineMs = ChildDeadlineMs;

class EmulatorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Closing before killing resets the client's link state even when a test aborted midway on
        // an ASSERT, so the next test opens from scratch.
        SimLinkClose();
        Stop();
    }

    // Starts the emulator with these options and waits for its "ready" line.
    void Start(const std::string& options)
    {
        // Because ASSERT sits in a void helper, a failure returns from Start only; the calling
        // test itself carries on.
        ASSERT_TRUE(emulator.Start(TOVALINE_EMULATOR_PATH, options, "", true))
            << options << ": the emulator " << emulator.Describe();
        std::string line = ReadLine();
        // rfind with position 0 tests for a "ready" prefix, so text after the word is allowed.
        ASSERT_EQ(line.rfind("ready", 0), 0u) << "emulator said: \"" << line << "\"; the emulator " << emulator.Describe();
    }

    void Stop() { emulator.Kill(); }
    std::string ReadLine() { return emulator.ReadLine(); }
    std::string Command(const std::string& line) { return emulator.Command(line); }
    bool WaitForExit(DWORD* exitCode) { return emulator.WaitForExit(exitCode); }

    ChildProcess emulator;
};

TEST_F(EmulatorTest, OpenAndBatchesRoundTrip)
{
    Start("--vs-raw 256 --lights on --kind 8");
    LinkResult result = 99;
    ASSERT_TRUE(SimLinkOpen(0, &result));
    EXPECT_EQ(result, LinkOk);
    EXPECT_EQ(SimLinkInspect().serverKind, 8u);
    EXPECT_EQ(SimLinkInspect().serverVersion, 0x19980005u);
    // The emulator's stats must show the handshake took exactly one write; find lets other
    // counters share the line.
    EXPECT_NE(Command("stats").find("handshake-writes 1"), std::string::npos);

    int32_t vs = 0;
    uint8_t lights = 0;
    const uint32_t written = 0xC0FFEE11;
    uint32_t echo = 0;
    ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
    ASSERT_TRUE(SimLinkQueueRead(0x0280, 1, &lights, &result));
    ASSERT_TRUE(SimLinkQueueWrite(0x4000, 4, &written, &result));
    ASSERT_TRUE(SimLinkQueueRead(0x4000, 4, &echo, &result));
    // A read queued with no destination, which the "destinations" reply below expects to report as
    // 0.
    ASSERT_TRUE(SimLinkQueueRead(0x4000, 2, nullptr, &result));
    ASSERT_TRUE(SimLinkProcess(&result));
    EXPECT_EQ(result, LinkOk);
    EXPECT_EQ(vs, 256);
    EXPECT_EQ(lights, 1);
    EXPECT_EQ(echo, written);
    // The server saw each read's destination address (its low 32 bits in a 64-bit client).
    char seen[128];
    // %X prints without leading zeros, so a 64-bit address 0x00007FF600012345 gives "12345", its
    // low 32 bits.
    std::snprintf(seen, sizeof seen, "destinations %X %X %X 0",
                  unsigned(uint32_t(reinterpret_cast<uintptr_t>(&vs))),
                  unsigned(uint32_t(reinterpret_cast<uintptr_t>(&lights))),
                  unsigned(uint32_t(reinterpret_cast<uintptr_t>(&echo))));
    EXPECT_EQ(Command("destinations"), seen);

    // The emulator is reconfigured on a link that is already open, and the same reads are then
    // repeated without reopening.
    EXPECT_EQ(Command("vs-fpm -1000"), "ok vs-fpm -1000");
    EXPECT_EQ(Command("lights off"), "ok lights off");
    ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
    ASSERT_TRUE(SimLinkQueueRead(0x0280, 1, &lights, &result));
    ASSERT_TRUE(SimLinkProcess(&result));
    EXPECT_EQ(vs, -1300);
    EXPECT_EQ(lights, 0);
}

TEST_F(EmulatorTest, FallbackClassIsFound)
{
    Start("--class FS98MAIN");
    LinkResult result = 99;
    ASSERT_TRUE(SimLinkOpen(0, &result));
    EXPECT_EQ(result, LinkOk);
    // The emulator is started with the fallback class name, so the client's recorded window must
    // be the one FindWindowExA finds under that class.
    EXPECT_EQ(reinterpret_cast<HWND>(SimLinkInspect().serverWindow),
              FindWindowExA(nullptr, nullptr, "FS98MAIN", nullptr));
}

// One open attempt: the emulator options, the kind passed to SimLinkOpen, and the result it must
// report.
struct RefusalCase {
    const char* options;
    uint32_t simulatorKind;
    LinkResult expected;
};

// The last row is the control: the same checks pass when version and kind agree, so a row like
// "--kind 8" with 9 fails only on the kind mismatch.
const RefusalCase Refusals[] = {
    {"--mode answer0", 0, LinkErrBadReply},
    {"--mode wrong-version", 0, LinkErrVersion},
    {"--mode wrong-mark", 0, LinkErrVersion},
    {"--class FS98MAIN --mode wrong-version", 0, LinkErrFallbackVersion},
    {"--class FS98MAIN --mark DEAD", 0, LinkErrFallbackVersion},
    {"--kind 8", 9, LinkErrWrongSimulator},
    {"--mode wrong-kind --kind 8", 8, LinkErrWrongSimulator},
    {"--version 19980004", 0, LinkErrVersion},
    {"--version 19980005 --kind 8", 8, LinkOk},
};

TEST_F(EmulatorTest, OpenRefusedByServerFaults)
{
    for (const RefusalCase& c : Refusals) {
        SCOPED_TRACE(c.options);
        Start(c.options);
        LinkResult result = 99;
        // The return value is true exactly when the expected result is LinkOk, and isOpen must
        // agree, so a refused open leaves no half-open link.
        EXPECT_EQ(SimLinkOpen(c.simulatorKind, &result), c.expected == LinkOk);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(SimLinkInspect().isOpen, c.expected == LinkOk);
        // TearDown runs only once after the loop, so each row closes and kills its own emulator
        // before the next row starts another.
        SimLinkClose();
        Stop();
    }
}

TEST_F(EmulatorTest, ExchangeFaultsLeaveTheLinkOpen)
{
    Start("--vs-raw 77 --lights on");
    LinkResult result = 99;
    ASSERT_TRUE(SimLinkOpen(0, &result));

    int32_t vs = 5;
    uint8_t lights = 0;
    // After a bad reply, vs keeps its 5 and the link stays open.
    EXPECT_EQ(Command("mode answer0"), "ok mode answer0");
    ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
    EXPECT_FALSE(SimLinkProcess(&result));
    EXPECT_EQ(result, LinkErrBadReply);
    EXPECT_EQ(vs, 5);
    EXPECT_TRUE(SimLinkInspect().isOpen);

    EXPECT_EQ(Command("mode unknown-type"), "ok mode unknown-type");
    ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
    ASSERT_TRUE(SimLinkQueueRead(0x0280, 1, &lights, &result));
    ASSERT_TRUE(SimLinkProcess(&result));
    EXPECT_EQ(result, LinkOk);
    EXPECT_EQ(vs, 77);
    // Here the batch still reports LinkOk even though only the first record was delivered.
    EXPECT_EQ(lights, 0) << "the record after the unknown type word is not delivered";

    EXPECT_EQ(Command("mode hostile"), "ok mode hostile");
    // Eight rounds in hostile mode must each succeed without closing the link.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
        ASSERT_TRUE(SimLinkQueueRead(0x0280, 1, &lights, &result));
        ASSERT_TRUE(SimLinkProcess(&result));
    }
    EXPECT_TRUE(SimLinkInspect().isOpen);
}

// Nine sends of 2 s each: the one slow test here.
TEST_F(EmulatorTest, ServerThatNeverAnswersInTime)
{
    Start("");
    LinkResult result = 99;
    ASSERT_TRUE(SimLinkOpen(0, &result));
    EXPECT_EQ(Command("mode noanswer"), "ok mode noanswer");
    int32_t vs = 5;
    ASSERT_TRUE(SimLinkQueueRead(0x02C8, 4, &vs, &result));
    EXPECT_FALSE(SimLinkProcess(&result));
    // Either error code is accepted here.
    EXPECT_TRUE(result == LinkErrNoReply || result == LinkErrSendFailed) << result;
    EXPECT_EQ(vs, 5);
    EXPECT_TRUE(SimLinkInspect().isOpen);
    // The failed batch leaves nothing queued, so the next SimLinkProcess starts from an empty
    // queue.
    EXPECT_EQ(SimLinkInspect().queuedBytes, 0u);
}

TEST_F(EmulatorTest, QuitAfterEndsTheServer)
{
    Start("--quit-after 1");
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);
    // The window goes with the process.
    DWORD start = GetTickCount();
    // Polls in 10 ms steps for at most DeadlineMs; the unsigned subtraction stays right if
    // GetTickCount wraps, and the open check below runs even if the deadline ran out.
    while (FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr) && GetTickCount() - start < DeadlineMs)
        Sleep(10);
    LinkResult result = 99;
    EXPECT_FALSE(SimLinkOpen(0, &result));
    EXPECT_EQ(result, LinkErrNoServer);
}

TEST_F(EmulatorTest, QuitCommandEndsTheServer)
{
    Start("");
    EXPECT_EQ(Command("quit"), "ok quit");
    DWORD exitCode = 99;
    ASSERT_TRUE(WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);
}

// Expected exit code and the prefix of the first output line for one command-line case.
struct ArgumentCase {
    const char* options;
    DWORD exitCode;
    const char* firstWords;
};

const ArgumentCase Arguments[] = {
    {"--help", 0, "Usage: tovaline_emulator"},
    {"--mode sulk", 2, "tovaline_emulator: error: bad argument for 'mode'"},
    {"--class OTHER", 2, "tovaline_emulator: --class takes"},
    {"--quit-after soon", 2, "tovaline_emulator: --quit-after takes"},
    {"--fly 3", 2, "tovaline_emulator: error: unknown command 'fly'"},
    {"stray", 2, "tovaline_emulator: not an option: stray"},
    {"--quit", 2, "tovaline_emulator: --quit is a command on stdin only"},
    {"--stats", 2, "tovaline_emulator: --stats is a command on stdin only"},
    {"--destinations", 2, "tovaline_emulator: --destinations is a command on stdin only"},
};

TEST_F(EmulatorTest, HelpAndBadArguments)
{
    for (const ArgumentCase& c : Arguments) {
        SCOPED_TRACE(c.options);
        // Starts the emulator directly rather than through the fixture's Start, since these runs
        // exit without printing "ready".
        ASSERT_TRUE(emulator.Start(TOVALINE_EMULATOR_PATH, c.options, "", true)) << "the emulator " << emulator.Describe();
        DWORD exitCode = 99;
        ASSERT_TRUE(WaitForExit(&exitCode)) << "the emulator " << emulator.Describe();
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(ReadLine().rfind(c.firstWords, 0), 0u);
        Stop();
    }
}


} // namespace
