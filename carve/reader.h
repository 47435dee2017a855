// What the measuring code shares: byte-order readers over a pointer, a cursor
// over the source with a sticky failure flag, CRCs and calendar arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "carve/carve.h"

namespace carve {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
inline uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}
inline uint64_t Be64(const uint8_t* p) { return static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4); }

// end = start + length when that stays at or below bound; false otherwise.
inline bool EndWithin(uint64_t start, uint64_t length, uint64_t bound, uint64_t& end) {
    if (start > bound || length > bound - start) return false;
    end = start + length;
    return true;
}

// Reads the source below a limit through one window of fixed size. A read
// that crosses the limit or comes back short fails and sets the sticky flag;
// Peek and Chunk are probes that fail without setting it.
class Reader {
public:
    static constexpr size_t kWindow = 64 * 1024;
    static constexpr size_t kMaxPeek = 4096;

    Reader(ByteSource& source, uint64_t limit);

    uint64_t Limit() const { return limit_; }
    bool Failed() const { return failed_; }
    void Fail() { failed_ = true; }
    // True when [offset, offset + size) lies below the limit.
    bool Within(uint64_t offset, uint64_t size) const { return offset <= limit_ && size <= limit_ - offset; }

    // A pointer to size bytes at offset (size at most kMaxPeek), valid until
    // the next call; null when they cannot be had.
    const uint8_t* Peek(uint64_t offset, size_t size);
    // The bytes available from offset on in one piece (at least 1), or 0 at
    // the limit or the source's end.
    size_t Chunk(uint64_t offset, const uint8_t*& data);
    // Copies size bytes; false (and failed) when they cannot all be had.
    bool Copy(uint64_t offset, void* buffer, size_t size);

    uint8_t U8(uint64_t offset);
    uint16_t Le16At(uint64_t offset);
    uint32_t Le32At(uint64_t offset);
    uint64_t Le64At(uint64_t offset);
    uint16_t Be16At(uint64_t offset);
    uint32_t Be32At(uint64_t offset);
    uint64_t Be64At(uint64_t offset);

private:
    const uint8_t* Take(uint64_t offset, size_t size);
    bool Fill(uint64_t offset, size_t needed);

    ByteSource& source_;
    uint64_t limit_;
    bool failed_ = false;
    std::unique_ptr<uint8_t[]> window_;
    // The window's bytes: window_, or bytes the source lent.
    const uint8_t* windowData_ = nullptr;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);         // zlib's, reflected; start with 0
uint32_t OggCrc(uint32_t crc, const uint8_t* data, size_t size);        // polynomial 0x04C11DB7, unreflected
uint8_t FlacCrc8(const uint8_t* data, size_t size);                     // polynomial 0x07
uint16_t FlacCrc16Step(uint16_t crc, uint8_t byte);                     // polynomial 0x8005, unreflected

// Seconds since 1970 of a civil date and time taken as UTC; false when a field
// is out of range.
bool CivilToUnix(int year, int month, int day, int hour, int minute, int second, int64_t& out);
// "YYYY:MM:DD HH:MM:SS" (EXIF); false for blanks, zeros or garbage.
bool ParseExifTime(const uint8_t* text, size_t size, int64_t& out);
// A DOS date and time word pair.
bool DosToUnix(uint16_t date, uint16_t time, int64_t& out);

Measured NotThis();
Measured Whole(uint64_t size, const char* extension);
Measured Broken(uint64_t size, const char* extension);

}  // namespace carve
