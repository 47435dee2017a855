// Why a read of the volume failed reaches the user: the system's error
// number travels from the platform read (errno here, GetLastError on
// Windows, both in Windows numbering) through the media access to the
// scanner, which records the status whose message names the cause.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "plugin/adapter.h"
#include "plugin/operation.h"
#include "base/fs_operation.h"
#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "ntfs/ntfs_fs.h"
#include "platform/posix/image_file.h"
#include "test_support.h"
#include "media/media_access.h"

using namespace testing_support;

namespace {

// A volume in memory whose failed reads report `error`, as a device that is
// not ready or held by another program does.
class ErrorMedia : public MemoryMedia {
public:
    ErrorMedia(std::vector<uint8_t> bytes, uint32_t error) : MemoryMedia(std::move(bytes)), error_(error) {}
    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        if (MemoryMedia::Read(offset, size, buffer)) return true;
        last_ = error_;
        return false;
    }
    uint32_t LastReadError() override { return last_; }

private:
    uint32_t error_;
    uint32_t last_ = 0;
};

}  // namespace

TEST(MediaAccess, SystemErrorsMapToTheStatusOfTheirMessage) {
    const struct {
        int errnoValue;
        uint32_t win32;
        int status;
    } kCases[] = {
        {ENOMEDIUM, 21, kStatusNotReady},
        {ENXIO, 21, kStatusNotReady},
        {ENODEV, 4319, kStatusNotReady},
        {EACCES, 5, kStatusAccessDenied},
        {EPERM, 5, kStatusAccessDenied},
        {EBUSY, 32, kStatusInUse},
        {EIO, 31, kStatusOpenFailed},
        {ENOENT, 2, kStatusOpenFailed},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(platform::posix::Win32ErrorOf(c.errnoValue), c.win32) << c.errnoValue;
        EXPECT_EQ(StatusOfSystemError(c.win32), c.status) << c.errnoValue;
    }
    // Numbers only Windows gives.
    EXPECT_EQ(StatusOfSystemError(4318), kStatusNotReady);
    EXPECT_EQ(StatusOfSystemError(38), kStatusOpenFailed);
    EXPECT_EQ(StatusOfSystemError(0), kStatusOpenFailed);
}

// Reads of a real file through the media access: each failure leaves its
// own error number, the one the status is chosen from.
TEST(MediaAccess, AFailedReadKeepsItsSystemError) {
    TempDir dir;
    WriteFile(dir.File("vol.img"), std::string(4096, 'x'));
    CFsFileMediaAccess media(nullptr, text::FromUtf8(dir.File("vol.img")));
    std::string buffer(8192, '\0');
    EXPECT_FALSE(media.Read(0, 512, &buffer[0]));
    EXPECT_EQ(media.LastReadError(), 6u) << "not opened";
    ASSERT_TRUE(media.Open());
    ASSERT_TRUE(media.Read(0, 4096, &buffer[0]));
    EXPECT_FALSE(media.Read(4096, 512, &buffer[0]));
    EXPECT_EQ(media.LastReadError(), 38u) << "past the end";
    EXPECT_FALSE(media.Read(100, 512, &buffer[0]));
    EXPECT_EQ(media.LastReadError(), 87u) << "not whole sectors";
    media.Close();

    // A folder opens but gives EISDIR to every read: the system's answer,
    // not the end of the file.
    CFsFileMediaAccess folder(nullptr, text::FromUtf8(dir.File("")));
    ASSERT_TRUE(folder.Open());
    EXPECT_FALSE(folder.Read(0, 512, &buffer[0]));
    EXPECT_EQ(folder.LastReadError(), platform::posix::Win32ErrorOf(EISDIR));
}

// The NTFS scanner whose first read fails records the status of the
// reason, and the plug-in shows that status's message.
TEST(MediaAccess, TheFirstReadsFailureGivesTheMessageOfItsCause) {
    const struct {
        uint32_t error;
        int status;
        const char* message;
    } kCases[] = {
        {21, kStatusNotReady, "Disk is not ready."},
        {4319, kStatusNotReady, "Disk is not ready."},
        {5, kStatusAccessDenied, "Disk access denied. Make sure you have Administrator privileges."},
        {32, kStatusInUse, "Failed to open disk because is is being used by another program."},
        {31, kStatusOpenFailed, "Failed to open disk."},
        {0, kStatusOpenFailed, "Failed to open disk."},
    };
    HostCallbacks callbacks;
    callbacks.unicode = true;
    callbacks.requestW = RequestW;
    CFsPluginAdapter adapter(callbacks);
    // Each scanner reads the volume's start first; the same reason gives
    // the same message whichever file system was expected.
    for (const char* kind : {"FAT", "exFAT", "NTFS"}) {
        for (const auto& c : kCases) {
            // A failed read without a reason: NTFS says the disk could not
            // be opened, FAT and exFAT record nothing and leave the volume
            // to another file system.
            if (c.error == 0 && std::string(kind) != "NTFS") continue;
            ErrorMedia media(std::vector<uint8_t>(1 << 16, 0), c.error);
            for (uint64_t s = 0; s < 8; ++s) media.badSectors.insert(s);
            CFsOperation op;
            op.SetAdapter(&adapter);
            std::unique_ptr<IFileSystem> fs;
            if (std::string(kind) == "FAT") fs = std::make_unique<CFsFAT>(&media, &op);
            if (std::string(kind) == "exFAT") fs = std::make_unique<CFsExFAT>(&media, &op);
            if (std::string(kind) == "NTFS") fs = std::make_unique<CFsNtfs>(&media, &op);
            EXPECT_FALSE(fs->IsValid()) << kind << " " << c.error;
            EXPECT_EQ(op.Status(), c.status) << kind << " " << c.error;
            Log().Clear();
            EXPECT_TRUE(op.ShowStatusMessage()) << kind << " " << c.error;
            ASSERT_EQ(Log().requests.size(), 1u) << kind << " " << c.error;
            EXPECT_EQ(Log().requests[0], std::string("8|Kestrova for TC 2.8|") + c.message) << kind << " " << c.error;
        }
    }
}
