// Resources without Windows: the built-in string table is compiled in; a
// language library is a text file in the format of resources/strings.txt
// (number, name and text separated by tabs); icons are tokens that stand for
// the module's icon resources.
#include "platform/resources.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "base/text.h"
#include "platform/text.h"
#include "platform/posix/volume_table.h"

namespace platform {
namespace {

// Looks up numbered texts, either in a compiled-in array or in a map loaded from a language file,
// and copies them into caller buffers, cutting them to fit. gLanguage decides which source
// LoadResourceString uses; UseLanguageLibrary and UseBuiltInResources switch it under gLock, while
// a lookup works on its own shared pointer to the table. FindLanguageLibraries and
// ReadLibraryTexts examine candidate files without changing that choice. The remaining functions
// find the program's folder and build icon handles out of plain numbers.
struct BuiltIn {
    uint32_t id;
    const char16_t* text;
};

const BuiltIn kBuiltInTable[] = {
#include "resources/strings_table.inc"
};

using Table = std::map<uint32_t, std::u16string>;

// Fails only when the file cannot be opened: malformed lines are skipped, so a readable file
// without entries still gives true. A repeated number overwrites the earlier text.
bool ReadTableFile(const std::u16string& path, Table& table) {
    std::ifstream in(text::ToUtf8(path));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t');
        if (tab1 == std::string::npos) continue;
        size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        char* end = nullptr;
        unsigned long id = std::strtoul(line.c_str(), &end, 10);
        // The number must run right up to the first tab: "12x" stops the conversion early and the
        // line is dropped.
        if (end != line.c_str() + tab1 || id > UINT32_MAX) continue;
        table[static_cast<uint32_t>(id)] = text::FromUtf8(line.substr(tab2 + 1));
    }
    return true;
}

int CopyOut(const std::u16string& s, char16_t* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    // One unit is kept for the terminator: with capacity 5, an eight-unit text gives four units, a
    // null and the result 4.
    size_t n = s.size() < static_cast<size_t>(capacity - 1) ? s.size() : static_cast<size_t>(capacity - 1);
    std::copy(s.begin(), s.begin() + static_cast<ptrdiff_t>(n), buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}

std::mutex gLock;
std::shared_ptr<const Table> gLanguage;  // null: the built-in table

}  // namespace

int LoadResourceString(uint32_t id, char16_t* buffer, int capacity) {
    std::shared_ptr<const Table> language;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // The copied pointer keeps this table alive once the lock is released, even if another
        // thread switches languages during the lookup.
        language = gLanguage;
    }
    if (language) {
        auto it = language->find(id);
        // A loaded language does not fall back to the built-in texts: a number it lacks gives an
        // empty string.
        return CopyOut(it != language->end() ? it->second : std::u16string(), buffer, capacity);
    }
    for (const BuiltIn& entry : kBuiltInTable) {
        if (entry.id == id) return CopyOut(entry.text, buffer, capacity);
    }
    return CopyOut(std::u16string(), buffer, capacity);
}

bool UseLanguageLibrary(const std::u16string& path) {
    auto table = std::make_shared<Table>();
    // The file is parsed before the lock is taken, so lookups do not wait for the disk, and a
    // failed load leaves the current language in place.
    if (!ReadTableFile(path, *table)) return false;
    std::lock_guard<std::mutex> guard(gLock);
    gLanguage = table;
    return true;
}

std::vector<std::u16string> FindLanguageLibraries(const std::u16string& folder) {
    std::vector<std::u16string> names;
    if (folder.size() + 5 >= 260) return names;
    std::string dir = text::ToUtf8(folder);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() < 4) continue;
        std::u16string wide = text::FromUtf8(name);
        if (!platform::EqualsNoCase(wide.substr(wide.size() - 4), u".dll")) continue;
        struct stat st;
        // The name is appended directly, so the folder must end in a slash, as the result of
        // ModuleFolder does when it finds a path.
        if (::stat((dir + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(wide);
    }
    ::closedir(d);
    // The order of a directory read is arbitrary; a folder search on Windows
    // returns names sorted, and so does this one.
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadLibraryTexts(const std::u16string& path, const std::vector<uint32_t>& ids, std::vector<std::u16string>& texts) {
    texts.clear();
    Table table;
    if (!ReadTableFile(path, table)) return false;
    for (uint32_t id : ids) {
        auto it = table.find(id);
        char16_t buffer[260];
        // A missing number still adds an empty text, so texts[i] belongs to ids[i]. Texts are cut
        // to 259 units.
        CopyOut(it != table.end() ? it->second : std::u16string(), buffer, 260);
        texts.emplace_back(buffer);
    }
    return true;
}

void UseBuiltInResources() {
    std::lock_guard<std::mutex> guard(gLock);
    gLanguage.reset();
}

std::u16string ModuleFolder() {
    if (const char* dir = std::getenv("KESTROVA_MODULE_DIR"); dir != nullptr && *dir != 0) {
        std::string folder(dir);
        if (folder.back() != '/') folder.push_back('/');
        return text::FromUtf8(folder);
    }
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return u"./";
    // readlink writes no terminator, so the length has to come from n.
    std::string exe(path, static_cast<size_t>(n));
    return text::FromUtf8(exe.substr(0, exe.rfind('/') + 1));
}

IconHandle LoadModuleIcon(uint32_t id, int size) {
    // A distinct non-null token per icon and size.
    return reinterpret_cast<IconHandle>(static_cast<uintptr_t>(id) << 8 | static_cast<uintptr_t>(size));
}

void DestroyIcon(IconHandle) {}

bool DriveShellIcon(char16_t letter, bool small, IconHandle& icon) {
    posix::VolumeEntry entry;
    if (!posix::FindVolume(letter, entry)) return false;
    // For u'C' (0x43) and a small icon this gives 0x10000 + 0x4300 + 16 = 0x14310.
    icon = reinterpret_cast<IconHandle>(static_cast<uintptr_t>(0x10000 + (letter << 8) + (small ? 16 : 32)));
    return true;
}

}  // namespace platform
