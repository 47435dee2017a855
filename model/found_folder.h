// The folder of files found by content, which every scanned FAT, exFAT and
// NTFS tree holds at its root: one folder per type inside, named by the
// extension ("jpg"; "jpg.broken" for files whose structure did not check
// out), and in each the files found, named by the volume sector they start
// at, ten digits at least, and the extension ("0000123456.jpg").
//
// The search runs when the folder is first entered, not with the scan: a
// listing of the folder searches, and goes on with a search the user
// stopped; a lookup of a path inside it searches only when no search ran
// yet. Its result lasts until the tree is scanned again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "model/found_search.h"
#include "model/fs_object.h"
#include "model/properties.h"

class CMediaFileSystem;
class IFsOperation;

namespace found {

// The folder's name where no operation supplies the user's language.
extern const char16_t kDefaultFolderName[];

// Per-file record of a file found by content on the file properties sheet.
struct FoundFileProperties : FileProperties {
    uint64_t startCluster = 0;
    uint64_t startSector = 0;
    // The type as the folder names it: "jpg", "jpg.broken".
    WString type;
};

// The name of a find: its start sector, ten digits at least, a dot and
// the extension.
WString FileName(uint64_t sector, const char* extension);
// The name of a type folder.
WString TypeName(const Find& find);
// How many clusters of `clusterBytes` a find of `size` bytes takes.
uint64_t ClustersOf(uint64_t size, uint32_t clusterBytes);
// The share of a find's clusters that the volume marks in use now, in
// percent; kNoDamage for a find of no clusters.
uint8_t DamageOf(const Find& find, uint32_t clusterBytes, const IFreeSpace& space);
// Seconds since 1970 as a file time (100 ns since 1601); 0 for a time
// before 1601.
uint64_t UnixToFileTime(int64_t seconds);

class CFoundFolder {
public:
    // Makes a new, unlinked object of the scanner's file class.
    using MakeObject = std::function<CFsFile*()>;
    // The start clusters of the erased files of the tree, in any order.
    using ErasedStarts = std::function<std::vector<uint64_t>()>;

    // Sets up `folder` as the found folder of a newly scanned tree and links
    // it below `root`.
    void Attach(CFsFile* root, CFsFile* folder, const WString& name);
    // Forgets the search and its objects; the tree is being emptied.
    void Clear();

    bool IsAttached() const { return folder_ != nullptr; }
    bool IsFolder(const CFsFile* object) const { return object != nullptr && object == folder_; }
    // Runs the search when it is due (see above) and makes the objects of
    // what it found. True when the folder's objects changed.
    bool Prepare(bool listing, CMediaFileSystem& fs, const IFreeSpace& space, IFsOperation* operation,
                 const ErasedStarts& erasedStarts, const MakeObject& make);
    CContentSearch::State State() const { return search_.GetState(); }
    const CContentSearch& Search() const { return search_; }

    // The find an object of the folder stands for; null for anything else.
    const Find* FindOf(const CFsFile* object) const;

    // The file properties of a find, with its cluster map: a bit for each
    // cluster that existing data uses now.
    std::shared_ptr<FileProperties> Properties(const Find& find, CMediaFileSystem& fs,
                                               const IFreeSpace& space) const;
    // A reader of the find's clusters, one after another from its start.
    void AddReaders(CFsFile* object, const Find& find, CMediaFileSystem& fs, ContentReaders& readers) const;

private:
    void MakeObjects(CMediaFileSystem& fs, const MakeObject& make);

    CFsFile* folder_ = nullptr;
    CContentSearch search_;
    // The object of each find, in the order of the finds.
    std::vector<CFsFile*> objects_;
    std::unordered_map<const CFsFile*, size_t> findOf_;
    std::unordered_map<WString, CFsFile*> typeFolders_;
};

}  // namespace found
