#include "exfat/exfat_entries.h"

#include "exfat/exfat_layout.h"
#include "exfat/exfat_time.h"

using namespace exfatlayout;

namespace exfatentries {

bool EntrySet::IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
bool EntrySet::NoFatChain() const { return (streamFlags & kFlagNoFatChain) != 0; }

namespace {

// One step of the set checksum: the sum rotated right by one bit, plus the byte.
inline void AddByte(uint16_t& sum, uint8_t b) {
    sum = static_cast<uint16_t>(static_cast<uint16_t>((sum >> 1) | (sum << 15)) + b);
}

// Adds entry `e` of a set to its running checksum. Entry by entry, so that
// neither the two bytes left out nor the type byte cost a test per byte.
inline void AddEntry(uint16_t& sum, const uint8_t* set, uint32_t e, uint8_t typeBits) {
    const uint8_t* entry = set + size_t(e) * kEntrySize;
    AddByte(sum, static_cast<uint8_t>(entry[kEntryType] | typeBits));
    size_t i = kEntryType + 1;
    if (e == 0) {
        for (; i < kFileSetChecksum; ++i) AddByte(sum, entry[i]);
        i = kFileSetChecksum + 2;
    }
    for (; i < kEntrySize; ++i) AddByte(sum, entry[i]);
}

// The checks of ReadSet and its fields, the checksum aside.
SetResult ReadFields(const uint8_t* data, size_t remaining, EntrySet& out) {
    if (remaining < kEntrySize) return SetResult::kNotAFile;
    const uint8_t type = data[kEntryType];
    if (type != kTypeFile && type != kTypeErasedFile) return SetResult::kNotAFile;
    const bool erased = type == kTypeErasedFile;
    const uint32_t secondaries = Get8(data, kEntrySize, kFileSecondaryCount);
    // The whole set must lie in what is left of the folder.
    if (secondaries < kMinSecondaryCount || remaining / kEntrySize - 1 < secondaries) return SetResult::kBroken;
    const uint8_t inUse = erased ? 0 : kInUse;

    const uint8_t* stream = data + kEntrySize;
    if (stream[kEntryType] != ((kTypeStreamExtension & ~kInUse) | inUse)) return SetResult::kBroken;
    const uint32_t nameLength = Get8(stream, kEntrySize, kStreamNameLength);
    const uint32_t nameEntries = (nameLength + kNameUnitsPerEntry - 1) / kNameUnitsPerEntry;
    if (nameLength == 0 || secondaries - 1 < nameEntries) return SetResult::kBroken;
    for (uint32_t i = 2; i <= secondaries; ++i) {
        const uint8_t t = data[size_t(i) * kEntrySize + kEntryType];
        // Name entries first, then any further secondaries of the same state.
        const bool ok = i < 2 + nameEntries ? t == ((kTypeFileName & ~kInUse) | inUse)
                                            : (t & kInUse) == inUse && (t & kSecondaryCategory) != 0;
        if (!ok) return SetResult::kBroken;
    }

    EntrySet& s = out;
    s.erased = erased;
    s.entries = secondaries + 1;
    s.name.resize(nameLength);
    char16_t* name = &s.name[0];
    // Entry by entry: each holds 15 units of the name, the last one the rest.
    for (uint32_t done = 0, entry = 2; done < nameLength; ++entry) {
        const uint8_t* text = data + size_t(entry) * kEntrySize + kFileNameText;
        const uint32_t units = nameLength - done < kNameUnitsPerEntry ? nameLength - done : kNameUnitsPerEntry;
        for (uint32_t k = 0; k < units; ++k) {
            name[done + k] = static_cast<char16_t>(text[2 * k] | text[2 * k + 1] << 8);
        }
        done += units;
    }
    const size_t n = kEntrySize;
    s.attributes = static_cast<uint16_t>(Get16(data, n, kFileAttributes));
    s.created = s.times_[0].ToUtc(Get32(data, n, kFileCreateTime), data[kFileCreate10ms], data[kFileCreateUtcOffset]);
    s.modified =
        s.times_[1].ToUtc(Get32(data, n, kFileModifiedTime), data[kFileModified10ms], data[kFileModifiedUtcOffset]);
    s.accessed = s.times_[2].ToUtc(Get32(data, n, kFileAccessedTime), 0, data[kFileAccessedUtcOffset]);
    s.streamFlags = stream[kStreamFlags];
    s.nameHash = static_cast<uint16_t>(Get16(stream, n, kStreamNameHash));
    s.firstCluster = Get32(stream, n, kStreamFirstCluster);
    s.dataLength = Get64(stream, n, kStreamDataLength);
    s.validDataLength = Get64(stream, n, kStreamValidDataLength);
    return SetResult::kSet;
}

// The length and state of a set that starts at `data` and lies whole in
// the `remaining` bytes (as far as its File entry tells); false otherwise.
bool PeekSet(const uint8_t* data, size_t remaining, uint32_t& entries, bool& erased) {
    if (remaining < kEntrySize) return false;
    const uint8_t type = data[kEntryType];
    if (type != kTypeFile && type != kTypeErasedFile) return false;
    const uint32_t secondaries = Get8(data, kEntrySize, kFileSecondaryCount);
    if (secondaries < kMinSecondaryCount || remaining / kEntrySize - 1 < secondaries) return false;
    entries = secondaries + 1;
    erased = type == kTypeErasedFile;
    return true;
}

}  // namespace

uint16_t SetChecksum(const uint8_t* set, uint32_t entries, bool restoreInUse) {
    const uint8_t typeBits = restoreInUse ? kInUse : 0;
    uint16_t sum = 0;
    for (uint32_t e = 0; e < entries; ++e) AddEntry(sum, set, e, typeBits);
    return sum;
}

void SetChecksums(const uint8_t* a, uint32_t entriesA, bool restoreA, const uint8_t* b, uint32_t entriesB,
                  bool restoreB, uint16_t& sumA, uint16_t& sumB) {
    const uint8_t typeA = restoreA ? kInUse : 0;
    const uint8_t typeB = restoreB ? kInUse : 0;
    uint16_t x = 0, y = 0;
    const uint32_t both = entriesA < entriesB ? entriesA : entriesB;
    for (uint32_t e = 0; e < both; ++e) {
        const uint8_t* p = a + size_t(e) * kEntrySize;
        const uint8_t* q = b + size_t(e) * kEntrySize;
        AddByte(x, static_cast<uint8_t>(p[kEntryType] | typeA));
        AddByte(y, static_cast<uint8_t>(q[kEntryType] | typeB));
        size_t i = kEntryType + 1;
        if (e == 0) {
            for (; i < kFileSetChecksum; ++i) {
                AddByte(x, p[i]);
                AddByte(y, q[i]);
            }
            i = kFileSetChecksum + 2;
        }
        for (; i < kEntrySize; ++i) {
            AddByte(x, p[i]);
            AddByte(y, q[i]);
        }
    }
    for (uint32_t e = both; e < entriesA; ++e) AddEntry(x, a, e, typeA);
    for (uint32_t e = both; e < entriesB; ++e) AddEntry(y, b, e, typeB);
    sumA = x;
    sumB = y;
}

SetResult ReadSet(const uint8_t* data, size_t remaining, EntrySet& out) {
    const SetResult result = ReadFields(data, remaining, out);
    if (result != SetResult::kSet) return result;
    out.checksumMatches = SetChecksum(data, out.entries, out.erased) == Get16(data, kEntrySize, kFileSetChecksum);
    return result;
}

SetResult CFolderSetReader::Read(const uint8_t* data, size_t remaining, EntrySet& out) {
    const SetResult result = ReadFields(data, remaining, out);
    if (result != SetResult::kSet) return result;
    uint16_t sum = 0;
    if (data == aheadAt_) {
        sum = aheadSum_;
        aheadAt_ = nullptr;
    } else {
        const size_t bytes = size_t(out.entries) * kEntrySize;
        const uint8_t* next = data + bytes;
        uint32_t nextEntries = 0;
        bool nextErased = false;
        if (PeekSet(next, remaining - bytes, nextEntries, nextErased)) {
            SetChecksums(data, out.entries, out.erased, next, nextEntries, nextErased, sum, aheadSum_);
            aheadAt_ = next;
        } else {
            sum = SetChecksum(data, out.entries, out.erased);
            aheadAt_ = nullptr;
        }
    }
    out.checksumMatches = sum == Get16(data, kEntrySize, kFileSetChecksum);
    return result;
}

WString VolumeLabel(const uint8_t* entry) {
    uint32_t count = Get8(entry, kEntrySize, kLabelCharacterCount);
    if (count > kMaxLabelUnits) count = kMaxLabelUnits;
    WString label;
    for (uint32_t i = 0; i < count; ++i) {
        label.push_back(static_cast<char16_t>(Get16(entry, kEntrySize, kLabelText + 2 * i)));
    }
    return label;
}

}  // namespace exfatentries
