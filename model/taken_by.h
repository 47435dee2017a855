// Which live file owns a cluster: the extents of every existing file and
// folder of a volume, sorted by their first cluster, each naming its owner
// by a number the scanner gives (an index into its list of live objects, or
// an MFT record). Built once per scanned tree, on the first question; an
// extent costs 24 bytes (its place, its length, its owner and the furthest
// end of the extents before it), whatever the owner's path, which is made
// only when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CTakenByMap {
public:
    // `count` clusters from `first` belong to `owner`. Lengths above 32 bits
    // are split.
    void Add(uint64_t first, uint64_t count, uint32_t owner);
    // Sorts the extents; the map answers only after this.
    void Finish();
    void Clear();

    // Appends to `owners` the owners of any cluster of [first, first +
    // count), each once, in ascending order of owner. Extents of one owner
    // may overlap those of another on a damaged volume: all are named.
    void OwnersOf(uint64_t first, uint64_t count, std::vector<uint32_t>& owners) const;
    // The owner of one cluster with the lowest number, or false.
    bool OwnerOf(uint64_t cluster, uint32_t& owner) const;

    size_t ExtentCount() const { return extents_.size(); }
    // Bytes the map holds (its vectors' capacity).
    size_t MemoryBytes() const { return extents_.capacity() * sizeof(Extent) + reach_.capacity() * sizeof(uint64_t); }

private:
    struct Extent {
        uint64_t first;
        uint32_t count;
        uint32_t owner;
    };
    std::vector<Extent> extents_;
    // reach_[i]: the highest end (first + count) of extents 0 to i, which
    // bounds how far back a search for overlapping extents must look.
    std::vector<uint64_t> reach_;
};
