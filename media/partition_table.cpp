// Which table a disk holds, and the checks of where its partitions lie.
#include "media/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "media/partition_parts.h"
#include "media/volume_probe.h"

namespace media {
namespace parts {

std::string Hex2(uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%02X", v & 0xFF);
    return text;
}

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

}  // namespace parts

using namespace parts;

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
        if (MbrType(first, slot) == kTypeGptProtective) {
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

}  // namespace media
