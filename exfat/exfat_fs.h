// The scanner of exFAT volumes: what the boot region says (main or backup),
// the in-memory copy of the active FAT, the allocation bitmap and up-case
// table found in the root folder, the walk that lists existing and erased
// entry sets, and the readers that bring a file's content back.
//
// What it offers the front object and the command-line host:
// - CFsExFAT(media, operation): IsValid() false, with status 8 (boot sector
//   rejected) recorded, when neither boot region is usable.
// - Scan(): false with status 9 when the allocation bitmap is missing or too
//   short for the volume.
// - GetOptions(): the option bytes of FAT (ScanOption); only
//   kOptionSmartRead changes anything on exFAT, whose first clusters are
//   never cut short the way erased FAT32 entries are.
// - GetProperties(): an ExfatProperties; GetFileProperties(): an
//   ExfatFileProperties. The boot figures are there from construction; the
//   label and the places of the bitmap and up-case table live in the root
//   folder and are filled in by Scan().
// - Recovery: see PlanOf below; damage and the cluster-use map come from the
//   allocation bitmap; bytes past a file's valid data length read as zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "exfat/exfat_boot.h"
#include "exfat/exfat_file.h"
#include "exfat/exfat_upcase.h"
#include "fat/fat_table.h"
#include "model/bits_map.h"
#include "model/cluster_progress.h"
#include "model/file_system.h"

// Volume record of an exFAT volume (label, serial, bytes per sector and
// sectors per cluster are in FSProperties).
struct ExfatProperties : FSProperties {
    uint32_t clusterSize = 0;
    uint32_t clusterCount = 0;
    uint64_t totalSectors = 0;
    uint64_t partitionOffset = 0;
    // In sectors from the start of the volume.
    uint32_t fatOffset = 0;
    uint32_t fatLength = 0;
    uint32_t numberOfFats = 0;
    uint32_t clusterHeapOffset = 0;
    uint32_t rootCluster = 0;
    uint32_t bitmapCluster = 0;
    uint64_t bitmapLength = 0;
    uint32_t upcaseCluster = 0;
    uint64_t upcaseLength = 0;
    // 0 to 100; 0xFF when the volume does not keep it.
    uint8_t percentInUse = 0;
    // High byte major, low byte minor: 0x0100 is 1.00.
    uint16_t revision = 0;
    uint16_t volumeFlags = 0;
    uint32_t serialNumber = 0;
    // The backup boot region was used: the main one is damaged.
    bool usedBackupBoot = false;
};

// File record of an exFAT file.
struct ExfatFileProperties : FileProperties {
    uint32_t firstCluster = 0;
    uint64_t startSector = 0;
    bool noFatChain = false;
    uint64_t validDataLength = 0;
};

class CFsExFAT : public CFileSystem<CExfatFsFile> {
public:
    CFsExFAT(IFsMediaAccess* media, IFsOperation* operation);

    bool Scan() override;
    uint8_t* GetOptions() override { return options_; }
    std::shared_ptr<FSProperties> GetProperties() override;
    uint64_t ClusterToSector(uint64_t cluster) override;
    bool IsValidCluster(uint64_t cluster) override;
    std::shared_ptr<FileProperties> MakeFileProperties(CExfatFsFile* object) override;
    void CreateContentReaders(CExfatFsFile* object, ContentReaders& readers) override;

    // The FAT entry of cluster n; 0 beyond the table.
    uint32_t FatEntry(uint32_t n) const { return table_.Entry(n); }
    const fat::Table& AllocationTable() const { return table_; }
    // The highest cluster number of the heap (cluster count + 1).
    uint32_t LastCluster() const { return clusterCount_ + 1; }
    bool IsHeapCluster(uint64_t cluster) const { return cluster >= 2 && cluster <= LastCluster(); }
    // True when the allocation bitmap marks the cluster in use; clusters
    // outside the heap count as in use.
    bool IsInUse(uint64_t cluster) const;
    const found::IFreeSpace* FreeSpace() override { return freeSpace_.IsSet() ? &freeSpace_ : nullptr; }
    bool ErasedDataStart(CExfatFsFile* file, uint64_t& cluster) override;
    uint32_t UsedClusters() const { return progress_.Used(); }
    const exfatboot::BootFields& Boot() const { return boot_; }
    const CExfatUpcase& Upcase() const { return upcase_; }
    bool UsedBackupBoot() const { return usedBackup_; }

    // The clusters a file's content takes, in file order, and how they were
    // found: along the FAT chain, contiguous from the first cluster, or
    // contiguous skipping the clusters the bitmap marks in use.
    enum class Layout { kChain, kContiguous, kSkipInUse };
    struct ClusterRun {
        uint32_t first;
        uint32_t count;
    };
    struct ClusterPlan {
        Layout layout = Layout::kContiguous;
        std::vector<ClusterRun> runs;
        // Clusters the runs hold; the file may need more (they read as zeros).
        uint64_t clusters = 0;
    };
    // The plan of `file` for `smart` reading. An existing file follows its
    // chain (or its contiguous clusters with NoFatChain). An erased
    // NoFatChain file is read contiguous, exactly. An erased file with a chain
    // follows the chain when it is still whole (as many links as the size
    // needs, all inside the heap, none met twice, an end mark after the last);
    // otherwise it is read contiguous from its first cluster, and with
    // `smart` the clusters in use after the first are skipped. Smart reading
    // never changes a NoFatChain file: it was contiguous when written, so a
    // cluster in use now is lost data, not a gap to step over.
    ClusterPlan PlanOf(const CExfatFsFile& file, bool smart) const;
    // The clusters a file of `bytes` needs.
    uint64_t ClustersFor(uint64_t bytes) const {
        // Written so that a length near 2^64 cannot wrap to a few clusters.
        // The cluster size is a power of two.
        return (bytes >> clusterBits_) + ((bytes & ((uint64_t(1) << clusterBits_) - 1)) != 0 ? 1 : 0);
    }
    // Damage figure: done once per erased file.
    void AnalyseFile(CExfatFsFile* file);

private:
    friend class ExfatDirectoryWalk;

    bool ReadBootRegion();
    bool TryBootRegion(uint64_t firstSector, uint32_t sectorShift, const uint8_t* sector0);
    bool ReadFatCopy();
    // The places of the bitmap and the up-case table and the label, from
    // the first of these entries of the root folder.
    void FindSystemEntries(const uint8_t* entries, size_t size);
    void FindSystemEntriesAtOpen();
    // Finds the root folder's system entries and loads the up-case table and
    // the bitmap; false when the bitmap is missing or unreadable.
    bool ReadSystemEntries(const std::vector<uint8_t>& root);
    bool LoadBitmap(uint32_t first, uint64_t length);
    void LoadUpcase(uint32_t first, uint64_t length, uint32_t checksum);
    // `bytes` bytes of a system file from `first` along its chain into `out`;
    // false when the chain gives fewer clusters or a read fails.
    bool ReadSystemFile(uint32_t first, uint64_t bytes, std::vector<uint8_t>& out);
    bool PassProgress(CExfatFsFile* object);
    uint8_t DamageOf(const ClusterPlan& plan, uint64_t clusters) const;

    exfatboot::BootFields boot_;
    bool usedBackup_ = false;
    uint32_t activeFat_ = 0;
    // Bytes per cluster as a power of two.
    uint32_t clusterBits_ = 0;
    fat::Table table_;
    CBitsMap bitmap_;
    // Clusters the allocation bitmap marks free, once it is read.
    found::CFreeSpace freeSpace_;
    CExfatUpcase upcase_;
    uint32_t bitmapCluster_ = 0;
    uint64_t bitmapLength_ = 0;
    uint32_t upcaseCluster_ = 0;
    uint64_t upcaseLength_ = 0;
    uint32_t upcaseChecksum_ = 0;
    uint8_t options_[kScanOptionCount] = {1, 1, 1, 0};
    CClusterProgress progress_;
};
