// The module's resources: string table, icons, and the switch of the resource
// source to a language library. Also the module's own location.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using IconHandle = void*;

// Copies string `id` of the current resource source into `buffer` as the
// system's string loader does: at most capacity - 1 units and a terminating
// zero. Returns the number of units copied; 0 when the string is missing.
int LoadResourceString(uint32_t id, char16_t* buffer, int capacity);

// Loads the language library at `path` and makes it the resource source for
// strings and dialogs. False (and nothing changes) when it does not load.
bool UseLanguageLibrary(const std::u16string& path);

// The language libraries a folder (ending with a separator) offers: the names
// of its files matching "*.dll", directories left out, in the order of the
// folder search. Nothing when the search pattern would be 260 units or longer.
std::vector<std::u16string> FindLanguageLibraries(const std::u16string& folder);

// Opens the library at `path` as data only (none of its code runs) and reads
// its texts `ids`, each cut to at most 259 units; a missing text is empty.
// The library is closed again before returning. False when it does not open.
bool ReadLibraryTexts(const std::u16string& path, const std::vector<uint32_t>& ids, std::vector<std::u16string>& texts);

// Makes the module's own resources the resource source again.
void UseBuiltInResources();

// The folder of the plug-in module, with a trailing separator.
std::u16string ModuleFolder();

// Icons from the module's own resources, of the given size in pixels.
IconHandle LoadModuleIcon(uint32_t id, int size);
void DestroyIcon(IconHandle icon);

// The shell's icon for the root folder of drive `letter`. The caller owns it.
bool DriveShellIcon(char16_t letter, bool small, IconHandle& icon);

}  // namespace platform
