// Reads an exFAT file's clusters along the plan the scanner made for it
// (CFsExFAT::PlanOf): a chain, contiguous clusters, or contiguous clusters
// that skip those in use. Clusters the plan does not hold, and every byte
// past the valid data length, arrive as zeros.
#pragma once

#include <vector>

#include "exfat/exfat_fs.h"
#include "model/cluster_window.h"
#include "model/content_reader.h"

class CExfatFileContentReader : public CFileContentReaderT<CExfatFsFile, CFsExFAT> {
public:
    CExfatFileContentReader(CExfatFsFile* file, CFsExFAT* fs, CFsExFAT::ClusterPlan plan);
    void ReadCluster(uint32_t index, uint8_t* buffer) override;
    CFsExFAT::Layout Layout() const { return plan_.layout; }

private:
    // The volume cluster of the file's index-th cluster, and how many of
    // the following file clusters lie next to it in the same run; false
    // beyond the plan.
    bool Locate(uint64_t index, uint32_t& cluster, uint64_t& following) const;
    void FillWindow(uint64_t index);

    CFsExFAT::ClusterPlan plan_;
    // File index of each run's first cluster.
    std::vector<uint64_t> runStarts_;
    CClusterWindow window_;
};
