// Sound and video containers: RIFF, ISO media, Matroska/WebM, MP3, FLAC, Ogg.
#include <algorithm>
#include <cstring>
#include <memory>

#include "carve/measurers.h"

namespace carve {

namespace {

bool IsFourCc(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    }
    return true;
}

// Walks RIFF chunks (id, little-endian size, data padded to even) from pos
// while they are well formed and below stop. Answers where the walk ended.
uint64_t WalkRiffChunks(Reader& r, uint64_t pos, uint64_t stop, bool& cut) {
    cut = false;
    while (pos < stop) {  // each chunk moves pos by at least 8 bytes
        const uint8_t* c = r.Peek(pos, 8);
        if (!c) {
            cut = true;
            return pos;
        }
        if (!IsFourCc(c)) return pos;
        const uint64_t size = Le32(c + 4);
        uint64_t end = 0;
        if (!EndWithin(pos, 8 + size + (size & 1), r.Limit(), end)) {
            cut = true;
            return pos;
        }
        pos = end;
    }
    return pos;
}

}  // namespace

// The RIFF size covers the form; its chunks must fill it. An AVI larger than
// the first RIFF continues in "RIFF....AVIX" forms that follow directly.
Measured MeasureRiff(Reader& r) {
    const uint8_t* h = r.Peek(0, 12);
    if (!h || std::memcmp(h, "RIFF", 4) != 0 || !IsFourCc(h + 8)) return NotThis();
    const char* extension = "riff";
    if (std::memcmp(h + 8, "WAVE", 4) == 0) extension = "wav";
    else if (std::memcmp(h + 8, "AVI ", 4) == 0) extension = "avi";
    else if (std::memcmp(h + 8, "WEBP", 4) == 0) extension = "webp";
    else if (std::memcmp(h + 8, "ACON", 4) == 0) extension = "ani";
    const bool avi = std::memcmp(h + 8, "AVI ", 4) == 0;
    const uint32_t declared = Le32(h + 4);
    if (declared < 4 || declared == 0xFFFFFFFFu) {
        // A size left open by a writer that never finished: what the chunks show.
        bool cut = false;
        return Broken(WalkRiffChunks(r, 12, r.Limit(), cut), extension);
    }
    uint64_t end = 0;
    if (!EndWithin(0, 8ull + declared, r.Limit(), end)) return Broken(r.Limit(), extension);
    bool cut = false;
    const uint64_t walked = WalkRiffChunks(r, 12, end, cut);
    if (walked != end && walked != end + 1) return Broken(std::min(walked, end), extension);
    end = walked;
    if (avi) {
        for (int i = 0; i < 4096; ++i) {
            const uint8_t* x = r.Peek(end, 12);
            if (!x || std::memcmp(x, "RIFF", 4) != 0 || std::memcmp(x + 8, "AVIX", 4) != 0) break;
            const uint32_t size = Le32(x + 4);
            uint64_t next = 0;
            if (size < 4 || !EndWithin(end, 8ull + size, r.Limit(), next)) return Broken(r.Limit(), extension);
            end = next;
        }
    }
    return Whole(end, extension);
}

namespace {

bool IsTopLevelBox(const uint8_t* t) {
    static const char kTypes[][5] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "meta", "pdin",
                                     "moof", "mfra", "styp", "sidx", "ssix", "prft", "emsg", "pnot", "udta",
                                     "jumb", "PICT"};
    for (const auto& k : kTypes) {
        if (std::memcmp(t, k, 4) == 0) return true;
    }
    return false;
}

const char* IsoExtension(const uint8_t* ftyp, uint32_t ftypSize) {
    auto brand = [&](const char* b) { return std::memcmp(ftyp + 8, b, 4) == 0; };
    if (brand("qt  ")) return "mov";
    if (brand("M4A ") || brand("M4B ") || brand("M4P ")) return "m4a";
    if (brand("M4V ") || brand("M4VH") || brand("M4VP")) return "m4v";
    if (std::memcmp(ftyp + 8, "3gp", 3) == 0 || std::memcmp(ftyp + 8, "3gs", 3) == 0) return "3gp";
    if (std::memcmp(ftyp + 8, "3g2", 3) == 0) return "3g2";
    if (brand("crx ")) return "cr3";
    if (brand("avif") || brand("avis")) return "avif";
    if (brand("heic") || brand("heix") || brand("hevc") || brand("hevx") || brand("heim") || brand("heis"))
        return "heic";
    if (brand("mif1") || brand("msf1")) {
        // A generic image brand: the compatible brands say which coding.
        for (uint32_t at = 16; at + 4 <= ftypSize; at += 4) {
            if (std::memcmp(ftyp + at, "avif", 4) == 0) return "avif";
            if (std::memcmp(ftyp + at, "heic", 4) == 0 || std::memcmp(ftyp + at, "heix", 4) == 0) return "heic";
        }
        return "heic";
    }
    return "mp4";
}

// The movie header's creation time (seconds since 1904) inside moov.
bool MovieTime(Reader& r, uint64_t moov, uint64_t end, int64_t& out) {
    uint64_t pos = moov + 8;
    for (int i = 0; i < 256 && pos < end; ++i) {
        const uint8_t* b = r.Peek(pos, 20);
        if (!b) return false;
        const uint32_t size = Be32(b);
        if (size < 8 || end - pos < size) return false;
        if (std::memcmp(b + 4, "mvhd", 4) == 0) {
            uint64_t created = 0;
            if (b[8] == 0) {
                created = Be32(b + 12);
            } else if (b[8] == 1) {
                const uint8_t* w = r.Peek(pos, 20);
                if (!w) return false;
                created = Be64(w + 12);
            } else {
                return false;
            }
            constexpr uint64_t kFrom1904 = 2082844800ull;
            if (created <= kFrom1904 || created > kFrom1904 + 253402300799ull) return false;
            out = static_cast<int64_t>(created - kFrom1904);
            return true;
        }
        pos += size;
    }
    return false;
}

}  // namespace

// Top-level boxes follow each other while their types are ones a file holds
// at the top; the first that is not ends the file.
Measured MeasureIsoMedia(Reader& r) {
    const uint8_t* f = r.Peek(0, 16);
    if (!f || std::memcmp(f + 4, "ftyp", 4) != 0) return NotThis();
    const uint32_t ftypSize = Be32(f);
    if (ftypSize < 16 || ftypSize > 1024) return NotThis();
    const uint8_t* ftyp = r.Peek(0, ftypSize);
    if (!ftyp) return NotThis();
    const char* extension = IsoExtension(ftyp, ftypSize);
    bool sawMovie = false, sawData = false;
    Measured time;
    uint64_t pos = 0;
    for (;;) {  // each box moves pos by at least 8 bytes
        if (pos == r.Limit()) break;
        const uint8_t* b = r.Peek(pos, 8);
        if (!b) break;
        // A second ftyp is the start of the next file.
        if (!IsTopLevelBox(b + 4) || (pos != 0 && std::memcmp(b + 4, "ftyp", 4) == 0)) break;
        uint64_t size = Be32(b);
        if (size == 1) {
            const uint8_t* big = r.Peek(pos, 16);
            if (!big) return Broken(r.Limit(), extension);
            size = Be64(big + 8);
            if (size < 16) return Broken(pos, extension);
        } else if (size == 0) {
            // "To the end of the file": the end is nowhere in the structure.
            return Broken(std::min<uint64_t>(pos + 8, r.Limit()), extension);
        } else if (size < 8) {
            break;
        }
        uint64_t end = 0;
        if (!EndWithin(pos, size, r.Limit(), end)) return Broken(r.Limit(), extension);
        if (std::memcmp(b + 4, "moov", 4) == 0) {
            sawMovie = true;
            if (!time.hasTime) time.hasTime = MovieTime(r, pos, end, time.time);
        } else if (std::memcmp(b + 4, "meta", 4) == 0 || std::memcmp(b + 4, "moof", 4) == 0) {
            sawMovie = true;
        } else if (std::memcmp(b + 4, "mdat", 4) == 0) {
            sawData = true;
        }
        pos = end;
    }
    if (!sawMovie || !sawData) return Broken(pos, extension);
    Measured m = Whole(pos, extension);
    m.hasTime = time.hasTime;
    m.time = time.time;
    return m;
}

namespace {

constexpr uint64_t kUnknownSize = ~0ull;

// An EBML element header at pos: its ID (with the length marker kept), the
// size of its data (kUnknownSize when all its bits are set) and the header's
// length. False when the bytes are no element header.
bool EbmlHeader(Reader& r, uint64_t pos, uint32_t& id, uint64_t& size, uint32_t& headerLength) {
    const uint8_t* p = r.Peek(pos, 12);
    uint8_t local[12] = {};
    if (!p) {
        // Near the limit: take what is there.
        size_t n = 0;
        while (n < 12 && r.Peek(pos + n, 1)) {
            local[n] = *r.Peek(pos + n, 1);
            ++n;
        }
        if (n < 2) return false;
        p = local;
    }
    const uint8_t first = p[0];
    if (first == 0) return false;
    uint32_t idLength = 1;
    while (!(first & (0x80 >> (idLength - 1)))) ++idLength;
    if (idLength > 4) return false;
    id = 0;
    for (uint32_t i = 0; i < idLength; ++i) id = id << 8 | p[i];
    const uint8_t s = p[idLength];
    if (s == 0) return false;
    uint32_t sizeLength = 1;
    while (!(s & (0x80 >> (sizeLength - 1)))) ++sizeLength;
    uint64_t value = s & (0xFF >> sizeLength);
    bool allOnes = value == (0xFFu >> sizeLength);
    for (uint32_t i = 1; i < sizeLength; ++i) {
        value = value << 8 | p[idLength + i];
        if (p[idLength + i] != 0xFF) allOnes = false;
    }
    size = allOnes ? kUnknownSize : value;
    headerLength = idLength + sizeLength;
    return true;
}

bool IsSegmentChild(uint32_t id) {
    switch (id) {
        case 0x114D9B74: case 0x1549A966: case 0x1654AE6B: case 0x1F43B675: case 0x1C53BB6B:
        case 0x1941A469: case 0x1043A770: case 0x1254C367: case 0xEC: case 0xBF:
            return true;
        default:
            return false;
    }
}

bool IsClusterChild(uint32_t id) {
    switch (id) {
        case 0xE7: case 0xA7: case 0xAB: case 0xA3: case 0xA0: case 0x5854: case 0xAF: case 0xEC: case 0xBF:
            return true;
        default:
            return false;
    }
}

// DateUTC in the segment's Info: nanoseconds since 2001-01-01 UTC.
bool InfoTime(Reader& r, uint64_t pos, uint64_t end, int64_t& out) {
    for (int i = 0; i < 256 && pos < end; ++i) {
        uint32_t id = 0, length = 0;
        uint64_t size = 0;
        if (!EbmlHeader(r, pos, id, size, length) || size == kUnknownSize || end - pos - length < size) return false;
        if (id == 0x4461 && size == 8) {
            const uint8_t* v = r.Peek(pos + length, 8);
            if (!v) return false;
            const int64_t ns = static_cast<int64_t>(Be64(v));
            out = 978307200 + ns / 1000000000;
            return true;
        }
        pos += length + size;
    }
    return false;
}

}  // namespace

// The EBML header, then one Segment. A segment of known size ends where its
// size says and its children must fill it; one of unknown size (a live
// recording) ends where the elements stop being segment or cluster children.
Measured MeasureMatroska(Reader& r) {
    uint32_t id = 0, length = 0;
    uint64_t size = 0;
    if (!EbmlHeader(r, 0, id, size, length) || id != 0x1A45DFA3 || size == kUnknownSize || size > 4096)
        return NotThis();
    const char* extension = "mkv";
    uint64_t pos = length;
    const uint64_t headerEnd = length + size;
    if (!r.Within(0, headerEnd)) return Broken(r.Limit(), extension);
    for (int i = 0; i < 64 && pos < headerEnd; ++i) {
        uint32_t childId = 0, childLength = 0;
        uint64_t childSize = 0;
        if (!EbmlHeader(r, pos, childId, childSize, childLength) || childSize > 4096) return NotThis();
        if (childId == 0x4282) {
            const uint8_t* t = r.Peek(pos + childLength, static_cast<size_t>(childSize));
            if (t && childSize >= 4 && std::memcmp(t, "webm", 4) == 0) extension = "webm";
            else if (!t || childSize < 8 || std::memcmp(t, "matroska", 8) != 0) return NotThis();
        }
        pos += childLength + childSize;
    }
    pos = headerEnd;
    if (!EbmlHeader(r, pos, id, size, length) || id != 0x18538067) return Broken(headerEnd, extension);
    const uint64_t dataStart = pos + length;
    uint64_t segmentEnd = r.Limit();
    const bool known = size != kUnknownSize;
    if (known && !EndWithin(dataStart, size, r.Limit(), segmentEnd)) return Broken(r.Limit(), extension);
    Measured time;
    bool sawCluster = false;
    pos = dataStart;
    while (pos < segmentEnd) {  // each element moves pos by at least its header
        if (!EbmlHeader(r, pos, id, size, length) || !IsSegmentChild(id)) {
            if (known) return Broken(pos, extension);
            break;
        }
        const uint64_t data = pos + length;
        if (size == kUnknownSize) {
            if (id != 0x1F43B675) return Broken(pos, extension);
            // A cluster of unknown size ends at the first element that is not
            // a cluster child.
            sawCluster = true;
            pos = data;
            while (pos < segmentEnd) {
                uint32_t childId = 0, childLength = 0;
                uint64_t childSize = 0;
                if (!EbmlHeader(r, pos, childId, childSize, childLength) || !IsClusterChild(childId)) break;
                uint64_t end = 0;
                if (childSize == kUnknownSize || !EndWithin(pos + childLength, childSize, segmentEnd, end))
                    return Broken(segmentEnd == r.Limit() ? r.Limit() : pos, extension);
                pos = end;
            }
            continue;
        }
        uint64_t end = 0;
        if (!EndWithin(data, size, segmentEnd, end)) {
            return Broken(known ? pos : r.Limit(), extension);
        }
        if (id == 0x1F43B675) sawCluster = true;
        if (id == 0x1549A966 && !time.hasTime) time.hasTime = InfoTime(r, data, end, time.time);
        pos = end;
    }
    if (!sawCluster) return Broken(pos, extension);
    Measured m = Whole(pos, extension);
    m.hasTime = time.hasTime;
    m.time = time.time;
    return m;
}

uint32_t Mp3FrameLength(const uint8_t* h) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (h[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[3] & 3) == 2)
        return 0;
    static const uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2 and 2.5, I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2 and 2.5, II and III
    };
    static const uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool one = version == 3;
    const int row = one ? 3 - layer : (layer == 3 ? 3 : 4);
    const uint32_t bitrate = kBitrates[row][bitrateIndex] * 1000u;
    const uint32_t rate = kRates[version][rateIndex];
    if (layer == 3) return (12 * bitrate / rate + padding) * 4;
    if (layer == 1 && !one) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

namespace {

// The first frame of an encoder's file may carry a Xing or Info header after
// its side information (9, 17 or 32 bytes): such a frame later in a stream is
// the start of the next file.
bool IsInfoFrame(Reader& r, uint64_t pos) {
    const uint8_t* f = r.Peek(pos, 40);
    if (!f) return false;
    for (const size_t at : {13u, 21u, 36u}) {
        if (std::memcmp(f + at, "Xing", 4) == 0 || std::memcmp(f + at, "Info", 4) == 0) return true;
    }
    return false;
}

}  // namespace

// An ID3v2 tag, then MPEG audio frames of one version, layer and sample rate
// while a frame header follows each, then an ID3v1 tag if one follows.
Measured MeasureMp3(Reader& r) {
    uint64_t pos = 0;
    const uint8_t* h = r.Peek(0, 10);
    if (!h) return NotThis();
    const bool tagged = std::memcmp(h, "ID3", 3) == 0;
    if (tagged) {
        if (h[3] < 2 || h[3] > 4 || (h[6] | h[7] | h[8] | h[9]) & 0x80) return NotThis();
        const uint64_t size = static_cast<uint64_t>(h[6]) << 21 | h[7] << 14 | h[8] << 7 | h[9];
        if (!EndWithin(10, size + ((h[5] & 0x10) ? 10 : 0), r.Limit(), pos)) return Broken(r.Limit(), "mp3");
    }
    uint32_t frames = 0;
    uint8_t shape[2] = {};
    for (;;) {  // each frame moves pos by at least 21 bytes
        const uint8_t* f = r.Peek(pos, 4);
        if (!f) break;
        const uint32_t length = Mp3FrameLength(f);
        if (length == 0) break;
        // The version, layer and sample rate bits stay the same in one stream.
        if (frames == 0) {
            shape[0] = f[1] & 0xFE;
            shape[1] = f[2] & 0x0C;
        } else if ((f[1] & 0xFE) != shape[0] || (f[2] & 0x0C) != shape[1] || IsInfoFrame(r, pos)) {
            break;
        }
        uint64_t end = 0;
        if (!EndWithin(pos, length, r.Limit(), end)) return Broken(r.Limit(), "mp3");
        pos = end;
        ++frames;
    }
    if (frames < 2) return tagged ? Broken(pos, "mp3") : NotThis();
    const uint8_t* tag = r.Peek(pos, 3);
    if (tag && std::memcmp(tag, "TAG", 3) == 0 && r.Within(pos, 128)) pos += 128;
    return Whole(pos, "mp3");
}

namespace {

// A FLAC frame header at p (at most 16 bytes readable from there): its length
// and the number of samples the frame holds; false unless the CRC-8 holds.
bool FlacFrameHeader(const uint8_t* p, size_t available, uint32_t streamBlock, size_t& length, uint32_t& samples) {
    if (available < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0F;
    if (blockCode == 0 || rateCode == 15 || (p[3] >> 4) > 10 || ((p[3] >> 1) & 7) == 3 || (p[3] & 1)) return false;
    size_t at = 4;
    // The frame or sample number, UTF-8 coded (up to 7 bytes).
    const uint8_t lead = p[at];
    int extra = 0;
    if (lead < 0x80) extra = 0;
    else if ((lead & 0xE0) == 0xC0) extra = 1;
    else if ((lead & 0xF0) == 0xE0) extra = 2;
    else if ((lead & 0xF8) == 0xF0) extra = 3;
    else if ((lead & 0xFC) == 0xF8) extra = 4;
    else if ((lead & 0xFE) == 0xFC) extra = 5;
    else if (lead == 0xFE) extra = 6;
    else return false;
    ++at;
    for (int i = 0; i < extra; ++i, ++at) {
        if (at >= available || (p[at] & 0xC0) != 0x80) return false;
    }
    if (blockCode == 1) samples = 192;
    else if (blockCode <= 5) samples = 576u << (blockCode - 2);
    else if (blockCode >= 8) samples = 256u << (blockCode - 8);
    else if (blockCode == 6) {
        if (at + 1 > available) return false;
        samples = p[at] + 1u;
        at += 1;
    } else {
        if (at + 2 > available) return false;
        samples = Be16(p + at) + 1u;
        at += 2;
    }
    if (rateCode == 12) at += 1;
    else if (rateCode == 13 || rateCode == 14) at += 2;
    if (at + 1 > available) return false;
    if (FlacCrc8(p, at) != p[at]) return false;
    (void)streamBlock;
    length = at + 1;
    return true;
}

}  // namespace

// Metadata blocks, then frames. A frame ends where the CRC-16 over it comes
// to zero and the next frame's header (with its CRC-8) follows; the stream
// ends with the frame that completes STREAMINFO's sample count, at the first
// place past the smallest frame size where its CRC-16 checks.
Measured MeasureFlac(Reader& r) {
    const uint8_t* h = r.Peek(0, 42);
    if (!h || std::memcmp(h, "fLaC", 4) != 0 || (h[4] & 0x7F) != 0 || Be24(h + 5) != 34) return NotThis();
    const uint8_t* info = h + 8;
    const uint32_t minFrame = Be24(info + 4);
    const uint32_t maxFrame = Be24(info + 7);
    const uint64_t total = static_cast<uint64_t>(info[13] & 0x0F) << 32 | Be32(info + 14);
    uint64_t pos = 4;
    for (int i = 0; i < 4096; ++i) {
        const uint8_t* b = r.Peek(pos, 4);
        if (!b) return Broken(r.Limit(), "flac");
        if ((b[0] & 0x7F) == 127) return Broken(pos, "flac");
        uint64_t end = 0;
        if (!EndWithin(pos, 4ull + Be24(b + 1), r.Limit(), end)) return Broken(r.Limit(), "flac");
        pos = end;
        if (b[0] & 0x80) break;
        if (i == 4095) return Broken(pos, "flac");
    }
    const uint64_t frameCap = maxFrame != 0 ? maxFrame + 16ull : 16ull << 20;
    uint64_t samples = 0;
    uint32_t frames = 0;
    for (;;) {  // each frame moves pos forward by its length
        const uint8_t* fh = r.Peek(pos, 16);
        size_t headerLength = 0;
        uint32_t frameSamples = 0;
        if (!fh) {
            // Fewer than 16 bytes before the limit.
            return frames ? Broken(pos, "flac") : Broken(r.Limit(), "flac");
        }
        if (!FlacFrameHeader(fh, 16, 0, headerLength, frameSamples)) {
            if (frames != 0 && total == 0) return Whole(pos, "flac");
            return Broken(pos, "flac");
        }
        const bool last = total != 0 && samples + frameSamples >= total;
        uint16_t crc = 0;
        uint64_t q = pos;
        uint64_t frameEnd = 0;
        while (frameEnd == 0) {
            const uint8_t* data = nullptr;
            const size_t n = r.Chunk(q, data);
            if (n == 0) return Broken(r.Limit(), "flac");
            size_t i = 0;
            bool check = false;
            for (; i < n; ++i) {
                crc = FlacCrc16Step(crc, data[i]);
                // STREAMINFO's smallest frame size holds for the last frame
                // too: a CRC that checks earlier is a coincidence.
                if (crc == 0 && q + i + 1 - pos > headerLength + 2 && q + i + 1 - pos >= minFrame) {
                    ++i;
                    check = true;
                    break;
                }
            }
            q += i;
            if (q - pos > frameCap) return Broken(pos, "flac");
            if (!check) continue;
            if (last) {
                frameEnd = q;
                break;
            }
            const uint8_t* next = r.Peek(q, 16);
            size_t nextLength = 0;
            uint32_t nextSamples = 0;
            if (next && FlacFrameHeader(next, 16, 0, nextLength, nextSamples)) frameEnd = q;
            else if (!next && total == 0 && r.Peek(q, 1) == nullptr) frameEnd = q;
        }
        samples += frameSamples;
        ++frames;
        pos = frameEnd;
        if (last) return Whole(pos, "flac");
    }
}

// Ogg pages, each checked by its CRC, until every logical stream that began
// in the file has had its end-of-stream page.
Measured MeasureOgg(Reader& r) {
    const uint8_t* h = r.Peek(0, 28);
    if (!h || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 || !(h[5] & 0x02)) return NotThis();
    constexpr size_t kMaxPage = 27 + 255 + 255 * 255;
    std::unique_ptr<uint8_t[]> page(new uint8_t[kMaxPage]);
    constexpr int kMaxStreams = 64;
    uint32_t serials[kMaxStreams];
    bool ended[kMaxStreams] = {};
    int streams = 0;
    const char* extension = "ogg";
    uint64_t pos = 0;
    for (;;) {  // each page moves pos by at least 27 bytes
        const uint8_t* p = r.Peek(pos, 27);
        if (!p) return pos == 0 ? NotThis() : Broken(r.Limit(), extension);
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return pos == 0 ? NotThis() : Broken(pos, extension);
        const uint8_t flags = p[5];
        const uint32_t serial = Le32(p + 14);
        const uint32_t stored = Le32(p + 22);
        const uint8_t segments = p[26];
        if (!r.Copy(pos, page.get(), 27u + segments)) return Broken(r.Limit(), extension);
        size_t body = 0;
        for (int i = 0; i < segments; ++i) body += page[27 + i];
        const size_t length = 27u + segments + body;
        if (!r.Copy(pos, page.get(), length)) return Broken(r.Limit(), extension);
        std::memset(page.get() + 22, 0, 4);
        if (OggCrc(0, page.get(), length) != stored) return pos == 0 ? NotThis() : Broken(pos, extension);
        int index = -1;
        for (int i = 0; i < streams; ++i) {
            if (serials[i] == serial) index = i;
        }
        if (flags & 0x02) {
            if (index >= 0 || streams == kMaxStreams) return Broken(pos, extension);
            index = streams;
            serials[streams++] = serial;
            if (index == 0) {
                const uint8_t* first = page.get() + 27 + segments;
                if (body >= 8 && std::memcmp(first, "OpusHead", 8) == 0) extension = "opus";
                else if (body >= 7 && std::memcmp(first, "\x80theora", 7) == 0) extension = "ogv";
                else if (body >= 5 && std::memcmp(first, "Speex", 5) == 0) extension = "spx";
                else if (body >= 5 && std::memcmp(first, "\x7F" "FLAC", 5) == 0) extension = "oga";
            }
        }
        if (index < 0 || ended[index]) return Broken(pos, extension);
        pos += length;
        if (flags & 0x04) {
            ended[index] = true;
            bool all = true;
            for (int i = 0; i < streams; ++i) all = all && ended[i];
            if (all) return Whole(pos, extension);
        }
    }
}

}  // namespace carve
