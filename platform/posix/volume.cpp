// Raw volumes without Windows: the device path "\\.\X:" names the image (or
// the partition of a whole-disk image) that the volume table maps to X; any
// other path is opened as it stands.
//
// Windows refuses raw volume reads that do not cover whole sectors at a
// sector-aligned offset; so does this reader, the first read of a volume
// included, so that a test fails where Windows would.
#include "platform/volume.h"

#include "platform/posix/image_file.h"
#include "platform/posix/volume_table.h"

namespace platform {
namespace {

class ImageVolume : public IRawVolume {
public:
    explicit ImageVolume(uint32_t sectorSize) : sectorSize_(sectorSize == 0 ? 512 : sectorSize) {}

    bool Open(const std::string& path, uint64_t start, uint64_t length, uint32_t& error) {
        if (!image_.Open(path, error)) return false;
        image_.SetWindow(start, length);
        return true;
    }

    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        if (offset % sectorSize_ != 0 || size % sectorSize_ != 0) {
            posix::CountMisalignedRead();
            lastError_ = 87;  // the parameter is incorrect, as Windows answers
            return false;
        }
        uint32_t error = 0;
        if (image_.ReadAt(offset, size, buffer, error)) return true;
        lastError_ = error;
        return false;
    }
    uint32_t LastError() const override { return lastError_; }
    void WillRead(const ByteRanges& ranges) override { image_.WillRead(ranges); }

private:
    posix::ImageFile image_;
    uint32_t sectorSize_;
    uint32_t lastError_ = 0;
};

bool DriveLetterOfDevicePath(const WString& path, char16_t& letter) {
    if (path.size() != 6 || path.compare(0, 4, u"\\\\.\\") != 0 || path[5] != u':') return false;
    letter = path[4];
    return true;
}

}  // namespace

std::unique_ptr<IRawVolume> OpenRawVolume(const WString& devicePath, uint32_t& error) {
    std::string native = text::ToUtf8(devicePath);
    uint32_t sectorSize = 512;
    uint64_t start = 0;
    uint64_t length = UINT64_MAX;
    char16_t letter = 0;
    if (DriveLetterOfDevicePath(devicePath, letter)) {
        posix::VolumeEntry entry;
        if (!posix::FindVolume(letter, entry)) {
            error = 2;  // the file was not found
            return nullptr;
        }
        native = entry.imagePath;
        sectorSize = entry.sectorSize;
        start = entry.offset;
        length = entry.length;
    }
    auto volume = std::make_unique<ImageVolume>(sectorSize);
    if (!volume->Open(native, start, length, error)) return nullptr;
    return volume;
}

}  // namespace platform
