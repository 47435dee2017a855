// Recognises the file system of a volume image the way Windows does when it
// reports volume information.
#pragma once

#include "platform/drives.h"
#include "platform/posix/image_file.h"

namespace media {

using platform::posix::ImageFile;
using platform::VolumeInformation;

// False when the volume holds no file system Windows would recognise.
bool ProbeVolume(const ImageFile& image, VolumeInformation& info);

}  // namespace media
