// The Direct3D 9 layer's recovery, driven natively with a scripted driver and a clock that the
// test moves one frame (16 ms) at a time: a device draws for 5 s, is lost, and the driver then
// fails in one way for 10 s before it works again. Whatever it answers, no two resets and no two
// attempts at a new device come less than a second apart, a device that was drawing is reset at
// its first chance, resets refused for a second give the device up, and the gauge draws again
// once the driver works.
#include "platform/device_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t FrameMs = 16;
constexpr uint64_t LossAt = 5000;    // the device is lost at its first presentation from then
constexpr uint64_t StormEnd = 15000; // the driver works again from then
constexpr uint64_t RunEnd = 20000;

enum class Loss { NotReset, Broken };

struct Script {
    const char* name;
    Loss loss;           // how the drawing device is lost
    int lostAtFrame;     // in the storm: lost again at this presentation after each reset (0: never)
    bool resetsLost;     // in the storm: each reset refused as lost, then "lost" once, then "not reset"
    int resetRefusals;   // resets refused as lost after the loss, then they go through
    bool resetFails;     // in the storm: resets refused for good
    bool newBroken;      // in the storm: each new device is broken at its first presentation
    bool makeFails;      // in the storm: no new device can be made
    bool newDevice;      // the gauge draws again on a new device, not the one that was lost
};

enum class Phase { Normal, Lost, NotReset, Broken };

// The driver's side, scripted: one device at a time.
struct Driver {
    const Script* script = nullptr;
    uint64_t now = 0;
    Phase phase = Phase::Normal;
    bool haveDevice = false;
    bool lostOnce = false;    // the next check answers "lost" once
    int sinceReset = -1;      // presentations since the last reset that went through
    int refusalsLeft = 0;
    bool firstPresent = false; // the device was made and has not presented yet
    bool lossDone = false;
    uint64_t lossTime = 0;   // the presentation that found the device lost
    std::vector<uint64_t> resets, makes, refusals;
    int shown = 0;
    uint64_t lastShown = 0;
} drv;

bool InStorm() { return drv.now < StormEnd; }

DeviceCheck Check()
{
    EXPECT_TRUE(drv.haveDevice) << "checked a device that was released";
    if (drv.lostOnce) {
        drv.lostOnce = false;
        return DeviceCheck::Lost;
    }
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
    if ((drv.script->resetsLost && InStorm()) || drv.refusalsLeft > 0) {
        if (drv.refusalsLeft > 0)
            --drv.refusalsLeft;
        else
            drv.lostOnce = true;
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
}

const DeviceDriver Scripted = {Check, Reset, Make, Release};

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
        drv.phase = s.loss == Loss::Broken ? Phase::Broken : Phase::NotReset;
        drv.refusalsLeft = s.resetRefusals;
        return false;
    }
    if (fresh && s.newBroken && InStorm()) {
        drv.phase = Phase::Broken;
        return false;
    }
    if (drv.sinceReset >= 0 && s.lostAtFrame > 0 && InStorm() && ++drv.sinceReset >= s.lostAtFrame) {
        drv.phase = Phase::NotReset;
        drv.sinceReset = -1;
        return false;
    }
    return true;
}

// Every frame of the run, as the layer makes them.
void RunScript(const Script& script, DeviceRecovery* recovery)
{
    drv = Driver();
    drv.script = &script;
    drv.haveDevice = true;
    DeviceOpened(recovery, true, 0);
    for (drv.now = 0; drv.now < RunEnd; drv.now += FrameMs) {
        if (!RecoverDevice(recovery, Scripted, drv.now))
            continue;
        bool shown = Present();
        DevicePresented(recovery, shown);
        if (shown) {
            ++drv.shown;
            drv.lastShown = drv.now;
        }
    }
}

uint64_t ShortestGap(const std::vector<uint64_t>& times)
{
    uint64_t shortest = UINT64_MAX;
    for (size_t i = 1; i < times.size(); ++i)
        shortest = std::min(shortest, times[i] - times[i - 1]);
    return shortest;
}

size_t CountBefore(const std::vector<uint64_t>& times, uint64_t end)
{
    size_t n = 0;
    for (uint64_t t : times)
        n += t < end;
    return n;
}

const Script Scripts[] = {
    // name, loss, lostAtFrame, resetsLost, resetRefusals, resetFails, newBroken, makeFails, newDevice
    {"lost once, then reset", Loss::NotReset, 0, false, 0, false, false, false, false},
    {"lost again at the first frame after each reset", Loss::NotReset, 1, false, 0, false, false, false, false},
    {"lost again at the second frame after each reset", Loss::NotReset, 2, false, 0, false, false, false, false},
    {"lost again at the tenth frame after each reset", Loss::NotReset, 10, false, 0, false, false, false, false},
    {"lost again during each reset, as documented", Loss::NotReset, 0, true, 0, false, false, false, true},
    {"one reset refused, then reset", Loss::NotReset, 0, false, 1, false, false, false, false},
    {"resets refused as lost five times", Loss::NotReset, 0, false, 5, false, false, false, true},
    {"resets refused for good", Loss::NotReset, 0, false, 0, true, false, false, true},
    {"gone, as after a driver reset", Loss::Broken, 0, false, 0, false, false, false, true},
    {"every new device gone at once", Loss::Broken, 0, false, 0, false, true, false, true},
    {"no new device can be made", Loss::Broken, 0, false, 0, false, false, true, true},
};

TEST(DeviceRecovery, EveryAttemptIsPacedAndTheDeviceComesBack)
{
    for (const Script& script : Scripts) {
        SCOPED_TRACE(script.name);
        DeviceRecovery recovery;
        RunScript(script, &recovery);

        // One rule for every attempt, whatever the driver answered in between.
        EXPECT_GE(ShortestGap(drv.resets), RecoveryIntervalMs) << "between two resets";
        EXPECT_GE(ShortestGap(drv.makes), RecoveryIntervalMs) << "between two attempts at a device";
        // A device that was drawing is reset (or replaced) at its first chance: the frame after
        // the one whose presentation failed.
        uint64_t firstTry = UINT64_MAX;
        for (uint64_t t : drv.resets)
            firstTry = std::min(firstTry, t >= LossAt ? t : UINT64_MAX);
        for (uint64_t t : drv.makes)
            firstTry = std::min(firstTry, t >= LossAt ? t : UINT64_MAX);
        EXPECT_EQ(drv.lossTime + FrameMs, firstTry) << "the first attempt after the loss";
        // The gauge draws again at the end, on the device it should.
        EXPECT_EQ(recovery.state, DeviceState::Ready);
        EXPECT_GE(drv.lastShown, RunEnd - 2 * FrameMs) << "the last frame shown";
        EXPECT_EQ(script.newDevice, !drv.makes.empty()) << drv.makes.size() << " attempts at a new device";
    }
}

// Resets refused because the device is lost again during each of them, as Direct3D's
// documentation describes: the device says lost in between, which must not restart the count.
// After two refused resets a second apart the device is replaced, about a second after the first
// refusal, and the new one draws.
TEST(DeviceRecovery, ResetsRefusedForASecondGiveTheDeviceUp)
{
    const Script& documented = Scripts[4];
    DeviceRecovery recovery;
    RunScript(documented, &recovery);
    ASSERT_FALSE(drv.refusals.empty());
    ASSERT_FALSE(drv.makes.empty()) << drv.refusals.size() << " resets refused, no new device";
    const uint64_t firstRefusal = drv.refusals.front(), replaced = drv.makes.front();
    EXPECT_GE(replaced - firstRefusal, RecoveryIntervalMs);
    EXPECT_LE(replaced - firstRefusal, RecoveryIntervalMs + 2 * FrameMs);
    EXPECT_EQ(2u, CountBefore(drv.refusals, replaced + 1));
    EXPECT_EQ(1u, drv.makes.size()) << "the new device draws: no other is needed";
    EXPECT_GT(drv.lastShown, replaced);
}

} // namespace
