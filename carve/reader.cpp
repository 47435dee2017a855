#include "carve/reader.h"

#include <algorithm>
#include <cstring>

namespace carve {

size_t MemorySource::Read(uint64_t offset, void* buffer, size_t size) {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
    std::memcpy(buffer, data_ + offset, n);
    return n;
}

size_t MemorySource::View(uint64_t offset, size_t size, const uint8_t*& data) {
    if (offset >= size_) return 0;
    data = data_ + offset;
    return static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
}

Reader::Reader(ByteSource& source, uint64_t limit)
    : source_(source), limit_(limit), window_(new uint8_t[kWindow]), windowData_(window_.get()) {}

bool Reader::Fill(uint64_t offset, size_t needed) {
    if (offset >= limit_) return false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kWindow, limit_ - offset));
    if (want < needed) return false;
    windowStart_ = offset;
    // Lent bytes when the source has them in one piece, a copy otherwise.
    const uint8_t* lent = nullptr;
    const size_t n = source_.View(offset, want, lent);
    if (n >= needed && n <= want && lent != nullptr) {
        windowData_ = lent;
        windowLength_ = n;
        return true;
    }
    windowData_ = window_.get();
    windowLength_ = source_.Read(offset, window_.get(), want);
    if (windowLength_ > want) windowLength_ = 0;
    return windowLength_ >= needed;
}

const uint8_t* Reader::Take(uint64_t offset, size_t size) {
    if (size == 0 || size > kWindow || !Within(offset, size)) return nullptr;
    if (offset < windowStart_ || offset - windowStart_ > windowLength_ ||
        windowLength_ - (offset - windowStart_) < size) {
        if (!Fill(offset, size)) return nullptr;
    }
    return windowData_ + (offset - windowStart_);
}

const uint8_t* Reader::Peek(uint64_t offset, size_t size) {
    if (size > kMaxPeek) return nullptr;
    return Take(offset, size);
}

size_t Reader::Chunk(uint64_t offset, const uint8_t*& data) {
    if (offset >= limit_) return 0;
    if (offset < windowStart_ || offset - windowStart_ >= windowLength_) {
        if (!Fill(offset, 1)) return 0;
    }
    data = windowData_ + (offset - windowStart_);
    return windowLength_ - static_cast<size_t>(offset - windowStart_);
}

bool Reader::Copy(uint64_t offset, void* buffer, size_t size) {
    if (size == 0) return true;
    if (!Within(offset, size)) {
        failed_ = true;
        return false;
    }
    if (size <= kMaxPeek) {
        const uint8_t* p = Take(offset, size);
        if (!p) {
            failed_ = true;
            return false;
        }
        std::memcpy(buffer, p, size);
        return true;
    }
    // A read of the source may take back what it lent: the window goes.
    windowLength_ = 0;
    if (source_.Read(offset, buffer, size) != size) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t Reader::U8(uint64_t offset) {
    const uint8_t* p = Take(offset, 1);
    if (!p) {
        failed_ = true;
        return 0;
    }
    return *p;
}

#define CARVE_READER_FIELD(name, type, width, decode) \
    type Reader::name(uint64_t offset) {              \
        const uint8_t* p = Take(offset, width);       \
        if (!p) {                                     \
            failed_ = true;                           \
            return 0;                                 \
        }                                             \
        return decode(p);                             \
    }
CARVE_READER_FIELD(Le16At, uint16_t, 2, Le16)
CARVE_READER_FIELD(Le32At, uint32_t, 4, Le32)
CARVE_READER_FIELD(Le64At, uint64_t, 8, Le64)
CARVE_READER_FIELD(Be16At, uint16_t, 2, Be16)
CARVE_READER_FIELD(Be32At, uint32_t, 4, Be32)
CARVE_READER_FIELD(Be64At, uint64_t, 8, Be64)
#undef CARVE_READER_FIELD

namespace {

struct Tables {
    uint32_t zip[256];
    uint32_t ogg[256];
    uint8_t crc8[256];
    uint16_t crc16[256];
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            zip[i] = c;
            uint32_t o = i << 24;
            for (int k = 0; k < 8; ++k) o = (o & 0x80000000u) ? (o << 1) ^ 0x04C11DB7u : o << 1;
            ogg[i] = o;
            uint8_t e = static_cast<uint8_t>(i);
            for (int k = 0; k < 8; ++k) e = static_cast<uint8_t>((e & 0x80) ? (e << 1) ^ 0x07 : e << 1);
            crc8[i] = e;
            uint16_t s = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) s = static_cast<uint16_t>((s & 0x8000) ? (s << 1) ^ 0x8005 : s << 1);
            crc16[i] = s;
        }
    }
};

const Tables& CrcTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    const uint32_t* t = CrcTables().zip;
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t OggCrc(uint32_t crc, const uint8_t* data, size_t size) {
    const uint32_t* t = CrcTables().ogg;
    for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ t[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

uint8_t FlacCrc8(const uint8_t* data, size_t size) {
    const uint8_t* t = CrcTables().crc8;
    uint8_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = t[crc ^ data[i]];
    return crc;
}

uint16_t FlacCrc16Step(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ CrcTables().crc16[(crc >> 8) ^ byte]);
}

bool CivilToUnix(int year, int month, int day, int hour, int minute, int second, int64_t& out) {
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60) {
        return false;
    }
    // Days from civil (proleptic Gregorian), 1970-01-01 being day 0.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    out = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool ParseExifTime(const uint8_t* text, size_t size, int64_t& out) {
    if (size < 19) return false;
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    for (size_t i = 0; i < 19; ++i) {
        if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) return false;
    }
    auto number = [&](size_t at, size_t digits) {
        int v = 0;
        for (size_t i = 0; i < digits; ++i) v = v * 10 + (text[at + i] - '0');
        return v;
    };
    return CivilToUnix(number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2), out);
}

bool DosToUnix(uint16_t date, uint16_t time, int64_t& out) {
    return CivilToUnix(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                       (time & 0x1F) * 2, out);
}

Measured NotThis() { return Measured{}; }

Measured Whole(uint64_t size, const char* extension) {
    Measured m;
    m.status = Status::Whole;
    m.size = size;
    m.extension = extension;
    return m;
}

Measured Broken(uint64_t size, const char* extension) {
    Measured m;
    m.status = Status::Broken;
    m.size = size;
    m.extension = extension;
    return m;
}

}  // namespace carve
