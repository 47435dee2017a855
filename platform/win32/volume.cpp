#include "platform/volume.h"

#include "platform/win32/win32.h"

namespace platform {
namespace {

// Reads at least this large, at offsets, of sizes and into buffers aligned
// to this many bytes (whole sectors of any sector size a volume has) go
// straight from the device into the caller's buffer: the system's cache
// would otherwise copy every byte once more. The scan of a large table (the
// MFT) reads this way.
constexpr uint64_t kDirectAlignment = 4096;
constexpr uint32_t kDirectMinimum = 64 * 1024;

// 0 when all `size` bytes were read, else the system's error number; a
// read that stops short ends at the end of the volume.
uint32_t ReadAt(HANDLE handle, uint64_t offset, uint32_t size, void* buffer) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(handle, buffer, size, &read, &at)) return GetLastError();
    return read == size ? 0 : ERROR_HANDLE_EOF;
}

class Win32Volume : public IRawVolume {
public:
    Win32Volume(HANDLE handle, WString path) : handle_(handle), path_(std::move(path)) {}
    ~Win32Volume() override {
        if (direct_ != INVALID_HANDLE_VALUE) CloseHandle(direct_);
        CloseHandle(handle_);
    }

    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        if (size >= kDirectMinimum && offset % kDirectAlignment == 0 && size % kDirectAlignment == 0 &&
            reinterpret_cast<uintptr_t>(buffer) % kDirectAlignment == 0 && OpenDirect() &&
            ReadAt(direct_, offset, size, buffer) == 0) {
            return true;
        }
        // Anything else, and a direct read that failed (a device that
        // refuses them, a bad sector), through the cache; its error is the
        // one that counts.
        const uint32_t error = ReadAt(handle_, offset, size, buffer);
        if (error != 0) lastError_ = error;
        return error == 0;
    }
    uint32_t LastError() const override { return lastError_; }

private:
    bool OpenDirect() {
        if (directTried_) return direct_ != INVALID_HANDLE_VALUE;
        directTried_ = true;
        direct_ = CreateFileW(win32::W(path_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_NO_BUFFERING, nullptr);
        return direct_ != INVALID_HANDLE_VALUE;
    }

    HANDLE handle_;
    WString path_;
    HANDLE direct_ = INVALID_HANDLE_VALUE;
    bool directTried_ = false;
    uint32_t lastError_ = 0;
};

}  // namespace

std::unique_ptr<IRawVolume> OpenRawVolume(const WString& devicePath, uint32_t& error) {
    HANDLE handle = CreateFileW(win32::W(devicePath), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    return std::make_unique<Win32Volume>(handle, devicePath);
}

}  // namespace platform
