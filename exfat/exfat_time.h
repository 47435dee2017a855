// exFAT time stamps: a DOS date and time in one 32-bit field, a count of
// 10 ms steps that refines the 2-second time, and the offset from UTC of
// the clock that wrote it.
#pragma once

#include <cstdint>

namespace exfattime {

// The UTC file time (100 ns units since 1601) of a time stamp; 0 when the
// stamp names no real moment. `increment` is the 10 ms field (0 to 199;
// larger values are ignored), `utcOffset` the offset byte: with its valid
// bit the stored local time is brought to UTC by the recorded offset;
// without it the stamp is taken as the local time of this computer, as
// FAT's are.
uint64_t ToUtcFileTime(uint32_t stamp, uint8_t increment, uint8_t utcOffset);

// The signed offset in minutes that an offset byte records (-960 to 945);
// 0 when its valid bit is clear.
int32_t OffsetMinutes(uint8_t utcOffset);

// ToUtcFileTime with its last answer kept.
class CStampCache {
public:
    uint64_t ToUtc(uint32_t stamp, uint8_t increment, uint8_t utcOffset) {
        const uint64_t key = uint64_t(stamp) << 16 | uint64_t(increment) << 8 | utcOffset;
        if (!filled_ || key != key_) {
            key_ = key;
            value_ = ToUtcFileTime(stamp, increment, utcOffset);
            filled_ = true;
        }
        return value_;
    }

private:
    uint64_t key_ = 0;
    uint64_t value_ = 0;
    bool filled_ = false;
};

}  // namespace exfattime
