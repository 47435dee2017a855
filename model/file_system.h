// The scanned volume: geometry, media holds and sector reads shared by every
// scanner, and the tree of file objects with path lookup and the step that
// makes a folder's names unique.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/byte_range.h"
#include "base/fs_operation.h"
#include "base/scan_options.h"
#include "base/text.h"
#include "model/bits_map.h"
#include "model/found_folder.h"
#include "model/fs_object.h"
#include "model/properties.h"
#include "model/tree.h"

class IFsMediaAccess;
class IFsOperation;
class IFileContentReader;

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    virtual bool IsValid() = 0;
    virtual bool Scan() = 0;
    // The option bytes (ScanOption) that the front object writes; null for a
    // scanner without options.
    virtual uint8_t* GetOptions() { return nullptr; }
    virtual std::shared_ptr<FSProperties> GetProperties() = 0;
    virtual IFsObject* GetRoot() = 0;
    virtual IFsObject* FindByPath(const WString& path) = 0;
    virtual bool PrepareFolder(IFsObject* object) = 0;
    virtual std::shared_ptr<FileProperties> GetFileProperties(IFsObject* object) = 0;
    virtual ContentReaders GetContentReaders(IFsObject* object) = 0;
    // What the search of free space found for an object of the folder of
    // files found by content; null for anything else.
    virtual const found::Find* FoundRecord(IFsObject*) { return nullptr; }
    // The search of free space of the current tree; null where there is none.
    virtual const found::CContentSearch* ContentSearch() { return nullptr; }
};

// The first read of a volume: this many bytes from its start, whole sectors
// whatever the sector size, which a raw device demands before the boot
// sector has told it.
constexpr uint32_t kVolumeStartBytes = 4096;

class CMediaFileSystem : public IFileSystem {
public:
    CMediaFileSystem(IFsMediaAccess* media, IFsOperation* operation) : media_(media), operation_(operation) {}

    bool IsValid() override { return valid_ != 0; }
    std::shared_ptr<FSProperties> GetProperties() override;

    // Cluster numbers are 64-bit whatever a volume's own width: the FAT
    // types number the data area from 2, NTFS the whole volume from 0.
    virtual uint64_t ClusterToSector(uint64_t cluster) { return cluster * sectorsPerCluster_; }
    virtual bool IsValidCluster(uint64_t cluster) { return cluster < clusterCount_; }

    // Holds on the media: the outermost hold opens it, the last release
    // closes it. A hold that could not open the media is not taken: false,
    // and the caller releases nothing. Holds and reads may come from more
    // than one thread (a scan reads ahead on a thread of its own): they take
    // turns.
    bool AcquireMedia();
    void ReleaseMedia();

    // The first kVolumeStartBytes of the volume into `out` with one read;
    // where that fails (a volume shorter than that, a bad sector after the
    // first) the first 512 bytes alone. False when neither reads.
    bool ReadVolumeStart(uint8_t* out);
    // `count` sectors from sector `first` with one read.
    bool ReadSectors(uint64_t first, uint32_t count, void* buffer);
    // As ReadSectors, but a failed run is read sector by sector and the
    // unreadable sectors are left as zeros.
    void ReadSectorsTolerant(uint64_t first, uint32_t count, void* buffer);
    // One cluster; an invalid cluster number gives zeros.
    void ReadClusterData(uint64_t cluster, void* buffer);
    // The clusters of a folder, in order, into `buffer` (resized to hold
    // them): neighbouring clusters are read in runs of up to 1 MiB, and an
    // unreadable sector reads as zeros, so the rest of the folder stays.
    void ReadClusterList(const std::vector<uint32_t>& clusters, std::vector<uint8_t>& buffer);
    // Tells an open medium that reads of these ranges come next, in this
    // order, so that one that must decode what it reads can start on them.
    void AnnounceReads(const ByteRanges& ranges);
    // The range of `count` sectors from sector `first`.
    ByteRange SectorRange(uint64_t first, uint32_t count) const {
        const uint64_t bytes = uint64_t(count) * bytesPerSector_;
        return {first * bytesPerSector_, bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes)};
    }

    // Which clusters the volume marks free, once the scan has read that;
    // null for a scanner that cannot tell.
    virtual const found::IFreeSpace* FreeSpace() { return nullptr; }

    IFsMediaAccess* Media() const { return media_; }
    IFsOperation* Operation() const { return operation_; }
    uint32_t BytesPerSector() const { return bytesPerSector_; }
    uint32_t SectorsPerCluster() const { return sectorsPerCluster_; }
    uint32_t BytesPerCluster() const { return bytesPerCluster_; }
    uint32_t ClusterCount() const { return clusterCount_; }
    const WString& Label() const { return label_; }
    const WString& SerialText() const { return serial_; }

protected:
    void FillProperties(FSProperties& properties) const;

    IFsMediaAccess* media_;
    IFsOperation* operation_;
    uint32_t sectorsPerCluster_ = 0;
    uint32_t bytesPerSector_ = 0;
    uint32_t bytesPerCluster_ = 0;
    uint32_t clusterCount_ = 0;
    WString label_;
    WString serial_;
    uint8_t valid_ = 0;

private:
    // One read of the media, under the lock.
    bool ReadMedia(uint64_t offset, uint32_t size, void* buffer);

    std::mutex mediaLock_;
    int32_t holds_ = 0;
};

// A hold on a file system's media for the length of a scope.
class CAutoMediaAccess {
public:
    explicit CAutoMediaAccess(CMediaFileSystem* fs) : fs_(fs) { opened_ = fs_->AcquireMedia(); }
    virtual ~CAutoMediaAccess() {
        if (opened_) fs_->ReleaseMedia();
    }
    CAutoMediaAccess(const CAutoMediaAccess&) = delete;
    CAutoMediaAccess& operator=(const CAutoMediaAccess&) = delete;
    bool Opened() const { return opened_; }

private:
    CMediaFileSystem* fs_;
    bool opened_;
};

// Owns every file object of one tree except the root. Objects are made in
// place in blocks of kBlockObjects and never move, so the tree links into
// them stay valid until Clear.
template <typename T>
class CFsObjectStore {
public:
    CFsObjectStore() = default;
    CFsObjectStore(const CFsObjectStore&) = delete;
    CFsObjectStore& operator=(const CFsObjectStore&) = delete;
    virtual ~CFsObjectStore() { Clear(); }
    // A new object at the end of the list. It is made by its default
    // constructor alone, without zeroing its bytes first: every member of
    // the file classes has an initializer of its own.
    T* Emplace() {
        if (size_ == blocks_.size() * kBlockObjects) blocks_.emplace_back(new Block);
        T* object = new (Slot(size_)) T;
        ++size_;
        return object;
    }
    // Deletes the object made last.
    void DropLast() {
        if (size_ == 0) return;
        --size_;
        Slot(size_)->~T();
    }
    void Clear() {
        while (size_ != 0) DropLast();
        std::vector<std::unique_ptr<Block>>().swap(blocks_);
    }
    size_t Size() const { return size_; }
    // The object made `index`-th (below Size()).
    T* At(size_t index) const {
        return reinterpret_cast<T*>(blocks_[index / kBlockObjects]->bytes) + index % kBlockObjects;
    }

private:
    // Large scans make hundreds of thousands of objects: one allocation per
    // block rather than per few objects.
    static constexpr size_t kBlockObjects = 256;
    struct Block {
        alignas(T) unsigned char bytes[sizeof(T) * kBlockObjects];
    };
    T* Slot(size_t index) { return At(index); }

    std::vector<std::unique_ptr<Block>> blocks_;
    size_t size_ = 0;
};

template <typename T>
class CFileSystem : public CMediaFileSystem {
public:
    CFileSystem(IFsMediaAccess* media, IFsOperation* operation);
    ~CFileSystem() override { ClearTree(); }

    IFsObject* GetRoot() override { return &root_; }
    IFsObject* FindByPath(const WString& path) override;
    bool PrepareFolder(IFsObject* object) override;
    std::shared_ptr<FileProperties> GetFileProperties(IFsObject* object) override;
    ContentReaders GetContentReaders(IFsObject* object) override;
    const found::Find* FoundRecord(IFsObject* object) override;
    const found::CContentSearch* ContentSearch() override { return found_.IsAttached() ? &found_.Search() : nullptr; }

    virtual bool PrepareFolderEntries(T* folder) {
        tree::MakeNamesUnique(folder);
        return true;
    }
    virtual std::shared_ptr<FileProperties> MakeFileProperties(T* object);
    virtual void ClearTree();
    virtual void CreateContentReaders(T* object, ContentReaders& readers) = 0;
    // The first cluster of an erased file's data as standard recovery reads
    // it; false where it has none.
    virtual bool ErasedDataStart(T*, uint64_t&) { return false; }

    // The object as a member of this tree, or null.
    T* Member(IFsObject* object) {
        return tree::IsMember(object, &root_) ? static_cast<T*>(static_cast<CFsFile*>(object)) : nullptr;
    }
    T& Root() { return root_; }

protected:
    // What every scan does first: it forgets a stop asked during an earlier
    // scan, reports phase 0 at 0 % and drops the tree of an earlier scan.
    void StartScan() {
        abort_ = 0;
        if (operation_ != nullptr) {
            operation_->SetPhase(0);
            operation_->Progress(0.0);
        }
        ClearTree();
    }

    // A new object owned by the list, not linked yet; DropNewObject deletes
    // it again, Adopt links it at the head of its parent's children.
    T* NewObject() { return files_.Emplace(); }
    // How many objects were made, and the one made `index`-th.
    size_t ObjectCount() const { return files_.Size(); }
    T* ObjectAt(size_t index) const { return files_.At(index); }
    void DropNewObject() { files_.DropLast(); }
    void Adopt(T* parent, T* object) { parent->LinkChild(object); }
    // Links the folder of files found by content below the root of a newly
    // scanned tree, where the scanner can tell free clusters. A scan the
    // user stopped does not know every erased file that the search must
    // leave out: its tree gets none.
    void AddFoundFolder() {
        if (FreeSpace() == nullptr || abort_ != 0) return;
        found_.Attach(&root_, &foundFolder_,
                      operation_ != nullptr ? operation_->GetSpecialName(kSpecialFoundByContent) : WString());
    }

    CFsObjectStore<T> files_;
    T root_;
    // Path lookups in large folders; emptied with the tree.
    tree::CChildIndex childIndex_;
    // A stop was asked during the running scan.
    uint8_t abort_ = 0;

private:
    // Prepares a folder before it is listed (`listing`) or a child of it is
    // looked up: the folder of files found by content searches then.
    void PrepareAny(T* folder, bool listing);

    T foundFolder_;
    found::CFoundFolder found_;
};

template <typename T>
CFileSystem<T>::CFileSystem(IFsMediaAccess* media, IFsOperation* operation) : CMediaFileSystem(media, operation) {
    root_.SetAttributes(kAttrDirectory);
    root_.SetName(tree::MediaName(media));
}

template <typename T>
IFsObject* CFileSystem<T>::FindByPath(const WString& path) {
    return tree::FindByPath(
        &root_, path, [this](CFsFile* folder) { PrepareAny(static_cast<T*>(folder), false); }, &childIndex_);
}

template <typename T>
void CFileSystem<T>::PrepareAny(T* folder, bool listing) {
    if (!folder->IsFoundByContent()) {
        PrepareFolderEntries(folder);
        return;
    }
    if (!found_.IsFolder(folder)) return;
    const found::IFreeSpace* space = FreeSpace();
    if (space == nullptr) return;
    auto erasedStarts = [this] {
        std::vector<uint64_t> starts;
        for (size_t i = 0; i < ObjectCount(); ++i) {
            T* object = ObjectAt(i);
            uint64_t cluster = 0;
            if (object->IsErased() && !object->IsDirectory() && !object->IsFoundByContent() &&
                ErasedDataStart(object, cluster)) {
                starts.push_back(cluster);
            }
        }
        return starts;
    };
    // The lookups of the folders that grew must see their new objects.
    if (found_.Prepare(listing, *this, *space, operation_, erasedStarts, [this] { return NewObject(); })) {
        childIndex_.Clear();
    }
}

template <typename T>
const found::Find* CFileSystem<T>::FoundRecord(IFsObject* object) {
    T* member = Member(object);
    return member != nullptr && member->IsFoundByContent() ? found_.FindOf(member) : nullptr;
}

template <typename T>
bool CFileSystem<T>::PrepareFolder(IFsObject* object) {
    T* member = Member(object);
    if (member == nullptr) return false;
    PrepareAny(member, true);
    return true;
}

template <typename T>
std::shared_ptr<FileProperties> CFileSystem<T>::GetFileProperties(IFsObject* object) {
    T* member = Member(object);
    if (member == nullptr) return nullptr;
    if (member->IsFoundByContent()) {
        // The folders of what was found have no entry of the file system.
        const found::Find* find = found_.FindOf(member);
        return find != nullptr ? found_.Properties(*find, *this, *FreeSpace()) : CFileSystem<T>::MakeFileProperties(member);
    }
    return MakeFileProperties(member);
}

template <typename T>
ContentReaders CFileSystem<T>::GetContentReaders(IFsObject* object) {
    ContentReaders readers;
    T* member = Member(object);
    if (member == nullptr) return readers;
    if (member->IsFoundByContent()) {
        if (const found::Find* find = found_.FindOf(member)) found_.AddReaders(member, *find, *this, readers);
        return readers;
    }
    CreateContentReaders(member, readers);
    return readers;
}

template <typename T>
std::shared_ptr<FileProperties> CFileSystem<T>::MakeFileProperties(T* object) {
    auto properties = std::make_shared<FileProperties>();
    properties->clusterSize = bytesPerCluster_;
    properties->clusters = 0;
    properties->damage = object->Damage();
    return properties;
}

template <typename T>
void CFileSystem<T>::ClearTree() {
    childIndex_.Clear();
    found_.Clear();
    foundFolder_.SetFirstChild(nullptr);
    root_.SetFirstChild(nullptr);
    root_.SetDamage(0);
    root_.SetStatus(0);
    files_.Clear();
}
