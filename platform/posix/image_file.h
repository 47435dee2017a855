// A volume image or block device opened read-only, whole or through a
// window: a partition of a whole disk is read as if it began at byte 0 and
// ended at its own end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/byte_range.h"

namespace platform::posix {

// The bytes of a disk held in some other form than a plain file: a
// forensic or virtual-disk container, or an image split into pieces. The
// program that understands the container opens it and attaches it under the
// path it was named by; every later ImageFile::Open of that path then reads
// the disk through it. Reads may come from several threads at once.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // True only when exactly `size` bytes at `offset` of the disk were read.
    virtual bool ReadAt(uint64_t offset, uint32_t size, void* buffer) = 0;
    // The size of the disk in bytes.
    virtual uint64_t Size() const = 0;
    // The disk's logical sector size where the container records one; 0
    // when it does not.
    virtual uint32_t SectorSize() const { return 0; }
    // Reads of these ranges of the disk are to come, in this order, in
    // place of those announced before: a source that must decode what it
    // reads may start on them.
    virtual void WillRead(const ByteRanges& ranges) { (void)ranges; }
};

// Makes `path` read through `source` until it is detached (a null source
// detaches it).
void AttachImageSource(const std::string& path, std::shared_ptr<ImageSource> source);

// Reads of any image file that failed since the program started: the
// recovery zero-fills what it cannot read, and this tells that it happened.
uint64_t FailedReadCount();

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
    bool IsOpen() const { return fd_ >= 0 || source_ != nullptr; }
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
    // Announces reads to come (offsets inside the window) to an attached
    // source; a plain file needs no warning.
    void WillRead(const ByteRanges& ranges) const;

    // The size in bytes of the opened file, block device or attached source
    // (the whole of it, not the window). False when the system cannot tell.
    bool TotalSize(uint64_t& bytes) const;
    // The logical sector size of a block device or of an attached source
    // that records one; 0 for a regular file.
    uint32_t DeviceSectorSize() const;

private:
    bool ReadAtWindow(uint64_t offset, uint32_t size, void* buffer, uint32_t& error) const;

    int fd_ = -1;
    std::shared_ptr<ImageSource> source_;
    uint64_t windowStart_ = 0;
    uint64_t windowLength_ = UINT64_MAX;
};

}  // namespace platform::posix
