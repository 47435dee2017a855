// IMAGE as a whole disk: its partition table, what each partition holds,
// and which partition a command reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/partition_table.h"

namespace cli {

// What the system's volume identification finds in one partition.
struct PartitionVolume {
    bool recognised = false;
    std::string fileSystem;  // "FAT", "FAT32", "NTFS", "exFAT"
    std::string label;
};

struct DiskLayout {
    media::PartitionTable table;
    // One per partition of the table, in the same order.
    std::vector<PartitionVolume> volumes;
    // The logical sector size the device reports; 0 for an image file.
    uint32_t deviceSectorSize = 0;
};

// "disk.img@2" -> ("disk.img", 2). False when the operand does not end in
// '@' and a partition number.
bool SplitPartitionSuffix(const std::string& operand, std::string& image, uint32_t& number);

// Reads the table of IMAGE and identifies the volume in each partition.
// False with a one-line `error` (naming IMAGE) when the disk cannot be read
// or its table is unusable; a bare volume gives a table of kind None.
bool ReadDiskLayout(const std::string& image, DiskLayout& layout, std::string& error);

// The partition a command reads: number `wanted`, or, when that is 0, the
// only partition that holds a FAT or NTFS volume. False with a one-line
// `error` that names the candidates when there is no single answer.
bool ChoosePartition(const std::string& image, const DiskLayout& layout, uint32_t wanted, size_t& index,
                     std::string& error);

// True for the file systems the scanners read.
bool IsScannable(const PartitionVolume& volume);

}  // namespace cli
