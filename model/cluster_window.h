// The read-ahead window of the content readers: clusters of a file that lie
// one after another on the volume, up to 1 MiB of them, read at once. Where
// that read fails (a bad sector somewhere in the run), each cluster is read
// on its own and, where that fails too, sector by sector, so that only what
// cannot be read becomes zeros. A file's content never needs more memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/file_system.h"

class CClusterWindow {
public:
    static constexpr uint32_t kWindowBytes = 1u << 20;

    // The most clusters of `clusterBytes` bytes one window holds.
    static uint32_t MostClusters(uint32_t clusterBytes) { return std::max<uint32_t>(1, kWindowBytes / clusterBytes); }

    // Reads `count` clusters (1 to MostClusters) of `fs` from sector
    // `firstSector` on, as the file's clusters from `index` on.
    void Fill(CMediaFileSystem& fs, uint64_t index, uint64_t firstSector, uint32_t count) {
        clusterBytes_ = fs.BytesPerCluster();
        count = std::min(std::max<uint32_t>(count, 1), MostClusters(clusterBytes_));
        bytes_.resize(size_t(MostClusters(clusterBytes_)) * clusterBytes_);
        const uint32_t spc = fs.SectorsPerCluster();
        if (!fs.ReadSectors(firstSector, count * spc, bytes_.data())) {
            for (uint32_t i = 0; i < count; ++i) {
                fs.ReadSectorsTolerant(firstSector + uint64_t(i) * spc, spc, bytes_.data() + size_t(i) * clusterBytes_);
            }
        }
        first_ = index;
        count_ = count;
    }
    // An empty window: nothing is held.
    void Empty(uint64_t index) {
        first_ = index;
        count_ = 0;
    }
    bool Holds(uint64_t index) const { return count_ != 0 && index >= first_ && index - first_ < count_; }
    // Copies the file's cluster `index`, which the window holds.
    void Copy(uint64_t index, uint8_t* buffer) const {
        std::memcpy(buffer, bytes_.data() + size_t(index - first_) * clusterBytes_, clusterBytes_);
    }
    uint64_t First() const { return first_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t first_ = 0;
    uint32_t count_ = 0;
    uint32_t clusterBytes_ = 0;
};
