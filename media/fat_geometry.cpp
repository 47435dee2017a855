#include "media/fat_geometry.h"

#include "media/fat_layout.h"

namespace fat {

using namespace fatlayout;

bool ParseGeometry(const uint8_t* boot, Geometry& g) {
    const size_t n = kBootSectorSize;
    g = Geometry{};
    g.bytesPerSector = Get16(boot, n, kBytesPerSector);
    g.sectorsPerCluster = Get8(boot, n, kSectorsPerCluster);
    g.reservedSectors = Get16(boot, n, kReservedSectors);
    g.numberOfFats = Get8(boot, n, kNumberOfFats);
    g.rootEntries = Get16(boot, n, kRootEntries);
    g.totalSectors = Get16(boot, n, kTotalSectors16);
    if (g.totalSectors == 0) g.totalSectors = Get32(boot, n, kTotalSectors32);
    g.fatSize = Get16(boot, n, kFatSize16);
    if (g.fatSize == 0) g.fatSize = Get32(boot, n, kFatSize32);
    g.heads = Get16(boot, n, kHeads);
    g.sectorsPerTrack = Get16(boot, n, kSectorsPerTrack);
    if (g.bytesPerSector == 0 || g.sectorsPerCluster == 0) return false;

    uint64_t rootDirSectors = (uint64_t(g.rootEntries) * 32 + g.bytesPerSector - 1) / g.bytesPerSector;
    uint64_t tablesEnd = uint64_t(g.reservedSectors) + uint64_t(g.fatSize) * g.numberOfFats;
    uint64_t dataStart = tablesEnd + rootDirSectors;
    // The areas before the data must fit in the volume: a boot sector that
    // says otherwise would give a nonsensical cluster count.
    if (dataStart >= g.totalSectors) return false;
    g.rootDirSectors = static_cast<uint32_t>(rootDirSectors);
    g.firstRootDirSector = static_cast<uint32_t>(tablesEnd);
    g.firstDataSector = static_cast<uint32_t>(dataStart);
    g.clusterCount = static_cast<uint32_t>((g.totalSectors - dataStart) / g.sectorsPerCluster);
    g.fatType = g.clusterCount < kFat16MinClusters ? 12 : g.clusterCount < kFat32MinClusters ? 16 : 32;
    bool fat32 = g.fatType == 32;
    g.rootCluster = fat32 ? Get32(boot, n, kRootCluster32) : 0;
    g.serialOffset = static_cast<uint32_t>(fat32 ? kSerial32 : kSerial16);
    g.labelOffset = static_cast<uint32_t>(fat32 ? kLabel32 : kLabel16);

    // A table too small for the cluster count cannot describe the clusters
    // beyond it: they are not part of the volume.
    uint64_t tableEntries = uint64_t(g.fatSize) * g.bytesPerSector * 8 / g.fatType;
    if (tableEntries < uint64_t(g.clusterCount) + 2) {
        g.clusterCount = tableEntries > 2 ? static_cast<uint32_t>(tableEntries - 2) : 0;
    }
    return true;
}

// The copy covers the entries of every cluster of the volume; a table larger
// than that holds nothing the scanner consults.
uint32_t Geometry::TableSectorsInUse() const {
    if (bytesPerSector == 0 || fatType == 0) return 0;
    uint64_t neededBytes = (uint64_t(clusterCount) + 2) * fatType / 8 + 2;
    uint64_t neededSectors = (neededBytes + bytesPerSector - 1) / bytesPerSector;
    return static_cast<uint32_t>(fatSize < neededSectors ? fatSize : neededSectors);
}

}  // namespace fat
