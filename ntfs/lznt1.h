// LZNT1, the format NTFS compresses file data in: a compression unit (16
// clusters) is stored as a sequence of chunks, each expanding to at most 4096
// bytes. This unit knows nothing of volumes or records; it turns the packed
// bytes of one unit into its plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lznt1 {

// Plain bytes one chunk expands to, at most.
constexpr size_t kChunkBytes = 4096;

// A chunk begins with a 16-bit header: bits 0-11 hold the chunk's data size
// less one (the chunk takes that + 3 bytes, header included); bits 12-15 are
// 0xB for a compressed chunk (bit 15 set, signature 3); any other value
// marks the data as stored as it is.
constexpr uint32_t kHeaderSizeMask = 0x0FFF;
constexpr uint32_t kCompressedSignature = 0xB;

struct ChunkResult {
    // Plain bytes written.
    size_t produced = 0;
    // The data broke off inside the chunk: a back-reference that reaches
    // before the chunk's output, or a token cut off by the end of the data.
    bool damaged = false;
};

// Expands one chunk's `data` (its header not included) into `out`, writing
// at most `limit` bytes (and never more than kChunkBytes). A compressed
// chunk is read as groups of a flag byte and up to eight items, bit 0 of the
// flag first: a clear bit is one literal byte, a set bit a 16-bit
// back-reference whose split between displacement and length moves with the
// output position (see the .cpp). A back-reference is copied byte by byte,
// so it may repeat its own output. Never reads or writes outside the two
// buffers.
ChunkResult ExpandChunk(uint32_t header, const uint8_t* data, size_t size, uint8_t* out, size_t limit);

// Expands the chunks at the start of `packed` (the real clusters of one
// compression unit, `packedSize` bytes) into `out`, which holds `outSize`
// bytes and must be zero-filled by the caller: what no chunk covers stays
// zero. Chunks follow one another until a header whose size bits are 0, the
// end of the packed bytes, or a full output. Each chunk's output follows the
// previous one's. A damaged chunk ends where the damage is, the rest of its
// 4096 bytes stays zero, and the next chunk goes on after those 4096; a
// chunk whose stated size runs past the packed bytes is expanded from what
// is there, and nothing follows it. Returns the output position reached.
size_t ExpandUnit(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize);

}  // namespace lznt1
