// Which family starts here: the signature of each family plus enough of the
// fields behind it that random bytes and the middle of other files seldom
// pass. Dispatches on the first byte, so a cluster that starts with nothing
// known costs one table look-up.
#include <cstring>

#include "carve/measurers.h"

namespace carve {

namespace {

// Reads four bytes unconditionally, so the caller checks the length first. Letters, digits and
// space pass, which lets a padded code such as "qt  " through.
bool Printable4(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = p[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ')) return false;
    }
    return true;
}

// Like the other per-family tests, it relies on the switch in Identify for the first byte and
// checks from the second on.
bool Jpeg(const uint8_t* h, size_t n) {
    if (n < 8 || h[1] != 0xD8 || h[2] != 0xFF) return false;
    const uint8_t code = h[3];
    const bool known = (code >= 0xE0 && code <= 0xEF) || code == 0xDB || code == 0xC4 || code == 0xDD ||
                       code == 0xFE || (code >= 0xC0 && code <= 0xC3);
    if (!known) return false;
    // The length counts its own two bytes, so 2 is the least. It sits at offset 4: a length of 16
    // puts the next marker at 20.
    const uint16_t length = Be16(h + 4);
    if (length < 2) return false;
    // Comparing five bytes takes in the zero that ends the name, hence the need for 11 bytes.
    if (code == 0xE0 && (n < 11 || (std::memcmp(h + 6, "JFIF", 5) != 0 && std::memcmp(h + 6, "JFXX", 5) != 0)))
        return false;
    if (code == 0xE1 && n >= 10 && std::memcmp(h + 6, "Exif", 4) != 0 && std::memcmp(h + 6, "http", 4) != 0)
        return false;
    // The next segment, when it lies in the head, starts with a marker.
    const size_t next = 4u + length;
    return next >= n || h[next] == 0xFF;
}

bool Tiff(const uint8_t* h, size_t n) {
    if (n < 8) return false;
    const bool little = h[0] == 'I';
    if (little ? h[1] != 'I' : (h[0] != 'M' || h[1] != 'M')) return false;
    const uint16_t magic = little ? Le16(h + 2) : Be16(h + 2);
    if (magic != 42 && !(little && (magic == 0x4F52 || magic == 0x5352 || magic == 0x55)) &&
        !(!little && magic == 0x4F52)) {
        return false;
    }
    const uint32_t ifd = little ? Le32(h + 4) : Be32(h + 4);
    // The first directory cannot overlap the 8-byte header.
    if (ifd < 8) return false;
    // 14 bytes are the entry count and the first 12-byte entry. The sum is 64-bit so that an
    // offset near 4 GiB cannot wrap. A directory beyond the head goes unchecked and the header
    // alone decides.
    if (static_cast<uint64_t>(ifd) + 14 <= n) {
        const uint16_t count = little ? Le16(h + ifd) : Be16(h + ifd);
        const uint16_t tag = little ? Le16(h + ifd + 2) : Be16(h + ifd + 2);
        const uint16_t type = little ? Le16(h + ifd + 4) : Be16(h + ifd + 4);
        if (count == 0 || count > 1000 || type == 0 || type > 13 || tag < 0xFE) return false;
    }
    return true;
}

bool Bmp(const uint8_t* h, size_t n) {
    if (n < 30 || h[1] != 'M' || Le32(h + 6) != 0) return false;
    const uint32_t dib = Le32(h + 14);
    if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 64 && dib != 108 && dib != 124) return false;
    const uint32_t offset = Le32(h + 10);
    const uint32_t size = Le32(h + 2);
    // With a 40-byte header the pixels start at 54 or later. A size of 0 passes here because
    // MeasureBmp then derives it from the dimensions.
    if (offset < 14 + dib || (size != 0 && size <= offset)) return false;
    // The 12-byte header stores width and height in 16 bits each, the others in 32, so planes and
    // bit depth sit four bytes earlier.
    const uint16_t planes = Le16(h + (dib == 12 ? 22 : 26));
    const uint16_t bits = Le16(h + (dib == 12 ? 24 : 28));
    return planes == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

bool Mp3(const uint8_t* h, size_t n) {
    if (n >= 10 && std::memcmp(h, "ID3", 3) == 0) {
        // The four size bytes carry seven bits each, so a set top bit rules the tag out.
        return h[3] >= 2 && h[3] <= 4 && h[4] != 0xFF && !((h[6] | h[7] | h[8] | h[9]) & 0x80);
    }
    if (n < 4) return false;
    const uint32_t first = Mp3FrameLength(h);
    if (first == 0) return false;
    // A second frame of the same stream right behind the first.
    if (static_cast<size_t>(first) + 4 > n) return false;
    const uint8_t* second = h + first;
    // Version, layer and sample rate must agree. The masks leave out the checksum bit, bit rate
    // and padding, which may change from frame to frame.
    return Mp3FrameLength(second) != 0 && (second[1] & 0xFE) == (h[1] & 0xFE) && (second[2] & 0x0C) == (h[2] & 0x0C);
}

bool Zip(const uint8_t* h, size_t n) {
    if (n < 30 || h[1] != 'K' || h[2] != 3 || h[3] != 4) return false;
    if (h[4] > 63) return false;
    const uint16_t flags = Le16(h + 6);
    // Bits 0 to 6, 11 and 13 may be set; any other bit rejects the header.
    if (flags & 0xD780) return false;
    const uint16_t method = Le16(h + 8);
    if (method != 0 && method != 8 && method != 9 && method != 12 && method != 14 && method != 93 && method != 95 &&
        method != 98 && method != 99) {
        return false;
    }
    const uint16_t nameLength = Le16(h + 26);
    if (nameLength == 0 || nameLength > 1024) return false;
    // A name may run past the head, so the loop stops at n. Bytes from 0x80 up pass, which keeps
    // non-ASCII names.
    for (size_t i = 30; i < 30u + nameLength && i < n; ++i) {
        if (h[i] < 0x20 || h[i] == 0x7F) return false;
    }
    return true;
}

bool Ole2(const uint8_t* h, size_t n) {
    static const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (n < 0x50 || std::memcmp(h, kSignature, 8) != 0 || Le16(h + 0x1C) != 0xFFFE) return false;
    const uint16_t major = Le16(h + 0x1A);
    const uint16_t shift = Le16(h + 0x1E);
    // The shift is the sector size as a power of two: version 3 goes with 512 bytes, version 4
    // with 4096.
    return (major == 3 && shift == 9) || (major == 4 && shift == 12);
}

bool Pe(const uint8_t* h, size_t n) {
    if (n < 64 || h[1] != 'Z') return false;
    const uint32_t at = Le32(h + 0x3C);
    // 26 bytes cover the signature, the 20-byte COFF header and the optional header's magic. The
    // subtraction cannot wrap because n is at least 64 here.
    if (at < 4 || at > n - 26 || at > 0x10000) return false;
    return std::memcmp(h + at, "PE\0\0", 4) == 0 && (Le16(h + at + 24) == 0x10B || Le16(h + at + 24) == 0x20B);
}

bool Elf(const uint8_t* h, size_t n) {
    // The literal is split because E is a hex digit and would otherwise join the \x7F escape.
    if (n < 64 || std::memcmp(h, "\x7F" "ELF", 4) != 0 || (h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2) ||
        h[6] != 1) {
        return false;
    }
    // Byte 4 gives the class, which moves the header-size field, and byte 5 the byte order. The
    // field must match the class: 64 for 64-bit, 52 for 32-bit.
    const uint16_t ehsize = h[5] == 1 ? Le16(h + (h[4] == 2 ? 52 : 40)) : Be16(h + (h[4] == 2 ? 52 : 40));
    return ehsize == (h[4] == 2 ? 64 : 52);
}

bool Gzip(const uint8_t* h, size_t n) {
    return n >= 10 && h[1] == 0x8B && h[2] == 8 && !(h[3] & 0xE0) && (h[8] == 0 || h[8] == 2 || h[8] == 4) &&
           (h[9] <= 13 || h[9] == 255);
}

bool Matroska(const uint8_t* h, size_t n) {
    if (n < 16 || h[1] != 0x45 || h[2] != 0xDF || h[3] != 0xA3) return false;
    const size_t scan = n < 64 ? n : 64;
    // Looks for the DocType element: two ID bytes, one size byte, then the text at i + 3. The
    // first ID match settles the answer.
    for (size_t i = 4; i + 4 <= scan; ++i) {
        if (h[i] == 0x42 && h[i + 1] == 0x82) {
            return (i + 7 <= scan && std::memcmp(h + i + 3, "webm", 4) == 0) ||
                   (i + 11 <= scan && std::memcmp(h + i + 3, "matroska", 8) == 0);
        }
    }
    return false;
}

}  // namespace

Family Identify(const uint8_t* h, size_t n) {
    if (n < 4) return Family::None;
    // Capping n makes the answer the same however much more the caller has in its buffer.
    if (n > kIdentifyBytes) n = kIdentifyBytes;
    switch (h[0]) {
        case 0xFF:
            if (Jpeg(h, n)) return Family::Jpeg;
            return Mp3(h, n) ? Family::Mp3 : Family::None;
        case 0x89:
            return n >= 16 && std::memcmp(h, "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16) == 0 ? Family::Png : Family::None;
        case 'G':
            return n >= 10 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0) &&
                           Le16(h + 6) != 0 && Le16(h + 8) != 0
                       ? Family::Gif
                       : Family::None;
        case 'B':
            return Bmp(h, n) ? Family::Bmp : Family::None;
        case 'I':
            if (n >= 10 && std::memcmp(h, "ID3", 3) == 0) return Mp3(h, n) ? Family::Mp3 : Family::None;
            return Tiff(h, n) ? Family::Tiff : Family::None;
        case 'M':
            // The second byte separates the two: "MM" for TIFF, "MZ" for PE.
            if (Tiff(h, n)) return Family::Tiff;
            return Pe(h, n) ? Family::Pe : Family::None;
        case 'R':
            if (n >= 16 && std::memcmp(h, "RIFF", 4) == 0 && Printable4(h + 8) && Printable4(h + 12))
                return Family::Riff;
            // The older signature ends in 0 after seven bytes, the newer one in 1, 0 after eight.
            if (n >= 8 && std::memcmp(h, "Rar!\x1A\x07", 6) == 0 && (h[6] == 0 || (h[6] == 1 && h[7] == 0)))
                return Family::Rar;
            return Family::None;
        case 0x1A:
            return Matroska(h, n) ? Family::Matroska : Family::None;
        case 'f':
            // The mask drops the last-block flag. What remains must be a STREAMINFO block of 34
            // bytes, and 4 + 4 + 34 gives the 42.
            return n >= 42 && std::memcmp(h, "fLaC", 4) == 0 && (h[4] & 0x7F) == 0 && Be24(h + 5) == 34
                       ? Family::Flac
                       : Family::None;
        case 'O':
            // The fifth byte compared is the literal's own zero, the page version. The start flag
            // with zero position and sequence number keeps later pages from passing as a
            // beginning.
            return n >= 28 && std::memcmp(h, "OggS", 5) == 0 && h[5] == 0x02 && Le64(h + 6) == 0 &&
                           Le32(h + 18) == 0
                       ? Family::Ogg
                       : Family::None;
        case '%':
            return n >= 8 && std::memcmp(h, "%PDF-", 5) == 0 && h[5] >= '0' && h[5] <= '9' && h[6] == '.' &&
                           h[7] >= '0' && h[7] <= '9'
                       ? Family::Pdf
                       : Family::None;
        case 'P':
            return Zip(h, n) ? Family::Zip : Family::None;
        case '7':
            // The checksum covers bytes 12 to 31, the rest of the 32-byte start header.
            return n >= 32 && std::memcmp(h, "7z\xBC\xAF\x27\x1C", 6) == 0 && h[6] == 0 &&
                           Crc32(0, h + 12, 20) == Le32(h + 8)
                       ? Family::SevenZip
                       : Family::None;
        case 0x1F:
            return Gzip(h, n) ? Family::Gzip : Family::None;
        case 'S':
            return n >= 16 && std::memcmp(h, "SQLite format 3", 16) == 0 ? Family::Sqlite : Family::None;
        case 0xD0:
            return Ole2(h, n) ? Family::Ole2 : Family::None;
        case 0x7F:
            return Elf(h, n) ? Family::Elf : Family::None;
        // The cases above all return, so "ftyp" is tried for other first bytes alone. Nothing is
        // lost: a big-endian size of at most 1024 begins with 0.
        default:
            break;
    }
    // ISO media: the size of the ftyp box, then its type.
    if (n >= 16 && std::memcmp(h + 4, "ftyp", 4) == 0) {
        const uint32_t size = Be32(h);
        // 16 bytes hold the box header, major brand and minor version; four-byte brands follow, so
        // a size of 32 lists four.
        if (size >= 16 && size <= 1024 && size % 4 == 0 && Printable4(h + 8)) return Family::IsoMedia;
    }
    return Family::None;
}

}  // namespace carve
