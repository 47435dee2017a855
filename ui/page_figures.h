// The figures of the properties pages, each with the control that shows it
// and the form it is shown in. The pages and the command-line tool's "info"
// both take their figures from here, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"

struct FSProperties;
struct FatProperties;
struct FileProperties;
struct FatFileProperties;
struct NtfsProperties;
struct NtfsFileProperties;
struct ExfatProperties;
struct ExfatFileProperties;
namespace found {
struct FoundFileProperties;
}
class IFsObject;

struct PageFigure {
    enum Form : uint8_t {
        kDecimal,  // "4096"
        kGrouped,  // "1 099 511 627 776"
        kBytes,    // "4096 bytes": decimal, a space and the word for bytes
        kPercent,  // "37 %"
        kText,     // the text as it stands
    };
    int id = 0;
    Form form = kDecimal;
    uint64_t number = 0;
    WString text;

    // The text the page shows; `bytes` is the word for bytes of the string
    // table.
    WString Shown(const WString& bytes) const;
};

using PageFigures = std::vector<PageFigure>;

// Control ids of the pages.
namespace page_ids {
// Disk page.
constexpr int kIcon = 1000;
constexpr int kLabel = 501;
constexpr int kSerial = 502;
constexpr int kDiskType = 503;
constexpr int kFileSystem = 504;
constexpr int kFatCopies = 505;
constexpr int kFatBytes = 506;
constexpr int kClusters = 507;
constexpr int kSectorsPerCluster = 508;
constexpr int kBytesPerSector = 509;
constexpr int kSectorsPerTrack = 510;
constexpr int kHeads = 511;
constexpr int kCylinders = 512;
constexpr int kCapacity = 513;
constexpr int kRootStart = 514;
constexpr int kFatStartSector = 515;   // exFAT only
constexpr int kClusterBytes = 516;     // exFAT only
constexpr int kBitmapStart = 517;      // exFAT only
// The NTFS disk page shows its own figures in three of the FAT controls.
constexpr int kMftRecordBytes = kFatCopies;
constexpr int kIndexRecordBytes = kFatBytes;
constexpr int kMftMirrorStart = kRootStart;
// General page of a file.
constexpr int kName = 1001;
constexpr int kCreated = 1002;
constexpr int kModified = 1003;
constexpr int kAccessed = 1004;
constexpr int kSize = 1005;
constexpr int kStatus = 1006;
constexpr int kType = 1008;
constexpr int kCompressedSize = 1009;
constexpr int kFolder = 1010;
constexpr int kCompressedSizeLabel = 5;
constexpr int kReadOnly = 2029;
constexpr int kArchive = 2030;
constexpr int kHidden = 2031;
constexpr int kSystem = 2032;
constexpr int kCompressed = 2033;
constexpr int kEncrypted = 2034;
// Clusters page of a file.
constexpr int kStartCluster = 2002;
// The NTFS clusters page shows the file's MFT record there.
constexpr int kMftRecord = kStartCluster;
constexpr int kFileClusters = 2003;
constexpr int kDamage = 2004;
constexpr int kClusterSize = 2005;
constexpr int kStartSector = 2006;     // exFAT and files found by content
constexpr int kFoundType = 2007;       // files found by content: "jpg", "jpg.broken"
constexpr int kContiguous = 2035;      // exFAT only
constexpr int kClusterMap = 2100;
constexpr int kLegendFree = 2110;
constexpr int kLegendUsed = 2111;
constexpr int kTakenByLabel = 2120;
constexpr int kTakenBy = 2121;          // the live files that took the clusters
}  // namespace page_ids

// The start cluster of a FAT file for which none is known.
constexpr uint32_t kNoStartCluster = 0xFFFFFFFFu;

// Disk page: what every volume shows (bytes per sector, sectors per cluster,
// serial number), then what a FAT or an NTFS volume adds.
PageFigures CommonDiskFigures(const FSProperties& volume);
PageFigures FatDiskFigures(const FatProperties& volume);
// "NTFS 3.1", the record sizes, heads and sectors per track, the clusters
// (total sectors over sectors per cluster; none when a cluster has no
// sectors), the capacity and the MFT mirror's first cluster.
PageFigures NtfsDiskFigures(const NtfsProperties& volume);
// "exFAT 1.00", the FAT's copies, first sector and size, the clusters and
// their size, the capacity, and the first clusters of the root folder and
// of the allocation bitmap (once a scan has found it).
PageFigures ExfatDiskFigures(const ExfatProperties& volume);

// Clusters page: cluster size, cluster count and, for a file (not a folder)
// whose damage is known, the damage; then a FAT file's start cluster when it
// has one.
PageFigures CommonClusterFigures(const IFsObject& object, const FileProperties& file);
PageFigures FatClusterFigures(const FatFileProperties& file);
// An NTFS file's MFT record number; none for an item that has no record of
// its own (the folder that gathers orphans).
PageFigures NtfsClusterFigures(const NtfsFileProperties& file);
// An exFAT file's first cluster and the sector it starts at; neither for a
// file without clusters, no sector for a first cluster outside the volume's
// cluster heap.
PageFigures ExfatClusterFigures(const ExfatFileProperties& file);
// A file found by content: start cluster, start sector and the type it was
// found as.
PageFigures FoundClusterFigures(const found::FoundFileProperties& file);

// The compressed size on an NTFS file's "General" page: the grouped byte
// count, a space and the word for bytes ("28 672 bytes", as the size above
// it). False, and the page hides its label, for a folder,
// for a file without the compressed attribute and for a size of 0.
bool NtfsCompressedSize(const IFsObject& object, const NtfsFileProperties& file, const WString& bytes, WString& shown);

// Attribute bits of the compressed and encrypted check boxes.
constexpr uint16_t kAttributeCompressed = 0x800;
constexpr uint16_t kAttributeEncrypted = 0x4000;
