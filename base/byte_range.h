// A run of bytes of a medium: where it starts and how many bytes it holds.
#pragma once

#include <cstdint>
#include <vector>

struct ByteRange {
    uint64_t offset = 0;
    uint32_t length = 0;
};

using ByteRanges = std::vector<ByteRange>;
