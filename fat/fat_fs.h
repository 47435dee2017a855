// The scanner of FAT12, FAT16 and FAT32 volumes: what the boot sector says,
// the in-memory copy of the first allocation table, the directory walk that
// finds erased entries, and the readers that bring a file's content back.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "fat/fat_file.h"
#include "media/fat_geometry.h"
#include "fat/fat_table.h"
#include "model/cluster_progress.h"
#include "model/file_system.h"

// Volume record of a FAT volume.
struct FatProperties : FSProperties {
    uint32_t fatCopies = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t fatBytes = 0;
    uint32_t clusters = 0;
    WString typeName;
    uint64_t capacity = 0;
    uint64_t rootDirectoryStart = 0;
};

// File record of a FAT file.
struct FatFileProperties : FileProperties {
    uint32_t startCluster = 0;
    uint64_t startSector = 0;
};

class CFsFAT : public CFileSystem<CFatFsFile> {
public:
    CFsFAT(IFsMediaAccess* media, IFsOperation* operation);

    bool Scan() override;
    uint8_t* GetOptions() override { return options_; }
    std::shared_ptr<FSProperties> GetProperties() override;
    uint64_t ClusterToSector(uint64_t cluster) override;
    bool IsValidCluster(uint64_t cluster) override;
    std::shared_ptr<FileProperties> MakeFileProperties(CFatFsFile* object) override;
    void CreateContentReaders(CFatFsFile* object, ContentReaders& readers) override;
    const found::IFreeSpace* FreeSpace() override { return freeSpace_.IsSet() ? &freeSpace_ : nullptr; }
    bool ErasedDataStart(CFatFsFile* file, uint64_t& cluster) override;

    // The allocation-table entry of cluster n: 0 when the cluster is free,
    // anything else when existing data uses it.
    uint32_t FatEntry(uint32_t n) const { return table_.Entry(n); }
    const fat::Table& AllocationTable() const { return table_; }
    // The highest cluster number of the data area (cluster count + 1).
    uint32_t LastCluster() const { return clusterCount_ + 1; }
    uint32_t FatType() const { return geometry_.fatType; }
    // FAT32: the first cluster of the root folder; 0 otherwise.
    uint32_t RootCluster() const { return geometry_.rootCluster; }
    uint32_t UsedClusters() const { return progress_.Used(); }
    // Damage figure, start-cluster search: done once per erased file.
    void AnalyseFile(CFatFsFile* file);
    // The true first cluster of an erased FAT32 entry whose high word was
    // zeroed: the candidates keep the recorded low 16 bits and take every
    // high word, in ascending order, whose cluster is free and leaves room
    // for `size` bytes (at least one cluster) in the data area. The first
    // sector of each is read and handed to `accept`; the first accepted
    // candidate, or 0.
    uint32_t FindHighWordStart(uint32_t recorded, uint64_t size,
                               const std::function<bool(uint32_t cluster, const uint8_t* sector)>& accept);
    // The first sector of the first of those candidates, which nearly
    // always is the start: the one read to announce. Empty when none.
    ByteRange FirstCandidateSector(uint32_t recorded, uint64_t size);
    // Announces the reads that analysing these files, in this order, starts
    // with (a hint for the medium).
    void WillAnalyse(const std::vector<CFatFsFile*>& files);

private:
    friend class FatDirectoryWalk;

    bool ReadBootSector();
    // Counts the object into the scan's progress; false when the user stopped.
    bool PassProgress(CFatFsFile* object);
    // The extension by which the analysis searches the start of `file` (an
    // erased FAT32 file whose start may have lost its high word); empty
    // when it does not search.
    WString StartSearchExtension(const CFatFsFile& file) const;
    void FindStartByFileType(CFatFsFile* file);
    // Hands the candidates of FindHighWordStart, in its order, to `take`
    // until it takes one: that one, or 0.
    uint32_t HighWordCandidate(uint32_t recorded, uint64_t size, const std::function<bool(uint32_t)>& take) const;
    uint8_t DamageOf(uint32_t start, uint64_t size) const;

    fat::Geometry geometry_;
    fat::Table table_;
    uint8_t options_[kScanOptionCount] = {1, 1, 1, 0};
    CClusterProgress progress_;
    // Clusters whose allocation-table entry is 0, once the table is read.
    found::CFreeSpace freeSpace_;
};
