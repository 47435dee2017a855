// Drive objects over volume images mapped to drive letters: identification,
// scanning on first lookup, rescans, medium changes and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "fat_builder.h"
#include "host/operation.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "platform/posix/volume_table.h"
#include "settings/settings.h"
#include "test_support.h"
#include "ui/gui.h"
#include "volumes/drive.h"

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
        for (IFsObject* c = folder ? folder->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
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
    EXPECT_EQ(drive.GetFirstChild(u"\\K:"), drive.FindObject(u"\\K:\\-ECOND.TXT", false));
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
        // exFAT is reported as a FAT volume but fails the FAT boot-sector check.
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
