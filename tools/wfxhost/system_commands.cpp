// Commands that show the system's own view, so that a test can check its
// set-up before it blames the plug-in, and those that pace a script.
#include <cstdio>
#include <cstring>

#include "tools/wfxhost/host.h"

namespace wfxhost {

namespace {

// Logs one tab-separated line either way: "stat" with attributes, size and the creation, access
// and write times in that order, or "stat-failed" with the system's error code.
void Stat(const std::string& path) {
    std::wstring wide = Wide(path);
    // Asking only for attribute access and sharing everything lets this open a file that another
    // handle holds for reading, writing or deletion. Without FILE_FLAG_BACKUP_SEMANTICS a folder
    // could not be opened at all.
    HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Out("stat-failed\t" + path + "\t" + std::to_string(GetLastError()));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        // The error code is read before CloseHandle, which could replace it.
        Out("stat-failed\t" + path + "\t" + std::to_string(GetLastError()));
        CloseHandle(h);
        return;
    }
    CloseHandle(h);
    char attributes[16];
    snprintf(attributes, sizeof(attributes), "%08lx", static_cast<unsigned long>(info.dwFileAttributes));
    // The size comes in two 32-bit halves; the high one must be widened before the shift. High 1
    // and low 5 give 4294967301.
    unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    Out("stat\t" + path + "\t" + attributes + "\t" + std::to_string(size) + "\t" +
        PreciseTime(info.ftCreationTime) + "\t" + PreciseTime(info.ftLastAccessTime) + "\t" +
        PreciseTime(info.ftLastWriteTime));
}

// --- SetFileTime as the plug-in calls it ------------------------------------

using SetFileTimeFunction = BOOL(WINAPI*)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*);
// Null until WatchSetTime has redirected the plug-in's import; afterwards the address that
// LoggedSetFileTime passes each call on to.
SetFileTimeFunction gSystemSetFileTime = nullptr;

// A null time pointer tells SetFileTime to leave that time alone, so it is logged as "null" and
// not dereferenced.
std::string TimeOrNull(const FILETIME* ft) { return ft == nullptr ? "null" : PreciseTime(*ft); }

// Stands in for SetFileTime in the plug-in's import table, so signature and calling convention
// must match the system function exactly. It runs on whichever thread of the plug-in makes the
// call.
BOOL WINAPI LoggedSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                              const FILETIME* written) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetFinalPathNameByHandleW(file, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success n is the length without the terminator; 0 means failure, and a value of the
    // buffer's size or more means the path did not fit. Both failures log "?" and the time is
    // still set.
    std::wstring name = (n > 0 && n < MAX_PATH * 2) ? std::wstring(path, n) : std::wstring(L"?");
    if (name.compare(0, 4, L"\\\\?\\") == 0) name.erase(0, 4);
    Out("settime\t" + Utf8(name) + "\t" + TimeOrNull(created) + "\t" + TimeOrNull(accessed) + "\t" +
        TimeOrNull(written));
    return gSystemSetFileTime(file, created, accessed, written);
}

// Points the plug-in's import of `function` from `library` at `replacement`;
// returns the address it had, or null when the plug-in does not import it.
void* ReplaceImport(HMODULE module, const char* library, const char* function, void* replacement) {
    // A module handle is the address the image is loaded at, and the offsets in its headers and
    // import tables count from there.
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    // The descriptor array has no count; an entry whose Name is 0 ends it.
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0;
         ++entry) {
        // Library names in an import table may be in any case, hence the comparison that ignores
        // it. Function names are case-sensitive and are compared with strcmp below.
        if (_stricmp(reinterpret_cast<char*>(base + entry->Name), library) != 0) continue;
        DWORD namesAt = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        // Both arrays run in step: the name at position i belongs to the address in slot i, so the
        // two pointers must advance together.
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal holds a number where the others hold the offset of a name;
            // following it as an offset would read a wild address.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            // The loaded import table is usually read-only, so the slot is made writable for the
            // exchange and gets its old protection back afterwards. If this fails, the slot is
            // left as it was.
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

void Volume(const std::string& letter) {
    // GetVolumeInformationW wants the root with its trailing backslash, as in C:\, whereas the
    // device name further down must not have one: \\.\C: opens the volume itself.
    std::wstring root = Wide(letter) + L":\\";
    wchar_t label[MAX_PATH + 1] = {}, fs[MAX_PATH + 1] = {};
    DWORD serial = 0, maxName = 0, flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &maxName, &flags, fs, MAX_PATH + 1)) {
        Out("volume-failed\t" + letter + "\t" + std::to_string(GetLastError()));
        return;
    }
    char serialText[16];
    // Written as two groups of four hex digits: 0x1234ABCD becomes 1234-ABCD.
    snprintf(serialText, sizeof(serialText), "%04lX-%04lX", static_cast<unsigned long>(serial >> 16),
             static_cast<unsigned long>(serial & 0xFFFF));
    std::string oem = "-";
    std::wstring device = L"\\\\.\\" + Wide(letter) + L":";
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Opening a volume for raw reading commonly needs administrator rights. A failure only
        // fills the last field, so label, serial and file system are still logged.
        oem = "open-failed " + std::to_string(GetLastError());
    } else {
        unsigned char sector[512];
        DWORD got = 0;
        // Raw volume reads must cover whole sectors, so 512 bytes are read although only eight are
        // used.
        if (ReadFile(h, sector, sizeof(sector), &got, nullptr) && got == sizeof(sector)) {
            // The name follows the three-byte jump instruction at the start of the boot sector. It
            // is padded with blanks and has no terminator, so its length is given explicitly.
            oem.assign(reinterpret_cast<char*>(sector) + 3, 8);
            while (!oem.empty() && oem.back() == ' ') oem.pop_back();
            // A volume that is no FAT volume may have anything there.
            for (char& c : oem) {
                // This also keeps tabs and line ends out of the log, where they would break the
                // line's fields.
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
            }
        } else {
            oem = "read-failed " + std::to_string(GetLastError());
        }
        CloseHandle(h);
    }
    Out("volume\t" + letter + ":\t" + Utf8(label) + "\t" + serialText + "\t" + Utf8(fs) + "\t" + oem);
}

// Each DWORD carries two 16-bit parts, the high word first: 0x00010002 and 0x00030004 give
// 1.2.3.4.
std::string FourPart(DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

void FileVersion(HMODULE module, const std::string& pathArg) {
    std::wstring path = Wide(pathArg);
    if (path.empty()) {
        // An empty path means the loaded plug-in itself; 32768 characters is room for the longest
        // path Windows supports.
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
    // This pointer and those that VerQueryValueW returns below point into data, which must outlive
    // them.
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
        // The "fileversion" line is already out by now; only the texts are missing.
        Out("version-text-failed\tno translation");
        return;
    }
    wchar_t block[64];
    // String values are stored under language and code page as eight hex digits: 0x0409 and 0x04b0
    // give \StringFileInfo\040904b0\. Only the first pair listed is used.
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        std::wstring query = std::wstring(block) + name;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
            Out("version-text\t" + Utf8(name) + "\t" + Utf8(value));
        } else {
            // An absent string still gets its line, so a log always has the same eight names in
            // the same order.
            Out("version-text\t" + Utf8(name) + "\t(none)");
        }
    }
}

void StatCommand(Plugin&, const Args& a) { Stat(Arg(a, 1)); }

void WatchSetTime(Plugin& p, const Args&) {
    // The import is patched once only. A second patch would return LoggedSetFileTime as the
    // previous address, and it would then call itself without end.
    if (gSystemSetFileTime == nullptr) {
        void* previous = ReplaceImport(p.module, "kernel32.dll", "SetFileTime",
                                       reinterpret_cast<void*>(&LoggedSetFileTime));
        gSystemSetFileTime = reinterpret_cast<SetFileTimeFunction>(previous);
    }
    Out(std::string("watch-settime\t") + (gSystemSetFileTime != nullptr ? "on" : "not-imported"));
}

// Blocks only the script's thread; worker threads of the plug-in go on meanwhile.
void SleepCommand(Plugin&, const Args& a) { Sleep(static_cast<DWORD>(Number(a, 1))); }

void MessageBoxCommand(Plugin&, const Args& a) {
    // The script gives caption then text, but MessageBoxW takes the text first. The call returns
    // only when the box is closed, so a watcher has to be started before this command.
    int r = MessageBoxW(nullptr, Wide(Arg(a, 2)).c_str(), Wide(Arg(a, 1)).c_str(), MB_OKCANCEL);
    Out("msgbox\t" + std::string(r == IDOK ? "ok" : r == IDCANCEL ? "cancel" : std::to_string(r)));
}

void Echo(Plugin&, const Args& a) {
    std::string text;
    // Arguments are joined with a single blank each; a[0] is the command word itself.
    for (size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
    Out("echo\t" + text);
}

void Touch(Plugin&, const Args& a) {
    std::wstring path = Wide(Arg(a, 1));
    // CREATE_ALWAYS empties an existing file. The handle is closed at once, so that a script
    // waiting outside can open the file.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    Out("touch\t" + std::string(h != INVALID_HANDLE_VALUE ? "done" : "failed " + std::to_string(GetLastError())));
}

void WaitFile(Plugin&, const Args& a) {
    std::wstring path = Wide(Arg(a, 1));
    DWORD limit = static_cast<DWORD>(Number(a, 2)) * 1000, waited = 0;
    // Checks every 50 ms and counts only the time slept: 2 seconds allow at most 40 rounds, and 0
    // checks without waiting.
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && waited < limit) {
        Sleep(50);
        waited += 50;
    }
    // Asks once more, so that a file that appeared during the last sleep still counts as found.
    Out(std::string("wait-file\t") + (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "found" : "timeout"));
}

void VolumeCommand(Plugin&, const Args& a) { Volume(Arg(a, 1)); }

void FileVersionCommand(Plugin& p, const Args& a) { FileVersion(p.module, Arg(a, 1)); }

void Drives(Plugin&, const Args&) {
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A, bit 1 for B and so on: a mask of 0x0C gives C and D.
        if ((mask & (1u << i)) == 0) continue;
        wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        // GetDriveTypeW gets the root with its backslash, while the log shows just the first two
        // characters, such as "C:".
        Out("drive\t" + Utf8(std::wstring(root, 2)) + "\t" + std::to_string(GetDriveTypeW(root)));
    }
}

}  // namespace

// The table is built on the first call and lives until the process ends, so the reference stays
// valid. Run searches the plug-in commands first; a name present in both tables would never reach
// this one.
const std::vector<Command>& SystemCommands() {
    static const std::vector<Command> commands = {
        {"stat", StatCommand},       {"watch-settime", WatchSetTime},     {"sleep", SleepCommand},
        {"msgbox", MessageBoxCommand}, {"echo", Echo},                    {"touch", Touch},
        {"wait-file", WaitFile},     {"volume", VolumeCommand},           {"fileversion", FileVersionCommand},
        {"drives", Drives},
    };
    return commands;
}

}  // namespace wfxhost
