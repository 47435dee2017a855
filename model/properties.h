// The records of the properties sheets: the volume's and one file's.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"
#include "model/bits_map.h"

class IFileContentReader;

// Volume record of the disk properties sheet.
struct FSProperties {
    virtual ~FSProperties() = default;
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    WString label;
    WString serial;
};

// Per-file record of the file properties sheet.
struct FileProperties {
    virtual ~FileProperties() = default;
    uint32_t clusterSize = 0;
    uint32_t clusters = 0;
    // Above 100: no damage figure applies.
    uint8_t damage = 0;
    // One bit per cluster of the file, set when existing data uses it.
    std::shared_ptr<IBitsMap> clusterMap;
};

using ContentReaders = std::vector<std::shared_ptr<IFileContentReader>>;
