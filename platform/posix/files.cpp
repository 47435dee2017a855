// Local files without Windows. Times: a file time counts 100 ns from 1601 and
// is applied as the calendar time it spells, without a time-zone shift, as
// Windows applies it. Linux keeps no settable creation time, so only the
// last-write time is set.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/posix/volume_table.h"

namespace platform {
namespace {

std::string Native(const WString& path) { return text::ToUtf8(path); }

constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

timespec ToTimespec(uint64_t fileTime) {
    int64_t delta = static_cast<int64_t>(fileTime - kFileTimeOfUnixEpoch);
    int64_t seconds = delta / 10000000;
    int64_t rest = delta % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return ts;
}

// The device a path would be written to: that of its nearest existing folder.
bool DeviceOfPath(std::string path, dev_t& device) {
    struct stat st{};
    for (int guard = 0; guard < 4096; ++guard) {
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) path = ".";
        else if (slash == 0) path = "/";
        else path.resize(slash);
    }
    return false;
}

// True when block device `part` is `disk` itself or one of its partitions.
bool IsOnDisk(dev_t part, dev_t disk) {
    if (part == disk) return true;
    std::string sys = "/sys/dev/block/" + std::to_string(major(part)) + ":" + std::to_string(minor(part));
    std::ifstream partition(sys + "/partition");
    if (!partition) return false;
    std::ifstream parent(sys + "/../dev");
    std::string id;
    if (!(parent >> id)) return false;
    return id == std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
}

class PosixOutputFile : public IOutputFile {
public:
    PosixOutputFile(int fd, uint32_t holeBlock) : fd_(fd), holeBlock_(holeBlock) {}
    ~PosixOutputFile() override { ::close(fd_); }

    void Presize(uint64_t size) override {
        // A failure is ignored here: the writes that follow report it, and
        // a hole at the end sets the length again.
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) length_ = size;
        ::lseek(fd_, 0, SEEK_SET);
        position_ = 0;
    }

    uint32_t Write(const void* buffer, uint32_t size) override {
        const auto* p = static_cast<const unsigned char*>(buffer);
        uint32_t done = 0;
        while (done < size) {
            ssize_t n = ::write(fd_, p + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 0;
            done += static_cast<uint32_t>(n);
        }
        position_ += done;
        if (position_ > length_) length_ = position_;
        return done;
    }

    // Seeking past the stretch leaves a hole wherever the file system keeps
    // them; one that does not fills it with zeros itself.
    bool Skip(uint64_t size) override {
        if (size == 0) return true;
        const uint64_t end = position_ + size;
        if (end < position_ || end > uint64_t(INT64_MAX)) return false;
        if (end > length_) {
            // The length must be right even when the file ends in a hole
            // (a full disk or a size limit shows here, not at a later write).
            if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) return false;
            length_ = end;
        }
        if (::lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) return false;
        position_ = end;
        return true;
    }

    uint32_t HoleBlock() const override { return holeBlock_; }

private:
    int fd_;
    uint32_t holeBlock_;
    uint64_t position_ = 0;
    uint64_t length_ = 0;
};

}  // namespace

char16_t PathSeparator() { return u'/'; }
bool IsPathSeparator(char16_t c) { return c == u'/'; }

bool PathExists(const WString& path) {
    struct stat st{};
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0;
}

bool IsFolder(const WString& path) {
    struct stat st{};
    return !path.empty() && ::lstat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Linux counts names and paths in bytes: NAME_MAX for one name, PATH_MAX
// with its terminating zero for a whole path, whatever the file system.
LocalNameLimits NameLimits(const WString&) {
    return LocalNameLimits{paths::NameUnits::kUtf8, NAME_MAX, PATH_MAX - 1, PATH_MAX - 1};
}

bool IsSameDisk(const WString& remotePath, const WString& localPath) {
    if (remotePath.size() < 2 || remotePath[1] != u':') return false;
    char16_t letter = remotePath[0];
    // A local path that names a drive letter is compared by letter.
    if (localPath.size() >= 2 && localPath[1] == u':') {
        auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
        return upper(localPath[0]) == upper(letter);
    }
    posix::VolumeEntry entry;
    if (!posix::FindVolume(letter, entry)) return false;
    struct stat image{};
    if (::stat(entry.imagePath.c_str(), &image) != 0) return false;
    if (S_ISREG(image.st_mode)) {
        // An image file: only the image itself (by any name) is the disk
        // being read; other files beside it are not.
        struct stat target{};
        return ::stat(Native(localPath).c_str(), &target) == 0 && target.st_dev == image.st_dev &&
               target.st_ino == image.st_ino;
    }
    if (!S_ISBLK(image.st_mode)) return false;
    dev_t target = 0;
    if (!DeviceOfPath(Native(localPath), target)) return false;
    return IsOnDisk(target, image.st_rdev);
}

bool CreateFolder(const WString& path, bool& alreadyExists) {
    alreadyExists = false;
    if (::mkdir(Native(path).c_str(), 0777) == 0) return true;
    alreadyExists = errno == EEXIST;
    return false;
}

bool DeleteLocalFile(const WString& path) { return ::unlink(Native(path).c_str()) == 0; }

bool ClearAttributes(const WString& path) {
    struct stat st{};
    std::string native = Native(path);
    // A symbolic link is left alone: its target is not ours to change.
    if (::lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return ::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool SetFileTimes(const WString& path, uint64_t, uint64_t lastWrite) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // A time of 0 is one the volume does not record: the file keeps its own.
    if (lastWrite == 0) return true;
    times[1] = ToTimespec(lastWrite);
    return ::utimensat(AT_FDCWD, Native(path).c_str(), times, 0) == 0;
}

std::unique_ptr<IOutputFile> CreateOutputFile(const WString& path) {
    // Never through a symbolic link: the name may come from the volume, and
    // a link planted under it would send the bytes elsewhere.
    int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    // Not shared while open, as far as advisory locks reach; truncated only
    // once it is ours, and only when there is something to cut (cutting an
    // empty file to 0 would make ext4 write the whole file out on close).
    struct stat st{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
        (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    // Zero blocks of the file system's own block size become holes; one
    // that reports an odd size gets pages.
    uint32_t block = st.st_blksize >= 512 && st.st_blksize <= (1 << 20) && (st.st_blksize & (st.st_blksize - 1)) == 0
                         ? static_cast<uint32_t>(st.st_blksize)
                         : 4096u;
    return std::make_unique<PosixOutputFile>(fd, block);
}

}  // namespace platform
