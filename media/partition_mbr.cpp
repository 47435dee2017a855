// The MBR of a disk and the chain of extended boot records behind its
// extended partition.
#include <cstring>
#include <set>
#include <vector>

#include "base/le.h"
#include "media/partition_parts.h"

namespace media::parts {
namespace {

// MBR (and extended boot record) layout: four 16-byte entries at 0x1BE,
// the signature 55 AA at 0x1FE. An entry: 0x00 status (0x00, or 0x80 for
// the boot partition), 0x01-0x03 and 0x05-0x07 CHS addresses (not used),
// 0x04 type, 0x08 first sector (32 bits), 0x0C sector count (32 bits).
constexpr size_t kMbrEntries = 0x1BE;
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kMbrSignature = 0x1FE;

bool IsExtendedType(uint32_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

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

}  // namespace

uint32_t MbrType(const uint8_t* sector, int slot) { return MbrEntryAt(sector, slot).type; }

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

}  // namespace media::parts
