// Fuzzes LZNT1 expansion: the input is one compression unit's packed bytes,
// expanded into units of every size NTFS uses and some it does not. Whatever
// the bytes say, expansion stays inside its buffers (the sanitizers check)
// and reports a position no further than the unit's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ntfs/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte picks the unit size: 1 to 64 KiB in 1 KiB steps, or a
    // size that is no multiple of a chunk.
    const size_t unit = data[0] & 0x80 ? (data[0] & 0x7F) * 37 + 1 : ((data[0] & 0x3F) + 1) * 1024;
    // Exactly sized heap copies, so that a read past the packed bytes or a
    // write past the unit is caught.
    std::unique_ptr<uint8_t[]> packed(new uint8_t[size - 1]);
    std::copy(data + 1, data + size, packed.get());
    std::unique_ptr<uint8_t[]> out(new uint8_t[unit]());
    const size_t position = lznt1::ExpandUnit(packed.get(), size - 1, out.get(), unit);
    if (position > unit) std::abort();
    return 0;
}
