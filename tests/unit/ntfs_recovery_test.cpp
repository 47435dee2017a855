// Erased files copied out of the NTFS fixture images through a drive object,
// as the plug-in does: the bytes equal what was written where the volume
// still holds them, or what the runs give now where a later file took some
// clusters; the times are the stored UTC ones; damage and cluster map agree
// with the volume bitmap. Then the content reader's hostile cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "plugin/module.h"
#include "plugin/operation.h"
#include "base/wfx.h"
#include "json_lite.h"
#include "model/content_reader.h"
#include "model/file_system.h"
#include "ntfs/compression_unit.h"
#include "ntfs/lznt1.h"
#include "ntfs/ntfs_content.h"
#include "ntfs/ntfs_fs.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "recovery/file_writer.h"
#include "settings/settings.h"
#include "image_fixture.h"
#include "test_support.h"
#include "ui/gui.h"
#include "plugin/drive.h"

using namespace testing_support;

namespace {

const std::string kDir = KESTROVA_NTFS_FIXTURE_DIR;
constexpr char16_t kLetter = u'W';

json::Value Manifest(const std::string& image) { return json::Parse(ReadFile(kDir + "/" + image + ".manifest.json")); }

// The bytes the runs of a plain (not compressed) file give as the image
// holds them: sparse runs and what lies past the runs as zeros.
std::string PlainBytesAlong(const std::string& image, const json::Value& data, uint64_t clusterBytes, uint64_t size) {
    std::ifstream in(image, std::ios::binary);
    std::string out;
    std::vector<char> cluster(clusterBytes);
    for (const json::Value& run : data["runs"].items) {
        for (int64_t i = 0; i < run[1].Int() && out.size() < size; ++i) {
            std::fill(cluster.begin(), cluster.end(), 0);
            if (!run[0].IsNull()) {
                in.clear();
                in.seekg(static_cast<std::streamoff>((run[0].Int() + i) * clusterBytes));
                in.read(cluster.data(), static_cast<std::streamsize>(clusterBytes));
            }
            out.append(cluster.data(), clusterBytes);
        }
    }
    out.resize(std::min<uint64_t>(out.size(), size));
    if (out.size() < size) out.append(size - out.size(), '\0');
    return out;
}

class NtfsDrive {
public:
    explicit NtfsDrive(const std::string& imagePath) {
        platform::posix::VolumeEntry entry;
        entry.imagePath = imagePath;
        entry.driveType = platform::kDriveFixed;
        platform::posix::MapVolume(kLetter, entry);
        drive = std::make_unique<CDriveInfo>(kLetter, &factory, &op, &settings);
    }
    ~NtfsDrive() {
        drive.reset();
        platform::posix::UnmapVolume(kLetter);
    }
    static WString Remote(const std::string& path) { return WString(u"\\W:\\") + text::FromUtf8(path); }

    CFsOperation op;
    CFsGuiFactory factory;
    CPluginSettings settings;
    std::unique_ptr<CDriveInfo> drive;
};

// Takes what a reader writes without keeping it: zeros are counted, other
// bytes kept by offset (a file of 4 GiB is mostly holes).
class SparseCheckingWriter : public IDataWriter {
public:
    uint32_t Write(const void* data, uint32_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        static const uint8_t zeros[4096] = {};
        for (uint32_t i = 0; i < size; i += 4096) {
            const uint32_t n = std::min<uint32_t>(4096, size - i);
            if (std::memcmp(p + i, zeros, n) != 0) blocks[written + i] = std::string(reinterpret_cast<const char*>(p + i), n);
        }
        written += size;
        return size;
    }
    bool WriteZeros(uint64_t size) override {
        written += size;
        handedAsZeros += size;
        return true;
    }
    uint64_t written = 0;
    uint64_t handedAsZeros = 0;
    std::map<uint64_t, std::string> blocks;
};

// The clusters of Huge.bin that hold data, by offset: each is
// pattern("Huge.bin@OFFSET", 4096) of the fixture builder.
std::map<uint64_t, std::string> HugeMarkedBlocks() {
    std::map<uint64_t, std::string> expected;
    for (uint64_t offset : {uint64_t(0), (uint64_t(1) << 32) - 4096, uint64_t(1) << 32, (uint64_t(1) << 32) + 8192}) {
        std::string block;
        for (int i = 0; block.size() < 4096; ++i) {
            char unit[64];
            snprintf(unit, sizeof(unit), "Huge.bin@%llu#%06d;", static_cast<unsigned long long>(offset), i);
            std::string line;
            while (line.size() < 512) line += unit;
            block += line.substr(0, 512);
        }
        expected[offset] = block;
    }
    return expected;
}

}  // namespace

class NtfsRecovery : public ::testing::TestWithParam<std::string> {};

TEST_P(NtfsRecovery, EveryListedErasedFileComesBack) {
    const std::string image = GetParam();
    const uint64_t misalignedBefore = platform::posix::MisalignedReadCount();
    const json::Value manifest = Manifest(image);
    const uint64_t clusterBytes = static_cast<uint64_t>(manifest["volume"]["cluster_bytes"].number);
    NtfsDrive d(kDir + "/" + image + ".img");
    TempDir out;
    int checked = 0;
    for (const json::Value& item : manifest["items"].items) {
        if (item["kind"].text != "file" || !item["erased"].boolean || item["listed_paths"].items.empty()) continue;
        if (item.Has("marked_clusters")) continue;  // Huge.bin: its own test
        const json::Value& data = item["data"];
        const uint64_t size = static_cast<uint64_t>(item["size"].number);
        // Every name of a hard-linked file gives the same bytes.
        for (const json::Value& listed : item["listed_paths"].items) {
            SCOPED_TRACE(image + ": " + listed.text);
            const std::string local = out.File("r" + std::to_string(checked++));
            ASSERT_NE(d.drive->FindObject(NtfsDrive::Remote(listed.text), true), nullptr);
            int result = d.drive->Recover(NtfsDrive::Remote(listed.text), text::FromUtf8(local));
            if (data.IsNull()) {
                // No unnamed $DATA in the record: nothing to read, no output.
                EXPECT_EQ(result, wfx::FS_FILE_NOTFOUND);
                EXPECT_NE(::access(local.c_str(), F_OK), 0);
                continue;
            }
            ASSERT_EQ(result, wfx::FS_FILE_OK);
            const std::string got = ReadFile(local);
            EXPECT_EQ(got.size(), size);
            if (data["intact"].boolean) {
                EXPECT_TRUE(got == ReadFile(kDir + "/" + image + ".orig/" + item["original"].text));
            } else {
                // Only plain files lose clusters in the fixtures; what the
                // runs give now comes back.
                ASSERT_TRUE(data["resident"].boolean == false && (data["flags"].Int() & 1) == 0);
                EXPECT_TRUE(got == PlainBytesAlong(kDir + "/" + image + ".img", data, clusterBytes, size));
            }
            // NTFS times are UTC: they reach the file unchanged.
            struct stat st {};
            ASSERT_EQ(::stat(local.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, UtcOf(item["modified"].text));

            IFsObject* object = d.drive->FindObject(NtfsDrive::Remote(listed.text), false);
            ASSERT_NE(object, nullptr);
            auto properties = d.drive->FileSystem()->GetFileProperties(object);
            EXPECT_EQ(properties->damage, data["damage"].Int());
            if (!data["resident"].boolean && data.Has("in_use_map") && properties->damage != 100) {
                const std::string& map = data["in_use_map"].text;
                for (uint32_t i = 0; i < properties->clusters && i < map.size(); ++i) {
                    EXPECT_EQ(properties->clusterMap->GetBit(i), map[i] == '1') << "cluster " << i;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(platform::posix::MisalignedReadCount(), misalignedBefore) << "every read whole, aligned sectors";
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsRecovery,
                         ::testing::Values("ntfs_basic", "ntfs_frag", "ntfs_4k", "ntfs_hostile_fixup",
                                           "ntfs_hostile_run91", "ntfs_hostile_len0", "ntfs_hostile_selflist",
                                           "ntfs_hostile_cycle", "ntfs_mftlist", "ntfs_links", "ntfs_c512",
                                           "ntfs_c64k"));

// A file of 4 GiB + 12 KiB, all holes but for four clusters on each side of
// the 4 GiB mark: file offsets are 64-bit, so each cluster comes back at its
// place and everything else is zeros.
TEST(NtfsRecoveryHuge, FileAboveFourGiBReadsAtItsOffsets) {
    const json::Value manifest = Manifest("ntfs_basic");
    NtfsDrive d(kDir + "/ntfs_basic.img");
    IFsObject* object = d.drive->FindObject(NtfsDrive::Remote("Huge.bin"), false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetSize(), (uint64_t(1) << 32) + 3 * 4096);
    auto readers = d.drive->FileSystem()->GetContentReaders(object);
    ASSERT_EQ(readers.size(), 1u);
    SparseCheckingWriter writer;
    ASSERT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
    EXPECT_EQ(writer.written, object->GetSize());
    // The sparse runs reach the writer as zeros to leave as holes, not as
    // gigabytes of zero bytes.
    EXPECT_EQ(writer.handedAsZeros, object->GetSize() - 4 * 4096);
    const std::map<uint64_t, std::string> expected = HugeMarkedBlocks();
    EXPECT_EQ(writer.blocks.size(), expected.size());
    for (const auto& e : expected) EXPECT_TRUE(writer.blocks[e.first] == e.second) << e.first;
}

// Written to a file, the holes stay holes: the 4 GiB take a few clusters of
// the destination, and the length and the bytes are the file's.
TEST(NtfsRecoveryHuge, HolesStayHolesOnDisk) {
    NtfsDrive d(kDir + "/ntfs_basic.img");
    TempDir out;
    const std::string local = out.File("Huge.bin");
    ASSERT_EQ(d.drive->Recover(NtfsDrive::Remote("Huge.bin"), text::FromUtf8(local)), wfx::FS_FILE_OK);
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), (uint64_t(1) << 32) + 3 * 4096);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t(1) << 20);
    // Read where the file holds data (a file system without holes would
    // show all of it as data: then all of it is read).
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::map<uint64_t, std::string> blocks;
    std::string block(4096, '\0');
    const std::string zeros(4096, '\0');
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < st.st_size; at = ::lseek(fd, at, SEEK_DATA)) {
        const off_t end = ::lseek(fd, at, SEEK_HOLE);
        ASSERT_GT(end, at);
        for (; at < end; at += 4096) {
            ASSERT_EQ(::pread(fd, &block[0], 4096, at), 4096);
            if (block != zeros) blocks[static_cast<uint64_t>(at)] = block;
        }
    }
    ::close(fd);
    EXPECT_TRUE(blocks == HugeMarkedBlocks());
}

namespace {

// A copy of a fixture image with one record patched: the unnamed $DATA's
// compression unit field of `path`'s record.
std::string WithCompressionUnit(const TempDir& dir, const std::string& path, uint16_t unit) {
    const json::Value manifest = Manifest("ntfs_basic");
    std::string bytes = ReadFile(kDir + "/ntfs_basic.img");
    const uint64_t cluster = static_cast<uint64_t>(manifest["volume"]["cluster_bytes"].number);
    const uint64_t recordBytes = static_cast<uint64_t>(manifest["volume"]["mft_record_bytes"].number);
    for (const json::Value& item : manifest["items"].items) {
        if (item["path"].text != path) continue;
        // The fixtures' records lie in the MFT's first extent.
        const uint64_t at = static_cast<uint64_t>(manifest["volume"]["mft_cluster"].number) * cluster +
                            static_cast<uint64_t>(item["record"].number) * recordBytes;
        EXPECT_EQ(bytes.compare(at, 4, "FILE"), 0);
        uint32_t number = 0;
        std::memcpy(&number, &bytes[at + 0x2C], 4);
        EXPECT_EQ(number, static_cast<uint32_t>(item["record"].number));
        uint16_t offset = 0;
        std::memcpy(&offset, &bytes[at + 0x14], 2);
        for (int guard = 0; guard < 32; ++guard) {
            uint32_t type = 0, length = 0;
            std::memcpy(&type, &bytes[at + offset], 4);
            std::memcpy(&length, &bytes[at + offset + 4], 4);
            if (type == 0xFFFFFFFF || length == 0) break;
            if (type == 0x80) {
                const uint64_t field = at + offset + 0x22;
                EXPECT_NE((field - at) % 512, 510u) << "the field must not hold a fixup word";
                std::memcpy(&bytes[field], &unit, 2);
                break;
            }
            offset = static_cast<uint16_t>(offset + length);
        }
    }
    const std::string patched = dir.File("unit.img");
    WriteFile(patched, bytes);
    return patched;
}

}  // namespace

// A compression unit field larger than NTFS writes would ask for a unit
// buffer of 2^field clusters: such a file is not read at all (the recovery
// fails cleanly and leaves no output), while unit sizes up to 16 clusters
// are read.
TEST(NtfsRecoveryHostile, CompressionUnitAboveSixteenClustersIsNotRead) {
    struct Case {
        uint16_t unit;
        bool readable;
    } cases[] = {{4, true}, {5, false}, {16, false}, {31, false}, {0xFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        TempDir dir;
        NtfsDrive d(WithCompressionUnit(dir, "Packed/Text.txt", c.unit));
        IFsObject* object = d.drive->FindObject(NtfsDrive::Remote("Packed/Text.txt"), false);
        ASSERT_NE(object, nullptr);
        auto readers = d.drive->FileSystem()->GetContentReaders(object);
        ASSERT_EQ(readers.size(), 1u);
        EXPECT_EQ(static_cast<CNtfsFileContentReader*>(readers[0].get())->IsValid(), c.readable);
        const std::string local = dir.File("out.txt");
        const int result = d.drive->Recover(NtfsDrive::Remote("Packed/Text.txt"), text::FromUtf8(local));
        if (c.readable) {
            EXPECT_EQ(result, wfx::FS_FILE_OK);
            EXPECT_TRUE(ReadFile(local) == ReadFile(kDir + "/ntfs_basic.orig/Packed/Text.txt"));
        } else {
            EXPECT_EQ(result, wfx::FS_FILE_NOTFOUND);
            EXPECT_NE(::access(local.c_str(), F_OK), 0) << "no empty output is left";
        }
    }
}

namespace {

// Clusters from memory for the unit loader; cluster n holds the byte n.
class FakeClusters : public ntfsunit::IClusterSource {
public:
    bool ReadClusters(uint64_t first, uint32_t count, uint8_t* out) override {
        reads.push_back({first, count});
        if (fail) return false;
        for (uint32_t i = 0; i < count; ++i) std::memset(out + size_t(i) * 512, static_cast<int>(first + i), 512);
        return true;
    }
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    bool fail = false;
};

}  // namespace

TEST(NtfsCompressionUnit, RunsAreCutIntoUnitsAndReadOncePerPart) {
    // 16 real clusters at 0x10 (unit 0, stored), then 5 more (unit 1) and 11
    // sparse: unit 1 is compressed from its 5 real clusters; then a sparse
    // run of 48 clusters: three all-zero units; then runs ending early.
    const DataRuns runs = {{0x10, 21}, {0, 11}, {0, 48}, {0x40, 4}};
    std::vector<uint8_t> unit(16 * 512), scratch(16 * 512);
    FakeClusters source;
    ASSERT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, 0, source, unit, scratch));
    ASSERT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(source.reads[0], (std::pair<uint64_t, uint32_t>(0x10, 16)));
    for (int c = 0; c < 16; ++c) EXPECT_EQ(unit[size_t(c) * 512], 0x10 + c);

    source.reads.clear();
    ASSERT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, 1, source, unit, scratch));
    ASSERT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(source.reads[0], (std::pair<uint64_t, uint32_t>(0x20, 5)));
    // Unit 1 is what expanding its five clusters gives.
    std::vector<uint8_t> packed(5 * 512), plain(16 * 512, 0);
    for (int c = 0; c < 5; ++c) std::memset(&packed[size_t(c) * 512], 0x20 + c, 512);
    lznt1::ExpandUnit(packed.data(), packed.size(), plain.data(), plain.size());
    EXPECT_TRUE(unit == plain);
    EXPECT_NE(plain[0], 0);

    for (uint64_t u = 2; u <= 4; ++u) {
        source.reads.clear();
        std::fill(unit.begin(), unit.end(), 0xAA);
        ASSERT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, u, source, unit, scratch));
        EXPECT_TRUE(source.reads.empty());
        EXPECT_EQ(std::count(unit.begin(), unit.end(), 0), static_cast<long>(unit.size()));
    }
    // Unit 5 has only 4 clusters before the runs end: not loaded, zeros.
    std::fill(unit.begin(), unit.end(), 0xAA);
    EXPECT_FALSE(ntfsunit::LoadUnit(runs, 16, 512, 5, source, unit, scratch));
    EXPECT_EQ(std::count(unit.begin(), unit.end(), 0), static_cast<long>(unit.size()));
    // A failed read fails the unit, which reads as zeros.
    source.fail = true;
    std::fill(unit.begin(), unit.end(), 0xAA);
    EXPECT_FALSE(ntfsunit::LoadUnit(runs, 16, 512, 0, source, unit, scratch));
    EXPECT_EQ(std::count(unit.begin(), unit.end(), 0), static_cast<long>(unit.size()));

    // A unit that begins inside a run outside every volume (its start is the
    // largest number) asks for that place, never for one wrapped round to
    // the volume's first clusters.
    source.fail = false;
    source.reads.clear();
    const DataRuns outside = {{UINT64_MAX, 32}};
    ntfsunit::LoadUnit(outside, 16, 512, 1, source, unit, scratch);
    ASSERT_EQ(source.reads.size(), 1u);
    EXPECT_EQ(source.reads[0].first, UINT64_MAX);
}

// Loading units with a cursor gives what loading them without one gives, in
// any order, and in order the cursor moves on with the units: each load
// starts at the first run that reaches into its unit, not at the list's
// start.
TEST(NtfsCompressionUnit, ACursorKeepsThePlaceInTheRuns) {
    // Units 0 to 5 compressed (3 real clusters, 13 sparse), unit 6 and the
    // first 4 clusters of unit 7 in one run of 20, the rest of unit 7 sparse.
    DataRuns runs;
    for (uint64_t u = 0; u < 6; ++u) {
        runs.push_back({0x100 + 3 * u, 3});
        runs.push_back({0, 13});
    }
    runs.push_back({0x200, 20});
    runs.push_back({0, 12});
    // The run each unit's load leaves the cursor at.
    const size_t nextRun[8] = {2, 4, 6, 8, 10, 12, 12, 14};
    std::vector<uint8_t> unit(16 * 512), scratch(16 * 512), expected(16 * 512);
    FakeClusters source;
    const struct {
        const char* what;
        std::vector<uint64_t> order;
    } kCases[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"backwards", {7, 6, 5, 4, 3, 2, 1, 0}},
        {"repeated and skipping", {2, 2, 5, 1, 7, 7, 0, 6}},
    };
    for (const auto& c : kCases) {
        ntfsunit::RunCursor cursor;
        for (uint64_t u : c.order) {
            SCOPED_TRACE(std::string(c.what) + ", unit " + std::to_string(u));
            ASSERT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, u, source, expected, scratch));
            ASSERT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, u, source, unit, scratch, cursor));
            EXPECT_TRUE(unit == expected);
            EXPECT_EQ(cursor.index, nextRun[u]);
        }
    }
    // Past the end of the runs: the unit is not loaded, and the cursor stays
    // within the list.
    ntfsunit::RunCursor cursor;
    EXPECT_FALSE(ntfsunit::LoadUnit(runs, 16, 512, 8, source, unit, scratch, cursor));
    EXPECT_LE(cursor.index, runs.size());
    EXPECT_TRUE(ntfsunit::LoadUnit(runs, 16, 512, 3, source, unit, scratch, cursor));
}

// One bad sector inside a file's data: that sector reads as zeros and
// nothing else of the file is lost, in a plain file and in a compression
// unit stored whole; in a packed unit the loss stays inside that unit.
TEST(NtfsContent, ABadSectorZeroesThatSectorOnly) {
    const json::Value manifest = Manifest("ntfs_basic");
    const std::vector<uint8_t> image = ImageBytes(kDir + "/ntfs_basic.img");
    auto runsOf = [&](const std::string& path) {
        for (const json::Value& item : manifest["items"].items) {
            if (item["path"].text == path) return item["data"]["runs"];
        }
        return json::Value();
    };
    const struct {
        const char* path;
        uint32_t cluster;  // into the first run
        uint32_t sector;   // into that cluster
        uint64_t lostFrom;
        uint64_t lostTo;  // bytes of the file that may differ
    } kCases[] = {
        // Docs/Report.txt: three clusters in one run.
        {"Docs/Report.txt", 1, 3, 4096 + 3 * 512, 4096 + 4 * 512},
        // Packed/Mixed.bin: unit 0 stored as 16 real clusters.
        {"Packed/Mixed.bin", 2, 5, 2 * 4096 + 5 * 512, 2 * 4096 + 6 * 512},
        // Its unit 1: the first run's clusters 16 to 18 hold it packed.
        {"Packed/Mixed.bin", 17, 0, 16 * 4096, 32 * 4096},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " cluster " + std::to_string(c.cluster));
        const json::Value runs = runsOf(c.path);
        ASSERT_FALSE(runs.items.empty());
        ASSERT_GT(runs.items[0][1].Int(), c.cluster);
        MemoryMedia media(image);
        media.badSectors.insert(uint64_t(runs.items[0][0].Int() + c.cluster) * 8 + c.sector);
        CFsOperation op;
        CFsNtfs fs(&media, &op);
        ASSERT_TRUE(fs.Scan());
        IFsObject* object = fs.FindByPath(u"D:\\" + text::FromUtf8(c.path));
        ASSERT_NE(object, nullptr);
        const std::string original = ReadFile(kDir + "/ntfs_basic.orig/" + c.path);
        auto readers = fs.GetContentReaders(object);
        ASSERT_EQ(readers.size(), 1u);
        StringWriter writer;
        ASSERT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
        ASSERT_EQ(writer.bytes.size(), original.size());
        EXPECT_TRUE(writer.bytes.compare(0, c.lostFrom, original, 0, c.lostFrom) == 0) << "before the sector";
        EXPECT_TRUE(writer.bytes.compare(c.lostTo, std::string::npos, original, c.lostTo, std::string::npos) == 0)
            << "after the sector";
        if (c.lostTo - c.lostFrom == 512) {
            EXPECT_EQ(writer.bytes.substr(c.lostFrom, 512), std::string(512, '\0'));
        }
        EXPECT_NE(writer.bytes, original);
    }
}

// A destination that cannot be written: the copy reports a write error
// through the plug-in and leaves no empty file behind.
TEST(NtfsRecoveryPlugin, UnwritableDestinationGivesWriteErrorAndNoFile) {
    // The module keeps a drive object per letter for its whole life: a letter
    // no other test maps, so that no test sees another's volume behind it.
    platform::posix::VolumeEntry entry;
    entry.imagePath = kDir + "/ntfs_basic.img";
    entry.driveType = platform::kDriveFixed;
    platform::posix::MapVolume(u'E', entry);
    FsInitW(1, ProgressW, nullptr, RequestW);
    wfx::DefaultParams params{};
    FsSetDefaultParams(&params);
    TempDir dir;
    // A file stands where the output folder would be made.
    WriteFile(dir.File("blocker"), "x");
    std::u16string remote = u"\\E:\\Docs\\Report.txt";
    std::u16string local = text::FromUtf8(dir.File("blocker/sub/Report.txt"));
    EXPECT_EQ(FsGetFileW(&remote[0], &local[0], 0, nullptr), wfx::FS_FILE_WRITEERROR);
    // The target is a folder: it cannot be created as a file.
    ::mkdir(dir.File("Report.txt").c_str(), 0755);
    local = text::FromUtf8(dir.File("Report.txt"));
    EXPECT_EQ(FsGetFileW(&remote[0], &local[0], wfx::FS_COPYFLAGS_OVERWRITE, nullptr), wfx::FS_FILE_WRITEERROR);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("Report.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A folder is not copied as a file: the host copies its files one by one.
    std::u16string folder = u"\\E:\\Docs";
    local = text::FromUtf8(dir.File("Docs"));
    EXPECT_EQ(FsGetFileW(&folder[0], &local[0], 0, nullptr), wfx::FS_FILE_NOTFOUND);
    EXPECT_NE(::access(dir.File("Docs").c_str(), F_OK), 0);
    platform::posix::UnmapVolume(u'E');
}

// The resident bytes are all a resident file has, whatever size is
// recorded elsewhere: a larger size reads zeros after them, never the bytes
// the write buffer held before (the sanitizers watch the copy itself).
TEST(NtfsRecoveryHostile, ResidentCopyStopsAtTheResidentBytes) {
    NtfsDrive d(kDir + "/ntfs_basic.img");
    IFsObject* object = d.drive->FindObject(NtfsDrive::Remote("Docs/Tiny.txt"), false);
    ASSERT_NE(object, nullptr);
    const std::string original = ReadFile(kDir + "/ntfs_basic.orig/Docs/Tiny.txt");
    ASSERT_EQ(original.size(), 300u);
    auto* file = static_cast<CNtfsFsFile*>(object);
    for (uint64_t size : {uint64_t(300), uint64_t(100), uint64_t(4096), uint64_t(3 * 4096 + 5)}) {
        SCOPED_TRACE(size);
        file->SetSize(size);
        auto readers = d.drive->FileSystem()->GetContentReaders(object);
        ASSERT_EQ(readers.size(), 1u);
        StringWriter writer;
        ASSERT_TRUE(readers[0]->ReadContent(&writer, 0.0, 1.0));
        std::string expected = original.substr(0, static_cast<size_t>(std::min<uint64_t>(size, 300)));
        expected.resize(static_cast<size_t>(size), '\0');
        EXPECT_TRUE(writer.bytes == expected);
    }
}
