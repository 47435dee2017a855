// On-disk layout of NTFS volumes: the non-resident attribute header and the
// attribute values the scanner reads, over the record layout of
// media/ntfs_record_format.h. All values are little-endian.
#pragma once

#include "base/le.h"
#include "media/ntfs_record_format.h"

#include <cstddef>
#include <cstdint>

namespace ntfslayout {

// The boot sector, the FILE record header, the attribute header's common
// and resident parts and the attribute types are read by the volume probe
// too: they live with the record parser on the media floor.
using namespace ntfsformat;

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
