#include "exfat/exfat_live.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "exfat/exfat_fs.h"

namespace {

// An exFAT folder holds at most 256 MiB of entries.
constexpr uint64_t kMaxFolderBytes = uint64_t(256) << 20;

class CExfatRecoverability final : public CRecoverabilityBase {
public:
    CExfatRecoverability(CFsExFAT* fs, IFsOperation* operation) : CRecoverabilityBase(operation), fs_(fs) {}
    ~CExfatRecoverability() override { HoldMedia(false); }

    uint8_t Damage(IFsObject* object) override {
        CExfatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsDirectory() || !file->IsErased()) return kNoDamage;
        fs_->AnalyseFile(file);
        return file->Damage();
    }

    FileCondition Condition(IFsObject* object) override {
        CExfatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return FileCondition::kNone;
        ConditionInput input;
        input.directory = file->IsDirectory();
        input.erased = file->IsErased();
        input.size = file->GetSize();
        if (input.directory || !input.erased || input.size == 0) return JudgeCondition(input);
        CAutoMediaAccess hold(fs_);
        input.damage = Damage(file);
        input.name = file->Name();
        input.clusterBytes = fs_->BytesPerCluster();
        input.matchBytes = fs_->BytesPerSector();
        const CFsExFAT::ClusterPlan plan = fs_->PlanOf(*file, false);
        const uint64_t valid = file->ValidDataLength();
        const uint32_t clusterBytes = fs_->BytesPerCluster();
        input.readCluster = [&](uint64_t index, uint8_t* buffer) {
            uint64_t at = index;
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
                std::memset(buffer + (valid - begin), 0, static_cast<size_t>(clusterBytes - (valid - begin)));
            }
        };
        return JudgeCondition(input);
    }

    void HoldMedia(bool on) override {
        if (on && !held_) held_ = fs_->AcquireMedia();
        if (!on && held_) {
            fs_->ReleaseMedia();
            held_ = false;
        }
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
        if (plan.clusters < wanted) runs.push_back({kHole, wanted - plan.clusters});
    }

    bool BuildLiveMap(CTakenByMap& map) override {
        owners_.clear();
        const uint32_t root = fs_->Boot().rootCluster;
        if (fs_->IsHeapCluster(root)) AddChain(map, &fs_->Root(), root, kMaxFolderBytes);
        std::vector<CFsFile*> stack;
        for (CFsFile* c = fs_->Root().FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
        size_t seen = 0;
        while (!stack.empty()) {
            CFsFile* object = stack.back();
            stack.pop_back();
            if (seen++ % 1024 == 0 && Stopped()) return false;
            if (object->IsErased()) continue;
            auto* file = static_cast<CExfatFsFile*>(object);
            const uint64_t bytes = object->IsDirectory() ? file->AllocatedLength() : object->GetSize();
            const uint32_t first = file->FirstCluster();
            if (bytes != 0 && fs_->IsHeapCluster(first)) {
                if (file->NoFatChain()) {
                    const uint32_t number = NewOwner(object);
                    const uint64_t n = std::min<uint64_t>(fs_->ClustersFor(bytes), uint64_t(fs_->LastCluster()) - first + 1);
                    map.Add(first, n, number);
                } else {
                    AddChain(map, object, first, bytes);
                }
            }
            for (CFsFile* c = object->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
        }
        return true;
    }

    ItemPath OwnerPath(uint32_t owner) override {
        return owner < owners_.size() ? ItemPathOf(owners_[owner]) : ItemPath();
    }

private:
    uint32_t NewOwner(CFsFile* owner) {
        owners_.push_back(owner);
        return static_cast<uint32_t>(owners_.size() - 1);
    }

    // The chain from `first`, at most as many clusters as `bytes` need, so
    // that a looping chain of a damaged volume ends.
    void AddChain(CTakenByMap& map, CFsFile* owner, uint32_t first, uint64_t bytes) {
        const uint32_t number = NewOwner(owner);
        const uint64_t most = std::max<uint64_t>(1, fs_->ClustersFor(bytes));
        uint32_t c = first;
        for (uint64_t n = 0; n < most && fs_->IsHeapCluster(c); ++n) {
            map.Add(c, 1, number);
            c = fs_->FatEntry(c);
        }
    }

    CFsExFAT* fs_;
    std::vector<CFsFile*> owners_;
    bool held_ = false;
};

}  // namespace

std::unique_ptr<IRecoverability> MakeExfatRecoverability(CFsExFAT* fs, IFsOperation* operation) {
    return std::make_unique<CExfatRecoverability>(fs, operation);
}
