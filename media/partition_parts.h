// The parts of the partition-table reader, shared by its three files: the
// MBR with its chain of logical partitions, the GPT, and the checks of where
// the partitions lie on the disk. Not for use outside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/partition_table.h"

namespace media::parts {

// The MBR's partition type of a GPT disk (the protective entry).
constexpr uint32_t kTypeGptProtective = 0xEE;

inline std::string Num(uint64_t v) { return std::to_string(v); }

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

// "0x0B": a partition type as it is written.
std::string Hex2(uint32_t v);

// The partition's bytes that lie on a disk of `diskSectors` sectors.
void PlaceOnDisk(Partition& p, uint64_t diskSectors, uint32_t sectorSize);

// Notes on entries that leave the disk, and on data partitions that share
// sectors (an extended partition shares its sectors with its logical ones
// by design and is left out of that check).
void CheckPlacement(PartitionTable& table, Notes& notes);

// The partition type of MBR entry `slot` (0 to 3) of `sector`.
uint32_t MbrType(const uint8_t* sector, int slot);

// A sector that a partitioning tool wrote as an MBR.
bool LooksLikeMbr(const uint8_t* sector);

// The MBR in `first` and the logical partitions its extended partition
// holds, read in sectors of `sectorSize` bytes.
void ReadMbr(const ImageFile& disk, const uint8_t* first, uint64_t diskSectors, uint32_t sectorSize,
             PartitionTable& table);

// Whether any partition of the table begins with a volume's boot sector.
bool StartsAnyVolume(const ImageFile& disk, const PartitionTable& table);

// The GPT of a disk with a protective MBR; false with `error` when both of
// its headers are unusable.
bool ReadGpt(const ImageFile& disk, uint64_t diskBytes, uint32_t deviceSectorSize, PartitionTable& table,
             std::string& error);

}  // namespace media::parts
