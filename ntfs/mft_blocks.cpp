#include "ntfs/mft_blocks.h"

#include <algorithm>

#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_record.h"

using namespace ntfslayout;

namespace {

constexpr uint32_t kChunkRecords = 32;
// Reads of this many bytes (whole chunks, at least one). Windows reads
// large blocks, aligned in memory and on disk, straight from the device.
#if defined(_WIN32)
constexpr uint32_t kBlockBytes = 1024 * 1024;
#else
constexpr uint32_t kBlockBytes = 32 * 1024;
#endif
// Where the blocks start in memory.
constexpr size_t kBlockAlignment = 4096;
// A bad area of the MFT: after this many chunks in a row of which no record
// could be read, the reads skip ahead, one try of a whole chunk per step,
// the steps doubling up to the largest while the tries fail and halving
// back towards the last failed one once one succeeds. A volume that claims
// more than its device holds (a truncated image) or a large bad area of a
// failing disk thus costs a few dozen reads, not one per record; every
// record passed over counts as unreadable.
constexpr uint32_t kBadChunksBeforeSkipping = 16;
constexpr uint32_t kLargestSkipChunks = 1024;

// Whether a record that was read can make an object: only erased records
// and folders do. Its header lies before the first fixup word.
bool MayMakeObject(const uint8_t* record, uint32_t recordBytes) {
    if (!ntfsrecord::HasFileSignature(record, recordBytes)) return false;
    const ntfsrecord::RecordHeader header = ntfsrecord::Header(record, recordBytes);
    return !header.InUse() || header.IsDirectory();
}

}  // namespace

void MftBlock::Resize(size_t size) {
    if (storage.size() < size + kBlockAlignment) storage.resize(size + kBlockAlignment);
    const auto at = reinterpret_cast<uintptr_t>(storage.data());
    bytes = storage.data() + (kBlockAlignment - at % kBlockAlignment) % kBlockAlignment;
}

CMftBlockReader::CMftBlockReader(CFsNtfs& fs)
    : fs_(fs),
      extents_(fs.Extents()),
      recordBytes_(fs.BytesPerMftRecord()),
      blockRecords_(kChunkRecords * std::max<uint32_t>(1, kBlockBytes / (kChunkRecords * fs.BytesPerMftRecord()))) {}

size_t CMftBlockReader::MostBlocks() const {
    size_t blocks = 1;
    for (const MftExtent& extent : extents_) {
        blocks += extent.pieces.empty() ? (uint64_t(extent.records) + kChunkRecords - 1) / kChunkRecords : 1;
    }
    return blocks;
}

bool CMftBlockReader::Settle() {
    while (extentAt_ < extents_.size() && extents_[extentAt_].pieces.empty() &&
           doneInExtent_ >= extents_[extentAt_].records) {
        ++extentAt_;
        doneInExtent_ = 0;
    }
    return extentAt_ < extents_.size();
}

bool CMftBlockReader::ReadRecords(uint64_t offset, uint32_t count, uint8_t* out, uint8_t* state) {
    if (!fs_.ReadBytes(offset, count * recordBytes_, out)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        state[i] = MayMakeObject(out + size_t(i) * recordBytes_, recordBytes_) ? MftBlock::kRecordRead
                                                                                : MftBlock::kNoObject;
    }
    return true;
}

void CMftBlockReader::PassOver(MftBlock& block, uint32_t first, uint32_t count) {
    block.held = count;
    block.passedOver = true;
    const uint32_t system = first <= kLastSystemRecord ? std::min(count, kLastSystemRecord + 1 - first) : 0;
    block.unreadable = count - system;
    index_ += count;
    doneInExtent_ += count;
}

bool CMftBlockReader::Next(MftBlock& block) {
    block.held = 0;
    block.unreadable = 0;
    block.passedOver = false;
    if (!Settle()) return false;
    const MftExtent& extent = extents_[extentAt_];
    const uint32_t first = index_;
    if (!extent.pieces.empty()) return NextSplitRecord(block, extent);
    if (extent.firstSector == UINT64_MAX) {
        // Records outside the volume: none can be read.
        PassOver(block, first, extent.records - doneInExtent_);
        return Settle();
    }
    const uint64_t base = extent.firstSector * fs_.BytesPerSector();
    if (badChunks_ >= kBadChunksBeforeSkipping) return NextInBadArea(block, extent, base, first);
    return NextChunks(block, extent, base, first);
}

bool CMftBlockReader::NextSplitRecord(MftBlock& block, const MftExtent& extent) {
    block.Resize(recordBytes_);
    block.state.assign(1, MftBlock::kNotRead);
    if (index_ > kLastSystemRecord) {
        if (fs_.ReadSplitRecord(extent, block.bytes)) {
            block.state[0] = MayMakeObject(block.bytes, recordBytes_) ? MftBlock::kRecordRead : MftBlock::kNoObject;
        } else {
            block.unreadable = 1;
        }
    }
    block.held = 1;
    ++index_;
    ++extentAt_;
    doneInExtent_ = 0;
    return Settle();
}

bool CMftBlockReader::NextInBadArea(MftBlock& block, const MftExtent& extent, uint64_t base, uint32_t first) {
    const uint32_t left = extent.records - doneInExtent_;
    const uint32_t leftChunks = (left + kChunkRecords - 1) / kChunkRecords;
    block.Resize(size_t(kChunkRecords) * recordBytes_);
    block.state.assign(kChunkRecords, MftBlock::kNotRead);
    for (;;) {
        const uint32_t step = std::min(skipChunks_, leftChunks);
        const uint32_t at = (step - 1) * kChunkRecords;
        const uint32_t chunk = std::min(kChunkRecords, left - at);
        const uint64_t offset = base + uint64_t(doneInExtent_ + at) * recordBytes_;
        if (!ReadRecords(offset, chunk, block.bytes, block.state.data())) {
            // Everything up to the failed try is passed over.
            PassOver(block, first, at + chunk);
            skipChunks_ = std::min(kLargestSkipChunks, skipChunks_ * 2);
            return Settle();
        }
        if (step == 1) {
            // Out of the bad area: this chunk is the block.
            badChunks_ = 0;
            skipChunks_ = 1;
            block.held = chunk;
            index_ += chunk;
            doneInExtent_ += chunk;
            return Settle();
        }
        // The try read: the bad area ends before it. Closer.
        skipChunks_ = step / 2;
    }
}

bool CMftBlockReader::NextChunks(MftBlock& block, const MftExtent& extent, uint64_t base, uint32_t first) {
    const uint32_t count = std::min(blockRecords_, extent.records - doneInExtent_);
    block.Resize(size_t(count) * recordBytes_);
    block.state.assign(count, MftBlock::kNotRead);
    const uint64_t offset = base + uint64_t(doneInExtent_) * recordBytes_;
    const bool allRead = ReadRecords(offset, count, block.bytes, block.state.data());
    for (uint32_t c = 0; c < count; c += kChunkRecords) {
        const uint32_t chunk = std::min(kChunkRecords, count - c);
        uint8_t* at = block.bytes + size_t(c) * recordBytes_;
        uint8_t* state = block.state.data() + c;
        // A block of one chunk was tried whole already.
        const bool severalChunks = count > kChunkRecords;
        bool anyRead = allRead || (severalChunks && ReadRecords(offset + uint64_t(c) * recordBytes_, chunk, at, state));
        if (!anyRead) {
            // One bad sector costs the records it holds, not the whole
            // chunk: read them one by one.
            for (uint32_t i = 0; i < chunk; ++i) {
                if (first + c + i <= kLastSystemRecord) continue;
                if (ReadRecords(offset + uint64_t(c + i) * recordBytes_, 1, at + size_t(i) * recordBytes_, state + i)) {
                    anyRead = true;
                } else {
                    ++block.unreadable;
                }
            }
        }
        badChunks_ = anyRead ? 0 : badChunks_ + 1;
        block.held = c + chunk;
        index_ += chunk;
        doneInExtent_ += chunk;
        if (badChunks_ >= kBadChunksBeforeSkipping) break;
    }
    return Settle();
}
