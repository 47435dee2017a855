// The scanner of NTFS volumes: what the boot sector says, where the MFT lies,
// how one record is read and walked, and the tree of folders and erased
// files built from all records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/bits_map.h"
#include "model/file_system.h"
#include "ntfs/ntfs_attributes.h"
#include "ntfs/ntfs_file.h"
#include "ntfs/ntfs_record.h"

// Volume record of an NTFS volume.
struct NtfsProperties : FSProperties {
    uint8_t majorVersion = 0;
    uint8_t minorVersion = 0;
    uint32_t bytesPerMftRecord = 0;
    uint32_t bytesPerIndexRecord = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint64_t totalSectors = 0;
    uint64_t mftMirrorCluster = 0;
};

// File record of an NTFS file.
struct NtfsFileProperties : FileProperties {
    // Bytes the compressed $DATA takes on disk; 0 when it is not compressed.
    uint64_t compressedSize = 0;
    uint32_t mftRecord = 0;
};

// Part of one record: `bytes` from `firstSector` (UINT64_MAX: outside the
// volume).
struct MftPiece {
    uint64_t firstSector = 0;
    uint32_t bytes = 0;
};

// A piece of $MFT's runs as one attribute holds it: the runs of the file
// from cluster `lowestVcn`.
struct MftRunPiece {
    uint64_t lowestVcn = 0;
    DataRuns runs;
};

// One stretch of the MFT on disk, in file order: `records` whole records from
// `firstSector` (UINT64_MAX: outside the volume, unreadable). Where clusters
// are smaller than records, a run of the MFT may end inside a record: that
// record is an extent of its own, read piece by piece from the end of one
// run and the start of the next (`pieces`, empty for all other extents).
struct MftExtent {
    uint64_t firstSector = 0;
    uint32_t records = 0;
    std::vector<MftPiece> pieces;
};

class CFsNtfs : public CFileSystem<CNtfsFsFile> {
public:
    CFsNtfs(IFsMediaAccess* media, IFsOperation* operation);
    ~CFsNtfs() override;

    bool Scan() override;
    std::shared_ptr<FSProperties> GetProperties() override;
    std::shared_ptr<FileProperties> MakeFileProperties(CNtfsFsFile* object) override;
    void ClearTree() override;
    void CreateContentReaders(CNtfsFsFile* object, ContentReaders& readers) override;
    const found::IFreeSpace* FreeSpace() override { return freeSpace_.IsSet() ? &freeSpace_ : nullptr; }
    bool ErasedDataStart(CNtfsFsFile* file, uint64_t& cluster) override;

    // Checks a record in `record` (one record long), applies its fixups in
    // place and hands its attributes to `reader`. `expectedBase` is what the
    // base-reference field must hold (0 for a base record). With
    // `followLists`, an attribute list is followed into the records it names:
    // each listed attribute reaches the reader once, entries naming this
    // record add nothing, a named record is accepted only when its base
    // reference names this record, and lists found there are not followed.
    bool ParseRecord(uint8_t* record, CAttributeReader& reader, uint32_t expectedBase, bool followLists);
    // Reads the record at byte `offset` of the volume and parses it.
    bool ReadRecordAt(uint64_t offset, CAttributeReader& reader, uint32_t expectedBase, bool followLists);
    // Finds record `number` through the extent list, reads and parses it.
    // False for a number beyond the MFT.
    bool ReadRecord(uint32_t number, CAttributeReader& reader, uint32_t expectedBase, bool followLists);

    // Record `number`, found through the extent list, as it lies on disk
    // (`out` holds a record); false beyond the MFT or when it cannot be read.
    bool ReadMftRecord(uint32_t number, uint8_t* out);
    // `size` bytes at byte `offset`, read as whole sectors at aligned offsets.
    bool ReadBytes(uint64_t offset, uint32_t size, uint8_t* out);
    // A record that runs on from one run of the MFT into the next.
    bool ReadSplitRecord(const MftExtent& extent, uint8_t* out);

    uint32_t BytesPerMftRecord() const { return bytesPerMftRecord_; }
    uint32_t MftRecordCount() const { return mftRecordCount_; }
    const std::vector<MftExtent>& Extents() const { return extents_; }
    const CBitsMap& VolumeBitmap() const { return bitmap_; }
    uint8_t MajorVersion() const { return majorVersion_; }
    uint8_t MinorVersion() const { return minorVersion_; }

    // Records of the MFT that the last scan could not read (bad sectors,
    // a bad area passed over, runs outside the volume).
    uint32_t UnreadableRecords() const { return unreadableRecords_; }
    // The object made for record `number` by the last scan, or null.
    CNtfsFsFile* ObjectOfRecord(uint32_t number) const;
    // Damage of an erased file's runs: the share of their on-disk clusters
    // that the volume bitmap marks in use, 1 at least when any is; 0 when
    // none is or the runs hold no clusters.
    uint8_t DamageOfRuns(const DataRuns& runs) const;
    // Records the extra name (a further $FILE_NAME) of a record; the scan
    // links it when the tree is built.
    CNtfsFsFile* NewExtraName(const CNtfsFsFile& source);

private:
    bool Open();
    bool ReadBootRegion();
    bool ReadMftExtents();
    // The extents of the MFT from the pieces of its runs; false when they
    // hold more records than can be numbered.
    bool BuildMftExtents(std::vector<MftRunPiece> pieces);
    void ReadVolumeRecord();
    bool LoadVolumeBitmap();
    void ReadAllRecords();
    void MakeRecordObject(uint32_t index, uint8_t* record);
    // The progress step every 500 records: the debugger line (naming the
    // object made last, as the FAT scan names the file it has reached), then
    // the operation; false when the user asked to stop, with the stop
    // recorded in the operation (status 10).
    bool PassProgress(uint32_t index, const CNtfsFsFile* last);
    // Tells the operation how many records could not be read, when that
    // changed since it was last told.
    void ShowUnreadableNote();
    void FollowAttributeList(const NtfsAttribute& list, CAttributeReader& reader);
    void LinkTree();
    void Attach(CNtfsFsFile* object);
    bool WouldCycle(const CNtfsFsFile* object, const CNtfsFsFile* parent) const;
    CNtfsFsFile* OrphanFolder(uint32_t parentRecord);
    WString FormatWithRecord(const WString& format, uint32_t record) const;
    // `format` with its first %s or %d replaced by `number`; "%%" is a
    // percent sign.
    static WString FormatNumber(const WString& format, const WString& number);

    uint8_t boot_[512] = {};
    uint32_t bytesPerMftRecord_ = 0;
    uint32_t bytesPerIndexRecord_ = 0;
    uint32_t sectorsPerMftRecord_ = 0;
    uint64_t mftStartSector_ = 0;
    uint64_t totalSectors_ = 0;
    std::vector<MftExtent> extents_;
    uint32_t mftRecordCount_ = 0;
    uint8_t majorVersion_ = 0;
    uint8_t minorVersion_ = 0;

    CBitsMap bitmap_;
    // Clusters the volume bitmap marks free, once it is read.
    found::CFreeSpace freeSpace_;
    // Entry k stands for record 17 + k: 1 + the number of the object it
    // made among the tree's objects, 0 where it gave none. Numbers rather
    // than pointers: a volume has twice as many records as objects.
    std::vector<uint32_t> records_;
    CNtfsFsFile* RecordObject(size_t k) const { return records_[k] != 0 ? ObjectAt(records_[k] - 1) : nullptr; }
    CFsObjectStore<CNtfsFsFile> extraNameList_;
    std::vector<CNtfsFsFile*> extraNames_;
    CFsObjectStore<CNtfsFsFile> orphanList_;
    std::map<uint32_t, CNtfsFsFile*> orphans_;
    WString orphanTemplate_;
    CNtfsFsFile brokenLinks_;
    DataRuns scratchRuns_;
    uint32_t unreadableRecords_ = 0;
    uint32_t noteShown_ = 0;
};
