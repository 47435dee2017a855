#include "media/volume_probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/le.h"
#include "media/fat_geometry.h"
#include "media/ntfs_record_format.h"
#include "platform/text.h"

namespace media {

using platform::CodePage;
using platform::ToWide;

namespace {

// Boot-sector fields; every offset read lies inside the 512-byte sector.
uint32_t Get16(const uint8_t* p, size_t off) { return le::Get16(p, 512, off); }
uint32_t Get32(const uint8_t* p, size_t off) { return le::Get32(p, 512, off); }

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::u16string TrimmedOemName(const uint8_t* bytes) {
    std::u16string s = ToWide(CodePage::Oem, reinterpret_cast<const char*>(bytes), 11);
    while (!s.empty() && (s.back() == u' ' || s.back() == 0)) s.pop_back();
    return s;
}

// A root folder is read this far at most when looking for its label entry,
// which file systems write among its first entries: a volume of a whole-disk
// image may hold hundreds of partitions, each with a chain that never ends.
constexpr uint64_t kLabelSearchBytes = 4u << 20;

// The label entry of a FAT root folder: attribute 0x08 without being a
// long-name entry, not erased. Scans `data` and reports whether the end of
// the folder was reached.
bool FindLabel(const std::vector<uint8_t>& data, std::u16string& label) {
    for (size_t off = 0; data.size() - off >= 32; off += 32) {
        const uint8_t* e = data.data() + off;
        if (e[0] == 0x00) return true;
        if (e[0] == 0xE5 || e[11] == 0x0F || (e[11] & 0x08) == 0) continue;
        label = TrimmedOemName(e);
        return true;
    }
    return false;
}

// A FAT volume is recognised by a plausible parameter block, or, as Wine
// does, by a type text beginning with "FAT" at 0x36 (FAT12/16) or 0x52
// (FAT32) even when its sizes are out of range: the scanner then rejects such
// a boot sector itself.
bool ProbeFat(const ImageFile& image, const uint8_t* boot, VolumeInformation& info) {
    fat::Geometry g;
    bool counted = fat::ParseGeometry(boot, g);
    bool named16 = std::memcmp(boot + 0x36, "FAT", 3) == 0;
    bool named32 = std::memcmp(boot + 0x52, "FAT", 3) == 0;
    bool plausible = (boot[0] == 0xEB || boot[0] == 0xE9) && g.bytesPerSector >= 512 && g.bytesPerSector <= 4096 &&
                     IsPowerOfTwo(g.bytesPerSector) && IsPowerOfTwo(g.sectorsPerCluster) &&
                     g.reservedSectors != 0 && g.numberOfFats != 0 && g.fatSize != 0;
    if (!(plausible && counted) && !named16 && !named32) return false;
    bool fat32 = counted ? g.fatType == 32 : named32;
    info.fileSystem = fat32 ? u"FAT32" : u"FAT";
    info.serial = Get32(boot, fat32 ? 0x43 : 0x27);
    info.label.clear();
    if (!(plausible && counted)) return true;

    std::vector<uint8_t> data;
    if (!fat32) {
        data.resize(size_t(g.rootDirSectors) * g.bytesPerSector);
        if (!data.empty() && image.ReadAt(uint64_t(g.firstRootDirSector) * g.bytesPerSector,
                                          static_cast<uint32_t>(data.size()), data.data())) {
            FindLabel(data, info.label);
        }
        return true;
    }
    // FAT32: follow the root folder's chain for a bounded number of clusters.
    uint32_t clusterBytes = g.bytesPerSector * g.sectorsPerCluster;
    uint32_t cluster = g.rootCluster;
    data.resize(clusterBytes);
    for (uint64_t read = 0; read < kLabelSearchBytes && cluster >= 2 && uint64_t(cluster) < uint64_t(g.clusterCount) + 2;
         read += clusterBytes) {
        uint64_t sector = g.firstDataSector + uint64_t(cluster - 2) * g.sectorsPerCluster;
        if (!image.ReadAt(sector * g.bytesPerSector, clusterBytes, data.data())) break;
        if (FindLabel(data, info.label)) break;
        uint8_t entry[4];
        if (!image.ReadAt(uint64_t(g.reservedSectors) * g.bytesPerSector + uint64_t(cluster) * 4, 4, entry)) break;
        cluster = Get32(entry, 0) & 0x0FFFFFFF;
    }
    return true;
}

bool IsPowerOfTwo64(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The NTFS label, as the system reports it: the first resident
// $VOLUME_NAME attribute (UTF-16) of MFT record 3 ($Volume). The MFT's first
// records always lie together at its start, so record 3 is found from the
// MFT's first cluster without reading its run list. The record passes the
// scanner's own checks and fixups before its attributes are walked.
void FindNtfsLabel(const ImageFile& image, const uint8_t* boot, std::u16string& label) {
    using namespace ntfsformat;
    const uint32_t bytesPerSector = Get16(boot, kBytesPerSector);
    const uint32_t sectorsPerCluster = boot[kSectorsPerCluster];
    if (bytesPerSector < 256 || bytesPerSector > 4096 || !IsPowerOfTwo(bytesPerSector)) return;
    // Above 0x80 the byte is a negative power of two (large clusters).
    uint64_t clusterBytes = 0;
    if (sectorsPerCluster != 0 && sectorsPerCluster <= 0x80) {
        clusterBytes = uint64_t(sectorsPerCluster) * bytesPerSector;
    } else if (sectorsPerCluster >= 0xF4) {
        clusterBytes = uint64_t(1) << (256 - sectorsPerCluster);
    }
    if (!IsPowerOfTwo64(clusterBytes)) return;
    const uint64_t recordSize = DecodeRecordSize(Get32(boot, kMftRecordSize), static_cast<uint32_t>(clusterBytes));
    if (recordSize < kFixupStride || recordSize > kMaxRecordBytes || !IsPowerOfTwo64(recordSize)) return;
    const uint64_t mftCluster = le::Get64(boot, kBootSectorSize, kMftCluster);
    if (mftCluster > (UINT64_MAX - kRecordVolume * recordSize) / clusterBytes) return;

    const auto size = static_cast<uint32_t>(recordSize);
    std::vector<uint8_t> record(size);
    if (!image.ReadAt(mftCluster * clusterBytes + kRecordVolume * recordSize, size, record.data())) return;
    if (!PrepareRecord(record.data(), size, 0)) return;
    RawAttribute attribute;
    for (AttributeWalk walk(record.data(), size); walk.Next(attribute);) {
        if (attribute.type != kTypeVolumeName || attribute.bytes[kAttrNonResident] != 0) continue;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        if (!ResidentValue(attribute, value, valueLength)) return;
        label.clear();
        for (uint32_t k = 0; k + 1 < valueLength; k += 2) {
            label.push_back(static_cast<char16_t>(le::Get16(value, valueLength, k)));
        }
        return;
    }
}

// The exFAT label, as the system reports it: the Volume Label entry (type
// 0x83, in use) of the root folder, up to 11 UTF-16 characters (count at
// 0x01, text at 0x02). The boot sector gives the FAT's sector (0x50), the
// cluster heap's sector (0x58), the cluster count (0x5C), the root folder's
// first cluster (0x60) and the sector and cluster shifts (0x6C, 0x6D). The
// root folder is followed through the FAT for a bounded number of clusters
// and ends at an entry of type 0x00.
void FindExfatLabel(const ImageFile& image, const uint8_t* boot, std::u16string& label) {
    const uint32_t sectorShift = boot[0x6C];
    const uint32_t clusterShift = boot[0x6D];
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return;
    const uint64_t sectorBytes = uint64_t(1) << sectorShift;
    const uint32_t clusterBytes = uint32_t(1) << (sectorShift + clusterShift);
    const uint64_t fatStart = uint64_t(Get32(boot, 0x50)) * sectorBytes;
    const uint64_t heapStart = uint64_t(Get32(boot, 0x58)) * sectorBytes;
    const uint32_t clusterCount = Get32(boot, 0x5C);
    uint32_t cluster = Get32(boot, 0x60);
    // Of a cluster of up to 32 MiB, the part where a folder's first entries
    // lie.
    std::vector<uint8_t> data(std::min<uint64_t>(clusterBytes, kLabelSearchBytes / 4));
    for (uint64_t read = 0; read < kLabelSearchBytes && cluster >= 2 && cluster - 2 < clusterCount; read += data.size()) {
        if (!image.ReadAt(heapStart + (uint64_t(cluster) - 2) * clusterBytes, static_cast<uint32_t>(data.size()),
                          data.data())) {
            return;
        }
        for (size_t off = 0; data.size() - off >= 32; off += 32) {
            const uint8_t* e = data.data() + off;
            if (e[0] == 0x00) return;
            if (e[0] != 0x83) continue;
            const uint32_t count = e[1] <= 11 ? e[1] : 11;
            label.clear();
            for (uint32_t k = 0; k < count; ++k) label.push_back(static_cast<char16_t>(le::Get16(e, 32, 2 + 2 * k)));
            return;
        }
        uint8_t entry[4];
        if (!image.ReadAt(fatStart + uint64_t(cluster) * 4, 4, entry)) return;
        cluster = le::Get32(entry, sizeof(entry), 0);
    }
}

}  // namespace

bool ProbeVolume(const ImageFile& image, VolumeInformation& info) {
    uint8_t boot[512];
    if (!image.ReadAt(0, sizeof(boot), boot)) return false;
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0) {
        info.fileSystem = u"NTFS";
        info.serial = Get32(boot, 0x48);
        info.label.clear();
        FindNtfsLabel(image, boot, info.label);
        return true;
    }
    if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0) {
        info.fileSystem = u"exFAT";
        info.serial = Get32(boot, 0x64);
        info.label.clear();
        FindExfatLabel(image, boot, info.label);
        return true;
    }
    if (Get16(boot, 0x1FE) != 0xAA55) return false;
    return ProbeFat(image, boot, info);
}

}  // namespace media
