// Conversions between the host's ANSI texts and the plug-in's UTF-16 texts,
// with the fixed limits of the ANSI entry points.
#pragma once

#include "base/text.h"
#include "base/wfx.h"

namespace bridge {

constexpr size_t kPathLimit = 1023;
constexpr size_t kVerbLimit = 127;

// ANSI text to UTF-16, cut after `limit` units. A null pointer gives "".
WString FromAnsi(const char* text, size_t limit);
WString FromAnsi(const char* text, size_t length, size_t limit);

// UTF-16 text to ANSI into `out`: at most `limit` bytes, then a zero, so `out`
// must hold limit + 1 bytes.
void ToAnsi(const WString& text, char* out, size_t limit);
void ToAnsi(const char16_t* text, char* out, size_t limit);

// Copies UTF-16 text into `out`: at most `limit` units, then a zero.
void CopyWide(const WString& text, char16_t* out, size_t limit);

void FindDataToAnsi(const wfx::FindDataW& in, wfx::FindDataA& out);
void FindDataToWide(const wfx::FindDataA& in, wfx::FindDataW& out);

}  // namespace bridge
