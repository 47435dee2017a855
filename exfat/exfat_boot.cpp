#include "exfat/exfat_boot.h"

#include <cstring>

#include "exfat/exfat_layout.h"

using namespace exfatlayout;

namespace exfatboot {

uint32_t BootChecksum(const uint8_t* region, uint32_t bytesPerSector) {
    const size_t bytes = size_t(bytesPerSector) * kChecksumSector;
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        if (IsSkippedByBootChecksum(i)) continue;
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    return sum;
}

bool ChecksumMatches(const uint8_t* region, uint32_t bytesPerSector) {
    const uint32_t sum = BootChecksum(region, bytesPerSector);
    const uint8_t* sector = region + size_t(bytesPerSector) * kChecksumSector;
    for (uint32_t off = 0; off < bytesPerSector; off += 4) {
        if (Get32(sector, bytesPerSector, off) != sum) return false;
    }
    return true;
}

bool Parse(const uint8_t* b, size_t n, BootFields& out) {
    if (n < kBootSectorSize) return false;
    if (std::memcmp(b + kFileSystemName, kFileSystemNameText, 8) != 0) return false;
    for (size_t i = 0; i < kMustBeZeroLength; ++i) {
        if (b[kMustBeZero + i] != 0) return false;
    }
    if (Get16(b, n, kBootSignature) != kBootSignatureValue) return false;

    BootFields f;
    f.sectorShift = static_cast<uint8_t>(Get8(b, n, kBytesPerSectorShift));
    f.clusterShift = static_cast<uint8_t>(Get8(b, n, kSectorsPerClusterShift));
    f.numberOfFats = static_cast<uint8_t>(Get8(b, n, kNumberOfFats));
    if (f.sectorShift < kMinSectorShift || f.sectorShift > kMaxSectorShift) return false;
    if (f.clusterShift > kMaxClusterShift - f.sectorShift) return false;
    if (f.numberOfFats != 1 && f.numberOfFats != 2) return false;

    f.partitionOffset = le::Get64(b, n, kPartitionOffset);
    f.volumeLength = le::Get64(b, n, kVolumeLength);
    f.fatOffset = Get32(b, n, kFatOffset);
    f.fatLength = Get32(b, n, kFatLength);
    f.clusterHeapOffset = Get32(b, n, kClusterHeapOffset);
    f.clusterCount = Get32(b, n, kClusterCount);
    f.rootCluster = Get32(b, n, kFirstClusterOfRoot);
    f.serial = Get32(b, n, kVolumeSerialNumber);
    f.revision = static_cast<uint16_t>(Get16(b, n, kFileSystemRevision));
    f.volumeFlags = static_cast<uint16_t>(Get16(b, n, kVolumeFlags));
    f.percentInUse = static_cast<uint8_t>(Get8(b, n, kPercentInUse));

    // The areas in order, in 64-bit sums: both boot regions, the FATs, the
    // heap, all inside the volume.
    const uint64_t fatsEnd = uint64_t(f.fatOffset) + uint64_t(f.fatLength) * f.numberOfFats;
    if (f.fatOffset < 2 * kBootRegionSectors || f.fatLength == 0) return false;
    if (f.clusterHeapOffset < fatsEnd) return false;
    if (f.volumeLength <= f.clusterHeapOffset) return false;
    if (f.clusterCount == 0 || f.clusterCount > kMaxClusterCount) return false;
    const uint64_t heapClusters = (f.volumeLength - f.clusterHeapOffset) >> f.clusterShift;
    if (heapClusters < f.clusterCount) f.clusterCount = static_cast<uint32_t>(heapClusters);
    if (f.clusterCount == 0) return false;
    if (f.rootCluster < kFirstCluster || f.rootCluster - kFirstCluster >= f.clusterCount) return false;
    out = f;
    return true;
}

}  // namespace exfatboot
