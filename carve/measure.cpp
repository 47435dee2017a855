// Measure: the per-family cap, then the family's own measurer.
#include <algorithm>

#include "carve/measurers.h"

namespace carve {

namespace {

// Three switches over Family have to stay in step: the cap, the printable name and the measurer.
// Measure clamps the caller's limit with the cap, builds one Reader over the source and returns
// the chosen measurer's answer unchanged. None of the switches has a default, so a family added
// without a case drops to the line after the switch and answers 0, "none" or NotThis().
constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024ull * kMiB;

}  // namespace

// The cap also shows in results: a measurer that answers Broken(r.Limit()) passes the cap on when
// the caller's limit is larger. The constants are 64-bit because 64 * kGiB is 68,719,476,736,
// which 32 bits cannot hold. Family::None has a cap of 0.
uint64_t MaximumSize(Family family) {
    switch (family) {
        case Family::Jpeg: return 512 * kMiB;
        case Family::Png: return 1 * kGiB;
        case Family::Gif: return 256 * kMiB;
        case Family::Bmp: return 1 * kGiB;
        case Family::Tiff: return 4 * kGiB;
        case Family::Riff: return 64 * kGiB;
        case Family::IsoMedia: return 64 * kGiB;
        case Family::Matroska: return 64 * kGiB;
        case Family::Mp3: return 1 * kGiB;
        case Family::Flac: return 4 * kGiB;
        case Family::Ogg: return 4 * kGiB;
        case Family::Pdf: return 1 * kGiB;
        case Family::Zip: return 64 * kGiB;
        case Family::Rar: return 64 * kGiB;
        case Family::SevenZip: return 64 * kGiB;
        case Family::Gzip: return 4 * kGiB;
        case Family::Sqlite: return 64 * kGiB;
        case Family::Ole2: return 4 * kGiB;
        case Family::Pe: return 4 * kGiB;
        case Family::Elf: return 4 * kGiB;
        case Family::None: break;
    }
    return 0;
}

// The names are string literals, so callers may keep the pointer and must not free it.
const char* FamilyName(Family family) {
    switch (family) {
        case Family::Jpeg: return "jpeg";
        case Family::Png: return "png";
        case Family::Gif: return "gif";
        case Family::Bmp: return "bmp";
        case Family::Tiff: return "tiff";
        case Family::Riff: return "riff";
        case Family::IsoMedia: return "isomedia";
        case Family::Matroska: return "matroska";
        case Family::Mp3: return "mp3";
        case Family::Flac: return "flac";
        case Family::Ogg: return "ogg";
        case Family::Pdf: return "pdf";
        case Family::Zip: return "zip";
        case Family::Rar: return "rar";
        case Family::SevenZip: return "7z";
        case Family::Gzip: return "gzip";
        case Family::Sqlite: return "sqlite";
        case Family::Ole2: return "ole2";
        case Family::Pe: return "pe";
        case Family::Elf: return "elf";
        case Family::None: break;
    }
    return "none";
}

Measured Measure(Family family, ByteSource& source, uint64_t limit) {
    // A limit of 10 GiB for Elf becomes 4 GiB, while a limit of 1 MiB stays as it is. For
    // Family::None the reader gets a limit of 0 and no measurer runs.
    Reader r(source, std::min(limit, MaximumSize(family)));
    switch (family) {
        case Family::Jpeg: return MeasureJpeg(r);
        case Family::Png: return MeasurePng(r);
        case Family::Gif: return MeasureGif(r);
        case Family::Bmp: return MeasureBmp(r);
        case Family::Tiff: return MeasureTiff(r);
        case Family::Riff: return MeasureRiff(r);
        case Family::IsoMedia: return MeasureIsoMedia(r);
        case Family::Matroska: return MeasureMatroska(r);
        case Family::Mp3: return MeasureMp3(r);
        case Family::Flac: return MeasureFlac(r);
        case Family::Ogg: return MeasureOgg(r);
        case Family::Pdf: return MeasurePdf(r);
        case Family::Zip: return MeasureZip(r);
        case Family::Rar: return MeasureRar(r);
        case Family::SevenZip: return MeasureSevenZip(r);
        case Family::Gzip: return MeasureGzip(r);
        case Family::Sqlite: return MeasureSqlite(r);
        case Family::Ole2: return MeasureOle2(r);
        case Family::Pe: return MeasurePe(r);
        case Family::Elf: return MeasureElf(r);
        case Family::None: break;
    }
    return NotThis();
}

}  // namespace carve
