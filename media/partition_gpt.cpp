// The GUID partition table: its two headers, the entry array they name and
// the checksums of both.
#include <cstring>
#include <vector>

#include "base/le.h"
#include "base/text.h"
#include "media/partition_parts.h"

namespace media::parts {
namespace {

using le::Get64;

// GPT header, at sector 1 (primary) and in the disk's last sector (backup).
constexpr size_t kGptSignature = 0x00;     // "EFI PART"
constexpr size_t kGptHeaderSize = 0x0C;    // 32 bits, 92 in every revision so far
constexpr size_t kGptHeaderCrc = 0x10;     // CRC-32 of the header with this field zero
constexpr size_t kGptMyLba = 0x18;         // 64 bits: the sector this header lies in
constexpr size_t kGptEntriesLba = 0x48;    // 64 bits: first sector of the entry array
constexpr size_t kGptEntryCount = 0x50;    // 32 bits
constexpr size_t kGptEntrySize = 0x54;     // 32 bits, 128 << n
constexpr size_t kGptEntriesCrc = 0x58;    // CRC-32 of count x size bytes
constexpr uint32_t kGptMinHeaderSize = 92;
// GPT entry: 0x00 type GUID, 0x10 unique GUID, 0x20 first sector, 0x28 last
// sector (inclusive), 0x30 attributes, 0x38 name (36 UTF-16 units).
constexpr uint32_t kGptMinEntrySize = 128;
constexpr size_t kGptEntryFirst = 0x20;
constexpr size_t kGptEntryLast = 0x28;
constexpr size_t kGptEntryName = 0x38;
constexpr size_t kGptNameBytes = 72;

// A GUID as it is usually written: the first three fields are stored
// little-endian, the last two byte by byte.
std::string GuidText(const uint8_t* g) {
    char text[40];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

std::string GptTypeName(const std::string& guid) {
    static const struct {
        const char* guid;
        const char* name;
    } kNames[] = {
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
        {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
        {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Windows LDM metadata"},
        {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Windows LDM data"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
        {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
        {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
        {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
        {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
        {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    };
    for (const auto& known : kNames) {
        if (guid == known.guid) return known.name;
    }
    return guid;
}

struct GptArray {
    uint64_t entriesLba = 0;
    uint32_t count = 0;
    uint32_t entrySize = 0;
    std::vector<uint8_t> entries;
};

// Reads and checks the header in sector `lba` and the entry array it names.
// False with the reason when anything does not hold.
bool ReadGptAt(const ImageFile& disk, uint64_t lba, uint64_t diskSectors, uint32_t sectorSize, GptArray& gpt,
               std::string& reason) {
    if (lba >= diskSectors) {
        reason = "the disk has no sector " + Num(lba);
        return false;
    }
    std::vector<uint8_t> header(sectorSize);
    if (!disk.ReadAt(lba * sectorSize, sectorSize, header.data())) {
        reason = "sector " + Num(lba) + " cannot be read";
        return false;
    }
    const uint8_t* h = header.data();
    const size_t n = header.size();
    if (std::memcmp(h + kGptSignature, "EFI PART", 8) != 0) {
        reason = "no GPT header in sector " + Num(lba);
        return false;
    }
    uint32_t headerSize = le::Get32(h, n, kGptHeaderSize);
    if (headerSize < kGptMinHeaderSize || headerSize > sectorSize) {
        reason = "the header gives its size as " + Num(headerSize) + " bytes";
        return false;
    }
    uint32_t stored = le::Get32(h, n, kGptHeaderCrc);
    std::vector<uint8_t> copy(header.begin(), header.begin() + headerSize);
    std::memset(copy.data() + kGptHeaderCrc, 0, 4);
    if (Crc32(copy.data(), copy.size()) != stored) {
        reason = "the header's checksum does not match";
        return false;
    }
    if (Get64(h, n, kGptMyLba) != lba) {
        reason = "the header in sector " + Num(lba) + " says it lies in sector " + Num(Get64(h, n, kGptMyLba));
        return false;
    }
    gpt.entriesLba = Get64(h, n, kGptEntriesLba);
    gpt.count = le::Get32(h, n, kGptEntryCount);
    gpt.entrySize = le::Get32(h, n, kGptEntrySize);
    if (gpt.entrySize < kGptMinEntrySize || gpt.entrySize % kGptMinEntrySize != 0 ||
        (gpt.entrySize & (gpt.entrySize - 1)) != 0) {
        reason = "the header gives an entry size of " + Num(gpt.entrySize) + " bytes";
        return false;
    }
    const uint64_t arrayBytes = uint64_t(gpt.count) * gpt.entrySize;
    if (arrayBytes > kMaxGptEntryArrayBytes) {
        reason = "the header asks for " + Num(gpt.count) + " entries of " + Num(gpt.entrySize) + " bytes, more than " +
                 Num(kMaxGptEntryArrayBytes >> 20) + " MiB";
        return false;
    }
    if (gpt.entriesLba >= diskSectors || (diskSectors - gpt.entriesLba) * sectorSize < arrayBytes) {
        reason = "the entry array named by the header lies beyond the end of the disk";
        return false;
    }
    gpt.entries.assign(static_cast<size_t>(arrayBytes), 0);
    if (arrayBytes != 0 && !disk.ReadAt(gpt.entriesLba * sectorSize, static_cast<uint32_t>(arrayBytes),
                                        gpt.entries.data())) {
        reason = "the entry array cannot be read";
        return false;
    }
    if (Crc32(gpt.entries.data(), gpt.entries.size()) != le::Get32(h, n, kGptEntriesCrc)) {
        reason = "the entry array's checksum does not match";
        return false;
    }
    return true;
}

std::string GptName(const uint8_t* entry, size_t size) {
    WString name;
    for (size_t off = kGptEntryName; off < kGptEntryName + kGptNameBytes && size - off >= 2; off += 2) {
        char16_t c = static_cast<char16_t>(le::Get16(entry, size, off));
        if (c == 0) break;
        name.push_back(c);
    }
    return text::ToUtf8(name);
}

void AddGptEntries(const GptArray& gpt, uint64_t diskSectors, uint32_t sectorSize, PartitionTable& table,
                   Notes& notes) {
    static const uint8_t kZero[16] = {};
    for (uint32_t i = 0; i < gpt.count; ++i) {
        const uint8_t* e = gpt.entries.data() + size_t(i) * gpt.entrySize;
        if (std::memcmp(e, kZero, 16) == 0) continue;
        uint64_t first = Get64(e, gpt.entrySize, kGptEntryFirst);
        uint64_t last = Get64(e, gpt.entrySize, kGptEntryLast);
        if (last < first) {
            notes.Add(kBadEntry, "GPT entry " + Num(i + 1) + " ends before it begins; it is left out.");
            continue;
        }
        Partition p;
        p.number = i + 1;
        p.firstSector = first;
        // last - first + 1 overflows only for an entry that spans every
        // sector number there is; it is cut to the disk below anyway.
        p.sectorCount = last - first == UINT64_MAX ? UINT64_MAX : last - first + 1;
        p.typeGuid = GuidText(e);
        p.typeName = GptTypeName(p.typeGuid);
        p.name = GptName(e, gpt.entrySize);
        PlaceOnDisk(p, diskSectors, sectorSize);
        table.partitions.push_back(std::move(p));
    }
    notes.Finish(kBadEntry, "bad GPT entries");
}

}  // namespace

// The GPT of a disk with a protective MBR. The primary header is tried at
// each candidate sector size; when no candidate gives a usable one, the
// backup header in the disk's last sector is tried the same way.
bool ReadGpt(const ImageFile& disk, uint64_t diskBytes, uint32_t deviceSectorSize, PartitionTable& table,
             std::string& error) {
    std::vector<uint32_t> sizes;
    if (deviceSectorSize != 0) {
        sizes.push_back(deviceSectorSize);
    } else {
        sizes = {512, 4096};
    }
    std::string primaryReason;
    std::string backupReason;
    GptArray gpt;
    for (int backup = 0; backup < 2; ++backup) {
        for (uint32_t size : sizes) {
            const uint64_t diskSectors = diskBytes / size;
            if (diskSectors < 3) continue;
            std::string reason;
            const uint64_t lba = backup ? diskSectors - 1 : 1;
            if (ReadGptAt(disk, lba, diskSectors, size, gpt, reason)) {
                table.kind = TableKind::Gpt;
                table.sectorSize = size;
                if (backup) {
                    table.notes.push_back("The primary GPT header is damaged (" + primaryReason +
                                          "); the backup header at the end of the disk is used.");
                }
                Notes notes(table.notes);
                AddGptEntries(gpt, diskSectors, size, table, notes);
                CheckPlacement(table, notes);
                return true;
            }
            // The reason worth telling is the one from a sector that did
            // hold a header, when any did.
            std::string& kept = backup ? backupReason : primaryReason;
            if (kept.empty() || kept.compare(0, 13, "no GPT header") == 0) kept = reason;
        }
    }
    if (primaryReason.empty()) primaryReason = "the disk is too small for a GPT";
    if (backupReason.empty()) backupReason = primaryReason;
    error = "the GPT is damaged: primary header: " + primaryReason + "; backup header: " + backupReason;
    return false;
}

}  // namespace media::parts
