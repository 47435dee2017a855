#include "ntfs/lznt1.h"

#include <algorithm>
#include <cstring>

namespace lznt1 {
namespace {

// How many bits of a back-reference give the length at chunk output
// position p: 12 up to position 16, one fewer each time p - 1 doubles past
// 16 (11 at 17..32, 10 at 33..64, ... 4 at 2049..4096). The displacement
// takes the other bits, so it can always reach the chunk's start.
unsigned LengthBits(size_t p) {
    unsigned shift = 0;
    for (size_t q = p - 1; q >= 16; q >>= 1) ++shift;
    return 12 - shift;
}

}  // namespace

ChunkResult ExpandChunk(uint32_t header, const uint8_t* data, size_t size, uint8_t* out, size_t limit) {
    ChunkResult result;
    limit = std::min(limit, kChunkBytes);
    if ((header >> 12) != kCompressedSignature) {
        result.produced = std::min(limit, size);
        std::memcpy(out, data, result.produced);
        return result;
    }
    size_t p = 0;
    size_t i = 0;
    while (i < size && p < limit) {
        const uint8_t flags = data[i++];
        for (unsigned bit = 0; bit < 8 && i < size && p < limit; ++bit) {
            if ((flags >> bit & 1) == 0) {
                out[p++] = data[i++];
                continue;
            }
            if (size - i < 2) {
                result.damaged = true;
                result.produced = p;
                return result;
            }
            const uint32_t reference = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8;
            i += 2;
            // Position 0 has nothing to refer back to; the displacement is
            // always at least 1.
            if (p == 0) {
                result.damaged = true;
                return result;
            }
            const unsigned lengthBits = LengthBits(p);
            const size_t length = (reference & (0xFFFu >> (12 - lengthBits))) + 3;
            const size_t displacement = (reference >> lengthBits) + 1;
            if (displacement > p) {
                result.damaged = true;
                result.produced = p;
                return result;
            }
            // Byte by byte: the copy may overlap the bytes it writes.
            const size_t end = std::min(limit, p + length);
            for (; p < end; ++p) out[p] = out[p - displacement];
        }
    }
    result.produced = p;
    return result;
}

size_t ExpandUnit(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize) {
    size_t position = 0;
    size_t at = 0;
    while (packedSize - at >= 2 && position < outSize) {
        const uint32_t header = uint32_t(packed[at]) | uint32_t(packed[at + 1]) << 8;
        if ((header & kHeaderSizeMask) == 0) break;
        const size_t stated = (header & kHeaderSizeMask) + 1;
        const size_t left = packedSize - at - 2;
        const bool cut = left < stated;
        const size_t limit = std::min(outSize - position, kChunkBytes);
        ChunkResult chunk = ExpandChunk(header, packed + at + 2, cut ? left : stated, out + position, limit);
        // A damaged chunk keeps its place: the next one starts where it
        // would have had the chunk been whole.
        position += chunk.damaged ? limit : chunk.produced;
        if (cut) break;
        at += 2 + stated;
    }
    return position;
}

}  // namespace lznt1
