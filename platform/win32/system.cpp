#include "platform/system.h"

#include "platform/win32/win32.h"

namespace platform {

void SetLastErrorCode(uint32_t code) { SetLastError(code); }
uint32_t LastErrorCode() { return GetLastError(); }
uint64_t LocalFileTimeToUtc(uint64_t localTime) {
    FILETIME local, utc;
    local.dwLowDateTime = static_cast<DWORD>(localTime);
    local.dwHighDateTime = static_cast<DWORD>(localTime >> 32);
    if (!LocalFileTimeToFileTime(&local, &utc)) return localTime;
    return (uint64_t(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
}

void DebugOutput(const std::u16string& line) { OutputDebugStringW(win32::W(line)); }

}  // namespace platform
