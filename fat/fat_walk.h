// The directory walk of a FAT scan: every usable entry, existing or erased,
// becomes a file object; erased names are rebuilt from their long-name
// entries, and erased folders are followed into their first cluster.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "model/cluster_set.h"

class CFsFAT;
class CFatFsFile;

class FatDirectoryWalk {
public:
    explicit FatDirectoryWalk(CFsFAT& fs) : fs_(fs) {}
    // Walks the whole tree from the root.
    void Run();

    // The clusters of a chain from `start`, as the table links them: it ends
    // at the first number outside the data area, at the first cluster met
    // twice (a chain that loops back), or after `limit` clusters.
    static std::vector<uint32_t> ChainOf(const CFsFAT& fs, uint32_t start, size_t limit);

private:
    void ScanDirectory(CFatFsFile* folder, uint32_t depth);
    // Marks a cluster as parsed existing-folder data; false when it was
    // already.
    bool TakeFolderCluster(uint32_t cluster);
    // The clusters of an existing folder's chain not parsed before in this
    // scan: the chain ends at the first cluster parsed already (a loop, or a
    // tail shared with another folder), outside the data area, or after
    // `limit` clusters.
    std::vector<uint32_t> FolderChain(uint32_t start, size_t limit);
    bool ReadChain(uint32_t start, bool onlyFirst, std::vector<uint8_t>& buffer);
    // Makes the objects of a folder's entries; its subfolders are added to
    // `subfolders` in the order of their entries.
    void ParseDirectory(const std::vector<uint8_t>& buffer, CFatFsFile* parent, std::vector<CFatFsFile*>& subfolders);
    CFatFsFile* MakeEntryObject(const uint8_t* entry, const char16_t* longName, size_t longLength,
                                CFatFsFile* parent);
    void FindTrueFolderStart(CFatFsFile* folder);
    bool MayWalk(CFatFsFile* folder);

    CFsFAT& fs_;
    // How often a folder's first cluster was walked in this scan.
    std::unordered_map<uint32_t, uint32_t> walks_;
    // Parsed as existing-folder data in this scan, so that no cluster is
    // parsed twice however the chains cross.
    CClusterSet parsed_;
};

namespace fatnames {

// A volume label: 11 bytes of the OEM code page, trailing white space removed.
WString Label(const uint8_t* name11);

// The 8.3 name of an entry as it is listed into `out` (room for 12 units),
// each part converted with the OEM code page; its length, or 0 when the
// entry's name holds a character that no file name may.
size_t ShortName(const uint8_t* entry, char16_t* out);
WString ShortName(const uint8_t* entry);

// The units of a long-name entry, up to the end of the name, into `out`
// (room for 13 units); their number.
size_t LongNameUnits(const uint8_t* entry, char16_t* out);
WString LongNameUnits(const uint8_t* entry);

// True when a folder's data starts with its "." and ".." entries.
bool HasDotEntries(const uint8_t* data, size_t size);


}  // namespace fatnames
