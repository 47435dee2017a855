// Directory entry sets of exFAT folders: a File entry, its Stream Extension
// and its File Name entries, existing or erased, read into one record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "exfat/exfat_time.h"

namespace exfatentries {

// One file or folder as its entry set describes it.
struct EntrySet {
    // The set's entries have their in-use bit cleared.
    bool erased = false;
    // Entries the set takes: the File entry and its secondaries.
    uint32_t entries = 0;
    uint16_t attributes = 0;
    // UTC file times; 0 where the stamp names no real moment.
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t accessed = 0;
    // The name as stored (NameLength units), not yet made safe.
    WString name;
    uint16_t nameHash = 0;
    uint8_t streamFlags = 0;
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
    uint64_t validDataLength = 0;
    // The set checksum matches; for an erased set it is computed with the
    // in-use bits put back, as they were when it was written.
    bool checksumMatches = false;

    bool IsDirectory() const;
    bool NoFatChain() const;

    // The last conversion of each stamp (created, modified, accessed): the
    // sets of one folder mostly carry the same few stamps, and a record
    // read set after set converts each only when it changes.
    exfattime::CStampCache times_[3];
};

// The checksum of an entry set of `entries` entries: the 16-bit rotation
// over its bytes, the checksum field itself left out. With `restoreInUse`
// every type byte counts with its in-use bit set.
uint16_t SetChecksum(const uint8_t* set, uint32_t entries, bool restoreInUse);

// The checksums of `count` sets in one pass, each as SetChecksum gives it
// (`sets`, `entries`, `restoreInUse` and `sums` hold one item per set).
// Each step of a sum waits on the step before; the sums of several sets
// are taken side by side, eight at a time in vector lanes where the
// processor has them.
void SetChecksums(size_t count, const uint8_t* const* sets, const uint32_t* entries, const bool* restoreInUse,
                  uint16_t* sums);

// What lies at the start of `data` (`remaining` bytes of a folder, at least
// one entry).
enum class SetResult {
    kNotAFile,  // no File entry (another entry type, or an orphan secondary)
    kBroken,    // a File entry whose set is unusable: step over the File entry only
    kSet,       // a whole set, read into `out`
};

// Reads the set that starts at `data`. A set is whole when its secondary
// count (at least 2) fits in the `remaining` bytes, its first secondary is a
// Stream Extension with a name length of 1 to 255, the File Name entries that
// length needs follow it, and every secondary has the in-use state of the
// File entry. The checksum is recorded, not required: the caller decides.
// `out` is written only for a whole set; one record read set after set
// keeps the room of its name.
SetResult ReadSet(const uint8_t* data, size_t remaining, EntrySet& out);

// ReadSet for the sets of one folder's data, read in order: when a set's
// checksum is wanted, those of the sets that follow it (as far as their File
// entries say they lie whole in the data, up to eight in all) are taken in
// the same pass, and used when those sets are read. The data must not
// change between Restart calls.
class CFolderSetReader {
public:
    // Forgets the checksums taken ahead: before the sets of other data.
    void Restart() { count_ = next_ = 0; }
    SetResult Read(const uint8_t* data, size_t remaining, EntrySet& out);

private:
    static constexpr size_t kAhead = 8;
    const uint8_t* at_[kAhead] = {};
    uint16_t sums_[kAhead] = {};
    size_t count_ = 0;
    size_t next_ = 0;
};

// The label of a Volume Label entry: at most 11 units.
WString VolumeLabel(const uint8_t* entry);

}  // namespace exfatentries
