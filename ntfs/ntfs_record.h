// MFT records for the scanner: the attribute view its readers use, the
// reader interface, attribute lists and the walk that hands a record's
// attributes one by one to a reader. The checks, the update-sequence fixups
// and the bounds of the walk are those of media/ntfs_record_format.h, which
// the volume probe reads records with too. Everything here works on a buffer
// of one record and knows nothing of the volume, so the readers and the
// content reader can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/ntfs_record_format.h"
#include "ntfs/ntfs_runs.h"

// One attribute inside a checked record, with the header fields the
// scanner reads. The view (bytes, length, type) never reaches past the
// attribute's own length, which the walk has checked against the record.
struct NtfsAttribute : ntfsformat::RawAttribute {
    bool nonResident = false;
    uint8_t nameLength = 0;
    uint16_t id = 0;
    // The flags at 0x0C (compressed, encrypted, sparse).
    uint16_t flags = 0;

    bool IsUnnamed() const { return nameLength == 0; }
    // A resident attribute's value; false when the attribute is not
    // resident or its value does not lie inside it.
    bool ResidentValue(const uint8_t*& value, uint32_t& size) const;
    // The value length of a resident attribute (0 when not resident).
    uint32_t ResidentLength() const;
    // Non-resident fields; 0 for a resident attribute or one too short to
    // hold them. The compressed size is read only when the compression unit
    // is not 0.
    uint64_t DataSize() const;
    // The file cluster where this piece of a non-resident attribute's runs
    // begins (attributes split over the records of an attribute list).
    uint64_t LowestVcn() const;
    uint16_t CompressionUnit() const;
    uint64_t CompressedSize() const;
    // The bytes of a non-resident attribute's run list: from its offset to
    // the attribute's end. False when there is none.
    bool RunList(const uint8_t*& runs, size_t& count) const;
    // Decodes the run list and appends its runs (see ntfsruns::DecodeRuns).
    bool DecodeRuns(DataRuns& runs) const;
};

// Receives the attributes of a record, in record order. A reader may see
// several records when an attribute list is followed: run vectors append,
// single values are overwritten by later attributes.
class CAttributeReader {
public:
    explicit CAttributeReader(uint32_t record) : record_(record) {}
    virtual ~CAttributeReader() = default;
    // False reports an error that ends the walk with failure.
    virtual bool OnAttribute(const NtfsAttribute& attribute) = 0;

    // The number of the record the reader is meant for.
    uint32_t Record() const { return record_; }

private:
    uint32_t record_;
};

// One entry of an $ATTRIBUTE_LIST.
struct AttributeListEntry {
    uint32_t type = 0;
    uint32_t record = 0;
    uint16_t id = 0;
};

namespace ntfsrecord {

// The header fields of a record that the scanner uses; read by Header().
struct RecordHeader {
    uint16_t sequence = 0;
    uint16_t flags = 0;
    bool InUse() const;
    bool IsDirectory() const;
};

RecordHeader Header(const uint8_t* record, uint32_t recordBytes);

// The signature test, the record checks and the update-sequence fixups.
using ntfsformat::ApplyFixups;
using ntfsformat::CheckRecord;
using ntfsformat::HasFileSignature;
using ntfsformat::PrepareRecord;

// Which attributes a walk hands over: all of them, or only those that an
// attribute list names by (type, id).
struct AttributeFilter {
    const std::vector<AttributeListEntry>* wanted = nullptr;
    bool Passes(uint32_t type, uint16_t id) const;
};

// Walks the attributes of a prepared record (ntfsformat::AttributeWalk) and
// hands those the filter passes to the reader. Where that walk ends, the
// attributes before have been handed over and the walk counts as complete;
// a reader that fails ends it with failure. `firstList`, when given,
// receives the record's first $ATTRIBUTE_LIST (bytes null when none).
bool WalkAttributes(const uint8_t* record, uint32_t recordBytes, CAttributeReader& reader,
                    const AttributeFilter& filter, NtfsAttribute* firstList);

// The entries of an attribute list's content, walked by their lengths: an
// entry of length 0, shorter than an entry's fixed part or running past the
// end ends the walk. Entries of type 0x10 or lower are left out.
std::vector<AttributeListEntry> ListEntries(const uint8_t* list, size_t size);

}  // namespace ntfsrecord
