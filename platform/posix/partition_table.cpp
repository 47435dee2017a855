#include "platform/posix/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/le.h"
#include "core/text.h"
#include "platform/drives.h"
#include "platform/posix/volume_probe.h"

namespace platform::posix {
namespace {

// MBR (and extended boot record) layout: four 16-byte entries at 0x1BE,
// the signature 55 AA at 0x1FE. An entry: 0x00 status (0x00, or 0x80 for
// the boot partition), 0x01-0x03 and 0x05-0x07 CHS addresses (not used),
// 0x04 type, 0x08 first sector (32 bits), 0x0C sector count (32 bits).
constexpr size_t kMbrEntries = 0x1BE;
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kMbrSignature = 0x1FE;
constexpr uint32_t kTypeGptProtective = 0xEE;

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

uint64_t Get64(const uint8_t* p, size_t size, size_t off) {
    if (size < 8 || off > size - 8) return 0;
    return uint64_t(le::Get32(p, size, off)) | uint64_t(le::Get32(p, size, off + 4)) << 32;
}

bool IsExtendedType(uint32_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string Hex2(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", v & 0xFF);
    return text;
}

std::string MbrTypeName(uint32_t type) {
    switch (type) {
        case 0x01: return "FAT12";
        case 0x04: return "FAT16 (under 32 MiB)";
        case 0x05: return "Extended";
        case 0x06: return "FAT16";
        case 0x07: return "NTFS or exFAT";
        case 0x0B: return "FAT32";
        case 0x0C: return "FAT32 (LBA)";
        case 0x0E: return "FAT16 (LBA)";
        case 0x0F: return "Extended (LBA)";
        case 0x11: return "Hidden FAT12";
        case 0x14: return "Hidden FAT16 (under 32 MiB)";
        case 0x16: return "Hidden FAT16";
        case 0x17: return "Hidden NTFS or exFAT";
        case 0x1B: return "Hidden FAT32";
        case 0x1C: return "Hidden FAT32 (LBA)";
        case 0x1E: return "Hidden FAT16 (LBA)";
        case 0x27: return "Windows recovery";
        case 0x42: return "Windows dynamic";
        case 0x82: return "Linux swap";
        case 0x83: return "Linux";
        case 0x85: return "Linux extended";
        case 0x8E: return "Linux LVM";
        case 0xA5: return "FreeBSD";
        case 0xA8: return "Apple UFS";
        case 0xAF: return "Apple HFS+";
        case 0xEE: return "GPT protective";
        case 0xEF: return "EFI system";
        case 0xFD: return "Linux RAID";
        default: return Hex2(type);
    }
}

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

// The partition's bytes that lie on a disk of `diskSectors` sectors.
void PlaceOnDisk(Partition& p, uint64_t diskSectors, uint32_t sectorSize) {
    if (p.firstSector >= diskSectors) {
        p.offset = 0;
        p.length = 0;
        p.truncated = p.sectorCount != 0;
        return;
    }
    uint64_t available = diskSectors - p.firstSector;
    uint64_t sectors = std::min(p.sectorCount, available);
    p.truncated = sectors < p.sectorCount;
    p.offset = p.firstSector * sectorSize;
    p.length = sectors * sectorSize;
}

std::string Num(uint64_t v) { return std::to_string(v); }

class Notes {
public:
    explicit Notes(std::vector<std::string>& out) : out_(out) {}
    // Adds a note of a kind; beyond a few of one kind only their number is
    // told, so a table of a thousand bad entries gives a short report.
    void Add(int kind, const std::string& text) {
        uint32_t& n = counts_[kind];
        if (n++ < kMaxNotesOfOneKind) out_.push_back(text);
    }
    void Finish(int kind, const std::string& what) {
        uint32_t n = counts_[kind];
        if (n > kMaxNotesOfOneKind) out_.push_back(Num(n - kMaxNotesOfOneKind) + " more " + what + " not told.");
    }

private:
    std::vector<std::string>& out_;
    uint32_t counts_[8] = {};
};

enum NoteKind { kBeyondEnd, kPastEnd, kOverlap, kBadEntry };

// Notes on entries that leave the disk, and on data partitions that share
// sectors (an extended partition shares its sectors with its logical ones
// by design and is left out of that check).
void CheckPlacement(PartitionTable& table, Notes& notes) {
    for (const Partition& p : table.partitions) {
        if (p.length == 0 && p.sectorCount != 0) {
            notes.Add(kBeyondEnd, "Partition " + Num(p.number) + " begins at sector " + Num(p.firstSector) +
                                      ", beyond the end of the disk; it cannot be read.");
        } else if (p.truncated) {
            notes.Add(kPastEnd, "Partition " + Num(p.number) + " runs past the end of the disk; it is read up to " +
                                    "the disk's end.");
        }
    }
    std::vector<const Partition*> data;
    for (const Partition& p : table.partitions) {
        if (!p.container && p.sectorCount != 0) data.push_back(&p);
    }
    std::sort(data.begin(), data.end(), [](const Partition* a, const Partition* b) {
        return a->firstSector != b->firstSector ? a->firstSector < b->firstSector : a->number < b->number;
    });
    // Sorted by start: a partition overlaps an earlier one exactly when it
    // begins before the furthest end seen so far.
    const Partition* furthest = nullptr;
    uint64_t furthestEnd = 0;
    for (const Partition* p : data) {
        if (furthest != nullptr && p->firstSector < furthestEnd) {
            notes.Add(kOverlap, "Partitions " + Num(std::min(furthest->number, p->number)) + " and " +
                                    Num(std::max(furthest->number, p->number)) +
                                    " overlap; each is read as its entry says.");
        }
        uint64_t end = UINT64_MAX - p->firstSector < p->sectorCount ? UINT64_MAX : p->firstSector + p->sectorCount;
        if (furthest == nullptr || end > furthestEnd) {
            furthest = p;
            furthestEnd = end;
        }
    }
    notes.Finish(kBeyondEnd, "partitions beyond the disk's end");
    notes.Finish(kPastEnd, "partitions that run past the disk's end");
    notes.Finish(kOverlap, "overlaps");
}

// --- MBR ----------------------------------------------------------------------

struct MbrEntry {
    uint32_t status = 0;
    uint32_t type = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

MbrEntry MbrEntryAt(const uint8_t* sector, int slot) {
    const size_t base = kMbrEntries + size_t(slot) * kMbrEntrySize;
    MbrEntry e;
    e.status = le::Get8(sector, 512, base);
    e.type = le::Get8(sector, 512, base + 4);
    e.first = le::Get32(sector, 512, base + 8);
    e.count = le::Get32(sector, 512, base + 12);
    return e;
}

// A sector that a partitioning tool wrote as an MBR: the signature, status
// bytes that are only ever 0x00 or 0x80, and at least one entry in use. A
// volume's boot sector whose parameters are too damaged to be recognised
// often has zeros where the entries would be; it stays a (bad) volume.
bool LooksLikeMbr(const uint8_t* sector) {
    if (le::Get16(sector, 512, kMbrSignature) != 0xAA55) return false;
    bool used = false;
    for (int slot = 0; slot < 4; ++slot) {
        MbrEntry e = MbrEntryAt(sector, slot);
        if (e.status != 0x00 && e.status != 0x80) return false;
        used = used || e.type != 0;
    }
    return used;
}

Partition MbrPartition(uint32_t number, const MbrEntry& e, uint64_t first) {
    Partition p;
    p.number = number;
    p.firstSector = first;
    p.sectorCount = e.count;
    p.mbrType = e.type;
    p.typeName = MbrTypeName(e.type);
    p.container = IsExtendedType(e.type);
    return p;
}

// The logical partitions: a chain of extended boot records, the first at
// the start of the extended partition. In each, entry 0 is a logical
// partition (its start counted from this record) and entry 1 points to the
// next record (its start counted from the extended partition's start). The
// chain may loop or run on forever on a damaged or hostile disk: every
// record is visited once, at most kMaxLogicalPartitions of them, and only
// inside the extended partition.
void ReadLogicalPartitions(const ImageFile& disk, const Partition& extended, uint64_t diskSectors,
                           uint32_t sectorSize, PartitionTable& table) {
    std::vector<uint8_t> sector(sectorSize);
    std::set<uint64_t> visited;
    uint64_t record = extended.firstSector;
    uint32_t number = 5;
    for (uint32_t links = 0;; ++links) {
        if (links >= kMaxLogicalPartitions) {
            table.notes.push_back("The chain of logical partitions is longer than " + Num(kMaxLogicalPartitions) +
                                  " links; the rest of it is left out.");
            return;
        }
        if (!visited.insert(record).second) {
            table.notes.push_back("The chain of logical partitions loops back to sector " + Num(record) +
                                  "; it ends there.");
            return;
        }
        if (record >= diskSectors || !disk.ReadAt(record * sectorSize, sectorSize, sector.data())) {
            table.notes.push_back("The extended boot record at sector " + Num(record) +
                                  " cannot be read; the chain of logical partitions ends there.");
            return;
        }
        if (le::Get16(sector.data(), 512, kMbrSignature) != 0xAA55) {
            table.notes.push_back("The extended boot record at sector " + Num(record) +
                                  " has no signature; the chain of logical partitions ends there.");
            return;
        }
        MbrEntry logical = MbrEntryAt(sector.data(), 0);
        if (logical.type != 0 && logical.count != 0) {
            if (IsExtendedType(logical.type)) {
                table.notes.push_back("The extended boot record at sector " + Num(record) +
                                      " holds an extended partition where a logical one belongs; it is left out.");
            } else {
                table.partitions.push_back(MbrPartition(number++, logical, record + logical.first));
            }
        }
        MbrEntry next = MbrEntryAt(sector.data(), 1);
        if (next.type == 0 || next.count == 0) return;
        if (!IsExtendedType(next.type)) {
            table.notes.push_back("The extended boot record at sector " + Num(record) +
                                  " links to a partition of type " + Hex2(next.type) +
                                  "; the chain of logical partitions ends there.");
            return;
        }
        if (next.first >= extended.sectorCount) {
            table.notes.push_back("The extended boot record at sector " + Num(record) +
                                  " links to a record outside the extended partition; the chain ends there.");
            return;
        }
        record = extended.firstSector + next.first;
    }
}

// A volume's boot sector: NTFS by its name, FAT by its jump instruction,
// signature and a sector size the FAT reader accepts.
bool IsBootSector(const uint8_t* sector) {
    if (std::memcmp(sector + 3, "NTFS    ", 8) == 0) return true;
    uint32_t bytesPerSector = le::Get16(sector, 512, 0x0B);
    return (sector[0] == 0xEB || sector[0] == 0xE9) && le::Get16(sector, 512, kMbrSignature) == 0xAA55 &&
           bytesPerSector >= 512 && bytesPerSector <= 4096 && (bytesPerSector & (bytesPerSector - 1)) == 0;
}

bool StartsAnyVolume(const ImageFile& disk, const PartitionTable& table) {
    uint8_t sector[512];
    for (const Partition& p : table.partitions) {
        if (p.container || p.length < sizeof(sector)) continue;
        if (disk.ReadAt(p.offset, sizeof(sector), sector) && IsBootSector(sector)) return true;
    }
    return false;
}

void ReadMbr(const ImageFile& disk, const uint8_t* first, uint64_t diskSectors, uint32_t sectorSize,
             PartitionTable& table) {
    table.kind = TableKind::Mbr;
    table.sectorSize = sectorSize;
    const Partition* extended = nullptr;
    for (int slot = 0; slot < 4; ++slot) {
        MbrEntry e = MbrEntryAt(first, slot);
        if (e.type == 0 || e.count == 0) continue;
        table.partitions.push_back(MbrPartition(uint32_t(slot) + 1, e, e.first));
    }
    for (Partition& p : table.partitions) PlaceOnDisk(p, diskSectors, sectorSize);
    for (const Partition& p : table.partitions) {
        if (!p.container) continue;
        if (extended == nullptr) {
            extended = &p;
        } else {
            table.notes.push_back("Partition " + Num(p.number) +
                                  " is a second extended partition; only the first one's logical partitions are read.");
        }
    }
    if (extended != nullptr) {
        Partition copy = *extended;  // the vector grows below
        size_t primaries = table.partitions.size();
        ReadLogicalPartitions(disk, copy, diskSectors, sectorSize, table);
        for (size_t i = primaries; i < table.partitions.size(); ++i) {
            PlaceOnDisk(table.partitions[i], diskSectors, sectorSize);
        }
    }
}

// --- GPT ----------------------------------------------------------------------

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

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
    static const auto kTable = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ReadPartitionTable(const ImageFile& disk, uint64_t diskBytes, uint32_t deviceSectorSize,
                        PartitionTable& table, std::string& error) {
    table = PartitionTable();
    table.diskBytes = diskBytes;
    uint8_t first[512];
    if (!disk.ReadAt(0, sizeof(first), first)) return true;
    // A volume written to the whole disk (a floppy, a stick formatted
    // without a table) begins with its own boot sector, which carries the
    // same signature as an MBR.
    VolumeInformation volume;
    if (ProbeVolume(disk, volume)) return true;
    if (!LooksLikeMbr(first)) return true;

    for (int slot = 0; slot < 4; ++slot) {
        if (MbrEntryAt(first, slot).type == kTypeGptProtective) {
            return ReadGpt(disk, diskBytes, deviceSectorSize, table, error);
        }
    }
    // An MBR does not say how large its sectors are. A device does; in an
    // image file they are taken as 512 bytes unless only 4096-byte sectors
    // put a volume's boot sector where a partition begins.
    const uint32_t sectorSize = deviceSectorSize != 0 ? deviceSectorSize : 512;
    ReadMbr(disk, first, diskBytes / sectorSize, sectorSize, table);
    if (deviceSectorSize == 0 && !StartsAnyVolume(disk, table)) {
        PartitionTable wide;
        wide.diskBytes = diskBytes;
        ReadMbr(disk, first, diskBytes / 4096, 4096, wide);
        if (StartsAnyVolume(disk, wide)) {
            table = std::move(wide);
            table.notes.insert(table.notes.begin(),
                               "No partition begins with a volume when the MBR is read in 512-byte sectors; "
                               "it is read in 4096-byte sectors.");
        }
    }
    Notes notes(table.notes);
    CheckPlacement(table, notes);
    return true;
}

}  // namespace platform::posix
