// Fuzzes the file-type matcher: a database image and a sector, both from the
// input. Loading either refuses the image or walks it, and matching a few
// extensions against the sector never reads outside the image or the sector,
// whatever the bytes say.
//
// Input: one byte giving the sector's length (1 to 256), the sector, then the
// database image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filetype/checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t sectorSize = static_cast<size_t>(data[0]) + 1;
    if (size - 1 < sectorSize) return 0;
    // Copies of their own, so that the sanitizers see a read past either end.
    std::vector<uint8_t> sector(data + 1, data + 1 + sectorSize);
    std::vector<uint8_t> image(data + 1 + sectorSize, data + size);
    CFTChecker checker;
    if (!checker.LoadDatabase(image.data(), image.size())) return 0;
    for (const char16_t* extension : {u"zip", u"jar", u"dbf", u"htm", u"arc", u"x", u""}) {
        checker.Match(extension, sector.data(), sector.size());
    }
    return 0;
}
