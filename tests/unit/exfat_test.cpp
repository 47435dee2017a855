// The exFAT scanner over volumes built in memory: the boot region and its
// backup, time stamps, entry sets good and bad, the listing with erased
// files and folders, hostile chains and folders, and the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "exfat/exfat_boot.h"
#include "exfat/exfat_entries.h"
#include "exfat/exfat_fs.h"
#include "exfat/exfat_reader.h"
#include "exfat/exfat_time.h"
#include "exfat/exfat_upcase.h"
#include "exfat/exfat_walk.h"
#include "fat/fat_fs.h"
#include "plugin/operation.h"
#include "model/content_reader.h"
#include "recovery/file_writer.h"
#include "exfat_builder.h"
#include "exfat_manifest.h"
#include "json_lite.h"
#include "image_fixture.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;

// 2024-06-01 13:45:10 as a UTC file time.
constexpr uint64_t kJune1st = 133617231100000000ull;

uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
    return (uint32_t(y - 1980) << 25) | (uint32_t(mo) << 21) | (uint32_t(d) << 16) | (uint32_t(h) << 11) |
           (uint32_t(mi) << 5) | uint32_t(s / 2);
}

struct Volume {
    explicit Volume(ExfatBuilder& b) : media(b.bytes), fs(&media, &op) { scanned = fs.IsValid() && fs.Scan(); }
    CExfatFsFile* Find(const std::u16string& path) {
        return static_cast<CExfatFsFile*>(fs.FindByPath(u"D:\\" + path));
    }
    std::string Read(const std::u16string& path) {
        CExfatFsFile* file = Find(path);
        EXPECT_NE(file, nullptr) << text::ToUtf8(path);
        if (file == nullptr) return std::string();
        auto readers = fs.GetContentReaders(file);
        EXPECT_EQ(readers.size(), 1u);
        StringWriter writer;
        EXPECT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
        return writer.bytes;
    }
    CFsExFAT::Layout LayoutOf(const std::u16string& path) {
        auto readers = fs.GetContentReaders(Find(path));
        return static_cast<CExfatFileContentReader*>(readers.at(0).get())->Layout();
    }
    // "name" for existing, "-name" for erased children, "/" after folders,
    // in the folder's order.
    std::vector<std::string> List(const std::u16string& path) {
        std::vector<std::string> out;
        IFsObject* folder = path.empty() ? fs.GetRoot() : fs.FindByPath(u"D:\\" + path);
        if (folder == nullptr) return out;
        fs.PrepareFolder(folder);
        for (IFsObject* c = VolumeItem(folder->GetFirstChild()); c != nullptr; c = VolumeItem(c->GetNextSibling())) {
            out.push_back((c->IsErased() ? "-" : "") + text::ToUtf8(c->GetName()) + (c->IsDirectory() ? "/" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    MemoryMedia media;
    CFsOperation op;
    CFsExFAT fs;
    bool scanned = false;
};

ExfatSet File(const std::u16string& name, uint32_t first, uint64_t length, bool erased, bool noFatChain = false) {
    ExfatSet s;
    s.name = name;
    s.first = first;
    s.length = length;
    s.erased = erased;
    s.noFatChain = noFatChain;
    return s;
}

ExfatSet Folder(const std::u16string& name, uint32_t first, uint64_t length, bool erased, bool noFatChain = true) {
    ExfatSet s = File(name, first, length, erased, noFatChain);
    s.attributes = 0x10;
    return s;
}

}  // namespace

TEST(ExfatBoot, ChecksumLeavesOutTheChangingFields) {
    ExfatBuilder b(64, 0);
    b.Finish();
    EXPECT_TRUE(exfatboot::ChecksumMatches(b.bytes.data(), 512));
    const struct {
        size_t offset;
        bool stillMatches;
    } kCases[] = {
        {0x6A, true}, {0x6B, true}, {0x70, true},  // VolumeFlags and PercentInUse
        {0x69, false}, {0x6C, false}, {0x71, false}, {0x200, false}, {10 * 512 + 511, false},
        {11 * 512, false},  // the checksum sector itself
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> region(b.bytes.begin(), b.bytes.begin() + 12 * 512);
        region[c.offset] ^= 0x5A;
        EXPECT_EQ(exfatboot::ChecksumMatches(region.data(), 512), c.stillMatches) << std::hex << c.offset;
    }
}

TEST(ExfatBoot, FieldsOfTheBootSector) {
    ExfatBuilder b(300, 1);
    b.serial = 0xCAFE0042;
    b.percentInUse = 3;
    b.Finish();
    MemoryMedia media(b.bytes);
    CFsOperation op;
    CFsExFAT fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    EXPECT_FALSE(fs.UsedBackupBoot());
    EXPECT_FALSE(media.IsOpen()) << "the hold on the media ends with the boot region";
    EXPECT_EQ(fs.BytesPerSector(), 512u);
    EXPECT_EQ(fs.SectorsPerCluster(), 2u);
    EXPECT_EQ(fs.BytesPerCluster(), 1024u);
    EXPECT_EQ(fs.ClusterCount(), 300u);
    EXPECT_EQ(fs.SerialText(), u"CAFE0042");
    EXPECT_EQ(fs.ClusterToSector(2), b.HeapOffset());
    EXPECT_EQ(fs.ClusterToSector(5), b.HeapOffset() + 6);
    EXPECT_FALSE(fs.IsValidCluster(1));
    EXPECT_TRUE(fs.IsValidCluster(301));
    EXPECT_FALSE(fs.IsValidCluster(302));
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.Label(), u"BUILT");
    auto p = std::dynamic_pointer_cast<ExfatProperties>(fs.GetProperties());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->clusterSize, 1024u);
    EXPECT_EQ(p->clusterCount, 300u);
    EXPECT_EQ(p->fatOffset, 24u);
    EXPECT_EQ(p->fatLength, 3u);
    EXPECT_EQ(p->numberOfFats, 1u);
    EXPECT_EQ(p->clusterHeapOffset, b.HeapOffset());
    EXPECT_EQ(p->rootCluster, 4u);
    EXPECT_EQ(p->bitmapCluster, 2u);
    EXPECT_EQ(p->bitmapLength, 38u);
    EXPECT_EQ(p->upcaseCluster, 3u);
    EXPECT_EQ(p->percentInUse, 3);
    EXPECT_EQ(p->revision, 0x0100);
    EXPECT_EQ(p->serialNumber, 0xCAFE0042u);
    EXPECT_EQ(p->totalSectors, b.HeapOffset() + 600);
    EXPECT_EQ(p->label, u"BUILT");
    EXPECT_TRUE(fs.Upcase().Usable());
    EXPECT_EQ(fs.Upcase().Upper(u'q'), u'Q');
    EXPECT_EQ(fs.Upcase().Upper(u'\u00e9'), u'\u00e9');
}

TEST(ExfatBoot, DamagedMainRegionUsesTheBackupOrIsRefused) {
    const struct {
        const char* what;
        size_t mainOffset;    // byte of the main region spoiled (SIZE_MAX: none)
        size_t backupOffset;  // byte of the backup region spoiled
        bool valid;
        bool backup;
    } kCases[] = {
        {"intact", SIZE_MAX, SIZE_MAX, true, false},
        {"main boot sector", 0x50, SIZE_MAX, true, true},
        {"main name", 0x03, SIZE_MAX, true, true},
        {"main extended sector", 3 * 512 + 7, SIZE_MAX, true, true},
        {"main checksum sector", 11 * 512 + 100, SIZE_MAX, true, true},
        {"only the backup", SIZE_MAX, 0x50, true, false},
        {"both", 0x50, 0x50, false, false},
        {"both checksum sectors", 11 * 512, 11 * 512, false, false},
    };
    for (const auto& c : kCases) {
        ExfatBuilder b(64, 0);
        b.Finish();
        if (c.mainOffset != SIZE_MAX) b.bytes[c.mainOffset] ^= 0x11;
        if (c.backupOffset != SIZE_MAX) b.bytes[12 * 512 + c.backupOffset] ^= 0x11;
        MemoryMedia media(b.bytes);
        CFsOperation op;
        CFsExFAT fs(&media, &op);
        EXPECT_EQ(fs.IsValid(), c.valid) << c.what;
        EXPECT_EQ(fs.UsedBackupBoot(), c.backup) << c.what;
        EXPECT_EQ(op.Status(), c.valid ? 0 : kStatusBootSectorRejected) << c.what;
        if (c.valid) {
            EXPECT_EQ(fs.ClusterCount(), 64u) << c.what;
            EXPECT_TRUE(fs.Scan()) << c.what;
        } else {
            EXPECT_FALSE(fs.Scan()) << c.what;
        }
    }
    // An unreadable volume records nothing.
    MemoryMedia empty(std::vector<uint8_t>(100, 0));
    CFsOperation op;
    CFsExFAT fs(&empty, &op);
    EXPECT_FALSE(fs.IsValid());
    EXPECT_EQ(op.Status(), 0);
}

TEST(ExfatBoot, RejectedBootSectors) {
    // Each boot sector is written to both regions with a fresh checksum:
    // what is refused is the field, not the checksum.
    const struct {
        const char* what;
        size_t offset;
        uint64_t value;
        int width;
        bool valid;
        uint32_t clusters;
    } kCases[] = {
        {"sector shift 8", 0x6C, 8, 1, false, 0},
        {"sector shift 13", 0x6C, 13, 1, false, 0},
        {"cluster shift 17 with 512-byte sectors", 0x6D, 17, 1, false, 0},
        {"no FAT", 0x6E, 0, 1, false, 0},
        {"three FATs", 0x6E, 3, 1, false, 0},
        {"FAT inside the boot regions", 0x50, 23, 4, false, 0},
        {"FAT of no sectors", 0x54, 0, 4, false, 0},
        {"heap before the end of the FAT", 0x58, 24, 4, false, 0},
        {"heap past the volume", 0x58, 1u << 20, 4, false, 0},
        {"no clusters", 0x5C, 0, 4, false, 0},
        {"root cluster 1", 0x60, 1, 4, false, 0},
        {"root cluster past the heap", 0x60, 66, 4, false, 0},
        {"a parameter block", 0x0B, 0x200, 2, false, 0},
        {"no signature", 0x1FE, 0, 2, false, 0},
        {"FAT32's name", 0x03, 0x2020203233544146ull, 8, false, 0},
        {"cluster count past the volume", 0x5C, 1000, 4, true, 64},
        {"cluster count the largest allowed", 0x5C, 0xFFFFFFF5u, 4, true, 64},
        {"cluster count past the largest allowed", 0x5C, 0xFFFFFFF6u, 4, false, 0},
        {"volume no longer than its FATs", 0x48, 25, 8, false, 0},
        {"root cluster the last", 0x60, 65, 4, true, 64},
    };
    for (const auto& c : kCases) {
        ExfatBuilder b(64, 0);
        b.Finish();
        std::vector<uint8_t> region(b.bytes.begin(), b.bytes.begin() + 12 * 512);
        for (int i = 0; i < c.width; ++i) region[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        uint32_t sum = exfatboot::BootChecksum(region.data(), 512);
        for (size_t off = 11 * 512; off < 12 * 512; off += 4) Put32(region, off, sum);
        std::memcpy(&b.bytes[0], region.data(), region.size());
        std::memcpy(&b.bytes[12 * 512], region.data(), region.size());
        MemoryMedia media(b.bytes);
        CFsOperation op;
        CFsExFAT fs(&media, &op);
        EXPECT_EQ(fs.IsValid(), c.valid) << c.what;
        EXPECT_EQ(op.Status(), c.valid ? 0 : kStatusBootSectorRejected) << c.what;
        if (c.valid) EXPECT_EQ(fs.ClusterCount(), c.clusters) << c.what;
    }
}

TEST(ExfatTime, StampsIncrementsAndOffsets) {
    const uint32_t june = Stamp(2024, 6, 1, 13, 45, 10);
    const struct {
        uint32_t stamp;
        uint8_t increment;
        uint8_t offset;
        uint64_t expected;
    } kCases[] = {
        {june, 0, 0, kJune1st},
        {june, 199, 0, kJune1st + 1990 * 10000ull},                  // 1.99 s more
        {june, 200, 0, kJune1st},                                    // beyond 199: ignored
        {june, 0, 0x80, kJune1st},                                   // UTC itself
        {june, 0, 0x80 | 8, kJune1st - 2 * 3600 * kTicksPerSecond},  // UTC+02:00
        {june, 0, 0x80 | 0x7C, kJune1st + 3600 * kTicksPerSecond},   // UTC-01:00 (-4 steps)
        {june, 0, 0x80 | 0x40, kJune1st + 16 * 3600 * kTicksPerSecond},  // the most negative: -16:00
        {june, 0, 0x80 | 0x3F, kJune1st - 945 * 60 * kTicksPerSecond},   // the most positive: +15:45
        {june, 50, 0x08, kJune1st + 500 * 10000ull},                      // offset not valid: local time
        {0, 0, 0x80, 0},                                                  // month 0
        {Stamp(2023, 2, 29, 0, 0, 0), 0, 0, 0},
        {Stamp(1980, 1, 1, 0, 0, 0), 0, 0x80 | 0x3F, 119600064000000000ull - 945 * 60 * kTicksPerSecond},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(exfattime::ToUtcFileTime(c.stamp, c.increment, c.offset), c.expected)
            << std::hex << c.stamp << " " << int(c.increment) << " " << int(c.offset);
    }
    EXPECT_EQ(exfattime::OffsetMinutes(0x80 | 0x40), -960);
    EXPECT_EQ(exfattime::OffsetMinutes(0x3F), 0);
}

TEST(ExfatEntries, WholeAndBrokenSets) {
    ExfatBuilder b(64, 0);
    ExfatSet good = File(u"A rather long name, more than fifteen.txt", 10, 5000, false);
    const std::vector<uint8_t> bytes = b.SetBytes(good);
    ASSERT_EQ(bytes.size(), 5u * 32);
    const struct {
        const char* what;
        size_t offset;  // SIZE_MAX: unchanged
        uint8_t value;
        size_t room;    // bytes of folder left (SIZE_MAX: the set and one entry more)
        exfatentries::SetResult result;
        bool checksum;
    } kCases[] = {
        {"whole", SIZE_MAX, 0, SIZE_MAX, exfatentries::SetResult::kSet, true},
        {"exactly the folder's end", SIZE_MAX, 0, 5 * 32, exfatentries::SetResult::kSet, true},
        {"count past the folder", SIZE_MAX, 0, 4 * 32, exfatentries::SetResult::kBroken, false},
        {"count 255 past the folder", 1, 255, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"count 1", 1, 1, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"no stream extension", 32, 0xC1, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"erased stream extension", 32, 0x40, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"erased name entry", 96, 0x41, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"name entry of another type", 128, 0xC0, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"name length 0", 32 + 3, 0, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"name longer than its entries", 32 + 3, 46, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"name length 255 with 3 entries", 32 + 3, 255, SIZE_MAX, exfatentries::SetResult::kBroken, false},
        {"a changed byte", 0x30, 0x77, SIZE_MAX, exfatentries::SetResult::kSet, false},
        {"a volume label entry", 0, 0x83, SIZE_MAX, exfatentries::SetResult::kNotAFile, false},
        {"an orphan name entry", 0, 0xC1, SIZE_MAX, exfatentries::SetResult::kNotAFile, false},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> v = bytes;
        v.resize(v.size() + 32, 0);
        if (c.offset != SIZE_MAX) v[c.offset] = c.value;
        exfatentries::EntrySet set;
        size_t room = c.room == SIZE_MAX ? v.size() : c.room;
        EXPECT_EQ(exfatentries::ReadSet(v.data(), room, set), c.result) << c.what;
        if (c.result == exfatentries::SetResult::kSet) {
            EXPECT_EQ(set.checksumMatches, c.checksum) << c.what;
            EXPECT_EQ(set.entries, 5u) << c.what;
        }
    }
    exfatentries::EntrySet set;
    ASSERT_EQ(exfatentries::ReadSet(bytes.data(), bytes.size(), set), exfatentries::SetResult::kSet);
    EXPECT_EQ(set.name, good.name);
    EXPECT_EQ(set.firstCluster, 10u);
    EXPECT_EQ(set.dataLength, 5000u);
    EXPECT_EQ(set.validDataLength, 5000u);
    EXPECT_FALSE(set.erased);
    EXPECT_FALSE(set.NoFatChain());
    EXPECT_EQ(set.modified, kJune1st);
    EXPECT_EQ(set.nameHash, b.NameHash(good.name));

    // Erased: the checksum counts with the in-use bits put back.
    good.erased = true;
    const std::vector<uint8_t> erased = b.SetBytes(good);
    EXPECT_EQ(erased[0], 0x05);
    EXPECT_EQ(erased[32], 0x40);
    EXPECT_EQ(erased[64], 0x41);
    ASSERT_EQ(exfatentries::ReadSet(erased.data(), erased.size(), set), exfatentries::SetResult::kSet);
    EXPECT_TRUE(set.erased);
    EXPECT_TRUE(set.checksumMatches);
    // A set with one entry still in use is no set.
    std::vector<uint8_t> mixed = erased;
    mixed[64] = 0xC1;
    EXPECT_EQ(exfatentries::ReadSet(mixed.data(), mixed.size(), set), exfatentries::SetResult::kBroken);
}

// The set checksum over sets of every length, with and without the in-use
// bits put back, against the rotation written out byte by byte.
TEST(ExfatEntries, SetChecksumOverEveryLength) {
    auto reference = [](const std::vector<uint8_t>& set, uint32_t entries, bool restoreInUse) {
        uint16_t sum = 0;
        for (size_t i = 0; i < size_t(entries) * 32; ++i) {
            if (i == 2 || i == 3) continue;
            uint8_t b = set[i];
            if (restoreInUse && i % 32 == 0) b |= 0x80;
            sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
        }
        return sum;
    };
    uint32_t seed = 12345;
    for (uint32_t entries = 1; entries <= 256; entries += (entries < 20 ? 1 : 47)) {
        std::vector<uint8_t> set(size_t(entries) * 32);
        for (auto& b : set) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<uint8_t>(seed >> 16);
        }
        for (bool restore : {false, true}) {
            EXPECT_EQ(exfatentries::SetChecksum(set.data(), entries, restore), reference(set, entries, restore))
                << entries << " entries, restore " << restore;
        }
    }
    // Many sets in one pass: every count up to two groups of eight and a
    // pair and one more, sets of different lengths, some with the in-use
    // bits put back.
    std::vector<uint8_t> bytes(40 * 32);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    const uint32_t kLengths[] = {3, 5, 1, 19, 3, 3, 2, 17, 4, 3, 18, 3, 6, 3, 3, 7, 3, 20, 9};
    const size_t kSets = sizeof(kLengths) / sizeof(kLengths[0]);
    for (size_t count = 1; count <= kSets; ++count) {
        std::vector<const uint8_t*> sets;
        std::vector<uint32_t> entries;
        std::unique_ptr<bool[]> restore(new bool[count]);
        std::vector<uint16_t> sums(count, 0);
        for (size_t k = 0; k < count; ++k) {
            sets.push_back(bytes.data() + (k * 7 % 20) * 32);
            entries.push_back(kLengths[k]);
            restore[k] = (k * 5 + count) % 3 == 0;
        }
        exfatentries::SetChecksums(count, sets.data(), entries.data(), restore.get(), sums.data());
        for (size_t k = 0; k < count; ++k) {
            const std::vector<uint8_t> one(sets[k], sets[k] + size_t(entries[k]) * 32);
            EXPECT_EQ(sums[k], reference(one, entries[k], restore[k])) << "set " << k << " of " << count;
        }
    }
}

// The reader of a folder's sets, which takes the checksum of the next set
// ahead, answers at every step as ReadSet does, whether the set it took
// ahead is read next or not, and forgets it on Restart.
TEST(ExfatEntries, FolderSetReaderAnswersAsReadSet) {
    ExfatBuilder b(64, 0);
    std::vector<uint8_t> folder;
    auto add = [&](const ExfatSet& set) {
        const std::vector<uint8_t> bytes = b.SetBytes(set);
        folder.insert(folder.end(), bytes.begin(), bytes.end());
        return folder.size() - bytes.size();
    };
    add(File(u"first.txt", 10, 100, false));
    add(File(u"a name of more than fifteen units.bin", 11, 100, true));
    for (int i = 0; i < 9; ++i) add(File(u"run " + text::Decimal(i) + std::u16string(size_t(i) * 4, u'x'), 20, 1, i % 2));
    const size_t changed = add(File(u"changed.txt", 12, 100, false));
    add(File(u"after the changed one", 13, 100, true));
    const size_t erasedChanged = add(File(u"erased, changed", 14, 100, true));
    add(File(u"x", 15, 100, false));
    const size_t lastCount = add(File(u"count past the end", 16, 100, true));
    folder[changed + 0x30] ^= 0x55;
    folder[erasedChanged + 0x10] ^= 0x01;
    folder[lastCount + 1] = 60;
    folder.resize(folder.size() + 32, 0);

    exfatentries::CFolderSetReader reader;
    exfatentries::EntrySet read;
    std::vector<std::string> seen;
    for (size_t pos = 0; folder.size() - pos >= 32;) {
        exfatentries::EntrySet expected;
        const auto want = exfatentries::ReadSet(folder.data() + pos, folder.size() - pos, expected);
        ASSERT_EQ(reader.Read(folder.data() + pos, folder.size() - pos, read), want) << pos;
        if (want == exfatentries::SetResult::kSet) {
            EXPECT_EQ(read.checksumMatches, expected.checksumMatches) << pos;
            EXPECT_EQ(read.name, expected.name) << pos;
            EXPECT_EQ(read.entries, expected.entries) << pos;
            EXPECT_EQ(read.erased, expected.erased) << pos;
            seen.push_back(text::ToUtf8(read.name) + (read.checksumMatches ? "" : " (checksum)"));
        }
        // As the folder walk steps: over an accepted set, else one entry.
        pos += want == exfatentries::SetResult::kSet && read.checksumMatches ? read.entries * 32 : 32;
    }
    std::vector<std::string> expected{"first.txt", "a name of more than fifteen units.bin"};
    for (int i = 0; i < 9; ++i) expected.push_back("run " + std::to_string(i) + std::string(size_t(i) * 4, 'x'));
    for (const char* name : {"changed.txt (checksum)", "after the changed one", "erased, changed (checksum)", "x"}) {
        expected.push_back(name);
    }
    EXPECT_EQ(seen, expected);

    // A set whose checksum was taken ahead, then changed: after Restart its
    // checksum is taken again.
    std::vector<uint8_t> two = b.SetBytes(File(u"one", 10, 1, false));
    const std::vector<uint8_t> second = b.SetBytes(File(u"two", 11, 1, false));
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_EQ(reader.Read(two.data(), two.size(), read), exfatentries::SetResult::kSet);
    EXPECT_TRUE(read.checksumMatches);
    two[3 * 32 + 0x30] ^= 0x20;
    reader.Restart();
    ASSERT_EQ(reader.Read(two.data() + 3 * 32, two.size() - 3 * 32, read), exfatentries::SetResult::kSet);
    EXPECT_EQ(read.name, u"two");
    EXPECT_FALSE(read.checksumMatches);
}

// One record read set after set: each set gives its own name and times,
// however long the name before it was, and a set that is not whole leaves
// the record as it was.
TEST(ExfatEntries, OneRecordReadSetAfterSet) {
    ExfatBuilder b(64, 0);
    ExfatSet longName = File(u"A rather long name, more than fifteen units.txt", 10, 5000, false);
    ExfatSet shortName = File(u"b.txt", 11, 7, true);
    shortName.modified = Stamp(2001, 2, 3, 4, 5, 6);
    shortName.modified10ms = 150;
    shortName.modifiedOffset = 0x80 | 8;  // UTC+2
    ExfatSet again = File(u"c", 12, 9, false);

    exfatentries::EntrySet set;
    const std::vector<uint8_t> first = b.SetBytes(longName);
    ASSERT_EQ(exfatentries::ReadSet(first.data(), first.size(), set), exfatentries::SetResult::kSet);
    EXPECT_EQ(set.name, longName.name);
    EXPECT_EQ(set.modified, kJune1st);

    const std::vector<uint8_t> second = b.SetBytes(shortName);
    ASSERT_EQ(exfatentries::ReadSet(second.data(), second.size(), set), exfatentries::SetResult::kSet);
    EXPECT_EQ(set.name, u"b.txt");
    EXPECT_TRUE(set.erased);
    EXPECT_TRUE(set.checksumMatches);
    EXPECT_EQ(set.entries, 3u);
    EXPECT_EQ(set.firstCluster, 11u);
    EXPECT_EQ(set.modified, exfattime::ToUtcFileTime(shortName.modified, 150, 0x80 | 8));

    std::vector<uint8_t> broken = b.SetBytes(again);
    broken[32] = 0xC1;  // no stream extension
    EXPECT_EQ(exfatentries::ReadSet(broken.data(), broken.size(), set), exfatentries::SetResult::kBroken);
    EXPECT_EQ(set.name, u"b.txt");
    EXPECT_EQ(set.firstCluster, 11u);

    const std::vector<uint8_t> third = b.SetBytes(again);
    ASSERT_EQ(exfatentries::ReadSet(third.data(), third.size(), set), exfatentries::SetResult::kSet);
    EXPECT_EQ(set.name, u"c");
    EXPECT_FALSE(set.erased);
    EXPECT_EQ(set.modified, kJune1st);
}

TEST(ExfatEntries, UpcaseTableAndNameHash) {
    ExfatBuilder b(64, 0);
    CExfatUpcase upcase;
    std::vector<uint8_t> table(b.bytes.begin() + b.ClusterOffset(3), b.bytes.begin() + b.ClusterOffset(3) + 60);
    EXPECT_TRUE(upcase.Load(table.data(), table.size(), b.UpcaseChecksum()));
    EXPECT_EQ(upcase.Upper(u'a'), u'A');
    EXPECT_EQ(upcase.Upper(u'Z'), u'Z');
    EXPECT_EQ(upcase.Upper(0xFFFF), 0xFFFF);
    EXPECT_EQ(exfatnames::NameHash(u"Hello.txt", 9, upcase), b.NameHash(u"Hello.txt"));
    EXPECT_EQ(exfatnames::NameHash(u"hello.TXT", 9, upcase), exfatnames::NameHash(u"HELLO.txt", 9, upcase));
    const struct {
        const char* what;
        std::vector<uint16_t> units;
        bool ok;
    } kCases[] = {
        {"plain", {0x41, 0x42}, true},
        {"a run to the end", {0xFFFF, 0xFFFF, 0x41}, true},
        {"a run past the end", {0xFFFF, 0xFFFF, 0xFFFF, 0x0002}, false},
        {"a unit past the end", {0xFFFF, 0xFFFF, 0x41, 0x42}, false},
        {"a run marker last", {0x41, 0xFFFF}, true},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes;
        for (uint16_t u : c.units) {
            bytes.push_back(static_cast<uint8_t>(u));
            bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        CExfatUpcase t;
        EXPECT_EQ(t.Load(bytes.data(), bytes.size(), CExfatUpcase::Checksum(bytes.data(), bytes.size())), c.ok) << c.what;
        EXPECT_EQ(t.Usable(), c.ok) << c.what;
    }
    CExfatUpcase wrong;
    EXPECT_FALSE(wrong.Load(table.data(), table.size(), b.UpcaseChecksum() + 1));
    EXPECT_FALSE(wrong.Usable());
}

namespace {

// A volume of 200 clusters of 512 bytes with a little of everything:
//   keep.txt          existing, chain 20-21
//   gone.txt          erased, NoFatChain 30-31
//   Docs/             existing folder (cluster 40) holding
//     old.bin         erased, chain 50 -> 52
//     new.bin         existing
//   Trash/            erased folder, NoFatChain 60-61, holding
//     a.txt           erased (set in cluster 60)
//     Sub/            erased folder 70, FAT chain 70 -> 72, holding
//       deep.txt      erased (set in cluster 72)
//   Taken/            erased folder whose first cluster (80) is in use
ExfatBuilder EverythingVolume() {
    ExfatBuilder b(200, 0);
    for (uint32_t c : {20u, 21u, 30u, 31u, 50u, 52u, 55u}) b.Mark(c);
    b.Allocate({20, 21}, true, true);
    b.Add(4, File(u"keep.txt", 20, 700, false));
    b.Add(4, File(u"gone.txt", 30, 1000, true, true));
    b.Add(4, Folder(u"Docs", 40, 512, false, false));
    b.Allocate({40}, true, true);
    b.Chain({50, 52});
    b.Add(40, File(u"old.bin", 50, 1024, true));
    b.Allocate({55}, true, true);
    b.Add(40, File(u"new.bin", 55, 10, false));
    b.Add(4, Folder(u"Trash", 60, 1024, true, true));
    b.Add(60, Folder(u"Sub", 70, 1024, true, false));
    b.Pad(60);
    b.Add(61, File(u"a.txt", 0, 0, true));  // in the folder's second cluster
    b.Chain({70, 72});
    b.Pad(70);
    b.Add(72, File(u"deep.txt", 0, 0, true));
    b.Add(4, Folder(u"Taken", 80, 512, true, true));
    b.Use(80);
    b.Add(80, File(u"hidden.txt", 0, 0, false));
    b.Finish();
    return b;
}

}  // namespace

TEST(ExfatWalk, ListsExistingAndErasedItems) {
    ExfatBuilder b = EverythingVolume();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_EQ(v.List(u""), (std::vector<std::string>{"-Taken/", "-Trash/", "-gone.txt", "Docs/", "keep.txt"}));
    EXPECT_EQ(v.List(u"Docs"), (std::vector<std::string>{"-old.bin", "new.bin"}));
    EXPECT_EQ(v.List(u"Trash"), (std::vector<std::string>{"-Sub/", "-a.txt"}));
    EXPECT_EQ(v.List(u"Trash\\Sub"), (std::vector<std::string>{"-deep.txt"}));
    EXPECT_EQ(v.List(u"Taken"), (std::vector<std::string>{})) << "its first cluster belongs to someone else";

    IFsObject* root = v.fs.GetRoot();
    EXPECT_TRUE(root->HasErasedItems());
    EXPECT_TRUE(v.Find(u"Docs")->HasErasedItems());
    EXPECT_TRUE(v.Find(u"Trash\\Sub")->HasErasedItems());
    EXPECT_FALSE(v.Find(u"Taken")->HasErasedItems());

    ASSERT_NE(v.Find(u"Trash\\Sub"), nullptr);
    ASSERT_NE(v.Find(u"Taken"), nullptr);
    CExfatFsFile* gone = v.Find(u"gone.txt");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->GetSize(), 1000u);
    EXPECT_TRUE(gone->NoFatChain());
    EXPECT_EQ(gone->FirstCluster(), 30u);
    EXPECT_EQ(gone->GetWriteTime(), kJune1st);
    EXPECT_EQ(v.Find(u"Docs")->GetSize(), 0u) << "folders are listed without a size";
    EXPECT_EQ(v.Find(u"Docs")->AllocatedLength(), 512u);
    EXPECT_EQ(v.Read(u"keep.txt"), b.Expected({20, 21}, 700));
}

TEST(ExfatWalk, NamesAreMadeSafeAndUnique) {
    ExfatBuilder b(64, 0);
    b.Add(4, File(u"same.txt", 0, 0, false));
    b.Add(4, File(u"SAME.txt", 0, 0, true));
    b.Add(4, File(u"a:b|c", 0, 0, true));
    b.Add(4, File(u"CON", 0, 0, true));
    b.Add(4, File(u"dots...", 0, 0, true));
    b.Add(4, File(std::u16string(u"x\0y", 3), 0, 0, true));
    b.Add(4, File(std::u16string(255, u'n'), 0, 0, true));
    b.Add(4, File(u"Ünïcødé ✓.txt", 0, 0, true));
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_EQ(v.List(u""), (std::vector<std::string>{"-CON_", "-SAME (1).txt", "-a_b_c", "-dots___",
                                                     "-" + std::string(255, 'n'), "-x_y", "-Ünïcødé ✓.txt", "same.txt"}));
}

// The scan settles folders whose names are all different ignoring case, so
// that listing them needs no further step; a folder with two names equal
// ignoring case is left to that step.
TEST(ExfatWalk, FoldersWithDistinctNamesAreSettledByTheScan) {
    ExfatBuilder b(64, 0);
    b.Add(4, Folder(u"Distinct", 20, 512, false, false));
    b.Allocate({20}, true, true);
    b.Add(4, Folder(u"Twins", 21, 512, false, false));
    b.Allocate({21}, true, true);
    b.Add(20, File(u"one.txt", 0, 0, true));
    b.Add(20, File(u"two.txt", 0, 0, false));
    b.Add(21, File(u"twin.txt", 0, 0, false));
    b.Add(21, File(u"TWIN.TXT", 0, 0, true));
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_TRUE(v.fs.Root().HasStatus(kStatusNamesUnique));
    ASSERT_NE(v.Find(u"Distinct"), nullptr);
    EXPECT_TRUE(v.Find(u"Distinct")->HasStatus(kStatusNamesUnique));
    EXPECT_EQ(v.List(u"Distinct"), (std::vector<std::string>{"-one.txt", "two.txt"}));
    EXPECT_EQ(v.List(u"Twins"), (std::vector<std::string>{"-TWIN (1).TXT", "twin.txt"}));
}

// The set of clusters the walk keeps: members at page edges and at the ends
// of the number range, each added once.
TEST(ExfatWalk, ClusterSet) {
    CClusterSet set;
    const uint32_t kClusters[] = {2, 0, 63, 64, 32767, 32768, 32769, 1000000, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t c : kClusters) {
        EXPECT_FALSE(set.Contains(c)) << c;
        EXPECT_TRUE(set.Insert(c)) << c;
        EXPECT_TRUE(set.Contains(c)) << c;
        EXPECT_FALSE(set.Insert(c)) << c;
    }
    for (uint32_t c : {1u, 3u, 62u, 65u, 32766u, 32770u, 999999u, 1000001u, 0xFFFFFFFDu}) {
        EXPECT_FALSE(set.Contains(c)) << c;
    }
}

// What the FAT and exFAT walks remember of a scan: a first cluster is walked
// once by an existing folder, and by erased ones while its walks of either
// kind stay under eight; a cluster parsed as existing-folder data is parsed
// once, and as erased-folder data eight times at most, never after it was
// existing data.
TEST(FolderWalkBook, WalksAndParsesAreBounded) {
    const struct {
        const char* name;
        std::vector<bool> erased;  // the folders that start at one cluster, in walk order
        std::vector<bool> walked;
    } walks[] = {
        {"existing twice", {false, false}, {true, false}},
        {"existing after erased", {true, false}, {true, false}},
        {"erased after existing", {false, true, true}, {true, true, true}},
        {"erased nine times", std::vector<bool>(9, true), {true, true, true, true, true, true, true, true, false}},
        {"existing, then erased ones to the bound", {false, true, true, true, true, true, true, true, true},
         {true, true, true, true, true, true, true, true, false}},
    };
    for (const auto& c : walks) {
        CFolderWalkBook book;
        std::vector<bool> walked;
        for (bool erased : c.erased) walked.push_back(book.MayWalk(40, erased));
        EXPECT_EQ(walked, c.walked) << c.name;
        EXPECT_TRUE(book.MayWalk(41, false)) << c.name << ": another cluster is counted apart";
    }
    CFolderWalkBook book;
    book.MarkWalked(2);
    EXPECT_FALSE(book.MayWalk(2, false)) << "the root's cluster";
    EXPECT_TRUE(book.TakeExisting(7));
    EXPECT_FALSE(book.TakeExisting(7));
    EXPECT_FALSE(book.TakeErased(7)) << "existing-folder data is no erased folder's";
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(book.TakeErased(9)) << i;
    EXPECT_FALSE(book.TakeErased(9));
    EXPECT_TRUE(book.TakeExisting(9)) << "erased parses do not make a cluster existing data";
    book.Clear();
    EXPECT_TRUE(book.MayWalk(2, false));
    EXPECT_TRUE(book.TakeExisting(7));
}

TEST(ExfatWalk, BrokenAndUnverifiedSets) {
    ExfatBuilder b(64, 0);
    // An existing set with a changed byte: refused, as the volume would.
    size_t bad = b.Add(4, File(u"changed.txt", 0, 0, false));
    b.bytes[bad + 0x10] ^= 1;
    // An erased set with a changed time: its name still gives its hash.
    size_t touched = b.Add(4, File(u"touched.txt", 0, 0, true));
    b.bytes[touched + 0x10] ^= 1;
    // An erased set whose name changed: neither checksum nor hash.
    size_t renamed = b.Add(4, File(u"renamed.txt", 0, 0, true));
    b.bytes[renamed + 64 + 2] = 'R';
    b.bytes[renamed + 64 + 4] = 'X';
    // A set that claims more secondaries than it has: its own entries are
    // stepped over one by one, and the set after it is read.
    size_t greedy = b.Add(4, File(u"greedy.txt", 0, 0, true));
    b.bytes[greedy + 1] = 6;
    b.Add(4, File(u"after.txt", 0, 0, true));
    // An orphan stream extension and name entry: left by a shorter set that
    // took the place of a longer one.
    size_t orphan = b.Add(4, File(u"orphan.txt", 0, 0, true));
    b.bytes[orphan] = 0x85 & 0x7F;
    b.bytes[orphan + 1] = 0;
    b.Add(4, File(u"last.txt", 0, 0, true));
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_EQ(v.List(u""), (std::vector<std::string>{"-after.txt", "-last.txt", "-touched.txt"}));
}

TEST(ExfatWalk, ErasedSetsWithoutAnUpcaseTableNeedTheirChecksum) {
    ExfatBuilder b(64, 0);
    size_t touched = b.Add(4, File(u"touched.txt", 0, 0, true));
    b.bytes[touched + 0x10] ^= 1;
    b.Add(4, File(u"intact.txt", 0, 0, true));
    b.bytes[b.ClusterOffset(3)] ^= 1;  // the table no longer matches its checksum
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_FALSE(v.fs.Upcase().Usable());
    EXPECT_EQ(v.List(u""), (std::vector<std::string>{"-intact.txt"}));
}

TEST(ExfatWalk, TheEndMarkEndsTheFolder) {
    ExfatBuilder b(64, 0);
    b.Add(4, File(u"before.txt", 0, 0, true));
    size_t end = b.Add(4, File(u"end.txt", 0, 0, true));
    b.Add(4, File(u"after.txt", 0, 0, true));
    std::memset(&b.bytes[end], 0, 32);
    b.Finish();
    Volume v(b);
    EXPECT_EQ(v.List(u""), (std::vector<std::string>{"-before.txt"}));
}

TEST(ExfatWalk, HostileFoldersAndChains) {
    // Every case must end with a listing, no read outside the volume and no
    // endless walk.
    const struct {
        const char* what;
        std::vector<std::string> root;
    } kCases[] = {
        {"a folder naming the root", {"Loop/"}},
        {"a root chain that loops", {"Loop/", "z.txt"}},
        {"erased folders naming each other", {"-A/", "Loop/"}},
        {"a folder past the heap", {"Loop/"}},
        {"a contiguous folder running off the heap", {"Loop/"}},
        {"files past the heap", {"Loop/"}},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
        const auto& c = kCases[i];
        ExfatBuilder b(64, 0);
        b.Add(4, Folder(u"Loop", 4, 512, false, false));  // the root's own cluster: walked once
        switch (i) {
            case 1:
                b.Pad(4);
                b.SetFat(4, 10);
                b.SetFat(10, 4);
                b.Use(10);
                b.Add(10, File(u"z.txt", 0, 0, false));
                break;
            case 2: {
                b.Add(4, Folder(u"A", 20, 512, true, true));
                b.Add(20, Folder(u"B", 21, 512, true, true));
                b.Add(21, Folder(u"A", 20, 512, true, true));
                b.Add(21, Folder(u"C", 21, 512, true, true));
                break;
            }
            case 3:
                b.Add(4, Folder(u"Far", 66, 512, true, true));
                break;
            case 4:
                b.Add(4, Folder(u"Long", 60, 512 * 10, true, true));
                break;
            case 5:
                b.Add(4, File(u"far.bin", 70, 512, true));
                b.Add(4, File(u"long.bin", 60, 512 * 10, true, true));
                b.Add(4, File(u"huge.bin", 10, 65 * 512, true));
                b.Add(4, File(u"wraps.bin", 10, UINT64_MAX - 100, true));
                b.Add(4, Folder(u"WrapDir", 10, UINT64_MAX, false, true));
                break;
        }
        b.Finish();
        Volume v(b);
        ASSERT_TRUE(v.scanned) << c.what;
        EXPECT_EQ(v.List(u""), c.root) << c.what;
        EXPECT_EQ(v.List(u"Loop"), (std::vector<std::string>{})) << c.what;
    }
}

TEST(ExfatWalk, ErasedFolderChainsAreFollowedWhileFree) {
    // An erased folder of three clusters whose chain still stands, but
    // whose last cluster now belongs to an existing file.
    ExfatBuilder b(64, 0);
    b.Add(4, Folder(u"Gone", 20, 3 * 512, true, false));
    b.Chain({20, 25, 22});
    b.Add(20, File(u"one.txt", 0, 0, true));
    b.Pad(20);
    b.Add(25, File(u"two.txt", 0, 0, true));
    b.Pad(25);
    b.Add(22, File(u"three.txt", 0, 0, true));
    b.Use(22);
    b.Finish();
    Volume v(b);
    EXPECT_EQ(v.List(u"Gone"), (std::vector<std::string>{"-one.txt", "-two.txt"}));
}

TEST(ExfatWalk, DeepNestingIsBounded) {
    // A chain of 600 erased folders, each in the next cluster.
    ExfatBuilder b(700, 0);
    b.Add(4, Folder(u"d", 10, 512, true, true));
    for (uint32_t i = 0; i < 600; ++i) b.Add(10 + i, Folder(u"d", 11 + i, 512, true, true));
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    size_t depth = 0;
    for (IFsObject* f = VolumeItem(v.fs.GetRoot()->GetFirstChild()); f != nullptr; f = f->GetFirstChild()) ++depth;
    EXPECT_EQ(depth, 513u) << "folders below the deepest walked one are listed, not walked";
}

TEST(ExfatScan, AShortOrMissingBitmapStopsTheScan) {
    const struct {
        const char* what;
        size_t offset;
        uint64_t value;
    } kCases[] = {
        {"bitmap one byte short", 0x18, 7},
        {"bitmap outside the heap", 0x14, 90},
        {"no bitmap entry", 0x00, 0x01},
    };
    for (const auto& c : kCases) {
        ExfatBuilder b(64, 0);
        size_t root = b.ClusterOffset(4);
        if (c.offset == 0) {
            b.bytes[root] = static_cast<uint8_t>(c.value);
        } else {
            b.Put64(root + c.offset, c.value);
        }
        b.Finish();
        Volume v(b);
        EXPECT_TRUE(v.fs.IsValid()) << c.what;
        EXPECT_FALSE(v.scanned) << c.what;
        EXPECT_EQ(v.op.Status(), kStatusBitmapUnusable) << c.what;
    }
}

TEST(ExfatScan, TheActiveFatAndBitmapOfATwoFatVolume) {
    // Two FATs and two bitmaps: VolumeFlags bit 0 names the active pair. The
    // first bitmap (cluster 2) marks cluster 21 in use, the second (cluster
    // 8) cluster 22; the first FAT links 20 -> 30 -> 31, the second 20 -> 25
    // -> 26.
    for (uint16_t active : {0, 1}) {
        ExfatBuilder b(64, 0, 2);
        for (uint32_t c = 20; c <= 31; ++c) b.Mark(c);
        b.SetFat(8, 0xFFFFFFFF);
        b.Use(8);
        std::memcpy(&b.bytes[b.ClusterOffset(8)], &b.bytes[b.ClusterOffset(2)], 8);
        b.Use(21);
        b.bytes[b.ClusterOffset(8) + 2] |= 1u << 4;  // cluster 22
        for (auto [fat, next1, next2] : {std::tuple<uint32_t, uint32_t, uint32_t>{0, 30, 31}, {1, 25, 26}}) {
            b.SetFatIn(fat, 20, next1);
            b.SetFatIn(fat, next1, next2);
            b.SetFatIn(fat, next2, 0xFFFFFFFF);
        }
        b.Add(4, File(u"frag.bin", 20, 3 * 512, true));
        // The second bitmap's entry: a copy of the first with flag 1.
        size_t root = b.ClusterOffset(4);
        size_t slot = root + 6 * 32;  // after the system entries and frag.bin's set
        std::memcpy(&b.bytes[slot], &b.bytes[root], 32);
        b.bytes[slot + 1] = 1;
        Put32(b.bytes, slot + 0x14, 8);
        b.volumeFlags = active;
        b.Finish();
        Volume v(b);
        ASSERT_TRUE(v.scanned) << active;
        auto p = std::dynamic_pointer_cast<ExfatProperties>(v.fs.GetProperties());
        EXPECT_EQ(p->numberOfFats, 2u);
        EXPECT_EQ(p->bitmapCluster, active ? 8u : 2u);
        EXPECT_EQ(v.fs.IsInUse(21), active == 0);
        EXPECT_EQ(v.fs.IsInUse(22), active == 1);
        EXPECT_EQ(v.Read(u"frag.bin"), active ? b.Expected({20, 25, 26}, 1536) : b.Expected({20, 30, 31}, 1536));
    }
}

TEST(ExfatRecovery, ContiguousFilesAreReadExactly) {
    ExfatBuilder b(64, 0);
    for (uint32_t c = 20; c <= 26; ++c) b.Mark(c);
    b.Add(4, File(u"exact.bin", 20, 3 * 512 - 5, true, true));
    b.Use(21);  // overwritten since: read as it lies, not skipped
    b.Finish();
    Volume v(b);
    for (uint8_t smart : {0, 1}) {
        v.fs.GetOptions()[kOptionSmartRead] = smart;
        EXPECT_EQ(v.Read(u"exact.bin"), b.Expected({20, 21, 22}, 3 * 512 - 5)) << int(smart);
        EXPECT_EQ(v.LayoutOf(u"exact.bin"), CFsExFAT::Layout::kContiguous);
    }
    auto p = std::dynamic_pointer_cast<ExfatFileProperties>(v.fs.GetFileProperties(v.Find(u"exact.bin")));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->damage, 33);
    EXPECT_EQ(p->clusters, 3u);
    EXPECT_TRUE(p->noFatChain);
    EXPECT_EQ(p->firstCluster, 20u);
    EXPECT_EQ(p->startSector, b.HeapOffset() + 18);
    EXPECT_FALSE(p->clusterMap->GetBit(0));
    EXPECT_TRUE(p->clusterMap->GetBit(1));
    EXPECT_FALSE(p->clusterMap->GetBit(2));
}

TEST(ExfatRecovery, FragmentedFilesStandardAndSmart) {
    const struct {
        const char* what;
        std::vector<uint32_t> chain;  // written to the FAT (empty: none)
        uint32_t endMark;             // what follows the last link (0: nothing written)
        std::vector<uint32_t> standard, smart;
        CFsExFAT::Layout standardLayout, smartLayout;
    } kCases[] = {
        {"a whole chain", {20, 30, 21}, 0xFFFFFFFF, {20, 30, 21}, {20, 30, 21},
         CFsExFAT::Layout::kChain, CFsExFAT::Layout::kChain},
        {"a zeroed chain", {}, 0, {20, 21, 22}, {20, 22, 23},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
        {"a chain too short", {20, 30}, 0xFFFFFFFF, {20, 21, 22}, {20, 22, 23},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
        {"a chain without its end mark", {20, 30, 31}, 40, {20, 21, 22}, {20, 22, 23},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
        {"a chain that loops", {20, 30, 20}, 0, {20, 21, 22}, {20, 22, 23},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
        {"a chain out of the heap", {20, 90}, 0xFFFFFFFF, {20, 21, 22}, {20, 22, 23},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
        {"a first cluster in use", {}, 0, {21, 22, 23}, {21, 22, 24},
         CFsExFAT::Layout::kContiguous, CFsExFAT::Layout::kSkipInUse},
    };
    for (const auto& c : kCases) {
        ExfatBuilder b(64, 0);
        for (uint32_t x = 20; x <= 31; ++x) b.Mark(x);
        for (size_t i = 0; i + 1 < c.chain.size(); ++i) {
            if (c.chain[i] < 66) b.SetFat(c.chain[i], c.chain[i + 1]);
        }
        if (c.endMark != 0 && c.chain.back() < 66) b.SetFat(c.chain.back(), c.endMark);
        const bool firstInUse = c.standard[0] == 21;
        if (firstInUse) b.Use(23);
        b.Use(21);  // taken by an existing file since
        b.Add(4, File(u"frag.bin", firstInUse ? 21 : 20, 3 * 512, true));
        b.Finish();
        Volume v(b);
        ASSERT_TRUE(v.scanned) << c.what;
        v.fs.GetOptions()[kOptionSmartRead] = 0;
        EXPECT_EQ(v.Read(u"frag.bin"), b.Expected(c.standard, 3 * 512)) << c.what;
        EXPECT_EQ(v.LayoutOf(u"frag.bin"), c.standardLayout) << c.what;
        v.fs.GetOptions()[kOptionSmartRead] = 1;
        EXPECT_EQ(v.Read(u"frag.bin"), b.Expected(c.smart, 3 * 512)) << c.what;
        EXPECT_EQ(v.LayoutOf(u"frag.bin"), c.smartLayout) << c.what;
    }
}

TEST(ExfatRecovery, BytesPastTheValidDataLengthAreZeros) {
    ExfatBuilder b(64, 0);
    for (uint32_t c = 20; c <= 23; ++c) b.Mark(c);
    ExfatSet s = File(u"prealloc.bin", 20, 4 * 512, true, true);
    s.valid = 512 + 100;
    b.Add(4, s);
    b.Finish();
    Volume v(b);
    std::string expected = b.Expected({20, 21}, 512 + 100);
    expected.resize(4 * 512, '\0');
    EXPECT_EQ(v.Read(u"prealloc.bin"), expected);
    // A valid length beyond the data length is cut to it.
    ExfatBuilder b2(64, 0);
    for (uint32_t c = 20; c <= 23; ++c) b2.Mark(c);
    ExfatSet s2 = File(u"odd.bin", 20, 700, true, true);
    s2.valid = 1u << 30;
    b2.Add(4, s2);
    b2.Finish();
    Volume v2(b2);
    EXPECT_EQ(v2.Find(u"odd.bin")->ValidDataLength(), 700u);
    EXPECT_EQ(v2.Read(u"odd.bin"), b2.Expected({20, 21}, 700));
}

TEST(ExfatRecovery, DamageAndClusterMaps) {
    ExfatBuilder b(64, 0);
    b.Add(4, File(u"clean.bin", 20, 2 * 512, true, true));
    b.Add(4, File(u"gone.bin", 30, 2 * 512, true, true));
    b.Use(30);
    b.Use(31);
    b.Add(4, File(u"empty.bin", 0, 0, true));
    b.Allocate({40, 41}, true, true);
    b.Add(4, File(u"kept.bin", 40, 2 * 512, false));
    b.Finish();
    Volume v(b);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"clean.bin"))->damage, 0);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"clean.bin"))->clusterMap->CountBits(true), 0u);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"gone.bin"))->damage, 100);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"gone.bin"))->clusterMap->CountBits(true), 2u);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"empty.bin"))->damage, kNoDamage);
    EXPECT_EQ(v.fs.GetFileProperties(v.Find(u"kept.bin"))->clusterMap->CountBits(true), 2u);
    // Smart reading of an undamaged file changes nothing.
    v.fs.GetOptions()[kOptionSmartRead] = 1;
    EXPECT_EQ(v.LayoutOf(u"clean.bin"), CFsExFAT::Layout::kContiguous);
}

TEST(ExfatRecovery, LargeClustersAndARunLongerThanTheWindow) {
    // Clusters of 128 KiB (256 sectors, more than a byte can count), and a
    // contiguous file of 12 of them: read in windows of 1 MiB.
    ExfatBuilder b(24, 8);
    for (uint32_t c = 6; c <= 17; ++c) b.Mark(c);
    b.Add(4, File(u"big.bin", 6, 12 * 131072 - 1, true, true));
    b.Finish();
    Volume v(b);
    ASSERT_TRUE(v.scanned);
    EXPECT_EQ(v.fs.SectorsPerCluster(), 256u);
    std::vector<uint32_t> clusters;
    for (uint32_t c = 6; c <= 17; ++c) clusters.push_back(c);
    EXPECT_EQ(v.Read(u"big.bin"), b.Expected(clusters, 12 * 131072 - 1));
}

namespace {

// The bytes of `size` bytes along runs of clusters ([first, last] pairs),
// taken straight from the image file.
std::string ImageBytesAlong(const std::vector<uint8_t>& image, const json::Value& volume, const json::Value& runs,
                            uint64_t size) {
    const uint64_t clusterBytes = static_cast<uint64_t>(volume["cluster_bytes"].Int());
    const uint64_t heap = static_cast<uint64_t>(volume["cluster_heap_sector"].Int()) *
                          static_cast<uint64_t>(volume["bytes_per_sector"].Int());
    std::string out;
    for (const json::Value& run : runs.items) {
        for (int64_t c = run[0].Int(); c <= run[1].Int() && out.size() < size; ++c) {
            const size_t at = static_cast<size_t>(heap + uint64_t(c - 2) * clusterBytes);
            out.append(reinterpret_cast<const char*>(image.data()) + at,
                       static_cast<size_t>(std::min<uint64_t>(clusterBytes, size - out.size())));
        }
    }
    out.resize(static_cast<size_t>(size), '\0');
    return out;
}

}  // namespace

TEST(ExfatFixture, ListingAndRecoveryFollowTheManifest) {
    // A volume written by the real tools (see tests/fixtures/exfat): every
    // item is listed where the manifest says, erased or not, and every
    // erased file reads back the clusters the manifest names for each
    // method, with its damage figure.
    const std::string dir = KESTROVA_EXFAT_FIXTURE_DIR;
    const json::Value manifest = json::Parse(ReadFile(dir + "/exfat_basic.manifest.json"));
    const std::vector<uint8_t> image = ImageBytes(dir + "/exfat_basic.img");
    ASSERT_FALSE(image.empty());
    MemoryMedia media(image);
    CFsOperation op;
    CFsExFAT fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    const json::Value& volume = manifest["volume"];
    // The figures of the volume, the places of its system files and its
    // label are known from opening it (the disk sheet before any listing)
    // and stay the same after the scan.
    for (const char* when : {"opened", "scanned"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "scanned") ASSERT_TRUE(fs.Scan());
        auto p = std::dynamic_pointer_cast<ExfatProperties>(fs.GetProperties());
        ASSERT_NE(p, nullptr);
        ExpectManifestVolume(*p, volume);
        // The scanner's own accessors say the same.
        EXPECT_EQ(fs.Label(), p->label);
        EXPECT_EQ(fs.SerialText(), p->serial);
        EXPECT_EQ(fs.BytesPerCluster(), p->clusterSize);
        EXPECT_EQ(fs.ClusterCount(), p->clusterCount);
    }
    EXPECT_TRUE(fs.Upcase().Usable());

    size_t checked = 0;
    for (const json::Value& item : manifest["items"].items) {
        const std::string path = item["listed_path"].text;
        if (path.empty()) continue;
        WString wide = text::FromUtf8(path);
        for (char16_t& c : wide) {
            if (c == u'/') c = u'\\';
        }
        auto* object = static_cast<CExfatFsFile*>(fs.FindByPath(u"D:\\" + wide));
        ASSERT_NE(object, nullptr) << path;
        EXPECT_EQ(object->IsErased(), item["erased"].boolean) << path;
        EXPECT_EQ(object->IsDirectory(), item["kind"].text == "dir") << path;
        const json::Value& recovery = item["recovery"];
        if (recovery.IsNull()) continue;
        const uint64_t size = static_cast<uint64_t>(item["size"].Int());
        EXPECT_EQ(object->GetSize(), size) << path;
        // An empty file has no damage figure, as on FAT.
        const int64_t damage = size == 0 ? kNoDamage : recovery["damage"].Int();
        EXPECT_EQ(fs.GetFileProperties(object)->damage, damage) << path;
        // A NoFatChain file was contiguous when it was written: both methods
        // read exactly its clusters, and smart reading skips nothing.
        const bool contiguous = item["entry"]["no_fat_chain"].boolean;
        for (uint8_t smart : {0, 1}) {
            fs.GetOptions()[kOptionSmartRead] = smart;
            auto readers = fs.GetContentReaders(object);
            ASSERT_EQ(readers.size(), 1u) << path;
            StringWriter writer;
            EXPECT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0)) << path;
            const json::Value& runs = recovery[smart && !contiguous ? "smart_clusters" : "standard_clusters"];
            EXPECT_TRUE(writer.bytes == ImageBytesAlong(image, volume, runs, size)) << path << " smart " << int(smart);
            const auto layout = static_cast<CExfatFileContentReader*>(readers[0].get())->Layout();
            if (recovery["read_by"].text == "fat_chain") EXPECT_EQ(layout, CFsExFAT::Layout::kChain) << path;
        }
        ++checked;
    }
    EXPECT_GE(checked, 8u);
}

namespace {

// A volume image read straight from its file: the fixture of more than 4 GiB
// is never held in memory.
class FileMedia : public IFsMediaAccess {
public:
    explicit FileMedia(const std::string& path) : path_(path) {}
    ~FileMedia() override { Close(); }
    bool IsOpen() override { return file_ != nullptr; }
    bool Open() override {
        if (file_ == nullptr) file_ = std::fopen(path_.c_str(), "rb");
        return file_ != nullptr;
    }
    void Close() override {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
    }
    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        return file_ != nullptr && fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(buffer, 1, size, file_) == size;
    }
    WString GetName() override { return u"D:"; }

private:
    std::string path_;
    FILE* file_ = nullptr;
};

}  // namespace

TEST(ExfatFixture, AFileOfMoreThanFourGigabytes) {
    // Huge.bin: 4 GiB + 12 KiB, contiguous from cluster 7 in clusters of
    // 128 KiB; a marked block lies at 4 GiB. Its last clusters are found
    // past the 32-bit byte offsets, and the reader's cluster index reaches
    // them.
    const std::string dir = KESTROVA_EXFAT_FIXTURE_DIR;
    const std::string path = dir + "/exfat_huge.img";
    FileMedia media(path);
    CFsOperation op;
    CFsExFAT fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_TRUE(fs.Scan());
    auto* huge = static_cast<CExfatFsFile*>(fs.FindByPath(u"D:\\Big\\Huge.bin"));
    ASSERT_NE(huge, nullptr);
    EXPECT_TRUE(huge->IsErased());
    EXPECT_EQ(huge->GetSize(), 4294979584ull);
    auto p = std::dynamic_pointer_cast<ExfatFileProperties>(fs.GetFileProperties(huge));
    EXPECT_EQ(p->clusters, 32769u);
    EXPECT_EQ(p->damage, 0);
    EXPECT_EQ(p->firstCluster, 7u);
    EXPECT_EQ(p->startSector, 4096u + 5 * 256);
    auto readers = fs.GetContentReaders(huge);
    ASSERT_EQ(readers.size(), 1u);
    auto* reader = static_cast<CExfatFileContentReader*>(readers[0].get());
    EXPECT_EQ(reader->Layout(), CFsExFAT::Layout::kContiguous);
    // The cluster at 4 GiB is file cluster 32768, volume cluster 32775.
    std::vector<uint8_t> cluster(131072), direct(131072);
    CAutoMediaAccess hold(&fs);
    reader->ReadCluster(32768, cluster.data());
    ASSERT_TRUE(media.Read((4096ull + (32775ull - 2) * 256) * 512, 131072, direct.data()));
    EXPECT_TRUE(cluster == direct);
    EXPECT_NE(std::count(cluster.begin(), cluster.end(), 0), 131072) << "the marked block is there";
    auto* small = fs.FindByPath(u"D:\\Big\\Small.txt");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetSize(), 3000u);
}
