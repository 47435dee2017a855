// Tree operations shared by every scanner's file-object class.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "model/fs_object.h"

class IFsMediaAccess;

namespace tree {

// The name of the root object: the media's display name.
WString MediaName(IFsMediaAccess* media);

// True when following parents from `object` reaches `root`.
bool IsMember(const IFsObject* object, const CFsFile* root);

// The suffixed form of a name: " (n)" before the last dot of a file name, at
// the end of a folder name or of a name without a dot.
WString Suffixed(const WString& name, uint32_t n, bool isFolder);

// A name read from a volume, made a plain file name on Windows: characters
// no Windows file name may hold become '_'; so do dots and spaces at its end
// (a name of dots only, "." or "..", included); a device name (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9), with or without an extension,
// gets '_' after its base ("NUL.txt" -> "NUL_.txt"). The folder's unique-name
// step runs afterwards, so a changed name never takes another's place.
WString SafeName(WString name);

// Makes the names of a folder's children unique ignoring case, once: an
// existing object keeps its name, an erased one gives way.
void MakeNamesUnique(CFsFile* folder);

// The first check of MakeNamesUnique, for a scanner that has the hashes
// already: `hashes` holds platform::FoldedHash of the name of each of the
// folder's children, in any order (the vector is scratch space and is left
// changed). When no two are equal, no two names are equal ignoring case,
// and the folder is marked as MakeNamesUnique would leave it. False, with
// nothing marked, otherwise.
bool MarkUniqueIfHashesDiffer(CFsFile* folder, std::vector<uint64_t>& hashes);

// The children of large folders by their case-folded names, for path
// lookups: a folder's index is made the first time a child is looked up in
// it (after its names were made unique, so they no longer change) and lives
// until Clear, which the tree's owner calls whenever it empties the tree.
// Without it every lookup walks the folder's children, and listing all
// folders of a folder of n folders costs n * n / 2 name comparisons.
class CChildIndex {
public:
    // What folder->FindChild(name) gives: the first child whose name equals
    // `name` ignoring case; null for "".
    CFsFile* Find(const CFsFile* folder, const WString& name);
    void Clear() { folders_.clear(); }

    // Folders with fewer children are searched child by child.
    static constexpr size_t kIndexFrom = 32;

private:
    struct Slot {
        uint64_t hash;
        CFsFile* child;
    };
    // Per folder: its children sorted by hash, in child order among equal hashes.
    std::unordered_map<const CFsFile*, std::vector<Slot>> folders_;
};

// Looks a path up below `root`: components split at backslashes and slashes,
// the first naming the root; `prepare` runs on each folder before a child is
// looked up in it. With `index`, children are found through it.
CFsFile* FindByPath(CFsFile* root, const WString& path, const std::function<void(CFsFile*)>& prepare,
                    CChildIndex* index = nullptr);

}  // namespace tree
