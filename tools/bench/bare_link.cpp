// Bare data-server client: the area holds, from its first byte, a read record of 16 + 4 bytes
// for 0x02C8, one of 16 + 1 bytes for 0x0280 and a 4-byte end marker 0. The records carry no
// destination: the values are taken from their data areas after the answer.
#include "tools/bench/bare_link.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

static struct BareLinkState {
    HWND server = nullptr;
    UINT message = 0;
    ATOM atom = 0;
    HANDLE mapping = nullptr;
    uint8_t* area = nullptr;
    // Counted from its own start, so that the area's name never meets the gauge's link client's
    // in the one process that holds both.
    unsigned opens = 0xBA5E;
} bareLink;

static void Put32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

bool BareLinkOpen()
{
    BareLinkClose();
    bareLink.server = FindWindowExA(nullptr, nullptr, "UIPCMAIN", nullptr);
    if (!bareLink.server)
        bareLink.server = FindWindowExA(nullptr, nullptr, "FS98MAIN", nullptr);
    bareLink.message = RegisterWindowMessageA("FsasmLib:IPC");
    if (!bareLink.server || !bareLink.message)
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "FsasmLib:IPC:%X:%X", unsigned(GetCurrentProcessId()), ++bareLink.opens);
    bareLink.atom = GlobalAddAtomA(name);
    bareLink.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x8000, name);
    bool fresh = bareLink.mapping && GetLastError() != ERROR_ALREADY_EXISTS;
    if (fresh)
        bareLink.area = static_cast<uint8_t*>(MapViewOfFile(bareLink.mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (!bareLink.atom || !bareLink.area) {
        BareLinkClose();
        return false;
    }
    return true;
}

bool BareLinkExchange(int32_t* verticalSpeed, uint8_t* lights)
{
    uint8_t* p = bareLink.area;
    Put32(p, 1);
    Put32(p + 4, 0x02C8);
    Put32(p + 8, 4);
    Put32(p + 12, 0);
    Put32(p + 16, 0);
    p += 20;
    Put32(p, 1);
    Put32(p + 4, 0x0280);
    Put32(p + 8, 1);
    Put32(p + 12, 0);
    p[16] = 0;
    Put32(p + 17, 0);
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(bareLink.server, bareLink.message, WPARAM(bareLink.atom), 0, SMTO_BLOCK, 2000, &answer) ||
        answer != 1)
        return false;
    std::memcpy(verticalSpeed, bareLink.area + 16, 4);
    *lights = bareLink.area[20 + 16];
    return true;
}

void BareLinkClose()
{
    if (bareLink.area)
        UnmapViewOfFile(bareLink.area);
    if (bareLink.mapping)
        CloseHandle(bareLink.mapping);
    if (bareLink.atom)
        GlobalDeleteAtom(bareLink.atom);
    unsigned opens = bareLink.opens;
    bareLink = BareLinkState();
    bareLink.opens = opens;
}
