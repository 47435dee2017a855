#include "exfat/exfat_walk.h"

#include <algorithm>

#include "exfat/exfat_fs.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_upcase.h"
#include "model/tree.h"
#include "model/walk_bounds.h"
#include "platform/text.h"

using namespace exfatlayout;
using walkbounds::kMaxDepth;
using walkbounds::kMaxWalksOfErasedFolder;

namespace {

// Attributes an exFAT file may carry: read-only, hidden, system, folder and
// archive.
constexpr uint16_t kKnownAttributes = 0x37;

// Folder data up to this size keeps its buffer from folder to folder.
constexpr size_t kKeptFolderBytes = 1u << 20;

}  // namespace

std::vector<uint32_t> ExfatDirectoryWalk::ChainOf(const CFsExFAT& fs, uint32_t start, size_t limit) {
    return fs.AllocationTable().ChainOf(start, fs.LastCluster(), limit);
}

bool ExfatDirectoryWalk::Accepts(const exfatentries::EntrySet& set, const CFsExFAT& fs) {
    if (set.checksumMatches) return true;
    if (!set.erased || !fs.Upcase().Usable()) return false;
    return exfatnames::NameHash(set.name.data(), set.name.size(), fs.Upcase()) == set.nameHash;
}

bool ExfatDirectoryWalk::TakeCluster(uint32_t cluster, bool erased) {
    if (!erased) return parsed_.Insert(cluster);
    if (parsed_.Contains(cluster)) return false;
    uint32_t& parses = erasedParses_[cluster];
    if (parses >= kMaxWalksOfErasedFolder) return false;
    ++parses;
    return true;
}

void ExfatDirectoryWalk::ReadRoot(std::vector<uint8_t>& buffer) {
    const size_t limit = std::max<size_t>(1, kMaxFolderBytes / fs_.BytesPerCluster());
    std::vector<uint32_t> clusters;
    for (uint32_t c = fs_.boot_.rootCluster; fs_.IsHeapCluster(c) && clusters.size() < limit && TakeCluster(c, false);
         c = fs_.FatEntry(c)) {
        clusters.push_back(c);
    }
    fs_.ReadClusterList(clusters, buffer);
}

std::vector<uint32_t> ExfatDirectoryWalk::FolderClusters(const CExfatFsFile& folder) {
    const bool erased = folder.IsErased();
    const uint64_t wanted = std::max<uint64_t>(1, fs_.ClustersFor(folder.AllocatedLength()));
    const size_t limit = static_cast<size_t>(
        std::min<uint64_t>(wanted, std::max<size_t>(1, kMaxFolderBytes / fs_.BytesPerCluster())));
    std::vector<uint32_t> clusters;
    uint64_t c = folder.FirstCluster();
    while (clusters.size() < limit && fs_.IsHeapCluster(c)) {
        const uint32_t cluster = static_cast<uint32_t>(c);
        if (erased && fs_.IsInUse(cluster)) break;
        if (!TakeCluster(cluster, erased)) break;
        clusters.push_back(cluster);
        c = folder.NoFatChain() ? c + 1 : fs_.FatEntry(cluster);
    }
    return clusters;
}

bool ExfatDirectoryWalk::MayWalk(const CExfatFsFile* folder) {
    const uint32_t start = folder->FirstCluster();
    if (walked_.Insert(start)) return true;
    // An existing folder is walked once: a second folder with the same first
    // cluster is a cycle or cross-linked damage. An erased one is walked up
    // to the bound, counting every walk of that cluster.
    if (!folder->IsErased()) return false;
    uint32_t& more = rewalks_[start];
    if (1 + more >= kMaxWalksOfErasedFolder) return false;
    ++more;
    return true;
}

void ExfatDirectoryWalk::Run(const std::vector<uint8_t>& root) {
    CExfatFsFile& rootObject = fs_.Root();
    rootObject.SetFirstCluster(fs_.boot_.rootCluster);
    rootObject.SetSize(0);
    walked_.Insert(fs_.boot_.rootCluster);
    std::vector<CExfatFsFile*> subfolders;
    ParseFolder(root, &rootObject, subfolders);
    for (CExfatFsFile* subfolder : subfolders) ScanFolder(subfolder, 1);
}

void ExfatDirectoryWalk::ScanFolder(CExfatFsFile* folder, uint32_t depth) {
    if (!folder->IsDirectory() || fs_.abort_ || depth > kMaxDepth) return;
    const uint32_t start = folder->FirstCluster();
    if (!fs_.IsHeapCluster(start)) return;
    // A folder that names the first cluster of one of its own ancestors
    // would walk itself again.
    for (CFsFile* a = folder->Parent(); a != nullptr; a = a->Parent()) {
        if (static_cast<CExfatFsFile*>(a)->FirstCluster() == start) return;
    }
    if (!MayWalk(folder)) return;
    std::vector<uint32_t> clusters = FolderClusters(*folder);
    if (clusters.empty()) return;
    fs_.ReadClusterList(clusters, folderData_);
    std::vector<CExfatFsFile*> subfolders;
    ParseFolder(folderData_, folder, subfolders);
    // The folder's data is done with before its subfolders are walked: one
    // folder's data is in memory at a time, however deep the tree. Its room
    // is kept for the next folder unless it is large.
    if (folderData_.capacity() > kKeptFolderBytes) std::vector<uint8_t>().swap(folderData_);
    for (CExfatFsFile* subfolder : subfolders) ScanFolder(subfolder, depth + 1);
}

void ExfatDirectoryWalk::ParseFolder(const std::vector<uint8_t>& buffer, CExfatFsFile* parent,
                                     std::vector<CExfatFsFile*>& subfolders) {
    bool erasedChild = false;
    // The case-folded hash of each child's name, taken while the name is at
    // hand: when they all differ the folder needs no unique-name step later.
    hashes_.clear();
    reader_.Restart();
    size_t pos = 0;
    while (buffer.size() - pos >= kEntrySize && !fs_.abort_) {
        const uint8_t* e = buffer.data() + pos;
        // Nothing after the end mark is ever used, not even erased sets.
        if (e[kEntryType] == kEndOfDirectory) break;
        if (reader_.Read(e, buffer.size() - pos, set_) == exfatentries::SetResult::kSet &&
            Accepts(set_, fs_)) {
            CExfatFsFile* object = MakeObject(set_, parent);
            if (object != nullptr) {
                hashes_.push_back(platform::FoldedHash(object->Name()));
                if (object->IsErased()) erasedChild = true;
                if (object->IsDirectory()) subfolders.push_back(object);
            }
            pos += size_t(set_.entries) * kEntrySize;
            continue;
        }
        // Anything else, a broken set included, is stepped over one entry
        // at a time: a set that lies about its length hides nothing.
        pos += kEntrySize;
    }
    tree::MarkUniqueIfHashesDiffer(parent, hashes_);
    if (erasedChild) {
        parent->MarkErasedBelow();
    }
}

CExfatFsFile* ExfatDirectoryWalk::MakeObject(const exfatentries::EntrySet& set, CExfatFsFile* parent) {
    const bool folder = set.IsDirectory();
    // Usable: data that starts inside the heap and is no larger than the
    // heap (contiguous data must fit after its first cluster), or a file
    // with no data at all.
    const uint64_t clusters = fs_.ClustersFor(set.dataLength);
    const bool empty = set.firstCluster == 0 && set.dataLength == 0 && !folder;
    bool usable = fs_.IsHeapCluster(set.firstCluster) && clusters <= fs_.ClusterCount();
    if (usable && set.NoFatChain()) usable = clusters == 0 || set.firstCluster + clusters - 1 <= fs_.LastCluster();
    if (!usable && !empty) return nullptr;

    CExfatFsFile* object = fs_.NewObject();
    object->SetName(tree::SafeName(set.name));
    object->SetFirstCluster(set.firstCluster);
    object->SetNoFatChain(set.NoFatChain());
    object->SetAllocatedLength(set.dataLength);
    object->SetSize(folder ? 0 : set.dataLength);
    object->SetValidDataLength(std::min(set.validDataLength, set.dataLength));
    object->SetAttributes(static_cast<uint16_t>(set.attributes & kKnownAttributes));
    object->SetErased(set.erased || parent->IsErased());
    object->SetTimes(set.created, set.modified, set.accessed);
    if (!fs_.PassProgress(object)) {
        fs_.DropNewObject();
        return nullptr;
    }
    fs_.Adopt(parent, object);
    return object;
}
