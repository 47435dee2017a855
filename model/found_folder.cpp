/*
 * Presents what the search of free space finds as a folder of erased files below the root. Attach
 * links the folder empty, and Prepare later runs the search and has MakeObjects turn each find
 * into a file object under a folder for its type. FindOf leads from such an object back to its
 * find, from which Properties and AddReaders work. The objects are made through the caller's
 * callback and only pointed to here, so Clear must accompany the deletion of the tree. Object i
 * belongs to find i throughout.
 */
#include "model/found_folder.h"

#include <algorithm>
#include <cstdio>

#include "model/cluster_window.h"
#include "model/content_reader.h"
#include "model/file_system.h"

namespace found {

const char16_t kDefaultFolderName[] = u"## Found by content";

namespace {

// Reads a find's clusters one after another from its start, a window at a
// time.
class CFoundReader : public CFileContentReader {
public:
    // Keeps plain pointers to the file object and the file system, so a reader must not be used
    // after the tree is cleared.
    CFoundReader(CFsFile* file, CMediaFileSystem* fs, uint64_t startCluster, uint64_t clusters)
        : file_(file), fs_(fs), start_(startCluster), clusters_(clusters) {
        valid_ = 1;
    }
    IFsObject* GetFile() override { return file_; }
    CMediaFileSystem* GetFileSystem() override { return fs_; }
    void ReadCluster(uint32_t index, uint8_t* buffer) override {
        if (!window_.Holds(index)) {
            // Never 0, even for an index past the end. With a find of 10 clusters at cluster 100,
            // index 8 leaves 2 and the window starts at cluster 108; index 10 still asks for 1.
            const uint64_t left = clusters_ > index ? clusters_ - index : 1;
            const uint32_t count = static_cast<uint32_t>(
                std::min<uint64_t>(left, CClusterWindow::MostClusters(fs_->BytesPerCluster())));
            window_.Fill(*fs_, index, fs_->ClusterToSector(start_ + index), count);
        }
        window_.Copy(index, buffer);
    }

private:
    CFsFile* file_;
    CMediaFileSystem* fs_;
    uint64_t start_;
    uint64_t clusters_;
    CClusterWindow window_;
};

}  // namespace

// Rounds up without adding to size first, which could overflow: 4097 bytes in clusters of 4096
// give 4096 / 4096 + 1 = 2. Size 0 is caught before size - 1 would wrap.
uint64_t ClustersOf(uint64_t size, uint32_t clusterBytes) {
    return clusterBytes == 0 || size == 0 ? 0 : (size - 1) / clusterBytes + 1;
}

// The share of the find's clusters that are no longer free, in whole percent rounded down: 1 used
// of 3 gives 33. The test for no clusters also guards the division.
uint8_t DamageOf(const Find& find, uint32_t clusterBytes, const IFreeSpace& space) {
    const uint64_t clusters = ClustersOf(find.size, clusterBytes);
    if (clusters == 0) return kNoDamage;
    uint64_t used = 0;
    for (uint64_t i = 0; i < clusters; ++i) used += space.IsFree(find.cluster + i) ? 0 : 1;
    return static_cast<uint8_t>(used * 100 / clusters);
}

// The start sector is padded to ten digits, so names of that length sort by position on the
// volume: sector 2048 with extension jpg gives 0000002048.jpg.
WString FileName(uint64_t sector, const char* extension) {
    char digits[32];
    std::snprintf(digits, sizeof(digits), "%010llu", static_cast<unsigned long long>(sector));
    WString name;
    for (const char* p = digits; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
    name.push_back(u'.');
    for (const char* p = extension; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
    return name;
}

// MakeObjects keys its folders by this name, so broken finds are listed apart from whole ones, as
// in jpg and jpg.broken.
WString TypeName(const Find& find) {
    WString name;
    for (const char* p = find.extension; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
    if (find.broken) name += u".broken";
    return name;
}

uint64_t UnixToFileTime(int64_t seconds) {
    constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601 to 1970
    if (seconds < -kEpochDifference) return 0;
    // Far beyond any real date; kept from wrapping.
    if (seconds > INT64_C(900000000000)) return 0;
    // Counts 100 ns steps from 1601: second 0 gives 116444736000000000. The limits above keep the
    // sum from going negative and the product within 64 bits.
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000u;
}

void CFoundFolder::Attach(CFsFile* root, CFsFile* folder, const WString& name) {
    Clear();
    folder_ = folder;
    folder->SetFirstChild(nullptr);
    folder->SetName(name.empty() ? WString(kDefaultFolderName) : name);
    folder->SetAttributes(kAttrDirectory);
    folder->SetErased(true);
    // CFileSystem tests this bit to send preparation, properties and readers of an object here
    // instead of to the scanner.
    folder->SetStatusBits(kStatusFoundByContent, true);
    // Listed whatever the display options say of folders without erased
    // items: the files it holds are only looked for once it is entered.
    folder->SetHasErasedItems();
    root->LinkChild(folder);
}

void CFoundFolder::Clear() {
    folder_ = nullptr;
    search_.Reset();
    objects_.clear();
    findOf_.clear();
    typeFolders_.clear();
}

bool CFoundFolder::Prepare(bool listing, CMediaFileSystem& fs, const IFreeSpace& space, IFsOperation* operation,
                           const ErasedStarts& erasedStarts, const MakeObject& make) {
    if (folder_ == nullptr) return false;
    const CContentSearch::State state = search_.GetState();
    // The first visit runs the search, be it a listing or a lookup. A partial search goes on only
    // for a listing, or each path lookup through the folder would start it again.
    const bool due = state == CContentSearch::State::kNotRun || (listing && state == CContentSearch::State::kPartial);
    if (!due) return false;
    // Gathering the starts goes over every object of the tree, so it waits until a run is certain.
    std::vector<uint64_t> skip = erasedStarts();
    std::sort(skip.begin(), skip.end());
    if (operation != nullptr) {
        operation->SetPhase(0);
        operation->Progress(search_.Fraction());
    }
    search_.Run(fs, space, operation, skip);
    MakeObjects(fs, make);
    // Tells the caller that objects may have been added, so that it drops its child index.
    return true;
}

void CFoundFolder::MakeObjects(CMediaFileSystem& fs, const MakeObject& make) {
    const std::vector<Find>& finds = search_.Finds();
    // A broken find may have been cut by one found after it.
    for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->SetSize(finds[i].size);
    // Finds of an earlier run have their objects already: with 5 objects and 8 finds, only 5, 6
    // and 7 are made. This needs the search to keep old finds at their index.
    for (size_t i = objects_.size(); i < finds.size(); ++i) {
        const Find& find = finds[i];
        const WString type = TypeName(find);
        // A reference into the map: a type met for the first time gives null, and the assignment
        // below stores its new folder in the map.
        CFsFile*& typeFolder = typeFolders_[type];
        if (typeFolder == nullptr) {
            typeFolder = make();
            typeFolder->SetName(type);
            typeFolder->SetAttributes(kAttrDirectory);
            typeFolder->SetErased(true);
            typeFolder->SetStatusBits(kStatusFoundByContent | kStatusNamesUnique, true);
            folder_->LinkChild(typeFolder);
        }
        CFsFile* file = make();
        file->SetName(FileName(fs.ClusterToSector(find.cluster), find.extension));
        file->SetSize(find.size);
        file->SetAttributes(kAttrArchive);
        file->SetErased(true);
        file->SetStatusBits(kStatusFoundByContent, true);
        if (find.hasTime) {
            const uint64_t time = UnixToFileTime(find.time);
            file->SetTimes(0, time, 0);
        }
        typeFolder->LinkChild(file);
        file->MarkErasedBelow();
        // The index is kept rather than a pointer, because a later run may grow the vector and
        // move the finds.
        findOf_.emplace(file, i);
        objects_.push_back(file);
    }
    // The map holds one folder per type name, so no two children here share a name.
    folder_->SetStatusBits(kStatusNamesUnique, true);
}

// The result points into the search's vector: do not keep it across another Prepare or a Clear.
const Find* CFoundFolder::FindOf(const CFsFile* object) const {
    auto it = findOf_.find(object);
    return it != findOf_.end() ? &search_.Finds()[it->second] : nullptr;
}

std::shared_ptr<FileProperties> CFoundFolder::Properties(const Find& find, CMediaFileSystem& fs,
                                                         const IFreeSpace& space) const {
    auto properties = std::make_shared<FoundFileProperties>();
    const uint64_t clusters = ClustersOf(find.size, fs.BytesPerCluster());
    properties->clusterSize = fs.BytesPerCluster();
    properties->clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, UINT32_MAX));
    // One bit per cluster of the find, set where the cluster is in use, counted from the find's
    // start and not the volume's.
    auto map = std::make_shared<CBitsMap>(properties->clusters);
    for (uint32_t i = 0; i < properties->clusters; ++i) {
        if (!space.IsFree(find.cluster + i)) map->SetBit(i);
    }
    properties->clusterMap = map;
    properties->damage = clusters == 0 ? 0 : DamageOf(find, fs.BytesPerCluster(), space);
    properties->startCluster = find.cluster;
    properties->startSector = fs.ClusterToSector(find.cluster);
    properties->type = TypeName(find);
    return properties;
}

// The content is taken as one unbroken run of clusters from the find's start. The reader gets that
// run's length in clusters, not the size in bytes.
void CFoundFolder::AddReaders(CFsFile* object, const Find& find, CMediaFileSystem& fs,
                              ContentReaders& readers) const {
    readers.push_back(
        std::make_shared<CFoundReader>(object, &fs, find.cluster, ClustersOf(find.size, fs.BytesPerCluster())));
}

}  // namespace found
