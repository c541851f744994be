// How the Direct3D 9 layer gets its device back after a loss, given the driver's answers and the
// time: when to reset it, when to give it up, when to make a new one. It holds the device's
// state, three deadlines and two counts, and calls the driver only through the table it is
// given, so it knows nothing of Direct3D and runs natively with a scripted driver.
// Every attempt is paced by one rule: no two resets less than RecoveryIntervalMs apart, no two
// attempts at a new device less than that apart, and no reset of a device within that time of
// its being made, whatever the driver answered in between. A device lost after drawing for
// longer than that is therefore reset at once. A device is given up for a new one when:
// - it says it will not come back, or a reset is refused for good;
// - its resets have been refused (lost again during them) for RecoveryIntervalMs, counted from
//   the first refusal; whatever says the device can draw again (the check, a reset that goes
//   through, a new device) ends that count;
// - ResetsWithoutFrame resets in a row went through and it showed no frame after any of them:
//   instead of the next reset, when that reset would be due.
// Times are milliseconds of any clock that never goes back.
#pragma once

#include <cstdint>

constexpr uint64_t RecoveryIntervalMs = 1000;
constexpr int ResetsWithoutFrame = 3;

enum class DeviceState {
    Ready, // draws
    Lost,  // there is a device, but it cannot draw until the system lets it be reset
    Gone,  // there is none: a new one is made when due
};

// What the device says of itself before a frame (TestCooperativeLevel).
enum class DeviceCheck {
    Ready,    // it can draw
    Lost,     // lost, and the system does not let it be reset yet
    NotReset, // lost, and it may be reset now
    Broken,   // it will not come back (a driver reset, an internal error): only a new one draws
};

enum class ResetOutcome {
    Done,   // the device draws again
    Lost,   // refused because the device was lost again: it may be tried again later
    Failed, // refused for good: the device is given up
};

// The driver's side. `make` makes a new device with everything the frames need on it, asking for
// hardware and then software vertex processing if it must: one attempt either way; `release`
// releases the device and everything on it; `now` reads the clock again. Releasing and making a
// device can take a large part of a second on a busy machine, so an attempt at a device is
// timed from when it begins, after the release, and the device's first reset from when it
// exists.
struct DeviceDriver {
    DeviceCheck (*check)();
    ResetOutcome (*reset)();
    bool (*make)();
    void (*release)();
    uint64_t (*now)();
};

struct DeviceRecovery {
    DeviceState state = DeviceState::Gone;
    uint64_t resetAt = 0;  // no reset before then: one interval after the last reset or the make
    uint64_t makeAt = 0;   // no new device before then: one interval after the last attempt
    uint64_t giveUpAt = 0; // a reset refused at or after then gives the device up; 0 while no
                           // reset has been refused since the device last could draw
    int resetsUnshown = 0; // resets that went through since this device last showed a frame
};

// After the layer made (or failed to make) the first device itself, at `now`.
void DeviceOpened(DeviceRecovery* recovery, bool made, uint64_t now);

// Before each frame: true when the device can draw now. Resets, releases and makes through
// `driver` when they are due.
bool RecoverDevice(DeviceRecovery* recovery, const DeviceDriver& driver, uint64_t now);

// After each presentation: shown or refused (the device is then taken as lost).
void DevicePresented(DeviceRecovery* recovery, bool shown);

// After the layer released the device itself (the surface closed).
void DeviceClosed(DeviceRecovery* recovery);
