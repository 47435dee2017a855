// Run lists of non-resident attributes: where on the volume each stretch of
// an attribute's clusters lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One run: `length` clusters from `firstCluster`; first cluster 0 marks a
// sparse run, which has no clusters on disk.
struct DataRun {
    uint64_t firstCluster = 0;
    uint32_t length = 0;

    bool IsSparse() const { return firstCluster == 0; }
};

using DataRuns = std::vector<DataRun>;

namespace ntfsruns {

// Decodes a run list of `count` bytes and appends its runs to `runs`. A run
// header whose length or offset field is wider than 8 bytes empties `runs`
// and fails. A header that announces more bytes than are left ends the list
// there (the partial run is dropped). True when at least one run was decoded.
// Running cluster numbers are kept in a wider type, so a list whose offsets
// wrap around or go below cluster 0 yields runs that lie outside any volume
// (see ClustersInsideVolume) rather than wrapped numbers. A length beyond
// 32 bits is held at 2^32 - 1.
bool DecodeRuns(const uint8_t* bytes, size_t count, DataRuns& runs);

// The part of `run` that lies inside a volume of `clusterCount` clusters:
// the number of its clusters, from its first, that the volume holds. 0 for a
// sparse run and for one that starts beyond the volume.
uint32_t ClustersInsideVolume(const DataRun& run, uint64_t clusterCount);

// Calls visit(cluster) for the on-disk clusters of `runs` in run order,
// sparse runs skipped, at most `limit` times; clusters beyond the volume are
// passed as UINT64_MAX. Returns how many were visited.
template <typename Visit>
uint64_t ForEachCluster(const DataRuns& runs, uint64_t clusterCount, uint64_t limit, Visit&& visit) {
    uint64_t done = 0;
    for (const DataRun& run : runs) {
        if (run.IsSparse()) continue;
        uint32_t inside = ClustersInsideVolume(run, clusterCount);
        for (uint32_t i = 0; i < run.length; ++i) {
            if (done >= limit) return done;
            visit(i < inside ? run.firstCluster + i : UINT64_MAX);
            ++done;
        }
    }
    return done;
}

}  // namespace ntfsruns
