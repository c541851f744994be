// The preferences store: the forgiving reader of hand-edited files, lookups, and the one
// written form. Bytes are taken as they come: NUL and bytes above 0x7F are ordinary
// characters of a name or value.
#include "settings/prefs_store.h"

#include "platform/settings_file.h"

#include <cstring>

namespace {

// Only space and tab count as blanks; a vertical tab or form feed stays part of a name or value.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// Only ASCII a to z are folded, so name matching ignores case for those letters and compares every
// other byte, those above 0x7F included, exactly.
char FoldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// One line without its line end; blank, comment, header or key.
void TakeLine(PrefsStore& store, const char* line, size_t length)
{
    size_t at = 0;
    while (at < length && IsBlank(line[at]))
        ++at;
    // A line of nothing but blanks, or whose first non-blank is ';', is dropped.
    if (at == length || line[at] == ';')
        return;
    if (line[at] == '[') {
        const char* name = line + at + 1;
        const size_t rest = length - at - 1;
        const void* close = std::memchr(name, ']', rest);
        // A header without ']' takes the rest of the line as its name ("[system" names "system");
        // anything after ']' is ignored. A repeated header adds a second group, and
        // PrefsSelectGroup finds the first.
        const size_t nameLength = close ? static_cast<size_t>(static_cast<const char*>(close) - name) : rest;
        store.groups.push_back(PrefsGroup{std::string(name, nameLength), {}});
        return;
    }
    // Keys before the first header belong to no group and are never read.
    if (store.groups.empty())
        return;
    const char* text = line + at;
    const size_t textLength = length - at;
    const void* equals = std::memchr(text, '=', textLength);
    // Without '=' the whole text is the name and the value stays empty. Only the name loses
    // trailing blanks: "light = 1 " gives name "light" and value "1 ".
    size_t nameLength = equals ? static_cast<size_t>(static_cast<const char*>(equals) - text) : textLength;
    while (nameLength > 0 && IsBlank(text[nameLength - 1]))
        --nameLength;
    PrefsKey key{std::string(text, nameLength), std::string()};
    if (equals) {
        size_t valueAt = static_cast<size_t>(static_cast<const char*>(equals) - text) + 1;
        while (valueAt < textLength && IsBlank(text[valueAt]))
            ++valueAt;
        key.value.assign(text + valueAt, textLength - valueAt);
    }
    // A repeated key is kept as a second entry; lookups stop at the first.
    store.groups.back().keys.push_back(std::move(key));
}

void AppendLine(std::string& out, const std::string& text)
{
    out += text;
    out += "\r\n";
}

} // namespace

bool PrefsNamesMatch(const std::string& a, const char* b)
{
    const size_t length = std::strlen(b);
    // The length test comes first, and b is measured by strlen, so a stored name that holds a NUL
    // byte matches no name given here.
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

// Skips leading whitespace, takes one sign, then digits up to the first non-digit; no digits gives
// 0. "  -12abc" gives -12, "99999999999" gives 2147483647.
int32_t PrefsNumberFromText(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\v' || text[at] == '\f'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Gathered as a magnitude in 64 bits and clamped once it passes the 32-bit range, so a
    // long run of digits can never overflow.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit)
            magnitude = limit;
        ++at;
    }
    // The negative limit 2147483648, negated, is -2147483648, which fits in int32_t.
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void PrefsParse(PrefsStore& store, const char* bytes, size_t size)
{
    // Resetting first drops the groups and selection of any earlier parse.
    store = PrefsStore();
    size_t at = 0;
    // A UTF-8 byte order mark is skipped.
    if (size >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF && static_cast<unsigned char>(bytes[1]) == 0xBB &&
        static_cast<unsigned char>(bytes[2]) == 0xBF)
        at = 3;
    while (at < size) {
        // Any run of CR and LF ends a line, so CRLF, LF and blank lines all split alike, and no
        // empty line reaches TakeLine.
        while (at < size && IsLineEnd(bytes[at]))
            ++at;
        const size_t start = at;
        while (at < size && !IsLineEnd(bytes[at]))
            ++at;
        if (at > start)
            TakeLine(store, bytes + start, at - start);
    }
}

void PrefsOpenForReading(PrefsStore& store, const char* fileName)
{
    std::string bytes;
    SettingsFileRead(fileName, bytes);
    // The store gets no file name and is not marked for writing, so PrefsClose writes nothing for
    // it.
    PrefsParse(store, bytes.data(), bytes.size());
}

void PrefsSelectGroup(PrefsStore& store, const char* groupName)
{
    store.selected = -1;
    // The asked name is kept even when no group matches, so a later write creates the group under
    // that spelling; while selected is -1, reads return the fallback.
    store.pendingGroup = groupName;
    for (size_t i = 0; i < store.groups.size(); ++i) {
        if (PrefsNamesMatch(store.groups[i].name, groupName)) {
            store.selected = static_cast<int>(i);
            return;
        }
    }
}

int32_t PrefsReadInt(const PrefsStore& store, const char* keyName, int32_t fallback)
{
    if (store.selected < 0)
        return fallback;
    for (const PrefsKey& key : store.groups[static_cast<size_t>(store.selected)].keys) {
        if (PrefsNamesMatch(key.name, keyName))
            return PrefsNumberFromText(key.value);
    }
    return fallback;
}

void PrefsCreateForWriting(PrefsStore& store, const char* fileName)
{
    store = PrefsStore();
    store.fileName = fileName;
    store.writing = true;
}

void PrefsWriteInt(PrefsStore& store, const char* keyName, int32_t value)
{
    // A store made for writing has no groups, so its first write appends the pending group and
    // later writes reuse it.
    if (store.selected < 0) {
        store.groups.push_back(PrefsGroup{store.pendingGroup, {}});
        store.selected = static_cast<int>(store.groups.size() - 1);
    }
    std::vector<PrefsKey>& keys = store.groups[static_cast<size_t>(store.selected)].keys;
    const std::string text = std::to_string(value);
    for (PrefsKey& key : keys) {
        if (PrefsNamesMatch(key.name, keyName)) {
            // A match ignoring case keeps the stored spelling of the name and only replaces the
            // value.
            key.value = text;
            return;
        }
    }
    keys.push_back(PrefsKey{keyName, text});
}

std::string PrefsFormat(const PrefsStore& store)
{
    std::string out;
    for (const PrefsGroup& group : store.groups) {
        AppendLine(out, "[" + group.name + "]");
        for (const PrefsKey& key : group.keys)
            AppendLine(out, key.name + " = " + key.value);
    }
    return out;
}

bool PrefsClose(PrefsStore& store)
{
    bool ok = true;
    if (store.writing)
        ok = SettingsFileReplace(store.fileName.c_str(), PrefsFormat(store));
    // Resetting lets the store be used again; a store opened for reading always answers true.
    store = PrefsStore();
    return ok;
}
