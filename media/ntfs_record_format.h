// NTFS as it lies on disk, as far as reading one MFT record goes: the boot
// sector fields that place the MFT and size its records, the FILE record
// header, the attribute header, and the parsing of one record buffer (the
// record size, the checks a record must pass, its update-sequence fixups and
// the walk over its attributes). Nothing here reads the volume, so the volume
// probe and the NTFS scanner read records through the same code. All values
// are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntfsformat {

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
// The largest record read; larger sizes are outside the design.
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

// Attribute types.
constexpr uint32_t kTypeStandardInformation = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeObjectId = 0x40;
constexpr uint32_t kTypeVolumeName = 0x60;
constexpr uint32_t kTypeVolumeInformation = 0x70;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeEnd = 0xFFFFFFFF;

// A record size field of the boot sector: a positive low byte counts
// clusters, a negative one n gives 2^-n bytes; the three bytes above it are
// not part of the size (mkntfs writes the positive form where records are
// larger than clusters). 0 when the field gives no size that fits 32 bits
// of shift; callers check the range they accept.
uint64_t DecodeRecordSize(uint32_t field, uint32_t bytesPerCluster);

// True when the buffer begins with "FILE".
bool HasFileSignature(const uint8_t* record, uint32_t recordBytes);

// The checks a record must pass before its attributes are used: the
// signature, offsets and sizes inside the record, an update sequence array
// inside the record with one entry per 512 bytes, and the base reference
// (low 32 bits) equal to `expectedBase`.
bool CheckRecord(const uint8_t* record, uint32_t recordBytes, uint32_t expectedBase);

// Puts back the words that the update sequence stands in for at the end of
// every 512 bytes. A word that holds neither the sequence number nor the
// saved value means a torn write: the record is rejected. A word that
// already holds the saved value is accepted as it is. Call after CheckRecord.
bool ApplyFixups(uint8_t* record, uint32_t recordBytes);

// CheckRecord, then ApplyFixups.
bool PrepareRecord(uint8_t* record, uint32_t recordBytes, uint32_t expectedBase);

// One attribute of a record as the walk finds it: its bytes, which never
// reach past its own length, and its type.
struct RawAttribute {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t type = 0;
};

// A resident attribute's value; false when the attribute is not resident,
// too short for a resident header, or its value does not lie inside it.
bool ResidentValue(const RawAttribute& attribute, const uint8_t*& value, uint32_t& size);

// Walks the attributes of a prepared record from its first attribute while
// the offset stays below the bytes in use (and the buffer). The type
// 0xFFFFFFFF or reaching the bytes in use ends the walk. So does an
// attribute whose length is shorter than a header or runs past the bytes in
// use: the attributes before it have been handed over. Each step advances
// by at least a header, so the walk ends within bytesInUse / 16 steps.
class AttributeWalk {
public:
    AttributeWalk(const uint8_t* record, uint32_t recordBytes);
    // The next attribute; false when the walk has ended.
    bool Next(RawAttribute& attribute);

private:
    const uint8_t* record_;
    uint32_t end_;
    uint32_t offset_;
};

}  // namespace ntfsformat
