#include "fat/fat_live.h"

#include <algorithm>
#include <vector>

#include "fat/fat_fs.h"

namespace {

// A FAT folder holds at most 65536 entries of 32 bytes.
constexpr uint64_t kMaxFolderBytes = 65536u * 32u;

class CFatRecoverability final : public CScannerRecoverability<CFsFAT, CFatFsFile> {
public:
    CFatRecoverability(CFsFAT* fs, IFsOperation* operation) : CScannerRecoverability(fs, operation) {}

    uint8_t Damage(IFsObject* object) override { return AnalysedDamage(object); }

    void WillAssess(const std::vector<IFsObject*>& objects) override {
        std::vector<CFatFsFile*> files;
        for (IFsObject* object : objects) {
            if (CFatFsFile* file = fs_->Member(object)) files.push_back(file);
        }
        CAutoMediaAccess hold(fs_);
        fs_->WillAnalyse(files);
    }

    FileCondition Condition(IFsObject* object) override {
        CFatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return FileCondition::kNone;
        ConditionInput input;
        if (!BeginCondition(*file, input)) return JudgeCondition(input);
        CAutoMediaAccess hold(fs_);
        input.damage = Damage(file);
        const uint32_t start = file->StartCluster();
        input.readCluster = [&](uint64_t index, uint8_t* buffer) {
            const uint64_t cluster = uint64_t(start) + index;
            // Beyond the data area the cluster reads as zeros, as recovery has it.
            if (cluster <= UINT32_MAX) fs_->ReadClusterData(static_cast<uint32_t>(cluster), buffer);
        };
        return JudgeCondition(input);
    }

    bool Start(IFsObject* object, uint64_t& start) override {
        CFatFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return false;
        if (file->IsErased() && !file->IsDirectory()) fs_->AnalyseFile(file);
        start = file->StartCluster();
        return true;
    }

protected:
    void StandardRuns(IFsObject* object, std::vector<Run>& runs) override {
        CFatFsFile* file = fs_->Member(object);
        if (file == nullptr || !file->IsErased() || file->IsDirectory() || file->GetSize() == 0) return;
        fs_->AnalyseFile(file);
        const uint64_t n = (file->GetSize() - 1) / fs_->BytesPerCluster() + 1;
        const uint64_t start = file->StartCluster();
        const uint64_t last = fs_->LastCluster();
        const uint64_t inside = start < 2 || start > last ? 0 : std::min<uint64_t>(n, last - start + 1);
        if (inside != 0) runs.push_back({start, inside});
        if (inside < n) runs.push_back({kHole, n - inside});
    }

    bool BuildLiveMap(CTakenByMap& map) override {
        owners_.clear();
        // The FAT32 root folder lives in the data area like any other.
        if (fs_->RootCluster() != 0) AddChain(map, &fs_->Root(), fs_->RootCluster(), kMaxFolderBytes);
        return ForEachLiveObject([&](CFatFsFile* file) {
            const uint64_t bytes = file->IsDirectory() ? kMaxFolderBytes : file->GetSize();
            if (file->StartCluster() != 0 && bytes != 0) AddChain(map, file, file->StartCluster(), bytes);
        });
    }

private:
    // The chain from `first` as the table links it, at most as many
    // clusters as `bytes` need: a cross-linked or looping chain of a
    // damaged volume ends there.
    void AddChain(CTakenByMap& map, CFsFile* owner, uint32_t first, uint64_t bytes) {
        const uint32_t number = NewOwner(owner);
        const uint64_t most = (bytes - 1) / fs_->BytesPerCluster() + 1;
        uint32_t c = first;
        for (uint64_t n = 0; n < most && c >= 2 && c <= fs_->LastCluster(); ++n) {
            map.Add(c, 1, number);
            c = fs_->FatEntry(c);
        }
    }
};

}  // namespace

std::unique_ptr<IRecoverability> MakeFatRecoverability(CFsFAT* fs, IFsOperation* operation) {
    return std::make_unique<CFatRecoverability>(fs, operation);
}
