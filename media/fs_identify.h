// Which scanner a volume gets, from what the system calls its file system
// and, where that name cannot be trusted, from the volume's boot sector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

namespace identify {

// Bytes read from the start of a volume for the boot-sector test: a whole
// number of sectors for every sector size up to 4096.
constexpr uint32_t kBootBytes = 4096;

// True when `boot` (the volume's first `size` bytes) is an exFAT boot
// sector: "EXFAT   " at 0x03.
bool IsExfatBootSector(const uint8_t* boot, size_t size);

// True when the type cannot be told from the name alone and the boot sector
// must be read: any name that is neither exFAT nor FAT. (Wine reports every
// volume it does not take for FAT as "NTFS", an exFAT one included.)
bool NeedsBootSector(const WString& systemName);

// The file-system type (base/fs_type.h) for the system's name and, when read, the
// boot sector (null when it was not or could not be read). exFAT is tested
// before the rule that gives every other name containing "FAT" to the FAT
// scanner.
uint32_t FileSystemTypeOf(const WString& systemName, const uint8_t* boot, size_t size);

}  // namespace identify
