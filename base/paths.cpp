#include "base/paths.h"

namespace paths {

size_t FindExtension(const WString& path) {
    // Scanning from the end: the last dot counts unless a backslash or a
    // space follows it.
    for (size_t i = path.size(); i > 0; --i) {
        char16_t c = path[i - 1];
        if (c == u'.') return i - 1;
        if (c == u'\\' || c == u' ') break;
    }
    return path.size();
}

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Units of the character that starts at `i`, and how many UTF-16 units it
// takes (2 for a surrogate pair).
size_t CharAt(const WString& s, size_t i, NameUnits units, size_t& width) {
    const char16_t c = s[i];
    width = IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1]) ? 2 : 1;
    if (units == NameUnits::kUtf16) return width;
    if (width == 2) return 4;
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    return 3;
}

// The longest start of `s` that takes at most `limit` units, ending on a
// character boundary.
WString CutTo(const WString& s, size_t limit, NameUnits units) {
    size_t used = 0, i = 0;
    while (i < s.size()) {
        size_t width = 0;
        const size_t n = CharAt(s, i, units, width);
        if (limit - used < n) break;
        used += n;
        i += width;
    }
    return s.substr(0, i);
}

size_t CharCount(const WString& s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        size_t width = 0;
        CharAt(s, i, NameUnits::kUtf16, width);
        i += width;
    }
    return count;
}

}  // namespace

size_t UnitLength(const WString& text, NameUnits units) {
    if (units == NameUnits::kUtf16) return text.size();
    size_t total = 0;
    for (size_t i = 0; i < text.size();) {
        size_t width = 0;
        total += CharAt(text, i, units, width);
        i += width;
    }
    return total;
}

WString FittedName(const WString& name, size_t limit, NameUnits units, uint32_t n, bool isFolder) {
    if (n == 0 && UnitLength(name, units) <= limit) return name;
    const WString suffix = n == 0 ? WString() : u" (" + text::Decimal(n) + u")";
    const size_t suffixUnits = UnitLength(suffix, units);
    WString extension;
    if (!isFolder) {
        const size_t dot = FindExtension(name);
        // A name that is all extension (".profile") has nothing to keep it
        // for; a long one ("...part of a sentence. And more") is not one.
        if (dot != 0 && dot < name.size() && CharCount(name.substr(dot + 1)) <= kKeptExtension) {
            extension = name.substr(dot);
        }
    }
    size_t extensionUnits = UnitLength(extension, units);
    // Without room for one character besides, the extension goes.
    if (limit < suffixUnits || limit - suffixUnits < extensionUnits + 4) {
        extension.clear();
        extensionUnits = 0;
    }
    if (limit < suffixUnits + 1) return WString();
    const WString base = name.substr(0, name.size() - extension.size());
    WString cut = CutTo(base, limit - suffixUnits - extensionUnits, units);
    // A name ending in a space or a dot is one Windows cannot open; the
    // cut drops them unless nothing would be left.
    size_t end = cut.size();
    while (end > 0 && (cut[end - 1] == u' ' || cut[end - 1] == u'.')) --end;
    if (end > 0) cut.resize(end);
    if (cut.empty()) return WString();
    return cut + suffix + extension;
}

}  // namespace paths
