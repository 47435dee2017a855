#include "tools/kestrova/ewf_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace cli {
namespace {

using platform::posix::ImageSource;

// How many inflated chunks are kept (4 MiB of the default 32 KiB chunks),
// and how many of them an announcement of reads to come may fill: the rest
// keeps what was read last.
constexpr size_t kSlots = 128;
constexpr size_t kAnnounced = kSlots / 2;
// Chunks inflated ahead of a small read when no reads were announced.
constexpr uint64_t kAhead = 8;
// The reading thread inflates this many chunks itself before a second
// thread is started for the chunks ahead: a command that reads a few
// sectors (`info`) never opens the image twice.
constexpr uint64_t kInflatedBeforeAhead = 16;
// Images of larger chunks are read without the cache.
constexpr uint32_t kMaxCachedChunk = 1u << 20;

// A byte range of the disk: start and length.
using Range = std::pair<uint64_t, uint64_t>;

// One handle of the library, used by one thread at a time.
class EwfReader {
public:
    EwfReader(libewf_handle_t* handle, uint64_t bytesPerSector) : handle_(handle), bytesPerSector_(bytesPerSector) {}
    ~EwfReader() {
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }
    EwfReader(const EwfReader&) = delete;
    EwfReader& operator=(const EwfReader&) = delete;

    // True when exactly `size` bytes were read. The library hands back a
    // chunk whose checksum fails and notes its sectors once; the byte ranges
    // it noted during this read are added to `bad`.
    bool Read(uint64_t offset, uint32_t size, void* buffer, std::vector<Range>& bad) {
        std::lock_guard<std::mutex> guard(lock_);
        const ssize_t n = libewf_handle_read_random(handle_, buffer, size, static_cast<off64_t>(offset), nullptr);
        uint32_t errors = 0;
        if (libewf_handle_get_number_of_checksum_errors(handle_, &errors, nullptr) == 1) {
            for (; errorsSeen_ < errors; ++errorsSeen_) {
                uint64_t first = 0;
                uint64_t count = 0;
                if (libewf_handle_get_checksum_error(handle_, errorsSeen_, &first, &count, nullptr) != 1) count = 0;
                bad.push_back({first * bytesPerSector_, count * bytesPerSector_});
            }
        }
        return n == static_cast<ssize_t>(size);
    }

private:
    std::mutex lock_;
    libewf_handle_t* handle_;
    const uint64_t bytesPerSector_;
    uint32_t errorsSeen_ = 0;
};

class EwfSource : public ImageSource {
public:
    EwfSource(libewf_handle_t* handle, std::vector<std::string> names) : names_(std::move(names)) {
        size64_t size = 0;
        if (libewf_handle_get_media_size(handle, &size, nullptr) == 1) size_ = size;
        uint32_t bytes = 0;
        if (libewf_handle_get_bytes_per_sector(handle, &bytes, nullptr) == 1 && bytes != 0) {
            bytesPerSector_ = bytes;
            if (bytes != 512) sectorSize_ = bytes;
        }
        main_ = std::make_unique<EwfReader>(handle, bytesPerSector_);
        size32_t chunk = 0;
        if (libewf_handle_get_chunk_size(handle, &chunk, nullptr) == 1 && chunk != 0 && chunk <= kMaxCachedChunk &&
            size_ != 0) {
            chunk_ = chunk;
            slots_.resize(kSlots);
            ahead_ = true;
        }
    }
    ~EwfSource() override {
        {
            std::lock_guard<std::mutex> guard(state_);
            stop_ = true;
        }
        wanted_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    bool ReadAt(uint64_t offset, uint32_t size, void* buffer) override {
        if (chunk_ == 0 || size == 0 || offset >= size_ || size_ - offset < size) return Direct(offset, size, buffer);
        const uint64_t first = offset / chunk_;
        const uint64_t last = (offset + size - 1) / chunk_;
        if (last - first > 1) return Direct(offset, size, buffer);
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint64_t c = first; c <= last; ++c) {
            const uint64_t from = std::max(offset, c * chunk_);
            const uint64_t to = std::min(offset + size, (c + 1) * chunk_);
            if (!FromChunk(c, from - c * chunk_, to - from, out + (from - offset))) return Direct(offset, size, buffer);
        }
        std::lock_guard<std::mutex> guard(state_);
        // Without announced reads, the chunks that follow are the best guess.
        if (ahead_ && announced_.empty()) {
            for (uint64_t c = last + 1; c <= last + kAhead && c * chunk_ < size_; ++c) {
                if (index_.find(c) == index_.end()) announced_.push_back(c);
            }
            Wake();
        }
        return !Bad(offset, size);
    }
    void WillRead(const ByteRanges& ranges) override {
        if (chunk_ == 0) return;
        std::lock_guard<std::mutex> guard(state_);
        if (!ahead_) return;
        announced_.clear();
        for (const ByteRange& r : ranges) {
            if (r.length == 0 || r.offset >= size_ || size_ - r.offset < r.length) continue;
            const uint64_t first = r.offset / chunk_;
            const uint64_t last = (r.offset + r.length - 1) / chunk_;
            // Reads of more than two chunks go to the library directly.
            if (last - first > 1) continue;
            for (uint64_t c = first; c <= last && announced_.size() < kAnnounced; ++c) {
                if (index_.find(c) != index_.end()) continue;
                if (std::find(announced_.begin(), announced_.end(), c) != announced_.end()) continue;
                announced_.push_back(c);
            }
        }
        Wake();
    }
    uint64_t Size() const override { return size_; }
    uint32_t SectorSize() const override { return sectorSize_; }

private:
    enum class State { Free, Filling, Ready, Failed };
    struct Slot {
        uint64_t chunk = 0;
        State state = State::Free;
        uint64_t used = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };

    // Hands the chunks wanted ahead to the second thread, started (with its
    // own handle on the files) once the reading thread has inflated enough
    // chunks itself. Called with state_ held.
    void Wake() {
        if (announced_.empty()) return;
        if (!worker_.joinable()) {
            if (inflatedHere_ < kInflatedBeforeAhead) {
                announced_.clear();
                return;
            }
            worker_ = std::thread([this] { Work(); });
        }
        wanted_.notify_one();
    }

    bool Direct(uint64_t offset, uint32_t size, void* buffer) {
        std::vector<Range> fresh;
        const bool read = main_->Read(offset, size, buffer, fresh);
        std::lock_guard<std::mutex> guard(state_);
        bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        return read && !Bad(offset, size);
    }

    // Copies `count` bytes at `at` of chunk `c`, inflating the chunk here
    // when no thread has; false when it cannot be read whole.
    bool FromChunk(uint64_t c, uint64_t at, uint64_t count, uint8_t* out) {
        std::unique_lock<std::mutex> lock(state_);
        for (auto found = index_.find(c); found != index_.end(); found = index_.find(c)) {
            Slot& slot = slots_[found->second];
            if (slot.state == State::Ready) {
                std::memcpy(out, slot.bytes.get() + at, count);
                slot.used = ++clock_;
                return true;
            }
            if (slot.state == State::Failed) return false;
            // The second thread is on it: rather than idle, this thread
            // takes the next chunk announced.
            if (!InflateAnnounced(lock)) filled_.wait(lock);
        }
        const size_t i = Claim(c);
        if (i == kSlots) return false;
        InflateHere(i, lock);
        if (slots_[i].state != State::Ready) return false;
        std::memcpy(out, slots_[i].bytes.get() + at, count);
        return true;
    }

    // Inflates the claimed slot `i` on the reading thread; `lock` holds
    // state_ before and after.
    void InflateHere(size_t i, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        std::vector<Range> fresh;
        const bool read = Fill(*main_, slots_[i], fresh);
        lock.lock();
        ++inflatedHere_;
        Finish(i, read, fresh);
    }

    // Inflates the next announced chunk not kept yet on the reading
    // thread; false when there is none (or no free slot).
    bool InflateAnnounced(std::unique_lock<std::mutex>& lock) {
        const size_t i = ClaimAnnounced();
        if (i == kSlots) return false;
        InflateHere(i, lock);
        return true;
    }

    // A slot claimed for the next announced chunk not kept yet; kSlots
    // when there is none (or no slot is free).
    size_t ClaimAnnounced() {
        while (!announced_.empty()) {
            const uint64_t c = announced_.front();
            announced_.pop_front();
            if (index_.find(c) == index_.end()) return Claim(c);
        }
        return kSlots;
    }

    // A slot for chunk `c`, marked as being filled: a free one or the one
    // used longest ago; kSlots when every slot is being filled.
    size_t Claim(uint64_t c) {
        size_t best = kSlots;
        for (size_t i = 0; i < kSlots; ++i) {
            const Slot& s = slots_[i];
            if (s.state == State::Filling) continue;
            if (best == kSlots || s.state == State::Free || s.used < slots_[best].used) best = i;
            if (s.state == State::Free) break;
        }
        if (best == kSlots) return kSlots;
        Slot& slot = slots_[best];
        if (slot.state != State::Free) index_.erase(slot.chunk);
        if (!slot.bytes) slot.bytes = std::make_unique<uint8_t[]>(chunk_);
        slot.chunk = c;
        slot.state = State::Filling;
        index_[c] = best;
        return best;
    }

    bool Fill(EwfReader& reader, Slot& slot, std::vector<Range>& fresh) {
        const uint64_t start = slot.chunk * chunk_;
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunk_, size_ - start));
        return reader.Read(start, count, slot.bytes.get(), fresh);
    }

    void Finish(size_t i, bool read, const std::vector<Range>& fresh) {
        bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        Slot& slot = slots_[i];
        slot.state = read && !Bad(slot.chunk * chunk_, chunk_) ? State::Ready : State::Failed;
        slot.used = ++clock_;
        filled_.notify_all();
    }

    void Work() {
        std::vector<char*> argv;
        for (std::string& n : names_) argv.push_back(n.data());
        libewf_handle_t* handle = nullptr;
        const bool opened =
            libewf_handle_initialize(&handle, nullptr) == 1 &&
            libewf_handle_open(handle, argv.data(), static_cast<int>(argv.size()), LIBEWF_OPEN_READ, nullptr) == 1;
        if (!opened) {
            if (handle != nullptr) libewf_handle_free(&handle, nullptr);
            std::lock_guard<std::mutex> guard(state_);
            ahead_ = false;
            announced_.clear();
            return;
        }
        EwfReader reader(handle, bytesPerSector_);
        // A handle reads the image's tables of chunks on its first read:
        // that is done before any announced chunk is taken, so that no read
        // waits for it.
        {
            auto scratch = std::make_unique<uint8_t[]>(chunk_);
            std::vector<Range> fresh;
            reader.Read(0, static_cast<uint32_t>(std::min<uint64_t>(chunk_, size_)), scratch.get(), fresh);
            std::lock_guard<std::mutex> guard(state_);
            bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        }
        std::unique_lock<std::mutex> lock(state_);
        for (;;) {
            wanted_.wait(lock, [this] { return stop_ || !announced_.empty(); });
            if (stop_) return;
            const size_t i = ClaimAnnounced();
            if (i == kSlots) continue;
            lock.unlock();
            std::vector<Range> fresh;
            const bool read = Fill(reader, slots_[i], fresh);
            lock.lock();
            Finish(i, read, fresh);
        }
    }

    bool Bad(uint64_t offset, uint64_t size) const {
        for (const auto& [start, length] : bad_) {
            if (offset < start + length && start < offset + size) return true;
        }
        return false;
    }

    std::vector<std::string> names_;
    std::unique_ptr<EwfReader> main_;
    uint64_t size_ = 0;
    uint32_t sectorSize_ = 0;
    uint64_t bytesPerSector_ = 512;
    uint64_t chunk_ = 0;   // 0: no cache

    // Everything below is guarded by state_.
    std::mutex state_;
    std::condition_variable filled_;  // a slot left the Filling state
    std::condition_variable wanted_;  // chunks announced, or stop
    std::vector<Slot> slots_;
    std::unordered_map<uint64_t, size_t> index_;  // chunk -> slot
    uint64_t clock_ = 0;
    uint64_t inflatedHere_ = 0;  // chunks inflated by reading threads
    // The chunks of the reads announced last that are not kept yet.
    std::deque<uint64_t> announced_;
    // False without the cache, or once the second thread could not open
    // the image.
    bool ahead_ = false;
    bool stop_ = false;
    // The byte ranges of the disk whose chunks failed their checksums.
    std::vector<Range> bad_;
    std::thread worker_;  // started by Wake()
};

}  // namespace

std::shared_ptr<ImageSource> MakeEwfSource(libewf_handle_t* handle, std::vector<std::string> names) {
    return std::make_shared<EwfSource>(handle, std::move(names));
}

}  // namespace cli
