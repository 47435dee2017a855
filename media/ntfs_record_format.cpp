#include "media/ntfs_record_format.h"

#include "base/le.h"

namespace ntfsformat {

using le::Get16;
using le::Get32;

uint64_t DecodeRecordSize(uint32_t field, uint32_t bytesPerCluster) {
    int8_t low = static_cast<int8_t>(field & 0xFF);
    if (low > 0) return uint64_t(bytesPerCluster) * uint64_t(low);
    int shift = -int(low);
    return shift < 32 ? uint64_t(1) << shift : 0;
}

bool HasFileSignature(const uint8_t* record, uint32_t recordBytes) {
    return record != nullptr && Get32(record, recordBytes, kRecordSignature) == kFileSignature;
}

bool CheckRecord(const uint8_t* record, uint32_t recordBytes, uint32_t expectedBase) {
    if (!HasFileSignature(record, recordBytes)) return false;
    const uint32_t firstAttribute = Get16(record, recordBytes, kRecordFirstAttribute);
    const uint32_t bytesInUse = Get32(record, recordBytes, kRecordBytesInUse);
    const uint32_t bytesAllocated = Get32(record, recordBytes, kRecordBytesAllocated);
    if (firstAttribute >= recordBytes || bytesInUse > recordBytes || bytesAllocated > recordBytes) return false;
    const uint32_t usaOffset = Get16(record, recordBytes, kRecordUsaOffset);
    const uint32_t entries = Get16(record, recordBytes, kRecordUsaCount);
    // Every entry, the update sequence number included, lies inside the record.
    if (usaOffset > recordBytes || (recordBytes - usaOffset) / 2 < entries) return false;
    // One entry per 512 bytes: the stride of the protection, not the sector size.
    if (entries == 0 || uint64_t(entries - 1) * kFixupStride != recordBytes) return false;
    return Get32(record, recordBytes, kRecordBaseReference) == expectedBase;
}

bool ApplyFixups(uint8_t* record, uint32_t recordBytes) {
    const uint32_t usaOffset = Get16(record, recordBytes, kRecordUsaOffset);
    const uint32_t entries = Get16(record, recordBytes, kRecordUsaCount);
    if (entries < 2) return true;
    const uint32_t usn = Get16(record, recordBytes, usaOffset);
    for (uint32_t i = 1; i < entries; ++i) {
        size_t end = size_t(i) * kFixupStride;
        if (end > recordBytes) return false;
        size_t at = end - 2;
        uint32_t saved = Get16(record, recordBytes, usaOffset + 2 * size_t(i));
        uint32_t word = Get16(record, recordBytes, at);
        if (word == usn) {
            record[at] = static_cast<uint8_t>(saved);
            record[at + 1] = static_cast<uint8_t>(saved >> 8);
        } else if (word != saved) {
            return false;
        }
    }
    return true;
}

bool PrepareRecord(uint8_t* record, uint32_t recordBytes, uint32_t expectedBase) {
    return CheckRecord(record, recordBytes, expectedBase) && ApplyFixups(record, recordBytes);
}

bool ResidentValue(const RawAttribute& attribute, const uint8_t*& value, uint32_t& size) {
    const uint8_t* bytes = attribute.bytes;
    const uint32_t length = attribute.length;
    if (length < kAttrResidentHeaderBytes || bytes[kAttrNonResident] != 0) return false;
    uint32_t valueLength = Get32(bytes, length, kAttrValueLength);
    uint32_t valueOffset = Get16(bytes, length, kAttrValueOffset);
    if (valueOffset > length || length - valueOffset < valueLength) return false;
    value = bytes + valueOffset;
    size = valueLength;
    return true;
}

AttributeWalk::AttributeWalk(const uint8_t* record, uint32_t recordBytes)
    : record_(record), end_(Get32(record, recordBytes, kRecordBytesInUse)),
      offset_(Get16(record, recordBytes, kRecordFirstAttribute)) {
    // A checked record keeps its bytes in use inside the buffer; an
    // unchecked one is still not read past it.
    if (end_ > recordBytes) end_ = recordBytes;
}

bool AttributeWalk::Next(RawAttribute& attribute) {
    if (offset_ >= end_) return false;
    const uint32_t remaining = end_ - offset_;
    const uint8_t* p = record_ + offset_;
    // Fewer bytes than a field reads as 0: a length of 0 ends the walk.
    const uint32_t type = Get32(p, remaining, kAttrType);
    const uint32_t length = Get32(p, remaining, kAttrLength);
    if (type == kTypeEnd || length < kAttrHeaderBytes || remaining < length) {
        offset_ = end_;
        return false;
    }
    offset_ += length;
    attribute.bytes = p;
    attribute.length = length;
    attribute.type = type;
    return true;
}

}  // namespace ntfsformat
