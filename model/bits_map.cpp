/*
 * Counts the set bits of a packed array, over the whole map or over a range. A range is first
 * clamped to the bits held; a short one is then walked directly, while a longer one is the
 * difference of two prefix counts. Those prefix counts are built by the first long query and
 * reused while ranksValid_ stays true, so whatever changes bytes_ must clear that flag.
 */
#include "model/bits_map.h"

#include <algorithm>
#include <cstddef>

namespace {

// Set bits of a word, in plain arithmetic: the compiler's own call is a
// table walk in the runtime library on processors it may not assume have an
// instruction for it.
inline uint64_t Ones(uint64_t word) {
    // Sums the bits in pairs, then in fours, then in bytes; the multiplication adds the eight byte
    // counts into the top byte, where their maximum of 64 fits. For 0xFF the low byte goes 0xAA,
    // 0x44, 0x08.
    word -= (word >> 1) & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (word * 0x0101010101010101ull) >> 56;
}

inline uint64_t LoadWord(const uint8_t* p) {
    uint64_t word = 0;
    for (size_t k = 0; k < 8; ++k) word |= uint64_t(p[k]) << (8 * k);
    return word;
}

// Ranges up to this many bits are counted bit by bit rather than through the
// block counts: most runs of a file are short.
constexpr uint64_t kDirectBits = 4096;

}  // namespace

uint32_t CBitsMap::CountBits(bool value) const {
    uint32_t ones = 0;
    uint32_t limit = std::min<uint64_t>(count_, uint64_t(bytes_.size()) * 8);
    uint32_t whole = limit / 8;
    ones += static_cast<uint32_t>(OnesInBytes(0, whole));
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
    for (; to - i >= 8; i += 8) ones += Ones(LoadWord(&bytes_[i]));
    for (; i < to; ++i) ones += Ones(bytes_[i]);
    return ones;
}

uint64_t CBitsMap::RankOf(uint64_t index) const {
    if (!ranksValid_) {
        // The extra entry gives an index at the very end of bytes_ a block to look up, even when
        // the size is a multiple of 512.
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
    // An index equal to all the bits held puts byte one past the end; index % 8 is then 0, so that
    // byte is not read.
    if (index % 8 != 0) ones += Ones(bytes_[byte] & ((1u << (index % 8)) - 1));
    return ones;
}

uint64_t CBitsMap::OnesInBits(uint64_t first, uint64_t end) const {
    uint64_t ones = 0;
    // For [5, 20) this takes bits 5 to 7, the next step byte 1 whole, and the last loop bits 16 to
    // 19.
    for (; first < end && first % 8 != 0; ++first) ones += (bytes_[first / 8] >> (first % 8)) & 1;
    const size_t from = static_cast<size_t>(first / 8);
    const size_t to = static_cast<size_t>(end / 8);
    if (from < to) ones += OnesInBytes(from, to);
    for (first = std::max(first, uint64_t(to) * 8); first < end; ++first) ones += (bytes_[first / 8] >> (first % 8)) & 1;
    return ones;
}

uint64_t CBitsMap::CountSetInRange(uint64_t first, uint64_t count) const {
    const uint64_t held = std::min<uint64_t>(count_, uint64_t(bytes_.size()) * 8);
    if (first >= held) return 0;
    // Capping count at count_ keeps the sum from wrapping when a caller passes a huge count.
    const uint64_t end = std::min<uint64_t>(held, first + std::min<uint64_t>(count, count_));
    if (end - first <= kDirectBits) return OnesInBits(first, end);
    return RankOf(end) - RankOf(first);
}
