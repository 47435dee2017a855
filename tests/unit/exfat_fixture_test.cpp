// The plug-in over the committed exFAT fixture images, through the exported
// entry points as the file manager calls them: the volume is taken for
// exFAT, listings equal the expected listings, recovered bytes equal the
// reading the ground truth describes for each method, and the properties
// command does not claim a sheet that exFAT does not have.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "plugin/plugin.h"
#include "exfat/exfat_fs.h"
#include "plugin/module.h"
#include "base/wfx.h"
#include "json_lite.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "exfat_manifest.h"
#include "image_fixture.h"
#include "test_support.h"
#include "ui/gui.h"
#include "plugin/drive.h"

using namespace testing_support;

namespace {

// Letters no other suite of this program maps: drive objects live as long as
// the plug-in does.
const FixtureImages kImages(KESTROVA_EXFAT_FIXTURE_DIR, {"exfat_basic", "exfat_huge"}, u'A');

// The bytes a read along `runs` ([first, last] clusters) gives: what the
// image holds there, zeros for clusters outside the heap, cut to `size`.
std::string BytesAlong(const std::string& image, const json::Value& volume, const json::Value& runs, uint64_t size) {
    const uint64_t heap = static_cast<uint64_t>(volume["cluster_heap_sector"].number) *
                          static_cast<uint64_t>(volume["bytes_per_sector"].number);
    return ClustersAlong(kImages.File(image, ".img"), heap, static_cast<uint64_t>(volume["cluster_bytes"].number),
                         static_cast<uint64_t>(volume["cluster_count"].number) + 1, runs, size);
}

class ExfatFixture : public ImageFixtureTest {
protected:
    ExfatFixture() : ImageFixtureTest(kImages) {}
    static void SetUpTestSuite() { kImages.MapAll(); }
    static void TearDownTestSuite() { kImages.UnmapAll(); }
    void TearDown() override { ModuleSettings().fatSmartRead = 1; }

    // A fresh scan with smart reading on or off.
    void Smart(uint8_t smart) {
        ModuleSettings().fatSmartRead = smart;
        Listing();
        Drive()->ApplySettings(ModuleSettings());
        Drive()->RequestRescan();
        Listing();
    }
};

}  // namespace

TEST_P(ExfatFixture, ListingEqualsTheExpectedListing) {
    ExpectTheExpectedListing();
}

TEST_P(ExfatFixture, TakenForExfatWithLabelSerialAndErasedFlags) {
    Listing();
    json::Value manifest = kImages.Manifest(GetParam());
    CDriveInfo* drive = Drive();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->FileSystemType(), static_cast<uint32_t>(kFsExfat));
    IFileSystem* fs = drive->FileSystem();
    ASSERT_NE(fs, nullptr);
    ASSERT_NE(dynamic_cast<CFsExFAT*>(fs), nullptr);
    const json::Value& volume = manifest["volume"];
    EXPECT_EQ(text::ToUtf8(drive->VolumeLabel()), volume["label"].text);
    auto exfat = std::dynamic_pointer_cast<ExfatProperties>(fs->GetProperties());
    ASSERT_NE(exfat, nullptr);
    ExpectManifestVolume(*exfat, volume);

    int checked = 0;
    for (const json::Value& item : manifest["items"].items) {
        if (item["listed_path"].IsNull()) continue;
        IFsObject* object = drive->FindObject(Root() + u"\\" + text::FromUtf8(item["listed_path"].text), false);
        ASSERT_NE(object, nullptr) << item["listed_path"].text;
        EXPECT_EQ(object->IsErased(), item["erased"].boolean) << item["listed_path"].text;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_P(ExfatFixture, PropertiesAreNotClaimedShown) {
    Listing();
    // The Linux build shows no windows: the command must not answer as if a
    // sheet was shown.
    std::u16string verb = u"properties";
    std::u16string root = Root() + u"\\";
    EXPECT_EQ(FsExecuteFileW(nullptr, &root[0], &verb[0]), wfx::FS_EXEC_ERROR);
    json::Value manifest = kImages.Manifest(GetParam());
    for (const json::Value& item : manifest["items"].items) {
        if (item["kind"].text != "file" || item["listed_path"].IsNull()) continue;
        std::u16string remote = Root() + u"\\" + text::FromUtf8(item["listed_path"].text);
        EXPECT_EQ(FsExecuteFileW(nullptr, &remote[0], &verb[0]), wfx::FS_EXEC_ERROR) << item["listed_path"].text;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Exfat, ExfatFixture, ::testing::Values("exfat_basic", "exfat_huge"));

class ExfatRecovery : public ExfatFixture {
protected:
    void CheckAll(bool smart) {
        json::Value manifest = kImages.Manifest(GetParam());
        TempDir out;
        int checked = 0;
        for (const json::Value& item : manifest["items"].items) {
            if (item["kind"].text != "file" || !item["erased"].boolean || item["listed_path"].IsNull()) continue;
            if (item["original"].IsNull()) continue;  // 4 GiB: see HugeFileFigures
            const json::Value& rec = item["recovery"];
            std::u16string remote = Root() + u"\\" + text::FromUtf8(item["listed_path"].text);
            std::string local = out.File("r" + std::to_string(checked++));
            std::u16string wideLocal = text::FromUtf8(local);
            ASSERT_EQ(FsGetFileW(&remote[0], &wideLocal[0], 0, nullptr), wfx::FS_FILE_OK) << item["path"].text;
            if (item["size"].number == 0) continue;
            std::string got = ReadFile(local);
            EXPECT_EQ(got.size(), static_cast<size_t>(item["size"].number)) << item["path"].text;
            const uint64_t size = static_cast<uint64_t>(item["size"].number);
            EXPECT_TRUE(got == BytesAlong(GetParam(), manifest["volume"],
                                          rec[smart ? "smart_clusters" : "standard_clusters"], size))
                << item["path"].text << (smart ? " smart" : " standard");
            EXPECT_EQ(got == ReadFile(kImages.File(GetParam(), ".orig/") + item["original"].text),
                      rec[smart ? "smart_intact" : "standard_intact"].boolean)
                << item["path"].text;
            struct stat st{};
            ASSERT_EQ(::stat(local.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtime, UtcOf(item["entry"]["modified"].text)) << item["path"].text;
            IFsObject* object = Drive()->FindObject(remote, false);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(Drive()->FileSystem()->GetFileProperties(object)->damage, rec["damage"].Int())
                << item["path"].text;
        }
        EXPECT_GT(checked, 0);
        EXPECT_EQ(MisalignedReads(), 0u);
    }
};

TEST_P(ExfatRecovery, Standard) {
    Smart(0);
    CheckAll(false);
}

TEST_P(ExfatRecovery, Smart) {
    Smart(1);
    CheckAll(true);
}

INSTANTIATE_TEST_SUITE_P(Exfat, ExfatRecovery, ::testing::Values("exfat_basic"));

class ExfatHuge : public ExfatFixture {};

// The file of 4 GiB + 12 KiB: its size reaches the host whole, and its
// record counts every cluster.
TEST_P(ExfatHuge, HugeFileFigures) {
    Listing();
    json::Value manifest = kImages.Manifest(GetParam());
    for (const json::Value& item : manifest["items"].items) {
        if (!item["original"].IsNull() || item["kind"].text != "file") continue;
        IFsObject* object = Drive()->FindObject(Root() + u"\\" + text::FromUtf8(item["listed_path"].text), false);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetSize(), static_cast<uint64_t>(item["size"].number));
        auto file = Drive()->FileSystem()->GetFileProperties(object);
        ASSERT_NE(file, nullptr);
        const uint64_t cluster = static_cast<uint64_t>(manifest["volume"]["cluster_bytes"].number);
        EXPECT_EQ(file->clusters, (object->GetSize() + cluster - 1) / cluster);
        EXPECT_EQ(file->damage, item["recovery"]["damage"].Int());
        return;
    }
    FAIL() << "no file of 4 GiB in the manifest";
}

INSTANTIATE_TEST_SUITE_P(Exfat, ExfatHuge, ::testing::Values("exfat_huge"));
