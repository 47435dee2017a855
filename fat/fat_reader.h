// Reads a FAT file's clusters: an existing file along its chain, an erased
// one from its start cluster on, either taking every following cluster
// (standard recovery) or only those the table marks free (smart recovery).
#pragma once

#include <vector>

#include "fat/fat_fs.h"
#include "model/cluster_window.h"
#include "model/content_reader.h"

enum FatReaderMode : uint32_t {
    kFollowChain = 0,
    kStandardRecovery = 1,
    kSmartRecovery = 2,
};

class CFatFileContentReader : public CFileContentReaderT<CFatFsFile, CFsFAT> {
public:
    CFatFileContentReader(CFatFsFile* file, CFsFAT* fs, const uint8_t* options, uint32_t startCluster);
    void ReadCluster(uint32_t index, uint8_t* buffer) override;
    uint32_t Mode() const { return mode_; }

    // The cluster after `cluster` in the given mode.
    static uint32_t NextCluster(const CFsFAT& fs, uint32_t mode, uint32_t cluster);

private:
    uint32_t ClusterOf(uint32_t index);
    // Reads ahead: the run of neighbouring clusters that starts at `cluster`
    // (the file's index-th) goes into the window with one read.
    void FillWindow(uint32_t index, uint32_t cluster);

    uint32_t lastIndex_ = 0xFFFFFFFFu;
    uint32_t lastCluster_ = 0;
    uint32_t mode_;
    uint32_t startCluster_;
    // Clusters read ahead, the first of them volume cluster windowCluster_.
    CClusterWindow window_;
    uint32_t windowCluster_ = 0;
};
