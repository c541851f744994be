// The Direct3D 9 layer's recovery, driven natively with a scripted driver and a clock that the
// test moves one frame (16 ms) at a time: a device draws for 5 s, is lost, and the driver then
// fails in one way for 10 s before it works again (some rows lose it once more a minute later).
// Whatever it answers, no two resets and no two attempts at a new device come less than a
// second apart, a device that was drawing is reset at its first chance, nothing is tried while
// the system keeps the device lost, resets refused for a second give the device up, a device
// that is reset again and again without showing a frame is replaced, and the gauge draws again
// once the driver works.
#include "platform/device_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t FrameMs = 16;
constexpr uint64_t LossAt = 5000;    // the device is lost at its first presentation from then
constexpr uint64_t StormEnd = 15000; // the driver works again from then
constexpr uint64_t RunEnd = 20000;   // or 5 s after the second loss, where there is one

enum class Loss { NotReset, Broken };

struct Script {
    const char* name;
    Loss loss;           // how the drawing device is lost
    int lostAtFrame;     // in the storm: lost again at this presentation after each reset (0: never)
    bool resetsLost;     // in the storm: each reset refused as lost, then "lost" once, then "not reset"
    int resetRefusals;   // resets refused as lost after each loss, then they go through
    bool resetFails;     // in the storm: resets refused for good
    bool newBroken;      // in the storm: each new device is broken at its first presentation
    bool makeFails;      // in the storm: no new device can be made
    bool newDevice;      // the gauge draws again on a new device, not the one that was lost
    // Added after the rest: rows that leave them out get none of these.
    bool newLost = false;        // in the storm: each new device is lost (may be reset) at its first
                                 // presentation
    uint64_t lostSpellMs = 0;    // after the loss the system keeps the device lost this long before
                                 // it may be reset (DEVICELOST, then DEVICENOTRESET)
    bool readyAfterRefusal = false; // the first reset refused, the device says it can draw again
    uint64_t secondLossAt = 0;   // the device is lost again (may be reset) at its first
                                 // presentation from then (0: never)
    bool resetsPaced = false;    // the layer resets again and again: the shortest gap is judged
    bool makesPaced = false;     // the same for attempts at a new device
};

enum class Phase { Normal, Lost, NotReset, Broken };

// The driver's side, scripted: one device at a time.
struct Driver {
    const Script* script = nullptr;
    uint64_t now = 0;
    Phase phase = Phase::Normal;
    bool haveDevice = false;
    bool lostOnce = false;    // the next check answers "lost" once
    uint64_t lostUntil = 0;   // while Phase::Lost: the system lets the device be reset from then
    int sinceReset = -1;      // presentations since the last reset that went through
    int refusalsLeft = 0;
    bool firstPresent = false; // the device was made and has not presented yet
    bool lossDone = false;
    bool secondLossDone = false;
    uint64_t releaseMs = 0;  // what releasing a device takes, and making one
    uint64_t makeMs = 0;
    uint64_t lossTime = 0;   // the presentation that found the device lost
    uint64_t secondLossTime = 0;
    std::vector<uint64_t> resets, makes, refusals, shownTimes;
} drv;

bool InStorm() { return drv.now < StormEnd; }

DeviceCheck Check()
{
    EXPECT_TRUE(drv.haveDevice) << "checked a device that was released";
    if (drv.lostOnce) {
        drv.lostOnce = false;
        return DeviceCheck::Lost;
    }
    if (drv.phase == Phase::Lost && drv.now >= drv.lostUntil)
        drv.phase = Phase::NotReset;
    switch (drv.phase) {
    case Phase::Normal: return DeviceCheck::Ready;
    case Phase::Lost: return DeviceCheck::Lost;
    case Phase::NotReset: return DeviceCheck::NotReset;
    case Phase::Broken: break;
    }
    return DeviceCheck::Broken;
}

ResetOutcome Reset()
{
    EXPECT_TRUE(drv.haveDevice) << "reset a device that was released";
    drv.resets.push_back(drv.now);
    if (drv.phase == Phase::Broken || (drv.script->resetFails && InStorm())) {
        drv.refusals.push_back(drv.now);
        return ResetOutcome::Failed;
    }
    // A device the system keeps lost cannot be reset, as with Direct3D.
    if (drv.phase == Phase::Lost || (drv.script->resetsLost && InStorm()) || drv.refusalsLeft > 0) {
        if (drv.refusalsLeft > 0) {
            --drv.refusalsLeft;
            if (drv.script->readyAfterRefusal && !drv.secondLossDone)
                drv.phase = Phase::Normal; // it comes back by itself
        } else if (drv.phase != Phase::Lost) {
            drv.lostOnce = true;
        }
        drv.refusals.push_back(drv.now);
        return ResetOutcome::Lost;
    }
    drv.phase = Phase::Normal;
    drv.sinceReset = 0;
    return ResetOutcome::Done;
}

bool Make()
{
    EXPECT_FALSE(drv.haveDevice) << "made a device while one was held";
    drv.makes.push_back(drv.now);
    drv.now += drv.makeMs;
    if (drv.script->makeFails && InStorm())
        return false;
    drv.haveDevice = true;
    drv.phase = Phase::Normal;
    drv.sinceReset = -1;
    drv.firstPresent = true;
    return true;
}

void Release()
{
    drv.haveDevice = false;
    drv.now += drv.releaseMs;
}

uint64_t Now()
{
    return drv.now;
}

const DeviceDriver Scripted = {Check, Reset, Make, Release, Now};

// One presentation: shown, or refused because the device is lost.
bool Present()
{
    const Script& s = *drv.script;
    bool fresh = drv.firstPresent;
    drv.firstPresent = false;
    if (drv.phase != Phase::Normal)
        return false;
    if (!drv.lossDone && drv.now >= LossAt) {
        drv.lossDone = true;
        drv.lossTime = drv.now;
        drv.phase = s.loss == Loss::Broken ? Phase::Broken : s.lostSpellMs > 0 ? Phase::Lost : Phase::NotReset;
        drv.lostUntil = drv.now + s.lostSpellMs;
        drv.refusalsLeft = s.resetRefusals;
        return false;
    }
    if (s.secondLossAt > 0 && !drv.secondLossDone && drv.now >= s.secondLossAt) {
        drv.secondLossDone = true;
        drv.secondLossTime = drv.now;
        drv.phase = Phase::NotReset;
        drv.refusalsLeft = s.resetRefusals;
        return false;
    }
    if (fresh && (s.newBroken || s.newLost) && InStorm()) {
        drv.phase = s.newBroken ? Phase::Broken : Phase::NotReset;
        return false;
    }
    if (drv.sinceReset >= 0 && s.lostAtFrame > 0 && InStorm() && ++drv.sinceReset >= s.lostAtFrame) {
        drv.phase = Phase::NotReset;
        drv.sinceReset = -1;
        return false;
    }
    return true;
}

uint64_t RunEndOf(const Script& script)
{
    return std::max(RunEnd, script.secondLossAt + 5000);
}

// Every frame of the run, as the layer makes them; releasing and making a device take the
// times given.
void RunScript(const Script& script, DeviceRecovery* recovery, uint64_t releaseMs = 0, uint64_t makeMs = 0)
{
    drv = Driver();
    drv.script = &script;
    drv.releaseMs = releaseMs;
    drv.makeMs = makeMs;
    drv.haveDevice = true;
    DeviceOpened(recovery, true, 0);
    for (drv.now = 0; drv.now < RunEndOf(script); drv.now += FrameMs) {
        if (!RecoverDevice(recovery, Scripted, drv.now))
            continue;
        bool shown = Present();
        DevicePresented(recovery, shown);
        if (shown)
            drv.shownTimes.push_back(drv.now);
    }
}

// The shortest time between two events is at least `least`; a pacing over fewer than two
// events proves nothing and fails.
testing::AssertionResult PacedAtLeast(const std::vector<uint64_t>& times, uint64_t least)
{
    if (times.size() < 2)
        return testing::AssertionFailure() << "too few events to judge: " << times.size();
    uint64_t shortest = UINT64_MAX;
    for (size_t i = 1; i < times.size(); ++i)
        shortest = std::min(shortest, times[i] - times[i - 1]);
    if (shortest < least)
        return testing::AssertionFailure() << "the shortest gap is " << shortest << " ms, under " << least;
    return testing::AssertionSuccess();
}

size_t CountIn(const std::vector<uint64_t>& times, uint64_t from, uint64_t end)
{
    size_t n = 0;
    for (uint64_t t : times)
        n += t >= from && t < end;
    return n;
}

uint64_t FirstFrom(const std::vector<uint64_t>& times, uint64_t from)
{
    for (uint64_t t : times)
        if (t >= from)
            return t;
    return UINT64_MAX;
}

const Script Scripts[] = {
    // name, loss, lostAtFrame, resetsLost, resetRefusals, resetFails, newBroken, makeFails, newDevice,
    // then the later fields where a row needs them
    {"lost once, then reset", Loss::NotReset, 0, false, 0, false, false, false, false},
    {"lost again at the first frame after each reset", Loss::NotReset, 1, false, 0, false, false, false, true,
     false, 0, false, 0, true},
    {"lost again at the second frame after each reset", Loss::NotReset, 2, false, 0, false, false, false, false,
     false, 0, false, 0, true},
    {"lost again at the tenth frame after each reset", Loss::NotReset, 10, false, 0, false, false, false, false,
     false, 0, false, 0, true},
    {"lost again at the first frame after each reset and each new device", Loss::NotReset, 1, false, 0, false,
     false, false, true, true, 0, false, 0, true, true},
    {"lost again during each reset, as documented", Loss::NotReset, 0, true, 0, false, false, false, true,
     false, 0, false, 0, true},
    {"one reset refused, then reset", Loss::NotReset, 0, false, 1, false, false, false, false,
     false, 0, false, 0, true},
    {"resets refused as lost five times", Loss::NotReset, 0, false, 5, false, false, false, true,
     false, 0, false, 0, true},
    {"resets refused for good", Loss::NotReset, 0, false, 0, true, false, false, true},
    {"gone, as after a driver reset", Loss::Broken, 0, false, 0, false, false, false, true},
    {"every new device gone at once", Loss::Broken, 0, false, 0, false, true, false, true,
     false, 0, false, 0, false, true},
    {"no new device can be made", Loss::Broken, 0, false, 0, false, false, true, true,
     false, 0, false, 0, false, true},
    {"kept lost by the system for 8 s, then reset", Loss::NotReset, 0, false, 0, false, false, false, false,
     false, 8000},
    {"a reset refused, then it draws; lost again a minute later, a reset refused, then reset", Loss::NotReset,
     0, false, 1, false, false, false, false, false, 0, true, 65000, true},
};

TEST(DeviceRecovery, EveryAttemptIsPacedAndTheDeviceComesBack)
{
    for (const Script& script : Scripts) {
        SCOPED_TRACE(script.name);
        DeviceRecovery recovery;
        RunScript(script, &recovery);

        // One rule for every attempt, whatever the driver answered in between.
        if (script.resetsPaced)
            EXPECT_TRUE(PacedAtLeast(drv.resets, RecoveryIntervalMs)) << "between two resets";
        if (script.makesPaced)
            EXPECT_TRUE(PacedAtLeast(drv.makes, RecoveryIntervalMs)) << "between two attempts at a device";
        // About one attempt of either kind a second, and one more.
        const uint64_t end = RunEndOf(script);
        EXPECT_LE(CountIn(drv.resets, LossAt, end) + CountIn(drv.makes, LossAt, end),
                  (end - LossAt) / RecoveryIntervalMs + 1)
            << drv.resets.size() << " resets and " << drv.makes.size() << " attempts at a device";
        // A device that was drawing is reset (or replaced) at its first chance: the frame after
        // the one whose presentation failed, or the first frame the system lets it be reset.
        // Nothing is tried before.
        std::vector<uint64_t> attempts = drv.resets;
        attempts.insert(attempts.end(), drv.makes.begin(), drv.makes.end());
        std::sort(attempts.begin(), attempts.end());
        EXPECT_EQ(drv.lossTime + std::max(FrameMs, script.lostSpellMs), FirstFrom(attempts, LossAt))
            << "the first attempt after the loss at " << drv.lossTime;
        // The gauge draws again at the end, on the device it should, and after the storm.
        EXPECT_EQ(recovery.state, DeviceState::Ready);
        ASSERT_FALSE(drv.shownTimes.empty()) << "no frame shown";
        EXPECT_GE(drv.shownTimes.back(), end - 2 * FrameMs) << "the last frame shown";
        EXPECT_EQ(script.newDevice, !drv.makes.empty()) << drv.makes.size() << " attempts at a new device";
    }
}

// Resets refused because the device is lost again during each of them, as Direct3D's
// documentation describes: the device says lost in between, which must not restart the count.
// After two refused resets a second apart the device is replaced, about a second after the first
// refusal, and the new one draws.
TEST(DeviceRecovery, ResetsRefusedForASecondGiveTheDeviceUp)
{
    const Script& documented = Scripts[5];
    ASSERT_TRUE(documented.resetsLost) << documented.name;
    DeviceRecovery recovery;
    RunScript(documented, &recovery);
    ASSERT_FALSE(drv.refusals.empty());
    ASSERT_FALSE(drv.makes.empty()) << drv.refusals.size() << " resets refused, no new device";
    const uint64_t firstRefusal = drv.refusals.front(), replaced = drv.makes.front();
    EXPECT_GE(replaced - firstRefusal, RecoveryIntervalMs);
    EXPECT_LE(replaced - firstRefusal, RecoveryIntervalMs + 2 * FrameMs);
    EXPECT_EQ(2u, CountIn(drv.refusals, 0, replaced + 1));
    EXPECT_EQ(1u, drv.makes.size()) << "the new device draws: no other is needed";
    EXPECT_NE(UINT64_MAX, FirstFrom(drv.shownTimes, replaced)) << "no frame shown on the new device";
}

// A device kept lost by the system (a locked screen) is neither reset nor replaced while that
// lasts, however long; once it may be reset, one reset brings it back.
TEST(DeviceRecovery, NothingIsTriedWhileTheSystemKeepsTheDeviceLost)
{
    const Script& spell = Scripts[12];
    ASSERT_GT(spell.lostSpellMs, 0u) << spell.name;
    DeviceRecovery recovery;
    RunScript(spell, &recovery);
    const uint64_t spellEnd = drv.lossTime + spell.lostSpellMs;
    EXPECT_EQ(0u, CountIn(drv.resets, drv.lossTime, spellEnd)) << "resets while the system kept the device lost";
    EXPECT_EQ(0u, drv.makes.size()) << "attempts at a new device";
    EXPECT_EQ(1u, CountIn(drv.resets, spellEnd, UINT64_MAX)) << "resets after the spell";
    EXPECT_EQ(spellEnd, FirstFrom(drv.shownTimes, drv.lossTime)) << "the first frame shown again";
}

// A refused reset is forgotten once the device can draw again: a loss a minute later is met as
// any first loss, with a reset, and one refusal then does not give the device up.
TEST(DeviceRecovery, ARefusalEndsWhenTheDeviceDrawsAgain)
{
    const Script& script = Scripts[13];
    ASSERT_TRUE(script.readyAfterRefusal) << script.name;
    DeviceRecovery recovery;
    RunScript(script, &recovery);
    ASSERT_EQ(1u, CountIn(drv.refusals, 0, script.secondLossAt)) << "refusals before the second loss";
    ASSERT_GT(drv.secondLossTime, 0u);
    EXPECT_EQ(drv.secondLossTime + FrameMs, FirstFrom(drv.resets, drv.secondLossTime))
        << "the first thing done about the second loss";
    EXPECT_EQ(0u, drv.makes.size()) << "attempts at a new device";
    EXPECT_EQ(2u, CountIn(drv.resets, drv.secondLossTime, UINT64_MAX)) << "resets after the second loss";
}

// A device whose resets go through but which is lost again before it shows a frame is reset
// ResetsWithoutFrame times, a second apart, then replaced when the next reset would be due; a
// new device that behaves the same is reset as often before it is replaced in turn.
TEST(DeviceRecovery, ADeviceThatNeverDrawsIsReplaced)
{
    const Script& script = Scripts[4];
    ASSERT_TRUE(script.newLost) << script.name;
    DeviceRecovery recovery;
    RunScript(script, &recovery);
    ASSERT_GE(drv.makes.size(), 2u) << drv.resets.size() << " resets";
    const uint64_t firstReset = FirstFrom(drv.resets, LossAt);
    EXPECT_EQ(size_t(ResetsWithoutFrame), CountIn(drv.resets, 0, drv.makes[0])) << "resets before the first new device";
    // A second after the third reset, give or take the frames the clock moves by.
    EXPECT_GE(drv.makes[0] - firstReset, ResetsWithoutFrame * RecoveryIntervalMs) << "the first new device";
    EXPECT_LE(drv.makes[0] - firstReset, ResetsWithoutFrame * (RecoveryIntervalMs + FrameMs)) << "the first new device";
    EXPECT_EQ(size_t(ResetsWithoutFrame), CountIn(drv.resets, drv.makes[0], drv.makes[1]))
        << "resets of the first new device";
    EXPECT_EQ(0u, CountIn(drv.shownTimes, LossAt, StormEnd)) << "frames shown in the storm";
}

// On a busy machine releasing a device and making one can each take a large part of a second.
// The second between two attempts then counts from when each begins (Direct3DCreate9, after the
// release), and a new device is not reset within a second of existing.
TEST(DeviceRecovery, ASlowReleaseOrMakeDoesNotShortenTheGaps)
{
    const Script& script = Scripts[4];
    ASSERT_TRUE(script.newLost) << script.name;
    DeviceRecovery recovery;
    RunScript(script, &recovery, 600, 400);
    ASSERT_GE(drv.makes.size(), 2u) << drv.resets.size() << " resets";
    std::vector<uint64_t> attempts = drv.resets;
    attempts.insert(attempts.end(), drv.makes.begin(), drv.makes.end());
    std::sort(attempts.begin(), attempts.end());
    EXPECT_TRUE(PacedAtLeast(attempts, RecoveryIntervalMs)) << "between two attempts of either kind";
    for (uint64_t make : drv.makes) {
        const uint64_t next = FirstFrom(drv.resets, make);
        if (next != UINT64_MAX)
            EXPECT_GE(next - make, RecoveryIntervalMs + 400) << "the first reset after the device made at " << make;
    }
}

} // namespace
