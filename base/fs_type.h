// The file-system types a drive can have: which scanner reads it.
#pragma once

#include <cstdint>

enum FileSystemType : uint32_t {
    kFsUnknown = 0,
    kFsFat = 1,
    kFsNtfs = 2,
    kFsExfat = 3,
};
