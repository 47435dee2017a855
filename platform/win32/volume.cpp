#include "platform/volume.h"

#include "platform/win32/win32.h"

namespace platform {
namespace {

class Win32Volume : public IRawVolume {
public:
    explicit Win32Volume(HANDLE handle) : handle_(handle) {}
    ~Win32Volume() override { CloseHandle(handle_); }

    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        LONG high = static_cast<LONG>(offset >> 32);
        DWORD low = SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
            lastError_ = GetLastError();
            return false;
        }
        DWORD read = 0;
        if (!ReadFile(handle_, buffer, size, &read, nullptr)) {
            lastError_ = GetLastError();
            return false;
        }
        if (read != size) {
            // A read that stops short ends at the end of the volume.
            lastError_ = ERROR_HANDLE_EOF;
            return false;
        }
        return true;
    }
    uint32_t LastError() const override { return lastError_; }

private:
    HANDLE handle_;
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
    return std::make_unique<Win32Volume>(handle);
}

}  // namespace platform
