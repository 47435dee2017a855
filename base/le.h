// Little-endian reads over (pointer, size): every on-disk field is read
// through these. A read that does not fit inside the buffer gives 0; a
// Cursor also remembers that it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace le {

inline uint32_t Get8(const uint8_t* p, size_t size, size_t off) { return off < size ? p[off] : 0; }

inline uint32_t Get16(const uint8_t* p, size_t size, size_t off) {
    return size >= 2 && off <= size - 2 ? uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 : 0;
}

inline uint32_t Get32(const uint8_t* p, size_t size, size_t off) {
    return size >= 4 && off <= size - 4
               ? uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16 | uint32_t(p[off + 3]) << 24
               : 0;
}

inline uint64_t Get64(const uint8_t* p, size_t size, size_t off) {
    return size >= 8 && off <= size - 8 ? uint64_t(Get32(p, size, off)) | uint64_t(Get32(p, size, off + 4)) << 32 : 0;
}

// Whether a field holds one of the values a format allows.
inline bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
    for (uint32_t a : allowed) {
        if (value == a) return true;
    }
    return false;
}

// Reads fields one after the other. A read that does not fit gives 0 and
// sets the failure flag, which stays set: a structure cut short is seen once,
// at the end of its parse, instead of passing as zeros.
class Cursor {
public:
    Cursor(const uint8_t* p, size_t size, size_t offset = 0) : p_(p), size_(p != nullptr ? size : 0), at_(offset) {
        if (at_ > size_) Fail();
    }

    uint32_t U8() { return static_cast<uint32_t>(Unsigned(1)); }
    uint32_t U16() { return static_cast<uint32_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    uint64_t U64() { return Unsigned(8); }
    // An unsigned number of `bytes` bytes (0 to 8); 0 bytes read as 0.
    uint64_t Unsigned(size_t bytes) {
        if (failed_ || bytes > 8 || size_ - at_ < bytes) {
            Fail();
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i) value |= uint64_t(p_[at_ + i]) << (8 * i);
        at_ += bytes;
        return value;
    }
    // The same, sign-extended from its top byte.
    int64_t Signed(size_t bytes) {
        const uint64_t value = Unsigned(bytes);
        if (bytes == 0 || bytes >= 8 || (value >> (8 * bytes - 1) & 1) == 0) return static_cast<int64_t>(value);
        return static_cast<int64_t>(value | ~uint64_t(0) << (8 * bytes));
    }

    bool Failed() const { return failed_; }
    size_t Offset() const { return at_; }
    size_t Remaining() const { return failed_ ? 0 : size_ - at_; }

private:
    void Fail() {
        failed_ = true;
        at_ = size_;
    }

    const uint8_t* p_;
    size_t size_;
    size_t at_;
    bool failed_ = false;
};

}  // namespace le
