/*
 * Turns an open libewf handle into an image source. MakeEwfSource reads the media, sector and
 * chunk sizes from the handle, wraps it in an EwfReader and passes that on with an opener for a
 * further reader. Each EwfReader owns one handle, closes and frees it, and reports checksum
 * failures as byte ranges beside the data.
 */
#include "tools/kestrova/ewf_source.h"

#include "tools/kestrova/chunk_cache.h"

namespace cli {
namespace {

// One handle of the library.
class EwfReader : public ChunkReader {
public:
    EwfReader(libewf_handle_t* handle, uint64_t bytesPerSector) : handle_(handle), bytesPerSector_(bytesPerSector) {}
    ~EwfReader() override {
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }
    EwfReader(const EwfReader&) = delete;
    EwfReader& operator=(const EwfReader&) = delete;

    // The library hands back a chunk whose checksum fails and notes its
    // sectors once: those noted during this read are bad.
    bool Read(uint64_t offset, uint32_t size, void* buffer, std::vector<DiskRange>& bad) override {
        const ssize_t n = libewf_handle_read_random(handle_, buffer, size, static_cast<off64_t>(offset), nullptr);
        uint32_t errors = 0;
        if (libewf_handle_get_number_of_checksum_errors(handle_, &errors, nullptr) == 1) {
            // The library's error count covers the handle's whole life, so errorsSeen_ remembers
            // how far earlier reads got: with 2 seen and 3 now counted, only index 2 is fetched.
            for (; errorsSeen_ < errors; ++errorsSeen_) {
                uint64_t first = 0;
                uint64_t count = 0;
                // A failed lookup still uses up its index and leaves a range of length zero.
                if (libewf_handle_get_checksum_error(handle_, errorsSeen_, &first, &count, nullptr) != 1) count = 0;
                // Sectors become bytes: first 128, count 64 at 512 bytes give offset 65536, length
                // 32768.
                bad.push_back({first * bytesPerSector_, count * bytesPerSector_});
            }
        }
        // A short read counts as failure, as does -1; ranges already added to `bad` stay there.
        return n == static_cast<ssize_t>(size);
    }

private:
    libewf_handle_t* handle_;
    const uint64_t bytesPerSector_;
    uint32_t errorsSeen_ = 0;
};

}  // namespace

std::shared_ptr<platform::posix::ImageSource> MakeEwfSource(libewf_handle_t* handle, std::vector<std::string> names) {
    ChunkedDisk disk;
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle, &size, nullptr) == 1) disk.size = size;
    uint64_t bytesPerSector = 512;
    uint32_t bytes = 0;
    if (libewf_handle_get_bytes_per_sector(handle, &bytes, nullptr) == 1 && bytes != 0) {
        bytesPerSector = bytes;
        if (bytes != 512) disk.sectorSize = bytes;
    }
    size32_t chunk = 0;
    if (libewf_handle_get_chunk_size(handle, &chunk, nullptr) == 1) disk.chunk = chunk;
    // The second thread's handle on the same segment files.
    ChunkReaderOpener another = [names, bytesPerSector]() -> std::unique_ptr<ChunkReader> {
        // libewf wants mutable char pointers, while the captured names are const here. `argv`
        // points into `owned`, which must stay unchanged until the open returns.
        std::vector<std::string> owned = names;
        std::vector<char*> argv;
        for (std::string& n : owned) argv.push_back(n.data());
        libewf_handle_t* second = nullptr;
        if (libewf_handle_initialize(&second, nullptr) != 1) return nullptr;
        if (libewf_handle_open(second, argv.data(), static_cast<int>(argv.size()), LIBEWF_OPEN_READ, nullptr) != 1) {
            libewf_handle_free(&second, nullptr);
            return nullptr;
        }
        return std::make_unique<EwfReader>(second, bytesPerSector);
    };
    return MakeChunkCacheSource(std::make_unique<EwfReader>(handle, bytesPerSector), std::move(another), disk);
}

}  // namespace cli
