// Text services of the operating system: the two single-byte code pages of the
// system (ANSI and OEM) and case folding of UTF-16 text.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class CodePage { Ansi, Oem };

// Converts bytes of the given code page to UTF-16, one unit per byte for the
// single-byte pages. Never fails; bytes without a mapping become U+FFFD.
std::u16string ToWide(CodePage page, const char* bytes, size_t length);

// Converts UTF-16 text to the given code page; characters the page cannot
// represent become '?'.
std::string FromWide(CodePage page, const char16_t* text, size_t length);

// Case folding as the system does it for file names.
char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);

// The same for whole names.
std::u16string ToLower(std::u16string s);
std::u16string ToUpper(std::u16string s);
bool EqualsNoCase(const std::u16string& a, const std::u16string& b);
// A 64-bit hash of the name with every unit case-folded as EqualsNoCase
// folds it: names equal ignoring case have the same hash.
uint64_t FoldedHash(const std::u16string& s);

}  // namespace platform
