/*
 * Serves a file's clusters through a window that is filled with neighbouring clusters in one read.
 * ReadCluster answers from the window, and on a miss FillWindow uses Locate to find the cluster in
 * the plan's runs.
 */
#include "exfat/exfat_reader.h"

#include <algorithm>
#include <cstring>

CExfatFileContentReader::CExfatFileContentReader(CExfatFsFile* file, CFsExFAT* fs, CFsExFAT::ClusterPlan plan)
    : CFileContentReaderT<CExfatFsFile, CFsExFAT>(file, fs), plan_(std::move(plan)) {
    // Runs of 3 and 5 clusters get the starts 0 and 3; the ascending order is what lets Locate
    // search by halves.
    uint64_t at = 0;
    runStarts_.reserve(plan_.runs.size());
    for (const auto& run : plan_.runs) {
        runStarts_.push_back(at);
        at += run.count;
    }
    valid_ = 1;
}

bool CExfatFileContentReader::Locate(uint64_t index, uint32_t& cluster, uint64_t& following) const {
    // Finds the last run starting at or before index. With starts 0 and 3, index 4 gives the
    // second run at offset 1, and 3 of its 5 clusters follow.
    auto it = std::upper_bound(runStarts_.begin(), runStarts_.end(), index);
    if (it == runStarts_.begin()) return false;
    const size_t r = static_cast<size_t>(it - runStarts_.begin()) - 1;
    const uint64_t offset = index - runStarts_[r];
    if (offset >= plan_.runs[r].count) return false;
    cluster = static_cast<uint32_t>(plan_.runs[r].first + offset);
    following = plan_.runs[r].count - offset - 1;
    return true;
}

void CExfatFileContentReader::FillWindow(uint64_t index) {
    const uint32_t clusterBytes = fs_->BytesPerCluster();
    const uint64_t fileClusters = fs_->ClustersFor(file_->GetSize());
    const uint32_t most = CClusterWindow::MostClusters(clusterBytes);
    window_.Empty(index);
    uint32_t cluster = 0;
    uint64_t following = 0;
    if (!Locate(index, cluster, following)) return;
    // The fill stops at the window's capacity, the run's end or the file's end, whichever comes
    // first. The subtraction needs index below fileClusters.
    const uint64_t count = std::min<uint64_t>({uint64_t(most), following + 1, fileClusters - index});
    window_.Fill(*fs_, index, fs_->ClusterToSector(cluster), static_cast<uint32_t>(count));
}

void CExfatFileContentReader::ReadCluster(uint32_t index, uint8_t* buffer) {
    const uint32_t clusterBytes = fs_->BytesPerCluster();
    const uint64_t begin = uint64_t(index) * clusterBytes;
    const uint64_t valid = file_->ValidDataLength();
    if (begin >= valid) {
        // Past the valid data length nothing was written: zeros, not read.
        std::memset(buffer, 0, clusterBytes);
        return;
    }
    if (!window_.Holds(index)) FillWindow(index);
    if (window_.Holds(index)) {
        window_.Copy(index, buffer);
    } else {
        std::memset(buffer, 0, clusterBytes);
    }
    // The early return above ensures begin is below valid, so this subtraction cannot wrap.
    if (valid - begin < clusterBytes) {
        const size_t kept = static_cast<size_t>(valid - begin);
        std::memset(buffer + kept, 0, clusterBytes - kept);
    }
}
