// Drive objects over volume images mapped to drive letters: identification,
// scanning on first lookup, rescans, medium changes and failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "plugin/plugin.h"
#include "fat/fat_fs.h"
#include "fat_builder.h"
#include "plugin/adapter.h"
#include "plugin/operation.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "settings/settings.h"
#include "test_support.h"
#include "ui/gui.h"
#include "recovery/recovery.h"
#include "plugin/drive.h"
#include "plugin/drive_factory.h"

using namespace testing_support;

namespace {

class DriveTest : public ::testing::Test {
protected:
    void Map(const std::vector<uint8_t>& bytes, uint32_t type = 3) {
        WriteFile(dir.File("vol.img"), std::string(bytes.begin(), bytes.end()));
        platform::posix::VolumeEntry entry;
        entry.imagePath = dir.File("vol.img");
        entry.driveType = type;
        platform::posix::MapVolume(u'K', entry);
    }
    void TearDown() override { platform::posix::UnmapVolume(u'K'); }

    static FatBuilder Volume(const char* erasedName, uint32_t serial) {
        FatBuilder b(200, 1);
        b.RootEntry(erasedName, 0x20, 10, 100);
        Put32(b.bytes, 0x27, serial);
        return b;
    }

    static std::vector<std::string> Names(IFsObject* folder) {
        std::vector<std::string> names;
        for (IFsObject* c = VolumeItem(folder ? folder->GetFirstChild() : nullptr); c; c = VolumeItem(c->GetNextSibling())) {
            names.push_back(text::ToUtf8(c->GetName()));
        }
        return names;
    }

    TempDir dir;
    CFsOperation op;
    CPluginSettings settings;
    CFsGuiFactory factory;
};

}  // namespace

TEST_F(DriveTest, ScansOnceUntilARescanIsRequested) {
    Map(Volume("\xE5" "IRST   TXT", 1).bytes);
    CDriveInfo drive(u'K', &factory, &op, &settings);
    EXPECT_FALSE(drive.HasFileSystem());
    EXPECT_EQ(Names(drive.FindObject(u"\\K:", true)), (std::vector<std::string>{"-IRST.TXT"}));
    EXPECT_EQ(drive.FileSystemType(), static_cast<uint32_t>(kFsFat));

    // The volume changes underneath; a fixed drive keeps its scan...
    FatBuilder second = Volume("\xE5" "ECOND  TXT", 1);
    Map(second.bytes);
    EXPECT_EQ(Names(drive.FindObject(u"\\K:", true)), (std::vector<std::string>{"-IRST.TXT"}));
    // ...until a rescan is asked for.
    drive.RequestRescan();
    EXPECT_EQ(Names(drive.FindObject(u"\\K:", true)), (std::vector<std::string>{"-ECOND.TXT"}));
    EXPECT_EQ(drive.FindObject(u"\\X:\\-ECOND.TXT", false), nullptr) << "another root name";
    EXPECT_NE(drive.FindObject(u"\\k:\\-econd.txt", false), nullptr);
    EXPECT_EQ(VolumeItem(drive.GetFirstChild(u"\\K:")), drive.FindObject(u"\\K:\\-ECOND.TXT", false));
}

TEST_F(DriveTest, DiskPropertiesDoNotScan) {
    Map(Volume("\xE5" "IRST   TXT", 1).bytes);
    CDriveInfo drive(u'K', &factory, &op, &settings);
    // This build shows no windows, and the drive says that nothing was shown.
    EXPECT_FALSE(drive.ShowDiskProperties(nullptr));
    ASSERT_NE(drive.FileSystem(), nullptr);
    EXPECT_EQ(drive.FileSystem()->GetRoot()->GetFirstChild(), nullptr);
}

TEST_F(DriveTest, ASwappedRemovableMediumGetsANewScanner) {
    Map(Volume("\xE5" "IRST   TXT", 0x1111).bytes, platform::kDriveRemovable);
    CDriveInfo drive(u'K', &factory, &op, &settings);
    ASSERT_TRUE(drive.IsRemovable());
    EXPECT_EQ(Names(drive.FindObject(u"\\K:", true)), (std::vector<std::string>{"-IRST.TXT"}));
    // Without a rescan request only a new scanner can see the new medium.
    Map(Volume("\xE5" "ECOND  TXT", 0x2222).bytes, platform::kDriveRemovable);
    EXPECT_EQ(Names(drive.FindObject(u"\\K:", true)), (std::vector<std::string>{"-ECOND.TXT"}));
    EXPECT_EQ(drive.VolumeSerial(), 0x2222u);

    // The medium is taken out: no scanner, and the open failure is recorded.
    platform::posix::UnmapVolume(u'K');
    EXPECT_EQ(drive.FindObject(u"\\K:", true), nullptr);
    EXPECT_FALSE(drive.HasFileSystem());
    EXPECT_EQ(op.Status(), kStatusOpenFailed);
}

TEST_F(DriveTest, VolumesThatAreNotUsableFAT) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    } kCases[] = {
        {"zeros", std::vector<uint8_t>(1 << 16, 0), kStatusOpenFailed},
        // An exFAT boot sector without its figures goes to the exFAT scanner,
        // which rejects it (the FAT scanner never sees it).
        {"exfat", [] {
             std::vector<uint8_t> b(1 << 16, 0);
             std::memcpy(&b[3], "EXFAT   ", 8);
             Put16(b, 0x1FE, 0xAA55);
             return b;
         }(), kStatusBootSectorRejected},
    };
    for (const auto& c : kCases) {
        Map(c.bytes);
        CFsOperation fresh;
        CDriveInfo drive(u'K', &factory, &fresh, &settings);
        EXPECT_EQ(drive.FindObject(u"\\K:", true), nullptr) << c.what;
        EXPECT_EQ(fresh.Status(), c.status) << c.what;
    }
}

TEST_F(DriveTest, FoldersAreNotRecovered) {
    FatBuilder b(200, 1);
    b.RootEntry("\xE5" "LDDIR     ", 0x10, 20, 0);
    Map(b.bytes);
    CDriveInfo drive(u'K', &factory, &op, &settings);
    ASSERT_NE(drive.FindObject(u"\\K:\\-LDDIR", false), nullptr);
    EXPECT_EQ(drive.Recover(u"\\K:\\-LDDIR", dir.WFile("out")), 2);
    EXPECT_NE(::access(dir.File("out").c_str(), F_OK), 0);
    op.SetStatus(kStatusUserAbort);
    EXPECT_EQ(drive.Recover(u"\\K:\\-LDDIR", dir.WFile("out")), 5);
}

TEST_F(DriveTest, AHoldWhoseOpenFailedLeavesTheCountAsItWas) {
    FatBuilder b = Volume("\xE5" "IRST   TXT", 1);
    MemoryMedia media(b.bytes);
    CFsOperation fresh;
    CFsFAT fs(&media, &fresh);
    ASSERT_TRUE(fs.IsValid());
    ASSERT_FALSE(media.open);
    media.failOpen = true;
    {
        CAutoMediaAccess failed(&fs);
        EXPECT_FALSE(failed.Opened());
        EXPECT_FALSE(fs.Scan());
    }
    // The drive works again as soon as the media opens: a later hold opens
    // it, and the last release closes it.
    media.failOpen = false;
    {
        CAutoMediaAccess hold(&fs);
        EXPECT_TRUE(hold.Opened());
        EXPECT_TRUE(media.open);
        {
            CAutoMediaAccess inner(&fs);
            EXPECT_TRUE(inner.Opened());
        }
        EXPECT_TRUE(media.open);
    }
    EXPECT_FALSE(media.open);
    EXPECT_TRUE(fs.Scan());
    EXPECT_NE(fs.FindByPath(u"D:\\-IRST.TXT"), nullptr);
    EXPECT_FALSE(media.open);
}

namespace {

// An operation whose user stops the work halfway while `stop` is set.
class StoppingOperation : public CFsOperation {
public:
    bool Progress(double fraction) override { return !(stop && fraction > 0.5); }
    bool stop = false;
};

// A volume with 40 existing files of one cluster each and an erased file
// after every one of them, so that a stopped scan misses some.
FatBuilder ManyFiles() {
    FatBuilder b(400, 1);
    for (uint32_t i = 0; i < 40; ++i) {
        char name[12];
        std::snprintf(name, sizeof(name), "EXIST%03uTXT", i);
        b.RootEntry(name, 0x20, 10 + i, 100);
        b.EndChain(10 + i);
        std::snprintf(name, sizeof(name), "\xE5" "RASE%03uTXT", i);
        b.RootEntry(name, 0x20, 200 + i, 100);
    }
    return b;
}

size_t CountChildren(IFsObject* folder) {
    size_t n = 0;
    for (IFsObject* c = VolumeItem(folder ? folder->GetFirstChild() : nullptr); c; c = VolumeItem(c->GetNextSibling())) ++n;
    return n;
}

}  // namespace

TEST_F(DriveTest, ACancelledScanIsNotTakenForTheWholeTree) {
    Map(ManyFiles().bytes);
    StoppingOperation stopping;
    CDriveInfo drive(u'K', &factory, &stopping, &settings);
    stopping.stop = true;
    // The partial tree is shown...
    IFsObject* root = drive.FindObject(u"\\K:", true);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(stopping.IsAborted());
    size_t partial = CountChildren(root);
    EXPECT_LT(partial, 80u);
    // ...single lookups use it as it stands...
    stopping.stop = false;
    stopping.Clear();
    EXPECT_NE(drive.FindObject(u"\\K:\\EXIST000.TXT", false), nullptr);
    EXPECT_EQ(CountChildren(drive.FileSystem()->GetRoot()), partial);
    // ...and the next listing scans again.
    EXPECT_EQ(CountChildren(drive.FindObject(u"\\K:", true)), 80u);
    EXPECT_FALSE(stopping.IsAborted());

    // A copy whose scan was cancelled reports the stop.
    CDriveInfo second(u'K', &factory, &stopping, &settings);
    stopping.stop = true;
    EXPECT_EQ(second.Recover(u"\\K:\\-RASE000.TXT", dir.WFile("out.txt")), wfx::FS_FILE_USERABORT);
    EXPECT_NE(::access(dir.File("out.txt").c_str(), F_OK), 0);
}

TEST_F(DriveTest, EveryRequestStartsWithAClearStatus) {
    // A removable drive whose medium is out when an icon is asked for: the
    // failure is recorded silently. The medium comes back; a properties
    // request for a name that does not exist fails on its own terms, without
    // the old "Failed to open disk." message.
    Map(ManyFiles().bytes, platform::kDriveRemovable);
    HostCallbacks callbacks;
    callbacks.unicode = true;
    callbacks.requestW = RequestW;
    callbacks.progressW = ProgressW;
    CFsPluginAdapter adapter(callbacks);
    CDriveInfoFactory drives;
    CRecovery recovery;
    CFsKVRPlugin plugin(&settings, &drives, &recovery);
    plugin.SetAdapter(&adapter);
    Log().Clear();
    wfx::IconHandle icon = nullptr;
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\K:\\dir\\", 0, icon), wfx::FS_ICON_USEDEFAULT);
    platform::posix::UnmapVolume(u'K');
    EXPECT_EQ(plugin.ExtractCustomIcon(u"\\K:\\dir\\", 0, icon), wfx::FS_ICON_USEDEFAULT);
    EXPECT_TRUE(Log().requests.empty());
    Map(ManyFiles().bytes, platform::kDriveRemovable);
    EXPECT_EQ(plugin.ExecuteProperties(nullptr, u"\\K:\\NOSUCH.TXT"), wfx::FS_EXEC_ERROR);
    EXPECT_TRUE(Log().requests.empty());
    // A copy of a missing name is "not found", not a read error.
    EXPECT_EQ(plugin.GetFile(u"\\K:\\NOSUCH.TXT", dir.WFile("x"), 0), wfx::FS_FILE_NOTFOUND);
}
