// Compression units of a compressed NTFS file: its clusters taken in groups
// of 16 (1 << compression unit), each group stored as 16 real clusters, all
// sparse, or as a few real clusters of LZNT1 chunks followed by sparse ones.
// Loading one unit needs only the run list and a way to read clusters, so
// it is kept apart from the scanner.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/ntfs_runs.h"

namespace ntfsunit {

// The largest compression unit read: NTFS writes 4 (16 clusters). A larger
// field would make one unit, and the buffer it needs, grow without bound
// (up to 2^65535 clusters); a file that claims one is not read at all.
constexpr uint16_t kMaxCompressionUnit = 4;

// Where the real clusters of a unit come from.
class IClusterSource {
public:
    virtual ~IClusterSource() = default;
    // `count` clusters from volume cluster `first` into `out` with one read;
    // clusters the volume does not hold arrive as zeros. False when the
    // read failed.
    virtual bool ReadClusters(uint64_t first, uint32_t count, uint8_t* out) = 0;
};

// Loads unit number `unitIndex` (file clusters unitIndex * unitClusters
// onward) into `unit`, which must hold unitClusters * clusterBytes bytes;
// `scratch` is working space of the same size. The runs are cut into units
// in file order; the real clusters of the wanted unit are read, one read per
// run part, and packed at the buffer's start. All real: the unit is stored
// as it is. None: all sparse, zeros. Some: LZNT1 chunks, expanded. False
// when the runs end before the unit is complete or a read fails; `unit` is
// then all zeros.
bool LoadUnit(const DataRuns& runs, uint32_t unitClusters, uint32_t clusterBytes, uint64_t unitIndex,
              IClusterSource& source, std::vector<uint8_t>& unit, std::vector<uint8_t>& scratch);

// A place in a run list kept between loads: the run at `index` starts at
// file cluster `vcn`. Units read in order then cost the runs they touch,
// not a walk of the list from its start each time; a unit before the place
// starts the walk again from the first run.
struct RunCursor {
    size_t index = 0;
    uint64_t vcn = 0;
};

// LoadUnit, walking the runs from `cursor` and leaving it at the first run
// that reaches into the next unit.
bool LoadUnit(const DataRuns& runs, uint32_t unitClusters, uint32_t clusterBytes, uint64_t unitIndex,
              IClusterSource& source, std::vector<uint8_t>& unit, std::vector<uint8_t>& scratch,
              RunCursor& cursor);

}  // namespace ntfsunit
