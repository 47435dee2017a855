/*
 * Turns file times, names and attribute bits into output text. FormatFileTime splits a tick count
 * into days and seconds and gets the date from CivilFromDays. JsonString and Printable walk their
 * input with NextCodePoint, which sets `length` to the bytes consumed, at least one, so both loops
 * always advance. The functions share no mutable state.
 */
#include "tools/kestrova/format.h"

#include <cstdio>

namespace cli {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134774;

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01, by eras of
// 400 years (146 097 days), each starting on 1 March.
Civil CivilFromDays(int64_t z) {
    // Moves day 0 to 0000-03-01. For 1970-01-01, z = 719468 gives era 4, doe 135080, yoe 369, doy
    // 306 and mp 10, hence day 1, month 1, year 1970.
    z += 719468;
    // Division truncates toward zero, so negative counts are shifted first to round down: z = -1
    // lands in era -1 with doe 146096, not in era 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the era's
    // final day: doe 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, which puts the leap day at the end of the year; five months
    // from March span 153 days.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return Civil{year, month, day};
}

// Decodes one UTF-8 sequence at `i`; malformed bytes come back as 0xFFFD
// one at a time.
uint32_t NextCodePoint(const std::string& s, size_t& i, size_t& length) {
    // `i` must be below s.size(), since the lead byte is read unchecked.
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    uint32_t c = byte(i);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) extra = -1;
    // Catches a stray continuation byte and a sequence cut off by the end of the string, so the
    // loop below stays within bounds.
    if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) {
        length = 1;
        return extra == 0 ? c : 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    for (int k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh.
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    length = static_cast<size_t>(extra) + 1;
    return c;
}

bool IsControl(uint32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// These characters change the display order of text and could make a name look like another one.
bool IsBidiControl(uint32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

}  // namespace

bool FormatFileTime(uint64_t fileTime, char separator, std::string& out) {
    if (fileTime == kFileTimeZero || fileTime == kFileTimeNone) return false;
    const int64_t seconds = static_cast<int64_t>(fileTime / kTicksPerSecond);
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;
    const Civil date = CivilFromDays(days - kDaysTo1970);
    // The buffer holds four year digits. `out` is left untouched on every false return.
    if (date.year > 9999) return false;
    // "YYYY-MM-DD?hh:mm:ss", written digit by digit: listings format
    // hundreds of thousands of times.
    char buffer[19];
    auto two = [&](size_t at, unsigned value) {
        buffer[at] = static_cast<char>('0' + value / 10);
        buffer[at + 1] = static_cast<char>('0' + value % 10);
    };
    const unsigned year = static_cast<unsigned>(date.year);
    two(0, year / 100);
    two(2, year % 100);
    buffer[4] = '-';
    two(5, date.month);
    buffer[7] = '-';
    two(8, date.day);
    buffer[10] = separator;
    two(11, static_cast<unsigned>(rest / 3600));
    buffer[13] = ':';
    two(14, static_cast<unsigned>(rest / 60 % 60));
    buffer[16] = ':';
    two(17, static_cast<unsigned>(rest % 60));
    // The buffer has no terminating null, so the length is passed.
    out.assign(buffer, sizeof(buffer));
    return true;
}

// Drops the fraction of a second and gives negative results before 1970. The no-time values are
// not filtered; callers test for them first, as FormatFileTime does.
int64_t FileTimeToUnixSeconds(uint64_t fileTime) {
    return static_cast<int64_t>(fileTime / kTicksPerSecond) - kDaysTo1970 * kSecondsPerDay;
}

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    size_t i = 0;
    while (i < utf8.size()) {
        size_t length = 1;
        uint32_t c = NextCodePoint(utf8, i, length);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (IsControl(c)) {
            char buffer[8];
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
            out += buffer;
        } else if (c == 0xFFFD && length == 1) {
            // Length 1 marks a malformed byte; a genuine U+FFFD takes three bytes and is copied
            // below.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(utf8, i, length);
        }
        i += length;
    }
    out += '"';
    return out;
}

std::string Printable(const std::string& utf8, bool doubleBackslash) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t length = 1;
        uint32_t c = NextCodePoint(utf8, i, length);
        char buffer[16];
        if (c == '\\' && doubleBackslash) {
            out += "\\\\";
        } else if (IsControl(c)) {
            // The digits give the code point, not the bytes: U+0085, stored as C2 85, prints as
            // \x85.
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", c);
            out += buffer;
        } else if (IsBidiControl(c)) {
            std::snprintf(buffer, sizeof(buffer), "\\u{%04x}", c);
            out += buffer;
        } else if (c == 0xFFFD && length == 1) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(utf8, i, length);
        }
        i += length;
    }
    return out;
}

// Each letter has a fixed column and other bits are ignored: 0x21 gives "R---A".
std::string AttributeText(uint32_t attributes) {
    std::string out = "-----";
    if (attributes & 0x01) out[0] = 'R';
    if (attributes & 0x02) out[1] = 'H';
    if (attributes & 0x04) out[2] = 'S';
    if (attributes & 0x10) out[3] = 'D';
    if (attributes & 0x20) out[4] = 'A';
    return out;
}

}  // namespace cli
