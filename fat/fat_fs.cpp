#include "fat/fat_fs.h"

#include <algorithm>
#include <cstring>

#include "fat/fat_layout.h"
#include "fat/fat_walk.h"
#include "host/operation.h"
#include "volumes/media_access.h"
#include "platform/system.h"
#include "platform/text.h"

using namespace fatlayout;

namespace {

bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed) {
        if (value == a) return true;
    }
    return false;
}

}  // namespace

CFsFAT::CFsFAT(IFsMediaAccess* media, IFsOperation* operation) : CFileSystem<CFatFsFile>(media, operation) {
    valid_ = ReadBootSector() ? 1 : 0;
}

bool CFsFAT::ReadBootSector() {
    CAutoMediaAccess hold(this);
    if (!hold.Opened()) return false;
    bytesPerSector_ = 512;
    // One read of 4096 bytes: whole sectors whatever the sector size, which
    // a raw device demands before the boot sector has told it. Where that
    // fails (a volume shorter than that, a bad sector after the first) the
    // first 512 bytes alone are tried.
    uint8_t first[kFirstReadBytes];
    if (!ReadSectors(0, kFirstReadBytes / 512, first) && !ReadSectors(0, 1, first)) return false;
    const uint8_t* boot = first;
    const size_t n = kBootSectorSize;

    uint32_t bytesPerSector = Get16(boot, n, kBytesPerSector);
    uint32_t sectorsPerCluster = Get8(boot, n, kSectorsPerCluster);
    if (!IsOneOf(bytesPerSector, {512, 1024, 2048, 4096}) ||
        !IsOneOf(sectorsPerCluster, {1, 2, 4, 8, 16, 32, 64, 128})) {
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    }
    uint32_t reserved = Get16(boot, n, kReservedSectors);
    uint32_t rootEntries = Get16(boot, n, kRootEntries);
    uint32_t totalSectors = Get16(boot, n, kTotalSectors16);
    if (totalSectors == 0) totalSectors = Get32(boot, n, kTotalSectors32);
    fatSize_ = Get16(boot, n, kFatSize16);
    if (fatSize_ == 0) fatSize_ = Get32(boot, n, kFatSize32);
    numberOfFats_ = Get8(boot, n, kNumberOfFats);
    heads_ = Get16(boot, n, kHeads);
    sectorsPerTrack_ = Get16(boot, n, kSectorsPerTrack);

    uint64_t rootDirSectors = (uint64_t(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    uint64_t dataStart = uint64_t(fatSize_) * numberOfFats_ + rootDirSectors + reserved;
    // The areas before the data must fit in the volume: a boot sector that
    // says otherwise would give a nonsensical cluster count.
    if (dataStart >= totalSectors) {
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    }
    bytesPerSector_ = bytesPerSector;
    sectorsPerCluster_ = static_cast<uint8_t>(sectorsPerCluster);
    bytesPerCluster_ = bytesPerSector * sectorsPerCluster;
    clusterCount_ = static_cast<uint32_t>((totalSectors - dataStart) / sectorsPerCluster);
    fatType_ = clusterCount_ < kFat16MinClusters ? 12 : clusterCount_ < kFat32MinClusters ? 16 : 32;
    firstDataSector_ = static_cast<uint32_t>(dataStart);
    firstFatSector_ = reserved;
    firstRootDirSector_ = static_cast<uint32_t>(reserved + uint64_t(numberOfFats_) * fatSize_);
    rootCluster_ = fatType_ == 32 ? Get32(boot, n, kRootCluster32) : 0;

    // A table too small for the cluster count cannot describe the clusters
    // beyond it: they are not part of the volume.
    uint64_t tableEntries = uint64_t(fatSize_) * bytesPerSector * 8 / fatType_;
    if (tableEntries < uint64_t(clusterCount_) + 2) {
        clusterCount_ = tableEntries > 2 ? static_cast<uint32_t>(tableEntries - 2) : 0;
    }
    // The copy covers the entries of every cluster of the volume; a table
    // larger than that holds nothing the scanner consults.
    uint64_t neededBytes = (uint64_t(clusterCount_) + 2) * fatType_ / 8 + 2;
    uint64_t neededSectors = (neededBytes + bytesPerSector - 1) / bytesPerSector;
    fatCopySectors_ = static_cast<uint32_t>(fatSize_ < neededSectors ? fatSize_ : neededSectors);
    fat_.clear();

    bool fat32 = fatType_ == 32;
    label_ = fatnames::Label(boot + (fat32 ? kLabel32 : kLabel16));
    serial_ = text::HexUpper(Get32(boot, n, fat32 ? kSerial32 : kSerial16));
    return true;
}

uint64_t CFsFAT::ClusterToSector(uint32_t cluster) {
    return (uint64_t(cluster) - 2) * sectorsPerCluster_ + firstDataSector_;
}

// The data area holds clusters 2 to cluster count + 1.
bool CFsFAT::IsValidCluster(uint32_t cluster) { return cluster >= 2 && cluster <= LastCluster(); }

uint32_t CFsFAT::FatEntry(uint32_t n) const {
    const uint8_t* p = fat_.data();
    size_t size = fat_.size();
    switch (fatType_) {
        case 12: {
            uint64_t bit = uint64_t(n) * 12;
            if (bit / 8 + 2 > size) return 0;
            return (Get16(p, size, bit / 8) >> (bit % 8)) & 0xFFF;
        }
        case 16:
            return uint64_t(n) * 2 + 2 <= size ? Get16(p, size, size_t(n) * 2) : 0;
        case 32:
            return uint64_t(n) * 4 + 4 <= size ? Get32(p, size, size_t(n) * 4) : 0;
        default:
            return 0;
    }
}

bool CFsFAT::Scan() {
    if (!valid_) return false;
    abort_ = 0;
    lastProgress_ = 0;
    if (operation_ != nullptr) {
        operation_->SetPhase(0);
        operation_->Progress(0.0);
    }
    ClearTree();

    CAutoMediaAccess hold(this);
    if (!hold.Opened() || !media_->IsOpen()) return false;
    if (!ReadFatCopy()) return false;

    // Every entry up to that of the highest cluster; the two reserved ones
    // are counted too.
    usedClusters_ = 0;
    countedClusters_ = 0;
    uint64_t entries = uint64_t(fat_.size()) * 8 / fatType_;
    uint64_t last = std::min<uint64_t>(LastCluster(), entries == 0 ? 0 : entries - 1);
    for (uint64_t i = 0; i <= last && entries != 0; ++i) {
        if (FatEntry(static_cast<uint32_t>(i)) != 0) ++usedClusters_;
    }

    FatDirectoryWalk walk(*this);
    walk.Run();
    return true;
}

// The first table, read in runs of at most 1 MiB: the copy grows only as far
// as the volume really holds it, whatever its boot sector claims.
bool CFsFAT::ReadFatCopy() {
    constexpr uint32_t kRunBytes = 1u << 20;
    const uint32_t runSectors = std::max<uint32_t>(1, kRunBytes / bytesPerSector_);
    fat_.clear();
    for (uint32_t done = 0; done < fatCopySectors_;) {
        uint32_t count = std::min(runSectors, fatCopySectors_ - done);
        size_t at = fat_.size();
        fat_.resize(at + size_t(count) * bytesPerSector_);
        if (!ReadSectors(uint64_t(firstFatSector_) + done, count, fat_.data() + at)) {
            fat_.clear();
            fat_.shrink_to_fit();
            return false;
        }
        done += count;
    }
    return true;
}

bool CFsFAT::PassProgress(CFatFsFile* object) {
    if (object->IsDirectory() || object->IsErased() || usedClusters_ == 0) return true;
    countedClusters_ += static_cast<uint32_t>((object->GetSize() + bytesPerCluster_ - 1) / bytesPerCluster_);
    double fraction = double(countedClusters_) / double(usedClusters_);
    int32_t thousandths = static_cast<int32_t>(fraction * 1000.0);
    if (thousandths <= lastProgress_) return true;
    lastProgress_ = thousandths;
    platform::DebugOutput(u"### " + text::Decimal(static_cast<int64_t>(fraction * 100.0)) + u" percent, " +
                          object->Name());
    if (operation_ != nullptr && !operation_->Progress(fraction)) {
        // The drive learns from the operation that the tree is partial.
        abort_ = 1;
        operation_->SetStatus(kStatusUserAbort);
        return false;
    }
    return true;
}

std::shared_ptr<FSProperties> CFsFAT::GetProperties() {
    auto properties = std::make_shared<FatProperties>();
    FillProperties(*properties);
    properties->fatCopies = numberOfFats_;
    properties->heads = heads_;
    properties->sectorsPerTrack = sectorsPerTrack_;
    properties->fatBytes = fatSize_ * bytesPerSector_;
    properties->clusters = clusterCount_;
    properties->typeName = fatType_ == 12 ? u"FAT12" : fatType_ == 16 ? u"FAT16" : u"FAT32";
    properties->capacity = uint64_t(clusterCount_) * bytesPerSector_ * sectorsPerCluster_;
    properties->rootDirectoryStart =
        fatType_ == 32 ? (uint64_t(rootCluster_) - 2) * sectorsPerCluster_ + firstDataSector_ : firstRootDirSector_;
    return properties;
}
