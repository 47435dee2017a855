// Commands that call the plug-in's entry points the way the file manager
// does, and the callbacks that log what the plug-in reports back.
#include <cstdio>
#include <cstring>
#include <thread>

#include "tools/wfxhost/host.h"

namespace wfxhost {

namespace {

// Runs script commands against the loaded plug-in: a handler looks up an entry point by name,
// calls it with the script's arguments and logs the outcome as a tab-separated line that starts
// with a keyword. The looked-up pointer is called directly, so the plug-in must export what a
// command uses. The initw and inita commands hand over the callbacks and belong before calls that
// report progress or ask questions. The answer and abort-at commands log nothing; they set the two
// variables here, which the callbacks read during later calls and which last until set again.
int gAnswerOk = 1;
// Percentage from which the progress callbacks ask the plug-in to stop; a negative value never
// does. With 50, a report of 49 is answered with 0 and one of 50 or more with 1.
int gAbortAt = -1;

// The decision is logged in the same line as the report that led to it, so the output shows at
// which step the abort was requested and whether the plug-in went on reporting afterwards.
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

// Only the fact that the plug-in logged something is recorded; the message type and text are
// dropped in both variants.
void __stdcall LogW(int, int, wfx::WChar*) { Out("log"); }
void __stdcall LogA(int, int, char*) { Out("log"); }

// Only an OK/Cancel question follows the answer command. Any other request type gets 1, whatever
// the script has set.
int Answer(int type) { return type == wfx::RT_MsgOKCancel ? gAnswerOk : 1; }

// The buffer for returned text is never written, only its size is logged. A request for input is
// therefore accepted with whatever the plug-in had put there beforehand.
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

// One "entry" line of a listing: name, attributes, size and the three times.
template <typename Record>
std::string Entry(const Record& r, const std::wstring& name) {
    // The ANSI and UTF-16 records share the field names used here and differ in the name's type,
    // which is why the caller passes the name already converted.
    char head[64];
    snprintf(head, sizeof(head), "%08lx", static_cast<unsigned long>(r.dwFileAttributes));
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
    unsigned long long size = (static_cast<unsigned long long>(r.nFileSizeHigh) << 32) | r.nFileSizeLow;
    return "entry\t" + Utf8(name) + "\t" + head + "\t" + std::to_string(size) + "\t" + Time(r.ftCreationTime) + "\t" +
           Time(r.ftLastAccessTime) + "\t" + Time(r.ftLastWriteTime);
}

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
    // GetIconInfo creates both bitmaps for the caller, so they must be deleted here or each icon
    // command would leak GDI objects. The icon itself is left alone; the caller decides about it
    // by the plug-in's return code.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return std::to_string(width) + "x" + std::to_string(height);
}

// The English name of the folder of files found by content.
const std::wstring kFoundFolder = L"## Found by content";

// True for "\\D:" and "\\D:\\".
bool IsDriveRoot(const std::wstring& path) {
    // The length is tested first so that the indexes stay in range. The character in the letter's
    // place is not checked, and a longer path such as "\\C:\\x" fails on its length.
    return (path.size() == 3 || (path.size() == 4 && path[3] == L'\\')) && path[0] == L'\\' && path[2] == L':';
}

// The tree below `path`, one entry line per item, its name prefixed with the
// folders from the starting point. `depth` bounds a tree that a broken volume
// could make endless.
void ListTree(Plugin& p, const std::wstring& path, const std::wstring& relative, int depth) {
    std::wstring mutablePath = path;
    wfx::FindDataW fd;
    // The filler makes a field that the plug-in leaves unset visible in the log: untouched
    // attributes show as cccccccc and not as a plausible zero.
    memset(&fd, 0xCC, sizeof(fd));
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&mutablePath[0]), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        // The error code is read before anything else runs, since a later system call could
        // replace it.
        DWORD error = GetLastError();
        // A failure at the starting folder is logged whatever its code. Further down,
        // ERROR_NO_MORE_FILES just means an empty folder and stays silent.
        if (relative.empty()) {
            Out("list-failed\t" + std::to_string(error));
        } else if (error != ERROR_NO_MORE_FILES) {
            Out("listr-failed\t" + Utf8(relative) + "\t" + std::to_string(error));
        }
        return;
    }
    // Subfolders are only collected during the search and walked after it is closed. The walk thus
    // keeps a single search open at a time, and a folder's own entries are logged together before
    // those of its children.
    std::vector<std::wstring> folders;
    auto next = p.Get<decltype(&FsFindNextW)>("FsFindNextW");
    do {
        std::wstring name = W(fd.cFileName);
        std::wstring item = relative.empty() ? name : relative + L"/" + name;
        Out(Entry(fd, item));
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) folders.push_back(name);
        // Filled again before each record, so that a value left over from the previous item cannot
        // pass for one of the next.
        memset(&fd, 0xCC, sizeof(fd));
    } while (next(h, &fd));
    int closed = p.Get<decltype(&FsFindClose)>("FsFindClose")(h);
    // Only a nonzero result is logged, so a normal walk has no close lines.
    if (closed != 0) Out("listr-close\t" + Utf8(relative) + "\t" + std::to_string(closed));
    for (const std::wstring& name : folders) {
        std::wstring item = relative.empty() ? name : relative + L"/" + name;
        // Entering the folder of files found by content searches the drive's
        // free space: a walk from a drive's root leaves it, as a user who
        // does not open it does.
        if (relative.empty() && IsDriveRoot(path) && name == kFoundFolder) continue;
        // The starting folder has depth 0, so folders down to depth 64 are listed. The subfolders
        // of one at depth 64 still get their entry line, then this message in place of their
        // content.
        if (depth >= 64) {
            Out("listr-too-deep\t" + Utf8(item));
            continue;
        }
        ListTree(p, path + L"\\" + name, item, depth + 1);
    }
}

// Null and INVALID_HANDLE_VALUE are told apart because the callers treat only the latter as a
// failed search.
std::string Handle(HANDLE h) { return h == INVALID_HANDLE_VALUE ? "invalid" : h == nullptr ? "null" : "handle"; }

// Calls the entry points with null or nearly empty arguments and logs what they answer. The lines
// are written as the calls return, so if the plug-in brings the host down, the last one shows how
// far the sequence got.
void NullCalls(Plugin& p) {
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(nullptr, nullptr);
    Out("null\tFsFindFirstW(null, null)\t" + Handle(h));
    wchar_t root[] = L"\\";
    h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(root), nullptr);
    Out("null\tFsFindFirstW(\\, null)\t" + Handle(h));
    wfx::FindDataW fd{};
    h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(nullptr, &fd);
    Out("null\tFsFindFirstW(null, record)\t" + Handle(h) + "\t" + std::to_string(GetLastError()));
    // A plug-in may accept the null path and open a search, which has to be closed again.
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
    // These calls return nothing, so the one line after them says only that all four came back.
    // The second argument is 0 for a start and 1 for an end, as in StatusW.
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
    // With a size of 0 not even a terminator may be written, so the marker has to survive; the
    // line below reports "untouched" or "written" accordingly.
    char one[1] = {'X'};
    p.Get<decltype(&FsGetDefRootName)>("FsGetDefRootName")(one, 0);
    Out(std::string("null\tFsGetDefRootName(null or empty)\t") + (one[0] == 'X' ? "untouched" : "written"));
}
void InitW(Plugin& p, const Args&) {
    // The callbacks log the number they are given, so a plug-in that passes back something other
    // than this 7 shows up in the progress and request lines.
    int r = p.Get<decltype(&FsInitW)>("FsInitW")(7, ProgressW, LogW, RequestW);
    Out("initw\t" + std::to_string(r));
}

void InitA(Plugin& p, const Args&) {
    int r = p.Get<decltype(&FsInit)>("FsInit")(7, ProgressA, LogA, RequestA);
    Out("inita\t" + std::to_string(r));
}

void Params(Plugin& p, const Args& a) {
    wfx::DefaultParams params{};
    params.size = sizeof(params);
    params.PluginInterfaceVersionLow = 30;
    params.PluginInterfaceVersionHi = 2;
    // The record holds the path as ANSI bytes, so the script's UTF-8 goes through UTF-16 first.
    // Without an argument a fixed path is used.
    std::string ini = a.size() > 1 ? ToAnsi(Wide(a[1])) : "C:\\host.ini";
    // Copying at most one byte less than the field holds leaves its last byte at the zero set
    // above, so even a path that is too long stays terminated.
    strncpy(params.DefaultIniName, ini.c_str(), sizeof(params.DefaultIniName) - 1);
    p.Get<decltype(&FsSetDefaultParams)>("FsSetDefaultParams")(&params);
    Out("params");
}

// Only the exact word "ok" gives 1. A missing argument or "OK" in capitals counts as cancel.
void AnswerCommand(Plugin&, const Args& a) { gAnswerOk = Arg(a, 1) == "ok" ? 1 : 0; }

// Without an argument this sets 0, which aborts at the first report with a percentage of 0 or
// more. "abort-at -1" switches aborting off again.
void AbortAt(Plugin&, const Args& a) { gAbortAt = Number(a, 1); }

void StatusW(Plugin& p, const Args& a) {
    // Any word other than "start", even a missing one, is sent as an end. The log line repeats the
    // script's words, not the numbers passed on.
    p.Get<decltype(&FsStatusInfoW)>("FsStatusInfoW")(reinterpret_cast<wfx::WChar*>(const_cast<wchar_t*>(L"\\")),
                                                     Arg(a, 1) == "start" ? 0 : 1, Number(a, 2));
    Out("status\t" + Arg(a, 1) + "\t" + Arg(a, 2));
}

void StatusA(Plugin& p, const Args& a) {
    char root[] = "\\";
    p.Get<decltype(&FsStatusInfo)>("FsStatusInfo")(root, Arg(a, 1) == "start" ? 0 : 1, Number(a, 2));
    Out("statusa\t" + Arg(a, 1) + "\t" + Arg(a, 2));
}

void ListW(Plugin& p, const Args& a) {
    std::wstring path = Wide(Arg(a, 1));
    wfx::FindDataW fd;
    // Filled once only, unlike in ListTree: a field that a later record leaves unset shows the
    // value of the record before it.
    memset(&fd, 0xCC, sizeof(fd));
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&path[0]), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        // No code is exempt here, so a plug-in that reports an empty folder through
        // ERROR_NO_MORE_FILES gives "list-failed" with 18.
        Out("list-failed\t" + std::to_string(GetLastError()));
        return;
    }
    auto next = p.Get<decltype(&FsFindNextW)>("FsFindNextW");
    do {
        Out(Entry(fd, W(fd.cFileName)));
    } while (next(h, &fd));
    Out("list-end\t" + std::to_string(p.Get<decltype(&FsFindClose)>("FsFindClose")(h)));
}

void ListA(Plugin& p, const Args& a) {
    std::string path = ToAnsi(Wide(Arg(a, 1)));
    wfx::FindDataA fd;
    memset(&fd, 0, sizeof(fd));
    HANDLE h = p.Get<decltype(&FsFindFirst)>("FsFindFirst")(&path[0], &fd);
    if (h == INVALID_HANDLE_VALUE) {
        Out("list-failed\t" + std::to_string(GetLastError()));
        return;
    }
    auto next = p.Get<decltype(&FsFindNext)>("FsFindNext");
    do {
        // The last column is the name's length in ANSI bytes, before conversion. It can differ
        // from the length of the logged name, which is UTF-8: an umlaut that takes one byte in a
        // Western code page takes two there.
        Out(Entry(fd, FromAnsi(fd.cFileName)) + "\t" + std::to_string(strlen(fd.cFileName)));
    } while (next(h, &fd));
    Out("list-end\t" + std::to_string(p.Get<decltype(&FsFindClose)>("FsFindClose")(h)));
}

void ListRecursive(Plugin& p, const Args& a) {
    // The empty relative name marks the starting folder for ListTree. The end line below follows
    // even when that folder could not be listed, so it is no sign of success.
    ListTree(p, Wide(Arg(a, 1)), std::wstring(), 0);
    Out("listr-end");
}

void GetW(Plugin& p, const Args& a) {
    std::wstring remote = Wide(Arg(a, 1)), local = Wide(Arg(a, 2));
    // The null at the end stands where the file's record could go, so the plug-in gets no size or
    // time from the host. A missing flags argument is sent as 0.
    int r = p.Get<decltype(&FsGetFileW)>("FsGetFileW")(reinterpret_cast<wfx::WChar*>(&remote[0]),
                                                       reinterpret_cast<wfx::WChar*>(&local[0]), Number(a, 3),
                                                       nullptr);
    Out("get\t" + std::to_string(r));
}

void GetA(Plugin& p, const Args& a) {
    std::string remote = ToAnsi(Wide(Arg(a, 1))), local = ToAnsi(Wide(Arg(a, 2)));
    int r = p.Get<decltype(&FsGetFile)>("FsGetFile")(&remote[0], &local[0], Number(a, 3), nullptr);
    Out("geta\t" + std::to_string(r));
}

void ExecW(Plugin& p, const Args& a) {
    std::wstring remote = Wide(Arg(a, 1));
    // The plug-in may write a new path over this one, so the buffer is brought to MAX_PATH + 1
    // characters with zeros. A longer argument is cut to that length.
    remote.resize(MAX_PATH + 1, L'\0');
    std::wstring verb = Wide(Arg(a, 2));
    int r = p.Get<decltype(&FsExecuteFileW)>("FsExecuteFileW")(nullptr, reinterpret_cast<wfx::WChar*>(&remote[0]),
                                                               reinterpret_cast<wfx::WChar*>(&verb[0]));
    // The path is logged as the call left it. Going through c_str ends it at the first zero;
    // otherwise the padding would be logged too.
    Out("exec\t" + std::to_string(r) + "\t" + Utf8(std::wstring(remote.c_str())));
}

void ExecA(Plugin& p, const Args& a) {
    std::string remote = ToAnsi(Wide(Arg(a, 1)));
    remote.resize(MAX_PATH + 1, '\0');
    std::string verb = ToAnsi(Wide(Arg(a, 2)));
    int r = p.Get<decltype(&FsExecuteFile)>("FsExecuteFile")(nullptr, &remote[0], &verb[0]);
    Out("execa\t" + std::to_string(r) + "\t" + Utf8(FromAnsi(remote.c_str())));
}

void IconW(Plugin& p, const Args& a) {
    std::wstring remote = Wide(Arg(a, 1));
    wfx::IconHandle icon = nullptr;
    int r = p.Get<decltype(&FsExtractCustomIconW)>("FsExtractCustomIconW")(reinterpret_cast<wfx::WChar*>(&remote[0]),
                                                                           Number(a, 2), &icon);
    // The icon has to be measured before it is destroyed. It belongs to the host only when the
    // plug-in answers FS_ICON_EXTRACTED_DESTROY; with any other code it must be left alone.
    Out("icon\t" + std::to_string(r) + "\t" + IconText(icon));
    if (r == wfx::FS_ICON_EXTRACTED_DESTROY && icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
}

void IconA(Plugin& p, const Args& a) {
    std::string remote = ToAnsi(Wide(Arg(a, 1)));
    wfx::IconHandle icon = nullptr;
    int r = p.Get<decltype(&FsExtractCustomIcon)>("FsExtractCustomIcon")(&remote[0], Number(a, 2), &icon);
    Out("icona\t" + std::to_string(r) + "\t" + IconText(icon));
    if (r == wfx::FS_ICON_EXTRACTED_DESTROY && icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
}

void RootName(Plugin& p, const Args& a) {
    int size = Number(a, 1);
    // Eight spare bytes follow the size told to the plug-in, all set to X. With size 4 and the
    // name "abc", the log shows abc\0 and then X; another last column means that the plug-in wrote
    // past its limit, and a missing \0 that it left the text unterminated.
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
}

void FindNextNull(Plugin& p, const Args&) {
    int r = p.Get<decltype(&FsFindNextW)>("FsFindNextW")(nullptr, nullptr);
    int c = p.Get<decltype(&FsFindClose)>("FsFindClose")(nullptr);
    Out("findnext-null\t" + std::to_string(r) + "\t" + std::to_string(c));
}

void NullCallsCommand(Plugin& p, const Args&) { NullCalls(p); }

// --- content fields --------------------------------------------------------

// A value as the log shows it: the number, or the text, by its type.
std::string ValueText(int type, const void* value) {
    // The type is the plug-in's return code, so codes that carry no value, such as errors or
    // "delayed", end in the default and show as "-".
    switch (type) {
        case wfx::ft_numeric_32: {
            int32_t v;
            // Copying the bytes avoids reading the untyped buffer through a pointer of another
            // type.
            memcpy(&v, value, sizeof(v));
            return std::to_string(v);
        }
        case wfx::ft_numeric_64: {
            int64_t v;
            memcpy(&v, value, sizeof(v));
            return std::to_string(v);
        }
        case wfx::ft_stringw: return Utf8(W(static_cast<const wfx::WChar*>(value)));
        case wfx::ft_string: return Utf8(FromAnsi(static_cast<const char*>(value)));
        default: return "-";
    }
}

int ValueW(Plugin& p, const std::wstring& path, int field, int flags, std::string& shown) {
    // Each call passes its own copy of the path, so calls on two threads at once never share a
    // buffer that the plug-in could write to.
    std::wstring name = path;
    // The alignment lets the plug-in store a 64-bit number directly in what is declared as a text
    // buffer.
    alignas(8) wfx::WChar buffer[1024];
    memset(buffer, 0, sizeof(buffer));
    // The buffer's size is given in bytes, not characters, also for this UTF-16 variant.
    int r = p.Get<decltype(&FsContentGetValueW)>("FsContentGetValueW")(reinterpret_cast<wfx::WChar*>(&name[0]), field,
                                                                      0, buffer, sizeof(buffer), flags);
    shown = ValueText(r, buffer);
    return r;
}

void Fields(Plugin& p, const Args&) {
    auto supported = p.Get<decltype(&FsContentGetSupportedField)>("FsContentGetSupportedField");
    auto flags = p.Get<decltype(&FsContentGetSupportedFieldFlags)>("FsContentGetSupportedFieldFlags");
    auto order = p.Get<decltype(&FsContentGetDefaultSortOrder)>("FsContentGetDefaultSortOrder");
    // The index doubles as the count: if the plug-in ends the list at index 5, "fields-end" logs
    // 5, along with the flags answered for index -1. A plug-in that never ends it is stopped after
    // 64 fields and logged as "fields-endless".
    for (int i = 0; i < 64; ++i) {
        char name[64], units[64];
        memset(name, 'X', sizeof(name));
        memset(units, 'X', sizeof(units));
        int type = supported(i, name, units, sizeof(name));
        if (type == wfx::ft_nomorefields) {
            Out("fields-end\t" + std::to_string(i) + "\t" + std::to_string(flags(-1)));
            return;
        }
        Out("field\t" + std::to_string(i) + "\t" + name + "\t" + std::to_string(type) + "\t" + units + "\t" +
            std::to_string(flags(i)) + "\t" + std::to_string(order(i)));
    }
    Out("fields-endless");
}

void ViewW(Plugin& p, const Args& a) {
    int size = Number(a, 1, 1024);
    // The buffers hold 1024 characters whatever size is announced, so the size argument must not
    // exceed that. They start as zeros, so a buffer the plug-in leaves alone is logged as empty
    // text.
    std::vector<wfx::WChar> c(1024), h(1024), w(1024), o(1024);
    int r = p.Get<decltype(&FsContentGetDefaultViewW)>("FsContentGetDefaultViewW")(c.data(), h.data(), w.data(),
                                                                                    o.data(), size);
    Out("view\t" + std::to_string(r) + "\t" + Utf8(W(c.data())) + "\t" + Utf8(W(h.data())) + "\t" +
        Utf8(W(w.data())) + "\t" + Utf8(W(o.data())));
}

void ViewA(Plugin& p, const Args& a) {
    int size = Number(a, 1, 1024);
    std::vector<char> c(1024), h(1024), w(1024), o(1024);
    int r = p.Get<decltype(&FsContentGetDefaultView)>("FsContentGetDefaultView")(c.data(), h.data(), w.data(),
                                                                                  o.data(), size);
    // Only the headers go through the code page conversion; the other three texts are logged byte
    // for byte.
    Out("viewa\t" + std::to_string(r) + "\t" + c.data() + "\t" + Utf8(FromAnsi(h.data())) + "\t" + w.data() + "\t" +
        o.data());
}

void ValueCommand(Plugin& p, const Args& a) {
    std::string shown;
    // The return code and the value are logged side by side, so an error still shows its number
    // while the value column has "-".
    int r = ValueW(p, Wide(Arg(a, 1)), Number(a, 2), Number(a, 3), shown);
    Out("value\t" + Arg(a, 1) + "\t" + Arg(a, 2) + "\t" + std::to_string(r) + "\t" + shown);
}

void ValueA(Plugin& p, const Args& a) {
    std::string name = ToAnsi(Wide(Arg(a, 1)));
    alignas(8) char buffer[1024];
    memset(buffer, 0, sizeof(buffer));
    int r = p.Get<decltype(&FsContentGetValue)>("FsContentGetValue")(&name[0], Number(a, 2), 0, buffer,
                                                                    sizeof(buffer), Number(a, 3));
    Out("valuea\t" + Arg(a, 1) + "\t" + Arg(a, 2) + "\t" + std::to_string(r) + "\t" + ValueText(r, buffer));
}

// Every field of every file of a folder, as the file manager fills its
// columns: first all fields with "delay if slow" on the main thread, then
// the delayed ones on a thread of their own while the main thread lists the
// folder again. One "fv" line per file and field: name, field, the first
// answer, the final answer and value.
void FolderValues(Plugin& p, const Args& a) {
    std::wstring folder = Wide(Arg(a, 1));
    std::vector<std::wstring> names;
    wfx::FindDataW fd;
    std::wstring path = folder;
    HANDLE h = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&path[0]), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        Out("values-failed\t" + std::to_string(GetLastError()));
        return;
    }
    auto next = p.Get<decltype(&FsFindNextW)>("FsFindNextW");
    do {
        // The names are collected and the search is closed before the first value is asked for, so
        // no search is open while the fields are read.
        names.push_back(W(fd.cFileName));
    } while (next(h, &fd));
    p.Get<decltype(&FsFindClose)>("FsFindClose")(h);

    auto supported = p.Get<decltype(&FsContentGetSupportedField)>("FsContentGetSupportedField");
    std::vector<std::string> fields;
    // Only ft_nomorefields ends this loop, so the fields command, which has a limit, is the one to
    // run first on a plug-in whose list may not end.
    for (int i = 0;; ++i) {
        char name[64], units[64];
        if (supported(i, name, units, sizeof(name)) == wfx::ft_nomorefields) break;
        fields.push_back(name);
    }
    struct Answer {
        int first = 0;
        int final = 0;
        std::string value;
    };
    // The whole table is sized before the thread starts. The thread then only writes into existing
    // elements, which never move, and needs no lock because the main thread leaves the table alone
    // until the join.
    std::vector<std::vector<Answer>> answers(names.size(), std::vector<Answer>(fields.size()));
    // A backslash is added only where none is present: "\\C:" and "\\C:\\" both give "\\C:\\".
    const std::wstring prefix = folder + (folder.empty() || folder.back() != L'\\' ? L"\\" : L"");
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t f = 0; f < fields.size(); ++f) {
            Answer& answer = answers[n][f];
            answer.first = ValueW(p, prefix + names[n], static_cast<int>(f), wfx::CONTENT_DELAYIFSLOW, answer.value);
            // A field that was not delayed keeps this as its final answer, so both columns of its
            // line agree.
            answer.final = answer.first;
        }
    }
    // The lambda refers to local variables of this function, so the join below must come before
    // any of them goes away.
    std::thread background([&] {
        for (size_t n = 0; n < names.size(); ++n) {
            for (size_t f = 0; f < fields.size(); ++f) {
                Answer& answer = answers[n][f];
                if (answer.first != wfx::ft_delayed) continue;
                // Flags of 0 drop the permission to delay, so the plug-in is asked for the value
                // itself. The text left by the first answer is replaced.
                answer.final = ValueW(p, prefix + names[n], static_cast<int>(f), 0, answer.value);
            }
        }
    });
    // Meanwhile the file manager goes on calling the other entry points.
    for (int round = 0; round < 5; ++round) {
        std::wstring again = folder;
        HANDLE h2 = p.Get<decltype(&FsFindFirstW)>("FsFindFirstW")(reinterpret_cast<wfx::WChar*>(&again[0]), &fd);
        // The records are thrown away and a failure is not logged; these rounds exist only to run
        // listing calls alongside the value calls.
        if (h2 != INVALID_HANDLE_VALUE) {
            while (next(h2, &fd)) {
            }
            p.Get<decltype(&FsFindClose)>("FsFindClose")(h2);
        }
    }
    // After the join the background thread's writes are visible here, so the table can be read
    // without a lock.
    background.join();
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t f = 0; f < fields.size(); ++f) {
            const Answer& answer = answers[n][f];
            Out("fv\t" + Utf8(names[n]) + "\t" + fields[f] + "\t" + std::to_string(answer.first) + "\t" +
                std::to_string(answer.final) + "\t" + answer.value);
        }
    }
    Out("values-end\t" + std::to_string(names.size()));
}

// A slow value asked for on a thread of its own and stopped from the main
// thread at once, as the file manager does when the user leaves the folder;
// then asked for again, to completion.
void ValueStop(Plugin& p, const Args& a) {
    std::wstring path = Wide(Arg(a, 1));
    int field = Number(a, 2);
    int stopped = 0;
    std::string shown;
    // Nothing makes the stop wait until this call has begun. It may arrive before, during or after
    // it, so the result can differ from run to run.
    std::thread background([&] { stopped = ValueW(p, path, field, 0, shown); });
    std::wstring name = path;
    p.Get<decltype(&FsContentStopGetValueW)>("FsContentStopGetValueW")(reinterpret_cast<wfx::WChar*>(&name[0]));
    // Both variables that the thread writes may be read only from here on.
    background.join();
    std::string again;
    // The second call shows that the stop does not linger, and its code is what the first one is
    // compared with. If that is neither this code nor ft_fieldempty, the line says "odd:" and the
    // number.
    int r = ValueW(p, path, field, 0, again);
    // Stopped, the first call answers empty; too late, it answers in full.
    const bool sound = stopped == r || stopped == wfx::ft_fieldempty;
    Out("value-stop\t" + Arg(a, 1) + "\t" + (sound ? "ok" : "odd:" + std::to_string(stopped)) + "\t" +
        std::to_string(r) + "\t" + again);
}

}  // namespace

// The handlers are private to this file, so a new one can be reached by a script only after it is
// entered here with its command word.
const std::vector<Command>& PluginCommands() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const std::vector<Command> commands = {
        {"initw", InitW},     {"inita", InitA},       {"params", Params},
        {"answer", AnswerCommand}, {"abort-at", AbortAt}, {"status", StatusW},
        {"statusa", StatusA}, {"list", ListW},        {"lista", ListA},
        {"listr", ListRecursive}, {"get", GetW},      {"geta", GetA},
        {"exec", ExecW},      {"execa", ExecA},       {"icon", IconW},
        {"icona", IconA},     {"rootname", RootName}, {"findnext-null", FindNextNull},
        {"null-calls", NullCallsCommand},
        {"fields", Fields},   {"view", ViewW},        {"viewa", ViewA},
        {"value", ValueCommand}, {"valuea", ValueA},  {"values", FolderValues},
        {"value-stop", ValueStop},
    };
    return commands;
}

}  // namespace wfxhost
