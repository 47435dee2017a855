#include "exfat/exfat_walk.h"

#include <algorithm>

#include "exfat/exfat_fs.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_upcase.h"
#include "model/tree.h"
#include "platform/text.h"

using namespace exfatlayout;

namespace {

// Attributes an exFAT file may carry: read-only, hidden, system, folder and
// archive.
constexpr uint16_t kKnownAttributes = 0x37;

}  // namespace

std::vector<uint32_t> ExfatDirectoryWalk::ChainOf(const CFsExFAT& fs, uint32_t start, size_t limit) {
    return fs.AllocationTable().ChainOf(start, fs.LastCluster(), limit);
}

bool ExfatDirectoryWalk::Accepts(const exfatentries::EntrySet& set, const CFsExFAT& fs) {
    if (set.checksumMatches) return true;
    if (!set.erased || !fs.Upcase().Usable()) return false;
    return exfatnames::NameHash(set.name.data(), set.name.size(), fs.Upcase()) == set.nameHash;
}

void ExfatDirectoryWalk::ReadRoot(std::vector<uint8_t>& buffer) {
    const size_t limit = std::max<size_t>(1, kMaxFolderBytes / fs_.BytesPerCluster());
    book_.Clear();
    std::vector<uint32_t> clusters = FolderClusterRun(
        fs_.boot_.rootCluster, fs_.LastCluster(), limit, [this](uint32_t c) { return book_.TakeExisting(c); },
        [this](uint32_t c) { return fs_.FatEntry(c); });
    fs_.ReadClusterList(clusters, buffer);
}

std::vector<uint32_t> ExfatDirectoryWalk::FolderClusters(const CExfatFsFile& folder) {
    const bool erased = folder.IsErased();
    const uint64_t wanted = std::max<uint64_t>(1, fs_.ClustersFor(folder.AllocatedLength()));
    const size_t limit = static_cast<size_t>(
        std::min<uint64_t>(wanted, std::max<size_t>(1, kMaxFolderBytes / fs_.BytesPerCluster())));
    return FolderClusterRun(
        folder.FirstCluster(), fs_.LastCluster(), limit,
        [this, erased](uint32_t c) {
            if (!erased) return book_.TakeExisting(c);
            // A cluster in use holds someone else's data now.
            return !fs_.IsInUse(c) && book_.TakeErased(c);
        },
        [this, &folder](uint32_t c) { return folder.NoFatChain() ? uint64_t(c) + 1 : uint64_t(fs_.FatEntry(c)); });
}

bool ExfatDirectoryWalk::Aborted() const { return fs_.abort_ != 0; }

void ExfatDirectoryWalk::Run(const std::vector<uint8_t>& root) {
    CExfatFsFile& rootObject = fs_.Root();
    rootObject.SetFirstCluster(fs_.boot_.rootCluster);
    rootObject.SetSize(0);
    book_.MarkWalked(fs_.boot_.rootCluster);
    Descend(&rootObject, root, 0);
}

bool ExfatDirectoryWalk::MayRead(CExfatFsFile* folder) {
    const uint32_t start = folder->FirstCluster();
    // A folder that names the first cluster of one of its own ancestors
    // would walk itself again.
    return fs_.IsHeapCluster(start) && !UnderItself(*folder, start);
}

void ExfatDirectoryWalk::WillWalk(CExfatFsFile* const* folders, size_t count) {
    ByteRanges ranges;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t start = folders[i]->FirstCluster();
        if (fs_.IsHeapCluster(start)) ranges.push_back(fs_.SectorRange(fs_.ClusterToSector(start), fs_.SectorsPerCluster()));
    }
    fs_.AnnounceReads(ranges);
}

bool ExfatDirectoryWalk::ReadFolder(CExfatFsFile* folder, std::vector<uint8_t>& buffer) {
    std::vector<uint32_t> clusters = FolderClusters(*folder);
    if (clusters.empty()) return false;
    fs_.ReadClusterList(clusters, buffer);
    return true;
}

bool ExfatDirectoryWalk::ParseFolder(const std::vector<uint8_t>& buffer, CExfatFsFile* parent,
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
    return erasedChild;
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
