#include "fat/fat_walk.h"

#include <algorithm>
#include <cstring>

#include "base/paths.h"
#include "fat/dos_time.h"
#include "fat/fat_fs.h"
#include "media/fat_layout.h"
#include "model/tree.h"
#include "platform/system.h"
#include "platform/text.h"

using namespace fatlayout;

namespace {

// A gathered long name never exceeds 20 long-name entries.
constexpr size_t kMaxLongName = 20 * kLongUnits;

uint32_t EntryStart(const uint8_t* e, bool fat32) {
    uint32_t start = Get16(e, kEntrySize, kEntryClusterLow);
    if (fat32) start += Get16(e, kEntrySize, kEntryClusterHigh) << 16;
    return start;
}

// FAT stores local time; the file objects hold UTC, as the host's find data
// and the recovered file's times expect it.
uint64_t FileTimeOf(uint16_t date, uint16_t time) {
    uint64_t value = 0;
    return dos::DateTimeToFileTime(date, time, value) ? platform::LocalFileTimeToUtc(value) : 0;
}

bool IsDotEntry(const uint8_t* e, bool second) {
    if ((e[kEntryAttributes] & fatlayout::kAttrDirectory) == 0) return false;
    if (e[0] != '.' && e[0] != kErasedMark) return false;
    for (size_t i = 1; i < 11; ++i) {
        uint8_t expected = (second && i == 1) ? '.' : ' ';
        if (e[i] != expected) return false;
    }
    return true;
}

}  // namespace

namespace fatnames {

namespace {

bool IsForbiddenInShortName(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' || c == u'|' ||
           c == u' ';
}

}  // namespace

namespace {

// One part of an 8.3 name (up to `length` bytes, ending at the first space)
// into `out`; the number of units. An ASCII part is copied; any other is
// converted as a whole with the OEM code page, so that the lead and trail
// bytes of a double-byte page stay together.
size_t NamePart(const uint8_t* bytes, size_t length, char16_t* out) {
    size_t n = 0;
    bool ascii = true;
    while (n < length && bytes[n] != ' ') {
        if (bytes[n] >= 0x80) ascii = false;
        ++n;
    }
    if (ascii) {
        for (size_t i = 0; i < n; ++i) out[i] = bytes[i];
        return n;
    }
    WString wide = platform::ToWide(platform::CodePage::Oem, reinterpret_cast<const char*>(bytes), n);
    // A part never has more characters than bytes.
    size_t units = std::min(wide.size(), n);
    std::copy(wide.begin(), wide.begin() + units, out);
    return units;
}

}  // namespace

size_t ShortName(const uint8_t* entry, char16_t* out) {
    if (entry[0] == ' ') return 0;
    uint8_t name[8];
    std::memcpy(name, entry, sizeof(name));
    // 0x05 stands for a first byte of 0xE5 (a lead byte of double-byte code
    // pages), which would read as the erased mark. An erased entry's first
    // byte is lost: a placeholder stands in for it, so that it cannot pair
    // with the byte after it.
    if (name[0] == kKanjiE5) name[0] = kErasedMark;
    if (entry[0] == kErasedMark) name[0] = 'x';
    size_t n = NamePart(name, sizeof(name), out);
    if (entry[8] != ' ') {
        out[n++] = u'.';
        n += NamePart(entry + 8, 3, out + n);
    }
    if (entry[0] == kErasedMark && n != 0) out[0] = u'x';
    for (size_t i = 0; i < n; ++i) {
        if (IsForbiddenInShortName(out[i])) return 0;
    }
    return n;
}

WString Label(const uint8_t* name11) {
    return text::TrimRight(platform::ToWide(platform::CodePage::Oem, reinterpret_cast<const char*>(name11), kLabelLength));
}

WString ShortName(const uint8_t* entry) {
    char16_t name[12];
    return WString(name, ShortName(entry, name));
}

size_t LongNameUnits(const uint8_t* entry, char16_t* out) {
    static const struct {
        size_t offset;
        size_t units;
    } kRuns[] = {{kLongRun1, 5}, {kLongRun2, 6}, {kLongRun3, 2}};
    size_t n = 0;
    for (const auto& run : kRuns) {
        for (size_t i = 0; i < run.units; ++i) {
            // Inside the 32-byte entry by construction of the runs.
            size_t at = run.offset + 2 * i;
            char16_t c = static_cast<char16_t>(entry[at] | entry[at + 1] << 8);
            if (c == 0) break;
            // The first 0xFFFF of the joined units ends the name.
            if (c == 0xFFFF) return n;
            out[n++] = c;
        }
    }
    return n;
}

WString LongNameUnits(const uint8_t* entry) {
    char16_t units[kLongUnits];
    return WString(units, LongNameUnits(entry, units));
}

bool HasDotEntries(const uint8_t* data, size_t size) {
    return size >= 2 * kEntrySize && IsDotEntry(data, false) && IsDotEntry(data + kEntrySize, true);
}

}  // namespace fatnames

std::vector<uint32_t> FatDirectoryWalk::ChainOf(const CFsFAT& fs, uint32_t start, size_t limit) {
    return fs.AllocationTable().ChainOf(start, fs.LastCluster(), limit);
}

std::vector<uint32_t> FatDirectoryWalk::FolderChain(uint32_t start, size_t limit) {
    return FolderClusterRun(
        start, fs_.LastCluster(), limit, [this](uint32_t c) { return book_.TakeExisting(c); },
        [this](uint32_t c) { return fs_.FatEntry(c); });
}

bool FatDirectoryWalk::ReadChain(uint32_t start, bool onlyFirst, std::vector<uint8_t>& buffer) {
    // A folder never holds more than 65536 entries: a longer chain is damage.
    size_t limit = onlyFirst ? 1 : std::max<size_t>(1, kMaxFolderBytes / fs_.BytesPerCluster());
    std::vector<uint32_t> clusters;
    if (onlyFirst) {
        clusters.push_back(start);
    } else {
        clusters = FolderChain(start, limit);
    }
    if (clusters.empty()) return false;
    fs_.ReadClusterList(clusters, buffer);
    return true;
}

bool FatDirectoryWalk::Aborted() const { return fs_.abort_ != 0; }

void FatDirectoryWalk::Run() {
    book_.Clear();
    CFatFsFile* root = &fs_.Root();
    if (fs_.abort_) return;
    if (fs_.geometry_.fatType == 32) {
        root->SetStartCluster(fs_.geometry_.rootCluster);
        root->SetSize(0);
        book_.MarkWalked(fs_.geometry_.rootCluster);
        if (!ReadChain(fs_.geometry_.rootCluster, false, data_)) return;
    } else {
        uint32_t sectors = fs_.geometry_.rootDirSectors;
        root->SetSize(uint64_t(sectors) * fs_.BytesPerSector());
        root->SetStartCluster(0);
        if (sectors == 0) return;
        data_.assign(size_t(sectors) * fs_.BytesPerSector(), 0);
        fs_.ReadSectorsTolerant(fs_.geometry_.firstRootDirSector, sectors, data_.data());
    }
    Descend(root, data_, 0);
}

void FatDirectoryWalk::FindTrueFolderStart(CFatFsFile* folder) {
    uint32_t found = fs_.FindHighWordStart(folder->StartCluster(), folder->GetSize(),
                                           [this](uint32_t c, const uint8_t* sector) {
                                               return fatnames::HasDotEntries(sector, fs_.BytesPerSector()) &&
                                                      EntryStart(sector, true) == c;
                                           });
    if (found != 0) folder->SetStartCluster(found);
}

bool FatDirectoryWalk::MayRead(CFatFsFile* folder) {
    if (!folder->IsErased()) return true;
    if (fs_.geometry_.fatType == 32) FindTrueFolderStart(folder);
    uint32_t start = folder->StartCluster();
    // An erased folder inside the folder it names would walk that folder
    // again: it keeps no start cluster.
    if (start > 2 && UnderItself(*folder, start)) {
        folder->SetStartCluster(0);
        return false;
    }
    // The first cluster belongs to someone else now.
    return fs_.FatEntry(start) == 0;
}

void FatDirectoryWalk::WillWalk(CFatFsFile* const* folders, size_t count) {
    // The first cluster of each; of an erased folder on FAT32, the first
    // candidate of the search for its lost high word where there is one.
    ByteRanges ranges;
    for (size_t i = 0; i < count; ++i) {
        const CFatFsFile* folder = folders[i];
        if (folder->IsErased() && fs_.geometry_.fatType == 32) {
            const ByteRange first = fs_.FirstCandidateSector(folder->StartCluster(), folder->GetSize());
            if (first.length != 0) {
                ranges.push_back(first);
                continue;
            }
        }
        const uint32_t start = folder->StartCluster();
        if (start < 2 || start > fs_.LastCluster()) continue;
        ranges.push_back(fs_.SectorRange(fs_.ClusterToSector(start), fs_.SectorsPerCluster()));
    }
    fs_.AnnounceReads(ranges);
}

bool FatDirectoryWalk::ReadFolder(CFatFsFile* folder, std::vector<uint8_t>& buffer) {
    // Of an erased folder only the first cluster is known: its chain in the
    // table was cleared.
    return ReadChain(folder->StartCluster(), folder->IsErased(), buffer);
}

bool FatDirectoryWalk::ParseFolder(const std::vector<uint8_t>& buffer, CFatFsFile* parent,
                                   std::vector<CFatFsFile*>& subfolders) {
    const bool isRoot = parent == &fs_.Root();
    const size_t end = buffer.size() / kEntrySize * kEntrySize;
    size_t pos = 0;
    // Without the "." and ".." entries at its start the data is not a
    // folder's: an erased folder's first cluster has been overwritten since.
    // Directory matching (on by default) then uses nothing in it. With it
    // off, an erased folder's first cluster is read as folder entries
    // whatever it holds: more erased folders come back, and with them
    // whatever entries overwritten data happens to resemble. An existing
    // folder always needs its dot entries.
    const bool dotted = !isRoot && fatnames::HasDotEntries(buffer.data(), end);
    const bool unmatched = !isRoot && !dotted;
    if (dotted) {
        pos = 2 * kEntrySize;
    } else if (unmatched && (!parent->IsErased() || fs_.options_[kOptionFolderMatch] != 0)) {
        return false;
    }
    // The long name is gathered backwards, last part first, at the end of
    // this buffer.
    char16_t gathered[kMaxLongName];
    size_t start = kMaxLongName;
    bool haveChecksum = false;
    uint8_t checksum = 0;
    bool erasedChild = false;
    for (; pos < end; pos += kEntrySize) {
        const uint8_t* e = buffer.data() + pos;
        if (e[0] == kEndOfFolder || fs_.abort_) break;
        uint8_t attributes = e[kEntryAttributes];
        if (attributes == kAttrLongName) {
            uint8_t sum = e[kLongChecksum];
            if (!haveChecksum || sum == checksum) {
                char16_t units[kLongUnits];
                size_t n = fatnames::LongNameUnits(e, units);
                if (n > start) {
                    // Longer than any real long name: damage, the name is dropped.
                    start = kMaxLongName;
                } else {
                    start -= n;
                    std::copy(units, units + n, gathered + start);
                }
            } else {
                start = kMaxLongName;
            }
            haveChecksum = true;
            checksum = sum;
            continue;
        }
        if ((attributes & fatlayout::kAttrVolumeLabel) != 0) {
            if (isRoot) fs_.label_ = fatnames::Label(e);
            continue;
        }
        // A stray dot entry in unmatched data names no file of its own.
        if (unmatched && (IsDotEntry(e, false) || IsDotEntry(e, true))) {
            start = kMaxLongName;
            haveChecksum = false;
            continue;
        }
        CFatFsFile* object = MakeEntryObject(e, gathered + start, kMaxLongName - start, parent);
        if (object != nullptr && object->IsErased()) erasedChild = true;
        start = kMaxLongName;
        haveChecksum = false;
        if (object != nullptr && object->IsDirectory()) subfolders.push_back(object);
    }
    return erasedChild;
}

CFatFsFile* FatDirectoryWalk::MakeEntryObject(const uint8_t* e, const char16_t* longName, size_t longLength,
                                              CFatFsFile* parent) {
    const bool fat32 = fs_.geometry_.fatType == 32;
    uint32_t start = EntryStart(e, fat32);
    uint32_t size = Get32(e, kEntrySize, kEntrySize32);
    uint8_t attributes = e[kEntryAttributes];
    bool folder = (attributes & fatlayout::kAttrDirectory) != 0;

    // Usable: data that lies inside the data area (clusters 2 to cluster
    // count + 1), or an empty file without data.
    uint64_t clusters = (uint64_t(size) + fs_.BytesPerCluster() - 1) / fs_.BytesPerCluster();
    if (clusters == 0) clusters = 1;
    bool inside = start >= 2 && uint64_t(start) + clusters - 1 <= fs_.LastCluster();
    bool emptyFile = start == 0 && size == 0 && !folder;
    if (!inside && !emptyFile) return nullptr;

    char16_t shortName[12];
    size_t shortLength = fatnames::ShortName(e, shortName);
    if (shortLength == 0) return nullptr;
    WString name;
    if (longLength != 0) {
        name.reserve(longLength + 4);
        name.assign(longName, longLength);
        if (!folder && paths::FindExtension(name) >= name.size()) {
            WString shortText(shortName, shortLength);
            size_t dot = paths::FindExtension(shortText);
            if (dot < shortText.size()) name += platform::ToLower(shortText.substr(dot));
        }
    } else {
        name.assign(shortName, shortLength);
        if (e[0] == kErasedMark) name[0] = u'-';
    }

    CFatFsFile* object = fs_.NewObject();
    object->SetName(tree::SafeName(std::move(name)));
    object->SetStartCluster(start);
    object->SetSize(size);
    object->SetAttributes(attributes);
    object->SetErased(e[0] == kErasedMark || parent->IsErased());
    object->SetTimes(FileTimeOf(static_cast<uint16_t>(Get16(e, kEntrySize, kEntryCreateDate)),
                                static_cast<uint16_t>(Get16(e, kEntrySize, kEntryCreateTime))),
                     FileTimeOf(static_cast<uint16_t>(Get16(e, kEntrySize, kEntryWriteDate)),
                                static_cast<uint16_t>(Get16(e, kEntrySize, kEntryWriteTime))),
                     FileTimeOf(static_cast<uint16_t>(Get16(e, kEntrySize, kEntryAccessDate)), 0));
    if (!fs_.PassProgress(object)) {
        fs_.DropNewObject();
        return nullptr;
    }
    fs_.Adopt(parent, object);
    return object;
}
