// Archives: RAR 4 and 5, 7z, gzip.
#include <algorithm>
#include <cstring>

#include "carve/measurers.h"

namespace carve {

namespace {

// CRC-32 over [at, at + size) read through the window.
bool CrcOf(Reader& r, uint64_t at, uint64_t size, uint32_t& crc) {
    crc = 0;
    while (size > 0) {  // size shrinks every turn
        const uint8_t* data = nullptr;
        const size_t n = r.Chunk(at, data);
        if (n == 0) return false;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, size));
        // The previous result is passed back in, so the chunks give the same CRC as one contiguous
        // run.
        crc = Crc32(crc, data, take);
        at += take;
        size -= take;
    }
    return true;
}

// A RAR 5 variable-length number: 7 bits a byte, high bit set on all but
// the last, at most 10 bytes.
bool RarVint(Reader& r, uint64_t& pos, uint64_t limit, uint64_t& value) {
    value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos >= limit) return false;
        const uint8_t* b = r.Peek(pos++, 1);
        if (!b) return false;
        // Lowest group first: the bytes 85 01 give 5 + (1 << 7) = 133. On success pos is left just
        // after the number.
        value |= static_cast<uint64_t>(*b & 0x7F) << (7 * i);
        if (!(*b & 0x80)) return true;
    }
    return false;
}

// Walks the blocks from the one after the 7-byte signature to the end block, adding header and
// data sizes without unpacking anything. Until one block has been accepted, a bad header means the
// data is not RAR at all; after that it means a damaged archive.
Measured MeasureRar4(Reader& r) {
    uint64_t pos = 7;
    bool first = true;
    for (;;) {  // each block moves pos by at least 7 bytes
        const uint8_t* b = r.Peek(pos, 7);
        if (!b) return first ? NotThis() : Broken(r.Limit(), "rar");
        const uint8_t type = b[2];
        const uint16_t flags = Le16(b + 3);
        const uint16_t headSize = Le16(b + 5);
        // The first block must be the archive header, 0x73. A size below the 7 fixed bytes is
        // refused, which also guarantees that the walk moves on.
        if (type < 0x72 || type > 0x7B || headSize < 7 || (first && type != 0x73)) {
            return first ? NotThis() : Broken(pos, "rar");
        }
        const uint8_t* whole = r.Peek(pos, headSize);
        // The stored check value is the low half of a CRC-32 over the header without its first two
        // bytes, which hold the value itself.
        if (whole && (Crc32(0, whole + 2, headSize - 2u) & 0xFFFF) != Le16(b)) {
            return first ? NotThis() : Broken(pos, "rar");
        }
        // Peek could have returned a header of this size, so the data ends inside it.
        if (!whole && headSize <= Reader::kMaxPeek) return Broken(r.Limit(), "rar");
        uint64_t data = 0;
        // These blocks carry data after the header. Its size is in the four bytes after the fixed
        // seven, hence the minimum of 11.
        if (type == 0x74 || type == 0x7A || (flags & 0x8000)) {
            if (headSize < 11) return Broken(pos, "rar");
            data = r.Le32At(pos + 7);
            // Flag 0x100 marks a large file: the upper 32 bits of the data size are at byte 32 of
            // the header, which must then reach byte 36.
            if ((type == 0x74 || type == 0x7A) && (flags & 0x100)) {
                if (headSize < 36) return Broken(pos, "rar");
                data |= static_cast<uint64_t>(r.Le32At(pos + 32)) << 32;
            }
            if (r.Failed()) return Broken(r.Limit(), "rar");
        }
        uint64_t end = 0;
        if (!EndWithin(pos, headSize + data, r.Limit(), end)) return Broken(r.Limit(), "rar");
        pos = end;
        first = false;
        if (type == 0x7B) return Whole(pos, "rar");
    }
}

// Walks the blocks after the 8-byte signature. Each has a CRC, a variable-length header size, the
// header and optional data. As with RAR 4, failures before the first accepted block mean another
// format and later ones mean damage.
Measured MeasureRar5(Reader& r) {
    uint64_t pos = 8;
    bool first = true;
    for (;;) {  // each block moves pos by at least 6 bytes
        const uint8_t* c = r.Peek(pos, 4);
        if (!c) return first ? NotThis() : Broken(r.Limit(), "rar");
        const uint32_t crc = Le32(c);
        uint64_t at = pos + 4;
        uint64_t headerSize = 0;
        // The size is not yet covered by a checked CRC, so the 2 MiB cap keeps random bytes from
        // causing a long CRC run.
        if (!RarVint(r, at, r.Limit(), headerSize) || headerSize == 0 || headerSize > (2u << 20)) {
            return first ? NotThis() : Broken(pos, "rar");
        }
        uint64_t headerEnd = 0;
        if (!EndWithin(at, headerSize, r.Limit(), headerEnd)) return Broken(r.Limit(), "rar");
        uint32_t actual = 0;
        // The CRC covers the size field too. For a block at 8 with a one-byte size field holding
        // 10, the header ends at 23 and the CRC runs over the 11 bytes from 12.
        if (!CrcOf(r, pos + 4, headerEnd - pos - 4, actual)) return Broken(r.Limit(), "rar");
        if (actual != crc) return first ? NotThis() : Broken(pos, "rar");
        uint64_t type = 0, flags = 0, extra = 0, data = 0;
        // The limit is now headerEnd, so no field can be read from the data behind the header.
        if (!RarVint(r, at, headerEnd, type) || !RarVint(r, at, headerEnd, flags)) return Broken(pos, "rar");
        // The extra area lies inside the header and adds nothing to the block's length; its size
        // is read only because the data size comes after it.
        if ((flags & 1) && !RarVint(r, at, headerEnd, extra)) return Broken(pos, "rar");
        if ((flags & 2) && !RarVint(r, at, headerEnd, data)) return Broken(pos, "rar");
        // The first block is the main header (1) or, with encrypted headers, the encryption header
        // (4).
        if (type < 1 || type > 5 || (first && type != 1 && type != 4)) return first ? NotThis() : Broken(pos, "rar");
        uint64_t end = 0;
        if (!EndWithin(headerEnd, data, r.Limit(), end)) return Broken(r.Limit(), "rar");
        pos = end;
        first = false;
        if (type == 5) return Whole(pos, "rar");
    }
}

}  // namespace

Measured MeasureRar(Reader& r) {
    const uint8_t* h = r.Peek(0, 8);
    if (!h || std::memcmp(h, "Rar!\x1A\x07", 6) != 0) return NotThis();
    // The older signature is 7 bytes long and ends with this zero, so byte 7 already belongs to
    // the first block. RAR 5 has 01 00 here.
    if (h[6] == 0) return MeasureRar4(r);
    if (h[6] == 1 && h[7] == 0) return MeasureRar5(r);
    return NotThis();
}

// The start header (32 bytes, its own CRC) names the next header by offset
// from byte 32, size and CRC; the archive ends with it.
Measured MeasureSevenZip(Reader& r) {
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    const uint8_t* h = r.Peek(0, 32);
    if (!h || std::memcmp(h, kSignature, 6) != 0 || h[6] != 0) return NotThis();
    // Checked before offset and size are used, since these 20 bytes hold them.
    if (Crc32(0, h + 12, 20) != Le32(h + 8)) return NotThis();
    const uint64_t offset = Le64(h + 12);
    const uint64_t size = Le64(h + 20);
    const uint32_t crc = Le32(h + 28);
    uint64_t start = 0, end = 0;
    // Two steps, each held to the limit: offset 1000 and size 50 give a start of 1032 and an end
    // of 1082.
    if (!EndWithin(32, offset, r.Limit(), start) || !EndWithin(start, size, r.Limit(), end))
        return Broken(r.Limit(), "7z");
    if (size == 0) return Broken(32, "7z");
    uint32_t actual = 0;
    if (!CrcOf(r, start, size, actual)) return Broken(r.Limit(), "7z");
    if (actual != crc) return Broken(start, "7z");
    return Whole(end, "7z");
}

namespace {

// Reads a deflate stream bit by bit from a position, least significant bit first.
class BitReader {
public:
    BitReader(Reader& r, uint64_t pos) : r_(r), pos_(pos) {}

    // Loads bytes until at least want bits (at most 56) are held, or the
    // data ends.
    void Fill(int want) {
        // Whole bytes are loaded, so a want of 56 leaves at most 63 bits held, which still fit in
        // buffer_.
        while (count_ < want) {
            if (cursor_ == end_) {
                const uint8_t* data = nullptr;
                const size_t got = r_.Chunk(pos_, data);
                // Running out of data is not reported here; callers compare count_ with what they
                // need.
                if (got == 0) return;
                cursor_ = data;
                end_ = data + got;
            }
            buffer_ |= static_cast<uint64_t>(*cursor_++) << count_;
            ++pos_;
            count_ += 8;
        }
    }
    bool Bits(int n, uint32_t& out) {
        Fill(n);
        if (count_ < n) return false;
        // n = 0 succeeds with 0 and takes nothing, which the symbols without extra bits rely on.
        out = static_cast<uint32_t>(buffer_ & ((1u << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return true;
    }
    // The next bits without taking them; Held says how many are real.
    uint32_t Look(int n) {
        // Near the end of the data fewer than n bits may be held; the missing upper ones read as
        // zero.
        Fill(n);
        return static_cast<uint32_t>(buffer_ & ((1u << n) - 1));
    }
    int Held() const { return count_; }
    void Drop(int n) {
        buffer_ >>= n;
        count_ -= n;
    }
    // Drops the bits left of a partly used byte.
    void Align() {
        // Bytes are loaded whole, so the remainder modulo 8 is what is left of the partly used
        // byte. The shift has to come before count_ changes.
        buffer_ >>= count_ % 8;
        count_ -= count_ % 8;
    }
    // The first byte not yet (even partly) used.
    uint64_t Position() const { return pos_ - static_cast<uint64_t>(count_ / 8); }
    // Skips whole bytes after Align.
    bool Skip(uint64_t n) {
        // Gives back the bytes loaded but not used: with pos_ at 20 and 16 bits held, Position is
        // 18. It must be taken before count_ is cleared.
        pos_ = Position();
        buffer_ = 0;
        count_ = 0;
        // An empty range makes the next Fill fetch a chunk at the new position.
        cursor_ = end_ = nullptr;
        if (!r_.Within(pos_, n)) return false;
        pos_ += n;
        return true;
    }

private:
    Reader& r_;
    // The next byte to load, which runs ahead of the bits already used.
    uint64_t pos_;
    // The next bit is the lowest. Bits above count_ are zero, and Fill depends on that when it ORs
    // new bytes in.
    uint64_t buffer_ = 0;
    int count_ = 0;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// Nine bits are enough for every literal code of the fixed tables, whose lengths are 7 to 9.
constexpr int kFastBits = 9;

// count holds the number of codes of each length, and symbol lists the symbols by length and then
// by value. Together they are enough to decode any code; fast is a shortcut for the short ones.
struct Huffman {
    uint16_t count[16];
    uint16_t symbol[288];
    // Codes of up to kFastBits bits by their bits as read (first bit lowest):
    // symbol | length << 12, or 0.
    uint16_t fast[1 << kFastBits];
};

// Canonical code from lengths; false when over-subscribed, or incomplete
// with more than one code.
bool Build(Huffman& h, const uint8_t* lengths, int n) {
    std::memset(h.count, 0, sizeof h.count);
    std::memset(h.fast, 0, sizeof h.fast);
    for (int i = 0; i < n; ++i) h.count[lengths[i]]++;
    // No codes at all is accepted, as a block of literals needs no distances. With the tables
    // zeroed, any attempt to decode gives -1.
    if (h.count[0] == n) return true;
    // left is the number of unused codes at the current length. Lengths 1, 2, 2 give 1 and then 0,
    // a complete code; three codes of length 1 give -1.
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;
    }
    uint16_t offs[16];
    offs[1] = 0;
    for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + h.count[len];
    for (int i = 0; i < n; ++i) {
        if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        // The first code of each length. Lengths 1, 2, 2 give 0 and then (0 + 1) << 1 = 2, so the
        // codes are 0, 10 and 11. count[0] is left out because it counts unused symbols.
        code = (code + h.count[len - 1] * (len > 1 ? 1u : 0u)) << 1;
        next[len] = code;
    }
    for (int i = 0; i < n; ++i) {
        const int len = lengths[i];
        if (len == 0 || len > kFastBits) continue;
        const uint32_t c = next[len]++;
        // Codes arrive with their highest bit first, while BitReader puts the first bit lowest, so
        // the index needs the bits reversed.
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
        // Fills every index whose low bits are this code, whatever follows it. Code 10 becomes 01
        // and takes the entries 1, 5, 9 up to 509.
        for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len) {
            h.fast[fill] = static_cast<uint16_t>(i | len << 12);
        }
    }
    return left == 0 || n - h.count[0] == 1;
}

int Decode(BitReader& bits, const Huffman& h) {
    const uint16_t entry = h.fast[bits.Look(kFastBits)];
    // The lookup may have matched on zeros past the end of the data, so the code counts only if
    // all its bits are held.
    if (entry != 0 && (entry >> 12) <= bits.Held()) {
        bits.Drop(entry >> 12);
        return entry & 0x0FFF;
    }
    // Slow path, bit by bit from the start of the code, since Look took nothing. first is the
    // lowest code of the current length and index its place in symbol. With lengths 1, 2, 2, the
    // bits 1 1 reach length 2 with code 3, first 2 and index 1, giving symbol[2].
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        uint32_t bit = 0;
        if (!bits.Bits(1, bit)) return -1;
        code |= static_cast<int>(bit);
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    // Fifteen bits matched no code.
    return -1;
}

// Walks one deflate stream without keeping its output; counts the bytes it
// would produce and checks every distance against them.
bool Inflate(BitReader& bits, uint64_t& produced) {
    static const uint16_t kLengthBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                             35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint32_t kDistanceBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                               6145, 8193, 12289, 16385, 24577};
    static const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // The order in which the lengths of the code-length code are sent. Those left out at the end
    // keep the zero that codeLengths starts with.
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    Huffman literals, distances;
    // Blocks until the final one; each block takes at least 3 bits.
    for (;;) {
        uint32_t last = 0, type = 0;
        if (!bits.Bits(1, last) || !bits.Bits(2, type)) return false;
        if (type == 0) {
            // A stored block begins at a byte boundary with its length and the complement of it: 5
            // is followed by 0xFFFA.
            bits.Align();
            uint32_t len = 0, nlen = 0;
            if (!bits.Bits(16, len) || !bits.Bits(16, nlen) || (len ^ 0xFFFF) != nlen) return false;
            if (!bits.Skip(len)) return false;
            produced += len;
        } else if (type == 1 || type == 2) {
            // Large enough for the 288 fixed lengths and for the 286 + 30 a dynamic block may
            // declare.
            uint8_t lengths[320];
            if (type == 1) {
                int i = 0;
                for (; i < 144; ++i) lengths[i] = 8;
                for (; i < 256; ++i) lengths[i] = 9;
                for (; i < 280; ++i) lengths[i] = 7;
                for (; i < 288; ++i) lengths[i] = 8;
                Build(literals, lengths, 288);
                for (i = 0; i < 30; ++i) lengths[i] = 5;
                // Build returns false here, because 30 codes of 5 bits leave two of the 32 unused.
                // The result is ignored: the tables are already filled by then.
                Build(distances, lengths, 30);
            } else {
                uint32_t hlit = 0, hdist = 0, hclen = 0;
                if (!bits.Bits(5, hlit) || !bits.Bits(5, hdist) || !bits.Bits(4, hclen)) return false;
                hlit += 257;
                hdist += 1;
                hclen += 4;
                if (hlit > 286 || hdist > 30) return false;
                uint8_t codeLengths[19] = {};
                for (uint32_t i = 0; i < hclen; ++i) {
                    uint32_t v = 0;
                    if (!bits.Bits(3, v)) return false;
                    codeLengths[kOrder[i]] = static_cast<uint8_t>(v);
                }
                Huffman lencode;
                if (!Build(lencode, codeLengths, 19)) return false;
                uint32_t index = 0;
                // Literal and distance lengths form one sequence, and a repeat may run from the
                // first set into the second.
                while (index < hlit + hdist) {
                    const int symbol = Decode(bits, lencode);
                    if (symbol < 0) return false;
                    if (symbol < 16) {
                        lengths[index++] = static_cast<uint8_t>(symbol);
                        continue;
                    }
                    uint8_t value = 0;
                    uint32_t repeat = 0;
                    if (symbol == 16) {
                        // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come
                        // first. 17 writes 3 to 10 zeros and 18 writes 11 to 138.
                        if (index == 0 || !bits.Bits(2, repeat)) return false;
                        value = lengths[index - 1];
                        repeat += 3;
                    } else if (symbol == 17) {
                        if (!bits.Bits(3, repeat)) return false;
                        repeat += 3;
                    } else {
                        if (!bits.Bits(7, repeat)) return false;
                        repeat += 11;
                    }
                    // Tested before the copy, which keeps index inside lengths.
                    if (index + repeat > hlit + hdist) return false;
                    while (repeat--) lengths[index++] = value;
                }
                // Without a code for the end-of-block symbol 256 the block could never finish.
                if (lengths[256] == 0) return false;
                if (!Build(literals, lengths, static_cast<int>(hlit))) return false;
                if (!Build(distances, lengths + hlit, static_cast<int>(hdist))) return false;
            }
            // Symbols until the end-of-block; each takes at least one bit.
            for (;;) {
                const int symbol = Decode(bits, literals);
                if (symbol < 0) return false;
                if (symbol < 256) {
                    ++produced;
                    continue;
                }
                if (symbol == 256) break;
                const int l = symbol - 257;
                // The fixed code also has symbols 286 and 287, which stand for no length and lie
                // past the tables.
                if (l >= 29) return false;
                uint32_t extra = 0;
                if (!bits.Bits(kLengthExtra[l], extra)) return false;
                // Example: symbol 265 has base 11 and one extra bit, so the length is 11 or 12.
                const uint32_t length = kLengthBase[l] + extra;
                const int d = Decode(bits, distances);
                if (d < 0 || d >= 30) return false;
                if (!bits.Bits(kDistanceExtra[d], extra)) return false;
                // A copy cannot reach back before the start of the output, so a stream that opens
                // with a copy fails here. This catches much random data that decodes by chance.
                if (kDistanceBase[d] + extra > produced) return false;
                produced += length;
            }
        } else {
            return false;
        }
        if (last) return true;
    }
}

}  // namespace

// gzip members: header, deflate data, CRC-32 and ISIZE. The deflate data is
// walked to its end (its output thrown away) and ISIZE must match the count.
// Members without a name that follow directly are part of the same file.
Measured MeasureGzip(Reader& r) {
    uint64_t pos = 0;
    Measured time;
    for (int member = 0; member < 1024; ++member) {
        const uint8_t* h = r.Peek(pos, 10);
        // The three highest flag bits are reserved and must be zero.
        if (!h || h[0] != 0x1F || h[1] != 0x8B || h[2] != 8 || (h[3] & 0xE0)) {
            if (member == 0) return NotThis();
            // What follows a complete member is not another one, so the file ends at pos, which
            // has not moved since.
            break;
        }
        const uint8_t flags = h[3];
        // A member that names its file is the start of another file; members
        // appended to a stream carry no name.
        if (member > 0 && (flags & 8)) break;
        // A zero time means none was recorded. Only the first member's counts.
        if (member == 0 && Le32(h + 4) != 0) {
            time.hasTime = true;
            time.time = Le32(h + 4);
        }
        const uint64_t start = pos;
        pos += 10;
        if (flags & 4) {
            const uint16_t extra = r.Le16At(pos);
            if (r.Failed() || !r.Within(pos, 2ull + extra)) return Broken(r.Limit(), "gz");
            pos += 2ull + extra;
        }
        // The name (flag 8) comes before the comment (flag 16), and each is present only if its
        // flag is set.
        for (int text = 0; text < 2; ++text) {
            if (!(flags & (text == 0 ? 8 : 16))) continue;
            // A zero-terminated name or comment, at most 64 KiB.
            for (int i = 0;; ++i) {
                const uint8_t* c = r.Peek(pos++, 1);
                if (!c) return Broken(r.Limit(), "gz");
                if (*c == 0) break;
                if (i == 65535) return member == 0 ? NotThis() : Broken(start, "gz");
            }
        }
        if (flags & 2) pos += 2;
        BitReader bits(r, pos);
        uint64_t produced = 0;
        if (!Inflate(bits, produced)) {
            // Damage in a later member cuts the file back to that member's start, keeping the
            // complete ones before it.
            if (member > 0) return Broken(start, "gz");
            return Broken(std::min<uint64_t>(bits.Position(), r.Limit()), "gz");
        }
        // Bytes the bit reader loaded past the stream are given back here, so that the trailer is
        // read from its true place.
        pos = bits.Position();
        const uint8_t* trailer = r.Peek(pos, 8);
        if (!trailer) return Broken(r.Limit(), "gz");
        // ISIZE is the length modulo 2^32, hence the cast: 4294967301 bytes are recorded as 5.
        if (Le32(trailer + 4) != static_cast<uint32_t>(produced)) return Broken(pos, "gz");
        pos += 8;
    }
    Measured m = Whole(pos, "gz");
    m.hasTime = time.hasTime;
    m.time = time.time;
    return m;
}

}  // namespace carve
