// What the FAT scanner asks of the file-type signatures: the library's
// checker, in three calls.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "filetype/checker.h"

// The extension of a file name as the signatures are keyed: without its dot,
// lower-cased; empty when the name has none.
WString ExtensionForMatch(const WString& fileName);
// True when the first `count` bytes fit a signature registered for `extension`.
bool MatchFileType(const WString& extension, const uint8_t* bytes, uint32_t count);
