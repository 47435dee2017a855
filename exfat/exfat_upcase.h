// The up-case table of an exFAT volume: how the volume compares names and
// what its name hashes are made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/text.h"

class CExfatUpcase {
public:
    // Expands the table as the volume stores it. False, and the table left
    // unusable, when its checksum is not `expectedChecksum` or a run of
    // identity units reaches past the 65536 units of UTF-16.
    bool Load(const uint8_t* data, size_t size, uint32_t expectedChecksum);
    bool Usable() const { return !map_.empty(); }
    void Clear() { map_.clear(); }
    // The upper case of a unit; the unit itself where the table says nothing.
    char16_t Upper(char16_t unit) const { return unit < map_.size() ? map_[unit] : unit; }

    // The 16-bit rotation checksum of a table's bytes.
    static uint32_t Checksum(const uint8_t* data, size_t size);

private:
    std::vector<char16_t> map_;
};

namespace exfatnames {

// The hash a stream extension records for a name: over the bytes of the
// up-cased name.
uint16_t NameHash(const char16_t* name, size_t length, const CExfatUpcase& upcase);

}  // namespace exfatnames
