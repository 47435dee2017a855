// Which scanner a volume gets: the system's file-system name, and the boot
// sector where that name cannot tell exFAT (Wine calls it "NTFS").
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/gui.h"
#include "media/fs_identify.h"

namespace {

std::vector<uint8_t> Boot(const char* oemName) {
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB;
    std::memcpy(&b[3], oemName, 8);
    b[0x1FE] = 0x55;
    b[0x1FF] = 0xAA;
    return b;
}

}  // namespace

TEST(FileSystemIdentification, NameAndBootSector) {
    const std::vector<uint8_t> exfat = Boot("EXFAT   ");
    const std::vector<uint8_t> ntfs = Boot("NTFS    ");
    const std::vector<uint8_t> fat = Boot("MSDOS5.0");
    const std::vector<uint8_t> nearly = Boot("EXFAT  X");
    const struct {
        const char16_t* name;
        const std::vector<uint8_t>* boot;
        uint32_t type;
        bool bootNeeded;
    } kCases[] = {
        {u"exFAT", nullptr, kFsExfat, false},
        {u"EXFAT", &exfat, kFsExfat, false},
        // Wine reports an exFAT volume as "NTFS": the boot sector decides.
        {u"NTFS", &exfat, kFsExfat, true},
        {u"NTFS", &ntfs, kFsNtfs, true},
        {u"NTFS", nullptr, kFsNtfs, true},
        {u"NTFS", &nearly, kFsNtfs, true},
        {u"FAT32", &fat, kFsFat, false},
        {u"FAT", nullptr, kFsFat, false},
        {u"fat12", nullptr, kFsFat, false},
        {u"UDF", nullptr, kFsUnknown, true},
        {u"UDF", &exfat, kFsExfat, true},
        {u"", nullptr, kFsUnknown, true},
    };
    for (const auto& c : kCases) {
        const uint8_t* boot = c.boot != nullptr ? c.boot->data() : nullptr;
        size_t size = c.boot != nullptr ? c.boot->size() : 0;
        EXPECT_EQ(identify::FileSystemTypeOf(c.name, boot, size), c.type) << text::ToUtf8(c.name);
        EXPECT_EQ(identify::NeedsBootSector(c.name), c.bootNeeded) << text::ToUtf8(c.name);
    }
    EXPECT_FALSE(identify::IsExfatBootSector(exfat.data(), 10)) << "too short to hold the name";
}
