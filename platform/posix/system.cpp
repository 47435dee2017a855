#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"

namespace platform {
namespace {
thread_local uint32_t tLastError = 0;
}

void SetLastErrorCode(uint32_t code) { tLastError = code; }
uint32_t LastErrorCode() { return tLastError; }

uint64_t LocalFileTimeToUtc(uint64_t localTime) { return localTime; }

// Without a debugger channel the line goes to standard error, and only while
// KESTROVA_DEBUG_OUTPUT is set (looked up per line: a scan writes one per
// thousandth of a FAT volume's data or per 500 MFT records).
void DebugOutput(const std::u16string& line) {
    if (std::getenv("KESTROVA_DEBUG_OUTPUT") == nullptr) return;
    std::string utf8 = text::ToUtf8(line);
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

}  // namespace platform
