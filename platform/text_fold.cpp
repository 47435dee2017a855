// Whole names folded as the system folds file names: built on the
// system's own folding of single units.
#include "platform/text.h"

namespace platform {

std::u16string ToLower(std::u16string s) {
    for (auto& c : s) c = ToLower(c);
    return s;
}

std::u16string ToUpper(std::u16string s) {
    for (auto& c : s) c = ToUpper(c);
    return s;
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && ToLower(a[i]) != ToLower(b[i])) return false;
    }
    return true;
}

uint64_t FoldedHash(const std::u16string& s) {
    // The folds of the ASCII units, taken once from the same ToLower that
    // EqualsNoCase uses: most names are ASCII, and this runs for every name
    // of every listed folder.
    static const struct AsciiFolds {
        char16_t to[0x80];
        AsciiFolds() {
            for (char16_t c = 0; c < 0x80; ++c) to[c] = ToLower(c);
        }
    } kAscii;
    auto fold = [](char16_t c) -> uint64_t { return c < 0x80 ? kAscii.to[c] : ToLower(c); };
    // Four folded units to a word, each word mixed in with one multiply.
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = 0x243F6A8885A308D3ull ^ s.size();
    size_t i = 0;
    for (; s.size() - i >= 4; i += 4) {
        const uint64_t word = fold(s[i]) | fold(s[i + 1]) << 16 | fold(s[i + 2]) << 32 | fold(s[i + 3]) << 48;
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    uint64_t word = 0;
    for (int shift = 0; i < s.size(); ++i, shift += 16) word |= fold(s[i]) << shift;
    hash = (hash ^ word) * kMultiplier;
    return hash ^ (hash >> 32);
}

}  // namespace platform
