#include "media/fs_identify.h"

#include <cstring>

#include "base/fs_type.h"
#include "platform/text.h"

namespace identify {
namespace {

bool NameHas(const WString& upper, const char16_t* word) { return upper.find(word) != WString::npos; }

}  // namespace

bool IsExfatBootSector(const uint8_t* boot, size_t size) {
    return boot != nullptr && size >= 11 && std::memcmp(boot + 3, "EXFAT   ", 8) == 0;
}

bool NeedsBootSector(const WString& systemName) {
    WString name = platform::ToUpper(systemName);
    return !NameHas(name, u"FAT");
}

uint32_t FileSystemTypeOf(const WString& systemName, const uint8_t* boot, size_t size) {
    WString name = platform::ToUpper(systemName);
    if (NameHas(name, u"EXFAT") || IsExfatBootSector(boot, size)) return kFsExfat;
    if (NameHas(name, u"FAT")) return kFsFat;
    if (NameHas(name, u"NTFS")) return kFsNtfs;
    return kFsUnknown;
}

}  // namespace identify
