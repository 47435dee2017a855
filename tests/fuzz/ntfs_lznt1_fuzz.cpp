// Fuzzes LZNT1 expansion and the loading of compression units. The first
// input byte chooses:
//   even: the rest is one unit's packed bytes, expanded into a unit of a
//         size the byte picks (NTFS sizes and sizes no multiple of a chunk);
//   odd:  the next bytes give a unit size, a unit number and a run list,
//         and what follows is the volume those runs point into; the unit is
//         loaded as the content reader loads it.
// Whatever the bytes say, nothing is read or written outside its buffer (the
// sanitizers check), no position runs past the unit, and a unit that cannot
// be loaded is all zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ntfs/compression_unit.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs_runs.h"

namespace {

void Expand(const uint8_t* data, size_t size, uint8_t choice) {
    const size_t unit = choice & 0x80 ? (choice & 0x7E) * 37 + 1 : ((choice >> 1 & 0x3F) + 1) * 1024;
    // Exactly sized heap copies, so that a read past the packed bytes or a
    // write past the unit is caught.
    std::unique_ptr<uint8_t[]> packed(new uint8_t[size]);
    if (size != 0) std::memcpy(packed.get(), data, size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[unit]());
    if (lznt1::ExpandUnit(packed.get(), size, out.get(), unit) > unit) std::abort();
}

class InputVolume : public ntfsunit::IClusterSource {
public:
    InputVolume(const uint8_t* data, size_t size, uint32_t clusterBytes)
        : data_(data), clusters_(size / clusterBytes), clusterBytes_(clusterBytes) {}
    bool ReadClusters(uint64_t first, uint32_t count, uint8_t* out) override {
        // Cluster 1 stands for a bad sector: the read fails.
        if (first <= 1 && count > 1 - first) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* to = out + size_t(i) * clusterBytes_;
            if (first + i < clusters_) {
                std::memcpy(to, data_ + (first + i) * clusterBytes_, clusterBytes_);
            } else {
                std::memset(to, 0, clusterBytes_);
            }
        }
        return true;
    }

private:
    const uint8_t* data_;
    uint64_t clusters_;
    uint32_t clusterBytes_;
};

void LoadUnit(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const uint32_t unitClusters = 1u << (data[0] % (ntfsunit::kMaxCompressionUnit + 1));
    const uint32_t clusterBytes = 512u << (data[0] >> 4 & 3);
    const uint64_t unitIndex = data[1] % 16;
    const size_t runBytes = std::min<size_t>(data[2], size - 3);
    DataRuns runs;
    ntfsruns::DecodeRuns(data + 3, runBytes, runs);
    InputVolume volume(data + 3 + runBytes, size - 3 - runBytes, clusterBytes);
    std::vector<uint8_t> unit(size_t(unitClusters) * clusterBytes), scratch(unit.size());
    if (!ntfsunit::LoadUnit(runs, unitClusters, clusterBytes, unitIndex, volume, unit, scratch)) {
        for (uint8_t b : unit) {
            if (b != 0) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    if (data[0] & 1) {
        LoadUnit(data + 1, size - 1);
    } else {
        Expand(data + 1, size - 1, data[0]);
    }
    return 0;
}
