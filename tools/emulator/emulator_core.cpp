// The data-server emulator's portable half; see emulator_core.h.
#include "tools/emulator/emulator_core.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double MetresPerFoot = 1.0 / 3.2808399;
const double Pi = 3.14159265358979323846;

uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Put32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

bool IsHandshakeItem(uint32_t item)
{
    return item >= EmulatorVersionItem && item < EmulatorKindItem + 4;
}

// The handshake items come from the settings, not the table, so that the client's write of
// 0x330A cannot overwrite the mark it reads from 0x3308.
uint8_t ItemByte(const EmulatorState* state, uint32_t item)
{
    // Items at or past 0x10000 read as 0. A read whose offset plus length runs past the table
    // therefore gets zeros for those bytes and never indexes outside items.
    if (item >= EmulatorItemSpace)
        return 0;
    if (IsHandshakeItem(item)) {
        // Fault modes change the served value only here, at read time. version, mark and kind in
        // the state stay as set, so "mode normal" serves them again unchanged.
        uint32_t version = state->mode == EmulatorWrongVersion ? EmulatorGoodVersion - 1
                                                                : state->version;
        uint16_t mark = state->mode == EmulatorWrongMark ? 0xDEAD : state->mark;
        uint16_t kind = state->mode == EmulatorWrongKind ? uint16_t(state->kind + 1) : state->kind;
        // Example: mark 0xFADE and kind 8 give 0xFADE0008. Item 0x3308 then yields 0x08, 0x3309
        // yields 0x00, 0x330A yields 0xDE and 0x330B yields 0xFA, so kind is the low half and mark
        // the high half.
        uint32_t value = item < EmulatorKindItem ? version : uint32_t(mark) << 16 | kind;
        // The byte is picked little-endian by (item - 0x3304) % 4. Item 0x3304 gives the version's
        // lowest byte, and 0x3307 gives its highest.
        return uint8_t(value >> (8 * ((item - EmulatorVersionItem) % 4)));
    }
    return state->items[item];
}

void ApplyWrite(EmulatorState* state, uint32_t offset, uint32_t length, const uint8_t* data)
{
    // Counts only a two-byte write aimed exactly at 0x330A. The loop below then drops those bytes,
    // because 0x330A lies among the handshake items.
    if (offset == EmulatorHandshakeWordItem && length == 2)
        ++state->handshakeWrites;
    for (uint32_t i = 0; i < length; ++i) {
        // The 64-bit sum keeps an offset near 4G plus i from wrapping back into the table. Bytes
        // past the table or on handshake items are skipped one by one, while the rest of the write
        // still lands.
        uint64_t item = uint64_t(offset) + i;
        if (item < EmulatorItemSpace && !IsHandshakeItem(uint32_t(item)))
            state->items[item] = data[i];
    }
}

void SpoilHeader(EmulatorState* state, uint8_t* area, const uint32_t* starts, uint32_t count)
{
    // Only the first record of the list is changed. Headers hold the type at +0, the offset at +4
    // and the length at +8; a read also has its destination at +12.
    if (count == 0)
        return;
    uint8_t* first = area + starts[0];
    // The post-increment cycles the cases across successive hostile lists: 0, 1, 2, 3, then 0
    // again.
    switch (state->hostileChanges++ % 4) {
    case 0: // a length that runs far past the area
        Put32(first + 8, 0xFFFFFFF0u);
        break;
    case 1: // the other kind of record
        // Turns a read (1) into a write (2), and any other type word into a read.
        Put32(first, Get32(first) == 1 ? 2 : 1);
        break;
    case 2: // one byte longer than queued
        Put32(first + 8, Get32(first + 8) + 1);
        break;
    default: // a read's data sent elsewhere: another address in its destination field
        // Only a read has a destination field, so a write gets its offset at +4 flipped instead.
        if (Get32(first) == 1)
            Put32(first + 12, Get32(first + 12) ^ 0x8000u);
        else
            Put32(first + 4, Get32(first + 4) ^ 0x8000);
        break;
    }
}

bool ParseInt(const char* text, long long low, long long high, int base, long long* value)
{
    // Null and empty text both fail before strtoll is called.
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text, &end, base);
    // Accepts only the whole string, in the given base and within [low, high]. Trailing characters
    // such as "12x", an overflow reported through errno, or an out-of-range value all fail and
    // leave *value untouched.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool ParseSeconds(const char* text, double* value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    // The negated comparisons also reject NaN, which fails both tests. A period is therefore
    // strictly positive, so the divisions in EmulatorUpdateProfiles never divide by zero.
    if (*end != '\0' || !(parsed > 0) || !(parsed < 1e6))
        return false;
    *value = parsed;
    return true;
}

struct ModeName {
    const char* name;
    EmulatorMode mode;
};
// EmulatorCommand looks modes up by these names, and EmulatorReadyLine scans this table to name
// the current fault mode.
const ModeName ModeNames[] = {
    {"normal", EmulatorNormal},
    {"answer0", EmulatorAnswer0},
    {"noanswer", EmulatorNoAnswer},
    {"unknown-type", EmulatorUnknownType},
    {"wrong-version", EmulatorWrongVersion},
    {"wrong-mark", EmulatorWrongMark},
    {"wrong-kind", EmulatorWrongKind},
    {"hostile", EmulatorHostile},
};

// The index found by vs-profile is cast straight to EmulatorVsProfile, so this order must match
// the enum's order.
const char* const ProfileNames[] = {"steady", "climb", "descent", "oscillate"};

} // namespace

const char* const EmulatorCommandHelp =
    "  vs-fpm N              steady vertical speed in ft/min\n"
    "  vs-raw N              steady vertical speed in 1/256 m/s (item 0x02C8)\n"
    "  vs-profile P          steady, climb, descent or oscillate\n"
    "  amplitude-fpm N       top speed of climb, descent and oscillate (default 6000)\n"
    "  period S              seconds of one climb, descent or oscillation (default 20)\n"
    "  lights V              on, off or toggle (item 0x0280)\n"
    "  lights-period S       seconds between two toggles (default 2)\n"
    "  mode M                normal, answer0, noanswer, unknown-type, wrong-version,\n"
    "                        wrong-mark, wrong-kind or hostile\n"
    "  unknown-type-record N which record unknown-type spoils, from 0 (default 1)\n"
    "  version HEX           version served at 0x3304 (default 19980005)\n"
    "  mark HEX              high half served at 0x3308 (default FADE)\n"
    "  kind N                simulator kind, low half served at 0x3308 (default 8)\n"
    "  poke OFFSET HEX...    stores bytes in the item table\n"
    "  stats                 prints the counters\n"
    "  destinations          prints the destination fields of the last list's reads (hex)\n"
    "  quit                  ends the emulator\n";

void EmulatorReset(EmulatorState* state)
{
    // Clears the whole state, including the 64 KiB item table and all counters, before the
    // defaults that the help text lists are set.
    std::memset(state, 0, sizeof *state);
    state->version = EmulatorGoodVersion;
    state->mark = EmulatorGoodMark;
    state->kind = 8;
    state->mode = EmulatorNormal;
    state->unknownTypeRecord = 1;
    state->vsProfile = EmulatorVsSteady;
    state->amplitudeFpm = 6000;
    state->periodS = 20;
    state->lightsPeriodS = 2;
}

int32_t EmulatorRawFromFpm(double fpm)
{
    // Example: 1000 ft/min becomes 304.8 m/min, then 5.08 m/s, then 1300.48 in 1/256 m/s, stored
    // as 1300.
    return int32_t(std::lround(fpm * MetresPerFoot / 60.0 * 256.0));
}

double EmulatorFpmFromRaw(int32_t raw)
{
    // Example: 1300 × 60 × 3.2808399 / 256 ≈ 999.6, which FormatFpm shows as 1000 ft/min.
    return raw * 60.0 * 3.2808399 / 256.0;
}

void EmulatorUpdateProfiles(EmulatorState* state, double seconds)
{
    // fraction counts the periods elapsed. ramp stops at 1, so climb and descent hold the full
    // amplitude after one period. With a 20 s period and 6000 ft/min, a climb gives 1500 ft/min at
    // 5 s and 6000 ft/min from 20 s on.
    double fraction = seconds / state->periodS;
    double ramp = fraction < 1 ? fraction : 1;
    // The steady profile serves steadyRaw, which vs-fpm or vs-raw set.
    int32_t raw = state->steadyRaw;
    switch (state->vsProfile) {
    case EmulatorVsClimb:
        raw = EmulatorRawFromFpm(state->amplitudeFpm * ramp);
        break;
    case EmulatorVsDescent:
        raw = EmulatorRawFromFpm(-state->amplitudeFpm * ramp);
        break;
    case EmulatorVsOscillate:
        // Uses the unclamped fraction, so the sine keeps cycling.
        raw = EmulatorRawFromFpm(state->amplitudeFpm * std::sin(2 * Pi * fraction));
        break;
    default:
        break;
    }
    // The signed value's two's-complement bits are stored little-endian at 0x02C8, overwriting
    // anything poked there.
    Put32(state->items + EmulatorVerticalSpeedItem, uint32_t(raw));
    uint8_t lights = state->lights;
    if (state->lightsToggle)
        lights = uint64_t(seconds / state->lightsPeriodS) % 2 ? 1 : 0;
    state->items[EmulatorLightsItem] = lights;
}

uint32_t EmulatorServe(EmulatorState* state, uint8_t* area, uint32_t size)
{
    if (state->mode == EmulatorAnswer0) {
        ++state->refused;
        return 0;
    }
    // starts holds the offsets of at most 64 records, for spoiling after serving. Records after
    // the 64th are still served.
    uint32_t starts[64];
    uint32_t count = 0;
    uint32_t at = 0;
    // Cleared for each list, so the destinations command reports only the last list served.
    state->seenDestinationCount = 0;
    // A 12-byte write header or 16-byte read header, then length data bytes. The walk stops at the
    // first record whose type is neither 1 nor 2, or whose header or data would not fit in size.
    // The 64-bit sums cannot wrap.
    while (uint64_t(at) + 4 <= size) {
        uint32_t type = Get32(area + at);
        uint32_t header = type == 1 ? 16 : 12;
        if ((type != 1 && type != 2) || uint64_t(at) + header > size)
            break;
        uint32_t offset = Get32(area + at + 4);
        uint32_t length = Get32(area + at + 8);
        if (uint64_t(at) + header + length > size)
            break;
        uint8_t* data = area + at + header;
        if (type == 1) {
            for (uint32_t i = 0; i < length; ++i)
                data[i] = ItemByte(state, uint32_t(uint64_t(offset) + i));
            if (state->seenDestinationCount < 8)
                state->seenDestinations[state->seenDestinationCount++] = Get32(area + at + 12);
        } else {
            ApplyWrite(state, offset, length, data);
        }
        if (count < 64)
            starts[count++] = at;
        at += header + length;
    }
    // Counts every list not refused, even one in which no record was parsed.
    ++state->served;
    if (state->mode == EmulatorUnknownType && count > 0) {
        // Clamps to the last record. With unknownTypeRecord 1 and a single record, record 0 is
        // spoiled.
        uint32_t spoiled = state->unknownTypeRecord < count ? state->unknownTypeRecord : count - 1;
        // This happens after serving, so the record's data is already answered and only its type
        // word changes.
        Put32(area + starts[spoiled], 0x7A7A);
    }
    if (state->mode == EmulatorHostile)
        SpoilHeader(state, area, starts, count);
    // Answers 1 whenever the mode is not answer0, whether or not any record was parsed.
    return 1;
}

bool EmulatorCommand(EmulatorState* state, const char* line, char* reply, size_t replySize,
                     bool* quit)
{
    char copy[512];
    // Lines longer than 511 characters are cut off. Only the first 40 words are kept.
    std::snprintf(copy, sizeof copy, "%s", line);
    char* words[40];
    int count = 0;
    for (char* word = std::strtok(copy, " \t\r\n"); word && count < 40;
         word = std::strtok(nullptr, " \t\r\n"))
        words[count++] = word;
    if (count == 0) {
        std::snprintf(reply, replySize, "error: empty command");
        return false;
    }
    const char* name = words[0];
    const char* arg = count > 1 ? words[1] : nullptr;
    // Most setters demand exactly one argument; any other count ends in "bad argument".
    bool oneArg = count == 2;
    long long number = 0;
    double seconds = 0;
    bool ok = false;

    // quit, stats and destinations match only with no argument. With one, they fall through to
    // "unknown command".
    if (std::strcmp(name, "quit") == 0 && count == 1) {
        if (quit)
            *quit = true;
        ok = true;
    } else if (std::strcmp(name, "stats") == 0 && count == 1) {
        std::snprintf(reply, replySize, "stats served %u refused %u handshake-writes %u",
                      unsigned(state->served), unsigned(state->refused),
                      unsigned(state->handshakeWrites));
        return true;
    } else if (std::strcmp(name, "destinations") == 0 && count == 1) {
        int used = std::snprintf(reply, replySize, "destinations");
        // used grows by what snprintf would have written, so the loop stops once reply is full.
        // The check used > 0 also stops on an snprintf error.
        for (uint32_t i = 0; i < state->seenDestinationCount && used > 0 && size_t(used) < replySize; ++i)
            used += std::snprintf(reply + used, replySize - used, " %X", unsigned(state->seenDestinations[i]));
        return true;
    } else if (std::strcmp(name, "vs-fpm") == 0) {
        // Setting a speed by vs-fpm or vs-raw also selects the steady profile.
        ok = oneArg && ParseInt(arg, -100000, 100000, 10, &number);
        if (ok) {
            state->vsProfile = EmulatorVsSteady;
            state->steadyRaw = EmulatorRawFromFpm(double(number));
        }
    } else if (std::strcmp(name, "vs-raw") == 0) {
        ok = oneArg && ParseInt(arg, INT32_MIN, INT32_MAX, 10, &number);
        if (ok) {
            state->vsProfile = EmulatorVsSteady;
            state->steadyRaw = int32_t(number);
        }
    } else if (std::strcmp(name, "vs-profile") == 0) {
        for (uint32_t i = 0; oneArg && i < 4 && !ok; ++i) {
            if (std::strcmp(arg, ProfileNames[i]) == 0) {
                state->vsProfile = EmulatorVsProfile(i);
                ok = true;
            }
        }
    } else if (std::strcmp(name, "amplitude-fpm") == 0) {
        ok = oneArg && ParseInt(arg, 0, 100000, 10, &number);
        if (ok)
            state->amplitudeFpm = double(number);
    } else if (std::strcmp(name, "period") == 0) {
        ok = oneArg && ParseSeconds(arg, &seconds);
        if (ok)
            state->periodS = seconds;
    } else if (std::strcmp(name, "lights-period") == 0) {
        ok = oneArg && ParseSeconds(arg, &seconds);
        if (ok)
            state->lightsPeriodS = seconds;
    } else if (std::strcmp(name, "lights") == 0 && oneArg) {
        ok = true;
        if (std::strcmp(arg, "on") == 0 || std::strcmp(arg, "1") == 0) {
            state->lightsToggle = false;
            state->lights = 1;
        } else if (std::strcmp(arg, "off") == 0 || std::strcmp(arg, "0") == 0) {
            state->lightsToggle = false;
            state->lights = 0;
        } else if (std::strcmp(arg, "toggle") == 0) {
            state->lightsToggle = true;
        } else {
            ok = false;
        }
    } else if (std::strcmp(name, "mode") == 0) {
        for (const ModeName& mode : ModeNames) {
            if (oneArg && std::strcmp(arg, mode.name) == 0) {
                state->mode = mode.mode;
                ok = true;
            }
        }
    } else if (std::strcmp(name, "unknown-type-record") == 0) {
        ok = oneArg && ParseInt(arg, 0, 63, 10, &number);
        if (ok)
            state->unknownTypeRecord = uint32_t(number);
    } else if (std::strcmp(name, "version") == 0) {
        // The version and mark are parsed as hex, while kind below is decimal.
        ok = oneArg && ParseInt(arg, 0, UINT32_MAX, 16, &number);
        if (ok)
            state->version = uint32_t(number);
    } else if (std::strcmp(name, "mark") == 0) {
        ok = oneArg && ParseInt(arg, 0, 0xFFFF, 16, &number);
        if (ok)
            state->mark = uint16_t(number);
    } else if (std::strcmp(name, "kind") == 0) {
        ok = oneArg && ParseInt(arg, 0, 0xFFFF, 10, &number);
        if (ok)
            state->kind = uint16_t(number);
    } else if (std::strcmp(name, "poke") == 0 && count >= 3) {
        long long offset = 0;
        // The offset is hex, and the bytes must not run past the table end. Offset FFFF allows
        // exactly one byte.
        ok = ParseInt(arg, 0, EmulatorItemSpace - 1, 16, &offset) &&
             offset + (count - 2) <= EmulatorItemSpace;
        uint8_t bytes[40];
        for (int i = 2; ok && i < count; ++i) {
            ok = ParseInt(words[i], 0, 0xFF, 16, &number);
            bytes[i - 2] = uint8_t(number);
        }
        // Copies only after every byte has parsed, so one bad byte leaves the table untouched.
        if (ok)
            std::memcpy(state->items + offset, bytes, size_t(count - 2));
    } else {
        std::snprintf(reply, replySize, "error: unknown command '%s'", name);
        return false;
    }
    if (!ok) {
        std::snprintf(reply, replySize, "error: bad argument for '%s'", name);
        return false;
    }
    // Echoes the name and first argument only: "poke 2C8 10 20" replies "ok poke 2C8".
    std::snprintf(reply, replySize, "ok %s%s%s", name, arg ? " " : "", arg ? arg : "");
    return true;
}

namespace {

// Whole feet per minute with thousands separated by commas, as the guide writes them.
void FormatFpm(double fpm, char* out, size_t size)
{
    // The sign is dropped here; the callers' words "climb" and "descent" carry it. Example: 6000
    // gives "6,000 ft/min".
    long long value = std::llround(std::fabs(fpm));
    if (value >= 1000)
        std::snprintf(out, size, "%lld,%03lld ft/min", value / 1000, value % 1000);
    else
        std::snprintf(out, size, "%lld ft/min", value);
}

} // namespace

void EmulatorReadyLine(const EmulatorState* state, const char* className, char* out, size_t size)
{
    char top[32];
    // top is the amplitude, used by the climb, descent and oscillate phrases.
    FormatFpm(state->amplitudeFpm, top, sizeof top);
    char speed[128];
    switch (state->vsProfile) {
    case EmulatorVsClimb:
    case EmulatorVsDescent:
        std::snprintf(speed, sizeof speed, "a %s growing to %s over %g s, then held",
                      state->vsProfile == EmulatorVsClimb ? "climb" : "descent", top, state->periodS);
        break;
    case EmulatorVsOscillate:
        std::snprintf(speed, sizeof speed, "climbs and descents up to %s, one cycle every %g s", top,
                      state->periodS);
        break;
    default: {
        double fpm = EmulatorFpmFromRaw(state->steadyRaw);
        char steady[32];
        FormatFpm(fpm, steady, sizeof steady);
        // One raw unit is about 0.77 ft/min, which rounds to 1. So only a raw value of 0 reads as
        // level flight.
        if (std::lround(fpm) == 0)
            std::snprintf(speed, sizeof speed, "level flight (0 ft/min)");
        else
            std::snprintf(speed, sizeof speed, "a steady %s of %s", fpm > 0 ? "climb" : "descent", steady);
        break;
    }
    }
    char lights[96];
    if (state->lightsToggle)
        std::snprintf(lights, sizeof lights, "the amber glow of the panel lights comes and goes every %g s",
                      state->lightsPeriodS);
    else
        std::snprintf(lights, sizeof lights, "%s", state->lights ? "the amber glow of the panel lights on"
                                                                 : "no amber glow (panel lights off)");
    const char* fault = nullptr;
    // Leaves fault null in normal mode, which selects the second sentence.
    for (const ModeName& mode : ModeNames)
        if (mode.mode == state->mode && mode.mode != EmulatorNormal)
            fault = mode.name;
    if (fault)
        std::snprintf(out, size,
                      "ready: the stand-in data server (window class %s) runs in the test mode %s, so a "
                      "gauge started now may keep its red lamp lit. Type \"mode normal\" to serve %s; "
                      "%s.",
                      className, fault, speed, lights);
    else
        std::snprintf(out, size,
                      "ready: the stand-in data server (window class %s) is serving. Start the gauge now: "
                      "its red lamp goes out, and it shows %s; %s. Type a command to change this "
                      "(--help lists them).",
                      className, speed, lights);
}
