// Sets of cluster numbers that the folder walks keep: which clusters were
// parsed already in this scan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A set of cluster numbers: one bit per cluster, in pages of 32,768
// clusters made when a cluster in them is first added, so that it takes
// memory only near the clusters it holds (at most one bit per cluster of
// the volume, as the allocation bitmap does).
class CClusterSet {
public:
    // True when `cluster` was not in the set; it is now.
    bool Insert(uint32_t cluster);
    bool Contains(uint32_t cluster) const;
    void Clear() { pages_.clear(); }

private:
    static constexpr uint32_t kPageShift = 15;
    static constexpr uint32_t kWordsPerPage = (1u << kPageShift) / 64;
    std::vector<std::unique_ptr<uint64_t[]>> pages_;
};
