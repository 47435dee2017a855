// The file object of an NTFS volume: a folder or an erased file with the
// MFT record it came from and the parent reference its name carries.
#pragma once

#include <cstdint>

#include "model/fs_object.h"

class CNtfsFsFile : public CFsFile {
public:
    CNtfsFsFile() = default;
    CNtfsFsFile(const CNtfsFsFile&) = default;
    CNtfsFsFile& operator=(const CNtfsFsFile&) = default;
    ~CNtfsFsFile() override = default;

    // Its MFT record; for an orphan folder the number of the missing parent;
    // kNoRecord for a former root folder.
    uint32_t RecordNumber() const { return record_; }
    void SetRecordNumber(uint32_t record) { record_ = record; }
    uint32_t ParentRecord() const { return parentRecord_; }
    uint16_t Sequence() const { return sequence_; }
    void SetSequence(uint16_t sequence) { sequence_ = sequence; }
    uint16_t ParentSequence() const { return parentSequence_; }
    void SetParentReference(uint32_t record, uint16_t sequence) {
        parentRecord_ = record;
        parentSequence_ = sequence;
    }

    static constexpr uint32_t kNoRecord = 0xFFFFFFFF;

private:
    uint32_t record_ = 0;
    uint32_t parentRecord_ = 0;
    uint16_t sequence_ = 0;
    uint16_t parentSequence_ = 0;
};
