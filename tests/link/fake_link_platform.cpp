// The scripted link platform; see fake_link_platform.h.
#include "tests/link/fake_link_platform.h"

#include "link/sim_link.h"
#include "platform/link_platform.h"

#include <cstring>

// One script shared by every fake function and the tests. Tests set its inputs before a link call
// and read its counters and recorded arguments afterwards. FakeLinkReset restores the defaults.
FakeLinkScript FakeLink;

namespace {

// The only mapping handle handed out. Any other handle given to map or close counts as misuse.
const uintptr_t MappingHandle = 0x5150;

// Records every class asked, in order. Only the two known classes find a window, each answered
// from its own script field, where 0 means none.
uintptr_t FakeFindWindow(const char* className)
{
    ++FakeLink.findWindowCalls;
    FakeLink.classesAsked.push_back(className);
    if (std::strcmp(className, "UIPCMAIN") == 0)
        return FakeLink.serverWindow;
    if (std::strcmp(className, "FS98MAIN") == 0)
        return FakeLink.fallbackWindow;
    return 0;
}

uint32_t FakeRegisterMessage(const char* name)
{
    ++FakeLink.registerCalls;
    FakeLink.registeredName = name;
    return FakeLink.message;
}

uint32_t FakeProcessId()
{
    return FakeLink.processId;
}

// An atom of 0 stands for failure and is not counted live, so deleting it later shows up as
// misuse.
uint16_t FakeAddAtom(const char* name)
{
    ++FakeLink.addAtomCalls;
    FakeLink.atomNames.push_back(name);
    if (FakeLink.atom != 0)
        ++FakeLink.liveAtoms;
    return FakeLink.atom;
}

// Deleting when nothing is live, or deleting an atom other than the one handed out, counts as
// misuse rather than failing.
void FakeDeleteAtom(uint16_t atom)
{
    ++FakeLink.deleteAtomCalls;
    FakeLink.deletedAtom = atom;
    if (FakeLink.liveAtoms == 0 || atom != FakeLink.atom)
        ++FakeLink.misuse;
    else
        --FakeLink.liveAtoms;
}

// Only one mapping may be live; a second create fails just like a scripted failure. alreadyExists
// is written only when a handle is returned.
uintptr_t FakeCreateMapping(const char* name, uint32_t size, bool* alreadyExists)
{
    ++FakeLink.createMappingCalls;
    FakeLink.mappingName = name;
    FakeLink.mappingSize = size;
    if (FakeLink.mappingFails || FakeLink.liveMappings != 0)
        return 0;
    *alreadyExists = FakeLink.mappingExists;
    FakeLink.area = new uint8_t[size];
    // An area left over from another process would hold anything.
    std::memset(FakeLink.area, 0xA5, size);
    ++FakeLink.liveMappings;
    return MappingHandle;
}

// A view of an unknown or closed mapping is misuse. A scripted viewFails returns null without
// counting misuse.
void* FakeMapView(uintptr_t mapping, uint32_t)
{
    ++FakeLink.mapViewCalls;
    if (mapping != MappingHandle || FakeLink.liveMappings == 0) {
        ++FakeLink.misuse;
        return nullptr;
    }
    if (FakeLink.viewFails)
        return nullptr;
    ++FakeLink.liveViews;
    return FakeLink.area;
}

// Each unmap must match the one live view of the area.
void FakeUnmapView(void* base)
{
    ++FakeLink.unmapCalls;
    if (FakeLink.liveViews == 0 || base != FakeLink.area)
        ++FakeLink.misuse;
    else
        --FakeLink.liveViews;
}

// Closing while a view is still mapped counts as misuse, so the client must unmap before it
// closes. A good close frees the area.
void FakeCloseHandle(uintptr_t handle)
{
    ++FakeLink.closeHandleCalls;
    if (handle != MappingHandle || FakeLink.liveMappings == 0 || FakeLink.liveViews != 0) {
        ++FakeLink.misuse;
        return;
    }
    --FakeLink.liveMappings;
    delete[] FakeLink.area;
    FakeLink.area = nullptr;
}

// failingSends counts down by one per failed call, except UINT32_MAX, which fails forever;
// platformError is written only on failure. A successful send copies the area as the client left
// it into sentArea, lets the emulator serve it in place, then runs the optional tamper hook. The
// client thus sees the server's changes followed by the test's. The scripted answer is returned
// even for a send counted as misuse.
bool FakeSendMessage(uintptr_t window, uint32_t message, uintptr_t wParam, uint32_t timeoutMs,
                     uintptr_t* answer, bool* platformError)
{
    ++FakeLink.sendCalls;
    FakeLink.sentWindow = window;
    FakeLink.sentMessage = message;
    FakeLink.sentWParam = wParam;
    FakeLink.sentTimeoutMs = timeoutMs;
    if (FakeLink.failingSends != 0) {
        if (FakeLink.failingSends != UINT32_MAX)
            --FakeLink.failingSends;
        *platformError = FakeLink.sendError;
        return false;
    }
    if (FakeLink.liveViews == 0 || wParam != FakeLink.atom) {
        // No area under that atom: a server could serve nothing.
        ++FakeLink.misuse;
    } else {
        FakeLink.sentArea.assign(FakeLink.area, FakeLink.area + FakeLink.mappingSize);
        EmulatorServe(&FakeLink.server, FakeLink.area, FakeLink.mappingSize);
        if (FakeLink.tamper)
            FakeLink.tamper(FakeLink.area, FakeLink.mappingSize);
    }
    *answer = FakeLink.answer;
    return true;
}

// No real wait: the calls and their total milliseconds are only counted.
void FakePause(uint32_t ms)
{
    ++FakeLink.pauseCalls;
    FakeLink.pausedMs += ms;
}

// Positional initialization, so the order must follow LinkPlatform's fields.
const LinkPlatform FakePlatform = {FakeFindWindow,  FakeRegisterMessage, FakeProcessId,
                                   FakeAddAtom,     FakeDeleteAtom,      FakeCreateMapping,
                                   FakeMapView,     FakeUnmapView,       FakeCloseHandle,
                                   FakeSendMessage, FakePause};

} // namespace

// Frees any area a test left mapped, then scripts a server that answers: window 0x1001 under the
// first class, a message, a process id, a non-zero atom and answer 1. An unchanged script
// therefore lets an open succeed. The link is then pointed at these fakes.
void FakeLinkReset()
{
    delete[] FakeLink.area;
    FakeLink = FakeLinkScript{};
    FakeLink.serverWindow = 0x1001;
    FakeLink.message = 0xC0DE;
    FakeLink.processId = 0x1A2C;
    FakeLink.atom = 0xC001;
    FakeLink.answer = 1;
    EmulatorReset(&FakeLink.server);
    SimLinkSetPlatform(&FakePlatform);
}
