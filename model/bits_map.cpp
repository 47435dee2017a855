#include "model/bits_map.h"

#include <algorithm>
#include <cstddef>

uint32_t CBitsMap::CountBits(bool value) const {
    uint32_t ones = 0;
    uint32_t limit = std::min<uint64_t>(count_, uint64_t(bytes_.size()) * 8);
    uint32_t whole = limit / 8;
    for (uint32_t i = 0; i < whole; ++i) ones += static_cast<uint32_t>(__builtin_popcount(bytes_[i]));
    for (uint32_t i = whole * 8; i < limit; ++i) ones += GetBit(i) ? 1 : 0;
    return value ? ones : limit - ones;
}

void CBitsMap::Assign(std::vector<uint8_t> bytes, uint32_t count) {
    bytes_ = std::move(bytes);
    if (uint64_t(count) > uint64_t(bytes_.size()) * 8) count = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(bytes_.size()) * 8, UINT32_MAX));
    count_ = count;
    if (bytes_.size() < size_t(count_) / 8 + 1) bytes_.resize(size_t(count_) / 8 + 1, 0);
    ranksValid_ = false;
}

uint64_t CBitsMap::OnesInBytes(size_t from, size_t to) const {
    uint64_t ones = 0;
    size_t i = from;
    for (; i < to && i % 8 != 0; ++i) ones += static_cast<uint64_t>(__builtin_popcount(bytes_[i]));
    for (; to - i >= 8; i += 8) {
        uint64_t word = 0;
        for (size_t k = 0; k < 8; ++k) word |= uint64_t(bytes_[i + k]) << (8 * k);
        ones += static_cast<uint64_t>(__builtin_popcountll(word));
    }
    for (; i < to; ++i) ones += static_cast<uint64_t>(__builtin_popcount(bytes_[i]));
    return ones;
}

uint64_t CBitsMap::RankOf(uint64_t index) const {
    if (!ranksValid_) {
        ranks_.assign(bytes_.size() / kRankBlockBytes + 1, 0);
        uint64_t ones = 0;
        for (size_t block = 0; block < ranks_.size(); ++block) {
            ranks_[block] = static_cast<uint32_t>(ones);
            const size_t from = block * kRankBlockBytes;
            ones += OnesInBytes(from, std::min(bytes_.size(), from + kRankBlockBytes));
        }
        ranksValid_ = true;
    }
    index = std::min<uint64_t>(index, uint64_t(bytes_.size()) * 8);
    const size_t byte = static_cast<size_t>(index / 8);
    const size_t block = byte / kRankBlockBytes;
    uint64_t ones = ranks_[block] + OnesInBytes(block * kRankBlockBytes, byte);
    if (index % 8 != 0) ones += static_cast<uint64_t>(__builtin_popcount(bytes_[byte] & ((1u << (index % 8)) - 1)));
    return ones;
}

uint64_t CBitsMap::CountSetInRange(uint64_t first, uint64_t count) const {
    if (first >= count_) return 0;
    const uint64_t end = std::min<uint64_t>(count_, first + std::min<uint64_t>(count, count_));
    return RankOf(end) - RankOf(first);
}
