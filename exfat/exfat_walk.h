// The directory walk of an exFAT scan: every whole entry set, existing or
// erased, becomes a file object, and folders (erased ones too) are followed
// into their clusters.
//
// What deletion leaves: the in-use bit of every entry of the set is cleared
// (File 0x85 becomes 0x05, Stream Extension 0xC0 0x40, File Name 0xC1 0x41)
// and the file's clusters are cleared in the allocation bitmap; the set's
// fields, its checksum and the FAT entries stay as they were. An erased
// folder is therefore followed contiguously when its set says NoFatChain, and
// along its FAT chain otherwise, as far as the chain links clusters of the
// heap; in both cases only while its clusters are still free in the bitmap
// (a cluster in use holds someone else's data now).
//
// Which sets are listed: a set is whole when it fits in its folder, its
// Stream Extension and name entries follow in order with the in-use state
// of its File entry, and its name length is 1 to 255. An existing set must
// also match its checksum (the volume itself would refuse it otherwise). An
// erased set is listed when its checksum matches with the in-use bits put
// back, or, failing that, when its name still gives the recorded name hash
// through the volume's up-case table: the name and the Stream Extension then
// belong together even though some other byte of the set changed.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "exfat/exfat_entries.h"
#include "model/cluster_set.h"

class CFsExFAT;
class CExfatFsFile;

class ExfatDirectoryWalk {
public:
    explicit ExfatDirectoryWalk(CFsExFAT& fs) : fs_(fs) {}
    // The root folder's data along its chain; its clusters count as parsed.
    void ReadRoot(std::vector<uint8_t>& buffer);
    // Walks the whole tree from the root, whose data ReadRoot gave.
    void Run(const std::vector<uint8_t>& root);

    // The clusters of a chain from `start`, as the FAT links them: it ends
    // at the first number outside the heap, at the first cluster met twice,
    // or after `limit` clusters.
    static std::vector<uint32_t> ChainOf(const CFsExFAT& fs, uint32_t start, size_t limit);

    // True when a set read from a folder is listed (see above).
    static bool Accepts(const exfatentries::EntrySet& set, const CFsExFAT& fs);

private:
    void ScanFolder(CExfatFsFile* folder, uint32_t depth);
    // The clusters of a folder that are parsed now.
    std::vector<uint32_t> FolderClusters(const CExfatFsFile& folder);
    // Marks a cluster as parsed folder data; false when it may not be
    // parsed (again).
    bool TakeCluster(uint32_t cluster, bool erased);
    void ParseFolder(const std::vector<uint8_t>& buffer, CExfatFsFile* parent,
                     std::vector<CExfatFsFile*>& subfolders);
    CExfatFsFile* MakeObject(const exfatentries::EntrySet& set, CExfatFsFile* parent);
    bool MayWalk(const CExfatFsFile* folder);

    CFsExFAT& fs_;
    // Clusters parsed as existing-folder data: each once, however the
    // chains cross.
    CClusterSet parsed_;
    // How often a cluster was parsed as erased-folder data.
    std::unordered_map<uint32_t, uint32_t> erasedParses_;
    // The first clusters of the folders walked, and for those walked more
    // than once (erased folders may be) the walks after the first.
    CClusterSet walked_;
    std::unordered_map<uint32_t, uint32_t> rewalks_;
    // Kept from folder to folder, so that their room is reused: the data of
    // the folder being parsed, the set being read, and the name hashes of
    // the folder's children.
    std::vector<uint8_t> folderData_;
    exfatentries::EntrySet set_;
    exfatentries::CFolderSetReader reader_;
    std::vector<uint64_t> hashes_;
};
