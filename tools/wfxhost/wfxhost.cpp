// A small stand-in for the file manager: loads the plug-in library and calls
// its entry points the way the file manager does, following a script, and
// logs every call and every callback it receives as UTF-8 lines.
//
//   wfxhost PLUGIN SCRIPT
//
// Script lines (arguments separated by blanks, "double quotes" around
// arguments with blanks; lines starting with # are ignored):
//   initw | inita                 FsInitW / FsInit with logging callbacks
//   params [INI]                  FsSetDefaultParams
//   answer ok|cancel              answer to later OK/Cancel requests
//   abort-at N                    progress answers "abort" from N percent on
//   status start|end OP           FsStatusInfoW (OP as a number; statusa:
//                                 FsStatusInfo)
//   list PATH | lista PATH        a whole listing, Unicode or ANSI
//   listr PATH                    the whole tree below PATH (Unicode): an
//                                 "entry" line per item with its path
//                                 relative to PATH ("/" between names); it
//                                 goes into every item with the folder
//                                 attribute, after closing the listing it
//                                 came from; an empty folder (error 18) adds
//                                 nothing, any other failure below PATH a
//                                 "listr-failed" line; ends with "listr-end"
//   get REMOTE LOCAL FLAGS        FsGetFileW (geta: FsGetFile)
//   exec REMOTE VERB              FsExecuteFileW (execa: FsExecuteFile)
//   icon REMOTE FLAGS             FsExtractCustomIconW (icona:
//                                 FsExtractCustomIcon); logs the result and
//                                 the icon's size or "none"
//   rootname SIZE                 FsGetDefRootName with a buffer of SIZE bytes
//   findnext-null                 FsFindNextW with a null handle and record
//   null-calls                    every entry point with null pointers where
//                                 a careless host might pass them; one line
//                                 per call with its result
//
// Commands that show the system's own view, so that a test can check its
// set-up before it blames the plug-in:
//   drives                        one "drive" line per letter that
//                                 GetLogicalDrives reports, with its
//                                 GetDriveTypeW
//   stat PATH                     a local file's attributes, size and times as
//                                 the system reports them
//                                 (GetFileInformationByHandle)
//   watch-settime                 from now on, every SetFileTime call of the
//                                 plug-in is logged ("settime" line: file,
//                                 creation, last-access and last-write time
//                                 as asked for, "null" for a time left
//                                 alone) before it is carried out; a file
//                                 system may keep fewer times than asked for
//   echo TEXT                     prints "echo" and TEXT: marks a section of
//                                 the log
//   touch PATH                    creates (or empties) a file: tells a test
//                                 script waiting outside that a point is
//                                 reached
//   wait-file PATH SECONDS        waits until PATH exists, at most SECONDS:
//                                 lets the test script change a volume while
//                                 the plug-in stays loaded
//   volume LETTER                 GetVolumeInformationW of LETTER:\ (label,
//                                 serial, file system) and the OEM name field
//                                 of the first sector read from \\.\LETTER:
//                                 (bytes outside printable ASCII as ".")
//   fileversion [PATH]            the version resource of PATH (default: the
//                                 loaded plug-in) as GetFileVersionInfoW
//                                 returns it: a "fileversion" line with the
//                                 file and product version numbers, then one
//                                 "version-text" line per string value of
//                                 the first language block
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/wfx.h"

namespace {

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

void Out(const std::string& line) {
    std::string l = line + "\n";
    fwrite(l.data(), 1, l.size(), stdout);
    fflush(stdout);
}

std::wstring W(const wfx::WChar* s) { return s == nullptr ? L"(null)" : std::wstring(reinterpret_cast<const wchar_t*>(s)); }

int gAnswerOk = 1;
int gAbortAt = -1;

int __stdcall ProgressW(int nr, wfx::WChar* src, wfx::WChar* dst, int percent) {
    int abort = (gAbortAt >= 0 && percent >= gAbortAt) ? 1 : 0;
    Out("progress\t" + std::to_string(nr) + "\t" + Utf8(W(src)) + "\t" + Utf8(W(dst)) + "\t" +
        std::to_string(percent) + "\t" + (abort ? "abort" : "go"));
    return abort;
}

int __stdcall ProgressA(int nr, char* src, char* dst, int percent) {
    int abort = (gAbortAt >= 0 && percent >= gAbortAt) ? 1 : 0;
    Out("progress-ansi\t" + std::to_string(nr) + "\t" + Utf8(FromAnsi(src)) + "\t" + Utf8(FromAnsi(dst)) + "\t" +
        std::to_string(percent) + "\t" + (abort ? "abort" : "go"));
    return abort;
}

void __stdcall LogW(int, int, wfx::WChar*) { Out("log"); }
void __stdcall LogA(int, int, char*) { Out("log"); }

int Answer(int type) { return type == wfx::RT_MsgOKCancel ? gAnswerOk : 1; }

int __stdcall RequestW(int nr, int type, wfx::WChar* title, wfx::WChar* text, wfx::WChar*, int maxLen) {
    Out("request\t" + std::to_string(nr) + "\t" + std::to_string(type) + "\t" + Utf8(W(title)) + "\t" +
        Utf8(W(text)) + "\t" + std::to_string(maxLen));
    return Answer(type);
}

int __stdcall RequestA(int nr, int type, char* title, char* text, char*, int maxLen) {
    Out("request-ansi\t" + std::to_string(nr) + "\t" + std::to_string(type) + "\t" + Utf8(FromAnsi(title)) + "\t" +
        Utf8(FromAnsi(text)) + "\t" + std::to_string(maxLen));
    return Answer(type);
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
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

// "-" for the plug-in's "no time" value.
std::string Time(const wfx::FileTime& t) {
    if (t.dwHighDateTime == 0xFFFFFFFF && t.dwLowDateTime == 0xFFFFFFFE) return "-";
    FILETIME ft{t.dwLowDateTime, t.dwHighDateTime};
    return Time(ft);
}

template <typename Record>
std::string Entry(const Record& r, const std::wstring& name) {
    char head[64];
    snprintf(head, sizeof(head), "%08lx", static_cast<unsigned long>(r.dwFileAttributes));
    unsigned long long size = (static_cast<unsigned long long>(r.nFileSizeHigh) << 32) | r.nFileSizeLow;
    return "entry\t" + Utf8(name) + "\t" + head + "\t" + std::to_string(size) + "\t" + Time(r.ftCreationTime) + "\t" +
           Time(r.ftLastAccessTime) + "\t" + Time(r.ftLastWriteTime);
}

struct Plugin {
    HMODULE module = nullptr;
    template <typename F>
    F Get(const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// "none", or the size of the icon's image ("16x16").
std::string IconText(wfx::IconHandle icon) {
    if (icon == nullptr) return "none";
    ICONINFO info{};
    if (!GetIconInfo(static_cast<HICON>(icon), &info)) return "not-an-icon";
    BITMAP bm{};
    int width = 0, height = 0;
    if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof(bm), &bm) != 0) {
        width = bm.bmWidth;
        height = bm.bmHeight;
    } else if (info.hbmMask != nullptr && GetObjectW(info.hbmMask, sizeof(bm), &bm) != 0) {
        width = bm.bmWidth;
        height = bm.bmHeight / 2;  // a monochrome icon's mask holds both halves
    }
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return std::to_string(width) + "x" + std::to_string(height);
}

// The tree below `path`, one entry line per item, its name prefixed with the
// folders from the starting point. `depth` bounds a tree that a broken volume
// could make endless.
void ListTree(Plugin& p, const std::wstring& path, const std::wstring& relative, int depth) {
    std::wstring mutablePath = path;
    wfx::FindDataW fd;
    memset(&fd, 0xCC, sizeof(fd));
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&mutablePath[0]), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (relative.empty()) {
            Out("list-failed\t" + std::to_string(error));
        } else if (error != ERROR_NO_MORE_FILES) {
            Out("listr-failed\t" + Utf8(relative) + "\t" + std::to_string(error));
        }
        return;
    }
    std::vector<std::wstring> folders;
    auto next = p.Get<decltype(&FsFindNextW)>("FsFindNextW");
    do {
        std::wstring name = W(fd.cFileName);
        std::wstring item = relative.empty() ? name : relative + L"/" + name;
        Out(Entry(fd, item));
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) folders.push_back(name);
        memset(&fd, 0xCC, sizeof(fd));
    } while (next(h, &fd));
    int closed = p.Get<decltype(&FsFindClose)>("FsFindClose")(h);
    if (closed != 0) Out("listr-close\t" + Utf8(relative) + "\t" + std::to_string(closed));
    for (const std::wstring& name : folders) {
        std::wstring item = relative.empty() ? name : relative + L"/" + name;
        if (depth >= 64) {
            Out("listr-too-deep\t" + Utf8(item));
            continue;
        }
        ListTree(p, path + L"\\" + name, item, depth + 1);
    }
}

// A file time with its 100 ns units, so that a time off by less than a
// second shows.
std::string PreciseTime(const FILETIME& ft) {
    char fraction[16];
    unsigned long long v = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    snprintf(fraction, sizeof(fraction), ".%07llu", v % 10000000ULL);
    return Time(ft) + fraction;
}

void Stat(const std::string& path) {
    std::wstring wide = Wide(path);
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Out("stat-failed\t" + path + "\t" + std::to_string(GetLastError()));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        Out("stat-failed\t" + path + "\t" + std::to_string(GetLastError()));
        CloseHandle(h);
        return;
    }
    CloseHandle(h);
    char attributes[16];
    snprintf(attributes, sizeof(attributes), "%08lx", static_cast<unsigned long>(info.dwFileAttributes));
    unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    Out("stat\t" + path + "\t" + attributes + "\t" + std::to_string(size) + "\t" +
        PreciseTime(info.ftCreationTime) + "\t" + PreciseTime(info.ftLastAccessTime) + "\t" +
        PreciseTime(info.ftLastWriteTime));
}

// --- SetFileTime as the plug-in calls it ------------------------------------

using SetFileTimeFunction = BOOL(WINAPI*)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*);
SetFileTimeFunction gSystemSetFileTime = nullptr;

std::string TimeOrNull(const FILETIME* ft) { return ft == nullptr ? "null" : PreciseTime(*ft); }

BOOL WINAPI LoggedSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                              const FILETIME* written) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring name = (n > 0 && n < MAX_PATH * 2) ? std::wstring(path, n) : std::wstring(L"?");
    if (name.compare(0, 4, L"\\\\?\\") == 0) name.erase(0, 4);
    Out("settime\t" + Utf8(name) + "\t" + TimeOrNull(created) + "\t" + TimeOrNull(accessed) + "\t" +
        TimeOrNull(written));
    return gSystemSetFileTime(file, created, accessed, written);
}

// Points the plug-in's import of `function` from `library` at `replacement`;
// returns the address it had, or null when the plug-in does not import it.
void* ReplaceImport(HMODULE module, const char* library, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<char*>(base + entry->Name), library) != 0) continue;
        DWORD namesAt = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection)) {
                return nullptr;
            }
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return previous;
        }
    }
    return nullptr;
}

std::string Handle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? "invalid" : h == nullptr ? "null" : "handle"; }

void NullCalls(Plugin& p) {
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(nullptr, nullptr);
    Out("null\tFsFindFirstW(null, null)\t" + Handle(h));
    wchar_t root[] = L"\\";
    h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(root), nullptr);
    Out("null\tFsFindFirstW(\\, null)\t" + Handle(h));
    wfx::FindDataW fd{};
    h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(nullptr, &fd);
    Out("null\tFsFindFirstW(null, record)\t" + Handle(h) + "\t" + std::to_string(GetLastError()));
    if (h != INVALID_HANDLE_VALUE && h != nullptr) p.Get<decltype(&FsFindClose)>("FsFindClose")(h);
    h = p.Get<decltype(&FsFindFirst)>("FsFindFirst")(nullptr, nullptr);
    Out("null\tFsFindFirst(null, null)\t" + Handle(h));
    Out("null\tFsFindNext(null, null)\t" +
        std::to_string(p.Get<decltype(&FsFindNext)>("FsFindNext")(nullptr, nullptr)));
    wfx::FindDataA fa{};
    Out("null\tFsFindNext(null, record)\t" + std::to_string(p.Get<decltype(&FsFindNext)>("FsFindNext")(nullptr, &fa)));
    Out("null\tFsFindNextW(null, record)\t" + std::to_string(p.Get<decltype(&FsFindNextW)>("FsFindNextW")(nullptr, &fd)));
    Out("null\tFsFindClose(invalid)\t" +
        std::to_string(p.Get<decltype(&FsFindClose)>("FsFindClose")(INVALID_HANDLE_VALUE)));
    Out("null\tFsExecuteFileW(null, null)\t" +
        std::to_string(p.Get<decltype(&FsExecuteFileW)>("FsExecuteFileW")(nullptr, nullptr, nullptr)));
    wchar_t open[] = L"open";
    wchar_t properties[] = L"properties";
    Out("null\tFsExecuteFileW(null, open)\t" + std::to_string(p.Get<decltype(&FsExecuteFileW)>("FsExecuteFileW")(
                                                  nullptr, nullptr, reinterpret_cast<wfx::WChar*>(open))));
    Out("null\tFsExecuteFileW(null, properties)\t" +
        std::to_string(p.Get<decltype(&FsExecuteFileW)>("FsExecuteFileW")(
            nullptr, nullptr, reinterpret_cast<wfx::WChar*>(properties))));
    char openA[] = "open";
    Out("null\tFsExecuteFile(null, open)\t" +
        std::to_string(p.Get<decltype(&FsExecuteFile)>("FsExecuteFile")(nullptr, nullptr, openA)));
    Out("null\tFsExecuteFile(null, null)\t" +
        std::to_string(p.Get<decltype(&FsExecuteFile)>("FsExecuteFile")(nullptr, nullptr, nullptr)));
    Out("null\tFsGetFileW(null, null)\t" +
        std::to_string(p.Get<decltype(&FsGetFileW)>("FsGetFileW")(nullptr, nullptr, 0, nullptr)));
    Out("null\tFsGetFile(null, null)\t" +
        std::to_string(p.Get<decltype(&FsGetFile)>("FsGetFile")(nullptr, nullptr, 0, nullptr)));
    p.Get<decltype(&FsStatusInfoW)>("FsStatusInfoW")(nullptr, 0, 1);
    p.Get<decltype(&FsStatusInfoW)>("FsStatusInfoW")(nullptr, 1, 1);
    p.Get<decltype(&FsStatusInfo)>("FsStatusInfo")(nullptr, 0, 1);
    p.Get<decltype(&FsStatusInfo)>("FsStatusInfo")(nullptr, 1, 1);
    Out("null\tFsStatusInfo(null)");
    Out("null\tFsExtractCustomIconW(null, null)\t" +
        std::to_string(p.Get<decltype(&FsExtractCustomIconW)>("FsExtractCustomIconW")(nullptr, 0, nullptr)));
    Out("null\tFsExtractCustomIcon(null, null)\t" +
        std::to_string(p.Get<decltype(&FsExtractCustomIcon)>("FsExtractCustomIcon")(nullptr, 0, nullptr)));
    wchar_t driveRoot[] = L"\\C:\\";
    Out("null\tFsExtractCustomIconW(\\C:\\, null)\t" +
        std::to_string(p.Get<decltype(&FsExtractCustomIconW)>("FsExtractCustomIconW")(
            reinterpret_cast<wfx::WChar*>(driveRoot), 0, nullptr)));
    p.Get<decltype(&FsGetDefRootName)>("FsGetDefRootName")(nullptr, 10);
    char one[1] = {'X'};
    p.Get<decltype(&FsGetDefRootName)>("FsGetDefRootName")(one, 0);
    Out(std::string("null\tFsGetDefRootName(null or empty)\t") + (one[0] == 'X' ? "untouched" : "written"));
}

void Volume(const std::string& letter) {
    std::wstring root = Wide(letter) + L":\\";
    wchar_t label[MAX_PATH + 1] = {}, fs[MAX_PATH + 1] = {};
    DWORD serial = 0, maxName = 0, flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &maxName, &flags, fs, MAX_PATH + 1)) {
        Out("volume-failed\t" + letter + "\t" + std::to_string(GetLastError()));
        return;
    }
    char serialText[16];
    snprintf(serialText, sizeof(serialText), "%04lX-%04lX", static_cast<unsigned long>(serial >> 16),
             static_cast<unsigned long>(serial & 0xFFFF));
    std::string oem = "-";
    std::wstring device = L"\\\\.\\" + Wide(letter) + L":";
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        oem = "open-failed " + std::to_string(GetLastError());
    } else {
        unsigned char sector[512];
        DWORD got = 0;
        if (ReadFile(h, sector, sizeof(sector), &got, nullptr) && got == sizeof(sector)) {
            oem.assign(reinterpret_cast<char*>(sector) + 3, 8);
            while (!oem.empty() && oem.back() == ' ') oem.pop_back();
            // A volume that is no FAT volume may have anything there.
            for (char& c : oem) {
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
            }
        } else {
            oem = "read-failed " + std::to_string(GetLastError());
        }
        CloseHandle(h);
    }
    Out("volume\t" + letter + ":\t" + Utf8(label) + "\t" + serialText + "\t" + Utf8(fs) + "\t" + oem);
}

std::string FourPart(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

void FileVersion(HMODULE module, const std::string& pathArg) {
    std::wstring path = Wide(pathArg);
    if (path.empty()) {
        std::vector<wchar_t> name(32768);
        DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
        path.assign(name.data(), n);
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        Out("fileversion-failed\t" + std::to_string(GetLastError()));
        return;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) {
        Out("fileversion-failed\t" + std::to_string(GetLastError()));
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
        fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        Out("fileversion-failed\tno fixed part");
        return;
    }
    Out("fileversion\t" + FourPart(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + "\t" +
        FourPart(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT translationBytes = 0;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &translationBytes) ||
        translationBytes < sizeof(Translation)) {
        Out("version-text-failed\tno translation");
        return;
    }
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        std::wstring query = std::wstring(block) + name;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            Out("version-text\t" + Utf8(name) + "\t" + Utf8(value));
        } else {
            Out("version-text\t" + Utf8(name) + "\t(none)");
        }
    }
}

void Run(Plugin& p, const std::vector<std::string>& a) {
    const std::string& cmd = a[0];
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (cmd == "initw") {
        int r = p.Get<decltype(&FsInitW)>("FsInitW")(7, ProgressW, LogW, RequestW);
        Out("initw\t" + std::to_string(r));
    } else if (cmd == "inita") {
        int r = p.Get<decltype(&FsInit)>("FsInit")(7, ProgressA, LogA, RequestA);
        Out("inita\t" + std::to_string(r));
    } else if (cmd == "params") {
        wfx::DefaultParams params{};
        params.size = sizeof(params);
        params.PluginInterfaceVersionLow = 30;
        params.PluginInterfaceVersionHi = 2;
        std::string ini = a.size() > 1 ? ToAnsi(Wide(a[1])) : "C:\\host.ini";
        strncpy(params.DefaultIniName, ini.c_str(), sizeof(params.DefaultIniName) - 1);
        p.Get<decltype(&FsSetDefaultParams)>("FsSetDefaultParams")(&params);
        Out("params");
    } else if (cmd == "answer") {
        gAnswerOk = arg(1) == "ok" ? 1 : 0;
    } else if (cmd == "abort-at") {
        gAbortAt = atoi(arg(1).c_str());
    } else if (cmd == "status") {
        p.Get<decltype(&FsStatusInfoW)>("FsStatusInfoW")(
            reinterpret_cast<wfx::WChar*>(const_cast<wchar_t*>(L"\\")), arg(1) == "start" ? 0 : 1, atoi(arg(2).c_str()));
        Out("status\t" + arg(1) + "\t" + arg(2));
    } else if (cmd == "statusa") {
        char root[] = "\\";
        p.Get<decltype(&FsStatusInfo)>("FsStatusInfo")(root, arg(1) == "start" ? 0 : 1, atoi(arg(2).c_str()));
        Out("statusa\t" + arg(1) + "\t" + arg(2));
    } else if (cmd == "list") {
        std::wstring path = Wide(arg(1));
        wfx::FindDataW fd;
        memset(&fd, 0xCC, sizeof(fd));
        HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&path[0]), &fd);
        if (h == INVALID_HANDLE_VALUE) {
            Out("list-failed\t" + std::to_string(GetLastError()));
            return;
        }
        auto next = p.Get<decltype(&FsFindNextW)>("FsFindNextW");
        do {
            Out(Entry(fd, W(fd.cFileName)));
        } while (next(h, &fd));
        Out("list-end\t" + std::to_string(p.Get<decltype(&FsFindClose)>("FsFindClose")(h)));
    } else if (cmd == "listr") {
        ListTree(p, Wide(arg(1)), std::wstring(), 0);
        Out("listr-end");
    } else if (cmd == "stat") {
        Stat(arg(1));
    } else if (cmd == "watch-settime") {
        if (gSystemSetFileTime == nullptr) {
            void* previous = ReplaceImport(p.module, "kernel32.dll", "SetFileTime",
                                           reinterpret_cast<void*>(&LoggedSetFileTime));
            gSystemSetFileTime = reinterpret_cast<SetFileTimeFunction>(previous);
        }
        Out(std::string("watch-settime\t") + (gSystemSetFileTime != nullptr ? "on" : "not-imported"));
    } else if (cmd == "echo") {
        std::string text;
        for (size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
        Out("echo\t" + text);
    } else if (cmd == "touch") {
        std::wstring path = Wide(arg(1));
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        Out("touch\t" + std::string(h != INVALID_HANDLE_VALUE ? "done" : "failed " + std::to_string(GetLastError())));
    } else if (cmd == "wait-file") {
        std::wstring path = Wide(arg(1));
        DWORD limit = static_cast<DWORD>(atoi(arg(2).c_str())) * 1000, waited = 0;
        while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && waited < limit) {
            Sleep(50);
            waited += 50;
        }
        Out(std::string("wait-file\t") +
            (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "found" : "timeout"));
    } else if (cmd == "lista") {
        std::string path = ToAnsi(Wide(arg(1)));
        wfx::FindDataA fd;
        memset(&fd, 0, sizeof(fd));
        HANDLE h = p.Get<decltype(&FsFindFirst)>("FsFindFirst")(&path[0], &fd);
        if (h == INVALID_HANDLE_VALUE) {
            Out("list-failed\t" + std::to_string(GetLastError()));
            return;
        }
        auto next = p.Get<decltype(&FsFindNext)>("FsFindNext");
        do {
            Out(Entry(fd, FromAnsi(fd.cFileName)) + "\t" + std::to_string(strlen(fd.cFileName)));
        } while (next(h, &fd));
        Out("list-end\t" + std::to_string(p.Get<decltype(&FsFindClose)>("FsFindClose")(h)));
    } else if (cmd == "get" || cmd == "geta") {
        int flags = atoi(arg(3).c_str());
        int r;
        if (cmd == "get") {
            std::wstring remote = Wide(arg(1)), local = Wide(arg(2));
            r = p.Get<decltype(&FsGetFileW)>("FsGetFileW")(reinterpret_cast<wfx::WChar*>(&remote[0]),
                                                          reinterpret_cast<wfx::WChar*>(&local[0]), flags, nullptr);
        } else {
            std::string remote = ToAnsi(Wide(arg(1))), local = ToAnsi(Wide(arg(2)));
            r = p.Get<decltype(&FsGetFile)>("FsGetFile")(&remote[0], &local[0], flags, nullptr);
        }
        Out(cmd + "\t" + std::to_string(r));
    } else if (cmd == "exec") {
        std::wstring remote = Wide(arg(1));
        remote.resize(MAX_PATH + 1, L'\0');
        std::wstring verb = Wide(arg(2));
        int r = p.Get<decltype(&FsExecuteFileW)>("FsExecuteFileW")(
            nullptr, reinterpret_cast<wfx::WChar*>(&remote[0]), reinterpret_cast<wfx::WChar*>(&verb[0]));
        Out("exec\t" + std::to_string(r) + "\t" + Utf8(std::wstring(remote.c_str())));
    } else if (cmd == "execa") {
        std::string remote = ToAnsi(Wide(arg(1)));
        remote.resize(MAX_PATH + 1, '\0');
        std::string verb = ToAnsi(Wide(arg(2)));
        int r = p.Get<decltype(&FsExecuteFile)>("FsExecuteFile")(nullptr, &remote[0], &verb[0]);
        Out("execa\t" + std::to_string(r) + "\t" + Utf8(FromAnsi(remote.c_str())));
    } else if (cmd == "icon") {
        std::wstring remote = Wide(arg(1));
        wfx::IconHandle icon = nullptr;
        int r = p.Get<decltype(&FsExtractCustomIconW)>("FsExtractCustomIconW")(
            reinterpret_cast<wfx::WChar*>(&remote[0]), atoi(arg(2).c_str()), &icon);
        Out("icon\t" + std::to_string(r) + "\t" + IconText(icon));
        if (r == wfx::FS_ICON_EXTRACTED_DESTROY && icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    } else if (cmd == "icona") {
        std::string remote = ToAnsi(Wide(arg(1)));
        wfx::IconHandle icon = nullptr;
        int r = p.Get<decltype(&FsExtractCustomIcon)>("FsExtractCustomIcon")(&remote[0], atoi(arg(2).c_str()), &icon);
        Out("icona\t" + std::to_string(r) + "\t" + IconText(icon));
        if (r == wfx::FS_ICON_EXTRACTED_DESTROY && icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    } else if (cmd == "rootname") {
        int size = atoi(arg(1).c_str());
        std::vector<char> buffer(static_cast<size_t>(size) + 8, 'X');
        p.Get<decltype(&FsGetDefRootName)>("FsGetDefRootName")(buffer.data(), size);
        std::string shown;
        for (int i = 0; i < size; ++i) {
            if (buffer[static_cast<size_t>(i)] == 0) {
                shown += "\\0";
                break;
            }
            shown.push_back(buffer[static_cast<size_t>(i)]);
        }
        Out("rootname\t" + shown + "\t" + std::string(buffer.begin() + size, buffer.begin() + size + 1));
    } else if (cmd == "findnext-null") {
        int r = p.Get<decltype(&FsFindNextW)>("FsFindNextW")(nullptr, nullptr);
        int c = p.Get<decltype(&FsFindClose)>("FsFindClose")(nullptr);
        Out("findnext-null\t" + std::to_string(r) + "\t" + std::to_string(c));
    } else if (cmd == "null-calls") {
        NullCalls(p);
    } else if (cmd == "volume") {
        Volume(arg(1));
    } else if (cmd == "fileversion") {
        FileVersion(p.module, arg(1));
    } else if (cmd == "drives") {
        DWORD mask = GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
            Out("drive\t" + Utf8(std::wstring(root, 2)) + "\t" + std::to_string(GetDriveTypeW(root)));
        }
    } else {
        Out("unknown-command\t" + cmd);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: wfxhost PLUGIN SCRIPT\n");
        return 2;
    }
    Plugin plugin;
    plugin.module = LoadLibraryW(argv[1]);
    if (plugin.module == nullptr) {
        Out("load-failed\t" + std::to_string(GetLastError()));
        return 1;
    }
    FILE* script = _wfopen(argv[2], L"rb");
    if (script == nullptr) {
        Out("script-missing");
        return 2;
    }
    char line[4096];
    while (fgets(line, sizeof(line), script) != nullptr) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.empty() || l[0] == '#') continue;
        std::vector<std::string> args = Split(l);
        if (!args.empty()) Run(plugin, args);
    }
    fclose(script);
    FreeLibrary(plugin.module);
    Out("unloaded");
    return 0;
}
