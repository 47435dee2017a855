#include "ntfs/ntfs_record.h"

#include "ntfs/ntfs_layout.h"

using namespace ntfslayout;

bool NtfsAttribute::ResidentValue(const uint8_t*& value, uint32_t& size) const {
    if (nonResident || length < kAttrResidentHeaderBytes) return false;
    uint32_t valueLength = Get32(bytes, length, kAttrValueLength);
    uint32_t valueOffset = Get16(bytes, length, kAttrValueOffset);
    if (valueOffset > length || length - valueOffset < valueLength) return false;
    value = bytes + valueOffset;
    size = valueLength;
    return true;
}

uint32_t NtfsAttribute::ResidentLength() const {
    const uint8_t* value = nullptr;
    uint32_t size = 0;
    return ResidentValue(value, size) ? size : 0;
}

uint64_t NtfsAttribute::DataSize() const {
    if (!nonResident || length < kAttrNonResidentHeaderBytes) return 0;
    return Get64(bytes, length, kAttrDataSize);
}

uint64_t NtfsAttribute::LowestVcn() const {
    if (!nonResident || length < kAttrNonResidentHeaderBytes) return 0;
    return Get64(bytes, length, kAttrLowestVcn);
}

uint16_t NtfsAttribute::CompressionUnit() const {
    if (!nonResident || length < kAttrNonResidentHeaderBytes) return 0;
    return static_cast<uint16_t>(Get16(bytes, length, kAttrCompressionUnit));
}

uint64_t NtfsAttribute::CompressedSize() const {
    if (CompressionUnit() == 0 || length < kAttrCompressedHeaderBytes) return 0;
    return Get64(bytes, length, kAttrCompressedSize);
}

bool NtfsAttribute::RunList(const uint8_t*& runs, size_t& count) const {
    if (!nonResident || length < kAttrNonResidentHeaderBytes) return false;
    uint32_t offset = Get16(bytes, length, kAttrRunListOffset);
    if (offset >= length) return false;
    runs = bytes + offset;
    count = length - offset;
    return true;
}

bool NtfsAttribute::DecodeRuns(DataRuns& runs) const {
    const uint8_t* list = nullptr;
    size_t count = 0;
    return RunList(list, count) && ntfsruns::DecodeRuns(list, count, runs);
}

namespace ntfsrecord {

bool RecordHeader::InUse() const { return (flags & kRecordInUse) != 0; }
bool RecordHeader::IsDirectory() const { return (flags & kRecordDirectory) != 0; }

bool HasFileSignature(const uint8_t* record, uint32_t recordBytes) {
    return record != nullptr && Get32(record, recordBytes, kRecordSignature) == kFileSignature;
}

RecordHeader Header(const uint8_t* record, uint32_t recordBytes) {
    RecordHeader header;
    header.sequence = static_cast<uint16_t>(Get16(record, recordBytes, kRecordSequence));
    header.flags = static_cast<uint16_t>(Get16(record, recordBytes, kRecordFlags));
    return header;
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

bool AttributeFilter::Passes(uint32_t type, uint16_t id) const {
    if (wanted == nullptr) return true;
    for (const AttributeListEntry& entry : *wanted) {
        if (entry.type == type && entry.id == id) return true;
    }
    return false;
}

bool WalkAttributes(const uint8_t* record, uint32_t recordBytes, CAttributeReader& reader,
                    const AttributeFilter& filter, NtfsAttribute* firstList) {
    if (firstList != nullptr) *firstList = NtfsAttribute();
    const uint32_t bytesInUse = Get32(record, recordBytes, kRecordBytesInUse);
    uint32_t offset = Get16(record, recordBytes, kRecordFirstAttribute);
    // Each step advances by at least a header, so the walk ends within
    // bytesInUse / 16 steps.
    while (offset < bytesInUse) {
        const uint32_t remaining = bytesInUse - offset;
        if (remaining < 4) return true;
        const uint8_t* p = record + offset;
        const uint32_t type = Get32(p, remaining, kAttrType);
        if (type == kTypeEnd) return true;
        const uint32_t length = Get32(p, remaining, kAttrLength);
        if (length < kAttrHeaderBytes || remaining < length) return true;
        offset += length;

        NtfsAttribute attribute;
        attribute.bytes = p;
        attribute.length = length;
        attribute.type = type;
        attribute.nonResident = Get8(p, length, kAttrNonResident) != 0;
        attribute.nameLength = static_cast<uint8_t>(Get8(p, length, kAttrNameLength));
        attribute.id = static_cast<uint16_t>(Get16(p, length, kAttrId));
        attribute.flags = static_cast<uint16_t>(Get16(p, length, kAttrFlags));
        if (!filter.Passes(type, attribute.id)) continue;
        if (type == kTypeAttributeList && firstList != nullptr && firstList->bytes == nullptr) *firstList = attribute;
        if (!reader.OnAttribute(attribute)) return false;
    }
    return true;
}

std::vector<AttributeListEntry> ListEntries(const uint8_t* list, size_t size) {
    std::vector<AttributeListEntry> entries;
    size_t pos = 0;
    while (list != nullptr && size - pos >= kAlMinEntryBytes) {
        const uint8_t* e = list + pos;
        const size_t remaining = size - pos;
        const uint32_t length = Get16(e, remaining, kAlLength);
        if (length < kAlMinEntryBytes || remaining < length) break;
        pos += length;
        AttributeListEntry entry;
        entry.type = Get32(e, length, kAlType);
        entry.record = Get32(e, length, kAlReference);
        entry.id = static_cast<uint16_t>(Get16(e, length, kAlId));
        if (entry.type <= kTypeStandardInformation) continue;
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace ntfsrecord
