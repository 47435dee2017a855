#include "exfat/exfat_entries.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Two sets at once, their byte loops interleaved.
void TwoChecksums(const uint8_t* a, uint32_t entriesA, uint8_t typeA, const uint8_t* b, uint32_t entriesB,
                  uint8_t typeB, uint16_t& sumA, uint16_t& sumB) {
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

#if defined(__SSE2__)
// Eight sets at once, one in each 16-bit lane: the entries all eight have
// are read 16 bytes of each set at a time and turned so that each vector
// holds one byte position of the eight sets; the rest of each set is added
// on its own.
void EightChecksums(const uint8_t* const* sets, const uint32_t* entries, const uint8_t* typeBits, uint16_t* sums) {
    uint32_t common = entries[0];
    for (int k = 1; k < 8; ++k) common = entries[k] < common ? entries[k] : common;
    const __m128i zero = _mm_setzero_si128();
    const __m128i type = _mm_setr_epi16(typeBits[0], typeBits[1], typeBits[2], typeBits[3], typeBits[4], typeBits[5],
                                        typeBits[6], typeBits[7]);
    __m128i sum = zero;
    for (uint32_t e = 0; e < common; ++e) {
        for (uint32_t half = 0; half < 2; ++half) {
            const size_t at = size_t(e) * kEntrySize + half * 16;
            __m128i r[8];
            for (int k = 0; k < 8; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sets[k] + at));
            // Bytes of sets 0-1, 2-3, 4-5 and 6-7 side by side, then words
            // of 0-3 and 4-7, then the eight bytes of each position.
            const __m128i a01l = _mm_unpacklo_epi8(r[0], r[1]), a01h = _mm_unpackhi_epi8(r[0], r[1]);
            const __m128i a23l = _mm_unpacklo_epi8(r[2], r[3]), a23h = _mm_unpackhi_epi8(r[2], r[3]);
            const __m128i a45l = _mm_unpacklo_epi8(r[4], r[5]), a45h = _mm_unpackhi_epi8(r[4], r[5]);
            const __m128i a67l = _mm_unpacklo_epi8(r[6], r[7]), a67h = _mm_unpackhi_epi8(r[6], r[7]);
            const __m128i low[4] = {_mm_unpacklo_epi16(a01l, a23l), _mm_unpackhi_epi16(a01l, a23l),
                                    _mm_unpacklo_epi16(a01h, a23h), _mm_unpackhi_epi16(a01h, a23h)};
            const __m128i high[4] = {_mm_unpacklo_epi16(a45l, a67l), _mm_unpackhi_epi16(a45l, a67l),
                                     _mm_unpacklo_epi16(a45h, a67h), _mm_unpackhi_epi16(a45h, a67h)};
            for (uint32_t m = 0; m < 4; ++m) {
                const __m128i c0 = _mm_unpacklo_epi32(low[m], high[m]);
                const __m128i c1 = _mm_unpackhi_epi32(low[m], high[m]);
                const __m128i bytes[4] = {_mm_unpacklo_epi8(c0, zero), _mm_unpackhi_epi8(c0, zero),
                                          _mm_unpacklo_epi8(c1, zero), _mm_unpackhi_epi8(c1, zero)};
                for (uint32_t j = 0; j < 4; ++j) {
                    const size_t i = half * 16 + m * 4 + j;
                    if (e == 0 && (i == kFileSetChecksum || i == kFileSetChecksum + 1)) continue;
                    const __m128i b = i == kEntryType ? _mm_or_si128(bytes[j], type) : bytes[j];
                    sum = _mm_add_epi16(_mm_or_si128(_mm_srli_epi16(sum, 1), _mm_slli_epi16(sum, 15)), b);
                }
            }
        }
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    for (int k = 0; k < 8; ++k) {
        uint16_t s = lanes[k];
        for (uint32_t e = common; e < entries[k]; ++e) AddEntry(s, sets[k], e, typeBits[k]);
        sums[k] = s;
    }
}
#endif

}  // namespace

void SetChecksums(size_t count, const uint8_t* const* sets, const uint32_t* entries, const bool* restoreInUse,
                  uint16_t* sums) {
    uint8_t typeBits[8];
    size_t k = 0;
#if defined(__SSE2__)
    for (; count - k >= 8; k += 8) {
        for (size_t j = 0; j < 8; ++j) typeBits[j] = restoreInUse[k + j] ? kInUse : 0;
        EightChecksums(sets + k, entries + k, typeBits, sums + k);
    }
#endif
    for (; count - k >= 2; k += 2) {
        TwoChecksums(sets[k], entries[k], restoreInUse[k] ? kInUse : 0, sets[k + 1], entries[k + 1],
                     restoreInUse[k + 1] ? kInUse : 0, sums[k], sums[k + 1]);
    }
    if (k < count) sums[k] = SetChecksum(sets[k], entries[k], restoreInUse[k]);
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
    // Sets are read in order: the ones taken ahead that lie before this
    // one were stepped over.
    while (next_ < count_ && at_[next_] < data) ++next_;
    uint16_t sum = 0;
    if (next_ < count_ && at_[next_] == data) {
        sum = sums_[next_++];
    } else {
        // This set and those that follow it, as far as their File entries
        // say they lie whole in the data.
        const uint8_t* sets[kAhead];
        uint32_t entries[kAhead];
        bool erased[kAhead];
        sets[0] = data;
        entries[0] = out.entries;
        erased[0] = out.erased;
        size_t count = 1;
        size_t used = size_t(out.entries) * kEntrySize;
        while (count < kAhead && PeekSet(data + used, remaining - used, entries[count], erased[count])) {
            sets[count] = data + used;
            used += size_t(entries[count]) * kEntrySize;
            ++count;
        }
        SetChecksums(count, sets, entries, erased, sums_);
        for (size_t i = 0; i < count; ++i) at_[i] = sets[i];
        count_ = count;
        next_ = 1;
        sum = sums_[0];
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
