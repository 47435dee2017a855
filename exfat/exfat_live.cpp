/*
 * Turns exFAT files and folders into cluster runs so that their recoverability can be judged.
 * Condition and StandardRuns both take an object's clusters from PlanOf without smart reading, so
 * their answers rest on the same plan. BuildLiveMap marks the clusters held by existing objects,
 * contiguous or chained, each object under an owner number from NewOwner.
 */
#include "exfat/exfat_live.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "exfat/exfat_fs.h"

namespace {

// An exFAT folder holds at most 256 MiB of entries.
constexpr uint64_t kMaxFolderBytes = uint64_t(256) << 20;

class CExfatRecoverability final : public CScannerRecoverability<CFsExFAT, CExfatFsFile> {
public:
    CExfatRecoverability(CFsExFAT* fs, IFsOperation* operation) : CScannerRecoverability(fs, operation) {}

    uint8_t Damage(IFsObject* object) override { return AnalysedDamage(object); }

    FileCondition Condition(IFsObject* object) override {
        CExfatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return FileCondition::kNone;
        ConditionInput input;
        if (!BeginCondition(*file, input)) return JudgeCondition(input);
        CAutoMediaAccess hold(fs_);
        input.damage = Damage(file);
        const CFsExFAT::ClusterPlan plan = fs_->PlanOf(*file, false);
        const uint64_t valid = file->ValidDataLength();
        const uint32_t clusterBytes = fs_->BytesPerCluster();
        // The lambda holds plan, valid and clusterBytes by reference, so input must not be kept
        // beyond this call.
        input.readCluster = [&](uint64_t index, uint8_t* buffer) {
            uint64_t at = index;
            // With runs of 3 and 5 clusters, index 4 passes the first run and becomes offset 1 in
            // the second.
            for (const CFsExFAT::ClusterRun& run : plan.runs) {
                if (at < run.count) {
                    fs_->ReadClusterData(static_cast<uint32_t>(run.first + at), buffer);
                    break;
                }
                at -= run.count;
            }
            // Past the valid data length the file reads as zeros.
            const uint64_t begin = index * clusterBytes;
            if (valid <= begin) {
                std::memset(buffer, 0, clusterBytes);
            } else if (valid - begin < clusterBytes) {
                // With 4096-byte clusters and 5000 valid bytes, cluster 1 keeps its first 904
                // bytes and the other 3192 are cleared.
                std::memset(buffer + (valid - begin), 0, static_cast<size_t>(clusterBytes - (valid - begin)));
            }
        };
        return JudgeCondition(input);
    }

    bool Start(IFsObject* object, uint64_t& start) override {
        CExfatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return false;
        start = file->FirstCluster();
        return true;
    }

protected:
    void StandardRuns(IFsObject* object, std::vector<Run>& runs) override {
        CExfatFsFile* file = fs_->Member(object);
        if (file == nullptr || !file->IsErased() || file->IsDirectory() || file->GetSize() == 0) return;
        const CFsExFAT::ClusterPlan plan = fs_->PlanOf(*file, false);
        for (const CFsExFAT::ClusterRun& run : plan.runs) runs.push_back({run.first, run.count});
        const uint64_t wanted = fs_->ClustersFor(file->GetSize());
        // Clusters the plan lacks become one hole at the end: 10 wanted and 7 planned give a hole
        // of 3.
        if (plan.clusters < wanted) runs.push_back({kHole, wanted - plan.clusters});
    }

    bool BuildLiveMap(CTakenByMap& map) override {
        owners_.clear();
        const uint32_t root = fs_->Boot().rootCluster;
        // No entry set records the root's length, so the folder size limit bounds its chain
        // instead.
        if (fs_->IsHeapCluster(root)) AddChain(map, &fs_->Root(), root, kMaxFolderBytes);
        return ForEachLiveObject([&](CExfatFsFile* file) {
            // The walk gives folders a size of 0, so their extent has to come from the allocated
            // length.
            const uint64_t bytes = file->IsDirectory() ? file->AllocatedLength() : file->GetSize();
            const uint32_t first = file->FirstCluster();
            if (bytes == 0 || !fs_->IsHeapCluster(first)) return;
            if (file->NoFatChain()) {
                const uint32_t number = NewOwner(file);
                // Cut at the heap's end: with last cluster 101, a file starting at 100 marks at
                // most 2 clusters.
                const uint64_t n = std::min<uint64_t>(fs_->ClustersFor(bytes), uint64_t(fs_->LastCluster()) - first + 1);
                map.Add(first, n, number);
            } else {
                AddChain(map, file, first, bytes);
            }
        });
    }

private:

    // The chain from `first`, at most as many clusters as `bytes` need, so
    // that a looping chain of a damaged volume ends.
    void AddChain(CTakenByMap& map, CFsFile* owner, uint32_t first, uint64_t bytes) {
        const uint32_t number = NewOwner(owner);
        const uint64_t most = std::max<uint64_t>(1, fs_->ClustersFor(bytes));
        uint32_t c = first;
        // The end-of-chain mark lies above the highest possible heap cluster, so the heap test
        // also ends a normal chain.
        for (uint64_t n = 0; n < most && fs_->IsHeapCluster(c); ++n) {
            map.Add(c, 1, number);
            c = fs_->FatEntry(c);
        }
    }
};

}  // namespace

std::unique_ptr<IRecoverability> MakeExfatRecoverability(CFsExFAT* fs, IFsOperation* operation) {
    return std::make_unique<CExfatRecoverability>(fs, operation);
}
