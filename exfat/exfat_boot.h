// The exFAT boot region: its checksum and the boot-sector fields the scanner
// uses, checked before anything is read through them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exfatboot {

// What a boot sector says, once it has passed Parse.
struct BootFields {
    uint64_t partitionOffset = 0;
    uint64_t volumeLength = 0;
    uint32_t fatOffset = 0;
    uint32_t fatLength = 0;
    uint32_t clusterHeapOffset = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint32_t serial = 0;
    uint16_t revision = 0;
    uint16_t volumeFlags = 0;
    uint8_t sectorShift = 0;
    uint8_t clusterShift = 0;
    uint8_t numberOfFats = 0;
    uint8_t percentInUse = 0;
};

// The checksum of a boot region: sectors 0 to 10 (`bytesPerSector` each, all
// in `region`), VolumeFlags and PercentInUse left out.
uint32_t BootChecksum(const uint8_t* region, uint32_t bytesPerSector);

// True when the checksum sector (sector 11 of `region`, which holds 12
// sectors) repeats the checksum of sectors 0 to 10 in every one of its
// 32-bit words.
bool ChecksumMatches(const uint8_t* region, uint32_t bytesPerSector);

// Reads and checks the boot sector in `sector` (at least 512 bytes): the
// name "EXFAT   ", the zeroed FAT parameter block, the signature, the sector
// and cluster shifts, one or two FATs, and areas that follow each other
// inside the volume: FATs after the boot regions, the heap after the FATs,
// the root folder inside the heap. A cluster count that runs past the end
// of the volume is cut to the clusters the volume holds. False when the
// sector describes no usable volume.
bool Parse(const uint8_t* sector, size_t size, BootFields& out);

}  // namespace exfatboot
