// The whole-disk side of the POSIX platform: reads through a partition's
// window, the GPT checksum, and which first sectors are taken as a
// partition table. Tables made by the real partitioning tools, and the
// damaged ones, are tested end to end through the kestrova tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/posix/image_file.h"
#include "media/partition_table.h"
#include "media/volume_probe.h"
#include "platform/posix/volume_table.h"
#include "platform/volume.h"
#include "test_support.h"

namespace {

using platform::posix::ImageFile;
using media::PartitionTable;
using media::TableKind;
using testing_support::TempDir;

// Bytes whose value tells their offset: byte i holds i % 251.
std::string Counting(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

struct WindowCase {
    const char* name;
    uint64_t start, length, offset;
    uint32_t size;
    bool ok;
};

TEST(ImageWindow, ReadsStayInsideThePartition) {
    TempDir dir;
    const std::string path = dir.File("disk.img");
    testing_support::WriteFile(path, Counting(64 * 1024));
    const WindowCase cases[] = {
        {"whole image", 0, UINT64_MAX, 4096, 512, true},
        {"inside", 8192, 16384, 0, 16384, true},
        {"ends at the window's end", 8192, 16384, 15872, 512, true},
        {"crosses the window's end", 8192, 16384, 15872, 1024, false},
        {"begins at the window's end", 8192, 16384, 16384, 512, false},
        {"begins far beyond", 8192, 16384, UINT64_MAX - 100, 512, false},
        {"window beyond the image", 1u << 20, 16384, 0, 512, false},
        {"window at the largest offset", UINT64_MAX - 1000, UINT64_MAX, 512, 512, false},
        {"window inside, image shorter", 60 * 1024, 16384, 0, 8192, false},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile image;
        uint32_t error = 0;
        ASSERT_TRUE(image.Open(path, error));
        image.SetWindow(c.start, c.length);
        std::vector<uint8_t> buffer(c.size);
        ASSERT_EQ(image.ReadAt(c.offset, c.size, buffer.data()), c.ok);
        if (c.ok) {
            EXPECT_EQ(buffer[0], (c.start + c.offset) % 251);
        }
    }
}

// Drive P: as the partition of 16 KiB at 8 KiB into `image`, opened.
std::unique_ptr<platform::IRawVolume> OpenPartitionP(const std::string& image, uint32_t sectorSize) {
    platform::posix::VolumeEntry entry;
    entry.imagePath = image;
    entry.sectorSize = sectorSize;
    entry.offset = 8192;
    entry.length = 16384;
    platform::posix::MapVolume(u'P', entry);
    uint32_t error = 0;
    return platform::OpenRawVolume(u"\\\\.\\P:", error);
}

// A container's source that notes the reads announced to it.
class AnnouncedSource : public platform::posix::ImageSource {
public:
    bool ReadAt(uint64_t, uint32_t size, void* buffer) override {
        std::memset(buffer, 0, size);
        return true;
    }
    uint64_t Size() const override { return 64 * 1024; }
    void WillRead(const ByteRanges& ranges) override { announced.insert(announced.end(), ranges.begin(), ranges.end()); }
    ByteRanges announced;
};

TEST(ImageWindow, ReadsAnnouncedToAPartitionReachItsContainerAsDiskOffsets) {
    auto source = std::make_shared<AnnouncedSource>();
    platform::posix::AttachImageSource("/announced/disk.e01", source);
    auto volume = OpenPartitionP("/announced/disk.e01", 512);
    ASSERT_NE(volume, nullptr);
    // The last range reaches past the partition's end: it is no read to come.
    volume->WillRead({{0, 4096}, {12288, 4096}, {12288, 8192}});
    ASSERT_EQ(source->announced.size(), 2u);
    EXPECT_EQ(source->announced[0].offset, 8192u);
    EXPECT_EQ(source->announced[1].offset, 8192u + 12288u);
    EXPECT_EQ(source->announced[1].length, 4096u);
    platform::posix::UnmapVolume(u'P');
    platform::posix::AttachImageSource("/announced/disk.e01", nullptr);
}

TEST(ImageWindow, RawVolumeOfAPartitionKeepsTheSectorRule) {
    TempDir dir;
    const std::string path = dir.File("disk.img");
    testing_support::WriteFile(path, Counting(64 * 1024));
    auto volume = OpenPartitionP(path, 4096);
    ASSERT_NE(volume, nullptr);
    std::vector<uint8_t> buffer(8192);
    const uint64_t misaligned = platform::posix::MisalignedReadCount();
    // The first read of a volume (4096 bytes, whole sectors of every size),
    // relative to the partition's start.
    ASSERT_TRUE(volume->Read(0, 4096, buffer.data()));
    EXPECT_EQ(buffer[0], 8192 % 251);
    EXPECT_TRUE(volume->Read(4096, 8192, buffer.data()));
    EXPECT_EQ(buffer[0], (8192 + 4096) % 251);
    EXPECT_EQ(platform::posix::MisalignedReadCount(), misaligned);
    // Offsets count from the partition, so alignment is checked there.
    EXPECT_FALSE(volume->Read(512, 4096, buffer.data()));
    EXPECT_EQ(platform::posix::MisalignedReadCount(), misaligned + 1);
    // The last sector of the partition, and one past its end.
    EXPECT_TRUE(volume->Read(12288, 4096, buffer.data()));
    EXPECT_FALSE(volume->Read(16384, 4096, buffer.data()));
    EXPECT_FALSE(volume->Read(12288, 8192, buffer.data()));
    platform::posix::UnmapVolume(u'P');
}

TEST(PartitionTable, Crc32OfTheCheckString) {
    const char* text = "123456789";
    EXPECT_EQ(media::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(media::Crc32(nullptr, 0), 0u);
}

void PutEntry(std::string& sector, int slot, uint8_t status, uint8_t type, uint32_t first, uint32_t count) {
    size_t base = 0x1BE + 16 * size_t(slot);
    sector[base] = static_cast<char>(status);
    sector[base + 4] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) {
        sector[base + 8 + i] = static_cast<char>(first >> (8 * i));
        sector[base + 12 + i] = static_cast<char>(count >> (8 * i));
    }
}

struct FirstSectorCase {
    const char* name;
    void (*make)(std::string& sector);
    TableKind kind;
    size_t partitions;
};

TEST(PartitionTable, WhatTheFirstSectorIsTakenFor) {
    const FirstSectorCase cases[] = {
        {"empty disk", [](std::string&) {}, TableKind::None, 0},
        {"entries without a signature", [](std::string& s) { PutEntry(s, 0, 0, 0x06, 8, 8); }, TableKind::None, 0},
        {"a status byte an MBR never holds",
         [](std::string& s) {
             PutEntry(s, 0, 0x12, 0x06, 8, 8);
             s[510] = 0x55;
             s[511] = static_cast<char>(0xAA);
         },
         TableKind::None, 0},
        {"a FAT boot sector",
         [](std::string& s) {
             const unsigned char boot[] = {0xEB, 0x3C, 0x90, 'm', 'k', 'f', 's', '.', 'f', 'a', 't', 0x00, 0x02, 1,
                                           1,    0,    2,    0,   2,   0x80, 0, 0xF8, 1, 0};
             std::memcpy(&s[0], boot, sizeof(boot));
             std::memcpy(&s[0x36], "FAT12   ", 8);
             PutEntry(s, 0, 0, 0x06, 8, 8);
             s[510] = 0x55;
             s[511] = static_cast<char>(0xAA);
         },
         TableKind::None, 0},
        {"an MBR with two primaries",
         [](std::string& s) {
             PutEntry(s, 0, 0x80, 0x06, 8, 8);
             PutEntry(s, 2, 0, 0x83, 16, 8);
             s[510] = 0x55;
             s[511] = static_cast<char>(0xAA);
         },
         TableKind::Mbr, 2},
        {"a signature and no entries: a damaged boot sector",
         [](std::string& s) {
             s[0] = static_cast<char>(0xEB);
             s[510] = 0x55;
             s[511] = static_cast<char>(0xAA);
         },
         TableKind::None, 0},
    };
    for (const FirstSectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string disk(64 * 512, '\0');
        std::string sector(512, '\0');
        c.make(sector);
        disk.replace(0, 512, sector);
        testing_support::WriteFile(dir.File("disk.img"), disk);
        ImageFile image;
        uint32_t error = 0;
        ASSERT_TRUE(image.Open(dir.File("disk.img"), error));
        PartitionTable table;
        std::string reason;
        ASSERT_TRUE(media::ReadPartitionTable(image, disk.size(), 0, table, reason)) << reason;
        EXPECT_EQ(table.kind, c.kind);
        EXPECT_EQ(table.partitions.size(), c.partitions);
    }
}

}  // namespace

namespace {

// Bytes this process has read through system calls so far.
uint64_t BytesReadSoFar() {
    using testing_support::ReadFile;
    std::string io = ReadFile("/proc/self/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

}  // namespace

// Naming the volumes of a whole disk reads little of each, whatever its root
// folder says: an exFAT volume with clusters of 32 MiB whose root folder's
// chain leads back to itself (an image of hundreds of such partitions used
// to cost gigabytes of reads before any command ran).
TEST(VolumeProbe, ALoopingRootFolderIsReadOnlyALittle) {
    using namespace testing_support;
    TempDir dir;
    const std::string path = dir.File("exfat.img");
    std::vector<uint8_t> head(16 * 512, 0);
    std::memcpy(&head[3], "EXFAT   ", 8);
    Put32(head, 0x50, 8);      // the FAT at sector 8
    Put32(head, 0x58, 16);     // the cluster heap at sector 16
    Put32(head, 0x5C, 64);     // 64 clusters
    Put32(head, 0x60, 2);      // the root folder at cluster 2
    head[0x6C] = 9;            // 512-byte sectors
    head[0x6D] = 16;           // 32 MiB clusters
    Put32(head, 8 * 512 + 2 * 4, 2);  // cluster 2 leads to cluster 2
    WriteFile(path, std::string(head.begin(), head.end()));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(16 * 512 + (uint64_t(64) << 25))), 0);
    platform::posix::ImageFile image;
    uint32_t error = 0;
    ASSERT_TRUE(image.Open(path, error));
    const uint64_t before = BytesReadSoFar();
    ASSERT_NE(before, 0u) << "/proc/self/io tells nothing here";
    platform::VolumeInformation info;
    ASSERT_TRUE(media::ProbeVolume(image, info));
    EXPECT_EQ(info.fileSystem, u"exFAT");
    EXPECT_TRUE(info.label.empty());
    EXPECT_LE(BytesReadSoFar() - before, uint64_t(8) << 20);
}

// The NTFS label comes from record 3 ($Volume) read with the scanner's own
// record checks and fixups, so the probe and the scanner agree on what a
// damaged record holds. Each case patches record 3 of a real volume.
TEST(VolumeProbe, NtfsLabelPassesTheScannersRecordChecks) {
    using namespace testing_support;
    const std::string original = ReadFile(std::string(KESTROVA_NTFS_FIXTURE_DIR) + "/ntfs_basic.img");
    ASSERT_GE(original.size(), 512u);
    auto byteAt = [&](size_t off) { return static_cast<uint8_t>(original[off]); };
    const uint64_t clusterBytes = uint64_t(byteAt(0x0B) | byteAt(0x0C) << 8) * byteAt(0x0D);
    const auto recordField = static_cast<int8_t>(byteAt(0x40));
    ASSERT_LT(recordField, 0) << "the fixture gives its record size in bytes";
    const size_t recordBytes = size_t(1) << -recordField;
    uint64_t mftCluster = 0;
    for (int i = 0; i < 8; ++i) mftCluster |= uint64_t(byteAt(0x30 + i)) << (8 * i);
    const size_t record3 = static_cast<size_t>(mftCluster * clusterBytes + 3 * recordBytes);
    ASSERT_LE(record3 + recordBytes, original.size());
    const size_t usa = record3 + (byteAt(record3 + 4) | byteAt(record3 + 5) << 8);
    const size_t firstAttribute = byteAt(record3 + 0x14) | byteAt(record3 + 0x15) << 8;

    struct Case {
        const char* name;
        std::vector<std::pair<size_t, uint32_t>> words;  // 16-bit words written at these offsets
        const char16_t* label;
    };
    const Case cases[] = {
        {"intact", {}, u"KESTROVA"},
        {"a torn write: a stride ends in neither the sequence number nor the saved word",
         {{record3 + 1022, 0xBEEF ^ (byteAt(usa) | byteAt(usa + 1) << 8)}}, u""},
        {"a stride that already holds its saved word",
         {{record3 + 510, uint32_t(byteAt(usa + 2) | byteAt(usa + 3) << 8)}}, u"KESTROVA"},
        {"an extension record, not a base record", {{record3 + 0x20, 7}}, u""},
        {"the bytes in use end before the first attribute",
         {{record3 + 0x18, uint32_t(firstAttribute)}, {record3 + 0x1A, 0}}, u""},
    };
    for (const Case& c : cases) {
        // The probe reads no further than record 3.
        std::vector<uint8_t> bytes(original.data(), original.data() + record3 + recordBytes);
        for (const auto& [at, value] : c.words) Put16(bytes, at, value);
        TempDir dir;
        const std::string path = dir.File("ntfs.img");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        platform::posix::ImageFile image;
        uint32_t error = 0;
        ASSERT_TRUE(image.Open(path, error)) << c.name;
        platform::VolumeInformation info;
        ASSERT_TRUE(media::ProbeVolume(image, info)) << c.name;
        EXPECT_EQ(info.fileSystem, u"NTFS") << c.name;
        EXPECT_EQ(text::ToUtf8(info.label), text::ToUtf8(c.label)) << c.name;
    }
}
