// The figures of a FAT boot sector and those derived from them: where the
// tables, the fixed root folder and the data area start, how many clusters
// the data area holds and which FAT type that makes. Parsed in one place for
// the scanner and for the volume probe that names a volume as the system
// would.
#pragma once

#include <cstdint>

namespace fat {

struct Geometry {
    // As the boot sector records them.
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t numberOfFats = 0;
    uint32_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint32_t fatSize = 0;  // sectors per table
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;

    // Derived; meaningful only when ParseGeometry returned true.
    uint32_t rootDirSectors = 0;
    uint32_t firstRootDirSector = 0;
    uint32_t firstDataSector = 0;
    // Clusters of the data area, as far as one table can describe them.
    uint32_t clusterCount = 0;
    // 12, 16 or 32, decided by the cluster count the sizes give.
    uint32_t fatType = 0;
    // FAT32: the first cluster of the root folder; 0 otherwise.
    uint32_t rootCluster = 0;
    // Offsets in the boot sector of the serial and the label, which depend
    // on the FAT type.
    uint32_t serialOffset = 0;
    uint32_t labelOffset = 0;

    // Sectors of the first table that hold the entries of every cluster.
    uint32_t TableSectorsInUse() const;
};

// Reads the fields of a 512-byte boot sector into `g` and derives the rest.
// False when the sizes give no data area: a zero sector or cluster size, or
// tables and root folder that leave nothing of the volume.
bool ParseGeometry(const uint8_t* boot, Geometry& g);

}  // namespace fat
