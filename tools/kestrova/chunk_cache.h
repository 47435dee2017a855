// A disk read through a container library that stores it in chunks, each
// decoded whole on every read that reaches it: an EWF image's compressed
// and checksummed chunks, a QCOW image's clusters.
//
// A listing reads a folder and then the first sectors of its erased files,
// a few hundred kilobytes further on: one decoded chunk per small read. To
// take that work off the reading thread, small reads go through a cache of
// decoded chunks, and once a command has read enough of them, a second
// thread with a reader of its own on the same files decodes the chunks that
// the scanner announces it reads next, or else those that follow the last
// one read. A read that would wait for the second thread decodes the next
// announced chunk itself meanwhile, so that both cores work while one is
// behind. Large reads (a recovery, a folder of many clusters) go straight to
// the library, which reads them in order anyway.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/posix/image_file.h"

namespace cli {

// A byte range of the disk: start and length.
using DiskRange = std::pair<uint64_t, uint64_t>;

// A reader of the disk through one handle of the library, used by one
// thread at a time.
class ChunkReader {
public:
    virtual ~ChunkReader() = default;
    // True when exactly `size` bytes at `offset` were read. The byte ranges
    // of the disk that the library found damaged during this read (and
    // handed back all the same) are added to `bad`: every later read that
    // touches them fails.
    virtual bool Read(uint64_t offset, uint32_t size, void* buffer, std::vector<DiskRange>& bad) = 0;
};

// Opens another reader on the same files, for the second thread; null when
// it cannot.
using ChunkReaderOpener = std::function<std::unique_ptr<ChunkReader>()>;

struct ChunkedDisk {
    uint64_t size = 0;
    uint32_t chunk = 0;       // bytes a chunk holds; 0: no cache
    uint32_t sectorSize = 0;  // as ImageSource::SectorSize
};

// Reads `disk` through `reader`, with a second reader from `another` (which
// may be empty: no second thread) for the chunks ahead.
std::shared_ptr<platform::posix::ImageSource> MakeChunkCacheSource(std::unique_ptr<ChunkReader> reader,
                                                                   ChunkReaderOpener another, const ChunkedDisk& disk);

}  // namespace cli
