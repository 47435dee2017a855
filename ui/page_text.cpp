/*
 * Builds the texts that the properties sheets show from plain numbers, file times and path parts.
 * A value that cannot be shown becomes an empty text or a false answer, which callers must expect.
 * The calendar conversion does its own arithmetic and calls no system function.
 */
#include "ui/page_text.h"

#include <string>

namespace pages {

WString GroupedNumber(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: in "1234567" spaces go before index 1, with 6 left, and
        // index 4, with 3 left. The test for i > 0 keeps "999" from starting with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(' ');
        out.push_back(digits[i]);
    }
    return WString(out.begin(), out.end());
}

WString SizeText(uint64_t size, const WString& bytes) { return GroupedNumber(size) + u" " + bytes; }

WString PercentText(uint32_t percent) {
    if (percent > 100) return WString();
    return text::Decimal(percent) + u" %";
}

WString TwoDigits(int value) {
    WString s = text::Decimal(value);
    while (s.size() < 2) s.insert(s.begin(), u'0');
    return s;
}

bool ToCalendar(uint64_t fileTime, CalendarTime& out) {
    // The system's conversion refuses times with the top bit set.
    if (fileTime == 0 || (fileTime >> 63) != 0) return false;
    // A file time has ten million units to the second; the fraction is dropped.
    const uint64_t seconds = fileTime / 10000000ull;
    const uint64_t days = seconds / 86400;
    const uint64_t secondOfDay = seconds % 86400;
    out.hour = static_cast<int>(secondOfDay / 3600);
    out.minute = static_cast<int>(secondOfDay / 60 % 60);
    out.second = static_cast<int>(secondOfDay % 60);
    // Days since 1601-01-01, the first day of a 400-year cycle of the
    // Gregorian calendar.
    uint64_t cycleDays = days % 146097;
    int64_t year = 1601 + static_cast<int64_t>(days / 146097) * 400;
    // Four centuries of 36524 days are one day short of the 146097-day cycle, so that day divides
    // to 4 and is held at 3. For 31 December 2000, day 146096, this leaves 36524 days, then 24
    // groups of four years and 1460 days; the years are held at 3 as well, leaving day 365 of the
    // year 1601 + 300 + 96 + 3 = 2000.
    uint64_t centuries = cycleDays / 36524;
    if (centuries == 4) centuries = 3;  // the cycle's last day
    cycleDays -= centuries * 36524;
    uint64_t quads = cycleDays / 1461;
    cycleDays -= quads * 1461;
    uint64_t years = cycleDays / 365;
    if (years == 4) years = 3;  // the last day of a leap year
    cycleDays -= years * 365;
    year += static_cast<int64_t>(centuries * 100 + quads * 4 + years);
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    uint64_t dayOfYear = cycleDays;
    // Stopping at 11 leaves the remaining days to December. Day 59, counted from 0, is 29 February
    // in a leap year and 1 March in others.
    while (month < 11) {
        uint64_t length = static_cast<uint64_t>(kMonthDays[month] + (month == 1 && leap ? 1 : 0));
        if (dayOfYear < length) break;
        dayOfYear -= length;
        ++month;
    }
    out.year = static_cast<int>(year);
    out.month = month + 1;
    out.day = static_cast<int>(dayOfYear) + 1;
    return true;
}

uint32_t DiskTypeTextId(uint32_t mediaType) { return mediaType > 22 ? 701 : 701 + mediaType; }

WString TakenByText(const std::vector<std::vector<WString>>& owners, const WString& more) {
    if (owners.empty()) return WString();
    WString first;
    for (const WString& name : owners.front()) first += u"\\" + name;
    if (owners.size() == 1) return first;
    const std::string count = std::to_string(owners.size() - 1);
    WString text = more;
    // The count goes after the path, never into a "%s" of the path itself.
    size_t at = text.find(u"%s");
    // A template without a place for the path gives way to the first path alone.
    if (at == WString::npos) return first;
    text.replace(at, 2, first);
    at = text.find(u"%s", at + first.size());
    if (at != WString::npos) text.replace(at, 2, WString(count.begin(), count.end()));
    return text;
}

}  // namespace pages
