#include "tools/kestrova/chunk_cache.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace cli {
namespace {

using platform::posix::ImageSource;

// The decoded chunks kept take about this much memory, in at least so many
// slots; an announcement of reads to come may fill half of them, the rest
// keeps what was read last.
constexpr size_t kCacheBytes = 4u << 20;
constexpr size_t kMinSlots = 16;
// Chunks decoded ahead of a small read when no reads were announced.
constexpr uint64_t kAhead = 8;
// The reading thread decodes this many chunks itself before a second
// thread is started for the chunks ahead: a command that reads a few
// sectors (`info`) never opens the image twice.
constexpr uint64_t kDecodedBeforeAhead = 16;
// Images of larger chunks are read without the cache.
constexpr uint32_t kMaxCachedChunk = 1u << 20;


class ChunkCacheSource : public ImageSource {
public:
    ChunkCacheSource(std::unique_ptr<ChunkReader> reader, ChunkReaderOpener another, const ChunkedDisk& disk)
        : main_(std::move(reader)), another_(std::move(another)), size_(disk.size), sectorSize_(disk.sectorSize) {
        if (disk.chunk != 0 && disk.chunk <= kMaxCachedChunk && size_ != 0) {
            chunk_ = disk.chunk;
            slotCount_ = std::max<size_t>(kMinSlots, kCacheBytes / chunk_);
            slots_.resize(slotCount_);
            ahead_ = static_cast<bool>(another_);
        }
    }
    ~ChunkCacheSource() override {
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
            for (uint64_t c = first; c <= last && announced_.size() < slotCount_ / 2; ++c) {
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
    // own handle on the files) once the reading thread has decoded enough
    // chunks itself. Called with state_ held.
    void Wake() {
        if (announced_.empty()) return;
        if (!worker_.joinable()) {
            if (decodedHere_ < kDecodedBeforeAhead) {
                announced_.clear();
                return;
            }
            try {
                worker_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                // No thread to be had: every chunk is decoded where it is read.
                ahead_ = false;
                announced_.clear();
                return;
            }
        }
        wanted_.notify_one();
    }

    bool Direct(uint64_t offset, uint32_t size, void* buffer) {
        std::vector<DiskRange> fresh;
        bool read = false;
        {
            std::lock_guard<std::mutex> guard(mainLock_);
            read = main_->Read(offset, size, buffer, fresh);
        }
        std::lock_guard<std::mutex> guard(state_);
        bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        return read && !Bad(offset, size);
    }

    // Copies `count` bytes at `at` of chunk `c`, decoding the chunk here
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
            if (!DecodeAnnounced(lock)) filled_.wait(lock);
        }
        const size_t i = Claim(c);
        if (i == slotCount_) return false;
        DecodeHere(i, lock);
        if (slots_[i].state != State::Ready) return false;
        std::memcpy(out, slots_[i].bytes.get() + at, count);
        return true;
    }

    // Decodes the claimed slot `i` on the reading thread; `lock` holds
    // state_ before and after.
    void DecodeHere(size_t i, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        std::vector<DiskRange> fresh;
        bool read = false;
        {
            std::lock_guard<std::mutex> guard(mainLock_);
            read = Fill(*main_, slots_[i], fresh);
        }
        lock.lock();
        ++decodedHere_;
        Finish(i, read, fresh);
    }

    // Decodes the next announced chunk not kept yet on the reading
    // thread; false when there is none (or no free slot).
    bool DecodeAnnounced(std::unique_lock<std::mutex>& lock) {
        const size_t i = ClaimAnnounced();
        if (i == slotCount_) return false;
        DecodeHere(i, lock);
        return true;
    }

    // A slot claimed for the next announced chunk not kept yet; slotCount_
    // when there is none (or no slot is free).
    size_t ClaimAnnounced() {
        while (!announced_.empty()) {
            const uint64_t c = announced_.front();
            announced_.pop_front();
            if (index_.find(c) == index_.end()) return Claim(c);
        }
        return slotCount_;
    }

    // A slot for chunk `c`, marked as being filled: a free one or the one
    // used longest ago; slotCount_ when every slot is being filled.
    size_t Claim(uint64_t c) {
        size_t best = slotCount_;
        for (size_t i = 0; i < slotCount_; ++i) {
            const Slot& s = slots_[i];
            if (s.state == State::Filling) continue;
            if (best == slotCount_ || s.state == State::Free || s.used < slots_[best].used) best = i;
            if (s.state == State::Free) break;
        }
        if (best == slotCount_) return slotCount_;
        Slot& slot = slots_[best];
        if (slot.state != State::Free) index_.erase(slot.chunk);
        if (!slot.bytes) slot.bytes = std::make_unique<uint8_t[]>(chunk_);
        slot.chunk = c;
        slot.state = State::Filling;
        index_[c] = best;
        return best;
    }

    bool Fill(ChunkReader& reader, Slot& slot, std::vector<DiskRange>& fresh) {
        const uint64_t start = slot.chunk * chunk_;
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(chunk_, size_ - start));
        return reader.Read(start, count, slot.bytes.get(), fresh);
    }

    void Finish(size_t i, bool read, const std::vector<DiskRange>& fresh) {
        bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        Slot& slot = slots_[i];
        slot.state = read && !Bad(slot.chunk * chunk_, chunk_) ? State::Ready : State::Failed;
        slot.used = ++clock_;
        filled_.notify_all();
    }

    void Work() {
        std::unique_ptr<ChunkReader> reader;
        try {
            reader = another_();
        } catch (const std::exception&) {
            reader = nullptr;
        }
        if (!reader) {
            std::lock_guard<std::mutex> guard(state_);
            ahead_ = false;
            announced_.clear();
            return;
        }
        // A library reads the image's tables on a handle's first read: that
        // is done before any announced chunk is taken, so that no read waits
        // for it.
        {
            auto scratch = std::make_unique<uint8_t[]>(chunk_);
            std::vector<DiskRange> fresh;
            reader->Read(0, static_cast<uint32_t>(std::min<uint64_t>(chunk_, size_)), scratch.get(), fresh);
            std::lock_guard<std::mutex> guard(state_);
            bad_.insert(bad_.end(), fresh.begin(), fresh.end());
        }
        std::unique_lock<std::mutex> lock(state_);
        for (;;) {
            wanted_.wait(lock, [this] { return stop_ || !announced_.empty(); });
            if (stop_) return;
            const size_t i = ClaimAnnounced();
            if (i == slotCount_) continue;
            lock.unlock();
            std::vector<DiskRange> fresh;
            const bool read = Fill(*reader, slots_[i], fresh);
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

    // The reader of the reading threads, one at a time.
    std::mutex mainLock_;
    std::unique_ptr<ChunkReader> main_;
    ChunkReaderOpener another_;
    const uint64_t size_;
    const uint32_t sectorSize_;
    uint64_t chunk_ = 0;   // 0: no cache
    size_t slotCount_ = 0;

    // Everything below is guarded by state_.
    std::mutex state_;
    std::condition_variable filled_;  // a slot left the Filling state
    std::condition_variable wanted_;  // chunks announced, or stop
    std::vector<Slot> slots_;
    std::unordered_map<uint64_t, size_t> index_;  // chunk -> slot
    uint64_t clock_ = 0;
    uint64_t decodedHere_ = 0;  // chunks decoded by reading threads
    // The chunks of the reads announced last that are not kept yet.
    std::deque<uint64_t> announced_;
    // False without the cache, or once the second thread could not open
    // the image.
    bool ahead_ = false;
    bool stop_ = false;
    // The byte ranges of the disk that the library found damaged.
    std::vector<DiskRange> bad_;
    std::thread worker_;  // started by Wake()
};

}  // namespace

std::shared_ptr<ImageSource> MakeChunkCacheSource(std::unique_ptr<ChunkReader> reader, ChunkReaderOpener another,
                                                  const ChunkedDisk& disk) {
    return std::make_shared<ChunkCacheSource>(std::move(reader), std::move(another), disk);
}

}  // namespace cli
