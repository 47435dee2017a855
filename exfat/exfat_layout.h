// On-disk layout of exFAT volumes: the boot region with its checksum, the
// allocation table, the directory entries of the root folder (allocation
// bitmap, up-case table, volume label) and the entry sets that describe a
// file or folder. All values are little-endian.
#pragma once

#include "base/le.h"

#include <cstddef>
#include <cstdint>

namespace exfatlayout {

// Boot region: sectors 0 to 11 of the volume (the main boot region) and a
// backup of it in sectors 12 to 23. Sector 0 is the boot sector, 1 to 8
// the extended boot sectors, 9 the OEM parameters, 10 reserved, 11 the
// checksum sector: the 32-bit checksum of sectors 0 to 10, repeated to fill
// the sector.
constexpr uint32_t kBootRegionSectors = 12;
constexpr uint32_t kChecksumSector = 11;
constexpr uint32_t kBackupBootSector = 12;

// Boot sector.
constexpr size_t kBootSectorSize = 512;
constexpr size_t kJumpBoot = 0x00;               // 3: EB 76 90
constexpr size_t kFileSystemName = 0x03;         // 8: "EXFAT   "
constexpr size_t kMustBeZero = 0x0B;             // 53: where FAT keeps its BIOS parameter block; all zero
constexpr size_t kMustBeZeroLength = 53;
constexpr size_t kPartitionOffset = 0x40;        // 8: sectors before the volume on its disk, shown only
constexpr size_t kVolumeLength = 0x48;           // 8: the volume's size in sectors
constexpr size_t kFatOffset = 0x50;              // 4: first sector of the first FAT
constexpr size_t kFatLength = 0x54;              // 4: sectors of each FAT
constexpr size_t kClusterHeapOffset = 0x58;      // 4: sector of cluster 2
constexpr size_t kClusterCount = 0x5C;           // 4: clusters of the heap (2 to count + 1)
constexpr size_t kFirstClusterOfRoot = 0x60;     // 4: first cluster of the root folder
constexpr size_t kVolumeSerialNumber = 0x64;     // 4
constexpr size_t kFileSystemRevision = 0x68;     // 2: high byte major, low byte minor (0x0100 is 1.00)
constexpr size_t kVolumeFlags = 0x6A;            // 2: bit 0 active FAT and bitmap, bit 1 dirty
constexpr size_t kBytesPerSectorShift = 0x6C;    // 1: 9 to 12 (512 to 4096 bytes)
constexpr size_t kSectorsPerClusterShift = 0x6D; // 1: up to 25 less the sector shift (32 MiB clusters)
constexpr size_t kNumberOfFats = 0x6E;           // 1: 1, or 2 on a transaction-safe volume
constexpr size_t kDriveSelect = 0x6F;            // 1
constexpr size_t kPercentInUse = 0x70;           // 1: 0 to 100, 0xFF when not kept
constexpr size_t kBootSignature = 0x1FE;         // 2: 0xAA55

constexpr char kFileSystemNameText[] = "EXFAT   ";
constexpr uint32_t kBootSignatureValue = 0xAA55;
constexpr uint32_t kMinSectorShift = 9;
constexpr uint32_t kMaxSectorShift = 12;
constexpr uint32_t kMaxClusterShift = 25;
constexpr uint16_t kVolumeFlagActiveFat = 0x0001;
constexpr uint8_t kPercentInUseUnknown = 0xFF;

// The boot checksum leaves out the fields that change while the volume is
// in use: VolumeFlags (bytes 0x6A and 0x6B) and PercentInUse (0x70).
inline bool IsSkippedByBootChecksum(size_t index) {
    return index == kVolumeFlags || index == kVolumeFlags + 1 || index == kPercentInUse;
}

// Allocation table: one 32-bit entry per cluster, entries 0 and 1 reserved.
// A file whose NoFatChain flag is set has no chain here: its clusters are
// contiguous and its entries mean nothing.
constexpr uint32_t kFatEntryBytes = 4;
constexpr uint32_t kFirstCluster = 2;
constexpr uint32_t kFatBadCluster = 0xFFFFFFF7;
constexpr uint32_t kFatEndOfChain = 0xFFFFFFFF;
// The largest cluster count the format allows.
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;

// Directory entry (32 bytes). The type byte: bits 0 to 4 the type code, bit
// 5 importance, bit 6 category (0 primary, 1 secondary), bit 7 in use. An
// erased entry keeps its type with bit 7 cleared; type 0x00 ends the folder.
constexpr size_t kEntrySize = 32;
constexpr size_t kEntryType = 0x00;  // 1
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kSecondaryCategory = 0x40;

constexpr uint8_t kTypeAllocationBitmap = 0x81;
constexpr uint8_t kTypeUpcaseTable = 0x82;
constexpr uint8_t kTypeVolumeLabel = 0x83;
constexpr uint8_t kTypeFile = 0x85;
constexpr uint8_t kTypeVolumeGuid = 0xA0;
constexpr uint8_t kTypeStreamExtension = 0xC0;
constexpr uint8_t kTypeFileName = 0xC1;
// The same entries erased: the in-use bit cleared.
constexpr uint8_t kTypeErasedFile = kTypeFile & ~kInUse;                         // 0x05
constexpr uint8_t kTypeErasedStreamExtension = kTypeStreamExtension & ~kInUse;  // 0x40
constexpr uint8_t kTypeErasedFileName = kTypeFileName & ~kInUse;                // 0x41

// Allocation bitmap entry (0x81), in the root folder: one bit per cluster
// of the heap, bit 0 of byte 0 for cluster 2, set when the cluster is in
// use. A volume with two FATs has two bitmaps; bit 0 of the flags tells
// which one this is.
constexpr size_t kBitmapFlags = 0x01;        // 1: bit 0 0 first bitmap, 1 second
constexpr size_t kBitmapFirstCluster = 0x14;  // 4
constexpr size_t kBitmapDataLength = 0x18;    // 8: bytes

// Up-case table entry (0x82), in the root folder. The table maps each
// UTF-16 unit to its upper case, in order from 0; a unit 0xFFFF followed by
// a count n stands for n units that map to themselves.
constexpr size_t kUpcaseTableChecksum = 0x04;  // 4: the boot-checksum rotation over the table's bytes
constexpr size_t kUpcaseFirstCluster = 0x14;   // 4
constexpr size_t kUpcaseDataLength = 0x18;     // 8: bytes
constexpr uint16_t kUpcaseIdentityRun = 0xFFFF;
// A table never maps more units than UTF-16 has; its compressed form is far
// smaller, so a longer one is refused.
constexpr uint64_t kMaxUpcaseBytes = 2 * 65536;

// Volume label entry (0x83), in the root folder.
constexpr size_t kLabelCharacterCount = 0x01;  // 1: 0 to 11
constexpr size_t kLabelText = 0x02;            // 22: UTF-16 units
constexpr uint32_t kMaxLabelUnits = 11;

// File entry (0x85): the primary entry of a file or folder's entry set.
constexpr size_t kFileSecondaryCount = 0x01;     // 1: entries that follow in the set
constexpr size_t kFileSetChecksum = 0x02;        // 2: over the whole set, these two bytes left out
constexpr size_t kFileAttributes = 0x04;         // 2: as FAT's attributes; 0x10 a folder
constexpr size_t kFileCreateTime = 0x08;         // 4: DOS time in bits 0-15, DOS date in bits 16-31
constexpr size_t kFileModifiedTime = 0x0C;       // 4
constexpr size_t kFileAccessedTime = 0x10;       // 4
constexpr size_t kFileCreate10ms = 0x14;         // 1: 0 to 199 hundredths added to the 2-second time
constexpr size_t kFileModified10ms = 0x15;       // 1
constexpr size_t kFileCreateUtcOffset = 0x16;    // 1: see below
constexpr size_t kFileModifiedUtcOffset = 0x17;  // 1
constexpr size_t kFileAccessedUtcOffset = 0x18;  // 1
constexpr uint16_t kAttrDirectory = 0x10;
// A set holds a stream extension and at least one name entry, and names of
// at most 255 units fit in 17 name entries; further secondaries (vendor
// extensions) may follow them, up to 255 in all.
constexpr uint32_t kMinSecondaryCount = 2;
constexpr uint32_t kMaxTimeIncrement = 199;
// UTC offset byte: bit 7 set when the offset is recorded; bits 0 to 6 a
// signed count of 15-minute steps from UTC to the stored local time.
constexpr uint8_t kUtcOffsetValid = 0x80;
constexpr uint32_t kUtcOffsetStepMinutes = 15;

// Stream extension entry (0xC0): the first secondary of a set.
constexpr size_t kStreamFlags = 0x01;             // 1: general secondary flags, see below
constexpr size_t kStreamNameLength = 0x03;        // 1: units of the name, 1 to 255
constexpr size_t kStreamNameHash = 0x04;          // 2: hash of the up-cased name
constexpr size_t kStreamValidDataLength = 0x08;   // 8: bytes written; the rest reads as zeros
constexpr size_t kStreamFirstCluster = 0x14;      // 4: 0 when nothing is allocated
constexpr size_t kStreamDataLength = 0x18;        // 8: the file's size, a folder's allocated bytes
constexpr uint8_t kFlagAllocationPossible = 0x01;
constexpr uint8_t kFlagNoFatChain = 0x02;

// File name entry (0xC1): 15 UTF-16 units of the name each.
constexpr size_t kFileNameFlags = 0x01;  // 1
constexpr size_t kFileNameText = 0x02;   // 30
constexpr uint32_t kNameUnitsPerEntry = 15;
constexpr uint32_t kMaxNameLength = 255;

// A folder holds at most 256 MiB of entries.
constexpr uint64_t kMaxFolderBytes = 256ull << 20;

using le::Get8;
using le::Get16;
using le::Get32;
using le::Get64;

}  // namespace exfatlayout
