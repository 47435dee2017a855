#include "ntfs/compression_unit.h"

#include <algorithm>
#include <cstring>

#include "ntfs/lznt1.h"

namespace ntfsunit {

bool LoadUnit(const DataRuns& runs, uint32_t unitClusters, uint32_t clusterBytes, uint64_t unitIndex,
              IClusterSource& source, std::vector<uint8_t>& unit, std::vector<uint8_t>& scratch) {
    RunCursor cursor;
    return LoadUnit(runs, unitClusters, clusterBytes, unitIndex, source, unit, scratch, cursor);
}

bool LoadUnit(const DataRuns& runs, uint32_t unitClusters, uint32_t clusterBytes, uint64_t unitIndex,
              IClusterSource& source, std::vector<uint8_t>& unit, std::vector<uint8_t>& scratch,
              RunCursor& cursor) {
    const size_t unitBytes = size_t(unitClusters) * clusterBytes;
    if (unit.size() < unitBytes || scratch.size() < unitBytes || unitClusters == 0) return false;
    std::memset(unit.data(), 0, unitBytes);
    const uint64_t first = unitIndex * unitClusters;
    const uint64_t end = first + unitClusters;
    // A cursor past the wanted unit, or past the list, starts over.
    if (cursor.index > runs.size() || cursor.vcn > first) cursor = RunCursor();
    uint64_t vcn = cursor.vcn;
    uint32_t counted = 0;
    uint32_t real = 0;
    for (size_t r = cursor.index; r < runs.size(); ++r) {
        const DataRun& run = runs[r];
        const uint64_t runEnd = vcn + run.length;
        // Runs that end at or before the next unit are not needed again.
        if (runEnd <= end) {
            cursor.index = r + 1;
            cursor.vcn = runEnd;
        }
        if (runEnd > first) {
            // The part of this run inside the wanted unit.
            const uint64_t from = std::max(vcn, first);
            const uint32_t count = static_cast<uint32_t>(std::min(runEnd, end) - from);
            if (!run.IsSparse()) {
                // A run outside every volume (its start marked as the
                // largest number) must not wrap around to real clusters.
                uint64_t at = 0;
                if (__builtin_add_overflow(run.firstCluster, from - vcn, &at)) at = UINT64_MAX;
                if (!source.ReadClusters(at, count,
                                         unit.data() + size_t(real) * clusterBytes)) {
                    std::memset(unit.data(), 0, unitBytes);
                    return false;
                }
                real += count;
            }
            counted += count;
        }
        vcn = runEnd;
        if (vcn >= end) break;
    }
    if (counted < unitClusters) {
        std::memset(unit.data(), 0, unitBytes);
        return false;
    }
    if (real != 0 && real < unitClusters) {
        std::memset(scratch.data(), 0, unitBytes);
        lznt1::ExpandUnit(unit.data(), size_t(real) * clusterBytes, scratch.data(), unitBytes);
        std::memcpy(unit.data(), scratch.data(), unitBytes);
    }
    return true;
}

}  // namespace ntfsunit
