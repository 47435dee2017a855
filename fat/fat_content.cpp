// A FAT file's content: the one-time analysis of an erased file (its true
// start cluster, its damage), its properties record and its reader.
#include <algorithm>

#include "base/paths.h"
#include "fat/fat_fs.h"
#include "fat/fat_reader.h"
#include "filetype/matcher.h"
#include "media/media_access.h"

void CFsFAT::AnalyseFile(CFatFsFile* file) {
    if (!file->IsErased() || file->IsDirectory()) return;
    if (file->HasStatus(kStatusAnalysed)) return;
    file->SetStatusBits(kStatusAnalysed, true);
    CAutoMediaAccess hold(this);
    if (options_[kOptionFileMatch] != 0) FindStartByFileType(file);
    file->SetDamage(file->GetSize() == 0 ? kNoDamage : DamageOf(file->StartCluster(), file->GetSize()));
}

uint8_t CFsFAT::DamageOf(uint32_t start, uint64_t size) const {
    uint64_t n = (size - 1) / bytesPerCluster_ + 1;
    uint64_t used = 0;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t c = uint64_t(start) + i;
        if (c > UINT32_MAX || FatEntry(static_cast<uint32_t>(c)) != 0) ++used;
    }
    return static_cast<uint8_t>(used * 100 / n);
}

WString CFsFAT::StartSearchExtension(const CFatFsFile& file) const {
    if (!file.IsErased() || file.IsDirectory() || file.GetSize() == 0 || file.StartCluster() >= 0x10000) return {};
    return ExtensionForMatch(file.Name());
}

void CFsFAT::FindStartByFileType(CFatFsFile* file) {
    if (!FileTypeDatabaseLoaded()) return;
    const WString extension = StartSearchExtension(*file);
    if (extension.empty()) return;
    const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(bytesPerSector_, file->GetSize()));
    uint32_t found = FindHighWordStart(file->StartCluster(), file->GetSize(), [&](uint32_t, const uint8_t* sector) {
        return MatchFileType(extension, sector, length);
    });
    if (found != 0) {
        file->SetStartCluster(found);
        file->SetStatusBits(kStatusStartFoundByType, true);
    }
}

uint32_t CFsFAT::FindHighWordStart(uint32_t recorded, uint64_t size,
                                   const std::function<bool(uint32_t, const uint8_t*)>& accept) {
    std::vector<uint8_t> sector(bytesPerSector_);
    return HighWordCandidate(recorded, size, [&](uint32_t c) {
        std::fill(sector.begin(), sector.end(), 0);
        return ReadSectors(ClusterToSector(c), 1, sector.data()) && accept(c, sector.data());
    });
}

uint32_t CFsFAT::HighWordCandidate(uint32_t recorded, uint64_t size, const std::function<bool(uint32_t)>& take) const {
    if (recorded >= 0x10000 || bytesPerCluster_ == 0) return 0;
    const uint32_t low = recorded;
    uint64_t clusters = std::max<uint64_t>(1, (size + bytesPerCluster_ - 1) / bytesPerCluster_);
    // The last cluster at which the whole entry still fits.
    int64_t last = int64_t(LastCluster()) - int64_t(clusters) + 1;
    if (last < 2) return 0;
    int64_t highest = (last >> 16) - (low > (last & 0xFFFF) ? 1 : 0);
    for (int64_t h = 0; h <= highest; ++h) {
        uint32_t c = static_cast<uint32_t>((h << 16) + low);
        if (c < 2 || FatEntry(c) != 0) continue;
        if (take(c)) return c;
    }
    return 0;
}

ByteRange CFsFAT::FirstCandidateSector(uint32_t recorded, uint64_t size) {
    const uint32_t c = HighWordCandidate(recorded, size, [](uint32_t) { return true; });
    return c != 0 ? SectorRange(ClusterToSector(c), 1) : ByteRange{0, 0};
}

void CFsFAT::WillAnalyse(const std::vector<CFatFsFile*>& files) {
    if (options_[kOptionFileMatch] == 0 || !FileTypeDatabaseLoaded()) return;
    ByteRanges ranges;
    for (const CFatFsFile* file : files) {
        if (file->HasStatus(kStatusAnalysed) || StartSearchExtension(*file).empty()) continue;
        const ByteRange first = FirstCandidateSector(file->StartCluster(), file->GetSize());
        if (first.length != 0) ranges.push_back(first);
    }
    if (!ranges.empty()) AnnounceReads(ranges);
}

std::shared_ptr<FileProperties> CFsFAT::MakeFileProperties(CFatFsFile* object) {
    AnalyseFile(object);
    auto properties = std::make_shared<FatFileProperties>();
    const uint32_t start = object->StartCluster();
    const uint64_t clusters = (object->GetSize() + bytesPerCluster_ - 1) / bytesPerCluster_;
    properties->clusterSize = bytesPerCluster_;
    properties->clusters = static_cast<uint32_t>(clusters);
    properties->damage = object->Damage();
    properties->startCluster = start;
    // As the record has always shown it: 32-bit arithmetic, widened.
    properties->startSector = static_cast<uint32_t>((start - 2) * sectorsPerCluster_ + geometry_.firstDataSector);

    auto map = std::make_shared<CBitsMap>(properties->clusters);
    if (!object->IsErased() || (!object->IsDirectory() && object->Damage() == 100)) {
        for (uint32_t i = 0; i < properties->clusters; ++i) map->SetBit(i);
    } else if (!object->IsDirectory()) {
        for (uint32_t i = 0; i < properties->clusters; ++i) {
            uint64_t c = uint64_t(start) + i;
            if (c > UINT32_MAX || FatEntry(static_cast<uint32_t>(c)) != 0) map->SetBit(i);
        }
    }
    properties->clusterMap = map;
    return properties;
}

void CFsFAT::CreateContentReaders(CFatFsFile* object, ContentReaders& readers) {
    CAutoMediaAccess hold(this);
    if (media_ == nullptr || !media_->IsOpen()) return;
    AnalyseFile(object);
    readers.push_back(std::make_shared<CFatFileContentReader>(object, this, options_, object->StartCluster()));
}
