// When the Direct3D 9 layer resets, gives up and makes its device: see device_recovery.h.
#include "platform/device_recovery.h"

namespace {

bool MakeWhenDue(DeviceRecovery* r, const DeviceDriver& driver, uint64_t now)
{
    if (now < r->makeAt)
        return false;
    r->makeAt = now + RecoveryIntervalMs;
    r->giveUpAt = 0;
    if (!driver.make())
        return false;
    r->state = DeviceState::Ready;
    return true;
}

bool Replace(DeviceRecovery* r, const DeviceDriver& driver, uint64_t now)
{
    driver.release();
    r->state = DeviceState::Gone;
    r->giveUpAt = 0;
    return MakeWhenDue(r, driver, now);
}

} // namespace

void DeviceOpened(DeviceRecovery* r, bool made, uint64_t now)
{
    *r = DeviceRecovery();
    r->state = made ? DeviceState::Ready : DeviceState::Gone;
    r->makeAt = now + RecoveryIntervalMs;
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
        r->state = DeviceState::Ready;
        return true;
    case DeviceCheck::Lost:
        return false; // the frames are dropped until the system lets it be reset
    case DeviceCheck::Broken:
        return Replace(r, driver, now);
    case DeviceCheck::NotReset:
        break;
    }
    if (now < r->resetAt)
        return false;
    r->resetAt = now + RecoveryIntervalMs;
    switch (driver.reset()) {
    case ResetOutcome::Done:
        r->state = DeviceState::Ready;
        r->giveUpAt = 0;
        return true;
    case ResetOutcome::Lost:
        // Lost again during the reset. The count runs from the first refusal, whatever the
        // device answers until the next try.
        if (r->giveUpAt == 0)
            r->giveUpAt = now + RecoveryIntervalMs;
        if (now < r->giveUpAt)
            return false;
        return Replace(r, driver, now);
    case ResetOutcome::Failed:
        break;
    }
    return Replace(r, driver, now);
}

void DevicePresented(DeviceRecovery* r, bool shown)
{
    if (r->state == DeviceState::Ready && !shown)
        r->state = DeviceState::Lost;
}

void DeviceClosed(DeviceRecovery* r)
{
    r->state = DeviceState::Gone;
    r->giveUpAt = 0;
}
