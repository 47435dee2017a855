// The measuring function of each family. Each is handed a reader whose limit
// is already the smaller of the caller's limit and the family's cap.
#pragma once

#include "carve/reader.h"

namespace carve {

Measured MeasureJpeg(Reader& r);
Measured MeasurePng(Reader& r);
Measured MeasureGif(Reader& r);
Measured MeasureBmp(Reader& r);
Measured MeasureTiff(Reader& r);
Measured MeasureRiff(Reader& r);
Measured MeasureIsoMedia(Reader& r);
Measured MeasureMatroska(Reader& r);
Measured MeasureMp3(Reader& r);
Measured MeasureFlac(Reader& r);
Measured MeasureOgg(Reader& r);
Measured MeasurePdf(Reader& r);
Measured MeasureZip(Reader& r);
Measured MeasureRar(Reader& r);
Measured MeasureSevenZip(Reader& r);
Measured MeasureGzip(Reader& r);
Measured MeasureSqlite(Reader& r);
Measured MeasureOle2(Reader& r);
Measured MeasurePe(Reader& r);
Measured MeasureElf(Reader& r);

// Shared by the JPEG and TIFF measurers: the TIFF structure at base (the
// start of a TIFF file, or the TIFF header inside a JPEG's EXIF segment),
// limited to [base, end). Answers the furthest byte the structure uses
// (relative to base), the EXIF DateTimeOriginal when found, and the raw type's
// extension.
struct TiffFacts {
    bool valid = false;
    bool cut = false;  // the structure runs past the end it was given
    uint64_t end = 0;
    bool hasTime = false;
    int64_t time = 0;
    const char* extension = "tif";
};
TiffFacts WalkTiff(Reader& r, uint64_t base, uint64_t end, bool followData);

// An MPEG audio frame header's length in bytes, 0 when the four bytes are not one.
uint32_t Mp3FrameLength(const uint8_t* header);

}  // namespace carve
