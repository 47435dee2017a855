#include "fat/fat_table.h"

#include <algorithm>
#include <unordered_set>

#include "base/le.h"

namespace fat {

bool Table::Load(uint32_t entryBits, uint32_t bytesPerSector, uint64_t first, uint32_t sectors,
                 const SectorReader& read) {
    constexpr uint32_t kRunBytes = 1u << 20;
    Clear();
    if (bytesPerSector == 0) return false;
    entryBits_ = entryBits;
    switch (entryBits) {
        case 12: entry_ = &Table::Entry12; break;
        case 16: entry_ = &Table::Entry16; break;
        case 32: entry_ = &Table::Entry32; break;
        default: entry_ = &Table::NoEntry; break;
    }
    const uint32_t runSectors = std::max<uint32_t>(1, kRunBytes / bytesPerSector);
    for (uint32_t done = 0; done < sectors;) {
        uint32_t count = std::min(runSectors, sectors - done);
        size_t at = bytes_.size();
        bytes_.resize(at + size_t(count) * bytesPerSector);
        if (!read(first + done, count, bytes_.data() + at)) {
            Clear();
            return false;
        }
        done += count;
    }
    return true;
}

void Table::Clear() {
    bytes_.clear();
    bytes_.shrink_to_fit();
}

uint32_t Table::Entry12(uint32_t n) const {
    const uint64_t bit = uint64_t(n) * 12;
    if (bit / 8 + 2 > bytes_.size()) return 0;
    return (le::Get16(bytes_.data(), bytes_.size(), bit / 8) >> (bit % 8)) & 0xFFF;
}

uint32_t Table::Entry16(uint32_t n) const {
    return uint64_t(n) * 2 + 2 <= bytes_.size() ? le::Get16(bytes_.data(), bytes_.size(), size_t(n) * 2) : 0;
}

uint32_t Table::Entry32(uint32_t n) const {
    return uint64_t(n) * 4 + 4 <= bytes_.size() ? le::Get32(bytes_.data(), bytes_.size(), size_t(n) * 4) : 0;
}

template <Table::EntryReader reader>
uint32_t Table::CountNonZero(uint64_t end) const {
    uint32_t used = 0;
    for (uint64_t i = 0; i <= end; ++i) {
        if ((this->*reader)(static_cast<uint32_t>(i)) != 0) ++used;
    }
    return used;
}

uint32_t Table::CountUsed(uint32_t last) const {
    const uint64_t entries = EntryCount();
    if (entries == 0) return 0;
    const uint64_t end = std::min<uint64_t>(last, entries - 1);
    switch (entryBits_) {
        case 12: return CountNonZero<&Table::Entry12>(end);
        case 16: return CountNonZero<&Table::Entry16>(end);
        case 32: return CountNonZero<&Table::Entry32>(end);
        default: return 0;
    }
}

std::vector<uint32_t> Table::ChainOf(uint32_t start, uint32_t lastCluster, size_t limit) const {
    std::vector<uint32_t> chain;
    std::unordered_set<uint32_t> seen;
    uint32_t c = start;
    while (c >= 2 && c <= lastCluster && chain.size() < limit && seen.insert(c).second) {
        chain.push_back(c);
        c = Entry(c);
    }
    return chain;
}

}  // namespace fat
