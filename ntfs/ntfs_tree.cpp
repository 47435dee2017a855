// The scan of an NTFS volume: the volume bitmap, every MFT record read in
// chunks, one object per folder and per erased file, and the linking of
// those objects into the tree by their parent references.
#include <algorithm>
#include <cstring>

#include "base/fs_operation.h"
#include "model/read_ahead.h"
#include "model/tree.h"
#include "ntfs/mft_blocks.h"
#include "ntfs/ntfs_content.h"
#include "ntfs/ntfs_file_reader.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_layout.h"
#include "platform/system.h"
#include "media/media_access.h"
#include "platform/text.h"

using namespace ntfslayout;

namespace {

// The MFT is read on a thread of its own, this many blocks ahead of the
// records being made into objects.
#if defined(_WIN32)
constexpr size_t kBlocksAhead = 4;
#else
constexpr size_t kBlocksAhead = 8;
#endif
constexpr uint32_t kProgressEvery = 500;
// Reads of the volume bitmap: at most this much per read.
constexpr uint32_t kBitmapReadBytes = 1u << 20;
// A parent chain is followed at most this far when checking for a cycle; a
// chain that long is treated as one. Real folder trees are far shallower.
constexpr uint32_t kMaxChainSteps = 65536;

}  // namespace

CNtfsFsFile* CFsNtfs::ObjectOfRecord(uint32_t number) const {
    if (number <= kLastSystemRecord) return nullptr;
    const size_t k = size_t(number) - (kLastSystemRecord + 1);
    return k < records_.size() ? RecordObject(k) : nullptr;
}

CNtfsFsFile* CFsNtfs::NewExtraName(const CNtfsFsFile& source) {
    CNtfsFsFile* extra = extraNameList_.Emplace();
    *extra = source;
    extra->SetName(WString());
    // Until linking, the first-child field points back at the source, whose
    // final size and attributes the entry takes then.
    extra->SetFirstChild(const_cast<CNtfsFsFile*>(&source));
    extraNames_.push_back(extra);
    return extra;
}

uint8_t CFsNtfs::DamageOfRuns(const DataRuns& runs) const {
    uint64_t total = 0;
    uint64_t used = 0;
    for (const DataRun& run : runs) {
        if (run.IsSparse() || run.length == 0) continue;
        total += run.length;
        // Clusters outside the volume count as not in use; only the part
        // inside is looked at, so a run of any length costs at most the
        // volume's size.
        uint32_t inside = ntfsruns::ClustersInsideVolume(run, clusterCount_);
        if (inside != 0) used += bitmap_.CountSetInRange(run.firstCluster, inside);
    }
    if (total == 0 || used == 0) return 0;
    uint64_t damage = used * 100 / total;
    return static_cast<uint8_t>(damage == 0 ? 1 : damage);
}

bool CFsNtfs::Scan() {
    if (!valid_) return false;
    StartScan();
    freeSpace_.Reset();
    CAutoMediaAccess hold(this);
    if (!hold.Opened() || media_ == nullptr || !media_->IsOpen()) return false;
    if (!LoadVolumeBitmap()) {
        bitmap_.Clear();
        if (operation_ != nullptr) operation_->SetStatus(kStatusBitmapUnusable);
        return false;
    }
    freeSpace_.Set(0, clusterCount_, [this](uint64_t c) { return !bitmap_.GetBit(static_cast<uint32_t>(c)); });
    ReadAllRecords();
    LinkTree();
    if (brokenLinks_.FirstChild() != nullptr) {
        brokenLinks_.SetName(operation_ != nullptr ? operation_->GetSpecialName(kSpecialBrokenLinks) : WString());
        Adopt(&root_, &brokenLinks_);
    }
    AddFoundFolder();
    return true;
}

bool CFsNtfs::ErasedDataStart(CNtfsFsFile* file, uint64_t& cluster) {
    if (file->RecordNumber() == CNtfsFsFile::kNoRecord) return false;
    CNtfsFileContentReader reader(file, this);
    if (!reader.IsValid() || reader.DataInfo().resident) return false;
    for (const DataRun& run : reader.DataInfo().runs) {
        if (run.IsSparse()) continue;
        cluster = run.firstCluster;
        return true;
    }
    return false;
}

bool CFsNtfs::LoadVolumeBitmap() {
    CBitmapAttributeReader reader(kRecordBitmap);
    uint64_t offset = mftStartSector_ * bytesPerSector_ + uint64_t(kRecordBitmap) * bytesPerMftRecord_;
    if (!ReadRecordAt(offset, reader, 0, true) || !platform::EqualsNoCase(reader.fileName, u"$Bitmap") ||
        reader.runs.empty()) {
        return false;
    }
    // One cluster more than the size rounded down. A size claiming more
    // than the clusters of the volume need is cut to what they need.
    const uint64_t needed = (uint64_t(clusterCount_) + 7) / 8;
    const uint64_t dataSize = std::min(reader.dataSize, needed);
    const uint64_t bytes = (dataSize / bytesPerCluster_ + 1) * bytesPerCluster_;
    // The buffer grows with the reads that succeed: a boot sector that
    // claims far more clusters than its device holds costs no more memory
    // than the device gives before a read fails. Runs that end early, are
    // sparse or lie outside the volume leave zeros.
    std::vector<uint8_t> data;
    const size_t full = static_cast<size_t>(bytes) + 1;
    auto grow = [&](size_t size) {
        // Doubling, but never beyond the full size.
        if (size > data.capacity()) data.reserve(std::min(full, std::max(size, 2 * data.capacity())));
        data.resize(size, 0);
    };
    uint64_t sectors = bytes / bytesPerSector_;
    uint64_t at = 0;
    for (const DataRun& run : reader.runs) {
        if (sectors == 0) break;
        const uint64_t runSectors = std::min<uint64_t>(sectors, uint64_t(run.length) * sectorsPerCluster_);
        // Inside the volume the sectors must read.
        const uint64_t inside = uint64_t(ntfsruns::ClustersInsideVolume(run, clusterCount_)) * sectorsPerCluster_;
        const uint64_t readable = std::min(runSectors, inside);
        const uint32_t perRead = std::max<uint32_t>(1, kBitmapReadBytes / bytesPerSector_);
        for (uint64_t done = 0; done < readable;) {
            uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(perRead, readable - done));
            const size_t offset = static_cast<size_t>((at + done) * bytesPerSector_);
            grow(offset + size_t(count) * bytesPerSector_);
            if (!ReadSectors(run.firstCluster * sectorsPerCluster_ + done, count, data.data() + offset)) {
                return false;
            }
            done += count;
        }
        at += runSectors;
        sectors -= runSectors;
    }
    // Bits past what was read (a sparse tail, runs that end early) stand for
    // free clusters without taking memory: the map ends where the reads did.
    const uint64_t bits = std::min<uint64_t>(std::min<uint64_t>(bytes, data.size()) * 8, UINT32_MAX);
    bitmap_.Assign(std::move(data), static_cast<uint32_t>(bits));
    return true;
}

void CFsNtfs::ReadAllRecords() {
    const uint32_t recordBytes = bytesPerMftRecord_;
    unreadableRecords_ = 0;
    noteShown_ = 0;
    records_.reserve(mftRecordCount_ > kLastSystemRecord ? std::min<uint32_t>(mftRecordCount_, 1u << 20) : 0);

    // The reads, on the read-ahead thread; every object is made on this
    // thread.
    CMftBlockReader reader(*this);
    CReadAhead<MftBlock> ahead(reader.MostBlocks(), kBlocksAhead,
                               [&reader](size_t, MftBlock& block) { return reader.Next(block); });
    uint32_t made = 0;
    const CNtfsFsFile* lastMade = nullptr;
    while (MftBlock* block = ahead.Next()) {
        unreadableRecords_ += block->unreadable;
        for (uint32_t i = 0; i < block->held; ++i, ++made) {
            if (made % kProgressEvery == 0 && !PassProgress(made, lastMade)) return;
            if (made <= kLastSystemRecord) continue;
            if (block->passedOver || block->state[i] != MftBlock::kRecordRead) {
                records_.push_back(0);
                continue;
            }
            MakeRecordObject(made, block->bytes + size_t(i) * recordBytes);
            if (records_.back() != 0) lastMade = RecordObject(records_.size() - 1);
        }
    }
    ShowUnreadableNote();
}

void CFsNtfs::ShowUnreadableNote() {
    if (unreadableRecords_ == noteShown_ || operation_ == nullptr) return;
    noteShown_ = unreadableRecords_;
    WString format = operation_->GetSpecialName(kSpecialUnreadableRecords);
    if (format.empty()) format = u"%s MFT records could not be read";
    operation_->SetNote(FormatNumber(format, text::Decimal(static_cast<int64_t>(unreadableRecords_))));
}

bool CFsNtfs::PassProgress(uint32_t index, const CNtfsFsFile* last) {
    const double fraction = double(index) / double(mftRecordCount_);
    WString line = u"### " + text::Decimal(static_cast<int64_t>(fraction * 100.0)) + u" percent, " +
                   (last != nullptr ? last->Name() : WString());
    if (unreadableRecords_ != 0) {
        line += u" (" + text::Decimal(static_cast<int64_t>(unreadableRecords_)) + u" records unreadable)";
    }
    platform::DebugOutput(line);
    ShowUnreadableNote();
    if (operation_ == nullptr || operation_->Progress(fraction)) return true;
    // The tree holds only the records read so far: the drive learns from
    // the recorded stop that it is partial and scans again next time.
    operation_->SetStatus(kStatusUserAbort);
    abort_ = 1;
    return false;
}

void CFsNtfs::MakeRecordObject(uint32_t index, uint8_t* record) {
    const uint32_t recordBytes = bytesPerMftRecord_;
    if (!ntfsrecord::HasFileSignature(record, recordBytes)) {
        records_.push_back(0);
        return;
    }
    const ntfsrecord::RecordHeader header = ntfsrecord::Header(record, recordBytes);
    const bool erased = !header.InUse();
    // Existing files are never listed.
    if (!erased && !header.IsDirectory()) {
        records_.push_back(0);
        return;
    }
    CNtfsFsFile* object = NewObject();
    object->SetRecordNumber(index);
    object->SetAttributes(header.IsDirectory() ? kAttrDirectory : 0);
    object->SetErased(erased);
    // A freed record's sequence number was bumped: the references made while
    // it was in use carry the one before.
    uint16_t sequence = header.sequence;
    if (erased) {
        sequence = static_cast<uint16_t>(sequence - 1);
        if (sequence == 0) sequence = 0xFFFF;
    }
    object->SetSequence(sequence);
    const size_t extrasBefore = extraNames_.size();
    CFileAttributeReader reader(index, object, this, scratchRuns_);
    if (!ParseRecord(record, reader, 0, !erased) || object->Name().empty()) {
        while (extraNames_.size() > extrasBefore) {
            extraNames_.pop_back();
            extraNameList_.DropLast();
        }
        DropNewObject();
        records_.push_back(0);
        return;
    }
    records_.push_back(static_cast<uint32_t>(ObjectCount()));
}

WString CFsNtfs::FormatWithRecord(const WString& format, uint32_t record) const {
    WString number = text::Decimal(record);
    if (number.size() < 6) number.insert(0, 6 - number.size(), u'0');
    return FormatNumber(format, number);
}

WString CFsNtfs::FormatNumber(const WString& format, const WString& number) {
    // The one argument goes where the first %s or %d stands; "%%" is a
    // percent sign. Nothing else of printf is honoured.
    WString out;
    bool placed = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            char16_t next = format[i + 1];
            if (next == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if (!placed && (next == u's' || next == u'd')) {
                out += number;
                placed = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

CNtfsFsFile* CFsNtfs::OrphanFolder(uint32_t parentRecord) {
    auto it = orphans_.find(parentRecord);
    if (it != orphans_.end()) return it->second;
    CNtfsFsFile* folder = orphanList_.Emplace();
    folder->SetRecordNumber(parentRecord);
    folder->SetName(FormatWithRecord(orphanTemplate_, parentRecord));
    folder->SetAttributes(kAttrDirectory);
    folder->SetErased(true);
    Adopt(&brokenLinks_, folder);
    orphans_.emplace(parentRecord, folder);
    return folder;
}

bool CFsNtfs::WouldCycle(const CNtfsFsFile* object, const CNtfsFsFile* parent) const {
    // Only a folder can be an ancestor; the chain above `parent` has been
    // linked without cycles, so it ends.
    if (!object->IsDirectory()) return false;
    uint32_t steps = 0;
    for (const CFsFile* o = parent; o != nullptr; o = o->Parent()) {
        if (o == object || ++steps > kMaxChainSteps) return true;
    }
    return false;
}

void CFsNtfs::Attach(CNtfsFsFile* object) {
    const uint32_t parentRecord = object->ParentRecord();
    if (parentRecord == kRecordRoot) {
        if (object->Name() == u".") {
            // A folder that was the root of an earlier file system.
            WString format = operation_ != nullptr ? operation_->GetSpecialName(kSpecialFormerRoot) : WString();
            if (format.empty()) format = u"#%s";
            object->SetName(FormatWithRecord(format, object->RecordNumber()));
            object->SetRecordNumber(CNtfsFsFile::kNoRecord);
            object->SetErased(true);
            Adopt(&brokenLinks_, object);
        } else {
            Adopt(&root_, object);
        }
        return;
    }
    if (object->Name() == u".") object->SetName(tree::SafeName(object->Name()));
    CNtfsFsFile* parent = ObjectOfRecord(parentRecord);
    if (parent != nullptr && parent->IsDirectory() && parent->Sequence() == object->ParentSequence() &&
        !WouldCycle(object, parent)) {
        Adopt(parent, object);
    } else if (parentRecord > kLastSystemRecord) {
        Adopt(OrphanFolder(parentRecord), object);
    }
    // A parent among the other system records ($Extend and the like): the
    // object stays out of the tree.
}

void CFsNtfs::LinkTree() {
    if (operation_ != nullptr) {
        orphanTemplate_ = operation_->GetSpecialName(kSpecialOrphan);
        operation_->SetPhase(2);
        operation_->Progress(0.0);
    }
    if (orphanTemplate_.empty()) orphanTemplate_ = u"#%s";
    for (size_t k = records_.size(); k-- > 0;) {
        if (records_[k] != 0) Attach(RecordObject(k));
    }
    for (CNtfsFsFile* extra : extraNames_) {
        // The entry was copied when its name was met, before $DATA: what the
        // record says after that point (size, damage) is the source's.
        const auto* source = static_cast<const CNtfsFsFile*>(extra->FirstChild());
        extra->SetSize(source->GetSize());
        extra->SetAttributes(source->GetAttributes());
        extra->SetDamage(source->Damage());
        extra->SetTimes(source->GetCreationTime(), source->GetWriteTime(), source->GetAccessTime());
        extra->SetFirstChild(nullptr);
        Attach(extra);
    }
    // Folders that lead to an erased file. Extra names count as well: a
    // hard link's folder must show it.
    auto mark = [](CNtfsFsFile* file) {
        if (file == nullptr || file->IsDirectory()) return;
        if (CFsFile* parent = file->Parent()) parent->MarkErasedBelow();
    };
    for (size_t k = 0; k < records_.size(); ++k) mark(RecordObject(k));
    for (CNtfsFsFile* extra : extraNames_) mark(extra);
}

void CFsNtfs::ClearTree() {
    brokenLinks_.SetFirstChild(nullptr);
    bitmap_.Clear();
    extraNames_.clear();
    extraNameList_.Clear();
    orphans_.clear();
    orphanList_.Clear();
    records_.clear();
    records_.shrink_to_fit();
    CFileSystem<CNtfsFsFile>::ClearTree();
}

std::shared_ptr<FileProperties> CFsNtfs::MakeFileProperties(CNtfsFsFile* object) {
    auto properties = std::make_shared<NtfsFileProperties>();
    properties->clusterSize = bytesPerCluster_;
    properties->clusters = 0;
    properties->damage = object->Damage();
    properties->mftRecord = object->RecordNumber();

    NtfsDataInfo info;
    bool haveData = false;
    if (!object->IsDirectory()) {
        CAutoMediaAccess hold(this);
        CReadDataAttributeReader reader(object->RecordNumber(), info);
        haveData = hold.Opened() && ReadRecord(object->RecordNumber(), reader, 0, !object->IsErased()) && info.found;
    }
    if (haveData) {
        properties->compressedSize = info.compressedSize;
        if (!info.resident) {
            const uint64_t bytes = info.compressionUnit != 0 ? info.compressedSize : object->GetSize();
            // A file never has more clusters than the volume.
            const uint64_t clusters = (bytes + bytesPerCluster_ - 1) / bytesPerCluster_;
            properties->clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, clusterCount_));
        }
    }
    auto map = std::make_shared<CBitsMap>(properties->clusters);
    if (!object->IsErased()) {
        map->SetAll();
    } else if (object->IsDirectory()) {
        // An erased folder: no clusters to judge.
    } else if (object->Damage() == 100) {
        map->SetAll();
    } else if (haveData && !info.resident) {
        uint32_t i = 0;
        ntfsruns::ForEachCluster(info.runs, clusterCount_, properties->clusters, [&](uint64_t cluster) {
            if (cluster != UINT64_MAX && bitmap_.GetBit(static_cast<uint32_t>(cluster))) map->SetBit(i);
            ++i;
        });
    }
    properties->clusterMap = map;
    return properties;
}
