#include "platform/files.h"

#include "platform/win32/win32.h"

#include <shlwapi.h>
#include <winioctl.h>

#include <cstdint>

namespace platform {
namespace {

FILETIME ToFiletime(uint64_t value) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

class Win32OutputFile : public IOutputFile {
public:
    explicit Win32OutputFile(HANDLE file) : file_(file) {}
    ~Win32OutputFile() override { CloseHandle(file_); }

    void Presize(uint64_t size) override {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(size);
        if (SetFilePointerEx(file_, position, nullptr, FILE_BEGIN) && SetEndOfFile(file_)) length_ = size;
        position.QuadPart = 0;
        SetFilePointerEx(file_, position, nullptr, FILE_BEGIN);
        position_ = 0;
    }

    uint32_t Write(const void* buffer, uint32_t size) override {
        DWORD written = 0;
        if (!WriteFile(file_, buffer, size, &written, nullptr)) return 0;
        position_ += written;
        if (position_ > length_) length_ = position_;
        return written;
    }

    // The file is made sparse at its first hole; the stretch is then
    // deallocated (the length set beforehand may have allocated it) and the
    // position moved past it. A file system without sparse files (FAT,
    // exFAT) gets the zeros written.
    bool Skip(uint64_t size) override {
        if (size == 0) return true;
        const uint64_t end = position_ + size;
        if (end < position_ || end > uint64_t(INT64_MAX)) return false;
        if (!triedSparse_) {
            triedSparse_ = true;
            DWORD returned = 0;
            sparse_ = DeviceIoControl(file_, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) != FALSE;
        }
        if (!sparse_) return WriteZeros(size);
        LARGE_INTEGER position;
        if (end > length_) {
            position.QuadPart = static_cast<LONGLONG>(end);
            if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return false;
            length_ = end;
        }
        // Never written since the file was created, the stretch reads as
        // zeros whether or not the system frees it.
        FILE_ZERO_DATA_INFORMATION zero;
        zero.FileOffset.QuadPart = static_cast<LONGLONG>(position_);
        zero.BeyondFinalZero.QuadPart = static_cast<LONGLONG>(end);
        DWORD returned = 0;
        DeviceIoControl(file_, FSCTL_SET_ZERO_DATA, &zero, sizeof(zero), nullptr, 0, &returned, nullptr);
        position.QuadPart = static_cast<LONGLONG>(end);
        if (!SetFilePointerEx(file_, position, nullptr, FILE_BEGIN)) return false;
        position_ = end;
        return true;
    }

    // Only stretches the reader knows to be empty become holes: NTFS keeps
    // sparse stretches in whole compression units, so single zero blocks
    // amid data would not be freed anyway.
    uint32_t HoleBlock() const override { return 0; }

private:
    bool WriteZeros(uint64_t size) {
        static const char kZeros[65536] = {};
        while (size > 0) {
            const uint32_t n = static_cast<uint32_t>(size < sizeof(kZeros) ? size : sizeof(kZeros));
            if (Write(kZeros, n) != n) return false;
            size -= n;
        }
        return true;
    }

    HANDLE file_;
    uint64_t position_ = 0;
    uint64_t length_ = 0;
    bool triedSparse_ = false;
    bool sparse_ = false;
};

// Paths given with the long-path prefix ("\\?\C:\..." or
// "\\?\UNC\...") reach the file system as they are, up to its own limit;
// any other path is held to MAX_PATH with its terminating zero, and a folder
// to 12 characters less (room for an 8.3 name inside it).
bool HasLongPathPrefix(const WString& path) {
    return path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
}

}  // namespace

char16_t PathSeparator() { return u'\\'; }
bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool PathExists(const WString& path) { return PathFileExistsW(win32::W(path)) != FALSE; }

bool IsFolder(const WString& path) {
    DWORD attributes = GetFileAttributesW(win32::W(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

LocalNameLimits NameLimits(const WString& path) {
    constexpr size_t kComponent = 255;
    constexpr size_t kLongPath = 32767 - 1;
    if (HasLongPathPrefix(path)) return LocalNameLimits{paths::NameUnits::kUtf16, kComponent, kLongPath, kLongPath};
    return LocalNameLimits{paths::NameUnits::kUtf16, kComponent, MAX_PATH - 1, MAX_PATH - 12 - 1};
}

bool IsSameDisk(const WString& remotePath, const WString& localPath) {
    return PathIsSameRootW(win32::W(remotePath), win32::W(localPath)) != FALSE;
}

bool CreateFolder(const WString& path, bool& alreadyExists) {
    alreadyExists = false;
    if (CreateDirectoryW(win32::W(path), nullptr)) return true;
    alreadyExists = GetLastError() == ERROR_ALREADY_EXISTS;
    return false;
}

bool DeleteLocalFile(const WString& path) { return DeleteFileW(win32::W(path)) != FALSE; }

bool ClearAttributes(const WString& path) { return SetFileAttributesW(win32::W(path), 0) != FALSE; }

bool SetFileTimes(const WString& path, uint64_t creation, uint64_t lastWrite) {
    HANDLE file = CreateFileW(win32::W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // A time of 0 is one the volume does not record: the file keeps its own.
    FILETIME created = ToFiletime(creation), written = ToFiletime(lastWrite);
    BOOL ok = SetFileTime(file, creation != 0 ? &created : nullptr, nullptr, lastWrite != 0 ? &written : nullptr);
    CloseHandle(file);
    return ok != FALSE;
}

std::unique_ptr<IOutputFile> CreateOutputFile(const WString& path) {
    HANDLE file = CreateFileW(win32::W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32OutputFile>(file);
}

}  // namespace platform
