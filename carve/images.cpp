// Pictures: JPEG, PNG, GIF, BMP, and TIFF with the raw photo formats built on it.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "carve/measurers.h"

namespace carve {

namespace {

bool IsSofMarker(uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}


// In entropy-coded data: the first 0xFF in [p, end) that starts a marker
// (neither a stuffed 0xFF00, a restart marker nor a fill byte), or a 0xFF
// that is the last byte of the range (what follows it is not known here);
// end when there is neither. Most of a JPEG's bytes pass through this, so
// it looks at 16 bytes at a time where the processor allows.
const uint8_t* FindJpegMarker(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
#if defined(__SSE2__)
        const __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
        while (end - p >= 16) {
            const int mask =
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), all));
            if (mask != 0) {
                p += __builtin_ctz(static_cast<unsigned>(mask));
                break;
            }
            p += 16;
        }
        if (p == end) return end;
        if (*p != 0xFF) {
            const void* ff = std::memchr(p, 0xFF, static_cast<size_t>(end - p));
            if (ff == nullptr) return end;
            p = static_cast<const uint8_t*>(ff);
        }
#else
        const void* ff = std::memchr(p, 0xFF, static_cast<size_t>(end - p));
        if (ff == nullptr) return end;
        p = static_cast<const uint8_t*>(ff);
#endif
        if (p + 1 == end) return p;
        const uint8_t next = p[1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            p += 2;
        } else if (next == 0xFF) {
            p += 1;
        } else {
            return p;
        }
    }
    return end;
}

}  // namespace

// A JPEG is a chain of marker segments; after each start-of-scan comes
// entropy-coded data in which 0xFF is followed by 0x00 (a stuffed byte) or a
// restart marker, and any other marker ends the scan. The EXIF thumbnail is a
// complete JPEG inside the APP1 segment: skipping segments by their length
// never sees its end-of-image.
Measured MeasureJpeg(Reader& r) {
    const uint8_t* head = r.Peek(0, 3);
    if (!head || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return NotThis();
    bool sawFrame = false;
    bool sawScan = false;
    bool exifDone = false;
    Measured time;
    uint64_t pos = 2;
    // Every turn moves pos forward by at least two bytes, below the limit.
    for (;;) {
        const uint8_t* p = r.Peek(pos, 2);
        if (!p) return Broken(r.Limit(), "jpg");
        if (p[0] != 0xFF) return Broken(pos, "jpg");
        if (p[1] == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        const uint8_t code = p[1];
        if (code == 0xD9) {
            if (!sawFrame || !sawScan) return Broken(pos + 2, "jpg");
            Measured m = Whole(pos + 2, "jpg");
            m.hasTime = time.hasTime;
            m.time = time.time;
            return m;
        }
        if (code == 0x00 || code == 0xD8) return Broken(pos, "jpg");
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
            pos += 2;
            continue;
        }
        const uint8_t* lp = r.Peek(pos + 2, 2);
        if (!lp) return Broken(r.Limit(), "jpg");
        const uint16_t length = Be16(lp);
        if (length < 2) return Broken(pos, "jpg");
        uint64_t segmentEnd = 0;
        if (!EndWithin(pos + 2, length, r.Limit(), segmentEnd)) return Broken(r.Limit(), "jpg");
        if (code == 0xE1 && !exifDone && length >= 16) {
            const uint8_t* sig = r.Peek(pos + 4, 6);
            if (sig && std::memcmp(sig, "Exif\0\0", 6) == 0) {
                exifDone = true;
                const TiffFacts facts = WalkTiff(r, pos + 10, segmentEnd, false);
                time.hasTime = facts.hasTime;
                time.time = facts.time;
            }
        }
        if (IsSofMarker(code)) sawFrame = true;
        pos = segmentEnd;
        if (code != 0xDA) continue;
        if (!sawFrame) return Broken(pos, "jpg");
        sawScan = true;
        // The entropy-coded data, to the next marker that is not a restart.
        for (;;) {
            const uint8_t* data = nullptr;
            const size_t n = r.Chunk(pos, data);
            if (n == 0) return Broken(r.Limit(), "jpg");
            const uint8_t* ff = FindJpegMarker(data, data + n);
            if (ff == data + n) {
                pos += n;
                continue;
            }
            pos += static_cast<size_t>(ff - data);
            if (ff + 1 < data + n) break;  // a marker inside the chunk
            // 0xFF as the chunk's last byte: what follows decides.
            const uint8_t* next = r.Peek(pos + 1, 1);
            if (!next) return Broken(r.Limit(), "jpg");
            if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
                pos += 2;
                continue;
            }
            if (*next == 0xFF) {
                ++pos;
                continue;
            }
            break;
        }
    }
}

// Chunks of length, type, data and CRC, IHDR first and IEND last.
Measured MeasurePng(Reader& r) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const uint8_t* head = r.Peek(0, 16);
    if (!head || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return NotThis();
    uint64_t pos = 8;
    for (;;) {  // each chunk moves pos by at least 12 bytes
        const uint8_t* c = r.Peek(pos, 8);
        if (!c) return Broken(r.Limit(), "png");
        const uint32_t length = Be32(c);
        for (int i = 4; i < 8; ++i) {
            const uint8_t b = c[i];
            if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) return Broken(pos, "png");
        }
        if (length > 0x7FFFFFFFu) return Broken(pos, "png");
        const bool end = std::memcmp(c + 4, "IEND", 4) == 0;
        uint64_t chunkEnd = 0;
        if (!EndWithin(pos, 12ull + length, r.Limit(), chunkEnd)) return Broken(r.Limit(), "png");
        pos = chunkEnd;
        if (end) return Whole(pos, "png");
    }
}

namespace {

// Skips a chain of GIF data sub-blocks (a size byte, that many bytes; size 0
// ends it). False when the chain runs past the limit.
bool SkipSubBlocks(Reader& r, uint64_t& pos) {
    for (;;) {  // each sub-block moves pos by at least one byte
        const uint8_t* s = r.Peek(pos, 1);
        if (!s) return false;
        const uint8_t size = *s;
        ++pos;
        if (size == 0) return true;
        if (!r.Within(pos, size)) return false;
        pos += size;
    }
}

}  // namespace

// Header, logical screen, optional global colour table, then images and
// extensions to the trailer byte 0x3B.
Measured MeasureGif(Reader& r) {
    const uint8_t* head = r.Peek(0, 13);
    if (!head || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0)) return NotThis();
    uint64_t pos = 13;
    if (head[10] & 0x80) pos += 3u << ((head[10] & 7) + 1);
    bool sawImage = false;
    for (;;) {
        const uint8_t* b = r.Peek(pos, 1);
        if (!b) return Broken(r.Limit(), "gif");
        const uint8_t kind = *b;
        if (kind == 0x3B) {
            if (!sawImage) return Broken(pos + 1, "gif");
            return Whole(pos + 1, "gif");
        }
        if (kind == 0x21) {
            pos += 2;
            if (!SkipSubBlocks(r, pos)) return Broken(r.Limit(), "gif");
        } else if (kind == 0x2C) {
            const uint8_t* d = r.Peek(pos, 10);
            if (!d) return Broken(r.Limit(), "gif");
            pos += 10;
            if (d[9] & 0x80) pos += 3u << ((d[9] & 7) + 1);
            const uint8_t* codeSize = r.Peek(pos, 1);
            if (!codeSize) return Broken(r.Limit(), "gif");
            if (*codeSize < 1 || *codeSize > 12) return Broken(pos, "gif");
            ++pos;
            if (!SkipSubBlocks(r, pos)) return Broken(r.Limit(), "gif");
            sawImage = true;
        } else {
            return Broken(pos, "gif");
        }
    }
}

// The file header's size, checked against the pixel array an uncompressed
// bitmap must hold.
Measured MeasureBmp(Reader& r) {
    const uint8_t* h = r.Peek(0, 30);
    if (!h || h[0] != 'B' || h[1] != 'M') return NotThis();
    const uint32_t fileSize = Le32(h + 2);
    const uint32_t dataOffset = Le32(h + 10);
    const uint32_t dibSize = Le32(h + 14);
    uint64_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    if (dibSize == 12) {
        width = Le16(h + 18);
        height = Le16(h + 20);
        bits = Le16(h + 24);
    } else if (dibSize == 40 || dibSize == 52 || dibSize == 56 || dibSize == 64 || dibSize == 108 || dibSize == 124) {
        const uint8_t* i = r.Peek(0, 34);
        if (!i) return NotThis();
        width = Le32(i + 18);
        const int32_t signedHeight = static_cast<int32_t>(Le32(i + 22));
        height = signedHeight < 0 ? 0ull - static_cast<int64_t>(signedHeight) : static_cast<uint64_t>(signedHeight);
        bits = Le16(i + 28);
        compression = Le32(i + 30);
    } else {
        return NotThis();
    }
    if (width == 0 || height == 0 || width > 0xFFFFFF || height > 0xFFFFFF) return NotThis();
    if (dataOffset < 14 + dibSize) return NotThis();
    uint64_t needed = 0;
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint64_t stride = (width * bits + 31) / 32 * 4;
        needed = dataOffset + stride * height;
    }
    uint64_t size = fileSize;
    if (size == 0) size = needed;
    if (size <= dataOffset || size < needed) return Broken(std::min<uint64_t>(std::max<uint64_t>(needed, dataOffset), r.Limit()), "bmp");
    if (!r.Within(0, size)) return Broken(r.Limit(), "bmp");
    return Whole(size, "bmp");
}

namespace {

uint32_t TiffTypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// One array-valued tag: where its values lie and how they are read.
struct TiffArray {
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t at = 0;  // absolute offset of the first value
    bool present = false;
};

class TiffWalker {
public:
    TiffWalker(Reader& r, uint64_t base, uint64_t end, bool big) : r_(r), base_(base), end_(end), big_(big) {}

    uint16_t U16(uint64_t at) { return big_ ? r_.Be16At(at) : r_.Le16At(at); }
    uint32_t U32(uint64_t at) { return big_ ? r_.Be32At(at) : r_.Le32At(at); }
    uint32_t Value(const TiffArray& a, uint32_t i) {
        return a.type == 3 ? U16(a.at + 2ull * i) : U32(a.at + 4ull * i);
    }

    // Extends the furthest end by [offset, offset + length) relative to base;
    // false when that range leaves [base, end).
    bool Use(uint64_t offset, uint64_t length) {
        uint64_t stop = 0;
        if (!EndWithin(base_, offset, end_, stop) || !EndWithin(stop, length, end_, stop)) return false;
        furthest_ = std::max(furthest_, stop);
        return true;
    }

    // Offsets paired with byte counts (strips, tiles): the furthest end.
    bool UsePairs(const TiffArray& offsets, const TiffArray& counts) {
        if (!offsets.present || !counts.present) return true;
        const uint32_t n = std::min<uint32_t>(std::min(offsets.count, counts.count), kMaxPieces);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t o = Value(offsets, i);
            const uint32_t c = Value(counts, i);
            if (r_.Failed()) return false;
            if (!Use(o, c)) return false;
        }
        return true;
    }

    uint64_t furthest_ = 0;
    Reader& r_;
    uint64_t base_;
    uint64_t end_;
    bool big_;
    static constexpr uint32_t kMaxPieces = 65536;
};

}  // namespace

TiffFacts WalkTiff(Reader& r, uint64_t base, uint64_t end, bool followData) {
    TiffFacts facts;
    const uint8_t* h = r.Peek(base, 16);
    if (!h || end < base + 16) return facts;
    const bool little = h[0] == 'I' && h[1] == 'I';
    const bool big = h[0] == 'M' && h[1] == 'M';
    if (!little && !big) return facts;
    const uint16_t magic = big ? Be16(h + 2) : Le16(h + 2);
    const char* extension = "tif";
    if (magic == 0x4F52 || magic == 0x5352) extension = "orf";      // "RO", "RS" after the byte order
    else if (magic == 0x0055) extension = "rw2";
    else if (magic != 42) return facts;
    if (little && h[8] == 'C' && h[9] == 'R') extension = "cr2";
    facts.extension = extension;
    TiffWalker w(r, base, end, big);
    const uint32_t first = big ? Be32(h + 4) : Le32(h + 4);
    if (first < 8 || !w.Use(0, 8)) return facts;

    constexpr int kMaxIfds = 64;
    uint32_t queue[kMaxIfds];
    int queued = 0;
    queue[queued++] = first;
    bool dng = false;
    char make[8] = {};
    for (int at = 0; at < queued; ++at) {  // at most kMaxIfds directories, none twice
        const uint64_t ifd = queue[at];
        const uint16_t count = w.U16(base + ifd);
        if (r.Failed()) {
            facts.cut = !r.Within(base + ifd, 2);
            return facts;
        }
        if (count == 0 || count > 4096) return facts;
        if (!w.Use(ifd, 2ull + 12ull * count + 4)) {
            facts.cut = true;
            return facts;
        }
        TiffArray strips, stripCounts, tiles, tileCounts;
        uint32_t previewOffset = 0, previewLength = 0;
        auto push = [&](uint32_t offset) {
            if (offset < 8 || queued >= kMaxIfds) return;
            for (int i = 0; i < queued; ++i) if (queue[i] == offset) return;
            queue[queued++] = offset;
        };
        for (uint32_t e = 0; e < count; ++e) {
            const uint64_t entry = base + ifd + 2 + 12ull * e;
            const uint16_t tag = w.U16(entry);
            const uint16_t type = w.U16(entry + 2);
            const uint32_t n = w.U32(entry + 4);
            if (r.Failed()) return facts;
            const uint32_t unit = TiffTypeSize(type);
            if (unit == 0) continue;
            const uint64_t bytes = static_cast<uint64_t>(n) * unit;
            uint64_t valueAt = entry + 8;
            if (bytes > 4) {
                const uint32_t offset = w.U32(entry + 8);
                // A value outside the file is a damaged entry in an EXIF block,
                // a cut file at the top level.
                if (!w.Use(offset, bytes)) {
                    if (!followData) continue;
                    facts.cut = true;
                    return facts;
                }
                valueAt = base + offset;
            }
            TiffArray array{type, n, valueAt, type == 3 || type == 4 || type == 13};
            switch (tag) {
                case 0x0111: strips = array; break;
                case 0x0117: stripCounts = array; break;
                case 0x0144: tiles = array; break;
                case 0x0145: tileCounts = array; break;
                case 0x0201: previewOffset = array.present && n == 1 ? w.Value(array, 0) : 0; break;
                case 0x0202: previewLength = array.present && n == 1 ? w.Value(array, 0) : 0; break;
                case 0x8769: case 0x8825: case 0xA005:
                    if (array.present && n == 1) push(w.Value(array, 0));
                    break;
                case 0x014A:
                    if (array.present) {
                        for (uint32_t i = 0; i < n && i < kMaxIfds; ++i) push(w.Value(array, i));
                    }
                    break;
                case 0x010F:
                    if (type == 2 && r.Within(valueAt, std::min<uint64_t>(bytes, 7))) {
                        r.Copy(valueAt, make, static_cast<size_t>(std::min<uint64_t>(bytes, 7)));
                    }
                    break;
                case 0xC612: dng = true; break;
                case 0x9003:
                    if (type == 2 && bytes >= 19 && !facts.hasTime) {
                        const uint8_t* text = r.Peek(valueAt, 19);
                        if (text) facts.hasTime = ParseExifTime(text, 19, facts.time);
                    }
                    break;
                default: break;
            }
            if (r.Failed()) return facts;
        }
        push(w.U32(base + ifd + 2 + 12ull * count));
        if (r.Failed()) return facts;
        if (followData) {
            if (!w.UsePairs(strips, stripCounts) || !w.UsePairs(tiles, tileCounts) ||
                (previewOffset != 0 && previewLength != 0 && !w.Use(previewOffset, previewLength))) {
                facts.cut = true;
                return facts;
            }
        }
    }
    if (extension == std::string_view("tif")) {
        if (dng) extension = "dng";
        else if (std::memcmp(make, "NIKON", 5) == 0) extension = "nef";
        else if (std::memcmp(make, "SONY", 4) == 0) extension = "arw";
    }
    facts.valid = true;
    facts.end = w.furthest_;
    facts.extension = extension;
    return facts;
}

Measured MeasureTiff(Reader& r) {
    const uint8_t* h = r.Peek(0, 8);
    if (!h) return NotThis();
    const TiffFacts facts = WalkTiff(r, 0, r.Limit(), true);
    if (!facts.valid) {
        // A header that reads as TIFF whose directories or data leave the
        // limit: a cut file. Anything else is not a TIFF.
        if (facts.cut) return Broken(r.Limit(), facts.extension);
        return NotThis();
    }
    Measured m = Whole(facts.end, facts.extension);
    m.hasTime = facts.hasTime;
    m.time = facts.time;
    return m;
}

}  // namespace carve
