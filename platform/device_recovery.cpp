// When the Direct3D 9 layer resets, gives up and makes its device: see device_recovery.h.
#include "platform/device_recovery.h"

namespace {

// The device can draw again: nothing it was refused before counts against it.
void DrawsAgain(DeviceRecovery* r)
{
    r->state = DeviceState::Ready;
    r->giveUpAt = 0;
}

bool MakeWhenDue(DeviceRecovery* r, const DeviceDriver& driver, uint64_t now)
{
    if (now < r->makeAt)
        return false;
    r->makeAt = now + RecoveryIntervalMs;
    r->giveUpAt = 0;
    if (!driver.make())
        return false;
    DrawsAgain(r);
    r->resetsUnshown = 0;
    const uint64_t made = driver.now();
    if (r->resetAt < made + RecoveryIntervalMs)
        r->resetAt = made + RecoveryIntervalMs;
    return true;
}

// Releases the device and makes a new one when due: the release takes time of its own, so the
// attempt is timed from after it.
bool Replace(DeviceRecovery* r, const DeviceDriver& driver)
{
    driver.release();
    r->state = DeviceState::Gone;
    r->giveUpAt = 0;
    r->resetsUnshown = 0;
    return MakeWhenDue(r, driver, driver.now());
}

} // namespace

void DeviceOpened(DeviceRecovery* r, bool made, uint64_t now)
{
    *r = DeviceRecovery();
    r->state = made ? DeviceState::Ready : DeviceState::Gone;
    r->makeAt = now + RecoveryIntervalMs;
    r->resetAt = made ? now + RecoveryIntervalMs : 0;
}

bool RecoverDevice(DeviceRecovery* r, const DeviceDriver& driver, uint64_t now)
{
    switch (r->state) {
    case DeviceState::Ready:
        return true;
    case DeviceState::Gone:
        return MakeWhenDue(r, driver, now);
    case DeviceState::Lost:
        break;
    }
    switch (driver.check()) {
    case DeviceCheck::Ready:
        DrawsAgain(r);
        return true;
    case DeviceCheck::Lost:
        return false; // the frames are dropped until the system lets it be reset
    case DeviceCheck::Broken:
        return Replace(r, driver);
    case DeviceCheck::NotReset:
        break;
    }
    if (now < r->resetAt)
        return false;
    r->resetAt = now + RecoveryIntervalMs;
    // Reset again and again, it never showed a frame: a new device may, where this one will not.
    // It takes the place of this reset, so the two are a second apart as two resets are.
    if (r->resetsUnshown >= ResetsWithoutFrame)
        return Replace(r, driver);
    switch (driver.reset()) {
    case ResetOutcome::Done:
        DrawsAgain(r);
        ++r->resetsUnshown;
        return true;
    case ResetOutcome::Lost:
        // Lost again during the reset. The count runs from the first refusal, whatever the
        // device answers until the next try, unless it says it can draw.
        if (r->giveUpAt == 0)
            r->giveUpAt = now + RecoveryIntervalMs;
        if (now < r->giveUpAt)
            return false;
        return Replace(r, driver);
    case ResetOutcome::Failed:
        break;
    }
    return Replace(r, driver);
}

void DevicePresented(DeviceRecovery* r, bool shown)
{
    if (r->state != DeviceState::Ready)
        return;
    if (shown)
        r->resetsUnshown = 0;
    else
        r->state = DeviceState::Lost;
}

void DeviceClosed(DeviceRecovery* r)
{
    r->state = DeviceState::Gone;
    r->giveUpAt = 0;
    r->resetsUnshown = 0;
}
