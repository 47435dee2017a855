// The reader that turns one MFT record into a file object during the scan:
// its times and attributes, its names (the second and later ones become
// extra-name entries) and, for an erased file, its size and damage.
#pragma once

#include <cstdint>

#include "ntfs/ntfs_record.h"

class CFsNtfs;
class CNtfsFsFile;

class CFileAttributeReader : public CAttributeReader {
public:
    // `scratch` is a run vector the reader may use; it is emptied first.
    CFileAttributeReader(uint32_t record, CNtfsFsFile* file, CFsNtfs* fs, DataRuns& scratch)
        : CAttributeReader(record), file_(file), fs_(fs), scratch_(scratch) {}
    bool OnAttribute(const NtfsAttribute& attribute) override;

private:
    void OnStandardInformation(const NtfsAttribute& attribute);
    void OnFileName(const NtfsAttribute& attribute);
    void OnData(const NtfsAttribute& attribute);

    CNtfsFsFile* file_;
    CFsNtfs* fs_;
    DataRuns& scratch_;
};
