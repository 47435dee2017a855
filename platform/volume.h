// Raw, read-only access to a volume by its device path ("\\.\D:").
#pragma once

#include <cstdint>
#include <memory>

#include "base/byte_range.h"
#include "base/text.h"

namespace platform {

class IRawVolume {
public:
    virtual ~IRawVolume() = default;
    // True only when exactly `size` bytes were read at byte `offset`.
    virtual bool Read(uint64_t offset, uint32_t size, void* buffer) = 0;
    // The system error number of the last read that failed (Windows
    // numbering: 21 not ready, 5 access denied, 38 past the end, 87 not
    // whole sectors); 0 before any read failed.
    virtual uint32_t LastError() const = 0;
    // Reads of these ranges are to come, in this order: a volume that must
    // decode what it reads (a compressed image) may start on them. Only a
    // hint; nothing is read or promised.
    virtual void WillRead(const ByteRanges& ranges) { (void)ranges; }
};

// Opens the volume read-only, sharing reading and writing with others. Null
// with the system error number in `error` on failure.
std::unique_ptr<IRawVolume> OpenRawVolume(const WString& devicePath, uint32_t& error);

}  // namespace platform
