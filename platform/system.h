// Small services of the operating system used across the plug-in.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The calling thread's last-error value, as the host reads it after a call.
void SetLastErrorCode(uint32_t code);
uint32_t LastErrorCode();

// A file time read as the local time of this machine (as FAT stores its
// times), converted to UTC with the machine's present offset, as Windows
// converts the times of its own FAT volumes. Without Windows the stored
// calendar time is kept as it is.
uint64_t LocalFileTimeToUtc(uint64_t localTime);

// Writes one line to the debugger output.
void DebugOutput(const std::u16string& line);

}  // namespace platform
