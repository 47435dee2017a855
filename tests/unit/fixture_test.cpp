// The plug-in over the committed FAT fixture images, through the exported
// entry points as the file manager calls them: listings equal the images'
// expected listings, recovered bytes equal what the volume holds where the
// image's ground truth says the file lies, and hostile images end cleanly.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "core/plugin.h"
#include "fat/fat_file.h"
#include "host/module.h"
#include "host/wfx.h"
#include "json_lite.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "test_support.h"
#include "volumes/drive.h"

using namespace testing_support;

namespace {

const std::string kFixtures = KESTROVA_FIXTURE_DIR;

// Every image gets its own drive letter: drive objects live as long as the
// plug-in does.
const std::vector<std::string> kImages = {"fat12",       "fat16",        "fat32",          "fat12_last",
                                          "fat16_last",  "hostile_loop", "hostile_cycle",  "hostile_truncated",
                                          "hostile_names", "hostile_bps256", "hostile_spc3"};

char16_t LetterOf(const std::string& image) {
    auto it = std::find(kImages.begin(), kImages.end(), image);
    return static_cast<char16_t>(u'F' + (it - kImages.begin()));
}

json::Value Manifest(const std::string& image) {
    return json::Parse(ReadFile(kFixtures + "/" + image + ".manifest.json"));
}

std::string IsoTime(const wfx::FileTime& t) {
    if (t.dwHighDateTime == 0xFFFFFFFF && t.dwLowDateTime == 0xFFFFFFFE) return "null";
    uint64_t v = (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    int64_t secs = static_cast<int64_t>(v / 10000000);
    int64_t days = secs / 86400, rem = secs % 86400;
    // Civil date from days since 1601-01-01, moved to days since 0000-03-01.
    int64_t z = days + 584754 - 60;
    int64_t era = z / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[32];
    snprintf(buf, sizeof(buf), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", (long long)y, (long long)m, (long long)d,
             (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60));
    return buf;
}

std::string Record(const std::string& path, const std::string& name, bool dir, bool erased, uint64_t size,
                   uint32_t attributes, const std::string& created, const std::string& modified,
                   const std::string& accessed) {
    return path + " | " + name + " | " + (dir ? "dir" : "file") + " | " + (erased ? "erased" : "exists") + " | " +
           std::to_string(size) + " | " + std::to_string(attributes) + " | " + created + " | " + modified + " | " +
           accessed;
}

std::string Str(const json::Value& v) { return v.IsNull() ? "null" : v.text; }

std::vector<std::string> ExpectedListing(const std::string& image) {
    std::vector<std::string> records;
    std::ifstream in(kFixtures + "/" + image + ".expected.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        json::Value v = json::Parse(line);
        records.push_back(Record(v["path"].text, v["name"].text, v["dir"].boolean, v["erased"].boolean,
                                 static_cast<uint64_t>(v["size"].number), static_cast<uint32_t>(v["attributes"].Int()),
                                 Str(v["created"]), Str(v["modified"]), Str(v["accessed"])));
    }
    std::sort(records.begin(), records.end());
    return records;
}

class FixtureTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {
        for (const std::string& image : kImages) {
            platform::posix::VolumeEntry entry;
            entry.imagePath = kFixtures + "/" + image + ".img";
            entry.driveType = platform::kDriveFixed;
            platform::posix::MapVolume(LetterOf(image), entry);
        }
        FsInitW(1, ProgressW, nullptr, RequestW);
        wfx::DefaultParams params{};
        FsSetDefaultParams(&params);
    }
    static void TearDownTestSuite() {
        for (const std::string& image : kImages) platform::posix::UnmapVolume(LetterOf(image));
    }

    std::u16string Root() const { return std::u16string(u"\\") + LetterOf(GetParam()) + u":"; }

    // The whole tree below `path`, in the expected listing's form.
    void ListInto(const std::u16string& path, const std::string& relative, std::vector<std::string>& out) {
        std::u16string p = path;
        wfx::FindDataW fd;
        wfx::Handle h = FsFindFirstW(&p[0], &fd);
        if (h == wfx::InvalidHandle()) {
            ASSERT_EQ(platform::LastErrorCode(), 18u) << text::ToUtf8(path);
            return;
        }
        std::vector<std::pair<std::u16string, std::string>> folders;
        do {
            std::u16string name(fd.cFileName);
            if (name == u":: Rescan this disk ::") continue;
            std::string rel = relative.empty() ? text::ToUtf8(name) : relative + "/" + text::ToUtf8(name);
            bool dir = (fd.dwFileAttributes & 0x10) != 0;
            uint64_t size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            out.push_back(Record(rel, text::ToUtf8(name), dir, false, size, fd.dwFileAttributes,
                                 IsoTime(fd.ftCreationTime), IsoTime(fd.ftLastWriteTime), IsoTime(fd.ftLastAccessTime)));
            if (dir) folders.emplace_back(path + u"\\" + name, rel);
        } while (FsFindNextW(h, &fd));
        FsFindClose(h);
        for (auto& f : folders) ListInto(f.first, f.second, out);
    }

    std::vector<std::string> Listing() {
        std::vector<std::string> records;
        ListInto(Root(), "", records);
        std::sort(records.begin(), records.end());
        return records;
    }

    CDriveInfo* Drive() { return static_cast<CDriveInfo*>(ModulePlugin().LookupDrive(Root())); }

    // Misaligned raw reads since this test began: other tests in the same
    // process may have made some on purpose.
    void SetUp() override { misalignedBefore_ = platform::posix::MisalignedReadCount(); }
    uint64_t MisalignedReads() const { return platform::posix::MisalignedReadCount() - misalignedBefore_; }

private:
    uint64_t misalignedBefore_ = 0;
};

// The listing does not say whether an object is erased; the expected one does.
std::vector<std::string> WithoutErasedColumn(std::vector<std::string> records) {
    for (auto& r : records) {
        for (const char* word : {" | erased | ", " | exists | "}) {
            size_t at = r.find(word);
            if (at != std::string::npos) r.replace(at, std::strlen(word), " | ? | ");
        }
    }
    std::sort(records.begin(), records.end());
    return records;
}

}  // namespace

class ValidImages : public FixtureTest {};

TEST_P(ValidImages, ListingEqualsTheExpectedListing) {
    Log().Clear();
    std::vector<std::string> listed = Listing();
    std::vector<std::string> expected = ExpectedListing(GetParam());
    ASSERT_FALSE(expected.empty()) << "an expected listing without items checks nothing";
    EXPECT_EQ(WithoutErasedColumn(listed), WithoutErasedColumn(expected));
    EXPECT_TRUE(Log().requests.empty()) << Log().requests[0];
    EXPECT_EQ(MisalignedReads(), 0u);
}

TEST_P(ValidImages, ErasedFlagsLabelAndSerial) {
    Listing();
    json::Value manifest = Manifest(GetParam());
    CDriveInfo* drive = Drive();
    ASSERT_NE(drive, nullptr);
    IFileSystem* fs = drive->FileSystem();
    ASSERT_NE(fs, nullptr);
    // The root folder's label entry replaces the boot sector's label; the
    // system reports the same label.
    EXPECT_EQ(text::ToUtf8(fs->GetProperties()->label), manifest["volume"]["root_label_entry"].text);
    EXPECT_EQ(text::ToUtf8(fs->GetProperties()->serial), manifest["volume"]["serial_text"].text);
    EXPECT_EQ(text::ToUtf8(drive->VolumeLabel()), manifest["volume"]["root_label_entry"].text);

    std::ifstream in(kFixtures + "/" + GetParam() + ".expected.jsonl");
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        json::Value v = json::Parse(line);
        std::u16string path = Root() + u"\\" + text::FromUtf8(v["path"].text);
        IFsObject* object = drive->FindObject(path, false);
        ASSERT_NE(object, nullptr) << v["path"].text;
        EXPECT_EQ(object->IsErased(), v["erased"].boolean) << v["path"].text;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Fat, ValidImages,
                         ::testing::Values("fat12", "fat16", "fat32", "fat12_last", "fat16_last", "hostile_loop",
                                           "hostile_cycle", "hostile_truncated", "hostile_names"));

class RejectedImages : public FixtureTest {};

TEST_P(RejectedImages, BootSectorWithBadSizesGivesNoListing) {
    Log().Clear();
    std::u16string root = Root();
    wfx::FindDataW fd;
    EXPECT_EQ(FsFindFirstW(&root[0], &fd), wfx::InvalidHandle());
    EXPECT_EQ(platform::LastErrorCode(), 30u);
    EXPECT_EQ(ModulePlugin().Operation().Status(), 8);
    EXPECT_TRUE(Log().requests.empty()) << "a rejected boot sector shows no message";
}

INSTANTIATE_TEST_SUITE_P(Fat, RejectedImages, ::testing::Values("hostile_bps256", "hostile_spc3"));

namespace {

// The bytes a read along `runs` of clusters gives: what the image holds
// there, zeros for clusters outside the data area, cut to `size`.
std::string BytesAlong(const std::string& image, const json::Value& volume, const json::Value& runs, uint64_t size) {
    std::ifstream in(kFixtures + "/" + image + ".img", std::ios::binary);
    const uint64_t clusterBytes = static_cast<uint64_t>(volume["cluster_bytes"].number);
    const uint64_t bps = static_cast<uint64_t>(volume["bytes_per_sector"].number);
    const uint64_t spc = static_cast<uint64_t>(volume["sectors_per_cluster"].number);
    const uint64_t firstData = static_cast<uint64_t>(volume["first_data_sector"].number);
    const uint64_t last = static_cast<uint64_t>(volume["last_cluster"].number);
    std::string out;
    std::vector<char> cluster(clusterBytes);
    for (const json::Value& run : runs.items) {
        for (uint64_t c = static_cast<uint64_t>(run[0].number); c <= static_cast<uint64_t>(run[1].number); ++c) {
            std::fill(cluster.begin(), cluster.end(), 0);
            if (c >= 2 && c <= last) {
                in.clear();
                in.seekg(static_cast<std::streamoff>(((c - 2) * spc + firstData) * bps));
                in.read(cluster.data(), static_cast<std::streamsize>(clusterBytes));
            }
            out.append(cluster.data(), clusterBytes);
        }
    }
    out.resize(std::min<uint64_t>(out.size(), size));
    if (out.size() < size) out.append(size - out.size(), '\0');
    return out;
}

time_t UtcOf(const std::string& iso) {
    struct tm tm{};
    strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    return timegm(&tm);
}

}  // namespace

class Recovery : public FixtureTest {
protected:
    // Copies every erased file of the image out and checks it against the
    // read the ground truth describes for the current options.
    void CheckAll(bool smart, bool fileMatch = false) {
        json::Value manifest = Manifest(GetParam());
        TempDir out;
        int checked = 0;
        for (const json::Value& item : manifest["items"].items) {
            if (item["kind"].text != "file" || !item["erased"].boolean || item["listed_path"].IsNull()) continue;
            // With file-type matching, a file whose start the ground truth says
            // matching finds again is read from there.
            const json::Value& match = item["file_type_match"];
            bool moved = fileMatch && !match.IsNull() && item["recovery"].Has("from_true_start") &&
                         match["start_cluster"].Int() == item["true_start_cluster"].Int();
            const json::Value& rec = item["recovery"][moved ? "from_true_start" : "from_recorded_start"];
            if (rec.IsNull()) continue;
            std::u16string remote = Root() + u"\\" + text::FromUtf8(item["listed_path"].text);
            std::string local = out.File("r" + std::to_string(checked++));
            std::u16string wideLocal = text::FromUtf8(local);
            int result = FsGetFileW(&remote[0], &wideLocal[0], 0, nullptr);
            ASSERT_EQ(result, wfx::FS_FILE_OK) << item["path"].text;
            uint64_t size = static_cast<uint64_t>(item["size"].number);
            if (size == 0) {
                EXPECT_NE(::access(local.c_str(), F_OK), 0) << "no output for an empty file";
                continue;
            }
            std::string expected =
                BytesAlong(GetParam(), manifest["volume"], rec[smart ? "smart_clusters" : "standard_clusters"], size);
            std::string got = ReadFile(local);
            EXPECT_EQ(got.size(), size) << item["path"].text;
            EXPECT_TRUE(got == expected) << item["path"].text << (smart ? " smart" : " standard");
            if (rec[smart ? "smart_intact" : "standard_intact"].boolean) {
                EXPECT_TRUE(got == ReadFile(kFixtures + "/" + GetParam() + ".orig/" + item["original"].text))
                    << item["path"].text;
            }
            struct stat st{};
            ASSERT_EQ(::stat(local.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, UtcOf(item["entry"]["modified"].text)) << item["path"].text;

            IFsObject* object = Drive()->FindObject(remote, false);
            ASSERT_NE(object, nullptr);
            if (fileMatch && !match.IsNull()) {
                EXPECT_EQ(static_cast<CFatFsFile*>(object)->StartCluster(), match["start_cluster"].Int())
                    << item["path"].text;
            }
            if (moved) EXPECT_TRUE(static_cast<CFatFsFile*>(object)->HasStatus(kStatusStartFoundByType));
            EXPECT_EQ(Drive()->FileSystem()->GetFileProperties(object)->damage, rec["damage"].Int())
                << item["path"].text;
        }
        EXPECT_GT(checked, 0);
        // Windows refuses raw reads that are not whole, aligned sectors.
        EXPECT_EQ(MisalignedReads(), 0u);
    }

    void Options(uint8_t smart, uint8_t fileMatch) {
        CPluginSettings& settings = ModuleSettings();
        settings.fatSmartRead = smart;
        settings.fatFileMatch = fileMatch;
        Listing();
        Drive()->ApplySettings(settings);
        // A fresh scan, so that every file is analysed under these options.
        Drive()->RequestRescan();
        Listing();
    }
    void TearDown() override {
        ModuleSettings().fatSmartRead = 1;
        ModuleSettings().fatFileMatch = 1;
    }
};

TEST_P(Recovery, StandardRecoveryReadsContiguousClusters) {
    Options(0, 0);
    CheckAll(false);
}

TEST_P(Recovery, SmartRecoverySkipsClustersInUse) {
    Options(1, 0);
    CheckAll(true);
}

// Images that hold existing files with a recorded chain.
class ExistingFiles : public FixtureTest {};

TEST_P(ExistingFiles, FollowTheirChain) {
    json::Value manifest = Manifest(GetParam());
    std::map<std::string, std::string> listedFolders;
    for (const json::Value& item : manifest["items"].items) {
        if (item["kind"].text == "dir" && !item["listed_path"].IsNull()) {
            listedFolders[item["path"].text] = item["listed_path"].text;
        }
    }
    TempDir out;
    int checked = 0;
    for (const json::Value& item : manifest["items"].items) {
        if (item["kind"].text != "file" || item["erased"].boolean || !item["recovery"].Has("chain")) continue;
        ++checked;
        std::string parent = item["path"].text.substr(0, item["path"].text.rfind('/') == std::string::npos
                                                             ? 0
                                                             : item["path"].text.rfind('/'));
        std::string folder = parent.empty() ? "" : listedFolders[parent] + "/";
        std::u16string remote = Root() + u"\\" + text::FromUtf8(folder + item["scan_name"].text);
        std::string local = out.File("chain");
        std::u16string wideLocal = text::FromUtf8(local);
        ASSERT_EQ(FsGetFileW(&remote[0], &wideLocal[0], wfx::FS_COPYFLAGS_OVERWRITE, nullptr), wfx::FS_FILE_OK)
            << item["path"].text;
        json::Value runs;
        runs.kind = json::Value::Array;
        for (const json::Value& c : item["recovery"]["chain"].items) {
            json::Value run;
            run.kind = json::Value::Array;
            run.items = {c, c};
            runs.items.push_back(run);
        }
        uint64_t size = static_cast<uint64_t>(item["size"].number);
        EXPECT_TRUE(ReadFile(local) == BytesAlong(GetParam(), manifest["volume"], runs, size)) << item["path"].text;
    }
    EXPECT_GT(checked, 0);
}

TEST_P(Recovery, FileTypeMatchingFindsLostStartClusters) {
    Options(1, 1);
    CheckAll(true, true);
}

INSTANTIATE_TEST_SUITE_P(Fat, Recovery, ::testing::Values("fat12", "fat16", "fat32", "fat12_last", "hostile_truncated"));
INSTANTIATE_TEST_SUITE_P(Fat, ExistingFiles, ::testing::Values("fat12", "fat16", "fat32", "fat12_last"));
