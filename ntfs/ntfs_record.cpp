/*
 * Reads the fields of single MFT attributes and walks the attributes of one record or the entries
 * of one attribute list. WalkAttributes fills the header fields that the NtfsAttribute getters
 * depend on, then passes each attribute through the filter to the reader. The attributes point
 * into the record buffer and are good only while it is unchanged.
 */
#include "ntfs/ntfs_record.h"

#include "ntfs/ntfs_layout.h"

using namespace ntfslayout;

bool NtfsAttribute::ResidentValue(const uint8_t*& value, uint32_t& size) const {
    if (nonResident) return false;
    return ntfsformat::ResidentValue(*this, value, size);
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

// CompressionUnit is 0 for resident or short attributes too, so that one test covers them. The
// longer header is needed because the field takes bytes 0x40 to 0x47.
uint64_t NtfsAttribute::CompressedSize() const {
    if (CompressionUnit() == 0 || length < kAttrCompressedHeaderBytes) return 0;
    return Get64(bytes, length, kAttrCompressedSize);
}

bool NtfsAttribute::RunList(const uint8_t*& runs, size_t& count) const {
    if (!nonResident || length < kAttrNonResidentHeaderBytes) return false;
    uint32_t offset = Get16(bytes, length, kAttrRunListOffset);
    // Keeps the subtraction below from wrapping: offset 0x40 in an attribute of 0x48 bytes leaves
    // 8 bytes of run list.
    if (offset >= length) return false;
    runs = bytes + offset;
    count = length - offset;
    return true;
}

// Also false when the list holds no run at all, not just when it is malformed.
bool NtfsAttribute::DecodeRuns(DataRuns& runs) const {
    const uint8_t* list = nullptr;
    size_t count = 0;
    return RunList(list, count) && ntfsruns::DecodeRuns(list, count, runs);
}

namespace ntfsrecord {

bool RecordHeader::InUse() const { return (flags & kRecordInUse) != 0; }
bool RecordHeader::IsDirectory() const { return (flags & kRecordDirectory) != 0; }

RecordHeader Header(const uint8_t* record, uint32_t recordBytes) {
    RecordHeader header;
    header.sequence = static_cast<uint16_t>(Get16(record, recordBytes, kRecordSequence));
    header.flags = static_cast<uint16_t>(Get16(record, recordBytes, kRecordFlags));
    return header;
}

bool AttributeFilter::Passes(uint32_t type, uint16_t id) const {
    // No list means no restriction, while an empty list lets nothing through.
    if (wanted == nullptr) return true;
    for (const AttributeListEntry& entry : *wanted) {
        if (entry.type == type && entry.id == id) return true;
    }
    return false;
}

bool WalkAttributes(const uint8_t* record, uint32_t recordBytes, CAttributeReader& reader,
                    const AttributeFilter& filter, NtfsAttribute* firstList) {
    if (firstList != nullptr) *firstList = NtfsAttribute();
    ntfsformat::AttributeWalk walk(record, recordBytes);
    for (NtfsAttribute attribute; walk.Next(attribute);) {
        const uint8_t* p = attribute.bytes;
        const uint32_t length = attribute.length;
        // One attribute object serves the whole loop, so these fields must be set afresh each
        // time.
        attribute.nonResident = Get8(p, length, kAttrNonResident) != 0;
        attribute.nameLength = static_cast<uint8_t>(Get8(p, length, kAttrNameLength));
        attribute.id = static_cast<uint16_t>(Get16(p, length, kAttrId));
        attribute.flags = static_cast<uint16_t>(Get16(p, length, kAttrFlags));
        // Comes before the capture below, so a list that the filter rejects is not reported in
        // `firstList` either.
        if (!filter.Passes(attribute.type, attribute.id)) continue;
        if (attribute.type == kTypeAttributeList && firstList != nullptr && firstList->bytes == nullptr) {
            *firstList = attribute;
        }
        if (!reader.OnAttribute(attribute)) return false;
    }
    return true;
}

std::vector<AttributeListEntry> ListEntries(const uint8_t* list, size_t size) {
    std::vector<AttributeListEntry> entries;
    size_t pos = 0;
    // `pos` never passes `size`, since an entry longer than the rest ends the loop, so the
    // subtraction cannot wrap. With 0x50 bytes and two entries of 0x20, the 0x10 left are too few
    // for a third.
    while (list != nullptr && size - pos >= kAlMinEntryBytes) {
        const uint8_t* e = list + pos;
        const size_t remaining = size - pos;
        const uint32_t length = Get16(e, remaining, kAlLength);
        if (length < kAlMinEntryBytes || remaining < length) break;
        // Moves on before the type test, whose `continue` would otherwise read the same entry
        // forever.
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
