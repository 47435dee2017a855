// The progress of a scan that meets the existing files of a FAT or exFAT
// volume: the clusters of the files met so far against the clusters the
// volume marks in use, reported once per thousandth.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/fs_operation.h"

class CClusterProgress {
public:
    void Start(uint32_t usedClusters) {
        used_ = usedClusters;
        counted_ = 0;
        last_ = 0;
        SetNext();
    }
    uint32_t Used() const { return used_; }

    // Counts an existing file of `clusters` clusters. True when the scan has
    // passed another thousandth; `fraction` (at most 1) then says how far.
    bool Count(uint64_t clusters, double& fraction) {
        if (used_ == 0) return false;
        counted_ += std::min<uint64_t>(clusters, used_);
        // Clearly short of the next thousandth: no division needed.
        if (counted_ < next_) return false;
        fraction = std::min(1.0, double(counted_) / double(used_));
        int32_t thousandths = static_cast<int32_t>(fraction * 1000.0);
        if (thousandths <= last_) return false;
        last_ = thousandths;
        SetNext();
        return true;
    }

    // Hands `fraction` to the operation; false, with the abort recorded in
    // the operation (the drive learns from it that the tree is partial),
    // when the user stopped the scan.
    static bool Report(IFsOperation* operation, double fraction) {
        if (operation == nullptr || operation->Progress(fraction)) return true;
        operation->SetStatus(kStatusUserAbort);
        return false;
    }

private:
    // The count from which the next thousandth may have been passed: below
    // it, counted * 1000 <= (last + 1) * used - 2, so the exact quotient is
    // at least 2 / used under last + 1, far more than the rounding of the
    // division can make up (a relative 2^-51, with used below 2^32).
    void SetNext() {
        const uint64_t bound = uint64_t(last_ + 1) * used_;
        next_ = bound < 2 ? 0 : (bound - 2) / 1000 + 1;
    }

    uint32_t used_ = 0;
    uint64_t next_ = 0;
    uint64_t counted_ = 0;
    int32_t last_ = 0;
};
