// Drives without Windows: the letters of the volume table. The volume
// information is what Windows reports for the volume in the image: FAT12 and
// FAT16 volumes as "FAT", FAT32 as "FAT32", exFAT as "exFAT", NTFS as "NTFS";
// the FAT label from the root folder's label entry, the exFAT label from the
// root folder's Volume Label entry, the NTFS label from the $Volume record,
// the serial from the boot sector.
#include "platform/drives.h"

#include <atomic>

#include "platform/posix/image_file.h"
#include "platform/posix/volume_table.h"

namespace platform {

namespace {
std::atomic<posix::VolumeProbe> gProbe{nullptr};
}  // namespace

void posix::SetVolumeProbe(VolumeProbe probe) { gProbe = probe; }

uint32_t LogicalDriveMask() {
    uint32_t mask = 0;
    posix::VolumeEntry entry;
    for (int i = 0; i < 26; ++i) {
        if (posix::FindVolume(static_cast<char16_t>(u'A' + i), entry)) mask |= 1u << i;
    }
    return mask;
}

uint32_t DriveTypeOf(char16_t letter) {
    posix::VolumeEntry entry;
    return posix::FindVolume(letter, entry) ? entry.driveType : kDriveNoRootDir;
}

bool QueryVolumeInformation(char16_t letter, VolumeInformation& info, uint32_t& error) {
    posix::VolumeEntry entry;
    if (!posix::FindVolume(letter, entry)) {
        error = 3;  // the path was not found
        return false;
    }
    posix::ImageFile image;
    if (!image.Open(entry.imagePath, error)) return false;
    image.SetWindow(entry.offset, entry.length);
    const posix::VolumeProbe probe = gProbe;
    if (probe == nullptr || !probe(image, info)) {
        error = 1005;  // the volume does not hold a recognised file system
        return false;
    }
    return true;
}

}  // namespace platform
