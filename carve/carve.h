// Files found by their content: which format starts at a given byte, and how
// long the file that starts there is, measured from the format's own structure.
//
// The caller reads the first bytes at a candidate position (a cluster start
// in free space), asks Identify which family starts there, then Measure with a
// byte source over the run and a limit: the end of the free run being carved
// or the next found file's start, whichever is nearer. Measure never reads at
// or past min(limit, MaximumSize(family)), never loops on a size or pointer
// read from the content, and allocates nothing whose size the content chooses.
//
// Family       Sized by                                                     Cap      Extensions
// ------------ ------------------------------------------------------------ -------- -----------------------------
// JPEG         markers, entropy-coded data to the EOI of the main image;    512 MiB  jpg
//              the EXIF thumbnail lies inside APP1 and is skipped whole
// PNG          chunks to IEND (IHDR first)                                   1 GiB    png
// GIF          blocks and sub-blocks to the trailer 0x3B                     256 MiB  gif
// BMP          bfSize, checked against the pixel array it must hold          1 GiB    bmp
// TIFF         furthest end among IFDs, their values, strips, tiles,         4 GiB    tif cr2 nef arw dng orf rw2
//              JPEG previews, SubIFDs, EXIF and GPS IFDs
// RIFF         RIFF size, checked by walking the chunks; AVI extension       64 GiB   wav avi webp ani riff
//              RIFF AVIX lists that follow are taken in
// ISO media    top-level boxes (32- and 64-bit sizes) while they are known   64 GiB   mp4 mov m4a m4v 3gp 3g2 heic
//              box types; needs moov (or meta) and mdat                               avif cr3
// Matroska     EBML header and segment size; a segment of unknown size is    64 GiB   mkv webm
//              walked by its top-level elements and clusters
// MP3          ID3v2 tag, then MPEG audio frames while headers follow;       1 GiB    mp3
//              a trailing ID3v1 tag is included
// FLAC         metadata blocks, then frames checked by header CRC-8 and     4 GiB    flac
//              frame CRC-16, to the total sample count of STREAMINFO
// Ogg          pages (CRC checked) until every begun stream has its          4 GiB    ogg opus ogv spx oga
//              end-of-stream page
// PDF          to the %%EOF closing the last incremental update: after a     1 GiB    pdf
//              %%EOF the file goes on only where an update follows
// ZIP          local entries, central directory, end record (ZIP64 too),     64 GiB   zip docx xlsx pptx odt ods odp
//              each offset checked against the others                                 odg epub jar apk
// RAR          RAR 4 blocks to the end-of-archive block; RAR 5 the same     64 GiB   rar
// 7z           start header (CRC checked): 32 + next-header offset + size,   64 GiB   7z
//              the next header's CRC checked
// gzip         members decoded (inflate, no output kept) with ISIZE checked  4 GiB    gz
// SQLite       page size x page count, when the header's count is valid     64 GiB   sqlite
// OLE2         highest sector in use in the FAT (DIFAT chain followed)       4 GiB    doc xls ppt msg vsd ole
// PE           furthest end among headers, sections, certificate table      4 GiB    exe dll sys
// ELF          furthest end among headers, program and section contents      4 GiB    elf
//
// Every family listed here has a structure that ends it, so none is sized by a
// bare "up to the cap" rule; a type the signature search finds that is not in
// this table is not measured here.
//
// Results: Whole when the structure closes within the limit and checks out;
// Broken when the start is this family but the structure is cut or damaged (the
// size then covers the bytes that are plausibly the file's: what the structure
// proved, at most up to the limit); NotThisType when the start does not hold up.
//
// Times are seconds since 1970-01-01 UTC. Times that the format stores as local
// time without a zone (EXIF DateTimeOriginal, ZIP DOS times, PDF dates without
// an offset) are taken as if they were UTC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace carve {

enum class Family : uint8_t {
    None,
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Riff,
    IsoMedia,
    Matroska,
    Mp3,
    Flac,
    Ogg,
    Pdf,
    Zip,
    Rar,
    SevenZip,
    Gzip,
    Sqlite,
    Ole2,
    Pe,
    Elf,
};

// A readable stretch of the medium, offsets relative to the candidate start.
// Read answers the number of bytes it read: fewer than asked only where the
// stretch ends or the medium failed.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual size_t Read(uint64_t offset, void* buffer, size_t size) = 0;
    // A source that holds its bytes in memory may lend them instead of
    // copying: how many of the `size` bytes from `offset` on lie in one
    // piece at `data`, valid until the next call on the source. 0 when it
    // lends none (the caller then reads).
    virtual size_t View(uint64_t, size_t, const uint8_t*&) { return 0; }
};

// A source over bytes in memory.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Read(uint64_t offset, void* buffer, size_t size) override;
    size_t View(uint64_t offset, size_t size, const uint8_t*& data) override;

private:
    const uint8_t* data_;
    size_t size_;
};

// How many leading bytes Identify looks at, at most. Fewer are accepted (the
// end of a run); some checks are then less strict.
constexpr size_t kIdentifyBytes = 4096;

// Which family starts at head[0], or Family::None.
Family Identify(const uint8_t* head, size_t size);

// The largest file Measure accepts for a family (the per-type cap).
uint64_t MaximumSize(Family family);

// A short name of the family ("jpeg", "zip", ...), for logs and tests.
const char* FamilyName(Family family);

enum class Status : uint8_t { NotThisType, Whole, Broken };

struct Measured {
    Status status = Status::NotThisType;
    uint64_t size = 0;              // bytes from the start; 0 for NotThisType
    const char* extension = "";     // a static text: "jpg", "docx", ...
    bool hasTime = false;
    int64_t time = 0;               // seconds since 1970 UTC when hasTime
};

// Measures the file of the given family that starts at offset 0 of source.
// Reads only below min(limit, MaximumSize(family)).
Measured Measure(Family family, ByteSource& source, uint64_t limit);

}  // namespace carve
