// UTF-16 text helpers shared by every layer: conversions, number formatting
// and the plug-in's few printf-style formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using WString = std::u16string;

namespace text {

// ASCII or UTF-8 literal text to UTF-16.
WString FromUtf8(const std::string& utf8);
std::string ToUtf8(const WString& text);

// "%d" of a signed number.
WString Decimal(int64_t value);
// "%03d": at least three digits, zero-padded.
WString Decimal3(uint32_t value);
// "%X": upper-case hexadecimal without leading zeros.
WString HexUpper(uint32_t value);

// Removes trailing white space (space, tab, CR, LF, VT, FF).
WString TrimRight(WString s);

// A stored string value: UTF-16LE bytes with a terminating zero unit, and
// back (up to the first zero unit).
std::vector<uint8_t> ToStoredBytes(const WString& s);
WString FromStoredBytes(const std::vector<uint8_t>& data);

// Length of a zero-terminated UTF-16 string, reading at most `limit` units.
size_t Length(const char16_t* s, size_t limit = SIZE_MAX);

}  // namespace text
