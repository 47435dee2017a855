#include "model/bits_map.h"

#include <algorithm>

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
}

uint64_t CBitsMap::CountSetInRange(uint64_t first, uint64_t count) const {
    if (first >= count_) return 0;
    uint64_t end = std::min<uint64_t>(count_, first + std::min<uint64_t>(count, count_));
    uint64_t ones = 0;
    uint64_t i = first;
    for (; i < end && i % 8 != 0; ++i) ones += GetBit(static_cast<uint32_t>(i)) ? 1 : 0;
    for (; end - i >= 8; i += 8) ones += static_cast<uint64_t>(__builtin_popcount(bytes_[i / 8]));
    for (; i < end; ++i) ones += GetBit(static_cast<uint32_t>(i)) ? 1 : 0;
    return ones;
}
