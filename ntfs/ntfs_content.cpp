// An NTFS file's content, cluster by cluster, and the scanner's one reader
// per file.
#include "ntfs/ntfs_content.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ntfs/compression_unit.h"
#include "ntfs/ntfs_fs.h"
#include "model/file_system.h"

namespace {

// The real clusters of a compression unit, read from the volume: one read
// per run part, clusters beyond the volume as zeros. A bad sector reads as
// zeros on its own: a unit stored whole loses that sector only, a packed
// one what its expansion makes of the zeros.
class VolumeClusters : public ntfsunit::IClusterSource {
public:
    explicit VolumeClusters(CFsNtfs& fs) : fs_(fs) {}
    bool ReadClusters(uint64_t first, uint32_t count, uint8_t* out) override {
        const uint64_t volume = fs_.ClusterCount();
        const uint32_t inside =
            first >= volume ? 0 : static_cast<uint32_t>(std::min<uint64_t>(count, volume - first));
        std::memset(out + size_t(inside) * fs_.BytesPerCluster(), 0, size_t(count - inside) * fs_.BytesPerCluster());
        if (inside == 0) return true;
        fs_.ReadSectorsTolerant(first * fs_.SectorsPerCluster(), inside * fs_.SectorsPerCluster(), out);
        return true;
    }

private:
    CFsNtfs& fs_;
};

}  // namespace

CNtfsFileContentReader::CNtfsFileContentReader(CNtfsFsFile* file, CFsNtfs* fs)
    : CFileContentReaderT<CNtfsFsFile, CFsNtfs>(file, fs), bytesPerCluster_(fs->BytesPerCluster()) {
    if (file->IsDirectory() || bytesPerCluster_ == 0) return;
    CAutoMediaAccess hold(fs);
    CReadDataAttributeReader reader(file->RecordNumber(), data_);
    if (!hold.Opened() || !fs->ReadRecord(file->RecordNumber(), reader, 0, !file->IsErased()) || !data_.found) {
        return;
    }
    if (!data_.resident && data_.compressed && data_.compressionUnit != 0) {
        if (data_.compressionUnit > ntfsunit::kMaxCompressionUnit) return;
        clustersPerUnit_ = 1u << data_.compressionUnit;
        unit_.resize(size_t(clustersPerUnit_) * bytesPerCluster_);
        scratch_.resize(unit_.size());
    }
    valid_ = 1;
}

CNtfsFileContentReader::~CNtfsFileContentReader() = default;

void CNtfsFileContentReader::ReadCluster(uint32_t index, uint8_t* buffer) {
    if (data_.resident) {
        ReadResident(index, buffer);
    } else if (clustersPerUnit_ != 0) {
        ReadCompressed(index, buffer);
    } else {
        ReadPlain(index, buffer);
    }
}

// Only the resident bytes are ever copied, whatever size the file claims;
// the rest of the cluster is zeros, never what the buffer held before.
void CNtfsFileContentReader::ReadResident(uint32_t index, uint8_t* buffer) {
    std::memset(buffer, 0, bytesPerCluster_);
    const uint64_t size = file_->GetSize();
    const uint64_t held = data_.residentBytes.size();
    const uint64_t offset = uint64_t(index) * bytesPerCluster_;
    if (offset >= held || offset >= size) return;
    const uint64_t n = std::min({uint64_t(bytesPerCluster_), size - offset, held - offset});
    std::memcpy(buffer, data_.residentBytes.data() + offset, static_cast<size_t>(n));
}

bool CNtfsFileContentReader::FindRun(uint32_t index) {
    const DataRuns& runs = data_.runs;
    if (index < runStart_ || runIndex_ >= runs.size()) {
        runIndex_ = 0;
        runStart_ = 0;
    }
    while (runIndex_ < runs.size() && index - runStart_ >= runs[runIndex_].length) {
        runStart_ += runs[runIndex_].length;
        ++runIndex_;
    }
    return runIndex_ < runs.size();
}

uint64_t CNtfsFileContentReader::ZeroClusters(uint32_t index) {
    if (data_.resident || !valid_) return 0;
    const DataRuns& runs = data_.runs;
    // Beyond the run list everything is zeros.
    if (!FindRun(index)) return UINT64_MAX;
    const DataRun& run = runs[runIndex_];
    const uint64_t offset = index - runStart_;
    if (!run.IsSparse()) {
        // A plain run's clusters beyond the volume read as zeros; in a
        // compressed file they are part of a unit to expand.
        const uint32_t inside = ntfsruns::ClustersInsideVolume(run, fs_->ClusterCount());
        return clustersPerUnit_ == 0 && offset >= inside ? run.length - offset : 0;
    }
    // The sparse stretch that holds the cluster: this run and the sparse
    // runs after it, and everything when the run list ends there.
    const uint64_t first = runStart_;
    uint64_t end = runStart_;
    size_t k = runIndex_;
    for (; k < runs.size() && runs[k].IsSparse(); ++k) end += runs[k].length;
    if (k == runs.size()) end = UINT64_MAX;
    if (clustersPerUnit_ == 0) return end - index;
    // In a compressed file only whole units of the stretch are zeros; a unit
    // that holds real clusters too is a compressed one.
    const uint64_t unitStart = index - index % clustersPerUnit_;
    const uint64_t unitsEnd = end == UINT64_MAX ? end : end - end % clustersPerUnit_;
    if (first > unitStart || unitsEnd <= index) return 0;
    return unitsEnd - index;
}

void CNtfsFileContentReader::ReadPlain(uint32_t index, uint8_t* buffer) {
    if (window_.Holds(index)) {
        window_.Copy(index, buffer);
        return;
    }
    const DataRuns& runs = data_.runs;
    if (!FindRun(index) || runs[runIndex_].IsSparse()) {
        // A hole, or beyond the run list: zeros.
        std::memset(buffer, 0, bytesPerCluster_);
        return;
    }
    const DataRun& run = runs[runIndex_];
    const uint64_t offset = index - runStart_;
    if (offset >= ntfsruns::ClustersInsideVolume(run, fs_->ClusterCount())) {
        std::memset(buffer, 0, bytesPerCluster_);
        return;
    }
    FillWindow(index, run, offset);
    window_.Copy(index, buffer);
}

void CNtfsFileContentReader::FillWindow(uint32_t index, const DataRun& run, uint64_t offset) {
    const uint64_t fileClusters = (file_->GetSize() + bytesPerCluster_ - 1) / bytesPerCluster_;
    const uint64_t inside = ntfsruns::ClustersInsideVolume(run, fs_->ClusterCount());
    const uint32_t most = CClusterWindow::MostClusters(bytesPerCluster_);
    uint64_t count = std::min<uint64_t>({inside - offset, most, fileClusters > index ? fileClusters - index : 1});
    if (count == 0) count = 1;
    const uint64_t cluster = run.firstCluster + offset;
    window_.Fill(*fs_, index, cluster * fs_->SectorsPerCluster(), static_cast<uint32_t>(count));
}

void CNtfsFileContentReader::ReadCompressed(uint32_t index, uint8_t* buffer) {
    if (!unitCached_ || index < unitFirst_ || index > unitLast_) {
        const uint64_t unitIndex = index / clustersPerUnit_;
        VolumeClusters source(*fs_);
        // A unit that cannot be loaded is left all zeros by the loader and
        // kept like any other, so its clusters are not read again.
        ntfsunit::LoadUnit(data_.runs, clustersPerUnit_, bytesPerCluster_, unitIndex, source, unit_, scratch_,
                           unitCursor_);
        unitFirst_ = static_cast<uint32_t>(unitIndex * clustersPerUnit_);
        unitLast_ = static_cast<uint32_t>(std::min<uint64_t>(unitFirst_ + uint64_t(clustersPerUnit_) - 1, UINT32_MAX));
        unitCached_ = true;
    }
    std::memcpy(buffer, unit_.data() + size_t(index - unitFirst_) * bytesPerCluster_, bytesPerCluster_);
}

void CFsNtfs::CreateContentReaders(CNtfsFsFile* object, ContentReaders& readers) {
    readers.push_back(std::make_shared<CNtfsFileContentReader>(object, this));
}
