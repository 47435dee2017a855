// On-disk layout of NTFS volumes: the boot sector, FILE records, attribute
// headers and the attribute values the scanner reads. All values are
// little-endian.
#pragma once

#include "base/le.h"

#include <cstddef>
#include <cstdint>

namespace ntfslayout {

// Boot sector (the first 512 bytes of the volume).
constexpr size_t kBootSectorSize = 512;
constexpr size_t kOemId = 0x03;              // 8: "NTFS    "
constexpr size_t kBytesPerSector = 0x0B;     // 2: 512, 1024, 2048 or 4096
constexpr size_t kSectorsPerCluster = 0x0D;  // 1: a power of two up to 128
constexpr size_t kSectorsPerTrack = 0x18;    // 2: geometry, shown only
constexpr size_t kHeads = 0x1A;              // 2: geometry, shown only
constexpr size_t kTotalSectors = 0x28;       // 8
constexpr size_t kMftCluster = 0x30;         // 8: first cluster of $MFT
constexpr size_t kMftMirrorCluster = 0x38;   // 8: first cluster of $MFTMirr, shown only
constexpr size_t kMftRecordSize = 0x40;      // 4: low byte signed; > 0 clusters, else 2^-n bytes
constexpr size_t kIndexRecordSize = 0x44;    // 4: same coding as the MFT record size
constexpr size_t kSerialLow = 0x48;          // 4: volume serial number, low half
constexpr size_t kSerialHigh = 0x4C;         // 4: volume serial number, high half

// System records, read at the start of the MFT without the extent list.
constexpr uint32_t kRecordMft = 0;
constexpr uint32_t kRecordVolume = 3;
constexpr uint32_t kRecordRoot = 5;
constexpr uint32_t kRecordBitmap = 6;
// Records 0 to 16 belong to the file system and are never listed.
constexpr uint32_t kLastSystemRecord = 16;

// FILE record header.
constexpr uint32_t kFileSignature = 0x454C4946;  // "FILE"
constexpr size_t kRecordSignature = 0x00;        // 4
constexpr size_t kRecordUsaOffset = 0x04;        // 2: offset of the update sequence array
constexpr size_t kRecordUsaCount = 0x06;         // 2: entries, the update sequence number included
constexpr size_t kRecordSequence = 0x10;         // 2: sequence number, bumped when the record is freed
constexpr size_t kRecordFirstAttribute = 0x14;   // 2
constexpr size_t kRecordFlags = 0x16;            // 2: bit 0 in use, bit 1 directory
constexpr size_t kRecordBytesInUse = 0x18;       // 4
constexpr size_t kRecordBytesAllocated = 0x1C;   // 4
constexpr size_t kRecordBaseReference = 0x20;    // 8: 0 for a base record; low 32 bits compared
constexpr uint32_t kRecordInUse = 0x01;
constexpr uint32_t kRecordDirectory = 0x02;
// The update sequence protects the last word of every 512 bytes of a record,
// whatever the volume's sector size.
constexpr uint32_t kFixupStride = 512;
// The largest record the scanner reads; larger sizes are outside the design.
constexpr uint32_t kMaxRecordBytes = 65536;

// Attribute header, common part.
constexpr size_t kAttrType = 0x00;         // 4: 0xFFFFFFFF ends the list
constexpr size_t kAttrLength = 0x04;       // 4: total length of the attribute
constexpr size_t kAttrNonResident = 0x08;  // 1
constexpr size_t kAttrNameLength = 0x09;   // 1: characters; 0 = unnamed
constexpr size_t kAttrFlags = 0x0C;        // 2: 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
constexpr size_t kAttrId = 0x0E;           // 2
constexpr size_t kAttrHeaderBytes = 0x10;  // the common part
// Resident attribute.
constexpr size_t kAttrValueLength = 0x10;  // 4
constexpr size_t kAttrValueOffset = 0x14;  // 2: from the attribute's start
constexpr size_t kAttrResidentHeaderBytes = 0x18;
// Non-resident attribute.
constexpr size_t kAttrLowestVcn = 0x10;           // 8: the first cluster of the file this piece maps
constexpr size_t kAttrRunListOffset = 0x20;       // 2: from the attribute's start
constexpr size_t kAttrCompressionUnit = 0x22;     // 2: log2 of clusters per unit; 0 = not compressed
constexpr size_t kAttrDataSize = 0x30;            // 8
constexpr size_t kAttrCompressedSize = 0x40;      // 8: present only when compressed
constexpr size_t kAttrNonResidentHeaderBytes = 0x40;
constexpr size_t kAttrCompressedHeaderBytes = 0x48;

// Attribute flags. Only data flagged compressed is stored in compression
// units: a sparse file may carry a compression unit without the flag
// (ntfs-3g writes 4 there), and its partly sparse units hold plain clusters.
constexpr uint32_t kAttrFlagCompressed = 0x0001;

// Attribute types.
constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeObjectId = 0x40;
constexpr uint32_t kTypeVolumeName = 0x60;
constexpr uint32_t kTypeVolumeInformation = 0x70;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeEnd = 0xFFFFFFFF;

// $STANDARD_INFORMATION value.
constexpr size_t kSiCreationTime = 0x00;      // 8: FILETIME
constexpr size_t kSiModificationTime = 0x08;  // 8
constexpr size_t kSiAccessTime = 0x18;        // 8
constexpr size_t kSiFileAttributes = 0x20;    // 4: Windows attribute bits
constexpr uint32_t kFileAttrCompressed = 0x800;
constexpr uint32_t kFileAttrEncrypted = 0x4000;

// $FILE_NAME value.
constexpr size_t kFnParentReference = 0x00;  // 8: record in the low 48 bits
constexpr size_t kFnParentSequence = 0x06;   // 2: the reference's top 16 bits
constexpr size_t kFnNameLength = 0x40;       // 1: characters
constexpr size_t kFnNamespace = 0x41;        // 1: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
constexpr size_t kFnName = 0x42;             // UTF-16
constexpr uint8_t kNamespaceDos = 2;

// $VOLUME_INFORMATION value.
constexpr size_t kViMajorVersion = 0x08;  // 1
constexpr size_t kViMinorVersion = 0x09;  // 1

// $ATTRIBUTE_LIST entry.
constexpr size_t kAlType = 0x00;         // 4: type of the listed attribute
constexpr size_t kAlLength = 0x04;       // 2: length of the entry
constexpr size_t kAlReference = 0x10;    // 8: record holding the attribute; low 32 bits used
constexpr size_t kAlId = 0x18;           // 2: the attribute's id in that record
constexpr size_t kAlMinEntryBytes = 0x1A;

using le::Get8;
using le::Get16;
using le::Get32;
using le::Get64;

}  // namespace ntfslayout
