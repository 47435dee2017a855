// The FAT scanner's pure parts and its boot-sector checks, over volumes built
// in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <cstring>

#include "fat/dos_time.h"
#include "fat/fat_fs.h"
#include "fat/fat_walk.h"
#include "plugin/operation.h"
#include "model/recoverability.h"
#include "model/tree.h"
#include "platform/posix/image_file.h"
#include "media/volume_probe.h"
#include "fat_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

constexpr uint16_t Date(int y, int m, int d) { return static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d); }
constexpr uint16_t Time(int h, int m, int s) { return static_cast<uint16_t>((h << 11) | (m << 5) | (s / 2)); }

// A 32-byte directory entry.
std::vector<uint8_t> Entry(const char* name11, uint8_t attributes = 0x20) {
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    return e;
}

}  // namespace

TEST(DosTime, DatesAndTimes) {
    const struct {
        uint16_t date, time;
        bool ok;
        uint64_t expected;
    } kCases[] = {
        {Date(1980, 1, 1), Time(0, 0, 0), true, 119600064000000000ull},
        {Date(2024, 6, 30), Time(23, 59, 58), true, 133642655980000000ull},
        {Date(2107, 12, 31), Time(23, 59, 58), true, 159992927980000000ull},
        {Date(1980, 2, 29), Time(0, 0, 0), true, 119651040000000000ull},  // a leap day
        {Date(1981, 2, 29), 0, false, 0},
        {0x0000, 0x0000, false, 0},                              // month 0: an access date never set
        {Date(1980, 13, 1), 0, false, 0},
        {Date(1980, 1, 0), 0, false, 0},
        {Date(1980, 1, 1), static_cast<uint16_t>(24 << 11), false, 0},
        {Date(1980, 1, 1), static_cast<uint16_t>(60 << 5), false, 0},
        {Date(1980, 1, 1), 30, false, 0},                        // 60 seconds
    };
    for (const auto& c : kCases) {
        uint64_t t = 7;
        EXPECT_EQ(dos::DateTimeToFileTime(c.date, c.time, t), c.ok) << std::hex << c.date << " " << c.time;
        if (c.ok) EXPECT_EQ(t, c.expected) << std::hex << c.date << " " << c.time;
    }
}

TEST(FatNames, ShortNames) {
    const struct {
        const char* raw;
        const char16_t* expected;
    } kCases[] = {
        {"REPORT  TXT", u"REPORT.TXT"},   {"\xE5" "EPORT  TXT", u"xEPORT.TXT"}, {"README     ", u"README"},
        {"A+B;C   TXT", u"A+B;C.TXT"},    {"A|B     TXT", u""},              {"A\x01" "B     TXT", u""},
        {"        TXT", u""},             {"M\x81LLER  TXT", u"M\u00FCLLER.TXT"}, {"A B     TXT", u"A.TXT"},
        {"AB\"     TXT", u""},
    };
    for (const auto& c : kCases) {
        auto e = Entry(c.raw);
        EXPECT_EQ(fatnames::ShortName(e.data()), c.expected) << c.raw;
    }
}

TEST(FatNames, ShortNamesOnADoubleByteCodePage) {
    // The OEM code page is chosen once per process: with another page this
    // test runs itself again in a process whose page is 932.
    const char* page = std::getenv("KESTROVA_OEM_CP");
    if (page == nullptr || std::string(page) != "932") {
        std::string command = "KESTROVA_OEM_CP=932 /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=FatNames.ShortNamesOnADoubleByteCodePage >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the test with code page 932 failed: " << command;
        return;
    }
    const struct {
        const char* raw;
        const char16_t* expected;
    } kCases[] = {
        {"\x93\xfa\x96\x7b" "    TXT", u"\u65E5\u672C.TXT"},      // two characters of two bytes each
        {"A       \x93\xfa" "1", u"A.\u65E5" "1"},                // a pair in the extension
        {"\x05\x40" "      DOC", u"\u8541.DOC"},                // 0x05 stands for a lead byte 0xE5
        {"\xE5\x96\x7b\x93\xfa" "   TXT", u"x\u672C\u65E5.TXT"},  // erased: the first byte is lost
        {"ABC\xb1" "    TXT", u"ABC\uFF71.TXT"},                  // a single-byte katakana
    };
    for (const auto& c : kCases) {
        auto e = Entry(c.raw);
        EXPECT_EQ(fatnames::ShortName(e.data()), c.expected) << c.raw;
    }
}

TEST(FatNames, LongNameUnitsStopAtZeroPerRunAndAtFFFF) {
    std::vector<uint8_t> e(32, 0);
    e[11] = 0x0F;
    const char16_t name[] = u"abcdefghijklm";
    const size_t offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < 13; ++i) Put16(e, offsets[i], name[i]);
    EXPECT_EQ(fatnames::LongNameUnits(e.data()), u"abcdefghijklm");
    // The end of a name: a zero, then 0xFFFF fill.
    Put16(e, 9, 0);
    for (size_t i = 5; i < 13; ++i) Put16(e, offsets[i], 0xFFFF);
    EXPECT_EQ(fatnames::LongNameUnits(e.data()), u"abcd");
}

TEST(Tree, SafeNames) {
    EXPECT_EQ(tree::SafeName(u"a\\b/c:d*e?f\"g<h>i|j\x01k"), u"a_b_c_d_e_f_g_h_i_j_k");
    EXPECT_EQ(tree::SafeName(u".."), u"__");
    EXPECT_EQ(tree::SafeName(u"."), u"_");
    EXPECT_EQ(tree::SafeName(u"..a"), u"..a");
    EXPECT_EQ(tree::SafeName(u"M\u00FCller \u0395.txt"), u"M\u00FCller \u0395.txt");
    // Names Windows would turn into a device or write under another name.
    const struct {
        const char16_t* raw;
        const char16_t* safe;
    } kCases[] = {
        {u"NUL.txt", u"NUL_.txt"},       {u"CON", u"CON_"},           {u"aux.tar.gz", u"aux_.tar.gz"},
        {u"prn.", u"prn_"},             {u"Com1", u"Com1_"},         {u"LPT9.doc", u"LPT9_.doc"},
        {u"COM\u00B9.x", u"COM\u00B9_.x"}, {u"conin$", u"conin$_"},   {u"CONOUT$.log", u"CONOUT$_.log"},
        {u"NUL .txt", u"NUL_ .txt"},     {u"name.", u"name_"},        {u"name ", u"name_"},
        {u"a. .", u"a___"},              {u"COM0", u"COM0"},          {u"COM10", u"COM10"},
        {u"NULL.txt", u"NULL.txt"},      {u"xCON", u"xCON"},          {u"con_.txt", u"con_.txt"},
        {u".NUL", u".NUL"},              {u"LPT", u"LPT"},            {u"ab..", u"ab__"},
        {u"aux.b.", u"aux_.b_"},         {u"nul. .", u"nul___"},      {u"a:b.", u"a_b_"},
    };
    for (const auto& c : kCases) EXPECT_EQ(tree::SafeName(c.raw), c.safe) << text::ToUtf8(c.raw);
}

TEST(Tree, SafeNamesStayUniqueInTheirFolder) {
    // An erased "NUL.txt" beside an existing "NUL_.txt", and "a." beside "a_".
    CFsFile folder, existing, device, dotted, plain;
    folder.SetAttributes(kAttrDirectory);
    existing.SetName(tree::SafeName(u"NUL_.txt"));
    device.SetName(tree::SafeName(u"NUL.txt"));
    device.SetErased(true);
    plain.SetName(tree::SafeName(u"a_"));
    dotted.SetName(tree::SafeName(u"a."));
    dotted.SetErased(true);
    for (CFsFile* f : {&existing, &device, &plain, &dotted}) folder.LinkChild(f);
    tree::MakeNamesUnique(&folder);
    EXPECT_EQ(existing.Name(), u"NUL_.txt");
    EXPECT_EQ(device.Name(), u"NUL_ (1).txt");
    EXPECT_EQ(plain.Name(), u"a_");
    EXPECT_EQ(dotted.Name(), u"a_ (1)");
}

namespace {

// A FAT volume in memory: 512-byte sectors, one reserved sector, one FAT.
struct FatImage {
    uint32_t spc = 1, rootEntries = 16, fatSectors = 1, fats = 1;
    std::vector<uint8_t> bytes;

    // A boot sector for a volume of `clusters` clusters.
    void Build(uint32_t clusters) {
        uint32_t rootSectors = (rootEntries * 32 + 511) / 512;
        uint32_t total = 1 + fats * fatSectors + rootSectors + clusters * spc;
        bytes.assign(size_t(1 + fats * fatSectors + rootSectors) * 512, 0);
        bytes[0] = 0xEB;
        Put16(bytes, 0x0B, 512);
        bytes[0x0D] = static_cast<uint8_t>(spc);
        Put16(bytes, 0x0E, 1);
        bytes[0x10] = static_cast<uint8_t>(fats);
        Put16(bytes, 0x11, rootEntries);
        if (total < 0x10000) {
            Put16(bytes, 0x13, total);
        } else {
            Put32(bytes, 0x20, total);
        }
        Put16(bytes, 0x16, fatSectors);
        Put16(bytes, 0x18, 63);
        Put16(bytes, 0x1A, 255);
        Put32(bytes, 0x27, 0x00001234);
        std::memcpy(&bytes[0x2B], "MY LABEL   ", 11);
        Put16(bytes, 0x1FE, 0xAA55);
    }
};

}  // namespace

TEST(FatLayout, TypeFollowsTheClusterCount) {
    const struct {
        uint32_t clusters, type;
    } kCases[] = {{4084, 12}, {4085, 16}, {65524, 16}, {65525, 32}};
    for (const auto& c : kCases) {
        FatImage image;
        image.fatSectors = 600;
        image.Build(c.clusters);
        MemoryMedia media(image.bytes);
        CFsOperation op;
        CFsFAT fs(&media, &op);
        ASSERT_TRUE(fs.IsValid()) << c.clusters;
        EXPECT_EQ(fs.ClusterCount(), c.clusters);
        EXPECT_EQ(fs.FatType(), c.type);
        EXPECT_FALSE(media.IsOpen()) << "the hold on the media ends with the boot sector";

        // The probe that names the volume as the system would reads the
        // same boot sector the same way.
        TempDir dir;
        std::string path = dir.File("volume.img");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(image.bytes.data(), 1, image.bytes.size(), f), image.bytes.size());
        std::fclose(f);
        platform::posix::ImageFile file;
        uint32_t error = 0;
        ASSERT_TRUE(file.Open(path, error));
        platform::VolumeInformation info;
        ASSERT_TRUE(media::ProbeVolume(file, info)) << c.clusters;
        EXPECT_EQ(info.fileSystem, c.type == 32 ? u"FAT32" : u"FAT") << c.clusters;
    }
}

TEST(FatLayout, BootSectorFields) {
    FatImage image;
    image.Build(100);
    MemoryMedia media(image.bytes);
    CFsFAT fs(&media, nullptr);
    ASSERT_TRUE(fs.IsValid());
    EXPECT_EQ(fs.Label(), u"MY LABEL");
    EXPECT_EQ(fs.SerialText(), u"1234");
    auto properties = std::static_pointer_cast<FatProperties>(fs.GetProperties());
    EXPECT_EQ(properties->typeName, u"FAT12");
    EXPECT_EQ(properties->heads, 255u);
    EXPECT_EQ(properties->sectorsPerTrack, 63u);
    EXPECT_EQ(properties->capacity, 100u * 512);
    EXPECT_EQ(properties->rootDirectoryStart, 2u);
    EXPECT_EQ(fs.ClusterToSector(2), 3u);
    // The data area holds clusters 2 to 101.
    EXPECT_FALSE(fs.IsValidCluster(0));
    EXPECT_FALSE(fs.IsValidCluster(1));
    EXPECT_TRUE(fs.IsValidCluster(101));
    EXPECT_FALSE(fs.IsValidCluster(102));

    // Eleven spaces give no label; a non-zero 16-bit total wins over the 32-bit one.
    std::memcpy(&image.bytes[0x2B], "           ", 11);
    Put32(image.bytes, 0x20, 999999);
    MemoryMedia media2(image.bytes);
    CFsFAT fs2(&media2, nullptr);
    EXPECT_EQ(fs2.Label(), u"");
    EXPECT_EQ(fs2.ClusterCount(), 100u);
}

TEST(FatLayout, RejectedBootSectors) {
    const struct {
        size_t offset;
        uint32_t value;
        bool word;
        bool statusRecorded;
    } kCases[] = {
        {0x0D, 0, false, true},     {0x0D, 3, false, true},     {0x0B, 256, true, true},
        {0x0B, 513, true, true},    {0x16, 0xFFFF, true, true},  // the FATs would not fit in the volume
    };
    for (const auto& c : kCases) {
        FatImage image;
        image.Build(100);
        if (c.word) {
            Put16(image.bytes, c.offset, c.value);
        } else {
            image.bytes[c.offset] = static_cast<uint8_t>(c.value);
        }
        MemoryMedia media(image.bytes);
        CFsOperation op;
        CFsFAT fs(&media, &op);
        EXPECT_FALSE(fs.IsValid()) << c.offset << "=" << c.value;
        EXPECT_EQ(op.Status(), c.statusRecorded ? 8 : 0) << c.offset << "=" << c.value;
        EXPECT_FALSE(fs.Scan());
    }
    // An unreadable boot sector records nothing.
    MemoryMedia empty(std::vector<uint8_t>(100, 0));
    CFsOperation op;
    CFsFAT fs(&empty, &op);
    EXPECT_FALSE(fs.IsValid());
    EXPECT_EQ(op.Status(), 0);
}

TEST(FatLayout, Fat12EntriesAreSharedBetweenBytes) {
    FatImage image;
    image.Build(100);
    // Bytes 03 40 00 at offsets 3 to 5: cluster 2 -> 0x003, cluster 3 -> 0x004.
    image.bytes[512 + 3] = 0x03;
    image.bytes[512 + 4] = 0x40;
    image.bytes[512 + 5] = 0x00;
    MemoryMedia media(image.bytes);
    CFsFAT fs(&media, nullptr);
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.FatEntry(2), 0x003u);
    EXPECT_EQ(fs.FatEntry(3), 0x004u);
    EXPECT_EQ(fs.FatEntry(100000), 0u) << "entries beyond the table read as free";
}

TEST(FatWalk, ChainsEndAtLoopsAndAtTheEndOfTheDataArea) {
    FatImage image;
    image.fatSectors = 1;
    image.Build(200);  // FAT12, clusters 2..201
    auto set12 = [&](uint32_t n, uint32_t v) {
        size_t off = 512 + n * 3 / 2;
        uint32_t word = image.bytes[off] | image.bytes[off + 1] << 8;
        word = (n & 1) ? (word & 0x000F) | (v << 4) : (word & 0xF000) | v;
        Put16(image.bytes, off, word);
    };
    set12(10, 50);
    set12(50, 11);
    set12(11, 0xFFF);
    set12(20, 21);  // 20 -> 21 -> 22 -> 20: a loop
    set12(21, 22);
    set12(22, 20);
    set12(200, 201);  // into the last cluster, then off the end
    set12(201, 202);
    MemoryMedia media(image.bytes);
    CFsFAT fs(&media, nullptr);
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(FatDirectoryWalk::ChainOf(fs, 10, 100), (std::vector<uint32_t>{10, 50, 11}));
    EXPECT_EQ(FatDirectoryWalk::ChainOf(fs, 20, 100), (std::vector<uint32_t>{20, 21, 22}));
    EXPECT_EQ(FatDirectoryWalk::ChainOf(fs, 200, 100), (std::vector<uint32_t>{200, 201}));
    EXPECT_EQ(FatDirectoryWalk::ChainOf(fs, 10, 2), (std::vector<uint32_t>{10, 50}));
    EXPECT_TRUE(FatDirectoryWalk::ChainOf(fs, 1, 100).empty());
}

namespace {

// The objects below `folder`, counted through the tree.
size_t CountBelow(const IFsObject* folder) {
    size_t n = 0;
    for (const IFsObject* c = VolumeItem(folder->GetFirstChild()); c != nullptr; c = VolumeItem(c->GetNextSibling())) {
        n += 1 + CountBelow(c);
    }
    return n;
}

void PutEntry(std::vector<uint8_t>& bytes, size_t off, const char* name11, uint8_t attributes, uint32_t start) {
    std::memcpy(&bytes[off], name11, 11);
    bytes[off + 11] = attributes;
    Put16(bytes, off + 0x18, (44 << 9) | (6 << 5) | 1);
    Put16(bytes, off + 0x1A, start);
}

}  // namespace

TEST(FatWalk, CrossLinkedFolderChainsAreParsedOnce) {
    // 200 existing folders, each with a first cluster of its own (its dot
    // entries and 14 erased entries) whose chain runs on into one shared
    // tail of 64 clusters holding 1024 erased entries. Each cluster is parsed
    // once: the tail lists under one folder only, not under all 200.
    const uint32_t kFolders = 200, kTailStart = 1000, kTailClusters = 64;
    FatBuilder b(4200, 1);
    std::vector<uint32_t> tail;
    for (uint32_t i = 0; i < kTailClusters; ++i) tail.push_back(kTailStart + i);
    b.Chain(tail);
    char name[16];
    for (uint32_t t = 0; t < kTailClusters * 16; ++t) {
        std::snprintf(name, sizeof(name), "\xE5" "T%05u BIN", t);
        PutEntry(b.bytes, b.ClusterOffset(kTailStart) + size_t(t) * 32, name, 0x20, 0);
    }
    for (uint32_t f = 0; f < kFolders; ++f) {
        uint32_t first = 10 + f;
        std::snprintf(name, sizeof(name), "DIR%05u   ", f);
        b.RootEntry(name, 0x10, first, 0);
        b.SetFat(first, kTailStart);
        size_t at = b.ClusterOffset(first);
        PutEntry(b.bytes, at, ".          ", 0x10, first);
        PutEntry(b.bytes, at + 32, "..         ", 0x10, 0);
        for (uint32_t j = 0; j < 14; ++j) {
            std::snprintf(name, sizeof(name), "\xE5" "%03u%02u  TXT", f, j);
            PutEntry(b.bytes, at + 64 + size_t(j) * 32, name, 0x20, 0);
        }
    }
    MemoryMedia media(b.bytes);
    CFsOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    const IFsObject* root = fs.GetRoot();
    EXPECT_EQ(CountBelow(root), kFolders + kFolders * 14 + kTailClusters * 16);
    size_t withTail = 0;
    for (const IFsObject* folder = VolumeItem(root->GetFirstChild()); folder != nullptr;
         folder = VolumeItem(folder->GetNextSibling())) {
        size_t n = CountBelow(folder);
        EXPECT_TRUE(n == 14 || n == 14 + kTailClusters * 16) << text::ToUtf8(folder->GetName()) << " " << n;
        if (n != 14) ++withTail;
    }
    EXPECT_EQ(withTail, 1u);
}

TEST(FatWalk, EachFolderIsAnnouncedBeforeItIsRead) {
    // 100 folders in the root; the first holds 40 of its own, whose walk
    // announces them in place of the root's. Every folder's first cluster is
    // in the last announcement made before it is read: the root's folders
    // are announced again once the walk below the first is done.
    const uint32_t kFolders = 100, kInner = 40;
    FatBuilder b(600, 8);
    char name[16];
    auto folder = [&](uint32_t first, uint32_t parent) {
        size_t at = b.ClusterOffset(first);
        PutEntry(b.bytes, at, ".          ", 0x10, first);
        PutEntry(b.bytes, at + 32, "..         ", 0x10, parent);
        b.EndChain(first);
    };
    for (uint32_t f = 0; f < kFolders; ++f) {
        std::snprintf(name, sizeof(name), "DIR%05u   ", f);
        b.RootEntry(name, 0x10, 10 + f, 0);
        folder(10 + f, 0);
    }
    for (uint32_t k = 0; k < kInner; ++k) {
        std::snprintf(name, sizeof(name), "SUB%05u   ", k);
        PutEntry(b.bytes, b.ClusterOffset(10) + 64 + size_t(k) * 32, name, 0x10, 300 + k);
        folder(300 + k, 10);
    }
    MemoryMedia media(b.bytes);
    media.logging = true;
    CFsOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    std::set<uint64_t> announced;
    int last = 0;
    size_t folderReads = 0;
    for (const MemoryMedia::Event& e : media.log) {
        if (e.announcement != 0) {
            EXPECT_EQ(e.size, b.ClusterBytes());
            if (e.announcement != last) announced.clear();
            last = e.announcement;
            announced.insert(e.offset);
            continue;
        }
        const bool ofFolder = e.offset >= b.ClusterOffset(10) && e.offset < b.ClusterOffset(10 + kFolders);
        const bool ofInner = e.offset >= b.ClusterOffset(300) && e.offset < b.ClusterOffset(300 + kInner);
        if (!ofFolder && !ofInner) continue;
        ++folderReads;
        EXPECT_EQ(announced.count(e.offset), 1u) << "read at " << e.offset << " was not announced";
    }
    EXPECT_EQ(folderReads, kFolders + kInner);
}

namespace {

// A FAT32 volume of 70000 clusters of one sector (clusters 2 to 70001), the
// root folder in cluster 2: the high word of a start cluster matters.
struct WideFat32 {
    static constexpr uint32_t kClusters = 70000, kLast = kClusters + 1, kReserved = 32;
    static constexpr uint32_t kFatSectors = ((kClusters + 2) * 4 + 511) / 512;
    static constexpr uint32_t kDataStart = kReserved + kFatSectors;
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kDataStart + kClusters) * 512, 0);

    WideFat32() {
        v[0] = 0xEB;
        Put16(v, 0x0B, 512);
        v[0x0D] = 1;
        Put16(v, 0x0E, kReserved);
        v[0x10] = 1;
        Put32(v, 0x20, kDataStart + kClusters);
        Put32(v, 0x24, kFatSectors);
        Put32(v, 0x2C, 2);
        Put16(v, 0x1FE, 0xAA55);
        for (uint32_t n : {0u, 1u, 2u}) Use(n);
    }
    static size_t Cluster(uint32_t c) { return size_t(kDataStart + c - 2) * 512; }
    // Marks cluster `c` in use, the last of its chain.
    void Use(uint32_t c) { Put32(v, kReserved * 512 + c * 4, 0x0FFFFFFF); }
    void Entry(size_t at, const char* name11, uint8_t attributes, uint32_t start, uint32_t size) {
        PutEntry(v, at, name11, attributes, start & 0xFFFF);
        Put16(v, at + 0x14, start >> 16);
        Put32(v, at + 0x1C, size);
    }
};

}  // namespace

TEST(FatWalk, AZeroedHighWordIsFoundInTheLastCandidateCluster) {
    // As Windows leaves erased entries: the high word of the start zeroed.
    // Each true start lies in the last cluster at which its entry still fits.
    WideFat32 w;
    std::vector<uint8_t>& v = w.v;
    const uint32_t kLast = WideFat32::kLast;
    auto cluster = WideFat32::Cluster;
    size_t root = cluster(2);
    // A folder whose entry records one cluster of size: it fits in the last
    // cluster of the volume.
    w.Entry(root, "\xE5" "LDDIR     ", 0x10, kLast & 0xFFFF, 512);
    w.Entry(cluster(kLast), ".          ", 0x10, kLast, 0);
    w.Entry(cluster(kLast) + 32, "..         ", 0x10, 0, 0);
    w.Entry(cluster(kLast) + 64, "\xE5" "NSIDE  TXT", 0x20, 0, 0);
    // A PNG picture of two clusters: it fits from cluster 70000 on; one of
    // three clusters with the same low word does not.
    const uint32_t picture = kLast - 1;
    w.Entry(root + 32, "\xE5" "ICTURE PNG", 0x20, picture & 0xFFFF, 1024);
    w.Entry(root + 64, "\xE5" "ONGER  PNG", 0x20, picture & 0xFFFF, 1536);
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::memcpy(&v[cluster(picture)], kPng, sizeof(kPng));

    MemoryMedia media(v);
    CFsOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_EQ(fs.FatType(), 32u);
    ASSERT_EQ(fs.LastCluster(), kLast);
    ASSERT_TRUE(fs.Scan());
    auto* folder = static_cast<CFatFsFile*>(fs.FindByPath(u"D:\\-LDDIR"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->StartCluster(), kLast);
    EXPECT_NE(fs.FindByPath(u"D:\\-LDDIR\\-NSIDE.TXT"), nullptr);

    auto* fits = static_cast<CFatFsFile*>(fs.FindByPath(u"D:\\-ICTURE.PNG"));
    auto* longer = static_cast<CFatFsFile*>(fs.FindByPath(u"D:\\-ONGER.PNG"));
    ASSERT_TRUE(fits != nullptr && longer != nullptr);
    fs.AnalyseFile(fits);
    fs.AnalyseFile(longer);
    EXPECT_EQ(fits->StartCluster(), picture);
    EXPECT_TRUE(fits->HasStatus(kStatusStartFoundByType));
    EXPECT_EQ(longer->StartCluster(), picture & 0xFFFF);
    EXPECT_FALSE(longer->HasStatus(kStatusStartFoundByType));
}

TEST(FatRecoverability, EachStartSearchBeginsWhereItWasAnnounced) {
    // Erased entries of a FAT32 root whose starts lost their high word, as
    // a listing asks about them, in an order of its own: the first read of
    // each start search is the sector announced for it, in that order. A
    // start that keeps its high word is not searched, a folder's not at
    // listing time: neither is announced. An erased folder's search during
    // the scan begins where the walk announced it too.
    WideFat32 w;
    const size_t root = WideFat32::Cluster(2);
    w.Entry(root, "\xE5" "ICTURE PNG", 0x20, 4464, 1024);       // 4464 is free: read first
    w.Use(100);
    w.Entry(root + 32, "\xE5" "SED    TXT", 0x20, 100, 512);      // 100 in use: 65636 first
    w.Entry(root + 64, "\xE5" "IGH    TXT", 0x20, 0x10005, 512);  // keeps its high word
    w.Use(300);
    w.Entry(root + 96, "\xE5" "OLDER     ", 0x10, 300, 0);        // 300 in use: 65836 first
    MemoryMedia media(w.v);
    media.logging = true;
    CFsOperation op;
    CFsFAT fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    const uint64_t folderAt = WideFat32::Cluster(65836);
    std::set<uint64_t> announced;
    bool folderRead = false;
    for (const MemoryMedia::Event& e : media.log) {
        if (e.announcement != 0) announced.insert(e.offset);
        if (e.announcement == 0 && e.offset == folderAt && !folderRead) {
            folderRead = true;
            EXPECT_EQ(announced.count(folderAt), 1u);
        }
    }
    EXPECT_TRUE(folderRead);

    IFsObject* picture = fs.FindByPath(u"D:\\-ICTURE.PNG");
    IFsObject* used = fs.FindByPath(u"D:\\-SED.TXT");
    IFsObject* high = fs.FindByPath(u"D:\\-IGH.TXT");
    IFsObject* folder = fs.FindByPath(u"D:\\-OLDER");
    ASSERT_TRUE(picture != nullptr && used != nullptr && high != nullptr && folder != nullptr);
    auto r = MakeRecoverability(&fs, &op);
    r->HoldMedia(true);
    media.log.clear();
    r->WillAssess({used, folder, high, picture});
    std::vector<uint64_t> ranges;
    for (const MemoryMedia::Event& e : media.log) {
        EXPECT_NE(e.announcement, 0) << "read at " << e.offset << " before any question";
        EXPECT_EQ(e.size, 512u);
        ranges.push_back(e.offset);
    }
    EXPECT_EQ(ranges, (std::vector<uint64_t>{WideFat32::Cluster(65636), WideFat32::Cluster(4464)}));
    for (auto [object, first] : {std::pair<IFsObject*, uint64_t>{used, WideFat32::Cluster(65636)},
                                 {folder, 0}, {high, 0}, {picture, WideFat32::Cluster(4464)}}) {
        media.log.clear();
        r->Damage(object);
        if (first == 0) {
            EXPECT_TRUE(media.log.empty()) << text::ToUtf8(object->GetName());
        } else {
            ASSERT_FALSE(media.log.empty()) << text::ToUtf8(object->GetName());
            EXPECT_EQ(media.log.front().offset, first) << text::ToUtf8(object->GetName());
        }
    }
    r->HoldMedia(false);
}

namespace {

// Every path below `folder`, "/" between names, in tree order.
void PathsBelow(const IFsObject* folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const IFsObject* c = VolumeItem(folder->GetFirstChild()); c != nullptr; c = VolumeItem(c->GetNextSibling())) {
        std::string path = prefix + text::ToUtf8(c->GetName());
        out.push_back(path);
        PathsBelow(c, path + "/", out);
    }
}

}  // namespace

TEST(FatWalk, DirectoryMatchingDecidesWhetherAnOverwrittenErasedFolderIsRead) {
    // Three erased folders and an existing one, their first clusters free
    // except the existing folder's:
    //  -KEPT   (10): ".", "..", an erased file; read either way.
    //  -VERWR  (20): its first two entries overwritten (0xFF bytes where "."
    //                and ".." were); after them an erased file and an erased
    //                subfolder (30, intact, with an erased file of its own).
    //  LIVE    (40): existing, its data without dot entries: damage, never
    //                read, whatever the option says.
    FatBuilder b(200, 1);
    b.RootEntry("\xE5" "KEPT      ", 0x10, 10, 0);
    b.RootEntry("\xE5" "VERWR     ", 0x10, 20, 0);
    b.RootEntry("LIVE       ", 0x10, 40, 0);
    b.EndChain(40);
    auto folderData = [&](uint32_t cluster, bool dots, std::vector<std::pair<const char*, uint32_t>> entries) {
        size_t at = b.ClusterOffset(cluster);
        if (dots) {
            PutEntry(b.bytes, at, ".          ", 0x10, cluster);
            PutEntry(b.bytes, at + 32, "..         ", 0x10, 0);
        } else {
            std::memset(&b.bytes[at], 0xFF, 64);
        }
        at += 64;
        for (const auto& e : entries) {
            PutEntry(b.bytes, at, e.first, e.second != 0 ? 0x10 : 0x20, e.second);
            at += 32;
        }
    };
    folderData(10, true, {{"\xE5" "NSIDE  TXT", 0}});
    folderData(20, false, {{"\xE5" "LDFILE TXT", 0}, {"\xE5" "UBDIR     ", 30}});
    folderData(30, true, {{"\xE5" "NNER   TXT", 0}});
    std::memset(&b.bytes[b.ClusterOffset(40)], 0xFF, 64);
    PutEntry(b.bytes, b.ClusterOffset(40) + 64, "\xE5" "IDDEN  TXT", 0x20, 0);

    const struct {
        uint8_t match;
        std::vector<std::string> paths;
    } kCases[] = {
        {1, {"-KEPT", "-KEPT/-NSIDE.TXT", "-VERWR", "LIVE"}},
        {0,
         {"-KEPT", "-KEPT/-NSIDE.TXT", "-VERWR", "-VERWR/-LDFILE.TXT", "-VERWR/-UBDIR", "-VERWR/-UBDIR/-NNER.TXT",
          "LIVE"}},
    };
    for (const auto& c : kCases) {
        MemoryMedia media(b.bytes);
        CFsOperation op;
        CFsFAT fs(&media, &op);
        fs.GetOptions()[kOptionFolderMatch] = c.match;
        ASSERT_TRUE(fs.Scan());
        std::vector<std::string> paths;
        PathsBelow(fs.GetRoot(), "", paths);
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.paths) << "directory matching " << int(c.match);
    }
}
