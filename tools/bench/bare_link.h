// The reader's exchange with the data server by bare Win32 calls, for the benchmarks'
// baselines: the server's window by its class, the registered message, a global atom naming a
// shared area of 0x8000 bytes, and per exchange the same two read records (0x02C8, 4 bytes;
// 0x0280, 1 byte) and end marker written into the area, one SendMessageTimeout, and the two
// values taken from the answered area. No handshake and no retries. No code of the gauge's own.
#pragma once

#include <cstdint>

// Finds the server and makes the area; false when there is no server or the area fails.
bool BareLinkOpen();

// One exchange of the two reads; false when the send fails or the server refuses.
bool BareLinkExchange(int32_t* verticalSpeed, uint8_t* lights);

// Releases the area and the atom; harmless when nothing is open.
void BareLinkClose();
