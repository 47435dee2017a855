// Partition tables of whole disks, for reading a disk image or a whole-disk
// device (/dev/sdb) rather than one volume: the MBR with its four primary
// entries and the chain of extended boot records behind an extended entry,
// and the GPT behind a protective MBR, with its backup header at the disk's
// end. The table is outside input: every entry is checked against the disk,
// and whatever is wrong with it is either recorded as a note with the way it
// was handled or makes the whole table unreadable with a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/image_file.h"

namespace media {

using platform::posix::ImageFile;

enum class TableKind { None, Mbr, Gpt };

struct Partition {
    // MBR: 1-4 for the primary slots, 5 on for the logical partitions in the
    // order of their chain. GPT: the entry's place in the array, from 1.
    uint32_t number = 0;
    // Where the table puts it, in logical sectors.
    uint64_t firstSector = 0;
    uint64_t sectorCount = 0;
    // The bytes of it that lie on the disk: `length` is 0 when it begins at
    // or beyond the disk's end, and shorter than the table says when it
    // runs past the end (`truncated`).
    uint64_t offset = 0;
    uint64_t length = 0;
    bool truncated = false;
    // An extended partition: it holds the logical ones and no volume.
    bool container = false;
    // MBR: the type byte. GPT: the type GUID in its usual text form.
    uint32_t mbrType = 0;
    std::string typeGuid;
    // What the type means ("FAT32 (LBA)", "Microsoft basic data"), or the
    // code itself when it is not one this reader knows.
    std::string typeName;
    // GPT: the partition's name, UTF-8.
    std::string name;
};

struct PartitionTable {
    TableKind kind = TableKind::None;
    uint32_t sectorSize = 512;
    uint64_t diskBytes = 0;
    std::vector<Partition> partitions;
    // One sentence per fault found in the table and what was done about it.
    std::vector<std::string> notes;
};

// Limits on what a table may make the reader do.
constexpr uint32_t kMaxLogicalPartitions = 128;
constexpr uint64_t kMaxGptEntryArrayBytes = 4u << 20;
constexpr uint32_t kMaxNotesOfOneKind = 8;

// Reads the partition table of `disk`, which holds `diskBytes` bytes with
// logical sectors of `deviceSectorSize` bytes (0 when the disk does not
// say, as for an image file: the GPT header is then looked for at 512 and
// at 4096 bytes). A disk whose first sector is a volume's boot sector, or
// that holds no table at all, gives TableKind::None: it is read as one
// volume. False with `error` when the disk announces a table that cannot be
// used (a GPT whose primary and backup headers are both damaged).
bool ReadPartitionTable(const ImageFile& disk, uint64_t diskBytes, uint32_t deviceSectorSize,
                        PartitionTable& table, std::string& error);

// The standard CRC-32 (reflected, polynomial 0xEDB88320) that the GPT header
// and entry array carry.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace media
