// Programs: PE (Windows) and ELF executables and libraries. Both are sized by
// the furthest byte their headers describe; data appended after that (an
// installer's payload) is not part of the structure and is not taken.
#include <algorithm>
#include <cstring>

#include "carve/measurers.h"

namespace carve {

// Both measurers check the headers first and answer NotThis() while the format is in doubt, then
// raise a running maximum, end, over each range the headers describe. A range past the reader's
// limit gives Broken, otherwise end is the length. Fields are copied into locals before the next
// Peek, so no earlier pointer is used after a later one.
Measured MeasurePe(Reader& r) {
    const uint8_t* h = r.Peek(0, 64);
    if (!h || h[0] != 'M' || h[1] != 'Z') return NotThis();
    const uint32_t peAt = Le32(h + 0x3C);
    if (peAt < 4 || peAt > 0x10000) return NotThis();
    // The signature and the COFF header take 4 + 20 = 24 bytes; the 2 after them are the optional
    // header's magic.
    const uint8_t* pe = r.Peek(peAt, 24 + 2);
    if (!pe || std::memcmp(pe, "PE\0\0", 4) != 0) return NotThis();
    const uint16_t sections = Le16(pe + 6);
    const uint16_t optionalSize = Le16(pe + 20);
    const uint16_t characteristics = Le16(pe + 22);
    const uint16_t magic = Le16(pe + 24);
    if (sections == 0 || sections > 96 || (magic != 0x10B && magic != 0x20B)) return NotThis();
    const uint64_t optional = peAt + 24ull;
    const bool plus = magic == 0x20B;
    // These are the fixed parts before the data directories, so the directory count, at 108 or 92,
    // lies inside the header.
    if (optionalSize < (plus ? 112 : 96)) return NotThis();
    const uint8_t* o = r.Peek(optional, optionalSize < Reader::kMaxPeek ? optionalSize : Reader::kMaxPeek);
    if (!o) return Broken(r.Limit(), "exe");
    uint64_t end = Le32(o + 60);  // SizeOfHeaders
    const uint16_t subsystem = Le16(o + 68);
    const uint32_t directories = Le32(o + (plus ? 108 : 92));
    const uint32_t directoryAt = plus ? 112 : 96;
    // The certificate table's address is a file offset, not an RVA.
    if (directories > 4 && directoryAt + 5 * 8 <= optionalSize) {
        // Entry 4 starts 4 * 8 = 32 bytes into the directories: at 144 for PE32+, at 128 for PE32.
        const uint32_t at = Le32(o + directoryAt + 32);
        const uint32_t size = Le32(o + directoryAt + 36);
        if (at != 0 && size != 0) end = std::max<uint64_t>(end, static_cast<uint64_t>(at) + size);
    }
    // The section table follows the optional header's declared size, not the fixed size its magic
    // implies.
    const uint64_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sections; ++i) {
        const uint8_t* s = r.Peek(table + 40ull * i, 40);
        if (!s) return Broken(r.Limit(), "exe");
        const uint32_t rawSize = Le32(s + 16);
        const uint32_t rawAt = Le32(s + 20);
        // The sum is widened first, since two 32-bit values can pass 4 GiB. A section with no raw
        // data adds nothing, whatever its offset says.
        if (rawSize != 0) end = std::max<uint64_t>(end, static_cast<uint64_t>(rawAt) + rawSize);
    }
    end = std::max<uint64_t>(end, table + 40ull * sections);
    // The DLL flag wins over the subsystem, so a native DLL is "dll", not "sys".
    const char* extension = (characteristics & 0x2000) ? "dll" : subsystem == 1 ? "sys" : "exe";
    if (!r.Within(0, end)) return Broken(r.Limit(), extension);
    return Whole(end, extension);
}

// With two 56-byte program headers at 64 and three 64-byte section headers at 1000, the tables end
// at 176 and 1192; a 40-byte section at 900 ends at 940, so the length is 1192.
Measured MeasureElf(Reader& r) {
    const uint8_t* h = r.Peek(0, 64);
    if (!h || std::memcmp(h, "\x7F" "ELF", 4) != 0 || h[6] != 1) return NotThis();
    const bool wide = h[4] == 2;
    const bool big = h[5] == 2;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2)) return NotThis();
    auto u16 = [&](const uint8_t* p) -> uint64_t { return big ? Be16(p) : Le16(p); };
    auto u32 = [&](const uint8_t* p) -> uint64_t { return big ? Be32(p) : Le32(p); };
    auto u64 = [&](const uint8_t* p) -> uint64_t { return big ? Be64(p) : Le64(p); };
    // Offsets are 8 bytes wide in the 64-bit class and 4 in the 32-bit one, which also shifts the
    // fields after them.
    auto word = [&](const uint8_t* p) { return wide ? u64(p) : u32(p); };
    const uint64_t phOffset = word(h + (wide ? 32 : 28));
    const uint64_t shOffset = word(h + (wide ? 40 : 32));
    const uint64_t headerSize = u16(h + (wide ? 52 : 40));
    const uint64_t phSize = u16(h + (wide ? 54 : 42));
    const uint64_t phCount = u16(h + (wide ? 56 : 44));
    const uint64_t shSize = u16(h + (wide ? 58 : 46));
    const uint64_t shCount = u16(h + (wide ? 60 : 48));
    if (headerSize != (wide ? 64u : 52u)) return NotThis();
    // An entry size matters only when its table has entries. Fixing it here keeps the field reads
    // in both loops inside the peeked entry.
    if ((phCount != 0 && phSize != (wide ? 56u : 32u)) || (shCount != 0 && shSize != (wide ? 64u : 40u)))
        return NotThis();
    uint64_t end = headerSize;
    uint64_t stop = 0;
    if (phCount != 0) {
        if (!EndWithin(phOffset, phSize * phCount, r.Limit(), stop)) return Broken(r.Limit(), "elf");
        end = std::max(end, stop);
    }
    if (shCount != 0) {
        if (!EndWithin(shOffset, shSize * shCount, r.Limit(), stop)) return Broken(r.Limit(), "elf");
        end = std::max(end, stop);
    }
    for (uint64_t i = 0; i < phCount; ++i) {
        const uint8_t* p = r.Peek(phOffset + i * phSize, static_cast<size_t>(phSize));
        if (!p) return Broken(r.Limit(), "elf");
        const uint64_t offset = wide ? u64(p + 8) : u32(p + 4);
        const uint64_t size = wide ? u64(p + 32) : u32(p + 16);
        // An empty segment is skipped before the range check, so a stray offset cannot make the
        // file Broken.
        if (size == 0) continue;
        if (!EndWithin(offset, size, r.Limit(), stop)) return Broken(r.Limit(), "elf");
        end = std::max(end, stop);
    }
    // Sections are walked as well because some, such as symbol tables, are often covered by no
    // segment.
    for (uint64_t i = 0; i < shCount; ++i) {
        const uint8_t* s = r.Peek(shOffset + i * shSize, static_cast<size_t>(shSize));
        if (!s) return Broken(r.Limit(), "elf");
        const uint64_t type = u32(s + 4);
        if (type == 0 || type == 8) continue;  // SHT_NULL, SHT_NOBITS hold no bytes in the file
        const uint64_t offset = wide ? u64(s + 24) : u32(s + 16);
        const uint64_t size = wide ? u64(s + 32) : u32(s + 20);
        if (size == 0) continue;
        if (!EndWithin(offset, size, r.Limit(), stop)) return Broken(r.Limit(), "elf");
        end = std::max(end, stop);
    }
    return Whole(end, "elf");
}

}  // namespace carve
