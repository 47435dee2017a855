/*
 * Reads bytes of a disk image or block device, either through a descriptor or through an
 * ImageSource attached under the same path. Open chooses between the two, and later calls follow
 * that choice by testing source_ first. ReadAt passes through ReadAtWindow, which checks the
 * window, shifts the offset and reads, then counts a failure. The table of attached sources,
 * behind a mutex, and the failure count are shared by the whole process.
 */
#include "platform/posix/image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <atomic>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

// Any errno not listed, such as EIO, becomes 31, so a failure never maps to 0.
uint32_t Win32ErrorOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return 5;  // access denied
        case EBUSY:
        case ETXTBSY:
            return 32;  // sharing violation
        case ENOMEDIUM:
        case ENXIO:
            return 21;  // not ready
        case ENODEV:
            return 4319;  // device not available
        case ENOENT:
            return 2;  // file not found
        case ENOTDIR:
            return 3;  // path not found
        case ENOSPC:
            return 112;  // disk full
        case EEXIST:
            return 183;  // already exists
        default:
            return 31;  // a device attached to the system is not functioning
    }
}

namespace {

std::atomic<uint64_t> gFailedReads{0};

struct Attached {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<ImageSource>> sources;
};

// Built on first use, so a source can be attached even during static initialisation.
Attached& TheAttached() {
    static Attached attached;
    return attached;
}

// Returns a shared reference, which keeps the source alive if it is detached once the lock is
// released.
std::shared_ptr<ImageSource> AttachedSource(const std::string& path) {
    Attached& a = TheAttached();
    std::lock_guard<std::mutex> guard(a.lock);
    auto it = a.sources.find(path);
    return it == a.sources.end() ? nullptr : it->second;
}

}  // namespace

// Files already open keep their own reference; attaching or detaching affects only later calls of
// Open.
void AttachImageSource(const std::string& path, std::shared_ptr<ImageSource> source) {
    Attached& a = TheAttached();
    std::lock_guard<std::mutex> guard(a.lock);
    if (source == nullptr) {
        a.sources.erase(path);
    } else {
        a.sources[path] = std::move(source);
    }
}

ImageFile::~ImageFile() { Close(); }

// An attached source wins over a real file of the same name, which need not exist. The window
// survives Close and Open, and `error` is written only on failure.
bool ImageFile::Open(const std::string& path, uint32_t& error) {
    Close();
    source_ = AttachedSource(path);
    if (source_ != nullptr) return true;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error = Win32ErrorOf(errno);
        return false;
    }
    return true;
}

void ImageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    source_.reset();
}

void ImageFile::SetWindow(uint64_t start, uint64_t length) {
    windowStart_ = start;
    windowLength_ = length;
}

uint64_t FailedReadCount() { return gFailedReads.load(); }

bool ImageFile::ReadAt(uint64_t offset, uint32_t size, void* buffer) const {
    uint32_t error = 0;
    return ReadAt(offset, size, buffer, error);
}

bool ImageFile::ReadAt(uint64_t offset, uint32_t size, void* buffer, uint32_t& error) const {
    if (ReadAtWindow(offset, size, buffer, error)) return true;
    ++gFailedReads;
    return false;
}

void ImageFile::WillRead(const ByteRanges& ranges) const {
    if (source_ == nullptr) return;
    ByteRanges inside;
    inside.reserve(ranges.size());
    for (const ByteRange& r : ranges) {
        // Ranges that do not fit are dropped whole: in a window of 100 bytes at 1000, {80, 20}
        // becomes {1080, 20}, while {90, 20} is skipped because only 10 bytes remain.
        if (r.offset > windowLength_ || windowLength_ - r.offset < r.length) continue;
        if (UINT64_MAX - windowStart_ < r.offset) continue;
        inside.push_back({r.offset + windowStart_, r.length});
    }
    source_->WillRead(inside);
}

bool ImageFile::ReadAtWindow(uint64_t offset, uint32_t size, void* buffer, uint32_t& error) const {
    constexpr uint32_t kEndOfFile = 38;
    constexpr uint32_t kInvalidHandle = 6;
    // What a container's library could not read is a data error, as a bad
    // sector of a disk is.
    constexpr uint32_t kDataError = 23;
    if (fd_ < 0 && source_ == nullptr) {
        error = kInvalidHandle;
        return false;
    }
    // Set ahead, so each plain `return false` below reports end of file.
    error = kEndOfFile;
    // Comparing by subtraction avoids the overflow that offset + size could give.
    if (offset > windowLength_ || windowLength_ - offset < size) return false;
    if (UINT64_MAX - windowStart_ < offset) return false;
    offset += windowStart_;
    if (source_ != nullptr) {
        const uint64_t total = source_->Size();
        if (offset > total || total - offset < size) return false;
        if (size != 0 && !source_->ReadAt(offset, size, buffer)) {
            error = kDataError;
            return false;
        }
        error = 0;
        return true;
    }
    // Keeps every offset given to pread within a signed 64-bit off_t.
    if (offset > uint64_t(INT64_MAX) - size) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    // pread may return fewer bytes than asked: after 1000 of 4096, the next call asks for 3096 at
    // offset + 1000. A failure midway leaves the buffer partly filled.
    while (done < size) {
        ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Win32ErrorOf(errno);
            return false;
        }
        if (n == 0) return false;
        done += static_cast<uint32_t>(n);
    }
    error = 0;
    return true;
}

bool ImageFile::TotalSize(uint64_t& bytes) const {
    if (source_ != nullptr) {
        bytes = source_->Size();
        return true;
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    // fstat gives no usable st_size for a block device, so the kernel is asked.
    if (S_ISBLK(st.st_mode)) return ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) return false;
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

uint32_t ImageFile::DeviceSectorSize() const {
    if (source_ != nullptr) return source_->SectorSize();
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
    int size = 0;
    // 0 makes ReadPartitionTable work out the sector size from the disk's contents.
    if (::ioctl(fd_, BLKSSZGET, &size) != 0 || size < 512) return 0;
    return static_cast<uint32_t>(size);
}

}  // namespace platform::posix
