// Fuzzes the partition-table reader over a whole disk in memory: the MBR,
// the chain of extended boot records, the GPT headers and entry arrays all
// come from the input. Reading the table, at the sector sizes a device may
// report and with none reported, must end without a fault, and every
// partition it gives must lie on the disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix/image_file.h"
#include "media/partition_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (4u << 20)) return 0;
    // The reader works on a file; the input becomes one in memory.
    int fd = ::memfd_create("disk", 0);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    platform::posix::ImageFile disk;
    uint32_t error = 0;
    if (disk.Open("/proc/self/fd/" + std::to_string(fd), error)) {
        for (uint32_t sectorSize : {0u, 512u, 4096u}) {
            media::PartitionTable table;
            std::string reason;
            if (!media::ReadPartitionTable(disk, size, sectorSize, table, reason)) continue;
            for (const auto& p : table.partitions) {
                if (p.offset > size || size - p.offset < p.length) std::abort();
            }
        }
    }
    ::close(fd);
    return 0;
}
