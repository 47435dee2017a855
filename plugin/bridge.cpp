#include "plugin/bridge.h"

#include <cstring>

#include "platform/text.h"

namespace bridge {

WString FromAnsi(const char* text, size_t length, size_t limit) {
    if (text == nullptr) return WString();
    WString wide = platform::ToWide(platform::CodePage::Ansi, text, length);
    if (wide.size() > limit) wide.resize(limit);
    return wide;
}

WString FromAnsi(const char* text, size_t limit) {
    if (text == nullptr) return WString();
    return FromAnsi(text, std::strlen(text), limit);
}

void ToAnsi(const char16_t* text, char* out, size_t limit) {
    ToAnsi(text == nullptr ? WString() : WString(text, text::Length(text)), out, limit);
}

void ToAnsi(const WString& text, char* out, size_t limit) {
    if (out == nullptr) return;
    std::string narrow = platform::FromWide(platform::CodePage::Ansi, text.data(), text.size());
    size_t n = narrow.size() < limit ? narrow.size() : limit;
    std::memcpy(out, narrow.data(), n);
    out[n] = 0;
}

void CopyWide(const WString& text, char16_t* out, size_t limit) {
    size_t n = text.size() < limit ? text.size() : limit;
    std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(n), out);
    out[n] = 0;
}

namespace {

template <typename From, typename To>
void CopyFixedFields(const From& in, To& out) {
    out.dwFileAttributes = in.dwFileAttributes;
    out.ftCreationTime = in.ftCreationTime;
    out.ftLastAccessTime = in.ftLastAccessTime;
    out.ftLastWriteTime = in.ftLastWriteTime;
    out.nFileSizeHigh = in.nFileSizeHigh;
    out.nFileSizeLow = in.nFileSizeLow;
    out.dwReserved0 = in.dwReserved0;
    out.dwReserved1 = in.dwReserved1;
}

}  // namespace

void FindDataToAnsi(const wfx::FindDataW& in, wfx::FindDataA& out) {
    CopyFixedFields(in, out);
    WString name(in.cFileName, text::Length(in.cFileName, 260));
    WString alternate(in.cAlternateFileName, text::Length(in.cAlternateFileName, 14));
    ToAnsi(name, out.cFileName, 259);
    ToAnsi(alternate, out.cAlternateFileName, 13);
}

void FindDataToWide(const wfx::FindDataA& in, wfx::FindDataW& out) {
    CopyFixedFields(in, out);
    CopyWide(FromAnsi(in.cFileName, strnlen(in.cFileName, 260), 259), out.cFileName, 259);
    CopyWide(FromAnsi(in.cAlternateFileName, strnlen(in.cAlternateFileName, 14), 13),
             out.cAlternateFileName, 13);
}

}  // namespace bridge
