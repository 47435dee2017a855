#include "ntfs/ntfs_runs.h"

#include "base/le.h"

namespace ntfsruns {

bool DecodeRuns(const uint8_t* bytes, size_t count, DataRuns& runs) {
    bool decoded = false;
    // Signed and wider than any on-disk cluster number: an offset of up to 8
    // bytes added to a running cluster that stays within 64 bits never wraps
    // (the sum is checked below).
    int64_t running = 0;
    le::Cursor cursor(bytes, count);
    while (cursor.Remaining() >= 1) {
        const uint32_t header = cursor.U8();
        if (header == 0) break;
        const size_t lengthSize = header & 0x0F;
        const size_t offsetSize = header >> 4;
        if (lengthSize > 8 || offsetSize > 8) {
            runs.clear();
            return false;
        }
        const uint64_t length = cursor.Unsigned(lengthSize);
        const int64_t offset = cursor.Signed(offsetSize);
        // A run cut short by the end of the list ends it.
        if (cursor.Failed()) break;

        DataRun run;
        // Cluster numbers inside a file are 32-bit: a longer run (only a
        // hole of 2^32 clusters or more, or a hostile list) is held at the
        // most that fits, so that what follows it stays beyond them rather
        // than moving down to wrapped places.
        run.length = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
        if (offsetSize != 0 && offset != 0) {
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
