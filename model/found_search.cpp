#include "model/found_search.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "base/fs_operation.h"
#include "carve/carve.h"
#include "model/file_system.h"
#include "model/read_ahead.h"

namespace found {

namespace {

// The volume's bytes through one read-ahead block: the search reads the free
// clusters in order, and the measuring of a file reads on from where it
// starts, so nearly every byte is read from the medium once.
//
// As blocks are read in order, the cluster starts in them where a format
// starts are noted, so that a file measured by scanning for its end marker
// can be checked for another file starting inside it without reading it
// again.
class CVolumeBytes {
public:
    static constexpr uint32_t kBlockBytes = 1u << 20;

    CVolumeBytes(CMediaFileSystem& fs, uint64_t endByte, uint64_t dataStart, uint32_t clusterBytes)
        : fs_(fs),
          sectorBytes_(std::max<uint32_t>(fs.BytesPerSector(), 1)),
          endByte_(endByte),
          dataStart_(dataStart),
          clusterBytes_(clusterBytes) {
        own_.reset(new uint8_t[kBlockBytes]);
    }

    // The search stands at byte `at`: what lies before it no longer matters,
    // and the noting of starts goes on from there.
    void PassTo(uint64_t at) {
        while (!starts_.empty() && starts_.front() < at) starts_.pop_front();
        if (noted_ < at) noted_ = at;
        // The sequence of blocks read ahead follows the search.
        if (at < endByte_ && (current_ == nullptr || at >= current_->start + current_->length)) Advance(at);
        NoteStarts();
    }
    // Below this byte every cluster start was looked at.
    uint64_t NotedTo() const { return noted_; }
    // Whether a format starts at the cluster start `at` (below NotedTo()).
    bool NotedStart(uint64_t at) const { return std::binary_search(starts_.begin(), starts_.end(), at); }

    // Up to `size` bytes from volume byte `at`: fewer only at the volume's
    // end. What cannot be read arrives as zeros.
    size_t Read(uint64_t at, uint8_t* out, size_t size) {
        size_t done = 0;
        while (done < size) {
            const uint8_t* data = nullptr;
            const size_t n = Chunk(at + done, data);
            if (n == 0) break;
            const size_t take = std::min(n, size - done);
            std::memcpy(out + done, data, take);
            done += take;
        }
        return done;
    }

    // The bytes held from `at` on in one piece, loading them when needed;
    // 0 at the volume's end.
    size_t Chunk(uint64_t at, const uint8_t*& data) {
        if (at >= endByte_) return 0;
        if (at < start_ || at >= start_ + length_) Load(at);
        data = block_ + (at - start_);
        return static_cast<size_t>(start_ + length_ - at);
    }

private:
    // One block of the sequence read ahead: bytes from `start` on.
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t start = 0;
        uint64_t length = 0;
    };
    // Blocks that a thread of its own reads ahead of the search, so that
    // the copying of the bytes and the measuring overlap.
    static constexpr size_t kAheadBlocks = 4;

    // Reads `count` sectors from `first` into `out`; what cannot be read
    // arrives as zeros.
    void ReadInto(uint64_t first, uint32_t count, uint8_t* out) {
        if (!fs_.ReadSectors(first, count, out)) fs_.ReadSectorsTolerant(first, count, out);
    }
    uint32_t SectorsFrom(uint64_t first) const {
        const uint64_t endSector = (endByte_ + sectorBytes_ - 1) / sectorBytes_;
        return static_cast<uint32_t>(std::min<uint64_t>(kBlockBytes / sectorBytes_, endSector - first));
    }
    void Hold(const uint8_t* bytes, uint64_t start, uint64_t length) {
        block_ = bytes;
        start_ = start;
        length_ = std::min<uint64_t>(length, endByte_ - start);
        NoteStarts();
    }

    // The bytes at `at`: from the sequence when it holds them, or will
    // within a few blocks; otherwise (behind the sequence, or far ahead
    // inside a file being measured) read at once, the sequence left where
    // the search is.
    void Load(uint64_t at) {
        if (current_ != nullptr && at >= current_->start) {
            const uint64_t end = current_->start + current_->length;
            if (at < end) {
                Hold(current_->bytes.get(), current_->start, current_->length);
                return;
            }
            if (at - end < kAheadBlocks * uint64_t(kBlockBytes)) {
                Advance(at);
                if (current_ != nullptr && at >= current_->start && at < current_->start + current_->length) return;
            }
        } else if (current_ == nullptr && ahead_ == nullptr) {
            Advance(at);
            if (current_ != nullptr) return;
        }
        const uint64_t first = at / sectorBytes_;
        const uint32_t count = SectorsFrom(first);
        ReadInto(first, count, own_.get());
        Hold(own_.get(), first * sectorBytes_, uint64_t(count) * sectorBytes_);
    }

    // Moves the sequence on to the block that holds `at`, starting it there
    // when there is none or it has ended.
    void Advance(uint64_t at) {
        while (current_ != nullptr && at >= current_->start + current_->length) current_ = ahead_->Next();
        if (current_ == nullptr || at < current_->start) Restart(at);
        if (current_ != nullptr) Hold(current_->bytes.get(), current_->start, current_->length);
    }

    void Restart(uint64_t at) {
        ahead_.reset();
        current_ = nullptr;
        const uint64_t first = at / sectorBytes_;
        const uint64_t bytes = endByte_ - first * sectorBytes_;
        const size_t count = static_cast<size_t>((bytes + kBlockBytes - 1) / kBlockBytes);
        ahead_ = std::make_unique<CReadAhead<Block>>(count, kAheadBlocks, [this, first](size_t index, Block& block) {
            if (!block.bytes) block.bytes.reset(new uint8_t[kBlockBytes]);
            const uint64_t from = first + uint64_t(index) * (kBlockBytes / sectorBytes_);
            const uint32_t sectors = SectorsFrom(from);
            ReadInto(from, sectors, block.bytes.get());
            block.start = from * sectorBytes_;
            block.length = uint64_t(sectors) * sectorBytes_;
            return block.start + block.length < endByte_;
        });
        current_ = ahead_->Next();
    }

    // Looks at the cluster starts of the block held that follow on from
    // what was looked at; a block that leaves a gap is left alone.
    void NoteStarts() {
        const uint64_t end = start_ + length_;
        if (length_ == 0 || start_ > noted_ || end <= noted_) return;
        uint64_t at = noted_ < dataStart_ ? dataStart_ : noted_;
        const uint64_t past = (at - dataStart_) % clusterBytes_;
        if (past != 0) at += clusterBytes_ - past;
        for (; at < end; at += clusterBytes_) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, carve::kIdentifyBytes));
            // Cut at the block's end, the look is less strict: the start is
            // checked in full before it counts.
            if (carve::Identify(block_ + (at - start_), n) != carve::Family::None) starts_.push_back(at);
        }
        noted_ = end;
    }

    CMediaFileSystem& fs_;
    uint32_t sectorBytes_;
    uint64_t endByte_;
    uint64_t dataStart_;
    uint32_t clusterBytes_;
    // The bytes in use: a block of the sequence, or own_ for a read outside it.
    const uint8_t* block_ = nullptr;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
    std::unique_ptr<uint8_t[]> own_;
    std::unique_ptr<CReadAhead<Block>> ahead_;
    Block* current_ = nullptr;
    uint64_t noted_ = 0;
    // Cluster starts from the search's position on where a format starts.
    std::deque<uint64_t> starts_;
};

// The bytes from a candidate start on, as the format library reads them.
class CStartSource : public carve::ByteSource {
public:
    CStartSource(CVolumeBytes& bytes, uint64_t base) : bytes_(bytes), base_(base) {}
    size_t Read(uint64_t offset, void* buffer, size_t size) override {
        return bytes_.Read(base_ + offset, static_cast<uint8_t*>(buffer), size);
    }
    size_t View(uint64_t offset, size_t size, const uint8_t*& data) override {
        const size_t n = bytes_.Chunk(base_ + offset, data);
        return n < size ? n : size;
    }

private:
    CVolumeBytes& bytes_;
    uint64_t base_;
};

// How many clusters are read between two progress reports.
constexpr uint64_t kReportClusters = 1024;

carve::Measured MeasureAt(CVolumeBytes& bytes, carve::Family family, uint64_t at, uint64_t limit) {
    CStartSource source(bytes, at);
    return carve::Measure(family, source, limit);
}

// Formats whose end is found by scanning their content for a closing marker
// (a JPEG's entropy-coded data to its EOI, a PDF to its last %%EOF, a GIF's
// sub-blocks to the trailer) rather than by lengths and checks that account
// for every byte: any bytes pass through such a scan.
bool EndsByMarker(carve::Family family) {
    return family == carve::Family::Jpeg || family == carve::Family::Pdf || family == carve::Family::Gif;
}

// The first cluster after `first` and within `size` bytes of it where
// another file starts (it identifies and measures, and no erased file
// starts there); 0 for none.
template <class ByteOf>
uint64_t StartInside(CVolumeBytes& bytes, std::vector<uint8_t>& head, uint64_t first, uint64_t size, uint64_t room,
                     const std::vector<uint64_t>& skip, const ByteOf& byteOf, uint32_t clusterBytes) {
    const uint64_t clusters = (size - 1) / clusterBytes + 1;
    for (uint64_t i = 1; i < clusters; ++i) {
        const uint64_t at = byteOf(first + i);
        if (at < bytes.NotedTo() && !bytes.NotedStart(at)) continue;
        const uint64_t left = room - i * uint64_t(clusterBytes);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, carve::kIdentifyBytes));
        const size_t got = bytes.Read(at, head.data(), want);
        const carve::Family family = carve::Identify(head.data(), got);
        if (family == carve::Family::None || std::binary_search(skip.begin(), skip.end(), first + i)) continue;
        if (MeasureAt(bytes, family, at, left).status != carve::Status::NotThisType) return first + i;
    }
    return 0;
}

}  // namespace

bool CContentSearch::Run(CMediaFileSystem& fs, const IFreeSpace& space, IFsOperation* operation,
                         const std::vector<uint64_t>& skip) {
    if (state_ == State::kDone) return true;
    const uint64_t first = space.FirstCluster();
    const uint64_t end = space.EndCluster();
    const uint32_t clusterBytes = fs.BytesPerCluster();
    const uint32_t sectorBytes = fs.BytesPerSector();
    if (state_ == State::kNotRun) next_ = first;
    if (end <= first || clusterBytes == 0 || sectorBytes == 0) {
        state_ = State::kDone;
        fraction_ = 1;
        return true;
    }
    CAutoMediaAccess hold(&fs);
    if (!hold.Opened()) return false;

    auto byteOf = [&](uint64_t cluster) { return fs.ClusterToSector(cluster) * sectorBytes; };
    CVolumeBytes bytes(fs, byteOf(end - 1) + clusterBytes, byteOf(first), clusterBytes);
    std::vector<uint8_t> head(carve::kIdentifyBytes);
    const double span = double(end - first);
    uint64_t reported = next_;
    auto stopped = [&](uint64_t cluster) {
        if (cluster - reported < kReportClusters) return false;
        reported = cluster;
        fraction_ = double(cluster - first) / span;
        if (operation == nullptr) return false;
        if (operation->Progress(fraction_) && !operation->IsAborted()) return false;
        operation->SetStatus(kStatusUserAbort);
        return true;
    };

    uint64_t c = next_;
    while (c < end) {
        if (stopped(c)) {
            next_ = c;
            state_ = State::kPartial;
            return false;
        }
        if (!space.IsFree(c)) {
            ++c;
            continue;
        }
        // The free run from c on; every candidate in it is measured against
        // the run's end.
        uint64_t runEnd = c + 1;
        while (runEnd < end && space.IsFree(runEnd)) ++runEnd;
        for (uint64_t k = c; k < runEnd; ++k) {
            if (stopped(k)) {
                next_ = k;
                state_ = State::kPartial;
                return false;
            }
            const uint64_t at = byteOf(k);
            bytes.PassTo(at);
            const uint64_t room = (runEnd - k) * uint64_t(clusterBytes);
            const size_t want = static_cast<size_t>(std::min<uint64_t>(room, carve::kIdentifyBytes));
            // The cluster starts of the blocks read were looked at already,
            // with as many bytes as are looked at here where the run holds
            // them.
            if (room >= carve::kIdentifyBytes && at < bytes.NotedTo() && !bytes.NotedStart(at)) continue;
            const uint8_t* data = nullptr;
            size_t got = bytes.Chunk(at, data);
            if (got < want) {
                got = bytes.Read(at, head.data(), want);
                data = head.data();
            }
            const carve::Family family = carve::Identify(data, std::min(got, want));
            if (family == carve::Family::None) continue;
            if (std::binary_search(skip.begin(), skip.end(), k)) continue;
            carve::Measured m = MeasureAt(bytes, family, at, room);
            if (m.status == carve::Status::NotThisType || m.size == 0) continue;
            // A file sized by scanning for its end marker runs on through
            // whatever follows a piece of it; another file starting inside it
            // is where it ends (a piece of it, broken).
            if (m.status == carve::Status::Whole && EndsByMarker(family) && m.size > clusterBytes) {
                const uint64_t inner = StartInside(bytes, head, k, m.size, room, skip, byteOf, clusterBytes);
                if (inner != 0) m = MeasureAt(bytes, family, at, (inner - k) * uint64_t(clusterBytes));
                if (m.status == carve::Status::NotThisType || m.size == 0) continue;
            }
            // A broken file before this one ends where this one starts.
            if (openBroken_ != SIZE_MAX) {
                Find& open = finds_[openBroken_];
                const uint64_t openStart = byteOf(open.cluster);
                if (openStart < at && open.size > at - openStart) open.size = at - openStart;
                openBroken_ = SIZE_MAX;
            }
            Find find;
            find.cluster = k;
            find.size = m.size;
            find.extension = m.extension;
            find.broken = m.status == carve::Status::Broken;
            find.hasTime = m.hasTime;
            find.time = m.time;
            finds_.push_back(find);
            if (find.broken) {
                openBroken_ = finds_.size() - 1;
            } else {
                // What the whole file holds is its own; the search goes on
                // at the first cluster after it.
                k += (m.size - 1) / clusterBytes;
            }
        }
        c = runEnd;
    }
    next_ = end;
    state_ = State::kDone;
    fraction_ = 1;
    if (operation != nullptr) operation->Progress(1.0);
    return true;
}

}  // namespace found
