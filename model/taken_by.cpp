#include "model/taken_by.h"

#include <algorithm>

void CTakenByMap::Add(uint64_t first, uint64_t count, uint32_t owner) {
    while (count != 0) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
        // A run that goes on from the owner's last one extends it: chains
        // of a file written in one piece give one extent, not one per cluster.
        if (!extents_.empty() && extents_.back().owner == owner &&
            extents_.back().first + extents_.back().count == first && extents_.back().count <= UINT32_MAX - part) {
            extents_.back().count += part;
        } else {
            extents_.push_back({first, part, owner});
        }
        first += part;
        count -= part;
    }
}

void CTakenByMap::Finish() {
    std::sort(extents_.begin(), extents_.end(), [](const Extent& a, const Extent& b) {
        return a.first != b.first ? a.first < b.first : a.owner < b.owner;
    });
    extents_.shrink_to_fit();
    reach_.resize(extents_.size());
    reach_.shrink_to_fit();
    uint64_t reach = 0;
    for (size_t i = 0; i < extents_.size(); ++i) {
        reach = std::max(reach, extents_[i].first + extents_[i].count);
        reach_[i] = reach;
    }
}

void CTakenByMap::Clear() {
    std::vector<Extent>().swap(extents_);
    std::vector<uint64_t>().swap(reach_);
}

void CTakenByMap::OwnersOf(uint64_t first, uint64_t count, std::vector<uint32_t>& owners) const {
    if (count == 0 || extents_.empty()) return;
    const uint64_t end = first + count < first ? UINT64_MAX : first + count;
    // The extents that start before the range's end, walked back while some
    // extent at or before them still reaches into the range.
    size_t i = static_cast<size_t>(
        std::lower_bound(extents_.begin(), extents_.end(), end, [](const Extent& e, uint64_t v) { return e.first < v; }) -
        extents_.begin());
    const size_t before = owners.size();
    while (i > 0 && reach_[i - 1] > first) {
        --i;
        const Extent& e = extents_[i];
        if (e.first + e.count > first) owners.push_back(e.owner);
    }
    std::sort(owners.begin() + static_cast<long>(before), owners.end());
    owners.erase(std::unique(owners.begin() + static_cast<long>(before), owners.end()), owners.end());
}

bool CTakenByMap::OwnerOf(uint64_t cluster, uint32_t& owner) const {
    std::vector<uint32_t> owners;
    OwnersOf(cluster, 1, owners);
    if (owners.empty()) return false;
    owner = owners.front();
    return true;
}
