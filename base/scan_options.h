// The option bytes of the scanners that have options (FAT and exFAT),
// written by the front object when the settings are applied.
#pragma once

#include <cstddef>

enum ScanOption : size_t {
    // Recovery of a damaged erased file reads the free clusters that follow
    // its first one rather than the clusters in a row.
    kOptionSmartRead = 0,
    // Where the first cluster of an erased file was taken, its start is
    // looked for by the file's type.
    kOptionFileMatch = 1,
    // Erased folders whose entries do not match are kept.
    kOptionFolderMatch = 2,
    kScanOptionCount = 4,
};
