/*
 * Expands the volume's compressed up-case table into one entry per UTF-16 unit and hashes names
 * through it. Load must succeed before Upper changes any unit.
 */
#include "exfat/exfat_upcase.h"

#include "exfat/exfat_layout.h"

using namespace exfatlayout;

uint32_t CExfatUpcase::Checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + data[i];
    return sum;
}

// Builds into a local map and swaps it in last, so a failure leaves the table empty.
bool CExfatUpcase::Load(const uint8_t* data, size_t size, uint32_t expectedChecksum) {
    map_.clear();
    if (size < 2 || size > kMaxUpcaseBytes || Checksum(data, size) != expectedChecksum) return false;
    std::vector<char16_t> map(65536);
    // Starting from identity lets runs merely advance unit, and covers units after a short table's
    // end.
    for (uint32_t i = 0; i < 65536; ++i) map[i] = static_cast<char16_t>(i);
    uint32_t unit = 0;
    for (size_t off = 0; size - off >= 2; off += 2) {
        const uint32_t value = Get16(data, size, off);
        // The pair FFFF 0061 at unit 0 moves on to unit 0x61. A final 0xFFFF without a count is an
        // ordinary mapping.
        if (value == kUpcaseIdentityRun && size - off >= 4) {
            off += 2;
            const uint32_t run = Get16(data, size, off);
            if (65536 - unit < run) return false;
            unit += run;
            continue;
        }
        if (unit >= 65536) return false;
        map[unit++] = static_cast<char16_t>(value);
    }
    map_.swap(map);
    return true;
}

namespace exfatnames {

uint16_t NameHash(const char16_t* name, size_t length, const CExfatUpcase& upcase) {
    uint16_t hash = 0;
    for (size_t i = 0; i < length; ++i) {
        const char16_t u = upcase.Upper(name[i]);
        const uint8_t bytes[2] = {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)};
        // Low byte first: 'A' gives 0x0041, then 0x8020.
        for (uint8_t b : bytes) hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
    }
    return hash;
}

}  // namespace exfatnames
