// Drive letters without Windows: a table that maps letters to volume images
// (regular files or block devices) and the drive type each letter reports.
// It starts from the KESTROVA_VOLUMES environment variable, a list such as
//   D=/images/stick.img:removable;E=/dev/sdb1:fixed;F=/tmp/cd.iso:cdrom
// (types: removable, fixed, remote, cdrom, ramdisk; fixed when left out), and
// programs and tests may change it at run time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct VolumeInformation;
}

namespace platform::posix {

class ImageFile;

struct VolumeEntry {
    std::string imagePath;
    uint32_t driveType = 3;
    // The device's sector size: every read after the first 512 bytes must
    // cover whole sectors at a sector-aligned offset, as raw volume access
    // on Windows demands.
    uint32_t sectorSize = 512;
    // The part of the image that holds the volume: a partition of a whole
    // disk begins at a sector-aligned byte offset and is read only up to its
    // own end. The default is the whole image.
    uint64_t offset = 0;
    uint64_t length = UINT64_MAX;
};

void MapVolume(char16_t letter, const VolumeEntry& entry);
void UnmapVolume(char16_t letter);
void ClearVolumes();
// False when the letter is not mapped.
bool FindVolume(char16_t letter, VolumeEntry& entry);

// What the system would report of the file system in an image: set once by
// the program (the plug-in module gives the media layer's probe). Without
// one, no volume is recognised.
using VolumeProbe = bool (*)(const ImageFile& image, VolumeInformation& info);
void SetVolumeProbe(VolumeProbe probe);

// Reads that broke the sector rule since the program started.
uint64_t MisalignedReadCount();
void CountMisalignedRead();

}  // namespace platform::posix
