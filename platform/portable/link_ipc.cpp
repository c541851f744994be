// The link client's system operations where there is no Win32: no data server can be reached,
// so the window lookup always fails and an open ends with no server before anything else is
// asked of the system. Tests install a scripted table of their own in its place.
#include "platform/link_platform.h"

namespace {

uintptr_t NoWindow(const char*)
{
    return 0;
}

uint32_t NoMessage(const char*)
{
    return 0;
}

uint32_t NoProcessId()
{
    return 0;
}

uint16_t NoAtom(const char*)
{
    return 0;
}

void NoDeleteAtom(uint16_t) {}

uintptr_t NoMapping(const char*, uint32_t, bool*)
{
    return 0;
}

void* NoView(uintptr_t, uint32_t)
{
    return nullptr;
}

void NoUnmap(void*) {}

void NoClose(uintptr_t) {}

bool NoSend(uintptr_t, uint32_t, uintptr_t, uint32_t, uintptr_t*, bool* platformError)
{
    *platformError = true;
    return false;
}

void NoPause(uint32_t) {}

const LinkPlatform NoServerPlatform = {NoWindow,     NoMessage, NoProcessId, NoAtom,
                                       NoDeleteAtom, NoMapping, NoView,      NoUnmap,
                                       NoClose,      NoSend,    NoPause};

} // namespace

const LinkPlatform* LinkSystemPlatform()
{
    return &NoServerPlatform;
}
