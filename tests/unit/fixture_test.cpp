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

#include "plugin/plugin.h"
#include "fat/fat_file.h"
#include "plugin/module.h"
#include "base/wfx.h"
#include "json_lite.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "image_fixture.h"
#include "test_support.h"
#include "plugin/drive.h"

using namespace testing_support;

namespace {

// Every image gets its own drive letter: drive objects live as long as the
// plug-in does.
const FixtureImages kImages(KESTROVA_FIXTURE_DIR,
                            {"fat12", "fat16", "fat32", "fat12_last", "fat16_last", "hostile_loop", "hostile_cycle",
                             "hostile_truncated", "hostile_names", "hostile_bps256", "hostile_spc3"},
                            u'F');

class FixtureTest : public ImageFixtureTest {
protected:
    FixtureTest() : ImageFixtureTest(kImages) {}
    static void SetUpTestSuite() { kImages.MapAll(); }
    static void TearDownTestSuite() { kImages.UnmapAll(); }
};

}  // namespace

class ValidImages : public FixtureTest {};

TEST_P(ValidImages, ListingEqualsTheExpectedListing) {
    ExpectTheExpectedListing();
}

TEST_P(ValidImages, ErasedFlagsLabelAndSerial) {
    Listing();
    json::Value manifest = kImages.Manifest(GetParam());
    CDriveInfo* drive = Drive();
    ASSERT_NE(drive, nullptr);
    IFileSystem* fs = drive->FileSystem();
    ASSERT_NE(fs, nullptr);
    // The root folder's label entry replaces the boot sector's label; the
    // system reports the same label.
    EXPECT_EQ(text::ToUtf8(fs->GetProperties()->label), manifest["volume"]["root_label_entry"].text);
    EXPECT_EQ(text::ToUtf8(fs->GetProperties()->serial), manifest["volume"]["serial_text"].text);
    EXPECT_EQ(text::ToUtf8(drive->VolumeLabel()), manifest["volume"]["root_label_entry"].text);

    std::ifstream in(kImages.File(GetParam(), ".expected.jsonl"));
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
    const uint64_t bps = static_cast<uint64_t>(volume["bytes_per_sector"].number);
    return ClustersAlong(kImages.File(image, ".img"), static_cast<uint64_t>(volume["first_data_sector"].number) * bps,
                         static_cast<uint64_t>(volume["cluster_bytes"].number),
                         static_cast<uint64_t>(volume["last_cluster"].number), runs, size);
}

}  // namespace

class Recovery : public FixtureTest {
protected:
    // Copies every erased file of the image out and checks it against the
    // read the ground truth describes for the current options.
    void CheckAll(bool smart, bool fileMatch = false) {
        json::Value manifest = kImages.Manifest(GetParam());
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
                EXPECT_TRUE(got == ReadFile(kImages.File(GetParam(), ".orig/") + item["original"].text))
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
    json::Value manifest = kImages.Manifest(GetParam());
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
