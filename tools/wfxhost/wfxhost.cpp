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
//   msgbox CAPTION TEXT           shows a message box of the host itself and
//                                 logs which button closed it (a check of
//                                 the dialog watcher below)
//   sleep MS                      pauses (a worker thread of the plug-in may
//                                 report meanwhile)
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
//
// Looking at a modal window that the next command shows (a properties sheet,
// a dialog box): the lines between "dialog" and "dialog-end" are steps that a
// watcher thread carries out while the next command runs; the command's own
// line is logged after the watcher has finished.
//   dialog CAPTION [SECONDS]      waits (default 20 s) for a visible top-level
//                                 window of this process captioned CAPTION;
//                                 "dialog-found" or "dialog-missing"
//   dialog-end                    ends the steps
// Steps (the "window" is the one found last, the "page" the selected page of
// a property sheet, or the window itself for a plain dialog box):
//   pages PREFIX                  every page of a property sheet in turn
//                                 (only the window for a dialog box): selects
//                                 it, logs its tab text ("page" line) and its
//                                 controls, and saves PREFIX-N.png (N from 0)
//   page N                        selects page N (from 0)
//   controls                      one "control" line per control of the
//                                 page: page number, id, class, text, state
//                                 (checked/unchecked for check boxes and
//                                 radio buttons, icon/no-icon for icon
//                                 statics, "-" else), visible/hidden (the
//                                 control's own style), enabled/disabled
//   shot FILE                     a PNG screenshot of the window
//   scroll ID CODE [TIMES]        WM_VSCROLL with request CODE (a number)
//                                 to control ID of the page, TIMES times;
//                                 "scroll" line with the scroll bar's
//                                 position and range afterwards
//   scroll ID end                 page-down requests until the position
//                                 stops changing
//   thumb ID POSITION|end         as when the thumb of control ID's vertical
//                                 scroll bar has been dragged there: the
//                                 bar's position is set, and the control is
//                                 sent SB_THUMBPOSITION with the low 16 bits
//                                 of it (the whole position is what the bar
//                                 reports); "scroll" line afterwards
//   press ok|cancel|ID|TEXT       presses the sheet's OK or Cancel button, or
//                                 the button with that id or text
//   wait CAPTION [SECONDS]        like "dialog": makes another window (one
//                                 that a pressed button opened) current
//   wait-closed [SECONDS]         waits until the window is gone
//   sleep MS                      pauses
//   click ID                      a mouse click at the start of control ID's
//                                 text (on a link control: its first link)
//   rows ID [COLUMNS]             one "row" line per row of list view ID:
//                                 row number, the texts of the first COLUMNS
//                                 columns (default 1), selected or "-"
//   select ID ROW                 a mouse click on row ROW of list view ID
//   windows                       one "window" line per visible top-level
//                                 window of this process: class, caption
//   focus                         the control that has the keyboard focus:
//                                 "focus" line with its id, class and text
//   key return|escape|tab|space   presses and releases the key, as typed on
//                                 the keyboard (to whichever window has the
//                                 focus)
//   fit                           measures every visible text of the page
//                                 in the control's own font, as the control
//                                 lays it out, against the room the control
//                                 has: labels and values (wrapped where the
//                                 control wraps: the height counts), check
//                                 boxes, radio buttons, buttons, group
//                                 boxes, links; for a list view, every
//                                 column against its title and all columns
//                                 against the list's width. One "clipped"
//                                 line per text that does not fit (page, id,
//                                 text, needed and given size in pixels),
//                                 one "cell-cut" line (page, column, text)
//                                 per cell of a list that ends in an
//                                 ellipsis, then "fit" with the page and the
//                                 number of texts measured
// A step that fails logs why, and the watcher then closes the window (Cancel)
// so that the command that showed it returns.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <cstring>
#include <memory>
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

std::mutex gOutLock;
// While a dialog watcher runs, the lines of the main thread wait here, so that
// the watcher's lines come first and the two never mix.
bool gHoldMain = false;
DWORD gMainThread = 0;
std::string gHeld;

void Write(const std::string& l) {
    fwrite(l.data(), 1, l.size(), stdout);
    fflush(stdout);
}

void HoldMainLines(bool hold) {
    std::lock_guard<std::mutex> lock(gOutLock);
    gHoldMain = hold;
    if (!hold) {
        Write(gHeld);
        gHeld.clear();
    }
}

// One log line; the dialog watcher writes from its own thread.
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
// --- modal windows: the dialog watcher ---------------------------------------

// PNG writing: stored (uncompressed) deflate blocks are enough for a test
// screenshot and need no library.
uint32_t Crc32(const unsigned char* data, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// `rgb`: rows of width * 3 bytes, top row first.
bool WritePng(const std::wstring& path, int width, int height, const std::vector<unsigned char>& rgb) {
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (static_cast<size_t>(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * width * 3]),
                   static_cast<size_t>(width) * 3);
    }
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (raw.empty()) break;
    }
    PutBig32(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", std::string());
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f == nullptr) return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    return fclose(f) == 0 && ok;
}

// What the screen shows of `window`, as a PNG.
bool Screenshot(HWND window, const std::wstring& path) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(memory, old);
        if (ok) {
            std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
            const auto* px = static_cast<const unsigned char*>(bits);
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                rgb[i * 3] = px[i * 4 + 2];
                rgb[i * 3 + 1] = px[i * 4 + 1];
                rgb[i * 3 + 2] = px[i * 4];
            }
            ok = WritePng(path, width, height, rgb);
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

std::string WindowText(HWND w) {
    int n = GetWindowTextLengthW(w);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(w, &text[0], n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // One line per control in the log.
    for (wchar_t& c : text) {
        if (c == L'\r') c = L' ';
        if (c == L'\n' || c == L'\t') c = L' ';
    }
    return Utf8(text);
}

std::string ClassOf(HWND w) {
    wchar_t name[128] = {};
    GetClassNameW(w, name, 128);
    return Utf8(name);
}

struct FindRequest {
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopWindow(HWND w, LPARAM param) {
    auto* request = reinterpret_cast<FindRequest*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
    int n = GetWindowTextLengthW(w);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = GetWindowTextW(w, &text[0], n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (text != request->caption) return TRUE;
    request->found = w;
    return FALSE;
}

HWND WaitForWindow(const std::wstring& caption, int seconds) {
    for (int waited = 0; waited <= seconds * 1000; waited += 50) {
        FindRequest request{caption};
        EnumWindows(FindTopWindow, reinterpret_cast<LPARAM>(&request));
        if (request.found != nullptr) return request.found;
        Sleep(50);
    }
    return nullptr;
}

// Lets the window's thread finish what it has to paint.
void Settle(HWND window) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

class DialogWatcher {
public:
    DialogWatcher(std::wstring caption, int seconds, std::vector<std::vector<std::string>> steps)
        : caption_(std::move(caption)), seconds_(seconds), steps_(std::move(steps)) {}

    void Start() { thread_ = std::thread([this] { Work(); }); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    bool IsSheet() const { return ClassOf(window_) == "#32770" && GetDlgItem(window_, 0x3020) != nullptr; }

    // The selected page of a property sheet, or the dialog box itself.
    HWND Page() const {
        if (!IsSheet()) return window_;
        return reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0));
    }

    int PageCount() const {
        HWND tab = reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETTABCONTROL, 0, 0));
        return tab != nullptr ? static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0)) : 0;
    }

    bool SelectPage(int n) {
        if (!IsSheet()) return n == 0;
        if (n < 0 || n >= PageCount()) return false;
        SendMessageW(window_, PSM_SETCURSEL, static_cast<WPARAM>(n), 0);
        page_ = n;
        Settle(window_);
        HWND tab = reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETTABCONTROL, 0, 0));
        wchar_t text[256] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&item));
        Out("page\t" + std::to_string(n) + "\t" + Utf8(text));
        return true;
    }

    static BOOL CALLBACK LogControl(HWND w, LPARAM param) {
        auto* self = reinterpret_cast<DialogWatcher*>(param);
        // Only the page's own controls, not those of a page inside it.
        if (GetParent(w) != self->current_) return TRUE;
        LONG style = GetWindowLongW(w, GWL_STYLE);
        std::string cls = ClassOf(w);
        std::string state = "-";
        if (_stricmp(cls.c_str(), "Button") == 0) {
            LONG kind = style & BS_TYPEMASK;
            if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE) {
                state = SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? "checked" : "unchecked";
            }
        } else if (_stricmp(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            state = SendMessageW(w, STM_GETICON, 0, 0) != 0 ? "icon" : "no-icon";
        }
        Out("control\t" + std::to_string(self->page_) + "\t" + std::to_string(GetDlgCtrlID(w)) + "\t" + cls + "\t" +
            WindowText(w) + "\t" + state + "\t" + ((style & WS_VISIBLE) != 0 ? "visible" : "hidden") + "\t" +
            ((style & WS_DISABLED) != 0 ? "disabled" : "enabled"));
        return TRUE;
    }

    void LogControls() {
        current_ = Page();
        EnumChildWindows(current_, LogControl, reinterpret_cast<LPARAM>(this));
    }

    bool Shot(const std::string& file) {
        Settle(window_);
        bool ok = Screenshot(window_, Wide(file));
        Out("shot\t" + file + "\t" + (ok ? "saved" : "failed"));
        return ok;
    }

    void LogScroll(HWND control, int id) {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(control, SB_VERT, &info);
        Out("scroll\t" + std::to_string(id) + "\t" + std::to_string(info.nPos) + "\t" + std::to_string(info.nMin) +
            "\t" + std::to_string(info.nMax) + "\t" + std::to_string(info.nPage));
    }

    bool Press(const std::string& what) {
        if (what == "ok" || what == "cancel") {
            if (IsSheet()) {
                PostMessageW(window_, PSM_PRESSBUTTON, what == "ok" ? PSBTN_OK : PSBTN_CANCEL, 0);
            } else {
                PostMessageW(window_, WM_COMMAND, MAKEWPARAM(what == "ok" ? IDOK : IDCANCEL, BN_CLICKED), 0);
            }
            Out("press\t" + what);
            return true;
        }
        HWND button = nullptr;
        char* end = nullptr;
        long id = strtol(what.c_str(), &end, 10);
        HWND owners[2] = {window_, Page()};
        for (HWND owner : owners) {
            if (button != nullptr || owner == nullptr) continue;
            if (end != nullptr && *end == 0 && !what.empty()) {
                button = GetDlgItem(owner, static_cast<int>(id));
            } else {
                for (HWND w = GetWindow(owner, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
                    if (WindowText(w) == what) button = w;
                }
            }
        }
        if (button == nullptr) {
            Out("press-failed\t" + what + "\tno such button");
            return false;
        }
        // Posted: a button that opens another modal window must not hold up
        // the watcher.
        PostMessageW(button, BM_CLICK, 0, 0);
        Out("press\t" + what);
        return true;
    }

    // A left click at a point of the screen, as a user makes it.
    static void ClickAt(int x, int y) {
        auto send = [](int px, int py, DWORD flags) {
            INPUT input{};
            input.type = INPUT_MOUSE;
            input.mi.dx = px * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
            input.mi.dy = py * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
            input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
            SendInput(1, &input, sizeof(input));
            Sleep(100);
        };
        send(x, y, 0);
        send(x, y, MOUSEEVENTF_LEFTDOWN);
        send(x, y, MOUSEEVENTF_LEFTUP);
    }

    // Clicks the start of control ID's text: on a link control, its first link.
    bool ClickControl(const std::string& what) {
        HWND control = GetDlgItem(Page(), atoi(what.c_str()));
        RECT r{};
        if (control == nullptr || !GetWindowRect(control, &r)) {
            Out("click-failed\t" + what + "\tno such control");
            return false;
        }
        ClickAt(r.left + 6, (r.top + r.bottom) / 2);
        Settle(window_);
        Out("click\t" + what);
        return true;
    }

    // One "row" line per row of list view ID: row number, the cells of the
    // first COLUMNS columns, selected/-.
    bool LogRows(const std::string& what, int columns) {
        HWND list = GetDlgItem(Page(), atoi(what.c_str()));
        if (list == nullptr) {
            Out("rows-failed\t" + what + "\tno such control");
            return false;
        }
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
            std::string line = "row\t" + std::to_string(row);
            for (int column = 0; column < columns; ++column) {
                wchar_t text[260] = {};
                LVITEMW item{};
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
                line += "\t" + Utf8(text);
            }
            bool selected = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0;
            Out(line + "\t" + (selected ? "selected" : "-"));
        }
        return true;
    }

    // Clicks row ROW of list view ID.
    bool SelectRow(const std::string& what, int row) {
        HWND list = GetDlgItem(Page(), atoi(what.c_str()));
        RECT r{};
        r.left = LVIR_LABEL;
        if (list == nullptr ||
            !SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
            Out("select-failed\t" + what + "\t" + std::to_string(row));
            return false;
        }
        POINT p{r.left + 4, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        ClickAt(p.x, p.y);
        Settle(window_);
        Out("select\t" + what + "\t" + std::to_string(row));
        return true;
    }

    bool LogFocus() {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info) || info.hwndFocus == nullptr) {
            Out("focus\tnone");
            return true;
        }
        Out("focus\t" + std::to_string(GetDlgCtrlID(info.hwndFocus)) + "\t" + ClassOf(info.hwndFocus) + "\t" +
            WindowText(info.hwndFocus));
        return true;
    }

    bool PressKey(const std::string& name) {
        WORD key = name == "return" ? VK_RETURN : name == "escape" ? VK_ESCAPE : name == "tab" ? VK_TAB
                   : name == "space" ? VK_SPACE : 0;
        if (key == 0) {
            Out("key-failed\t" + name + "\tunknown key");
            return false;
        }
        INPUT input[2]{};
        input[0].type = input[1].type = INPUT_KEYBOARD;
        input[0].ki.wVk = input[1].ki.wVk = key;
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
        Sleep(300);
        Out("key\t" + name);
        return true;
    }

    // The text of a control as it is drawn: a link control's markup left out.
    static std::wstring ShownText(HWND w, bool link) {
        int n = GetWindowTextLengthW(w);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        n = GetWindowTextW(w, &text[0], n + 1);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (!link) return text;
        std::wstring shown;
        bool inTag = false;
        for (wchar_t c : text) {
            if (c == L'<') inTag = true;
            if (!inTag) shown += c;
            if (c == L'>') inTag = false;
        }
        return shown;
    }

    // The size DrawText gives `text` in the control's font, laid out `width`
    // pixels wide with `flags`.
    static SIZE TextSize(HWND w, const std::wstring& text, int width, UINT flags) {
        HDC dc = GetDC(w);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
        RECT r{0, 0, width, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags | DT_CALCRECT);
        SelectObject(dc, old);
        ReleaseDC(w, dc);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }

    void Clipped(HWND w, const std::string& what, SIZE need, SIZE have) {
        Out("clipped\t" + std::to_string(page_) + "\t" + std::to_string(GetDlgCtrlID(w)) + "\t" + what + "\t" +
            std::to_string(need.cx) + "x" + std::to_string(need.cy) + "\t" + std::to_string(have.cx) + "x" +
            std::to_string(have.cy));
    }

    // The columns of a list view against their texts and the list's width.
    void FitList(HWND list) {
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        int columns = header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        RECT client{};
        GetClientRect(list, &client);
        int total = 0;
        for (int column = 0; column < columns; ++column) {
            int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
            total += width;
            wchar_t title[260] = {};
            HDITEMW item{};
            item.mask = HDI_TEXT;
            item.pszText = title;
            item.cchTextMax = 260;
            SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
            std::vector<std::wstring> texts;
            for (int row = 0; row < rows; ++row) {
                wchar_t cell[260] = {};
                LVITEMW sub{};
                sub.iSubItem = column;
                sub.pszText = cell;
                sub.cchTextMax = 260;
                SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&sub));
                texts.push_back(cell);
            }
            // A title must fit; a cell may end in the list's ellipsis (in a
            // column that gave up room to keep all columns inside the list;
            // the user can widen it). The list view's own margins around a
            // text are counted.
            int need = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                     reinterpret_cast<LPARAM>(title))) + 12;
            ++measured_;
            if (title[0] != 0 && need > width) {
                Clipped(list, "column title " + Utf8(title), SIZE{need, 0}, SIZE{width, 0});
            }
            for (const std::wstring& text : texts) {
                need = static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                                     reinterpret_cast<LPARAM>(text.c_str()))) + 12;
                if (!text.empty() && need > width) {
                    Out("cell-cut\t" + std::to_string(page_) + "\t" + std::to_string(column) + "\t" + Utf8(text));
                }
            }
        }
        ++measured_;
        if (total > client.right) {
            Clipped(list, "all columns", SIZE{total, 0}, SIZE{client.right, 0});
        }
    }

    static BOOL CALLBACK FitControl(HWND w, LPARAM param) {
        auto* self = reinterpret_cast<DialogWatcher*>(param);
        if (GetParent(w) != self->current_) return TRUE;
        LONG style = GetWindowLongW(w, GWL_STYLE);
        if ((style & WS_VISIBLE) == 0) return TRUE;
        std::string cls = ClassOf(w);
        RECT client{};
        GetClientRect(w, &client);
        SIZE have{client.right, client.bottom};
        if (_stricmp(cls.c_str(), "SysListView32") == 0) {
            self->FitList(w);
            return TRUE;
        }
        bool link = _stricmp(cls.c_str(), "SysLink") == 0;
        std::wstring text = ShownText(w, link);
        if (text.empty()) return TRUE;
        SIZE need{};
        // A one-line text is measured without wrapping; the check of the
        // height then says whether the line fits.
        const UINT oneLine = DT_SINGLELINE | DT_EXPANDTABS;
        if (_stricmp(cls.c_str(), "Static") == 0) {
            LONG type = style & SS_TYPEMASK;
            if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
                type != SS_SIMPLE) {
                return TRUE;  // pictures, frames and rules
            }
            UINT flags = DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
            if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
                flags |= DT_SINGLELINE;
            } else {
                flags |= DT_WORDBREAK | ((style & SS_EDITCONTROL) != 0 ? DT_EDITCONTROL : 0);
            }
            need = TextSize(w, text, have.cx, flags);
        } else if (_stricmp(cls.c_str(), "Button") == 0) {
            LONG kind = style & BS_TYPEMASK;
            bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                       kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
            if (box) {
                // The box and the gap before the text.
                int mark = GetSystemMetrics(SM_CXMENUCHECK) + 4;
                need = TextSize(w, text, have.cx - mark, (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : oneLine);
                need.cx += mark;
            } else if (kind == BS_GROUPBOX) {
                // The caption sits in the frame's top edge, indented.
                need = TextSize(w, text, have.cx, oneLine);
                need.cx += 16;
            } else {
                // A push button: its edges and a little room either side.
                need = TextSize(w, text, have.cx, oneLine);
                need.cx += 2 * GetSystemMetrics(SM_CXEDGE) + 8;
                need.cy += 2 * GetSystemMetrics(SM_CYEDGE);
            }
        } else if (link) {
            need = TextSize(w, text, have.cx, DT_WORDBREAK | DT_NOPREFIX);
        } else {
            return TRUE;
        }
        ++self->measured_;
        if (need.cx > have.cx || need.cy > have.cy) self->Clipped(w, Utf8(text), need, have);
        return TRUE;
    }

    bool Fit() {
        current_ = Page();
        measured_ = 0;
        EnumChildWindows(current_, FitControl, reinterpret_cast<LPARAM>(this));
        Out("fit\t" + std::to_string(page_) + "\t" + std::to_string(measured_));
        return true;
    }

    static BOOL CALLBACK LogTopWindow(HWND w, LPARAM) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
            Out("window\t" + ClassOf(w) + "\t" + WindowText(w));
        }
        return TRUE;
    }

    bool Step(const std::vector<std::string>& a) {
        const std::string& cmd = a[0];
        auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
        if (cmd == "pages") {
            int count = IsSheet() ? PageCount() : 1;
            for (int n = 0; n < count; ++n) {
                if (IsSheet() && !SelectPage(n)) return false;
                LogControls();
                if (!Shot(arg(1) + "-" + std::to_string(n) + ".png")) return false;
            }
            return true;
        }
        if (cmd == "page") {
            if (SelectPage(atoi(arg(1).c_str()))) return true;
            Out("page-failed\t" + arg(1));
            return false;
        }
        if (cmd == "controls") {
            LogControls();
            return true;
        }
        if (cmd == "shot") return Shot(arg(1));
        if (cmd == "thumb") {
            int id = atoi(arg(1).c_str());
            HWND control = GetDlgItem(Page(), id);
            if (control == nullptr) {
                Out("thumb-failed\t" + arg(1) + "\tno such control");
                return false;
            }
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_ALL;
            GetScrollInfo(control, SB_VERT, &info);
            int position = arg(2) == "end" ? info.nMax - static_cast<int>(info.nPage) + 1 : atoi(arg(2).c_str());
            info.fMask = SIF_POS;
            info.nPos = position;
            SetScrollInfo(control, SB_VERT, &info, TRUE);
            SendMessageW(control, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, position & 0xFFFF), 0);
            Settle(window_);
            LogScroll(control, id);
            return true;
        }
        if (cmd == "scroll") {
            int id = atoi(arg(1).c_str());
            HWND control = GetDlgItem(Page(), id);
            if (control == nullptr) {
                Out(cmd + "-failed\t" + arg(1) + "\tno such control");
                return false;
            }
            if (arg(2) == "end") {
                // Bounded: a control that never stops moving is reported.
                int last = -1, same = 0;
                for (int i = 0; i < 1000000 && same < 3; ++i) {
                    SendMessageW(control, WM_VSCROLL, SB_PAGEDOWN, 0);
                    int pos = GetScrollPos(control, SB_VERT);
                    same = pos == last ? same + 1 : 0;
                    last = pos;
                }
                Settle(window_);
            } else {
                int times = a.size() > 3 ? atoi(arg(3).c_str()) : 1;
                for (int i = 0; i < times; ++i) {
                    SendMessageW(control, WM_VSCROLL, static_cast<WPARAM>(strtoul(arg(2).c_str(), nullptr, 0)), 0);
                }
                Settle(window_);
            }
            LogScroll(control, id);
            return true;
        }
        if (cmd == "press") return Press(arg(1));
        if (cmd == "wait") {
            HWND w = WaitForWindow(Wide(arg(1)), a.size() > 2 ? atoi(arg(2).c_str()) : 20);
            if (w == nullptr) {
                Out("dialog-missing\t" + arg(1));
                return false;
            }
            window_ = w;
            page_ = 0;
            Out("dialog-found\t" + arg(1) + "\t" + (IsSheet() ? "sheet" : "dialog"));
            Settle(window_);
            return true;
        }
        if (cmd == "wait-closed") {
            int limit = (a.size() > 1 ? atoi(arg(1).c_str()) : 20) * 1000;
            for (int waited = 0; IsWindow(window_) && waited < limit; waited += 50) Sleep(50);
            Out(std::string("dialog-closed\t") + (IsWindow(window_) ? "timeout" : "yes"));
            return !IsWindow(window_);
        }
        if (cmd == "sleep") {
            Sleep(static_cast<DWORD>(atoi(arg(1).c_str())));
            return true;
        }
        if (cmd == "click") return ClickControl(arg(1));
        if (cmd == "rows") return LogRows(arg(1), a.size() > 2 ? atoi(arg(2).c_str()) : 1);
        if (cmd == "select") return SelectRow(arg(1), atoi(arg(2).c_str()));
        if (cmd == "focus") return LogFocus();
        if (cmd == "key") return PressKey(arg(1));
        if (cmd == "fit") return Fit();
        if (cmd == "windows") {
            EnumWindows(LogTopWindow, 0);
            return true;
        }
        Out("dialog-unknown-step\t" + cmd);
        return false;
    }

    void Work() {
        window_ = WaitForWindow(caption_, seconds_);
        if (window_ == nullptr) {
            Out("dialog-missing\t" + Utf8(caption_));
            return;
        }
        Out("dialog-found\t" + Utf8(caption_) + "\t" + (IsSheet() ? "sheet" : "dialog"));
        Settle(window_);
        for (const auto& step : steps_) {
            if (!Step(step)) {
                // Do not leave the command that shows the window waiting.
                Out("dialog-abandoned\t" + step[0]);
                if (IsWindow(window_)) {
                    if (IsSheet()) PostMessageW(window_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                    PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                }
                return;
            }
        }
    }

    std::wstring caption_;
    int seconds_;
    std::vector<std::vector<std::string>> steps_;
    std::thread thread_;
    HWND window_ = nullptr;
    HWND current_ = nullptr;
    int page_ = 0;
    int measured_ = 0;
};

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
    } else if (cmd == "sleep") {
        Sleep(static_cast<DWORD>(atoi(arg(1).c_str())));
    } else if (cmd == "msgbox") {
        int r = MessageBoxW(nullptr, Wide(arg(2)).c_str(), Wide(arg(1)).c_str(), MB_OKCANCEL);
        Out("msgbox\t" + std::string(r == IDOK ? "ok" : r == IDCANCEL ? "cancel" : std::to_string(r)));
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
    gMainThread = GetCurrentThreadId();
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
    std::unique_ptr<DialogWatcher> armed;  // watches the next command
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> dialog;       // the open "dialog" line, if any
    while (fgets(line, sizeof(line), script) != nullptr) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.empty() || l[0] == '#') continue;
        std::vector<std::string> args = Split(l);
        if (args.empty()) continue;
        if (!dialog.empty()) {
            if (args[0] == "dialog-end") {
                armed.reset(new DialogWatcher(Wide(dialog[1]), dialog.size() > 2 ? atoi(dialog[2].c_str()) : 20,
                                              steps));
                dialog.clear();
                steps.clear();
            } else {
                steps.push_back(args);
            }
            continue;
        }
        if (args[0] == "dialog") {
            dialog = args;
            if (dialog.size() < 2) dialog.push_back(std::string());
            continue;
        }
        if (armed) {
            HoldMainLines(true);
            armed->Start();
        }
        Run(plugin, args);
        if (armed) {
            armed->Join();
            armed.reset();
            HoldMainLines(false);
        }
    }
    fclose(script);
    FreeLibrary(plugin.module);
    Out("unloaded");
    return 0;
}
