// An in-memory copy of a file allocation table: the entry of each cluster,
// 12, 16 or 32 bits wide (32 for exFAT too, whose entries use all 32 bits). Entries beyond the copy read as free.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace fat {

class Table {
public:
    // Reads `sectors` sectors from `first` on through `read`, in runs of at
    // most 1 MiB, so the copy grows only as far as the volume really holds
    // it. On a failed read the copy is left empty and false returned.
    using SectorReader = std::function<bool(uint64_t sector, uint32_t count, uint8_t* out)>;
    bool Load(uint32_t entryBits, uint32_t bytesPerSector, uint64_t first, uint32_t sectors,
              const SectorReader& read);
    void Clear();

    // The entry of cluster n as recorded (FAT32 entries keep their top four
    // bits); 0 for a free cluster and for one beyond the copy.
    uint32_t Entry(uint32_t n) const { return (this->*entry_)(n); }
    // How many entries the copy holds.
    uint64_t EntryCount() const { return entryBits_ == 0 ? 0 : uint64_t(bytes_.size()) * 8 / entryBits_; }
    // Entries 0 to `last` that are not 0.
    uint32_t CountUsed(uint32_t last) const;
    // The clusters of a chain from `start`, as the table links them: it ends
    // at the first number outside 2 to `lastCluster`, at the first cluster
    // met twice (a chain that loops back), or after `limit` clusters. The
    // FAT and exFAT walks both follow chains through this.
    std::vector<uint32_t> ChainOf(uint32_t start, uint32_t lastCluster, size_t limit) const;

private:
    // One reader per entry width, chosen when the table is loaded rather
    // than on every read.
    using EntryReader = uint32_t (Table::*)(uint32_t n) const;
    uint32_t Entry12(uint32_t n) const;
    uint32_t Entry16(uint32_t n) const;
    uint32_t Entry32(uint32_t n) const;
    uint32_t NoEntry(uint32_t) const { return 0; }
    template <EntryReader reader>
    uint32_t CountNonZero(uint64_t end) const;

    std::vector<uint8_t> bytes_;
    uint32_t entryBits_ = 0;
    EntryReader entry_ = &Table::NoEntry;
};

}  // namespace fat
