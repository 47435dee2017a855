// The directory walk of a FAT scan: every usable entry, existing or erased,
// becomes a file object; erased names are rebuilt from their long-name
// entries, and erased folders are followed into their first cluster.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "fat/fat_file.h"
#include "model/folder_walk.h"

class CFsFAT;

class FatDirectoryWalk : public CFolderWalk<FatDirectoryWalk, CFatFsFile> {
public:
    explicit FatDirectoryWalk(CFsFAT& fs) : fs_(fs) {}
    // Walks the whole tree from the root.
    void Run();

    // The clusters of a chain from `start`, as the table links them: it ends
    // at the first number outside the data area, at the first cluster met
    // twice (a chain that loops back), or after `limit` clusters.
    static std::vector<uint32_t> ChainOf(const CFsFAT& fs, uint32_t start, size_t limit);

private:
    friend class CFolderWalk<FatDirectoryWalk, CFatFsFile>;
    // What the walk asks of a FAT volume.
    bool Aborted() const;
    static uint32_t StartOf(const CFatFsFile& folder) { return folder.StartCluster(); }
    bool MayRead(CFatFsFile* folder);
    bool ReadFolder(CFatFsFile* folder, std::vector<uint8_t>& buffer);
    bool ParseFolder(const std::vector<uint8_t>& buffer, CFatFsFile* parent, std::vector<CFatFsFile*>& subfolders);
    void WillWalk(CFatFsFile* const* folders, size_t count);

    // The clusters of an existing folder's chain not parsed before in this
    // scan: the chain ends at the first cluster parsed already (a loop, or a
    // tail shared with another folder), outside the data area, or after
    // `limit` clusters.
    std::vector<uint32_t> FolderChain(uint32_t start, size_t limit);
    bool ReadChain(uint32_t start, bool onlyFirst, std::vector<uint8_t>& buffer);
    CFatFsFile* MakeEntryObject(const uint8_t* entry, const char16_t* longName, size_t longLength,
                                CFatFsFile* parent);
    void FindTrueFolderStart(CFatFsFile* folder);

    CFsFAT& fs_;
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
