// The folder walk of the FAT and exFAT scanners: from the root down, every
// folder, existing or erased, is read from its clusters, its entries become
// file objects, and its subfolders are walked in the order of their entries.
// The volume may be hostile: folders nested without end, folders that name
// an ancestor's clusters, erased folders that all name each other, chains
// that cross or loop. The bounds against all of these live here, once; the
// scanners say how a folder's clusters are found and how its entries read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/cluster_set.h"

namespace walkbounds {

// Folders nest at most this deep; deeper ones are listed but not walked, so
// that a hostile volume cannot exhaust the stack.
constexpr uint32_t kMaxDepth = 512;

// An erased folder's first cluster is walked at most this often in a scan:
// several erased entries may rightly name one cluster, but a volume whose
// erased folders all name each other must not multiply the walk. The same
// bound holds for how often one cluster is parsed as erased-folder data.
constexpr uint32_t kMaxWalksOfErasedFolder = 8;

}  // namespace walkbounds

// What a walk remembers of the folders of one scan: how often each first
// cluster was walked, and which clusters were parsed as folder data.
class CFolderWalkBook {
public:
    void Clear();
    // True when the folder that starts at `start` is walked now, which is
    // then counted. An existing folder is walked once: a second folder with
    // the same first cluster is a cycle or cross-linked damage. An erased
    // one is walked while that cluster's walks, existing or erased, stay
    // under the bound.
    bool MayWalk(uint32_t start, bool erased);
    // Counts the walk of a folder that is read without asking (the root).
    void MarkWalked(uint32_t start) { walked_.Insert(start); }
    // Marks a cluster as parsed existing-folder data; false when it was
    // already, so that no cluster is parsed twice however the chains cross.
    bool TakeExisting(uint32_t cluster) { return parsed_.Insert(cluster); }
    // A cluster of erased-folder data: false when it was parsed as existing
    // data, or as erased data as often as the bound allows.
    bool TakeErased(uint32_t cluster);

private:
    CClusterSet parsed_;
    std::unordered_map<uint32_t, uint32_t> erasedParses_;
    // The first clusters walked, and for those walked more than once the
    // walks after the first.
    CClusterSet walked_;
    std::unordered_map<uint32_t, uint32_t> rewalks_;
};

// The clusters of a folder's data from `first`, at most `limit`: it goes on
// from each cluster to `next(cluster)` while the cluster lies in the data
// area (2 to `lastCluster`) and `take(cluster)` accepts it.
template <class Take, class Next>
std::vector<uint32_t> FolderClusterRun(uint64_t first, uint32_t lastCluster, size_t limit, Take take, Next next) {
    std::vector<uint32_t> clusters;
    for (uint64_t c = first; clusters.size() < limit && c >= 2 && c <= lastCluster && take(static_cast<uint32_t>(c));
         c = next(static_cast<uint32_t>(c))) {
        clusters.push_back(static_cast<uint32_t>(c));
    }
    return clusters;
}

// The walk itself over the scanner's walk `Walk` and its file class
// `Folder`. `Walk` supplies:
//   bool Aborted() const;                 the user stopped the scan
//   static uint32_t StartOf(const Folder&);  a folder's first cluster
//   bool MayRead(Folder*);                the scanner's own checks of a
//                                         folder before its walk is counted
//   bool ReadFolder(Folder*, std::vector<uint8_t>& data);  its data
//   bool ParseFolder(const std::vector<uint8_t>& data, Folder* parent,
//                    std::vector<Folder*>& subfolders);
//       makes the objects of the entries, adds the subfolders in the order
//       of their entries; true when an erased object was made.
// and may supply
//   void WillWalk(Folder* const* folders, size_t count);  the folders whose
//                                         walks come next, in this order
//                                         (a hint for the medium)
template <class Walk, class Folder>
class CFolderWalk {
protected:
    // Makes the objects of `folder` from its `data`, then walks its
    // subfolders one level deeper.
    void Descend(Folder* folder, const std::vector<uint8_t>& data, uint32_t depth) {
        std::vector<Folder*> subfolders;
        if (Self().ParseFolder(data, folder, subfolders)) folder->MarkErasedBelow();
        // The folder's data is done with before its subfolders are walked:
        // one folder's data is in memory at a time, however deep the tree.
        // Its room is kept for the next folder unless it is large.
        if (data_.capacity() > kKeptFolderBytes) std::vector<uint8_t>().swap(data_);
        // The scanner hears of the subfolders to come a few at a time, and
        // again after a subfolder's own walk told it of others.
        size_t announcedTo = 0;
        uint64_t announcement = 0;
        for (size_t i = 0; i < subfolders.size(); ++i) {
            const bool runningOut = announcedTo < subfolders.size() && i + kAnnouncedFolders / 2 >= announcedTo;
            if (runningOut || announcement != announcements_) {
                announcedTo = std::min(subfolders.size(), i + kAnnouncedFolders);
                Self().WillWalk(subfolders.data() + i, announcedTo - i);
                announcement = ++announcements_;
            }
            WalkFolder(subfolders[i], depth + 1);
        }
    }

    // No hints unless the scanner takes them.
    void WillWalk(Folder* const* folders, size_t count) {
        (void)folders;
        (void)count;
    }

    void WalkFolder(Folder* folder, uint32_t depth) {
        if (!folder->IsDirectory() || Self().Aborted() || depth > walkbounds::kMaxDepth) return;
        if (!Self().MayRead(folder)) return;
        if (!book_.MayWalk(Walk::StartOf(*folder), folder->IsErased())) return;
        if (!Self().ReadFolder(folder, data_)) return;
        Descend(folder, data_, depth);
    }

    // True when an ancestor of `folder` starts at `start`: walking the
    // folder would walk that ancestor again, inside itself.
    static bool UnderItself(const Folder& folder, uint32_t start) {
        for (const auto* a = folder.Parent(); a != nullptr; a = a->Parent()) {
            if (Walk::StartOf(*static_cast<const Folder*>(a)) == start) return true;
        }
        return false;
    }

    CFolderWalkBook book_;
    // The data of the folder being parsed, kept from folder to folder.
    std::vector<uint8_t> data_;

private:
    // Folder data up to this size keeps its buffer from folder to folder.
    static constexpr size_t kKeptFolderBytes = 1u << 20;
    // How many subfolders' walks are announced ahead.
    static constexpr size_t kAnnouncedFolders = 32;
    // Counts the announcements, so that a folder sees when a walk below it
    // made one of its own.
    uint64_t announcements_ = 0;

    Walk& Self() { return static_cast<Walk&>(*this); }
};
