// What the recoverability of a drive answers for the files found by
// content, before the scanner's own recoverability is asked: they have no
// entry of the file system, only a start cluster and a length.
#include "model/condition.h"
#include "model/file_system.h"
#include "model/found_folder.h"
#include "model/recoverability.h"

namespace {

// Answers recoverability questions about objects flagged as found by content from their find
// record, and hands other objects to the wrapped inner_. Each per-object method tests the flag
// first. The record comes through fs_, while cluster sizes, free space and reads come through
// media_, the same object seen as a CMediaFileSystem.
class CFoundRecoverability final : public IRecoverability {
public:
    // The cast gives null when fs is another kind of file system, so each use of media_ needs a
    // null test first. Neither pointer is owned: fs must outlive this object.
    CFoundRecoverability(std::unique_ptr<IRecoverability> inner, IFileSystem* fs)
        : inner_(std::move(inner)), fs_(fs), media_(dynamic_cast<CMediaFileSystem*>(fs)) {}

    uint8_t Damage(IFsObject* object) override {
        if (object != nullptr && object->IsFoundByContent()) {
            // The found folder and its type folders carry the flag too, so a flagged object
            // without a record is a normal case.
            const found::Find* find = Record(object);
            return find != nullptr ? DamageOf(*find) : kNoDamage;
        }
        return inner_->Damage(object);
    }

    FileCondition Condition(IFsObject* object) override {
        if (object == nullptr || !object->IsFoundByContent()) return inner_->Condition(object);
        const found::Find* find = Record(object);
        if (find == nullptr || media_ == nullptr) return FileCondition::kNone;
        ConditionInput input;
        input.name = object->GetName();
        input.size = find->size;
        input.damage = DamageOf(*find);
        input.clusterBytes = media_->BytesPerCluster();
        input.matchBytes = media_->BytesPerSector();
        if (input.size == 0) return JudgeCondition(input);
        // Held until the return, so that the reads JudgeCondition makes through readCluster fall
        // within it.
        CAutoMediaAccess hold(media_);
        const uint64_t start = find->cluster;
        // Index counts from the find's start: for a find at cluster 500, index 3 reads cluster
        // 503. The lambda refers to the local start and must not be kept beyond this call.
        input.readCluster = [&](uint64_t index, uint8_t* buffer) { media_->ReadClusterData(start + index, buffer); };
        return JudgeCondition(input);
    }

    // The volume marks every cluster of a find free: no live file owns one.
    bool TakenBy(IFsObject* object, std::vector<ItemPath>& owners) override {
        if (object != nullptr && object->IsFoundByContent()) {
            owners.clear();
            return true;
        }
        return inner_->TakenBy(object, owners);
    }

    bool ClusterOwners(IFsObject* object, std::vector<ItemPath>& perCluster) override {
        if (object != nullptr && object->IsFoundByContent()) {
            perCluster.clear();
            if (const found::Find* find = Record(object); find != nullptr && media_ != nullptr) {
                // One empty path per cluster: 10000 bytes in clusters of 4096 give 3 entries.
                // Without a record or media the list stays empty.
                perCluster.resize(static_cast<size_t>(found::ClustersOf(find->size, media_->BytesPerCluster())));
            }
            return true;
        }
        return inner_->ClusterOwners(object, perCluster);
    }

    bool Start(IFsObject* object, uint64_t& start) override {
        if (object != nullptr && object->IsFoundByContent()) {
            const found::Find* find = Record(object);
            if (find == nullptr) return false;
            start = find->cluster;
            return true;
        }
        return inner_->Start(object, start);
    }

    // Nothing is read to answer for a find: only the scanner's own objects
    // are passed on.
    void WillAssess(const std::vector<IFsObject*>& objects) override {
        // Null entries are dropped here as well, and inner_ is called even when nothing is left.
        std::vector<IFsObject*> own;
        for (IFsObject* object : objects) {
            if (object != nullptr && !object->IsFoundByContent()) own.push_back(object);
        }
        inner_->WillAssess(own);
    }

    void HoldMedia(bool on) override { inner_->HoldMedia(on); }
    size_t LiveExtents() const override { return inner_->LiveExtents(); }
    size_t LiveMapBytes() const override { return inner_->LiveMapBytes(); }

private:
    const found::Find* Record(IFsObject* object) { return fs_->FoundRecord(object); }

    uint8_t DamageOf(const found::Find& find) {
        const found::IFreeSpace* space = media_ != nullptr ? media_->FreeSpace() : nullptr;
        // The qualifier is needed because this member hides the namespace function of the same
        // name.
        return space != nullptr ? found::DamageOf(find, media_->BytesPerCluster(), *space) : kNoDamage;
    }

    std::unique_ptr<IRecoverability> inner_;
    IFileSystem* fs_;
    CMediaFileSystem* media_;
};

}  // namespace

std::unique_ptr<IRecoverability> WithFoundFiles(std::unique_ptr<IRecoverability> inner, IFileSystem* fs) {
    // The class calls inner_ and fs_ unchecked, so it is built only when both exist; otherwise the
    // caller gets back what it passed, possibly null.
    if (!inner || fs == nullptr) return inner;
    return std::make_unique<CFoundRecoverability>(std::move(inner), fs);
}
