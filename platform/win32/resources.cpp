#include "platform/resources.h"

#include "platform/win32/win32.h"

#include <shellapi.h>

namespace platform {
namespace win32 {

HMODULE ThisModule() {
    static HMODULE module = [] {
        HMODULE m = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ThisModule), &m);
        return m;
    }();
    return module;
}

}  // namespace win32

namespace {

// A language library only carries resources: it is mapped as data, so none of
// its code ever runs.
HMODULE LoadResourceLibrary(const std::u16string& path) {
    return LoadLibraryExW(win32::W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

HMODULE gResourceSource = nullptr;  // null: the module's own resources

int LoadFrom(HMODULE module, uint32_t id, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = 0;
    int n = LoadStringW(module, id, reinterpret_cast<wchar_t*>(buffer), capacity);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    return n;
}

}  // namespace

int LoadResourceString(uint32_t id, char16_t* buffer, int capacity) {
    return LoadFrom(win32::ResourceSource(), id, buffer, capacity);
}

bool UseLanguageLibrary(const std::u16string& path) {
    HMODULE library = LoadResourceLibrary(path);
    if (library == nullptr) return false;
    // The previous library stays loaded: texts handed out earlier may still be
    // in use by dialogs.
    gResourceSource = library;
    return true;
}

void UseBuiltInResources() { gResourceSource = nullptr; }

HMODULE win32::ResourceSource() { return gResourceSource != nullptr ? gResourceSource : win32::ThisModule(); }

std::vector<std::u16string> FindLanguageLibraries(const std::u16string& folder) {
    std::vector<std::u16string> names;
    std::u16string pattern = folder + u"*.dll";
    if (pattern.size() >= MAX_PATH) return names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(win32::W(pattern), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(win32::U(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool ReadLibraryTexts(const std::u16string& path, const std::vector<uint32_t>& ids, std::vector<std::u16string>& texts) {
    texts.clear();
    HMODULE library = LoadResourceLibrary(path);
    if (library == nullptr) return false;
    for (uint32_t id : ids) {
        char16_t buffer[260];
        LoadFrom(library, id, buffer, 260);
        texts.emplace_back(buffer);
    }
    FreeLibrary(library);
    return true;
}

std::u16string ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(win32::ThisModule(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::u16string();
    std::u16string full = win32::U(path);
    return full.substr(0, full.rfind(u'\\') + 1);
}

IconHandle LoadModuleIcon(uint32_t id, int size) {
    return LoadImageW(win32::ThisModule(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0);
}

void DestroyIcon(IconHandle icon) {
    if (icon != nullptr) ::DestroyIcon(static_cast<HICON>(icon));
}

bool DriveShellIcon(char16_t letter, bool small, IconHandle& icon) {
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    SHFILEINFOW info = {};
    UINT flags = SHGFI_ICON | (small ? SHGFI_SMALLICON : SHGFI_LARGEICON);
    if (SHGetFileInfoW(root, 0, &info, sizeof(info), flags) == 0 || info.hIcon == nullptr) return false;
    icon = info.hIcon;
    return true;
}

}  // namespace platform
