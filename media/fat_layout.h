// On-disk layout of FAT12/16/32 volumes: boot-sector fields, directory entries
// and long-name entries. All values are little-endian.
#pragma once

#include "base/le.h"

#include <cstddef>
#include <cstdint>

namespace fatlayout {

// Boot sector.
constexpr size_t kBootSectorSize = 512;
constexpr size_t kBytesPerSector = 0x0B;     // 2: 512, 1024, 2048 or 4096
constexpr size_t kSectorsPerCluster = 0x0D;  // 1: a power of two up to 128
constexpr size_t kReservedSectors = 0x0E;    // 2: first sector of the first FAT
constexpr size_t kNumberOfFats = 0x10;       // 1
constexpr size_t kRootEntries = 0x11;        // 2: size of the FAT12/16 root folder
constexpr size_t kTotalSectors16 = 0x13;     // 2: used when not 0
constexpr size_t kFatSize16 = 0x16;          // 2: sectors per FAT, used when not 0
constexpr size_t kSectorsPerTrack = 0x18;    // 2
constexpr size_t kHeads = 0x1A;              // 2
constexpr size_t kTotalSectors32 = 0x20;     // 4: used when the 16-bit field is 0
constexpr size_t kFatSize32 = 0x24;          // 4: used when the 16-bit field is 0
constexpr size_t kSerial16 = 0x27;           // 4: FAT12/16 volume serial
constexpr size_t kLabel16 = 0x2B;            // 11: FAT12/16 label, OEM code page
constexpr size_t kRootCluster32 = 0x2C;      // 4: FAT32 root folder cluster
constexpr size_t kSerial32 = 0x43;           // 4: FAT32 volume serial
constexpr size_t kLabel32 = 0x47;            // 11: FAT32 label, OEM code page
constexpr size_t kLabelLength = 11;

// Cluster counts that decide the FAT type.
constexpr uint32_t kFat16MinClusters = 4085;
constexpr uint32_t kFat32MinClusters = 65525;

// Directory entry (32 bytes).
constexpr size_t kEntrySize = 32;
constexpr size_t kEntryName = 0x00;         // 8, space-padded; byte 0 0x00 ends the folder, 0xE5 erased
constexpr size_t kEntryExtension = 0x08;    // 3, space-padded
constexpr size_t kEntryAttributes = 0x0B;   // 1
constexpr size_t kEntryCreateTime = 0x0E;   // 2
constexpr size_t kEntryCreateDate = 0x10;   // 2
constexpr size_t kEntryAccessDate = 0x12;   // 2
constexpr size_t kEntryClusterHigh = 0x14;  // 2, FAT32 only
constexpr size_t kEntryWriteTime = 0x16;    // 2
constexpr size_t kEntryWriteDate = 0x18;    // 2
constexpr size_t kEntryClusterLow = 0x1A;   // 2
constexpr size_t kEntrySize32 = 0x1C;       // 4, file size in bytes

constexpr uint8_t kEndOfFolder = 0x00;
constexpr uint8_t kErasedMark = 0xE5;
constexpr uint8_t kKanjiE5 = 0x05;  // first name byte: stands for a real 0xE5
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;

// Long-name entry (32 bytes, attributes 0x0F): 13 UTF-16 units in three runs.
constexpr size_t kLongChecksum = 0x0D;
constexpr size_t kLongRun1 = 0x01;  // 5 units
constexpr size_t kLongRun2 = 0x0E;  // 6 units
constexpr size_t kLongRun3 = 0x1C;  // 2 units
constexpr size_t kLongUnits = 13;

// A FAT folder never holds more than 65536 entries.
constexpr uint32_t kMaxFolderBytes = 65536 * 32;

using le::Get8;
using le::Get16;
using le::Get32;

}  // namespace fatlayout
