// The MFT read for a scan: block after block in the order of the records,
// on the read-ahead thread, while the scan makes objects of the blocks read
// before. Bad sectors cost the records they hold; a large bad area is passed
// over in growing steps; every record that could not be read is counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFsNtfs;
struct MftExtent;

// What one read of the MFT during a scan gives: whole chunks of one extent,
// the one record that runs on from one run into the next, or a stretch of a
// bad area passed over.
struct MftBlock {
    // What a read record gives.
    enum State : uint8_t {
        kNotRead = 0,
        kRecordRead = 1,  // its bytes are in `bytes`
        kNoObject = 2,    // read, but gives no object (no record there, or an existing file)
    };

    uint32_t held = 0;        // records the block stands for
    uint32_t unreadable = 0;  // of them, records that could not be read
    bool passedOver = false;  // none of them was read
    uint8_t* bytes = nullptr;  // in `storage`, aligned
    std::vector<uint8_t> storage;
    // Per record, a State.
    std::vector<uint8_t> state;

    void Resize(size_t size);
};

class CMftBlockReader {
public:
    explicit CMftBlockReader(CFsNtfs& fs);

    // How many blocks the whole MFT gives at the most: one per chunk (a bad
    // area is passed over in blocks of many chunks) and one per split record.
    size_t MostBlocks() const;
    // Fills `block` with the next records; false when none are left.
    bool Next(MftBlock& block);

private:
    // Moves past the extents read to the end; false after the last one.
    bool Settle();
    // Reads `count` records at byte `offset` into `out` and notes which of
    // them can make an object.
    bool ReadRecords(uint64_t offset, uint32_t count, uint8_t* out, uint8_t* state);
    // The block stands for `count` records that were passed over.
    void PassOver(MftBlock& block, uint32_t first, uint32_t count);
    bool NextSplitRecord(MftBlock& block, const MftExtent& extent);
    // Inside a bad area: one try of a whole chunk per step.
    bool NextInBadArea(MftBlock& block, const MftExtent& extent, uint64_t base, uint32_t first);
    // Whole chunks; a chunk that cannot be read whole is read record by
    // record.
    bool NextChunks(MftBlock& block, const MftExtent& extent, uint64_t base, uint32_t first);

    CFsNtfs& fs_;
    const std::vector<MftExtent>& extents_;
    const uint32_t recordBytes_;
    const uint32_t blockRecords_;
    // The place in the MFT: blocks come in order.
    size_t extentAt_ = 0;
    uint32_t doneInExtent_ = 0;
    uint32_t index_ = 0;
    // Chunks in a row of which no record could be read, and the step of the
    // skipping through a bad area.
    uint32_t badChunks_ = 0;
    uint32_t skipChunks_ = 1;
};
