/*
 * Keeps a folder walk finite on a volume whose folders cross or loop, by counting walks per first
 * cluster and parses per data cluster.
 */
#include "model/folder_walk.h"

using walkbounds::kMaxWalksOfErasedFolder;

void CFolderWalkBook::Clear() {
    parsed_.Clear();
    erasedParses_.clear();
    walked_.Clear();
    rewalks_.clear();
}

bool CFolderWalkBook::MayWalk(uint32_t start, bool erased) {
    if (walked_.Insert(start)) return true;
    if (!erased) return false;
    uint32_t& more = rewalks_[start];
    // The first walk is counted in walked_, so with a bound of 8 the entry here stops at 7.
    if (1 + more >= kMaxWalksOfErasedFolder) return false;
    ++more;
    return true;
}

bool CFolderWalkBook::TakeErased(uint32_t cluster) {
    if (parsed_.Contains(cluster)) return false;
    uint32_t& parses = erasedParses_[cluster];
    if (parses >= kMaxWalksOfErasedFolder) return false;
    ++parses;
    return true;
}
