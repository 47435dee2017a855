/*
 * Keeps a sparse bit set: the upper bits of a cluster number pick a page, the low 15 a bit within
 * it.
 */
#include "model/cluster_set.h"

bool CClusterSet::Insert(uint32_t cluster) {
    const size_t page = cluster >> kPageShift;
    if (page >= pages_.size()) pages_.resize(page + 1);
    // The trailing () zeroes the new page, so its other clusters still read as absent.
    if (!pages_[page]) pages_[page].reset(new uint64_t[kWordsPerPage]());
    const uint32_t bit = cluster & ((1u << kPageShift) - 1);
    uint64_t& word = pages_[page][bit / 64];
    const uint64_t mask = uint64_t(1) << (bit % 64);
    if ((word & mask) != 0) return false;
    word |= mask;
    return true;
}

bool CClusterSet::Contains(uint32_t cluster) const {
    const size_t page = cluster >> kPageShift;
    if (page >= pages_.size() || !pages_[page]) return false;
    const uint32_t bit = cluster & ((1u << kPageShift) - 1);
    return (pages_[page][bit / 64] & (uint64_t(1) << (bit % 64))) != 0;
}
