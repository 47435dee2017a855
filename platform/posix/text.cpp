// Code pages and case folding without the Windows text services. The ANSI
// page is 1252 and the OEM page 437 unless KESTROVA_ANSI_CP or
// KESTROVA_OEM_CP name another: one of the single-byte pages below, or one
// of the double-byte pages 932, 936, 949 and 950, which the C library's
// converter reads.
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace {

// Converts between byte strings in the ANSI or OEM page and UTF-16, and folds the case of single
// units. ToWide and FromWide first ask DoubleBytePage: a non-null name sends the text through
// Convert and iconv, otherwise UpperHalf supplies a table for the bytes from 0x80 up. Both choices
// are read from the environment once, at first use, and then stay fixed for the process. ToUpper
// and ToLower search the same case pairs, each in an order sorted for its own direction.
struct CodePageTable {
    int number;
    const char16_t* upperHalf;
};

struct CasePair {
    char16_t lower;
    char16_t upper;
};

#include "platform/posix/code_pages.inc"
#include "platform/posix/case_table.inc"

int WantedPage(const char* variable, int fallback) {
    if (const char* value = std::getenv(variable)) {
        // atoi gives 0 for text that is not a number, so such a value leads to the fallback just
        // like an unset variable.
        int number = std::atoi(value);
        if (number != 0) return number;
    }
    return fallback;
}

// The converter's name of a double-byte page; null for any other page.
const char* DoubleBytePageName(int number) {
    switch (number) {
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        default: return nullptr;
    }
}

const char* DoubleBytePage(platform::CodePage page) {
    // Function statics are initialised once, even with several threads, so changing the variables
    // after the first conversion has no effect.
    static const char* ansi = DoubleBytePageName(WantedPage("KESTROVA_ANSI_CP", 1252));
    static const char* oem = DoubleBytePageName(WantedPage("KESTROVA_OEM_CP", 437));
    return page == platform::CodePage::Ansi ? ansi : oem;
}

// Converts with the C library, one character at a time where a sequence
// cannot be converted: `bad` stands for it.
template <typename Out>
void Convert(const char* to, const char* from, const char* in, size_t inBytes, size_t unit, Out bad, Out& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter the output still gets one substitute per input unit: six bytes of
        // UTF-16 give three.
        for (size_t i = 0; i < inBytes / unit; ++i) out += bad;
        return;
    }
    char buffer[256];
    char* src = const_cast<char*>(in);
    size_t left = inBytes;
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof(buffer);
        // iconv moves src and dst forward and lowers left and room by what it used, so
        // sizeof(buffer) - room is the number of bytes produced, including those written before an
        // error.
        size_t r = ::iconv(cd, &src, &left, &dst, &room);
        out.append(reinterpret_cast<const typename Out::value_type*>(buffer),
                   (sizeof(buffer) - room) / sizeof(typename Out::value_type));
        // E2BIG only means that the buffer is full; the next round goes on with an empty one and
        // nothing is replaced.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A sequence without a mapping, or one cut off at the end.
            out += bad;
            // Stepping over one unit guarantees progress, since iconv would stop at the same place
            // again. The minimum keeps left from wrapping below zero.
            size_t skip = std::min(left, unit);
            src += skip;
            left -= skip;
        }
    }
    ::iconv_close(cd);
}

// Tries the wanted page, then the fallback, then the first table, so the result is never null. A
// double-byte number finds its text converted by Convert before this table is consulted.
const char16_t* FindPage(const char* variable, int fallback) {
    int wanted = WantedPage(variable, fallback);
    for (const CodePageTable& page : kCodePages) {
        if (page.number == wanted) return page.upperHalf;
    }
    for (const CodePageTable& page : kCodePages) {
        if (page.number == fallback) return page.upperHalf;
    }
    return kCodePages[0].upperHalf;
}

const char16_t* UpperHalf(platform::CodePage page) {
    static const char16_t* ansi = FindPage("KESTROVA_ANSI_CP", 1252);
    static const char16_t* oem = FindPage("KESTROVA_OEM_CP", 437);
    return page == platform::CodePage::Ansi ? ansi : oem;
}

// Upper-case units sorted, for the reverse lookup.
struct UpperIndex {
    // A second copy of the pairs is needed because a binary search works only on its sort key:
    // ToUpper searches by lower, ToLower by upper.
    CasePair pairs[sizeof(kCasePairs) / sizeof(kCasePairs[0])];
    UpperIndex() {
        std::copy(std::begin(kCasePairs), std::end(kCasePairs), pairs);
        std::sort(std::begin(pairs), std::end(pairs),
                  [](const CasePair& a, const CasePair& b) { return a.upper < b.upper; });
    }
};

}  // namespace

namespace platform {

std::u16string ToWide(CodePage page, const char* bytes, size_t length) {
    std::u16string out;
    if (bytes == nullptr) return out;
    if (const char* name = DoubleBytePage(page)) {
        // The explicit LE form makes iconv write no byte-order mark, and its bytes are read as
        // char16_t, which presumes a little-endian machine.
        Convert<std::u16string>("UTF-16LE", name, bytes, length, 1, std::u16string(1, u'\uFFFD'), out);
        return out;
    }
    const char16_t* upper = UpperHalf(page);
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        // The table covers bytes 0x80 to 0xFF: 0xE9 reads entry 0x69, that is 105.
        out.push_back(b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80]);
    }
    return out;
}

std::string FromWide(CodePage page, const char16_t* text, size_t length) {
    std::string out;
    if (text == nullptr) return out;
    if (const char* name = DoubleBytePage(page)) {
        // iconv counts bytes, hence length * 2, and a unit of 2 so that a skipped character does
        // not leave the input in the middle of a UTF-16 unit.
        Convert<std::string>(name, "UTF-16LE", reinterpret_cast<const char*>(text), length * 2, 2, std::string("?"),
                             out);
        return out;
    }
    const char16_t* upper = UpperHalf(page);
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const char16_t* hit = std::find(upper, upper + 128, c);
        // The position in the table gives the byte back: a hit at 105 becomes 0x80 + 105 = 0xE9.
        // U+FFFD is excluded so that it always turns into '?', even if a table contains it.
        out.push_back(hit != upper + 128 && c != 0xFFFD ? static_cast<char>(0x80 + (hit - upper)) : '?');
    }
    return out;
}

char16_t ToUpper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    const CasePair* end = std::end(kCasePairs);
    // lower_bound finds the first pair not below c, which may belong to another character, hence
    // the equality test afterwards. kCasePairs must stay sorted by lower for this to work.
    const CasePair* hit =
        std::lower_bound(std::begin(kCasePairs), end, c, [](const CasePair& p, char16_t v) { return p.lower < v; });
    return (hit != end && hit->lower == c) ? hit->upper : c;
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Built and sorted on the first call with a unit outside ASCII, then shared by all later
    // calls.
    static const UpperIndex index;
    const CasePair* end = std::end(index.pairs);
    const CasePair* hit =
        std::lower_bound(std::begin(index.pairs), end, c, [](const CasePair& p, char16_t v) { return p.upper < v; });
    return (hit != end && hit->upper == c) ? hit->lower : c;
}

}  // namespace platform
