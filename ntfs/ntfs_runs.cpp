#include "ntfs/ntfs_runs.h"

namespace ntfsruns {

bool DecodeRuns(const uint8_t* bytes, size_t count, DataRuns& runs) {
    bool decoded = false;
    // Signed and wider than any on-disk cluster number: an offset of up to 8
    // bytes added to a running cluster that stays within 64 bits never wraps
    // (the sum is checked below).
    int64_t running = 0;
    size_t pos = 0;
    while (bytes != nullptr && count - pos >= 1) {
        uint8_t header = bytes[pos];
        if (header == 0) break;
        size_t lengthSize = header & 0x0F;
        size_t offsetSize = header >> 4;
        if (lengthSize > 8 || offsetSize > 8) {
            runs.clear();
            return false;
        }
        if (count - pos - 1 < lengthSize + offsetSize) break;
        const uint8_t* p = bytes + pos + 1;
        uint64_t length = 0;
        for (size_t i = 0; i < lengthSize; ++i) length |= uint64_t(p[i]) << (8 * i);
        uint64_t offsetBits = 0;
        for (size_t i = 0; i < offsetSize; ++i) offsetBits |= uint64_t(p[lengthSize + i]) << (8 * i);
        if (offsetSize != 0 && offsetSize < 8 && (p[lengthSize + offsetSize - 1] & 0x80) != 0) {
            offsetBits |= ~uint64_t(0) << (8 * offsetSize);
        }
        pos += 1 + lengthSize + offsetSize;

        DataRun run;
        // Cluster numbers inside a file are 32-bit: a longer run (only a
        // hole of 2^32 clusters or more, or a hostile list) is held at the
        // most that fits, so that what follows it stays beyond them rather
        // than moving down to wrapped places.
        run.length = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
        if (offsetSize != 0 && offsetBits != 0) {
            int64_t offset = static_cast<int64_t>(offsetBits);
            int64_t next = 0;
            if (__builtin_add_overflow(running, offset, &next) || next <= 0) {
                // Wrapped or at/below cluster 0: a run no volume holds. It
                // keeps its place in the list, so later clusters of the file
                // stay where they belong, and reads as zeros.
                running = next;
                run.firstCluster = UINT64_MAX;
            } else {
                running = next;
                run.firstCluster = static_cast<uint64_t>(next);
            }
        }
        runs.push_back(run);
        decoded = true;
    }
    return decoded;
}

uint32_t ClustersInsideVolume(const DataRun& run, uint64_t clusterCount) {
    if (run.IsSparse() || run.firstCluster >= clusterCount) return 0;
    uint64_t room = clusterCount - run.firstCluster;
    return room < run.length ? static_cast<uint32_t>(room) : run.length;
}

}  // namespace ntfsruns
