/*
 * Turns the properties of a volume or a file into a list of figures, each tied to a page control,
 * and turns a figure into its text. The functions for one file system add to what the common ones
 * return, so a page joins both lists. A value that is unknown is mostly left out of the list
 * instead of being given a placeholder. Nothing is formatted as a number until Shown is called,
 * apart from version texts and the NTFS compressed size, which are built here as text.
 */
#include "ui/page_figures.h"

#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "model/file_system.h"
#include "model/found_folder.h"
#include "model/fs_object.h"
#include "ntfs/ntfs_file.h"
#include "ntfs/ntfs_fs.h"
#include "ui/page_text.h"

WString PageFigure::Shown(const WString& bytes) const {
    switch (form) {
        case kDecimal: return text::Decimal(static_cast<int64_t>(number));
        case kGrouped: return pages::GroupedNumber(number);
        case kBytes: return text::Decimal(static_cast<int64_t>(number)) + u" " + bytes;
        // The cap comes before the narrowing to 32 bits, which would otherwise wrap: 0x100000025
        // would become 37 and show as "37 %". Capped, it is above 100 and PercentText returns an
        // empty text.
        case kPercent: return pages::PercentText(static_cast<uint32_t>(number > 0xFFFFFFFFu ? 0xFFFFFFFFu : number));
        case kText: return text;
    }
    // Reached when form holds a value outside the enumeration, since every named form returns
    // above.
    return WString();
}

namespace {

// For the numeric forms: text stays empty, so kText passed here would show nothing.
PageFigure Number(int id, PageFigure::Form form, uint64_t value) {
    PageFigure f;
    f.id = id;
    f.form = form;
    f.number = value;
    return f;
}

PageFigure Text(int id, const WString& value) {
    PageFigure f;
    f.id = id;
    f.form = PageFigure::kText;
    f.text = value;
    return f;
}

}  // namespace

PageFigures CommonDiskFigures(const FSProperties& volume) {
    using namespace page_ids;
    return {Number(kBytesPerSector, PageFigure::kDecimal, volume.bytesPerSector),
            Number(kSectorsPerCluster, PageFigure::kDecimal, volume.sectorsPerCluster),
            Text(kSerial, volume.serial)};
}

PageFigures FatDiskFigures(const FatProperties& volume) {
    using namespace page_ids;
    // The capacity is taken as the scanner gives it, while the NTFS and exFAT lists work it out
    // from the sector count.
    return {Text(kFileSystem, volume.typeName),
            Number(kFatBytes, PageFigure::kGrouped, volume.fatBytes),
            Number(kClusters, PageFigure::kGrouped, volume.clusters),
            Number(kCapacity, PageFigure::kGrouped, volume.capacity),
            Number(kFatCopies, PageFigure::kDecimal, volume.fatCopies),
            Number(kHeads, PageFigure::kDecimal, volume.heads),
            Number(kSectorsPerTrack, PageFigure::kDecimal, volume.sectorsPerTrack),
            Number(kRootStart, PageFigure::kDecimal, volume.rootDirectoryStart & 0xFFFFFFFFu)};
}

// Three of these ids are the same numbers as the FAT copies, FAT size and root start ids. Joining
// this list with FatDiskFigures would put two figures into one control.
PageFigures NtfsDiskFigures(const NtfsProperties& volume) {
    using namespace page_ids;
    PageFigures figures{
        Text(kFileSystem, u"NTFS " + text::Decimal(volume.majorVersion) + u"." + text::Decimal(volume.minorVersion)),
        Number(kMftRecordBytes, PageFigure::kDecimal, volume.bytesPerMftRecord),
        Number(kIndexRecordBytes, PageFigure::kDecimal, volume.bytesPerIndexRecord),
        Number(kHeads, PageFigure::kDecimal, volume.heads),
        Number(kSectorsPerTrack, PageFigure::kDecimal, volume.sectorsPerTrack)};
    // A volume whose clusters have no sectors has no cluster count to show.
    if (volume.sectorsPerCluster != 0) {
        // The division drops a last partial cluster: 1003 sectors at 8 per cluster give 125, and
        // the 3 sectors left over are not counted.
        figures.push_back(Number(kClusters, PageFigure::kGrouped, volume.totalSectors / volume.sectorsPerCluster));
    }
    // The cast makes the product 64 bits wide whatever the width of the fields: 512 bytes times
    // 8388608 sectors is 4294967296, one more than 32 bits can hold. The capacity does not need
    // the cluster size, so it is shown even when the cluster count is left out.
    figures.push_back(Number(kCapacity, PageFigure::kGrouped, uint64_t(volume.bytesPerSector) * volume.totalSectors));
    figures.push_back(Number(kMftMirrorStart, PageFigure::kDecimal, volume.mftMirrorCluster & 0xFFFFFFFFu));
    return figures;
}

// A revision of 0x0105 splits into 1 and 5 and shows as "exFAT 1.05"; without the padding it would
// read as "1.5".
PageFigures ExfatDiskFigures(const ExfatProperties& volume) {
    using namespace page_ids;
    // The revision: major in the high byte, minor in the low one, written
    // with two digits ("1.00").
    const WString revision =
        text::Decimal(volume.revision >> 8) + u"." + pages::TwoDigits(volume.revision & 0xFF);
    // fatLength counts sectors, so it is multiplied up to bytes: 2048 sectors of 512 bytes show as
    // "1 048 576".
    PageFigures figures{Text(kFileSystem, u"exFAT " + revision),
            Number(kFatCopies, PageFigure::kDecimal, volume.numberOfFats),
            Number(kFatStartSector, PageFigure::kDecimal, volume.fatOffset),
            Number(kFatBytes, PageFigure::kGrouped, uint64_t(volume.fatLength) * volume.bytesPerSector),
            Number(kClusters, PageFigure::kGrouped, volume.clusterCount),
            Number(kClusterBytes, PageFigure::kGrouped, volume.clusterSize),
            Number(kCapacity, PageFigure::kGrouped, uint64_t(volume.bytesPerSector) * volume.totalSectors),
            Number(kRootStart, PageFigure::kDecimal, volume.rootCluster)};
    // The bitmap's place comes from the root folder; a volume whose root
    // folder does not name it has none to show.
    if (volume.bitmapCluster != 0) figures.push_back(Number(kBitmapStart, PageFigure::kDecimal, volume.bitmapCluster));
    return figures;
}

PageFigures CommonClusterFigures(const IFsObject& object, const FileProperties& file) {
    using namespace page_ids;
    PageFigures figures{Number(kClusterSize, PageFigure::kBytes, file.clusterSize),
                        Number(kFileClusters, PageFigure::kGrouped, file.clusters)};
    // A damage above 100 means that none is known, and the figure is left out. A damage of 0 is a
    // known value and shows as "0 %".
    if (file.damage <= 100 && !object.IsDirectory()) figures.push_back(Number(kDamage, PageFigure::kPercent, file.damage));
    return figures;
}

PageFigures FatClusterFigures(const FatFileProperties& file) {
    // Without this check the marker would show as cluster 4294967295. A start cluster of 0 is not
    // the marker and is shown.
    if (file.startCluster == kNoStartCluster) return {};
    return {Number(page_ids::kStartCluster, PageFigure::kDecimal, file.startCluster)};
}

PageFigures NtfsClusterFigures(const NtfsFileProperties& file) {
    // Record 0 is a real record on NTFS, so the missing one has a marker of its own and is not
    // tested as zero.
    if (file.mftRecord == CNtfsFsFile::kNoRecord) return {};
    return {Number(page_ids::kMftRecord, PageFigure::kDecimal, file.mftRecord)};
}

// Returns text and not a PageFigure because no form both groups the digits and adds the word for
// bytes. When the answer is false, `shown` is left untouched.
bool NtfsCompressedSize(const IFsObject& object, const NtfsFileProperties& file, const WString& bytes, WString& shown) {
    if (object.IsDirectory() || !object.HasAttributes(kAttributeCompressed) || file.compressedSize == 0) return false;
    shown = pages::GroupedNumber(file.compressedSize) + u" " + bytes;
    return true;
}

PageFigures FoundClusterFigures(const found::FoundFileProperties& file) {
    // These three figures are listed unconditionally, with no marker for a missing start as in the
    // FAT and exFAT lists.
    PageFigures figures;
    figures.push_back(Number(page_ids::kStartCluster, PageFigure::kDecimal, file.startCluster));
    figures.push_back(Number(page_ids::kStartSector, PageFigure::kDecimal, file.startSector));
    PageFigure type;
    type.id = page_ids::kFoundType;
    type.form = PageFigure::kText;
    type.text = file.type;
    figures.push_back(type);
    return figures;
}

PageFigures ExfatClusterFigures(const ExfatFileProperties& file) {
    PageFigures figures;
    // Clusters are numbered from 2: 0 (and 1) stand for none.
    if (file.firstCluster < 2) return figures;
    figures.push_back(Number(page_ids::kStartCluster, PageFigure::kDecimal, file.firstCluster));
    // Sector 0 holds the volume's boot sector, so no file can start there and 0 is free to mean
    // that the sector is unknown.
    if (file.startSector != 0) figures.push_back(Number(page_ids::kStartSector, PageFigure::kDecimal, file.startSector));
    return figures;
}
