// The attribute readers that collect what one record says: the volume's
// name and version, the runs of a system file's data, and the description
// of a file's unnamed $DATA for its properties and its content.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "ntfs/ntfs_record.h"

namespace ntfsattr {

// The name a $FILE_NAME value carries, as stored: empty for the DOS
// namespace and for a value too short to hold its name.
WString FileName(const uint8_t* value, uint32_t size);

// The parent reference of a $FILE_NAME value: record (low 32 bits) and
// sequence number (top 16 bits).
uint32_t ParentRecord(const uint8_t* value, uint32_t size);
uint16_t ParentSequence(const uint8_t* value, uint32_t size);

// True for the unnamed $DATA attribute.
inline bool IsUnnamedData(const NtfsAttribute& a) { return a.type == 0x80 && a.IsUnnamed(); }

}  // namespace ntfsattr

// Record 3 ($Volume): its name, the volume label and the NTFS version.
class CVolumeAttributeReader : public CAttributeReader {
public:
    explicit CVolumeAttributeReader(uint32_t record) : CAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& attribute) override;

    WString fileName;
    WString label;
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
};

// Records 0 and 6 ($MFT, $Bitmap): the name and the unnamed $DATA's runs and
// size.
class CBitmapAttributeReader : public CAttributeReader {
public:
    explicit CBitmapAttributeReader(uint32_t record) : CAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& attribute) override;

    WString fileName;
    DataRuns runs;
    uint64_t dataSize = 0;
};

// What a file's unnamed $DATA says about its content.
struct NtfsDataInfo {
    bool resident = false;
    // An unnamed $DATA was seen.
    bool found = false;
    uint16_t compressionUnit = 0;
    // The attribute is flagged compressed: only then is it read in units.
    bool compressed = false;
    uint64_t compressedSize = 0;
    // The value of a resident $DATA.
    std::vector<uint8_t> residentBytes;
    DataRuns runs;
};

// A file's record, for its properties and its content: fills the caller's
// NtfsDataInfo from the unnamed $DATA.
class CReadDataAttributeReader : public CAttributeReader {
public:
    CReadDataAttributeReader(uint32_t record, NtfsDataInfo& info) : CAttributeReader(record), info_(info) {}
    bool OnAttribute(const NtfsAttribute& attribute) override;

private:
    NtfsDataInfo& info_;
};
