// The NTFS scanner over the committed fixture images: listings through the
// exported entry points equal the expected ones, the volume and file records
// equal the manifests, and images patched in memory show the fallbacks (a
// bad sector in the MFT, a stop request, a former root folder, numbers that
// do not fit, runs outside the volume, 4096-byte sectors).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "plugin/plugin.h"
#include "plugin/module.h"
#include "plugin/operation.h"
#include "base/wfx.h"
#include "json_lite.h"
#include "model/file_system.h"
#include "ntfs/ntfs_fs.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "ui/gui.h"
#include "image_fixture.h"
#include "test_support.h"
#include "plugin/drive.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onRelease)(const volatile void*));
#endif

using namespace testing_support;

namespace {

const FixtureImages kImages(KESTROVA_NTFS_FIXTURE_DIR,
                            {"ntfs_basic", "ntfs_frag", "ntfs_4k", "ntfs_hostile_fixup", "ntfs_hostile_run91",
                             "ntfs_hostile_len0", "ntfs_hostile_selflist", "ntfs_hostile_cycle",
                             "ntfs_hostile_nobitmap", "ntfs_hostile_recsize0"},
                            u'Q');
// The letters after Z are none: a further image takes a letter no other
// fixture uses.
const FixtureImages kMoreImages(KESTROVA_NTFS_FIXTURE_DIR, {"ntfs_mftlist"}, u'C');

class NtfsFixture : public ImageFixtureTest {
protected:
    NtfsFixture() : ImageFixtureTest(kImages) {}
    static void SetUpTestSuite() {
        // Reads must be whole sectors of the volume's own size, the first
        // one included.
        kImages.MapAll([](const std::string& image) {
            return static_cast<uint32_t>(kImages.Manifest(image)["volume"]["bytes_per_sector"].Int());
        });
    }
    static void TearDownTestSuite() { kImages.UnmapAll(); }
};

}  // namespace

class NtfsValidImages : public NtfsFixture {};

class NtfsMoreImages : public ImageFixtureTest {
protected:
    NtfsMoreImages() : ImageFixtureTest(kMoreImages) {}
    static void SetUpTestSuite() {
        kMoreImages.MapAll([](const std::string& image) {
            return static_cast<uint32_t>(kMoreImages.Manifest(image)["volume"]["bytes_per_sector"].Int());
        });
    }
    static void TearDownTestSuite() { kMoreImages.UnmapAll(); }
};

TEST_P(NtfsMoreImages, ListingEqualsTheExpectedListing) {
    ExpectTheExpectedListing();
}

INSTANTIATE_TEST_SUITE_P(Ntfs, NtfsMoreImages, ::testing::Values("ntfs_mftlist"));

TEST_P(NtfsValidImages, ListingEqualsTheExpectedListing) {
    ExpectTheExpectedListing();
}

TEST_P(NtfsValidImages, VolumeRecordEqualsTheManifest) {
    Listing();
    json::Value volume = kImages.Manifest(GetParam())["volume"];
    CDriveInfo* drive = Drive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->FileSystemType(), 2u);
    auto* fs = dynamic_cast<CFsNtfs*>(drive->FileSystem());
    ASSERT_NE(fs, nullptr);
    auto properties = std::dynamic_pointer_cast<NtfsProperties>(fs->GetProperties());
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(text::ToUtf8(properties->label), volume["label"].text);
    EXPECT_EQ(text::ToUtf8(properties->serial), volume["serial_text"].text);
    EXPECT_EQ(std::to_string(properties->majorVersion) + "." + std::to_string(properties->minorVersion),
              volume["version"].text);
    EXPECT_EQ(properties->bytesPerSector, volume["bytes_per_sector"].Int());
    EXPECT_EQ(properties->sectorsPerCluster, volume["sectors_per_cluster"].Int());
    EXPECT_EQ(properties->bytesPerMftRecord, volume["mft_record_bytes"].Int());
    EXPECT_EQ(properties->bytesPerIndexRecord, volume["index_record_bytes"].Int());
    EXPECT_EQ(properties->totalSectors, uint64_t(volume["total_sectors"].Int()));
    EXPECT_EQ(properties->mftMirrorCluster, uint64_t(volume["mft_mirror_cluster"].Int()));
    EXPECT_EQ(properties->heads, volume["heads"].Int());
    EXPECT_EQ(properties->sectorsPerTrack, volume["sectors_per_track"].Int());
    EXPECT_EQ(fs->ClusterCount(), volume["cluster_count"].Int());
    EXPECT_EQ(fs->MftRecordCount(), volume["mft_records"].Int());
}

// Every listed erased file's record: MFT record, compressed size, damage and
// the cluster map, as the manifest's ground truth computes them.
TEST_P(NtfsValidImages, FileRecordsEqualTheManifest) {
    Listing();
    json::Value manifest = kImages.Manifest(GetParam());
    CDriveInfo* drive = Drive();
    ASSERT_NE(drive, nullptr);
    IFileSystem* fs = drive->FileSystem();
    const uint32_t clusterBytes = static_cast<uint32_t>(manifest["volume"]["cluster_bytes"].Int());
    int checked = 0;
    for (const json::Value& item : manifest["items"].items) {
        if (item["kind"].text != "file" || !item["erased"].boolean || !item.Has("data")) continue;
        for (const json::Value& listed : item["listed_paths"].items) {
            IFsObject* object = drive->FindObject(Root() + u"\\" + text::FromUtf8(listed.text), false);
            ASSERT_NE(object, nullptr) << listed.text;
            auto properties = std::dynamic_pointer_cast<NtfsFileProperties>(fs->GetFileProperties(object));
            ASSERT_NE(properties, nullptr) << listed.text;
            const json::Value& data = item["data"];
            EXPECT_EQ(properties->mftRecord, item["record"].Int()) << listed.text;
            EXPECT_EQ(properties->damage, data["damage"].Int()) << listed.text;
            EXPECT_EQ(properties->clusterSize, clusterBytes);
            const uint64_t compressed = data["compression_unit"].Int() != 0 ? data["compressed_size"].Int() : 0;
            EXPECT_EQ(properties->compressedSize, compressed) << listed.text;
            ASSERT_NE(properties->clusterMap, nullptr);
            if (data["resident"].boolean) {
                EXPECT_EQ(properties->clusters, 0u) << listed.text;
            } else {
                const uint64_t bytes = data["compression_unit"].Int() != 0 ? compressed : uint64_t(item["size"].Int());
                EXPECT_EQ(properties->clusters, (bytes + clusterBytes - 1) / clusterBytes) << listed.text;
                const std::string& map = data["in_use_map"].text;
                for (uint32_t i = 0; i < properties->clusters; ++i) {
                    bool expected = data["damage"].Int() == 100 || (i < map.size() && map[i] == '1');
                    EXPECT_EQ(properties->clusterMap->GetBit(i), expected) << listed.text << " cluster " << i;
                }
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Ntfs, NtfsValidImages,
                         ::testing::Values("ntfs_basic", "ntfs_frag", "ntfs_4k", "ntfs_hostile_fixup",
                                           "ntfs_hostile_run91", "ntfs_hostile_len0", "ntfs_hostile_selflist",
                                           "ntfs_hostile_cycle"));

class NtfsFailingImages : public NtfsFixture {};

TEST_P(NtfsFailingImages, GiveTheirStatusAndNoListing) {
    Log().Clear();
    json::Value expect = kImages.Manifest(GetParam())["expect"];
    std::u16string root = Root();
    wfx::FindDataW fd;
    EXPECT_EQ(FsFindFirstW(&root[0], &fd), wfx::InvalidHandle());
    int status = static_cast<int>(expect.Has("open_status") ? expect["open_status"].Int() : expect["scan_status"].Int());
    EXPECT_EQ(ModulePlugin().Operation().Status(), status);
    EXPECT_TRUE(Log().requests.empty()) << "no message for a rejected volume";
}

INSTANTIATE_TEST_SUITE_P(Ntfs, NtfsFailingImages, ::testing::Values("ntfs_hostile_nobitmap", "ntfs_hostile_recsize0"));

namespace {

// An operation that records statuses and answers progress as told.
class TestOperation : public CFsOperation {
public:
    bool Progress(double fraction) override {
        ++progressCalls;
        return stopAt < 0 || fraction < stopAt;
    }
    int progressCalls = 0;
    double stopAt = -1;
};

size_t RecordByteOffset(const json::Value& volume, uint32_t record) {
    return size_t(volume["mft_cluster"].Int()) * size_t(volume["cluster_bytes"].Int()) +
           size_t(record) * size_t(volume["mft_record_bytes"].Int());
}

// Every object below `folder`, by path, for comparing trees.
void Collect(const IFsObject* folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const IFsObject* o = VolumeItem(folder->GetFirstChild()); o != nullptr; o = VolumeItem(o->GetNextSibling())) {
        std::string path = prefix + text::ToUtf8(o->GetName());
        out.push_back(path);
        Collect(o, path + "/", out);
    }
}

std::vector<std::string> TreeOf(CFsNtfs& fs) {
    std::vector<std::string> out;
    Collect(fs.GetRoot(), "", out);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(NtfsScanner, ABadSectorInTheMftLosesOnlyTheRecordsItHolds) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    MemoryMedia good(kImages.Bytes("ntfs_basic"));
    TestOperation op;
    CFsNtfs reference(&good, &op);
    ASSERT_TRUE(reference.Scan());
    ASSERT_NE(reference.ObjectOfRecord(70), nullptr);

    MemoryMedia media(kImages.Bytes("ntfs_basic"));
    // Record 70 (Docs/Report.txt) spans two 512-byte sectors; the second is bad.
    media.badSectors.insert(RecordByteOffset(volume, 70) / 512 + 1);
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.ObjectOfRecord(70), nullptr);
    std::vector<std::string> expected = TreeOf(reference);
    expected.erase(std::find(expected.begin(), expected.end(), "Docs/Report.txt"));
    EXPECT_EQ(TreeOf(fs), expected) << "the other 31 records of the chunk are read one by one";
}

TEST(NtfsScanner, StopRequestLinksWhatWasRead) {
    MemoryMedia media(kImages.Bytes("ntfs_basic"));
    TestOperation op;
    op.stopAt = 0.0;  // stop at the first report, before record 17
    CFsNtfs fs(&media, &op);
    EXPECT_TRUE(fs.Scan());
    EXPECT_EQ(fs.GetRoot()->GetFirstChild(), nullptr);
    EXPECT_GE(op.progressCalls, 1);
}

TEST(NtfsScanner, RescanGivesTheSameTree) {
    MemoryMedia media(kImages.Bytes("ntfs_basic"));
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    std::vector<std::string> first = TreeOf(fs);
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(TreeOf(fs), first);
    EXPECT_NE(std::find(first.begin(), first.end(), "## Broken Links/#000064 - Orphan/a.txt"), first.end());
    EXPECT_FALSE(media.IsOpen()) << "the scan releases the media";
}

// The folder "Empty" (record 94) renamed "." in the root: a former root
// folder, named from the built-in table since no text of its own exists.
TEST(NtfsScanner, FormerRootFolderGetsANonEmptyName) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    const size_t record = RecordByteOffset(volume, 94);
    // Find the $FILE_NAME "Empty" in the raw record and shorten it to ".".
    const std::u16string empty = u"Empty";
    size_t at = 0;
    for (size_t i = record; i + 10 < record + 1024; ++i) {
        bool match = true;
        for (size_t k = 0; k < empty.size() && match; ++k) match = bytes[i + 2 * k] == empty[k] && bytes[i + 2 * k + 1] == 0;
        if (match) {
            at = i;
            break;
        }
    }
    ASSERT_NE(at, 0u);
    ASSERT_EQ(bytes[at - 2], 5) << "the name length byte";
    bytes[at - 2] = 1;
    bytes[at] = '.';
    MemoryMedia media(bytes);
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    std::vector<std::string> tree = TreeOf(fs);
    EXPECT_NE(std::find(tree.begin(), tree.end(), "## Broken Links/#000094 - Fragment"), tree.end());
    IFsObject* former = fs.FindByPath(u"D:\\## Broken Links\\#000094 - Fragment");
    ASSERT_NE(former, nullptr);
    EXPECT_TRUE(former->IsErased());
    EXPECT_EQ(static_cast<CNtfsFsFile*>(static_cast<CFsFile*>(former))->RecordNumber(), CNtfsFsFile::kNoRecord);
}

TEST(NtfsScanner, VolumesOutsideTheDesignAreRefused) {
    const struct {
        const char* what;
        size_t offset;
        uint64_t value;
        int width;
        int status;
    } kCases[] = {
        {"cluster count above 32 bits", 0x28, (uint64_t(1) << 32) * 8 + 8, 8, 8},
        {"record size field 0", 0x40, 0, 4, 8},
        {"records of 2^20 bytes", 0x40, 0xEC, 4, 8},
        {"records of 2^200 bytes (shift beyond the word)", 0x40, 0x80, 4, 8},
        {"records of 256 bytes", 0x40, 0xF8, 4, 8},
        {"bytes per sector 256", 0x0B, 256, 2, 8},
        {"sectors per cluster 3", 0x0D, 3, 1, 8},
        {"MFT beyond the volume", 0x30, 1u << 30, 8, 8},
        {"MFT start that is not $MFT", 0x30, 5, 8, 8},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
        for (int i = 0; i < c.width; ++i) bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
        MemoryMedia media(bytes);
        CFsOperation op;
        CFsNtfs fs(&media, &op);
        EXPECT_FALSE(fs.IsValid()) << c.what;
        EXPECT_EQ(op.Status(), c.status) << c.what;
        EXPECT_FALSE(fs.Scan()) << c.what;
    }
    // Shorter than the first read of 4096 bytes: the first sector alone is
    // read, and rejected; shorter than a sector: nothing can be read.
    MemoryMedia tiny(std::vector<uint8_t>(2048, 0));
    CFsOperation op;
    CFsNtfs fs(&tiny, &op);
    EXPECT_FALSE(fs.IsValid());
    EXPECT_EQ(op.Status(), 8);
    MemoryMedia tinier(std::vector<uint8_t>(100, 0));
    CFsOperation op2;
    CFsNtfs fs2(&tinier, &op2);
    EXPECT_FALSE(fs2.IsValid());
    EXPECT_EQ(op2.Status(), 1);
}

// The record size at 0x40 in both of its forms. mkntfs writes a count of
// clusters where records are larger than clusters (ntfs_c512: 2 x 512
// bytes), and 2^-n in a negative byte otherwise; only the low byte counts.
TEST(NtfsScanner, RecordSizeFieldInBothForms) {
    const std::vector<uint8_t> c512 = ImageBytes(std::string(KESTROVA_NTFS_FIXTURE_DIR) + "/ntfs_c512.img");
    MemoryMedia reference(c512);
    CFsNtfs expected(&reference, nullptr);
    ASSERT_TRUE(expected.Scan());
    ASSERT_NE(expected.FindByPath(u"D:\\Docs\\Report.txt"), nullptr);
    const struct {
        const char* what;
        uint32_t field;
        uint32_t recordBytes;  // 0: refused
    } kCases[] = {
        {"2 clusters, as mkntfs wrote it", 0x02, 1024},
        {"2^10 bytes", 0xF6, 1024},
        {"2 clusters, bytes above the low one set", 0xFFFFFF02, 1024},
        {"1 cluster: 512-byte records, which the records here are not", 0x01, 0},
        {"127 clusters: beyond what a record can be", 0x7F, 0},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes = c512;
        ASSERT_EQ(bytes[0x40], 0x02) << "the tool's own form";
        Put32(bytes, 0x40, c.field);
        MemoryMedia media(bytes);
        CFsOperation op;
        CFsNtfs fs(&media, &op);
        EXPECT_EQ(fs.IsValid(), c.recordBytes != 0) << c.what;
        if (c.recordBytes == 0) {
            EXPECT_EQ(op.Status(), kStatusBootSectorRejected) << c.what;
            continue;
        }
        EXPECT_EQ(fs.BytesPerMftRecord(), c.recordBytes) << c.what;
        ASSERT_TRUE(fs.Scan()) << c.what;
        EXPECT_EQ(TreeOf(fs), TreeOf(expected)) << c.what;
    }
}

namespace {

// Where the value of the first $FILE_NAME of the record at `record` starts.
size_t FileNameValueAt(const std::vector<uint8_t>& bytes, size_t record) {
    size_t at = record + (bytes[record + 0x14] | (bytes[record + 0x15] << 8));
    while (at + 0x18 <= record + 1024) {
        const uint32_t type = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t(bytes[at + 3]) << 24);
        const uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16);
        if (type == 0xFFFFFFFF || length == 0) return 0;
        if (type == 0x30) return at + (bytes[at + 0x14] | (bytes[at + 0x15] << 8));
        at += length;
    }
    return 0;
}

}  // namespace

// Sequence numbers at the wrap. Freeing a record raises its number, and
// past 0xFFFF NTFS goes on with 1 (skipping 0; a writer that does not skip
// gives 0). The references made while the record was in use carry the
// number before: for an erased record both 1 and 0 stand for 0xFFFF. In
// ntfs_basic, the erased folder Archive/2019 (record 81) holds the erased
// folder Quarter 1 (record 82); the existing folder Docs (69) holds
// Report.txt (70).
TEST(NtfsScanner, SequenceNumbersThatWrapped) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    const struct {
        const char* what;
        uint32_t folder;
        uint32_t child;
        uint16_t folderSequence;  // as the folder's record holds it
        uint16_t parentSequence;  // as the child's $FILE_NAME holds it
        const char* path;         // where the child is listed
    } kCases[] = {
        {"erased, no wrap", 81, 82, 2, 1, "Archive/2019/Quarter 1"},
        {"erased, 0xFFFF raised to 1", 81, 82, 1, 0xFFFF, "Archive/2019/Quarter 1"},
        {"erased, 0xFFFF raised to 0", 81, 82, 0, 0xFFFF, "Archive/2019/Quarter 1"},
        {"erased, raised to 1 from 0xFFFF, reference still older", 81, 82, 1, 0xFFFE,
         "## Broken Links/#000081 - Orphan/Quarter 1"},
        {"erased at 2, reference 0xFFFF: reused since", 81, 82, 2, 0xFFFF,
         "## Broken Links/#000081 - Orphan/Quarter 1"},
        {"existing at 0xFFFF", 69, 70, 0xFFFF, 0xFFFF, "Docs/Report.txt"},
        {"existing at 1 after the wrap", 69, 70, 1, 1, "Docs/Report.txt"},
        {"existing at 1, reference 0xFFFF: the folder was reused", 69, 70, 1, 0xFFFF,
         "## Broken Links/#000069 - Orphan/Report.txt"},
    };
    for (const auto& c : kCases) {
        std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
        const size_t folder = RecordByteOffset(volume, c.folder);
        const size_t child = RecordByteOffset(volume, c.child);
        const size_t name = FileNameValueAt(bytes, child);
        ASSERT_NE(name, 0u) << c.what;
        ASSERT_EQ(bytes[name], c.folder) << c.what;
        Put16(bytes, folder + 0x10, c.folderSequence);
        Put16(bytes, name + 6, c.parentSequence);
        MemoryMedia media(bytes);
        CFsOperation op;
        CFsNtfs fs(&media, &op);
        ASSERT_TRUE(fs.Scan()) << c.what;
        const std::vector<std::string> tree = TreeOf(fs);
        EXPECT_NE(std::find(tree.begin(), tree.end(), c.path), tree.end()) << c.what;
    }
}

// A volume that claims fewer clusters than its files use: runs beyond it
// read as zeros and count as free, and nothing is read past its end.
TEST(NtfsScanner, RunsOutsideTheVolumeReadAsFree) {
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    const json::Value manifest = kImages.Manifest("ntfs_basic");
    // 2048 clusters: the MFT and $Bitmap's data stay inside, Overwritten.bin
    // (clusters 12800 to 12815) lies outside.
    const uint64_t sectors = 2048 * 8;
    for (int i = 0; i < 8; ++i) bytes[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    MemoryMedia media(bytes);
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_TRUE(fs.Scan());
    IFsObject* file = fs.FindByPath(u"D:\\Overwritten.bin");
    ASSERT_NE(file, nullptr);
    auto properties = std::static_pointer_cast<NtfsFileProperties>(fs.GetFileProperties(file));
    EXPECT_EQ(properties->damage, 0);
    EXPECT_EQ(properties->clusters, 16u);
    EXPECT_EQ(properties->clusterMap->CountBits(true), 0u);
    std::vector<uint8_t> cluster(4096, 0xAA);
    fs.ReadClusterData(12800, cluster.data());
    EXPECT_EQ(std::count(cluster.begin(), cluster.end(), 0), 4096);
    fs.ReadClusterData(UINT64_MAX, cluster.data());
    EXPECT_EQ(std::count(cluster.begin(), cluster.end(), 0), 4096);
}

// 1024-byte records on a volume that says its sectors are 4096 bytes: the
// fixups keep their 512-byte stride and records are read from whole sectors.
TEST(NtfsScanner, RecordsSmallerThanASector) {
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    MemoryMedia reference(bytes);
    CFsNtfs expected(&reference, nullptr);
    ASSERT_TRUE(expected.Scan());
    // 512 x 8 sectors per cluster become 4096 x 1: the same clusters.
    bytes[0x0B] = 0x00;
    bytes[0x0C] = 0x10;
    bytes[0x0D] = 1;
    const uint64_t sectors = 131071 / 8;
    for (int i = 0; i < 8; ++i) bytes[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    MemoryMedia media(bytes);
    CFsNtfs fs(&media, nullptr);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.BytesPerSector(), 4096u);
    EXPECT_EQ(TreeOf(fs), TreeOf(expected));
}

namespace {

// Counts what a walk hands over while collecting runs and the name.
class CountingReader : public CBitmapAttributeReader {
public:
    explicit CountingReader(uint32_t record) : CBitmapAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& a) override {
        ++byType[a.type];
        return CBitmapAttributeReader::OnAttribute(a);
    }
    std::map<uint32_t, int> byType;
};

size_t ManifestRuns(const std::string& image, const std::string& path, uint64_t& clusters) {
    clusters = 0;
    const json::Value manifest = kImages.Manifest(image);
    for (const json::Value& item : manifest["items"].items) {
        if (item["path"].text != path) continue;
        for (const json::Value& run : item["data"]["runs"].items) clusters += static_cast<uint64_t>(run[1].Int());
        return item["data"]["runs"].items.size();
    }
    return 0;
}

}  // namespace

// Following an attribute list hands every listed attribute to the reader
// exactly once. Many/Scattered.bin keeps its runs in its base record (67) and
// its name in extension record 675, which ntfs-3g cut short when it freed it
// (an end marker over the name's header); the name's header is put back here.
// Entries naming the base record add nothing: the runs are not doubled.
TEST(NtfsScanner, AttributeListsHandEachAttributeOnce) {
    const json::Value volume = kImages.Manifest("ntfs_frag")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_frag");
    const size_t extension = RecordByteOffset(volume, 675);
    const std::vector<uint8_t> header = {0x30, 0, 0, 0, 0x78, 0, 0, 0};
    std::copy(header.begin(), header.end(), bytes.begin() + extension + 0x38);
    Put32(bytes, extension + 0xB0, 0xFFFFFFFF);
    Put32(bytes, extension + 0x18, 0xB8);
    MemoryMedia media(bytes);
    CFsNtfs fs(&media, nullptr);
    ASSERT_TRUE(fs.IsValid());
    uint64_t clusters = 0;
    const size_t runs = ManifestRuns("ntfs_frag", "Many/Scattered.bin", clusters);
    ASSERT_GT(runs, 100u);
    CountingReader scattered(67);
    ASSERT_TRUE(fs.ReadRecord(67, scattered, 0, true));
    EXPECT_EQ(scattered.fileName, u"Scattered.bin");
    EXPECT_EQ(scattered.byType[0x30], 1);
    EXPECT_EQ(scattered.byType[0x20], 1);
    EXPECT_EQ(scattered.byType[0x80], 1);
    EXPECT_EQ(scattered.runs.size(), runs);
    uint64_t total = 0;
    for (const DataRun& run : scattered.runs) total += run.length;
    EXPECT_EQ(total, clusters);
    // Without following: the base record alone, no name.
    CountingReader base(67);
    ASSERT_TRUE(fs.ReadRecord(67, base, 0, false));
    EXPECT_EQ(base.fileName, u"");
    // An extension record read for another base is refused.
    CountingReader other(66);
    EXPECT_FALSE(fs.ReadRecord(675, other, 66, false));
    // The scan never follows the list of an erased record: no object.
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.ObjectOfRecord(67), nullptr);

    // A list that names only the record's own attributes adds nothing.
    const size_t listedRuns = ManifestRuns("ntfs_frag", "Frag/Listed.bin", clusters);
    CountingReader listed(677);
    ASSERT_TRUE(fs.ReadRecord(677, listed, 0, true));
    EXPECT_EQ(listed.byType[0x30], 1);
    EXPECT_EQ(listed.byType[0x80], 1);
    EXPECT_EQ(listed.runs.size(), listedRuns);
}

// Names read from the volume are made safe like FAT names: a character no
// Windows name may hold becomes '_'.
TEST(NtfsScanner, NamesAreMadeSafe) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    const size_t record = RecordByteOffset(volume, 70);
    const std::u16string name = u"Report.txt";
    size_t at = 0;
    for (size_t i = record; i + 2 * name.size() < record + 1024 && at == 0; ++i) {
        bool match = true;
        for (size_t k = 0; k < name.size() && match; ++k) match = bytes[i + 2 * k] == name[k] && bytes[i + 2 * k + 1] == 0;
        if (match) at = i;
    }
    ASSERT_NE(at, 0u);
    bytes[at + 4] = ':';
    bytes[at + 6] = 0x07;
    MemoryMedia media(bytes);
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    EXPECT_NE(fs.FindByPath(u"D:\\Docs\\Re__rt.txt"), nullptr);
}

// A further name of a record that holds no name (length 0) adds no entry;
// the record's other name stays listed.
TEST(NtfsScanner, AnEmptyFurtherNameAddsNoEntry) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    const size_t record = RecordByteOffset(volume, 74);
    auto find = [&](const std::u16string& name) {
        for (size_t i = record; i + 2 * name.size() < record + 1024; ++i) {
            bool match = true;
            for (size_t k = 0; k < name.size() && match; ++k) {
                match = bytes[i + 2 * k] == name[k] && bytes[i + 2 * k + 1] == 0;
            }
            if (match) return i;
        }
        return size_t(0);
    };
    const size_t copy = find(u"Linked copy.txt");
    const size_t plain = find(u"Linked.txt");
    ASSERT_NE(copy, 0u);
    ASSERT_NE(plain, 0u);
    // The name that comes second is the further one; its length byte
    // stands two bytes before it.
    const bool copyLater = copy > plain;
    bytes[std::max(copy, plain) - 2] = 0;
    MemoryMedia media(bytes);
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    const std::vector<std::string> tree = TreeOf(fs);
    for (const std::string& path : tree) {
        EXPECT_FALSE(path.empty() || path.back() == '/') << "an entry without a name";
    }
    EXPECT_EQ(fs.FindByPath(copyLater ? u"D:\\Docs\\Linked copy.txt" : u"D:\\Linked.txt"), nullptr);
    EXPECT_NE(fs.FindByPath(copyLater ? u"D:\\Linked.txt" : u"D:\\Docs\\Linked copy.txt"), nullptr);
}

namespace {

// Where the run list of record `record`'s unnamed non-resident $DATA starts
// in `bytes`, and how many bytes the attribute leaves for it; 0 when there is
// none.
size_t DataRunListAt(const std::vector<uint8_t>& bytes, size_t record, size_t& room) {
    size_t at = record + (bytes[record + 0x14] | (bytes[record + 0x15] << 8));
    while (at + 8 <= record + 1024) {
        const uint32_t type = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t(bytes[at + 3]) << 24);
        const uint32_t length = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16);
        if (type == 0xFFFFFFFF || length == 0) return 0;
        if (type == 0x80 && bytes[at + 8] != 0 && bytes[at + 9] == 0) {
            const size_t runs = bytes[at + 0x20] | (bytes[at + 0x21] << 8);
            room = length - runs;
            return at + runs;
        }
        at += length;
    }
    return 0;
}

// ntfs_basic with $MFT's one run made `clusters` long from its start
// (cluster 4): run header 0x13, three length bytes, one offset byte.
std::vector<uint8_t> LongerMft(uint32_t clusters) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    size_t room = 0;
    const size_t runs = DataRunListAt(bytes, RecordByteOffset(volume, 0), room);
    EXPECT_NE(runs, 0u);
    EXPECT_GE(room, 6u);
    const uint8_t list[] = {0x13, uint8_t(clusters), uint8_t(clusters >> 8), uint8_t(clusters >> 16),
                            uint8_t(volume["mft_cluster"].Int()), 0};
    std::copy(std::begin(list), std::end(list), bytes.begin() + static_cast<long>(runs));
    return bytes;
}

}  // namespace

// $MFT in three runs, the third named by an extension record (E) that lies
// in the second: E is found through record 0's own runs, not at its place
// in a single stretch (zeros there), and the records of the third run,
// erased files among them, are read.
TEST(NtfsScanner, AnMftExtensionRecordBeyondTheFirstRunIsFoundThroughTheRuns) {
    const json::Value manifest = kMoreImages.Manifest("ntfs_mftlist");
    const uint32_t extension = static_cast<uint32_t>(manifest["mft_extension_record"].Int());
    MemoryMedia media(kMoreImages.Bytes("ntfs_mftlist"));
    TestOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    // The runs as the patch laid them, in sectors of 512 bytes.
    const json::Value& runs = manifest["mft_runs"];
    ASSERT_EQ(fs.Extents().size(), runs.items.size());
    for (size_t i = 0; i < runs.items.size(); ++i) {
        EXPECT_EQ(fs.Extents()[i].firstSector, uint64_t(runs.items[i].items[0].Int()) * 8) << i;
        EXPECT_EQ(fs.Extents()[i].records, uint32_t(runs.items[i].items[1].Int()) * 4) << i;
    }
    EXPECT_GE(extension, fs.Extents()[0].records) << "the extension record lies beyond the first run";
    EXPECT_EQ(fs.MftRecordCount(), manifest["volume"]["mft_records"].Int());
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.UnreadableRecords(), 0u);
    int erased = 0;
    for (const json::Value& item : manifest["items"].items) {
        if (!item["erased"].boolean) continue;
        ++erased;
        EXPECT_NE(fs.ObjectOfRecord(static_cast<uint32_t>(item["record"].Int())), nullptr) << item["path"].text;
    }
    EXPECT_GT(erased, 0);
    EXPECT_EQ(op.Status(), 0);
}

// An MFT that claims to run on past the end of its device (a truncated
// image): the records beyond the end are counted as unreadable, and the
// reads skip ahead in growing steps instead of trying each chunk and each
// record there.
TEST(NtfsScanner, AnMftBeyondItsDeviceCountsItsUnreadableRecordsInFewReads) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    // 32,768 clusters from cluster 4: the image's 16,380, then 16,388
    // beyond its end (2,048 chunks that cannot be read).
    MemoryMedia media(LongerMft(32768));
    TestOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_EQ(fs.MftRecordCount(), 32768u * 4);
    const int before = media.reads;
    ASSERT_TRUE(fs.Scan());
    const int reads = media.reads - before;
    const uint32_t readable = static_cast<uint32_t>((volume["image_bytes"].Int() / 4096 - 4) * 4);
    EXPECT_EQ(fs.UnreadableRecords(), 32768u * 4 - readable);
    const int readableChunks = static_cast<int>(readable / 32);
    // The chunks inside the image take a read each; the 16 bad chunks in a
    // row before the skipping each take 33 (whole, then record by record);
    // after them a try per step.
    EXPECT_LE(reads, readableChunks + 17 * 33 + 64) << "every bad chunk was tried";
    ASSERT_NE(fs.ObjectOfRecord(70), nullptr);
    EXPECT_NE(fs.FindByPath(u"D:\\Docs\\Report.txt"), nullptr);
    EXPECT_EQ(op.Note(), text::Decimal(static_cast<int64_t>(fs.UnreadableRecords())) +
                             u" MFT records could not be read");
}

// A failing disk: a bad area of 1,600 chunks in the MFT, and an erased file
// recorded after it. The scan goes past the area (in growing steps, and
// back again to where it ends), finds the file, and counts every record of
// the area, no more.
TEST(NtfsScanner, AFileAfterALargeBadAreaOfTheMftIsFound) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    const uint32_t source = 70;  // Docs/Report.txt, erased
    const uint32_t copy = 60000;
    // Records, whole chunks: after $Bitmap's cluster (record 8204's place).
    const uint32_t badFirst = 32 * 257, badEnd = 32 * 1857;
    std::vector<uint8_t> bytes = LongerMft(16379);
    const size_t recordBytes = size_t(volume["mft_record_bytes"].Int());
    std::copy_n(bytes.begin() + static_cast<long>(RecordByteOffset(volume, source)), recordBytes,
                bytes.begin() + static_cast<long>(RecordByteOffset(volume, copy)));
    MemoryMedia media(bytes);
    media.badAreas.push_back({RecordByteOffset(volume, badFirst) / 512, RecordByteOffset(volume, badEnd) / 512});
    TestOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    const int before = media.reads;
    ::setenv("KESTROVA_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(fs.Scan());
    const std::string debug = ::testing::internal::GetCapturedStderr();
    ::unsetenv("KESTROVA_DEBUG_OUTPUT");
    const int reads = media.reads - before;
    EXPECT_EQ(fs.UnreadableRecords(), badEnd - badFirst);
    CNtfsFsFile* found = fs.ObjectOfRecord(copy);
    ASSERT_NE(found, nullptr) << "the file after the bad area is lost";
    EXPECT_EQ(found->Name(), u"Report.txt");
    EXPECT_TRUE(found->IsErased());
    // Records just after the area are read again.
    EXPECT_NE(fs.ObjectOfRecord(70), nullptr);
    EXPECT_LE(reads, 17 * 33 + 200 + 16379 * 4 / 32) << "the bad area was tried chunk by chunk";
    EXPECT_NE(debug.find(" records unreadable)\n"), std::string::npos) << debug.substr(0, 400);
    EXPECT_EQ(op.Note(), u"51200 MFT records could not be read");
}

// A stop in the middle of the MFT: ntfs_basic with its MFT made 1024
// clusters long (4096 records) and Docs/Report.txt moved from record 70 to
// record 700. Stopped at the report at record 500, the tree holds what
// records 17 to 499 gave, linked, and nothing of record 700; the stop is
// recorded, so the drive takes the tree for partial and the next listing
// scans the whole MFT.
TEST(NtfsScanner, AStopInTheMiddleOfTheMftLeavesAPartialTree) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = LongerMft(1024);
    const size_t from = RecordByteOffset(volume, 70);
    const size_t to = RecordByteOffset(volume, 700);
    ASSERT_TRUE(std::all_of(bytes.begin() + static_cast<long>(to), bytes.begin() + static_cast<long>(to + 1024),
                            [](uint8_t b) { return b == 0; }))
        << "record 700 lies in free clusters";
    std::copy(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + 1024),
              bytes.begin() + static_cast<long>(to));
    std::fill(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + 1024), 0);

    MemoryMedia media(bytes);
    CFsOperation fullOp;
    CFsNtfs full(&media, &fullOp);
    ASSERT_TRUE(full.Scan());
    ASSERT_NE(full.ObjectOfRecord(700), nullptr);
    std::vector<std::string> expected = TreeOf(full);
    ASSERT_NE(std::find(expected.begin(), expected.end(), "Docs/Report.txt"), expected.end());
    expected.erase(std::find(expected.begin(), expected.end(), "Docs/Report.txt"));

    TestOperation op;
    op.stopAt = 0.1;  // 500 / 4096 is the first report at or above it
    CFsNtfs fs(&media, &op);
    EXPECT_TRUE(fs.Scan());
    EXPECT_EQ(op.Status(), kStatusUserAbort);
    EXPECT_TRUE(op.IsAborted());
    EXPECT_EQ(TreeOf(fs), expected) << "records 17 to 499, linked as a whole scan links them";
    EXPECT_EQ(fs.ObjectOfRecord(700), nullptr);

    // Through the drive: the partial tree is shown, the next listing scans
    // again and finds the file.
    TempDir dir;
    WriteFile(dir.File("vol.img"), std::string(bytes.begin(), bytes.end()));
    platform::posix::VolumeEntry entry;
    entry.imagePath = dir.File("vol.img");
    entry.driveType = platform::kDriveFixed;
    platform::posix::MapVolume(u'K', entry);
    {
        CFsGuiFactory factory;
        CPluginSettings settings;
        TestOperation driveOp;
        driveOp.stopAt = 0.1;
        CDriveInfo drive(u'K', &factory, &driveOp, &settings);
        ASSERT_NE(drive.FindObject(u"\\K:\\Docs", true), nullptr);
        EXPECT_TRUE(driveOp.IsAborted());
        EXPECT_EQ(drive.FindObject(u"\\K:\\Docs\\Report.txt", false), nullptr);
        driveOp.stopAt = -1;
        driveOp.Clear();
        ASSERT_NE(drive.FindObject(u"\\K:\\Docs", true), nullptr);
        EXPECT_FALSE(driveOp.IsAborted());
        EXPECT_NE(drive.FindObject(u"\\K:\\Docs\\Report.txt", false), nullptr);
    }
    platform::posix::UnmapVolume(u'K');
}

// Every 500 records the scan writes "### <percent> percent, <name>" to the
// debugger channel (standard error while KESTROVA_DEBUG_OUTPUT is set, in
// the Linux build), naming the object made last, as the FAT scan does.
TEST(NtfsScanner, ProgressLinesGoToTheDebuggerChannel) {
    // 1024 clusters of MFT: 4096 records, lines at records 0, 500, ... 4000.
    MemoryMedia media(LongerMft(1024));
    TestOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_EQ(fs.MftRecordCount(), 4096u);
    ::setenv("KESTROVA_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    const bool scanned = fs.Scan();
    const std::string captured = ::testing::internal::GetCapturedStderr();
    ::unsetenv("KESTROVA_DEBUG_OUTPUT");
    ASSERT_TRUE(scanned);
    std::vector<std::string> expected;
    for (uint32_t index = 0; index < 4096; index += 500) {
        std::string name;
        for (uint32_t k = index; k-- > 17 && name.empty();) {
            if (CNtfsFsFile* o = fs.ObjectOfRecord(k)) name = text::ToUtf8(o->Name());
        }
        expected.push_back("### " + std::to_string(index * 100 / 4096) + " percent, " + name);
    }
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(expected[0], "### 0 percent, ") << "nothing is made before record 17";
    EXPECT_GT(expected[1].size(), std::string("### 12 percent, ").size()) << "later lines name an object";
    std::vector<std::string> lines;
    std::string line;
    for (char c : captured) {
        if (c != '\n') {
            line += c;
        } else {
            lines.push_back(line);
            line.clear();
        }
    }
    EXPECT_EQ(lines, expected);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation since the last reset, from the sanitizer's
// allocation hooks.
std::atomic<size_t> gLargestAllocation{0};

void OnAllocation(const volatile void*, size_t size) {
    size_t largest = gLargestAllocation.load();
    while (size > largest && !gLargestAllocation.compare_exchange_weak(largest, size)) {
    }
}

void OnRelease(const volatile void*) {}

bool WatchAllocations() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnRelease) != 0;
    gLargestAllocation = 0;
    return installed;
}
#endif

// ntfs_basic with $Bitmap's data size (record 6) set to `size`.
std::vector<uint8_t> BitmapSized(std::vector<uint8_t> bytes, uint64_t size, size_t& runs) {
    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    size_t room = 0;
    runs = DataRunListAt(bytes, RecordByteOffset(volume, 6), room);
    EXPECT_GE(room, 8u);
    // The data size lies 0x10 after the run-list offset field's attribute
    // start; the run list of this attribute starts at 0x40.
    const size_t attribute = runs - 0x40;
    for (int i = 0; i < 8; ++i) bytes[attribute + 0x30 + i] = static_cast<uint8_t>(size >> (8 * i));
    return bytes;
}

}  // namespace

// Where clusters are smaller than records, a run of the MFT may end inside a
// record that goes on in the next run. ntfs_basic is read as a volume of
// 512-byte clusters (the MFT's cluster numbers times 8), with its MFT cut into
// a run of 129 clusters, which ends in the middle of record 64, and a run of
// the rest, moved to 8 MiB: the scan finds the same tree as on the volume as
// it was. (Counting whole records per run lost record 64 and read every later
// one half a record off.)
TEST(NtfsScanner, ARecordThatGoesOnInTheNextRunOfTheMft) {
    MemoryMedia reference(kImages.Bytes("ntfs_basic"));
    CFsOperation referenceOp;
    CFsNtfs expected(&reference, &referenceOp);
    ASSERT_TRUE(expected.Scan());

    const json::Value volume = kImages.Manifest("ntfs_basic")["volume"];
    std::vector<uint8_t> bytes = kImages.Bytes("ntfs_basic");
    ASSERT_EQ(bytes[0x0D], 8);
    const size_t mftStart = RecordByteOffset(volume, 0);
    size_t room = 0;
    const size_t runs = DataRunListAt(bytes, mftStart, room);
    ASSERT_GE(room, 8u);
    ASSERT_EQ(bytes[runs], 0x11) << "one run: a length byte and an offset byte";
    const size_t mftBytes = size_t(bytes[runs + 1]) * 4096;
    const uint64_t mftCluster = uint64_t(volume["mft_cluster"].Int()) * 8;
    ASSERT_LT(mftCluster, 0x80u);
    const uint32_t firstRun = 129;
    const uint32_t rest = static_cast<uint32_t>(mftBytes / 512) - firstRun;
    ASSERT_LT(rest, 0x80u);
    const size_t moved = 8u << 20;
    const uint32_t delta = static_cast<uint32_t>(moved / 512 - mftCluster);
    ASSERT_LT(delta, 0x8000u);

    bytes[0x0D] = 1;
    for (int i = 0; i < 8; ++i) bytes[0x30 + i] = static_cast<uint8_t>(mftCluster >> (8 * i));
    std::copy(bytes.begin() + static_cast<long>(mftStart + firstRun * 512),
              bytes.begin() + static_cast<long>(mftStart + mftBytes), bytes.begin() + static_cast<long>(moved));
    const uint8_t list[] = {0x11, static_cast<uint8_t>(firstRun), static_cast<uint8_t>(mftCluster),
                            0x21, static_cast<uint8_t>(rest), static_cast<uint8_t>(delta), static_cast<uint8_t>(delta >> 8),
                            0x00};
    std::copy(std::begin(list), std::end(list), bytes.begin() + static_cast<long>(runs));

    MemoryMedia media(std::move(bytes));
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.IsValid());
    EXPECT_EQ(fs.MftRecordCount(), expected.MftRecordCount());
    ASSERT_EQ(fs.Extents().size(), 3u);
    EXPECT_EQ(fs.Extents()[1].pieces.size(), 2u) << "record 64, in two pieces";
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(TreeOf(fs), TreeOf(expected));
    ASSERT_NE(fs.ObjectOfRecord(64), nullptr) << "the record cut in two";
    EXPECT_EQ(fs.ObjectOfRecord(64)->Name(), expected.ObjectOfRecord(64)->Name());
}

// The volume bitmap holds what the volume's clusters need, whatever size
// $Bitmap claims, and its buffer grows only with the reads that succeed.
TEST(NtfsScanner, VolumeBitmapIsBoundedByTheVolume) {
    MemoryMedia reference(kImages.Bytes("ntfs_basic"));
    CFsOperation referenceOp;
    CFsNtfs expected(&reference, &referenceOp);
    ASSERT_TRUE(expected.Scan());
    // 16,383 clusters: 2,048 bytes, one cluster more than that rounded down.
    EXPECT_EQ(expected.VolumeBitmap().Count(), 4096u * 8);

    // A size of 2^40 bytes on a volume of 16,383 clusters.
    size_t runs = 0;
    MemoryMedia media(BitmapSized(kImages.Bytes("ntfs_basic"), uint64_t(1) << 40, runs));
    CFsOperation op;
    CFsNtfs fs(&media, &op);
    ASSERT_TRUE(fs.Scan());
    EXPECT_EQ(fs.VolumeBitmap().Count(), 4096u * 8);
    EXPECT_EQ(TreeOf(fs), TreeOf(expected));

#if defined(__SANITIZE_ADDRESS__)
    // A boot sector claiming 2^32 - 1 clusters (512 MiB of bitmap) and a
    // $Bitmap of that size in one run that leaves the 64 MiB image: the
    // reads fail at the image's end, and the buffer never grew beyond what
    // they had brought (before, all 512 MiB were taken before the first read).
    std::vector<uint8_t> bytes = BitmapSized(kImages.Bytes("ntfs_basic"), uint64_t(1) << 40, runs);
    const uint64_t sectors = uint64_t(0xFFFFFFFF) * 8;
    for (int i = 0; i < 8; ++i) bytes[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    // Run header 0x24: four length bytes (0x7FFFFFFF clusters), two offset
    // bytes (the run's own start, kept).
    const uint8_t first[2] = {bytes[runs + 2], bytes[runs + 3]};
    ASSERT_EQ(bytes[runs], 0x21) << "one length byte, two offset bytes";
    const uint8_t list[] = {0x24, 0xFF, 0xFF, 0xFF, 0x7F, first[0], first[1], 0};
    std::copy(std::begin(list), std::end(list), bytes.begin() + static_cast<long>(runs));
    const size_t imageBytes = bytes.size();
    MemoryMedia hostile(std::move(bytes));
    CFsOperation hostileOp;
    CFsNtfs hostileFs(&hostile, &hostileOp);
    ASSERT_TRUE(hostileFs.IsValid());
    ASSERT_EQ(hostileFs.ClusterCount(), 0xFFFFFFFFu);
    ASSERT_TRUE(WatchAllocations());
    EXPECT_FALSE(hostileFs.Scan());
    const size_t largest = gLargestAllocation.load();
    EXPECT_EQ(hostileOp.Status(), 9);
    EXPECT_LE(largest, imageBytes) << "no allocation beyond what the device could give";

    // The same size in one sparse run: nothing is read, and nothing is taken
    // for the clusters the run does not hold; they count as free.
    bytes = BitmapSized(kImages.Bytes("ntfs_basic"), uint64_t(1) << 40, runs);
    for (int i = 0; i < 8; ++i) bytes[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
    const uint8_t sparse[] = {0x04, 0xFF, 0xFF, 0xFF, 0x7F, 0};
    std::copy(std::begin(sparse), std::end(sparse), bytes.begin() + static_cast<long>(runs));
    MemoryMedia hollow(std::move(bytes));
    CFsOperation hollowOp;
    CFsNtfs hollowFs(&hollow, &hollowOp);
    ASSERT_TRUE(WatchAllocations());
    EXPECT_TRUE(hollowFs.Scan());
    EXPECT_LE(gLargestAllocation.load(), imageBytes) << "no allocation for clusters no run holds";
    EXPECT_EQ(hollowFs.VolumeBitmap().CountSetInRange(0, UINT64_MAX), 0u);
#else
    GTEST_SKIP() << "the allocation check needs the sanitizer build's allocation hooks";
#endif
}
