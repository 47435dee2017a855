#include "fat/fat_fs.h"

#include <algorithm>
#include <cstring>

#include "media/fat_layout.h"
#include "fat/fat_walk.h"
#include "base/fs_operation.h"
#include "media/media_access.h"
#include "platform/system.h"
#include "platform/text.h"

using namespace fatlayout;

CFsFAT::CFsFAT(IFsMediaAccess* media, IFsOperation* operation) : CFileSystem<CFatFsFile>(media, operation) {
    valid_ = ReadBootSector() ? 1 : 0;
}

bool CFsFAT::ReadBootSector() {
    CAutoMediaAccess hold(this);
    if (!hold.Opened()) return false;
    bytesPerSector_ = 512;
    uint8_t first[kVolumeStartBytes];
    if (!ReadVolumeStart(first)) return false;
    const uint8_t* boot = first;

    fat::Geometry g;
    bool parsed = fat::ParseGeometry(boot, g);
    if (!parsed || !le::IsOneOf(g.bytesPerSector, {512, 1024, 2048, 4096}) ||
        !le::IsOneOf(g.sectorsPerCluster, {1, 2, 4, 8, 16, 32, 64, 128})) {
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    }
    geometry_ = g;
    bytesPerSector_ = g.bytesPerSector;
    sectorsPerCluster_ = static_cast<uint8_t>(g.sectorsPerCluster);
    bytesPerCluster_ = g.bytesPerSector * g.sectorsPerCluster;
    clusterCount_ = g.clusterCount;
    table_.Clear();

    label_ = fatnames::Label(boot + g.labelOffset);
    serial_ = text::HexUpper(Get32(boot, kBootSectorSize, g.serialOffset));
    return true;
}

uint64_t CFsFAT::ClusterToSector(uint64_t cluster) {
    return (cluster - 2) * sectorsPerCluster_ + geometry_.firstDataSector;
}

// The data area holds clusters 2 to cluster count + 1.
bool CFsFAT::IsValidCluster(uint64_t cluster) { return cluster >= 2 && cluster <= LastCluster(); }

bool CFsFAT::Scan() {
    if (!valid_) return false;
    StartScan();
    freeSpace_.Reset();

    CAutoMediaAccess hold(this);
    if (!hold.Opened() || !media_->IsOpen()) return false;
    auto read = [this](uint64_t sector, uint32_t count, uint8_t* out) { return ReadSectors(sector, count, out); };
    if (!table_.Load(geometry_.fatType, bytesPerSector_, geometry_.reservedSectors, geometry_.TableSectorsInUse(),
                     read)) {
        return false;
    }
    // Every entry up to that of the highest cluster; the two reserved ones
    // are counted too.
    progress_.Start(table_.CountUsed(LastCluster()));

    freeSpace_.Set(2, uint64_t(LastCluster()) + 1,
                   [this](uint64_t c) { return table_.Entry(static_cast<uint32_t>(c)) == 0; });

    FatDirectoryWalk walk(*this);
    walk.Run();
    AddFoundFolder();
    return true;
}

bool CFsFAT::ErasedDataStart(CFatFsFile* file, uint64_t& cluster) {
    cluster = file->StartCluster();
    return cluster >= 2 && cluster <= LastCluster();
}

bool CFsFAT::PassProgress(CFatFsFile* object) {
    if (object->IsDirectory() || object->IsErased()) return true;
    const uint64_t clusters = (object->GetSize() + bytesPerCluster_ - 1) / bytesPerCluster_;
    double fraction = 0;
    if (!progress_.Count(clusters, fraction)) return true;
    platform::DebugOutput(u"### " + text::Decimal(static_cast<int64_t>(fraction * 100.0)) + u" percent, " +
                          object->Name());
    if (!CClusterProgress::Report(operation_, fraction)) {
        abort_ = 1;
        return false;
    }
    return true;
}

std::shared_ptr<FSProperties> CFsFAT::GetProperties() {
    auto properties = std::make_shared<FatProperties>();
    FillProperties(*properties);
    const fat::Geometry& g = geometry_;
    properties->fatCopies = g.numberOfFats;
    properties->heads = g.heads;
    properties->sectorsPerTrack = g.sectorsPerTrack;
    properties->fatBytes = g.fatSize * g.bytesPerSector;
    properties->clusters = clusterCount_;
    properties->typeName = g.fatType == 12 ? u"FAT12" : g.fatType == 16 ? u"FAT16" : u"FAT32";
    properties->capacity = uint64_t(clusterCount_) * g.bytesPerSector * g.sectorsPerCluster;
    properties->rootDirectoryStart =
        g.fatType == 32 ? ClusterToSector(g.rootCluster) : g.firstRootDirSector;
    return properties;
}
