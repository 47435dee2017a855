#include "fat/fat_reader.h"

#include <algorithm>
#include <cstring>

CFatFileContentReader::CFatFileContentReader(CFatFsFile* file, CFsFAT* fs, const uint8_t* options,
                                             uint32_t startCluster)
    : CFileContentReaderT<CFatFsFile, CFsFAT>(file, fs), startCluster_(startCluster) {
    if (!file->IsErased()) {
        mode_ = kFollowChain;
    } else {
        mode_ = options[kOptionSmartRead] != 0 && file->Damage() != 0 ? kSmartRecovery : kStandardRecovery;
    }
    valid_ = 1;
}

uint32_t CFatFileContentReader::NextCluster(const CFsFAT& fs, uint32_t mode, uint32_t cluster) {
    switch (mode) {
        case kFollowChain:
            return fs.FatEntry(cluster);
        case kStandardRecovery:
            return cluster + 1;
        case kSmartRecovery: {
            // The first free cluster after this one; past the data area when
            // none is left.
            uint32_t a = cluster + 1;
            while (a <= fs.LastCluster() && fs.FatEntry(a) != 0) ++a;
            return a;
        }
        default:
            return cluster;
    }
}

uint32_t CFatFileContentReader::ClusterOf(uint32_t index) {
    if (index == 0) return startCluster_;
    if (index == lastIndex_ + 1) return NextCluster(*fs_, mode_, lastCluster_);
    uint32_t cluster = startCluster_;
    for (uint32_t i = 0; i < index; ++i) {
        cluster = NextCluster(*fs_, mode_, cluster);
        if (cluster < 2 || cluster > fs_->LastCluster()) break;
    }
    return cluster;
}

void CFatFileContentReader::FillWindow(uint32_t index, uint32_t cluster) {
    const uint32_t clusterBytes = fs_->BytesPerCluster();
    const uint64_t fileClusters = (file_->GetSize() + clusterBytes - 1) / clusterBytes;
    const uint32_t most = CClusterWindow::MostClusters(clusterBytes);
    // The run goes on while the next cluster of the file is the next one on
    // the volume, inside the data area and the file.
    uint32_t count = 1;
    uint32_t c = cluster;
    while (count < most && index + count < fileClusters) {
        uint32_t next = NextCluster(*fs_, mode_, c);
        if (next != c + 1 || !fs_->IsValidCluster(next)) break;
        c = next;
        ++count;
    }
    window_.Fill(*fs_, index, fs_->ClusterToSector(cluster), count);
    windowCluster_ = cluster;
}

void CFatFileContentReader::ReadCluster(uint32_t index, uint8_t* buffer) {
    const uint32_t clusterBytes = fs_->BytesPerCluster();
    uint32_t cluster;
    if (window_.Holds(index)) {
        cluster = windowCluster_ + static_cast<uint32_t>(index - window_.First());
    } else {
        cluster = ClusterOf(index);
        if (fs_->IsValidCluster(cluster)) {
            FillWindow(index, cluster);
        } else {
            std::memset(buffer, 0, clusterBytes);
            lastIndex_ = index;
            lastCluster_ = cluster;
            return;
        }
    }
    window_.Copy(index, buffer);
    lastIndex_ = index;
    lastCluster_ = cluster;
}
