#include "exfat/exfat_time.h"

#include "exfat/exfat_layout.h"
#include "fat/dos_time.h"
#include "platform/system.h"

using namespace exfatlayout;

namespace exfattime {

namespace {
constexpr uint64_t kTicksPerMinute = 60ull * 10000000ull;
constexpr uint64_t kTicksPer10ms = 100000ull;
}  // namespace

int32_t OffsetMinutes(uint8_t utcOffset) {
    if ((utcOffset & kUtcOffsetValid) == 0) return 0;
    // Bits 0 to 6 hold a two's-complement count of 15-minute steps.
    int32_t steps = utcOffset & 0x7F;
    if (steps >= 0x40) steps -= 0x80;
    return steps * static_cast<int32_t>(kUtcOffsetStepMinutes);
}

uint64_t ToUtcFileTime(uint32_t stamp, uint8_t increment, uint8_t utcOffset) {
    uint64_t local = 0;
    if (!dos::DateTimeToFileTime(static_cast<uint16_t>(stamp >> 16), static_cast<uint16_t>(stamp & 0xFFFF), local)) {
        return 0;
    }
    if (increment <= kMaxTimeIncrement) local += increment * kTicksPer10ms;
    if ((utcOffset & kUtcOffsetValid) == 0) return platform::LocalFileTimeToUtc(local);
    // Local time is UTC plus the offset: UTC is the local time less it. The
    // earliest DOS date lies far enough after 1601 that no offset wraps.
    const int64_t minutes = OffsetMinutes(utcOffset);
    return minutes >= 0 ? local - uint64_t(minutes) * kTicksPerMinute : local + uint64_t(-minutes) * kTicksPerMinute;
}

}  // namespace exfattime
