// The text forms of the properties sheets: grouped numbers, sizes, dates,
// percentages and disk types. Pure functions, so that every figure a sheet
// shows can be checked without windows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"

namespace pages {

// The number in decimal with a space before every third digit from the right:
// 1234567 as "1 234 567", 999 as "999".
WString GroupedNumber(uint64_t value);

// "1 234 567 bytes": the grouped byte count, a space and the word for bytes
// (`bytes`, from the string table).
WString SizeText(uint64_t size, const WString& bytes);

// A damage figure as "37 %"; empty above 100.
WString PercentText(uint32_t percent);

// The live files that took an erased file's clusters, each a path from the
// volume's root: "\Docs\a.txt", or with more than one the first and
// `more` (the string table's "%s and %s more") filled in; empty for none.
WString TakenByText(const std::vector<std::vector<WString>>& owners, const WString& more);

// "%02d".
WString TwoDigits(int value);

// A file time (100 ns units since 1601-01-01) broken into its calendar date
// and time of day, with no time-zone conversion.
struct CalendarTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

// False for 0 (no time) and for values the system's conversion rejects (the
// top bit set).
bool ToCalendar(uint64_t fileTime, CalendarTime& out);

// The date text of a file time: empty for 0 or an impossible value; the date
// alone (`date` is the calendar date in the user's short form) when the time
// of day is 00:00:00, else "date, hh:mm:ss". `formatDate` writes the short
// date of a calendar time and may fail (empty text).
template <typename FormatDate>
WString DateText(uint64_t fileTime, FormatDate formatDate) {
    CalendarTime t;
    if (!ToCalendar(fileTime, t)) return WString();
    WString date = formatDate(t);
    if (date.empty()) return WString();
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return date;
    return date + u", " + TwoDigits(t.hour) + u":" + TwoDigits(t.minute) + u":" + TwoDigits(t.second);
}

// Number of the string-table text that names a drive geometry's media type:
// 701 ("Unknown disk") for 0 and for every value above 22, else 701 + type.
uint32_t DiskTypeTextId(uint32_t mediaType);

}  // namespace pages
