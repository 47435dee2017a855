// An exFAT volume built in memory for tests: 512-byte sectors, one FAT at
// sector 24, the allocation bitmap in cluster 2, a small up-case table in
// cluster 3 and the root folder in clusters 4 to 7 (its entries run on from
// one cluster into the next). Entry sets are written with
// their checksums and name hashes as a formatter would; Finish() writes the
// boot region and its backup with their checksums.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

struct ExfatSet {
    std::u16string name;
    uint16_t attributes = 0x20;
    uint32_t first = 0;
    uint64_t length = 0;
    uint64_t valid = UINT64_MAX;  // UINT64_MAX: the data length
    bool noFatChain = false;
    bool erased = false;
    uint32_t modified = (44u << 25) | (6u << 21) | (1u << 16) | (13u << 11) | (45u << 5) | 5u;  // 2024-06-01 13:45:10
    uint8_t modified10ms = 0;
    uint8_t modifiedOffset = 0;
};

class ExfatBuilder {
public:
    static constexpr uint32_t kBitmapCluster = 2;
    static constexpr uint32_t kUpcaseCluster = 3;
    static constexpr uint32_t kRootCluster = 4;
    static constexpr uint32_t kFatOffset = 24;

    // With `fats` 2 the second FAT follows the first; SetFat writes to
    // both.
    ExfatBuilder(uint32_t clusters, uint32_t clusterShift, uint32_t fats = 1)
        : clusters_(clusters), shift_(clusterShift), fats_(fats) {
        fatLength_ = ((clusters + 2) * 4 + 511) / 512;
        heap_ = kFatOffset + uint64_t(fatLength_) * fats_;
        volumeSectors_ = heap_ + (uint64_t(clusters) << shift_);
        bytes.assign(size_t(volumeSectors_) * 512, 0);
        SetFat(0, 0xFFFFFFF8);
        SetFat(1, 0xFFFFFFFF);
        // System files: each one cluster.
        for (uint32_t c : {kBitmapCluster, kUpcaseCluster}) {
            SetFat(c, 0xFFFFFFFF);
            Use(c);
        }
        Chain({kRootCluster, 5, 6, 7});
        for (uint32_t c = kRootCluster; c <= 7; ++c) Use(c);
        // The up-case table: 'a'..'z' to 'A'..'Z', identity around them.
        std::vector<uint16_t> table = {0xFFFF, 97};
        for (uint16_t u = 'a'; u <= 'z'; ++u) table.push_back(static_cast<uint16_t>(u - 32));
        table.push_back(0xFFFF);
        table.push_back(static_cast<uint16_t>(65535 - 123));
        upcase_.clear();
        for (uint16_t u : table) {
            upcase_.push_back(static_cast<uint8_t>(u & 0xFF));
            upcase_.push_back(static_cast<uint8_t>(u >> 8));
        }
        std::memcpy(&bytes[ClusterOffset(kUpcaseCluster)], upcase_.data(), upcase_.size());
        // The root: bitmap, up-case table, label.
        size_t root = ClusterOffset(kRootCluster);
        uint8_t* e = &bytes[root];
        e[0] = 0x81;
        Put32(bytes, root + 0x14, kBitmapCluster);
        Put64(root + 0x18, (clusters + 7) / 8);
        e = &bytes[root + 32];
        e[0] = 0x82;
        Put32(bytes, root + 32 + 0x04, UpcaseChecksum());
        Put32(bytes, root + 32 + 0x14, kUpcaseCluster);
        Put64(root + 32 + 0x18, upcase_.size());
        e = &bytes[root + 64];
        e[0] = 0x83;
        const char16_t label[] = u"BUILT";
        e[1] = 5;
        for (int i = 0; i < 5; ++i) Put16(bytes, root + 64 + 2 + 2 * i, label[i]);
        slots_[kRootCluster] = 3;
    }

    uint32_t ClusterBytes() const { return 512u << shift_; }
    uint32_t LastCluster() const { return clusters_ + 1; }
    uint64_t HeapOffset() const { return heap_; }
    size_t ClusterOffset(uint32_t c) const { return size_t(heap_ + (uint64_t(c - 2) << shift_)) * 512; }

    void Put64(size_t off, uint64_t v) {
        Put32(bytes, off, static_cast<uint32_t>(v));
        Put32(bytes, off + 4, static_cast<uint32_t>(v >> 32));
    }
    void SetFat(uint32_t n, uint32_t value) {
        for (uint32_t f = 0; f < fats_; ++f) SetFatIn(f, n, value);
    }
    void SetFatIn(uint32_t fat, uint32_t n, uint32_t value) {
        Put32(bytes, (size_t(kFatOffset) + size_t(fat) * fatLength_) * 512 + size_t(n) * 4, value);
    }
    void Chain(const std::vector<uint32_t>& clusters) {
        for (size_t i = 0; i + 1 < clusters.size(); ++i) SetFat(clusters[i], clusters[i + 1]);
        SetFat(clusters.back(), 0xFFFFFFFF);
    }
    // Marks a cluster in use in the allocation bitmap.
    void Use(uint32_t c) { bytes[ClusterOffset(kBitmapCluster) + (c - 2) / 8] |= static_cast<uint8_t>(1u << ((c - 2) % 8)); }
    void Free(uint32_t c) { bytes[ClusterOffset(kBitmapCluster) + (c - 2) / 8] &= static_cast<uint8_t>(~(1u << ((c - 2) % 8))); }
    // Fills a cluster with a byte pattern that names it.
    void Mark(uint32_t c) {
        for (uint32_t i = 0; i < ClusterBytes(); ++i) bytes[ClusterOffset(c) + i] = Pattern(c, i);
    }
    static uint8_t Pattern(uint32_t cluster, uint32_t i) { return static_cast<uint8_t>(cluster * 7 + i / 64 + 1); }
    // The expected bytes of `size` bytes read along `clusters` (0: zeros).
    std::string Expected(const std::vector<uint32_t>& clusters, uint64_t size) const {
        std::string out;
        for (uint32_t c : clusters) {
            for (uint32_t i = 0; i < ClusterBytes() && out.size() < size; ++i) {
                out.push_back(c == 0 ? '\0' : static_cast<char>(Pattern(c, i)));
            }
        }
        return out;
    }

    uint16_t UpcaseUnit(char16_t u) const { return u >= 'a' && u <= 'z' ? static_cast<uint16_t>(u - 32) : u; }
    uint16_t NameHash(const std::u16string& name) const {
        uint16_t h = 0;
        for (char16_t c : name) {
            uint16_t u = UpcaseUnit(c);
            for (uint8_t b : {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)}) {
                h = static_cast<uint16_t>(((h & 1) ? 0x8000 : 0) + (h >> 1) + b);
            }
        }
        return h;
    }
    uint32_t UpcaseChecksum() const {
        uint32_t s = 0;
        for (uint8_t b : upcase_) s = ((s & 1) ? 0x80000000u : 0u) + (s >> 1) + b;
        return s;
    }

    // The bytes of an entry set, its checksum computed over the in-use form.
    std::vector<uint8_t> SetBytes(const ExfatSet& s) const {
        const size_t nameEntries = (s.name.size() + 14) / 15;
        std::vector<uint8_t> v((2 + nameEntries) * 32, 0);
        v[0] = 0x85;
        v[1] = static_cast<uint8_t>(1 + nameEntries);
        v[4] = static_cast<uint8_t>(s.attributes);
        v[5] = static_cast<uint8_t>(s.attributes >> 8);
        auto put32 = [&](size_t off, uint32_t x) {
            for (int i = 0; i < 4; ++i) v[off + i] = static_cast<uint8_t>(x >> (8 * i));
        };
        auto put64 = [&](size_t off, uint64_t x) {
            put32(off, static_cast<uint32_t>(x));
            put32(off + 4, static_cast<uint32_t>(x >> 32));
        };
        put32(0x08, s.modified);
        put32(0x0C, s.modified);
        put32(0x10, s.modified);
        v[0x15] = s.modified10ms;
        v[0x17] = s.modifiedOffset;
        uint8_t* st = &v[32];
        st[0] = 0xC0;
        st[1] = static_cast<uint8_t>(0x01 | (s.noFatChain ? 0x02 : 0));
        st[3] = static_cast<uint8_t>(s.name.size());
        uint16_t hash = NameHash(s.name);
        st[4] = static_cast<uint8_t>(hash);
        st[5] = static_cast<uint8_t>(hash >> 8);
        put64(32 + 0x08, s.valid == UINT64_MAX ? s.length : s.valid);
        put32(32 + 0x14, s.first);
        put64(32 + 0x18, s.length);
        for (size_t i = 0; i < nameEntries; ++i) v[64 + i * 32] = 0xC1;
        for (size_t i = 0; i < s.name.size(); ++i) {
            size_t off = 64 + (i / 15) * 32 + 2 + (i % 15) * 2;
            v[off] = static_cast<uint8_t>(s.name[i]);
            v[off + 1] = static_cast<uint8_t>(s.name[i] >> 8);
        }
        uint16_t sum = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (i == 2 || i == 3) continue;
            sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + v[i]);
        }
        v[2] = static_cast<uint8_t>(sum);
        v[3] = static_cast<uint8_t>(sum >> 8);
        if (s.erased) {
            for (size_t i = 0; i < v.size(); i += 32) v[i] &= 0x7F;
        }
        return v;
    }

    // Writes a set into the next free slots of a folder's first cluster;
    // the byte offset of its File entry.
    size_t Add(uint32_t folder, const ExfatSet& s) {
        std::vector<uint8_t> v = SetBytes(s);
        size_t off = ClusterOffset(folder) + slots_[folder] * 32;
        std::memcpy(&bytes[off], v.data(), v.size());
        slots_[folder] += v.size() / 32;
        return off;
    }
    // Fills the rest of a folder's first cluster with orphan name entries,
    // so that no end mark stops the folder there.
    void Pad(uint32_t folder) {
        for (size_t& slot = slots_[folder]; slot < ClusterBytes() / 32; ++slot) bytes[ClusterOffset(folder) + slot * 32] = 0x41;
    }
    // A file's or folder's clusters: linked in the FAT (unless contiguous)
    // and marked in use (unless erased).
    void Allocate(const std::vector<uint32_t>& clusters, bool chain, bool inUse) {
        if (chain) Chain(clusters);
        for (uint32_t c : clusters) {
            if (inUse) Use(c);
        }
    }

    // Writes the main and backup boot regions.
    void Finish() {
        std::vector<uint8_t> region(12 * 512, 0);
        region[0] = 0xEB;
        region[1] = 0x76;
        region[2] = 0x90;
        std::memcpy(&region[3], "EXFAT   ", 8);
        auto put = [&](size_t off, uint64_t x, int n) {
            for (int i = 0; i < n; ++i) region[off + i] = static_cast<uint8_t>(x >> (8 * i));
        };
        put(0x48, volumeSectors_, 8);
        put(0x50, kFatOffset, 4);
        put(0x54, fatLength_, 4);
        put(0x58, heap_, 4);
        put(0x5C, clusters_, 4);
        put(0x60, kRootCluster, 4);
        put(0x64, serial, 4);
        put(0x68, 0x0100, 2);
        put(0x6A, volumeFlags, 2);
        region[0x6C] = 9;
        region[0x6D] = static_cast<uint8_t>(shift_);
        region[0x6E] = static_cast<uint8_t>(fats_);
        region[0x6F] = 0x80;
        region[0x70] = percentInUse;
        put(0x1FE, 0xAA55, 2);
        for (int s = 1; s <= 8; ++s) put(size_t(s) * 512 + 508, 0xAA550000u, 4);
        uint32_t sum = 0;
        for (size_t i = 0; i < 11 * 512; ++i) {
            if (i == 0x6A || i == 0x6B || i == 0x70) continue;
            sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
        }
        for (size_t off = 11 * 512; off < 12 * 512; off += 4) put(off, sum, 4);
        std::memcpy(&bytes[0], region.data(), region.size());
        std::memcpy(&bytes[12 * 512], region.data(), region.size());
    }

    std::vector<uint8_t> bytes;
    uint32_t serial = 0x1234ABCD;
    uint16_t volumeFlags = 0;
    uint8_t percentInUse = 7;

private:
    uint32_t clusters_;
    uint32_t shift_;
    uint32_t fats_;
    uint32_t fatLength_;
    uint64_t heap_;
    uint64_t volumeSectors_;
    std::vector<uint8_t> upcase_;
    std::map<uint32_t, size_t> slots_;
};

}  // namespace testing_support
