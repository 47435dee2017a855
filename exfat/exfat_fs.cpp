#include "exfat/exfat_fs.h"

#include <algorithm>
#include <cstring>

#include "exfat/exfat_entries.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_walk.h"
#include "base/fs_operation.h"
#include "platform/system.h"
#include "platform/text.h"
#include "media/media_access.h"

using namespace exfatlayout;

namespace {
// System files are read in runs of at most this many bytes.
constexpr uint32_t kRunBytes = 1u << 20;
// Opening a volume looks for the system entries in this much of the root
// folder's first cluster.
constexpr uint32_t kSystemEntriesBytes = 64 * 1024;
}  // namespace

CFsExFAT::CFsExFAT(IFsMediaAccess* media, IFsOperation* operation) : CFileSystem<CExfatFsFile>(media, operation) {
    valid_ = ReadBootRegion() ? 1 : 0;
}

bool CFsExFAT::TryBootRegion(uint64_t firstSector, uint32_t sectorShift, const uint8_t* sector0) {
    exfatboot::BootFields fields;
    if (!exfatboot::Parse(sector0, kBootSectorSize, fields) || fields.sectorShift != sectorShift) return false;
    const uint32_t bytesPerSector = 1u << sectorShift;
    bytesPerSector_ = bytesPerSector;
    std::vector<uint8_t> region(size_t(kBootRegionSectors) * bytesPerSector);
    if (!ReadSectors(firstSector, kBootRegionSectors, region.data())) return false;
    // The sector read through the media must be the one parsed.
    if (std::memcmp(region.data(), sector0, kBootSectorSize) != 0) return false;
    if (!exfatboot::ChecksumMatches(region.data(), bytesPerSector)) return false;
    boot_ = fields;
    return true;
}

bool CFsExFAT::ReadBootRegion() {
    CAutoMediaAccess hold(this);
    if (!hold.Opened()) return false;
    bytesPerSector_ = 512;
    uint8_t first[kVolumeStartBytes];
    if (!ReadVolumeStart(first)) return false;
    const uint32_t shift = Get8(first, kBootSectorSize, kBytesPerSectorShift);
    bool ok = TryBootRegion(0, shift, first);
    usedBackup_ = false;
    if (!ok) {
        // The backup region starts at sector 12, in sectors of a size the
        // damaged main region may not tell: each size is tried, and the
        // backup must name the size it was found with.
        for (uint32_t s = kMinSectorShift; s <= kMaxSectorShift && !ok; ++s) {
            bytesPerSector_ = 1u << s;
            std::vector<uint8_t> sector(bytesPerSector_);
            if (!ReadSectors(kBackupBootSector, 1, sector.data())) continue;
            ok = TryBootRegion(kBackupBootSector, s, sector.data());
        }
        usedBackup_ = ok;
    }
    if (!ok) {
        bytesPerSector_ = 512;
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    }
    bytesPerSector_ = 1u << boot_.sectorShift;
    sectorsPerCluster_ = 1u << boot_.clusterShift;
    bytesPerCluster_ = bytesPerSector_ << boot_.clusterShift;
    clusterBits_ = uint32_t(boot_.sectorShift) + boot_.clusterShift;
    clusterCount_ = boot_.clusterCount;
    activeFat_ = boot_.numberOfFats == 2 && (boot_.volumeFlags & kVolumeFlagActiveFat) != 0 ? 1 : 0;
    serial_ = text::HexUpper(boot_.serial);
    // The places of the bitmap and the up-case table and the label, for
    // the volume's figures before any scan. The scan reads them again from
    // the whole root folder.
    FindSystemEntriesAtOpen();
    return true;
}

uint64_t CFsExFAT::ClusterToSector(uint64_t cluster) {
    return boot_.clusterHeapOffset + ((cluster - kFirstCluster) << boot_.clusterShift);
}

bool CFsExFAT::IsValidCluster(uint64_t cluster) { return IsHeapCluster(cluster); }

bool CFsExFAT::IsInUse(uint64_t cluster) const {
    if (!IsHeapCluster(cluster)) return true;
    return bitmap_.GetBit(static_cast<uint32_t>(cluster - kFirstCluster));
}

// The active table, through the table unit the FAT scanner reads its own
// with: 32-bit entries, the copy growing only as far as the volume really
// holds it. A table shorter than the heap needs leaves the last clusters
// without a chain.
bool CFsExFAT::ReadFatCopy() {
    const uint64_t neededBytes = (uint64_t(clusterCount_) + 2) * kFatEntryBytes;
    const uint64_t neededSectors = (neededBytes + bytesPerSector_ - 1) / bytesPerSector_;
    const uint32_t sectors = static_cast<uint32_t>(std::min<uint64_t>(boot_.fatLength, neededSectors));
    const uint64_t start = boot_.fatOffset + uint64_t(activeFat_) * boot_.fatLength;
    return table_.Load(32, bytesPerSector_, start, sectors, [this](uint64_t sector, uint32_t count, uint8_t* out) {
        return ReadSectors(sector, count, out);
    });
}

bool CFsExFAT::ReadSystemFile(uint32_t first, uint64_t bytes, std::vector<uint8_t>& out) {
    out.clear();
    if (!IsHeapCluster(first) || bytes == 0) return false;
    const uint64_t clusters = ClustersFor(bytes);
    // Along the chain when it covers the file; otherwise contiguous from the
    // first cluster, where a formatter that left no chain put it.
    std::vector<uint32_t> chain = ExfatDirectoryWalk::ChainOf(*this, first, static_cast<size_t>(std::min<uint64_t>(clusters, clusterCount_)));
    if (chain.size() < clusters) {
        if (LastCluster() - first + 1 < clusters) return false;
        chain.clear();
        for (uint64_t i = 0; i < clusters; ++i) chain.push_back(static_cast<uint32_t>(first + i));
    }
    // Neighbouring clusters are read in one run; the buffer grows only as
    // reads succeed.
    size_t i = 0;
    while (i < chain.size()) {
        size_t j = i + 1;
        while (j < chain.size() && chain[j] == chain[j - 1] + 1 && uint64_t(j - i) * bytesPerCluster_ < kRunBytes) ++j;
        const size_t at = out.size();
        out.resize(at + (j - i) * bytesPerCluster_);
        if (!ReadSectors(ClusterToSector(chain[i]), static_cast<uint32_t>((j - i) << boot_.clusterShift),
                         out.data() + at)) {
            out.clear();
            return false;
        }
        i = j;
    }
    out.resize(static_cast<size_t>(bytes));
    return true;
}

bool CFsExFAT::LoadBitmap(uint32_t first, uint64_t length) {
    bitmap_.Clear();
    const uint64_t needed = (uint64_t(clusterCount_) + 7) / 8;
    if (length < needed) return false;
    std::vector<uint8_t> bytes;
    if (!ReadSystemFile(first, needed, bytes)) return false;
    bitmap_.Assign(std::move(bytes), clusterCount_);
    return true;
}

void CFsExFAT::LoadUpcase(uint32_t first, uint64_t length, uint32_t checksum) {
    upcase_.Clear();
    std::vector<uint8_t> bytes;
    if (length == 0 || length > kMaxUpcaseBytes || !ReadSystemFile(first, length, bytes)) return;
    upcase_.Load(bytes.data(), bytes.size(), checksum);
}

void CFsExFAT::FindSystemEntries(const uint8_t* entries, size_t size) {
    bitmapCluster_ = upcaseCluster_ = 0;
    bitmapLength_ = upcaseLength_ = 0;
    upcaseChecksum_ = 0;
    label_.clear();
    bool haveBitmap = false, haveUpcase = false, haveLabel = false;
    for (size_t pos = 0; size - pos >= kEntrySize; pos += kEntrySize) {
        const uint8_t* e = entries + pos;
        const uint8_t type = e[kEntryType];
        if (type == kEndOfDirectory) break;
        if (type == kTypeAllocationBitmap && !haveBitmap) {
            // The bitmap that goes with the active FAT.
            if ((Get8(e, kEntrySize, kBitmapFlags) & 1) != activeFat_) continue;
            bitmapCluster_ = Get32(e, kEntrySize, kBitmapFirstCluster);
            bitmapLength_ = Get64(e, kEntrySize, kBitmapDataLength);
            haveBitmap = true;
        } else if (type == kTypeUpcaseTable && !haveUpcase) {
            upcaseCluster_ = Get32(e, kEntrySize, kUpcaseFirstCluster);
            upcaseLength_ = Get64(e, kEntrySize, kUpcaseDataLength);
            upcaseChecksum_ = Get32(e, kEntrySize, kUpcaseTableChecksum);
            haveUpcase = true;
        } else if (type == kTypeVolumeLabel && !haveLabel) {
            label_ = exfatentries::VolumeLabel(e);
            haveLabel = true;
        }
    }
}

void CFsExFAT::FindSystemEntriesAtOpen() {
    FindSystemEntries(nullptr, 0);
    if (!IsHeapCluster(boot_.rootCluster)) return;
    // Formatters put these entries first in the root folder: the start of
    // its first cluster is read, not all of a cluster of up to 32 MiB.
    const uint32_t sectors = std::min(sectorsPerCluster_, std::max<uint32_t>(1, kSystemEntriesBytes / bytesPerSector_));
    std::vector<uint8_t> start(size_t(sectors) * bytesPerSector_);
    if (!ReadSectors(ClusterToSector(boot_.rootCluster), sectors, start.data())) return;
    FindSystemEntries(start.data(), start.size());
}

bool CFsExFAT::ReadSystemEntries(const std::vector<uint8_t>& root) {
    FindSystemEntries(root.data(), root.size());
    // Without its up-case table the volume's names are still read; only
    // the name-hash check that needs the table is left out. Without a
    // bitmap entry both places are zero, which no load accepts.
    LoadUpcase(upcaseCluster_, upcaseLength_, upcaseChecksum_);
    return LoadBitmap(bitmapCluster_, bitmapLength_);
}

bool CFsExFAT::Scan() {
    if (!valid_) return false;
    StartScan();
    freeSpace_.Reset();

    CAutoMediaAccess hold(this);
    if (!hold.Opened() || !media_->IsOpen()) return false;
    if (!ReadFatCopy()) return false;

    ExfatDirectoryWalk walk(*this);
    std::vector<uint8_t> root;
    walk.ReadRoot(root);
    if (!ReadSystemEntries(root)) {
        bitmap_.Clear();
        if (operation_ != nullptr) operation_->SetStatus(kStatusBitmapUnusable);
        return false;
    }
    progress_.Start(bitmap_.CountBits(true));
    freeSpace_.Set(kFirstCluster, uint64_t(LastCluster()) + 1, [this](uint64_t c) { return !IsInUse(c); });
    walk.Run(root);
    AddFoundFolder();
    return true;
}

bool CFsExFAT::ErasedDataStart(CExfatFsFile* file, uint64_t& cluster) {
    cluster = file->FirstCluster();
    return IsHeapCluster(cluster);
}

bool CFsExFAT::PassProgress(CExfatFsFile* object) {
    if (object->IsDirectory() || object->IsErased()) return true;
    double fraction = 0;
    if (!progress_.Count(ClustersFor(object->GetSize()), fraction)) return true;
    if (!CClusterProgress::Report(operation_, fraction)) {
        abort_ = 1;
        return false;
    }
    return true;
}

std::shared_ptr<FSProperties> CFsExFAT::GetProperties() {
    auto p = std::make_shared<ExfatProperties>();
    FillProperties(*p);
    p->clusterSize = bytesPerCluster_;
    p->clusterCount = clusterCount_;
    p->totalSectors = boot_.volumeLength;
    p->partitionOffset = boot_.partitionOffset;
    p->fatOffset = boot_.fatOffset;
    p->fatLength = boot_.fatLength;
    p->numberOfFats = boot_.numberOfFats;
    p->clusterHeapOffset = boot_.clusterHeapOffset;
    p->rootCluster = boot_.rootCluster;
    p->bitmapCluster = bitmapCluster_;
    p->bitmapLength = bitmapLength_;
    p->upcaseCluster = upcaseCluster_;
    p->upcaseLength = upcaseLength_;
    p->percentInUse = boot_.percentInUse;
    p->revision = boot_.revision;
    p->volumeFlags = boot_.volumeFlags;
    p->serialNumber = boot_.serial;
    p->usedBackupBoot = usedBackup_;
    return p;
}
