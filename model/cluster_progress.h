// The progress of a scan that meets the existing files of a FAT or exFAT
// volume: the clusters of the files met so far against the clusters the
// volume marks in use, reported once per thousandth.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/fs_operation.h"

class CClusterProgress {
public:
    void Start(uint32_t usedClusters) {
        used_ = usedClusters;
        counted_ = 0;
        last_ = 0;
    }
    uint32_t Used() const { return used_; }

    // Counts an existing file of `clusters` clusters. True when the scan has
    // passed another thousandth; `fraction` (at most 1) then says how far.
    bool Count(uint64_t clusters, double& fraction) {
        if (used_ == 0) return false;
        counted_ += std::min<uint64_t>(clusters, used_);
        fraction = std::min(1.0, double(counted_) / double(used_));
        int32_t thousandths = static_cast<int32_t>(fraction * 1000.0);
        if (thousandths <= last_) return false;
        last_ = thousandths;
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
    uint32_t used_ = 0;
    uint64_t counted_ = 0;
    int32_t last_ = 0;
};
