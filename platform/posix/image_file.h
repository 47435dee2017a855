// A volume image or block device opened read-only, whole or through a
// window: a partition of a whole disk is read as if it began at byte 0 and
// ended at its own end.
#pragma once

#include <cstdint>
#include <string>

namespace platform::posix {

// Maps an errno value to the Windows error number the same failure gives.
uint32_t Win32ErrorOf(int error);

class ImageFile {
public:
    ImageFile() = default;
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    bool Open(const std::string& path, uint32_t& error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Makes every later read relative to byte `start` and fail when it would
    // reach beyond `length` bytes from there, as a read past the end of a
    // device does.
    void SetWindow(uint64_t start, uint64_t length);
    // True only when exactly `size` bytes were read, all inside the window.
    bool ReadAt(uint64_t offset, uint32_t size, void* buffer) const;
    // The same; on failure `error` holds the Windows error number of what
    // failed: the system's answer (Win32ErrorOf), or 38 (end of file) for a
    // read past the window or the file's end.
    bool ReadAt(uint64_t offset, uint32_t size, void* buffer, uint32_t& error) const;

    // The size in bytes of the opened file or block device (the whole of it,
    // not the window). False when the system cannot tell.
    bool TotalSize(uint64_t& bytes) const;
    // The logical sector size of a block device; 0 for a regular file.
    uint32_t DeviceSectorSize() const;

private:
    int fd_ = -1;
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = UINT64_MAX;
};

}  // namespace platform::posix
