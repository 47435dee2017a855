// What a user asks of an erased file before recovering it: its damage, the
// condition of the clusters standard recovery would read, the live files
// that now own some of them, and where its data starts. One per scanned
// tree of a drive; the live-file map behind "taken by" is built on the
// first question and kept until the tree is scanned again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/text.h"
#include "model/condition.h"
#include "model/fs_object.h"
#include "model/taken_by.h"

class IFsObject;
class IFileSystem;
class IFsOperation;

// A path inside the volume: its names from the root down.
using ItemPath = std::vector<WString>;

class IRecoverability {
public:
    virtual ~IRecoverability() = default;
    // The damage figure after the scanner's analysis (as the properties
    // show it); kNoDamage (255) where none applies.
    virtual uint8_t Damage(IFsObject* object) = 0;
    virtual FileCondition Condition(IFsObject* object) = 0;
    // The live files and folders that own a cluster standard recovery
    // would read for `object`, by path, in order of path. Builds the live
    // map first when needed; false when the user stopped that (the map is
    // then built again on the next question).
    virtual bool TakenBy(IFsObject* object, std::vector<ItemPath>& owners) = 0;
    // For the cluster map: per cluster of the file, in the map's order, the
    // owner's path of each cluster that one owns (empty paths elsewhere).
    // False when the user stopped the building of the live map.
    virtual bool ClusterOwners(IFsObject* object, std::vector<ItemPath>& perCluster) = 0;
    // The first cluster of the data (FAT, exFAT) or the MFT record (NTFS);
    // false where none applies.
    virtual bool Start(IFsObject* object, uint64_t& start) = 0;
    // A hint: the damage of `objects` is asked next, in this order (a
    // listing opening a folder). Where answering reads the volume, those
    // reads are announced to it so that a medium that must decode what it
    // reads can start on them.
    virtual void WillAssess(const std::vector<IFsObject*>& objects) { (void)objects; }
    // Keeps the volume open between questions (with `on`) until released:
    // a caller asking about a whole folder opens it once, not per file.
    virtual void HoldMedia(bool on) = 0;
    // Extents and bytes of the live map; 0 before it is built.
    virtual size_t LiveExtents() const = 0;
    virtual size_t LiveMapBytes() const = 0;
};

// What the three scanners share: the live map, built once, and the
// questions answered from it. A scanner says which clusters standard
// recovery reads for a file, how its live files are laid out, and what an
// owner's path is.
class CRecoverabilityBase : public IRecoverability {
public:
    explicit CRecoverabilityBase(IFsOperation* operation) : operation_(operation) {}
    bool TakenBy(IFsObject* object, std::vector<ItemPath>& owners) override;
    bool ClusterOwners(IFsObject* object, std::vector<ItemPath>& perCluster) override;
    size_t LiveExtents() const override { return built_ ? map_.ExtentCount() : 0; }
    size_t LiveMapBytes() const override { return built_ ? map_.MemoryBytes() : 0; }
    // Builds the live map now (the benchmark times it); false when stopped.
    bool EnsureLiveMap();

protected:
    // A stretch of the file's clusters as standard recovery reads them:
    // `count` clusters from volume cluster `first`, or as many that read as
    // zeros (sparse, outside the volume) when `first` is kHole.
    struct Run {
        uint64_t first;
        uint64_t count;
    };
    static constexpr uint64_t kHole = UINT64_MAX;
    // The runs of an erased file, in file order; nothing for anything else.
    virtual void StandardRuns(IFsObject* object, std::vector<Run>& runs) = 0;
    // Adds every live extent; false when the user stopped (Stopped()).
    virtual bool BuildLiveMap(CTakenByMap& map) = 0;
    virtual ItemPath OwnerPath(uint32_t owner) = 0;
    // True when the user asked to stop; checked every so many objects.
    bool Stopped() const;

    IFsOperation* operation_;

private:
    CTakenByMap map_;
    bool built_ = false;
};

// The object's path from the root down, without the root's own name.
ItemPath ItemPathOf(const IFsObject* object);

// What the recoverabilities of the scanners share over their file system
// `FS` and its file class `File`: the volume held open between questions,
// the damage after the scanner's analysis, and the first steps of every
// condition.
template <class FS, class File>
class CScannerRecoverability : public CRecoverabilityBase {
public:
    CScannerRecoverability(FS* fs, IFsOperation* operation) : CRecoverabilityBase(operation), fs_(fs) {}
    ~CScannerRecoverability() override { Hold(false); }

    void HoldMedia(bool on) override { Hold(on); }

protected:
    // The damage of an erased file once the scanner analysed it (FAT,
    // exFAT); kNoDamage for anything else.
    uint8_t AnalysedDamage(IFsObject* object) {
        File* file = fs_->Member(object);
        if (file == nullptr || file->IsDirectory() || !file->IsErased()) return kNoDamage;
        fs_->AnalyseFile(file);
        return file->Damage();
    }
    // Fills what the judgement takes from the file itself; true when its
    // clusters are to be read too (an erased file that holds data).
    bool BeginCondition(const File& file, ConditionInput& input) {
        input.directory = file.IsDirectory();
        input.erased = file.IsErased();
        input.size = file.GetSize();
        if (input.directory || !input.erased || input.size == 0) return false;
        input.name = file.Name();
        input.clusterBytes = fs_->BytesPerCluster();
        input.matchBytes = fs_->BytesPerSector();
        return true;
    }

    // Calls `visit` for every existing object of the tree, depth first;
    // false when the user stopped.
    template <class Visit>
    bool ForEachLiveObject(Visit visit) {
        std::vector<CFsFile*> stack;
        for (CFsFile* c = fs_->Root().FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
        size_t seen = 0;
        while (!stack.empty()) {
            CFsFile* object = stack.back();
            stack.pop_back();
            if (seen++ % 1024 == 0 && Stopped()) return false;
            if (object->IsErased()) continue;
            visit(static_cast<File*>(object));
            for (CFsFile* c = object->FirstChild(); c != nullptr; c = c->NextSibling()) stack.push_back(c);
        }
        return true;
    }
    // The owners of the live map are objects of the tree, numbered in the
    // order they were added.
    uint32_t NewOwner(CFsFile* owner) {
        owners_.push_back(owner);
        return static_cast<uint32_t>(owners_.size() - 1);
    }
    ItemPath OwnerPath(uint32_t owner) override {
        return owner < owners_.size() ? ItemPathOf(owners_[owner]) : ItemPath();
    }

    FS* fs_;
    std::vector<CFsFile*> owners_;

private:
    void Hold(bool on) {
        if (on && !held_) held_ = fs_->AcquireMedia();
        if (!on && held_) {
            fs_->ReleaseMedia();
            held_ = false;
        }
    }

    bool held_ = false;
};


// The recoverability of the scanner of a drive; null for a file system
// that has none.
std::unique_ptr<IRecoverability> MakeRecoverability(IFileSystem* fs, IFsOperation* operation);

// Answers for the files found by content (which have no entry of the file
// system) and hands everything else to `inner`.
std::unique_ptr<IRecoverability> WithFoundFiles(std::unique_ptr<IRecoverability> inner, IFileSystem* fs);
