// A fixed-length array of bits: the cluster-use map of one file, and the
// NTFS volume's allocation bitmap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class IBitsMap {
public:
    virtual ~IBitsMap() = default;
    // False for any index at or beyond the bit count.
    virtual bool GetBit(uint32_t index) const = 0;
    // How many of the bits equal `value`.
    virtual uint32_t CountBits(bool value) const = 0;
};

// Bit i lives in byte i / 8 at position i mod 8, least significant first. The
// vector holds count / 8 + 1 bytes.
class CBitsMap : public IBitsMap {
public:
    CBitsMap() = default;
    explicit CBitsMap(uint32_t count) { Resize(count); }

    bool GetBit(uint32_t index) const override {
        if (index >= count_ || index / 8 >= bytes_.size()) return false;
        return (bytes_[index / 8] >> (index % 8)) & 1;
    }
    uint32_t CountBits(bool value) const override;

    void Resize(uint32_t count) {
        count_ = count;
        bytes_.assign(count / 8 + 1, 0);
        ranksValid_ = false;
    }
    void SetBit(uint32_t index) {
        if (index < count_) bytes_[index / 8] |= static_cast<uint8_t>(1u << (index % 8));
        ranksValid_ = false;
    }
    void ClearBit(uint32_t index) {
        if (index < count_) bytes_[index / 8] &= static_cast<uint8_t>(~(1u << (index % 8)));
        ranksValid_ = false;
    }
    void SetAll() {
        std::fill(bytes_.begin(), bytes_.end(), 0xFF);
        ranksValid_ = false;
    }
    // Takes `bytes` as the map's content; the count is cut to the bits they
    // hold.
    void Assign(std::vector<uint8_t> bytes, uint32_t count);
    // How many of the `count` bits from `first` are set; bits at or beyond
    // the bit count are not. After the first call on a map that has not
    // changed since, a range of any length costs about as much as a short
    // one: the counts of whole blocks are kept.
    uint64_t CountSetInRange(uint64_t first, uint64_t count) const;
    void Clear() {
        bytes_.clear();
        ranksValid_ = false;
    }
    uint32_t Count() const { return count_; }

private:
    // Set bits before bit `index` (at most the bits held).
    uint64_t RankOf(uint64_t index) const;
    // Set bits of whole bytes [from, to).
    uint64_t OnesInBytes(size_t from, size_t to) const;
    // Set bits [first, end), all within the bits held, one by one.
    uint64_t OnesInBits(uint64_t first, uint64_t end) const;

    std::vector<uint8_t> bytes_;
    uint32_t count_ = 0;
    // Set bits before each block of kRankBlockBytes bytes, made when a range
    // is first counted after a change.
    static constexpr size_t kRankBlockBytes = 512;
    mutable std::vector<uint32_t> ranks_;
    mutable bool ranksValid_ = false;
};
