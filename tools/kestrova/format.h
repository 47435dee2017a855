// Text forms of the tool's output: file times, JSON strings and names made
// safe for a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The two file-time values that carry no time: 0 (the volume recorded none,
// or recorded an impossible date) and the listing's no-time value.
constexpr uint64_t kFileTimeZero = 0;
constexpr uint64_t kFileTimeNone = 0xFFFFFFFFFFFFFFFEull;
// File times count in 100 ns units.
constexpr uint64_t kTicksPerSecond = 10000000ull;

// A file time (100 ns units since 1601-01-01) as "YYYY-MM-DD<sep>HH:MM:SS",
// whole seconds, with no time-zone conversion. False for the values above
// and for times beyond the year 9999.
bool FormatFileTime(uint64_t fileTime, char separator, std::string& out);

// Seconds since 1970-01-01 of a file time, for stamping local files the way
// the recovery does (the calendar time it spells, no zone shift).
int64_t FileTimeToUnixSeconds(uint64_t fileTime);

// A JSON string literal, quotes included, of UTF-8 text. Control characters
// (C0, DEL and C1) are escaped; other characters pass as UTF-8.
std::string JsonString(const std::string& utf8);

// UTF-8 text for a terminal: control characters (C0, DEL, C1) and the bidi
// overrides become \xNN or \u{NNNN}; with `doubleBackslash` a backslash
// becomes two, so that the escapes stay unambiguous.
std::string Printable(const std::string& utf8, bool doubleBackslash = true);

// Attribute letters R H S D A, '-' for each that is not set.
std::string AttributeText(uint32_t attributes);

}  // namespace cli
