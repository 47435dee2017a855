/*
 * Converts between UTF-8, UTF-16 and stored little-endian bytes, formats numbers and trims or
 * measures text. The functions share no state and can be called in any order. Malformed UTF-8
 * sequences and lone surrogates become U+FFFD instead of stopping a conversion, so both directions
 * always return a text. Decimal3 builds on Decimal; the two stored-byte functions are a pair
 * around a terminating zero unit.
 */
#include "base/text.h"

namespace text {

WString FromUtf8(const std::string& utf8) {
    WString out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t c = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        // The lead byte's high bits give the number of continuation bytes; the mask leaves its
        // share of the code point.
        if (c >= 0xF0) { c &= 0x07; extra = 3; }
        else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
        else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
        else if (c >= 0x80) { out.push_back(0xFFFD); ++i; continue; }
        ++i;
        bool bad = false;
        for (int k = 0; k < extra; ++k, ++i) {
            // The byte that breaks a sequence is not consumed, so it is decoded again as a
            // possible start: E2 41 gives U+FFFD and then "A".
            if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) { bad = true; break; }
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (bad) { out.push_back(0xFFFD); continue; }
        if (c >= 0x10000) {
            // Example: U+1F600 less 0x10000 is 0xF600, whose upper ten bits give D83D and lower
            // ten DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string ToUtf8(const WString& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low half of the pair is used up here, on top of the loop's own step.
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

WString Decimal(int64_t value) {
    std::string s = std::to_string(value);
    return WString(s.begin(), s.end());
}

WString Decimal3(uint32_t value) {
    WString s = Decimal(value);
    while (s.size() < 3) s.insert(s.begin(), u'0');
    return s;
}

WString HexUpper(uint32_t value) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    WString s;
    // The body runs before the test so that 0 gives "0" and not an empty text.
    do {
        s.insert(s.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return s;
}

WString TrimRight(WString s) {
    while (!s.empty()) {
        char16_t c = s.back();
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f') {
            s.pop_back();
        } else {
            break;
        }
    }
    return s;
}

std::vector<uint8_t> ToStoredBytes(const WString& s) {
    std::vector<uint8_t> data;
    data.reserve(s.size() * 2 + 2);
    for (char16_t c : s) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The terminator is two bytes, one whole UTF-16 unit; an empty text is stored as just these.
    data.push_back(0);
    data.push_back(0);
    return data;
}

WString FromStoredBytes(const std::vector<uint8_t>& data) {
    WString s;
    // An odd last byte is ignored, and data without a zero unit is read to its end.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

size_t Length(const char16_t* s, size_t limit) {
    if (s == nullptr) return 0;
    size_t n = 0;
    while (n < limit && s[n] != 0) ++n;
    return n;
}

}  // namespace text
