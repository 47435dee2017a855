// Text conversions, the log and the script line reader of the test host.
#include <cstdio>
#include <mutex>

#include "tools/wfxhost/host.h"

namespace wfxhost {

// Converts text between UTF-16, UTF-8 and the ANSI code page, splits script lines into arguments,
// formats file times and writes the log. The log's state sits behind one mutex: while
// HoldMainLines(true) is in force, Out collects the main thread's lines in memory and writes those
// of other threads at once. HoldMainLines(false) then writes the collected lines. MarkMainThread
// has to run on the main thread beforehand, because until then no thread matches the stored id and
// nothing is held.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::wstring FromAnsi(const char* s) {
    if (s == nullptr) return L"(null)";
    // A length of -1 makes the count include the terminator: "ab" gives 3, and the pop_back below
    // brings the string back to 2.
    int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
    if (!w.empty() && w.back() == 0) w.pop_back();
    return w;
}

std::string ToAnsi(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    if (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

namespace {

std::mutex gOutLock;
bool gHoldMain = false;
DWORD gMainThread = 0;
std::string gHeld;  // the main thread's lines while they wait

void Write(const std::string& l) {
    fwrite(l.data(), 1, l.size(), stdout);
    fflush(stdout);
}

}  // namespace

void MarkMainThread() { gMainThread = GetCurrentThreadId(); }

void HoldMainLines(bool hold) {
    std::lock_guard<std::mutex> lock(gOutLock);
    gHoldMain = hold;
    if (!hold) {
        // The held lines go out under the same lock, so no newer line can slip in before them.
        Write(gHeld);
        gHeld.clear();
    }
}

void Out(const std::string& line) {
    std::lock_guard<std::mutex> hold(gOutLock);
    std::string l = line + "\n";
    if (gHoldMain && GetCurrentThreadId() == gMainThread) {
        gHeld += l;
        return;
    }
    Write(l);
}

std::wstring W(const wfx::WChar* s) { return s == nullptr ? L"(null)" : std::wstring(reinterpret_cast<const wchar_t*>(s)); }

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone starts an argument, so "" yields an empty one instead of vanishing.
            have = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (have) args.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur.push_back(c);
            have = true;
        }
    }
    if (have) args.push_back(cur);
    return args;
}

std::string Time(const FILETIME& ft) {
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return "?";
    char buf[32];
    snprintf(buf, sizeof(buf), "%04u-%02u-%02uT%02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
             st.wSecond);
    return buf;
}

std::string Time(const wfx::FileTime& t) {
    if (t.dwHighDateTime == 0xFFFFFFFF && t.dwLowDateTime == 0xFFFFFFFE) return "-";
    FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
    return Time(ft);
}

std::string PreciseTime(const FILETIME& ft) {
    char fraction[16];
    unsigned long long v = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // A second has 10,000,000 units, so the remainder is the part below it: 15,000,000 gives
    // ".5000000". The fraction is added even when Time answers "?".
    snprintf(fraction, sizeof(fraction), ".%07llu", v % 10000000ULL);
    return Time(ft) + fraction;
}

}  // namespace wfxhost
