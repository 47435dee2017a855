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
#include <vector>

#include "exfat/exfat_entries.h"
#include "exfat/exfat_file.h"
#include "model/folder_walk.h"

class CFsExFAT;

class ExfatDirectoryWalk : public CFolderWalk<ExfatDirectoryWalk, CExfatFsFile> {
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
    friend class CFolderWalk<ExfatDirectoryWalk, CExfatFsFile>;
    // What the walk asks of an exFAT volume.
    bool Aborted() const;
    static uint32_t StartOf(const CExfatFsFile& folder) { return folder.FirstCluster(); }
    bool MayRead(CExfatFsFile* folder);
    bool ReadFolder(CExfatFsFile* folder, std::vector<uint8_t>& buffer);
    bool ParseFolder(const std::vector<uint8_t>& buffer, CExfatFsFile* parent,
                     std::vector<CExfatFsFile*>& subfolders);
    void WillWalk(CExfatFsFile* const* folders, size_t count);

    // The clusters of a folder that are parsed now: an erased folder's only
    // while they are free in the bitmap.
    std::vector<uint32_t> FolderClusters(const CExfatFsFile& folder);
    CExfatFsFile* MakeObject(const exfatentries::EntrySet& set, CExfatFsFile* parent);

    CFsExFAT& fs_;
    // Kept from folder to folder, so that their room is reused: the set
    // being read, and the name hashes of the folder's children.
    exfatentries::EntrySet set_;
    exfatentries::CFolderSetReader reader_;
    std::vector<uint64_t> hashes_;
};
