#include "ntfs/ntfs_fs.h"

#include <algorithm>
#include <cstring>

#include "base/fs_operation.h"
#include "ntfs/ntfs_layout.h"
#include "media/media_access.h"
#include "platform/text.h"

using namespace ntfslayout;

namespace {

// Attribute lists are a few KiB at most; a larger one is not followed.
constexpr uint64_t kMaxAttributeListBytes = 256 * 1024;
// Records an attribute list may send the walk to.
constexpr size_t kMaxListedRecords = 256;
// The attributes that are followed into another record.
bool IsFollowedType(uint32_t type) {
    return type == kTypeAttributeList || type == kTypeFileName || type == kTypeObjectId ||
           type == kTypeVolumeName || type == kTypeData;
}

// Record 0 ($MFT): its name, whether it has an attribute list, and the
// pieces of its unnamed $DATA's runs, each with the file cluster it starts
// at (the pieces of a large MFT are spread over extension records).
class CMftAttributeReader : public CAttributeReader {
public:
    explicit CMftAttributeReader(uint32_t record) : CAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& attribute) override {
        if (attribute.type == kTypeAttributeList) hasList = true;
        if (attribute.type == kTypeFileName) {
            const uint8_t* value = nullptr;
            uint32_t size = 0;
            if (attribute.ResidentValue(value, size) && fileName.empty()) fileName = ntfsattr::FileName(value, size);
        } else if (ntfsattr::IsUnnamedData(attribute) && attribute.nonResident) {
            MftRunPiece piece;
            piece.lowestVcn = attribute.LowestVcn();
            for (const MftRunPiece& known : pieces) {
                if (known.lowestVcn == piece.lowestVcn) return true;
            }
            if (attribute.DecodeRuns(piece.runs)) pieces.push_back(std::move(piece));
        }
        return true;
    }

    WString fileName;
    bool hasList = false;
    std::vector<MftRunPiece> pieces;
};

}  // namespace

CFsNtfs::CFsNtfs(IFsMediaAccess* media, IFsOperation* operation) : CFileSystem<CNtfsFsFile>(media, operation) {
    brokenLinks_.SetAttributes(kAttrDirectory);
    brokenLinks_.SetErased(true);
    brokenLinks_.SetRecordNumber(CNtfsFsFile::kNoRecord);
    valid_ = Open() ? 1 : 0;
}

CFsNtfs::~CFsNtfs() { ClearTree(); }

bool CFsNtfs::Open() {
    bytesPerSector_ = 512;
    CAutoMediaAccess hold(this);
    if (!hold.Opened() || media_ == nullptr || !media_->IsOpen()) return false;
    if (!ReadBootRegion()) return false;
    if (!ReadMftExtents()) {
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    }
    serial_ = text::HexUpper(Get32(boot_, sizeof(boot_), kSerialHigh)) +
              text::HexUpper(Get32(boot_, sizeof(boot_), kSerialLow));
    ReadVolumeRecord();
    return true;
}

bool CFsNtfs::ReadBootRegion() {
    std::vector<uint8_t> first(kVolumeStartBytes);
    if (!ReadVolumeStart(first.data())) {
        // Without a reason from the system, the volume could not be opened.
        if (operation_ != nullptr && (media_ == nullptr || media_->LastReadError() == 0)) {
            operation_->SetStatus(kStatusOpenFailed);
        }
        return false;
    }
    std::memcpy(boot_, first.data(), sizeof(boot_));
    const uint8_t* b = boot_;
    const size_t n = sizeof(boot_);
    auto reject = [this]() {
        if (operation_ != nullptr) operation_->SetStatus(kStatusBootSectorRejected);
        return false;
    };
    const uint32_t bytesPerSector = Get16(b, n, kBytesPerSector);
    const uint32_t sectorsPerCluster = Get8(b, n, kSectorsPerCluster);
    const uint32_t recordField = Get32(b, n, kMftRecordSize);
    if (!le::IsOneOf(bytesPerSector, {512, 1024, 2048, 4096}) ||
        !le::IsOneOf(sectorsPerCluster, {1, 2, 4, 8, 16, 32, 64, 128}) || recordField == 0) {
        return reject();
    }
    const uint32_t bytesPerCluster = bytesPerSector * sectorsPerCluster;
    totalSectors_ = Get64(b, n, kTotalSectors);
    // Cluster and record numbers are held in 32 bits: a larger volume is
    // refused rather than read with wrapped numbers.
    const uint64_t clusters = totalSectors_ / sectorsPerCluster;
    if (clusters > UINT32_MAX) return reject();
    // Records are protected in 512-byte strides and are read whole: a size
    // that is no multiple of 512 or beyond what a record can be is refused.
    const uint64_t recordBytes = DecodeRecordSize(recordField, bytesPerCluster);
    if (recordBytes < kFixupStride || recordBytes > kMaxRecordBytes || recordBytes % kFixupStride != 0) {
        return reject();
    }
    const uint64_t mftCluster = Get64(b, n, kMftCluster);
    if (mftCluster >= clusters) return reject();

    bytesPerSector_ = bytesPerSector;
    sectorsPerCluster_ = static_cast<uint8_t>(sectorsPerCluster);
    bytesPerCluster_ = bytesPerCluster;
    clusterCount_ = static_cast<uint32_t>(clusters);
    bytesPerMftRecord_ = static_cast<uint32_t>(recordBytes);
    const uint64_t indexBytes = DecodeRecordSize(Get32(b, n, kIndexRecordSize), bytesPerCluster);
    bytesPerIndexRecord_ = indexBytes > UINT32_MAX ? 0 : static_cast<uint32_t>(indexBytes);
    sectorsPerMftRecord_ = bytesPerMftRecord_ / bytesPerSector_;
    mftStartSector_ = mftCluster * sectorsPerCluster;
    return true;
}

bool CFsNtfs::ReadMftExtents() {
    extents_.clear();
    mftRecordCount_ = 0;
    const uint32_t recordBytes = bytesPerMftRecord_;
    // Record 0 lies where the boot sector puts the MFT, and its own runs
    // start there. Records that $MFT's attribute list names may lie in any
    // later run: they are found through the runs known so far, record 0's
    // own first, and the runs they hold can place others; so the list is
    // followed again while that brings more pieces of the runs.
    std::vector<uint8_t> first(recordBytes);
    if (!ReadBytes(mftStartSector_ * bytesPerSector_, recordBytes, first.data())) return false;
    std::vector<uint8_t> record = first;
    CMftAttributeReader own(kRecordMft);
    if (!ParseRecord(record.data(), own, 0, false) || !platform::EqualsNoCase(own.fileName, u"$MFT") ||
        own.pieces.empty() || !BuildMftExtents(own.pieces)) {
        extents_.clear();
        mftRecordCount_ = 0;
        return false;
    }
    if (!own.hasList) return true;
    size_t known = own.pieces.size();
    for (size_t round = 0; round < kMaxListedRecords; ++round) {
        record = first;
        CMftAttributeReader all(kRecordMft);
        if (!ParseRecord(record.data(), all, 0, true) || all.pieces.size() <= known) break;
        known = all.pieces.size();
        const std::vector<MftExtent> before = extents_;
        const uint32_t countBefore = mftRecordCount_;
        if (!BuildMftExtents(all.pieces)) {
            // Runs that do not fit: the ones known stay.
            extents_ = before;
            mftRecordCount_ = countBefore;
            break;
        }
    }
    return true;
}

bool CFsNtfs::BuildMftExtents(std::vector<MftRunPiece> pieces) {
    // The pieces in file order; a gap between them (a piece whose record
    // could not be read) keeps the places of its records, which cannot be
    // read; a piece that overlaps the one before is not used.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const MftRunPiece& a, const MftRunPiece& b) { return a.lowestVcn < b.lowestVcn; });
    DataRuns runs;
    uint64_t next = 0;
    for (const MftRunPiece& piece : pieces) {
        if (piece.lowestVcn < next) continue;
        if (piece.lowestVcn - next > UINT32_MAX) break;
        if (piece.lowestVcn > next) runs.push_back(DataRun{UINT64_MAX, static_cast<uint32_t>(piece.lowestVcn - next)});
        for (const DataRun& run : piece.runs) runs.push_back(run);
        next = piece.lowestVcn;
        for (const DataRun& run : piece.runs) next += run.length;
    }
    extents_.clear();
    mftRecordCount_ = 0;
    const uint32_t recordBytes = bytesPerMftRecord_;
    uint64_t total = 0;
    auto add = [&](MftExtent extent) {
        total += extent.records;
        extents_.push_back(std::move(extent));
        return total <= UINT32_MAX;
    };
    // A record begun at the end of a run, and how many of its bytes it has.
    MftExtent split;
    uint32_t splitBytes = 0;
    for (const DataRun& run : runs) {
        const uint64_t runBytes = uint64_t(run.length) * bytesPerCluster_;
        // A run outside the volume keeps its records' places; reading them
        // fails and they count as unusable.
        const bool inside = IsValidCluster(run.firstCluster);
        const uint64_t start = inside ? run.firstCluster * bytesPerCluster_ : 0;
        auto sectorAt = [&](uint64_t pos) { return inside ? (start + pos) / bytesPerSector_ : UINT64_MAX; };
        uint64_t pos = 0;
        if (splitBytes != 0) {
            const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(recordBytes - splitBytes, runBytes));
            split.pieces.push_back(MftPiece{sectorAt(0), take});
            splitBytes += take;
            pos = take;
            if (splitBytes == recordBytes) {
                split.records = 1;
                if (!add(std::move(split))) return false;
                split = MftExtent();
                splitBytes = 0;
            }
        }
        const uint64_t records = (runBytes - pos) / recordBytes;
        if (records > UINT32_MAX) return false;
        if (records != 0 && !add(MftExtent{sectorAt(pos), static_cast<uint32_t>(records), {}})) return false;
        pos += records * recordBytes;
        if (pos < runBytes) {
            split = MftExtent();
            split.firstSector = sectorAt(pos);
            split.pieces.push_back(MftPiece{sectorAt(pos), static_cast<uint32_t>(runBytes - pos)});
            splitBytes = static_cast<uint32_t>(runBytes - pos);
        }
    }
    // A record the runs end inside is no record.
    mftRecordCount_ = total == 0 ? 16 : static_cast<uint32_t>(total);
    return true;
}

void CFsNtfs::ReadVolumeRecord() {
    CVolumeAttributeReader reader(kRecordVolume);
    uint64_t offset = mftStartSector_ * bytesPerSector_ + uint64_t(kRecordVolume) * bytesPerMftRecord_;
    if (ReadRecordAt(offset, reader, 0, true) && platform::EqualsNoCase(reader.fileName, u"$Volume")) {
        label_ = reader.label;
        majorVersion_ = reader.majorVersion;
        minorVersion_ = reader.minorVersion;
    }
}

bool CFsNtfs::ReadSplitRecord(const MftExtent& extent, uint8_t* out) {
    uint32_t at = 0;
    for (const MftPiece& piece : extent.pieces) {
        if (piece.firstSector == UINT64_MAX || bytesPerMftRecord_ - at < piece.bytes ||
            !ReadSectors(piece.firstSector, piece.bytes / bytesPerSector_, out + at)) {
            return false;
        }
        at += piece.bytes;
    }
    return at == bytesPerMftRecord_;
}

bool CFsNtfs::ReadMftRecord(uint32_t number, uint8_t* out) {
    uint64_t before = 0;
    for (const MftExtent& extent : extents_) {
        if (number - before < extent.records) {
            if (!extent.pieces.empty()) return ReadSplitRecord(extent, out);
            if (extent.firstSector == UINT64_MAX) return false;
            const uint64_t offset = extent.firstSector * bytesPerSector_ + (number - before) * uint64_t(bytesPerMftRecord_);
            return ReadBytes(offset, bytesPerMftRecord_, out);
        }
        before += extent.records;
        if (before > number) return false;
    }
    return false;
}

bool CFsNtfs::ReadBytes(uint64_t offset, uint32_t size, uint8_t* out) {
    if (bytesPerSector_ == 0) return false;
    if (offset % bytesPerSector_ == 0 && size % bytesPerSector_ == 0) {
        return ReadSectors(offset / bytesPerSector_, size / bytesPerSector_, out);
    }
    const uint64_t first = offset / bytesPerSector_;
    const uint64_t end = (offset + size + bytesPerSector_ - 1) / bytesPerSector_;
    if (end - first > UINT32_MAX / bytesPerSector_) return false;
    std::vector<uint8_t> sectors(size_t(end - first) * bytesPerSector_);
    if (!ReadSectors(first, static_cast<uint32_t>(end - first), sectors.data())) return false;
    std::memcpy(out, sectors.data() + (offset - first * bytesPerSector_), size);
    return true;
}

bool CFsNtfs::ReadRecordAt(uint64_t offset, CAttributeReader& reader, uint32_t expectedBase, bool followLists) {
    std::vector<uint8_t> record(bytesPerMftRecord_);
    if (record.empty() || !ReadBytes(offset, bytesPerMftRecord_, record.data())) return false;
    return ParseRecord(record.data(), reader, expectedBase, followLists);
}

bool CFsNtfs::ReadRecord(uint32_t number, CAttributeReader& reader, uint32_t expectedBase, bool followLists) {
    std::vector<uint8_t> record(bytesPerMftRecord_);
    if (record.empty() || !ReadMftRecord(number, record.data())) return false;
    return ParseRecord(record.data(), reader, expectedBase, followLists);
}

bool CFsNtfs::ParseRecord(uint8_t* record, CAttributeReader& reader, uint32_t expectedBase, bool followLists) {
    if (!ntfsrecord::PrepareRecord(record, bytesPerMftRecord_, expectedBase)) return false;
    NtfsAttribute list;
    if (!ntfsrecord::WalkAttributes(record, bytesPerMftRecord_, reader, ntfsrecord::AttributeFilter(),
                                    followLists ? &list : nullptr)) {
        return false;
    }
    if (followLists && list.bytes != nullptr) FollowAttributeList(list, reader);
    return true;
}

void CFsNtfs::FollowAttributeList(const NtfsAttribute& list, CAttributeReader& reader) {
    std::vector<uint8_t> content;
    if (list.nonResident) {
        const uint64_t size = list.DataSize();
        DataRuns runs;
        if (size == 0 || size > kMaxAttributeListBytes || !list.DecodeRuns(runs)) return;
        // The runs must hold the whole list, and every cluster of it must read.
        content.resize(static_cast<size_t>((size + bytesPerCluster_ - 1) / bytesPerCluster_) * bytesPerCluster_);
        size_t filled = 0;
        for (const DataRun& run : runs) {
            const uint32_t inside = ntfsruns::ClustersInsideVolume(run, clusterCount_);
            for (uint32_t i = 0; i < run.length && filled < content.size(); ++i) {
                if (i >= inside ||
                    !ReadSectors((run.firstCluster + i) * sectorsPerCluster_, sectorsPerCluster_,
                                 content.data() + filled)) {
                    return;
                }
                filled += bytesPerCluster_;
            }
            if (filled >= content.size()) break;
        }
        if (filled < content.size()) return;
        content.resize(static_cast<size_t>(size));
    } else {
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        if (!list.ResidentValue(value, size)) return;
        content.assign(value, value + size);
    }

    // Entries grouped by the record that holds them; the base record's own
    // attributes have been handed over by its walk already.
    std::vector<AttributeListEntry> entries = ntfsrecord::ListEntries(content.data(), content.size());
    std::vector<uint32_t> records;
    for (const AttributeListEntry& entry : entries) {
        if (entry.record == reader.Record() || !IsFollowedType(entry.type)) continue;
        if (std::find(records.begin(), records.end(), entry.record) == records.end()) {
            if (records.size() >= kMaxListedRecords) break;
            records.push_back(entry.record);
        }
    }
    std::vector<uint8_t> buffer(bytesPerMftRecord_);
    for (uint32_t number : records) {
        std::vector<AttributeListEntry> wanted;
        for (const AttributeListEntry& entry : entries) {
            if (entry.record == number && IsFollowedType(entry.type)) wanted.push_back(entry);
        }
        if (!ReadMftRecord(number, buffer.data())) continue;
        if (!ntfsrecord::PrepareRecord(buffer.data(), bytesPerMftRecord_, reader.Record())) continue;
        ntfsrecord::AttributeFilter filter;
        filter.wanted = &wanted;
        // Lists met in an extension record are handed over but not followed:
        // the volume keeps one list per file, and this ends every loop.
        ntfsrecord::WalkAttributes(buffer.data(), bytesPerMftRecord_, reader, filter, nullptr);
    }
}

std::shared_ptr<FSProperties> CFsNtfs::GetProperties() {
    auto properties = std::make_shared<NtfsProperties>();
    FillProperties(*properties);
    const size_t n = sizeof(boot_);
    properties->majorVersion = majorVersion_;
    properties->minorVersion = minorVersion_;
    properties->bytesPerMftRecord = bytesPerMftRecord_;
    properties->bytesPerIndexRecord = bytesPerIndexRecord_;
    properties->heads = Get16(boot_, n, kHeads);
    properties->sectorsPerTrack = Get16(boot_, n, kSectorsPerTrack);
    properties->totalSectors = Get64(boot_, n, kTotalSectors);
    properties->mftMirrorCluster = Get64(boot_, n, kMftMirrorCluster);
    return properties;
}
