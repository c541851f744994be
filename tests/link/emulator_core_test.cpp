// The emulator's portable half: what its profiles serve, that its handshake items survive the
// client's write, that its serving stays inside the area, and its command parsing.
#include "tools/emulator/emulator_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads four bytes through memcpy, so it works at any offset into an item table or a list whatever
// the alignment. The value comes out in host byte order.
uint32_t Get32(const uint8_t* at)
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// The matching store, used to build record headers by hand.
void Put32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

// Every test starts from a freshly reset emulator state, so commands from one test never carry
// into another.
class EmulatorCoreTest : public ::testing::Test {
protected:
    void SetUp() override { EmulatorReset(&state); }

    // Only whether the emulator accepted the line matters here. The reply text and the quit flag
    // are thrown away.
    bool Run(const char* line)
    {
        char reply[256];
        bool quit = false;
        return EmulatorCommand(&state, line, reply, sizeof reply, &quit);
    }

    // Advances the profiles to the given time and reads back what a client would get: the vertical
    // speed item as a signed raw value, converted to ft/min. Under "vs-profile climb" with "period
    // 10", a time of 5 gives 3000, half of 6000.
    double ServedFpm(double seconds)
    {
        EmulatorUpdateProfiles(&state, seconds);
        return EmulatorFpmFromRaw(int32_t(Get32(state.items + EmulatorVerticalSpeedItem)));
    }

    EmulatorState state;
};

// Raw units are m/s times 256, rounded to the nearest. For example, -6000 ft/min is -30.48 m/s,
// and times 256 that is -7802.88, which rounds to -7803. Going back, 256 raw is 1 m/s, about
// 196.85 ft/min.
TEST_F(EmulatorCoreTest, UnitsConvertBothWays)
{
    EXPECT_EQ(EmulatorRawFromFpm(0), 0);
    EXPECT_EQ(EmulatorRawFromFpm(1000), 1300); // 1000 ft/min = 5.08 m/s
    EXPECT_EQ(EmulatorRawFromFpm(-6000), -7803);
    EXPECT_NEAR(EmulatorFpmFromRaw(256), 196.85, 0.01);
}

// Climb rises from 0 toward 6000 over the period and is still 6000 at 25 s. Descent mirrors it.
// Oscillate matches a sine of the period: it peaks at a quarter (2.5 s), bottoms at three quarters
// and is back to 0 at 10 s.
TEST_F(EmulatorCoreTest, ProfilesServeTheirShapes)
{
    ASSERT_TRUE(Run("vs-fpm 1500"));
    EXPECT_NEAR(ServedFpm(3), 1500, 0.5);
    ASSERT_TRUE(Run("period 10"));
    ASSERT_TRUE(Run("vs-profile climb"));
    EXPECT_NEAR(ServedFpm(0), 0, 0.5);
    EXPECT_NEAR(ServedFpm(5), 3000, 0.5);
    EXPECT_NEAR(ServedFpm(25), 6000, 0.5);
    ASSERT_TRUE(Run("vs-profile descent"));
    EXPECT_NEAR(ServedFpm(5), -3000, 0.5);
    ASSERT_TRUE(Run("vs-profile oscillate"));
    EXPECT_NEAR(ServedFpm(2.5), 6000, 0.5);
    EXPECT_NEAR(ServedFpm(7.5), -6000, 0.5);
    EXPECT_NEAR(ServedFpm(10), 0, 0.5);
}

// A steady "on" serves 1 whatever the time. Toggling with a 2 s period serves 0 at 1 s and 1 at 3
// s.
TEST_F(EmulatorCoreTest, LightsSteadyOrToggling)
{
    ASSERT_TRUE(Run("lights on"));
    EmulatorUpdateProfiles(&state, 0);
    EXPECT_EQ(state.items[EmulatorLightsItem], 1);
    ASSERT_TRUE(Run("lights toggle"));
    ASSERT_TRUE(Run("lights-period 2"));
    EmulatorUpdateProfiles(&state, 1);
    EXPECT_EQ(state.items[EmulatorLightsItem], 0);
    EmulatorUpdateProfiles(&state, 3);
    EXPECT_EQ(state.items[EmulatorLightsItem], 1);
}

// The console's first line tells a user what a gauge will show; it starts with "ready", which
// the scripts and tests wait for.
TEST_F(EmulatorCoreTest, ReadyLineSaysWhatAGaugeWillShow)
{
    // The commands run after a reset, and the phrases the resulting ready line must contain.
    struct Case {
        std::vector<const char*> commands;
        std::vector<const char*> said;
    };
    const Case cases[] = {
        {{}, {"level flight (0 ft/min)", "no amber glow (panel lights off)", "red lamp goes out"}},
        {{"vs-fpm 1000", "lights on"}, {"a steady climb of 1,000 ft/min", "amber glow of the panel lights on"}},
        {{"vs-fpm -2500"}, {"a steady descent of 2,500 ft/min"}},
        {{"vs-profile climb", "period 30"}, {"a climb growing to 6,000 ft/min over 30 s"}},
        {{"vs-profile descent", "amplitude-fpm 800"}, {"a descent growing to 800 ft/min"}},
        {{"vs-profile oscillate", "lights toggle", "lights-period 5"},
         {"climbs and descents up to 6,000 ft/min, one cycle every 20 s", "comes and goes every 5 s"}},
        {{"mode noanswer"}, {"test mode noanswer", "may keep its red lamp lit", "\"mode normal\""}},
    };
    for (const Case& c : cases) {
        // Reset per case, so each case's line reflects only its own commands.
        EmulatorReset(&state);
        for (const char* command : c.commands)
            ASSERT_TRUE(Run(command)) << command;
        char line[512];
        // The window class string is only echoed into the line, as the "(window class FS98MAIN)"
        // check shows.
        EmulatorReadyLine(&state, "FS98MAIN", line, sizeof line);
        std::string text = line;
        SCOPED_TRACE(text);
        // rfind from position 0 can only match at the start, so this checks the prefix.
        EXPECT_EQ(text.rfind("ready: ", 0), 0u);
        EXPECT_NE(text.find("(window class FS98MAIN)"), std::string::npos);
        for (const char* part : c.said)
            EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part;
        // A line that filled the buffer to its last usable byte may have been cut to fit. Staying
        // below 511 characters shows the whole text fitted.
        EXPECT_LT(text.size(), sizeof line - 1) << "cut short";
    }
}

// The list reads 4 bytes at 0x3308 into its data at bytes 16..19, then writes 2002 (0x07D2) to
// 0x330A, the upper half of that same item. The zero-filled rest of the area ends the list. Both
// passes read 0xFADE0008, so the write never reaches the mark, yet both writes are counted.
TEST_F(EmulatorCoreTest, HandshakeValuesSurviveTheClientsWrite)
{
    std::vector<uint8_t> area(0x8000, 0);
    const uint8_t list[] = {1, 0, 0, 0, 0x08, 0x33, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            2, 0, 0, 0, 0x0A, 0x33, 0, 0, 2, 0, 0, 0, 0xD2, 0x07};
    for (int pass = 0; pass < 2; ++pass) {
        // Serving fills the read's data in place, so the list is copied afresh for each pass.
        std::memcpy(area.data(), list, sizeof list);
        EXPECT_EQ(EmulatorServe(&state, area.data(), uint32_t(area.size())), 1u);
        EXPECT_EQ(Get32(&area[16]), 0xFADE0008u);
    }
    EXPECT_EQ(state.handshakeWrites, 2u);
}

// The list holds a 20-byte read, a 14-byte write, a 17-byte read and the end marker. Before any
// list is served, the reply is the bare word. Afterwards it names each read's destination in hex
// without leading zeros, in list order, with 0 for a read with none.
TEST_F(EmulatorCoreTest, DestinationsCommandTellsTheLastListsReadDestinations)
{
    // Two reads around a write: destination fields 0x0804A010 and 0 (none).
    const uint8_t list[] = {1, 0, 0, 0, 0xC8, 0x02, 0, 0, 4, 0, 0, 0, 0x10, 0xA0, 0x04, 0x08, 0, 0, 0, 0,
                            2, 0, 0, 0, 0x00, 0x40, 0, 0, 2, 0, 0, 0, 0, 0,
                            1, 0, 0, 0, 0x80, 0x02, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0};
    std::vector<uint8_t> area(list, list + sizeof list);
    char reply[256];
    bool quit = false;
    ASSERT_TRUE(EmulatorCommand(&state, "destinations", reply, sizeof reply, &quit));
    EXPECT_STREQ(reply, "destinations");
    EXPECT_EQ(EmulatorServe(&state, area.data(), uint32_t(area.size())), 1u);
    ASSERT_TRUE(EmulatorCommand(&state, "destinations", reply, sizeof reply, &quit));
    EXPECT_STREQ(reply, "destinations 804A010 0");
}

TEST_F(EmulatorCoreTest, ServingStaysInsideTheArea)
{
    // A list with no end marker whose last record claims more than is left.
    std::vector<uint8_t> area(64, 0);
    // The first record, a 4-byte read of offset 0, fills bytes 0..19. The second, at 20, claims
    // 100 bytes of data that would end at byte 136 of a 64-byte area. Serving still answers 1.
    Put32(&area[0], 1);
    Put32(&area[8], 4);
    Put32(&area[20], 1);
    Put32(&area[28], 100);
    EXPECT_EQ(EmulatorServe(&state, area.data(), uint32_t(area.size())), 1u);
    // A 12-byte write whose header and data fill all 24 bytes, leaving no room for an end marker.
    // Its answer is not compared; only that serving returns is at stake.
    std::vector<uint8_t> full(24, 0);
    Put32(&full[0], 2);
    Put32(&full[8], 12);
    EmulatorServe(&state, full.data(), uint32_t(full.size()));
}

// Offsets and bytes in the good lines are hex: "poke 100 1 2 ff" stores 1, 2 and 0xFF from item
// 0x100 on, so 0x102 holds 0xFF. "kind 12" stores twelve, as checked below.
TEST_F(EmulatorCoreTest, CommandsCheckTheirArguments)
{
    const char* good[] = {"vs-raw -256", "mode answer0", "mode normal", "version 19980004",
                          "mark FADE", "kind 12", "poke 100 1 2 ff", "stats", "lights 0",
                          "unknown-type-record 0"};
    for (const char* line : good)
        EXPECT_TRUE(Run(line)) << line;
    const char* bad[] = {"", "vs-fpm", "vs-fpm fast", "vs-fpm 1 2", "mode sulk",
                         "vs-profile zigzag", "period 0", "period -1", "lights dim",
                         "version 1FFFFFFFF", "kind 70000", "poke FFFF 1 2", "fly"};
    for (const char* line : bad)
        EXPECT_FALSE(Run(line)) << line;
    // The refused "kind 70000" ran after "kind 12" and left the 12 in place, so a rejected command
    // changes nothing here.
    EXPECT_EQ(state.kind, 12);
    EXPECT_EQ(state.items[0x102], 0xFF);

    char reply[256];
    bool quit = false;
    // "quit" is accepted and raises the quit flag rather than failing.
    EXPECT_TRUE(EmulatorCommand(&state, "quit", reply, sizeof reply, &quit));
    EXPECT_TRUE(quit);
}

} // namespace
