// Little-endian reads over (pointer, size): every on-disk field is read
// through these. A read that does not fit inside the buffer gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace le
