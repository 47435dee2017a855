// The scan of an NTFS volume: the volume bitmap, every MFT record read in
// chunks, one object per folder and per erased file, and the linking of
// those objects into the tree by their parent references.
#include <algorithm>
#include <cstring>

#include "model/fs_operation.h"
#include "model/read_ahead.h"
#include "model/tree.h"
#include "ntfs/ntfs_file_reader.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_layout.h"
#include "platform/system.h"
#include "volumes/media_access.h"

using namespace ntfslayout;

namespace {

constexpr uint32_t kChunkRecords = 32;
// The MFT is read on a thread of its own, ahead of the records being made
// into objects: reads of this many bytes (whole chunks, at least one), and
// this many reads ahead. Windows reads
// large blocks, aligned in memory and on disk, straight from the device.
#if defined(_WIN32)
constexpr uint32_t kBlockBytes = 1024 * 1024;
constexpr size_t kBlocksAhead = 4;
#else
constexpr uint32_t kBlockBytes = 32 * 1024;
constexpr size_t kBlocksAhead = 16;
#endif
// Where the blocks start in memory.
constexpr size_t kBlockAlignment = 4096;
constexpr uint32_t kProgressEvery = 500;
// Reads of the volume bitmap: at most this much per read.
constexpr uint32_t kBitmapReadBytes = 1u << 20;
// A bad area of the MFT: after this many chunks in a row of which no record
// could be read, the reads skip ahead, one try of a whole chunk per step,
// the steps doubling up to the largest while the tries fail and halving
// back towards the last failed one once one succeeds. A volume that claims
// more than its device holds (a truncated image) or a large bad area of a
// failing disk thus costs a few dozen reads, not one per record; every
// record passed over counts as unreadable.
constexpr uint32_t kBadChunksBeforeSkipping = 16;
constexpr uint32_t kLargestSkipChunks = 1024;
// A parent chain is followed at most this far when checking for a cycle; a
// chain that long is treated as one. Real folder trees are far shallower.
constexpr uint32_t kMaxChainSteps = 65536;

}  // namespace

CNtfsFsFile* CFsNtfs::ObjectOfRecord(uint32_t number) const {
    if (number <= kLastSystemRecord) return nullptr;
    const size_t k = size_t(number) - (kLastSystemRecord + 1);
    return k < records_.size() ? records_[k] : nullptr;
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
    CAutoMediaAccess hold(this);
    if (!hold.Opened() || media_ == nullptr || !media_->IsOpen()) return false;
    ClearTree();
    if (operation_ != nullptr) {
        operation_->SetPhase(0);
        operation_->Progress(0.0);
    }
    if (!LoadVolumeBitmap()) {
        bitmap_.Clear();
        if (operation_ != nullptr) operation_->SetStatus(kStatusBitmapUnusable);
        return false;
    }
    ReadAllRecords();
    LinkTree();
    if (brokenLinks_.FirstChild() != nullptr) {
        brokenLinks_.SetName(operation_ != nullptr ? operation_->GetSpecialName(kSpecialBrokenLinks) : WString());
        Adopt(&root_, &brokenLinks_);
    }
    return true;
}

bool CFsNtfs::LoadVolumeBitmap() {
    CBitmapAttributeReader reader(kRecordBitmap);
    uint64_t offset = mftStartSector_ * bytesPerSector_ + uint64_t(kRecordBitmap) * bytesPerMftRecord_;
    if (!ReadRecordAt(offset, reader, 0, true) || !text::EqualsNoCase(reader.fileName, u"$Bitmap") ||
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

namespace {

// What one read of the MFT during a scan gives: whole chunks of one extent,
// the one record that runs on from one run into the next, or a stretch of a
// bad area passed over.
struct MftBlock {
    uint32_t held = 0;  // records the block stands for
    uint32_t unreadable = 0;  // of them, records that could not be read
    bool passedOver = false;  // none of them was read
    uint8_t* bytes = nullptr;  // in `storage`, aligned
    std::vector<uint8_t> storage;
    // Per record: 0 not read, 1 read (its bytes are in `bytes`), 2 read but
    // gives no object (no record there, or an existing file).
    std::vector<uint8_t> state;

    void Resize(size_t size) {
        if (storage.size() < size + kBlockAlignment) storage.resize(size + kBlockAlignment);
        const auto at = reinterpret_cast<uintptr_t>(storage.data());
        bytes = storage.data() + (kBlockAlignment - at % kBlockAlignment) % kBlockAlignment;
    }
};

enum : uint8_t { kNotRead = 0, kRecordRead = 1, kNoObject = 2 };

// Whether a record that was read can make an object: only erased records
// and folders do. Its header lies before the first fixup word.
bool MayMakeObject(const uint8_t* record, uint32_t recordBytes) {
    if (!ntfsrecord::HasFileSignature(record, recordBytes)) return false;
    const ntfsrecord::RecordHeader header = ntfsrecord::Header(record, recordBytes);
    return !header.InUse() || header.IsDirectory();
}

}  // namespace

void CFsNtfs::ReadAllRecords() {
    const uint32_t recordBytes = bytesPerMftRecord_;
    unreadableRecords_ = 0;
    noteShown_ = 0;
    records_.reserve(mftRecordCount_ > kLastSystemRecord ? std::min<uint32_t>(mftRecordCount_, 1u << 20) : 0);

    const uint32_t blockRecords = kChunkRecords * std::max<uint32_t>(1, kBlockBytes / (kChunkRecords * recordBytes));
    // At most one block per chunk (a bad area is passed over in blocks of
    // many chunks) and one per split record.
    size_t blocks = 1;
    for (const MftExtent& extent : extents_) {
        blocks += extent.pieces.empty() ? (uint64_t(extent.records) + kChunkRecords - 1) / kChunkRecords : 1;
    }

    // The reads, on the read-ahead thread: blocks come in order, so the
    // place in the MFT is kept here. Only reads of the media happen there;
    // every object is made on this thread.
    size_t extentAt = 0;
    uint32_t doneInExtent = 0;
    uint32_t index = 0;
    uint32_t badChunks = 0;
    uint32_t skipChunks = 1;
    auto settle = [&]() {
        while (extentAt < extents_.size() && extents_[extentAt].pieces.empty() &&
               doneInExtent >= extents_[extentAt].records) {
            ++extentAt;
            doneInExtent = 0;
        }
        return extentAt < extents_.size();
    };
    // Reads `count` records at byte `offset` into `out` and notes which of
    // them can make an object.
    auto readRecords = [&](uint64_t offset, uint32_t count, uint8_t* out, uint8_t* state) {
        if (!ReadBytes(offset, count * recordBytes, out)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            state[i] = MayMakeObject(out + size_t(i) * recordBytes, recordBytes) ? kRecordRead : kNoObject;
        }
        return true;
    };
    auto read = [&](size_t, MftBlock& block) {
        block.held = 0;
        block.unreadable = 0;
        block.passedOver = false;
        if (!settle()) return false;
        const MftExtent& extent = extents_[extentAt];
        const uint32_t first = index;
        if (!extent.pieces.empty()) {
            block.Resize(recordBytes);
            block.state.assign(1, kNotRead);
            if (first > kLastSystemRecord) {
                if (ReadSplitRecord(extent, block.bytes)) {
                    block.state[0] = MayMakeObject(block.bytes, recordBytes) ? kRecordRead : kNoObject;
                } else {
                    block.unreadable = 1;
                }
            }
            block.held = 1;
            ++index;
            ++extentAt;
            doneInExtent = 0;
            return settle();
        }
        const bool inVolume = extent.firstSector != UINT64_MAX;
        const uint64_t base = inVolume ? extent.firstSector * bytesPerSector_ : 0;
        auto offsetOf = [&](uint32_t inExtent) { return base + uint64_t(inExtent) * recordBytes; };
        auto pass = [&](uint32_t count) {
            block.held = count;
            block.passedOver = true;
            const uint32_t system = first <= kLastSystemRecord ? std::min(count, kLastSystemRecord + 1 - first) : 0;
            block.unreadable = count - system;
            index += count;
            doneInExtent += count;
        };
        if (!inVolume) {
            // Records outside the volume: none can be read.
            pass(extent.records - doneInExtent);
            return settle();
        }
        if (badChunks >= kBadChunksBeforeSkipping) {
            // Inside a bad area: one try of a whole chunk per step.
            const uint32_t left = extent.records - doneInExtent;
            const uint32_t leftChunks = (left + kChunkRecords - 1) / kChunkRecords;
            block.Resize(size_t(kChunkRecords) * recordBytes);
            block.state.assign(kChunkRecords, kNotRead);
            for (;;) {
                const uint32_t step = std::min(skipChunks, leftChunks);
                const uint32_t at = (step - 1) * kChunkRecords;
                const uint32_t chunk = std::min(kChunkRecords, left - at);
                const bool ok = readRecords(offsetOf(doneInExtent + at), chunk, block.bytes, block.state.data());
                if (!ok) {
                    // Everything up to the failed try is passed over.
                    pass(at + chunk);
                    skipChunks = std::min(kLargestSkipChunks, skipChunks * 2);
                    return settle();
                }
                if (step == 1) {
                    // Out of the bad area: this chunk is the block.
                    badChunks = 0;
                    skipChunks = 1;
                    block.held = chunk;
                    index += chunk;
                    doneInExtent += chunk;
                    return settle();
                }
                // The try read: the bad area ends before it. Closer.
                skipChunks = step / 2;
            }
        }
        const uint32_t count = std::min(blockRecords, extent.records - doneInExtent);
        block.Resize(size_t(count) * recordBytes);
        block.state.assign(count, kNotRead);
        const uint64_t offset = offsetOf(doneInExtent);
        const bool allRead = readRecords(offset, count, block.bytes, block.state.data());
        for (uint32_t c = 0; c < count; c += kChunkRecords) {
            const uint32_t chunk = std::min(kChunkRecords, count - c);
            uint8_t* at = block.bytes + size_t(c) * recordBytes;
            uint8_t* state = block.state.data() + c;
            // A block of one chunk was tried whole already.
            const bool severalChunks = count > kChunkRecords;
            bool anyRead = allRead || (severalChunks && readRecords(offset + uint64_t(c) * recordBytes, chunk, at, state));
            if (!anyRead) {
                // One bad sector costs the records it holds, not the whole
                // chunk: read them one by one.
                for (uint32_t i = 0; i < chunk; ++i) {
                    if (first + c + i <= kLastSystemRecord) continue;
                    if (readRecords(offset + uint64_t(c + i) * recordBytes, 1, at + size_t(i) * recordBytes, state + i)) {
                        anyRead = true;
                    } else {
                        ++block.unreadable;
                    }
                }
            }
            badChunks = anyRead ? 0 : badChunks + 1;
            block.held = c + chunk;
            index += chunk;
            doneInExtent += chunk;
            if (badChunks >= kBadChunksBeforeSkipping) break;
        }
        return settle();
    };

    CReadAhead<MftBlock> ahead(blocks, kBlocksAhead, read);
    uint32_t made = 0;
    const CNtfsFsFile* lastMade = nullptr;
    while (MftBlock* block = ahead.Next()) {
        unreadableRecords_ += block->unreadable;
        for (uint32_t i = 0; i < block->held; ++i, ++made) {
            if (made % kProgressEvery == 0 && !PassProgress(made, lastMade)) return;
            if (made <= kLastSystemRecord) continue;
            if (block->passedOver || block->state[i] != kRecordRead) {
                records_.push_back(nullptr);
                continue;
            }
            MakeRecordObject(made, block->bytes + size_t(i) * recordBytes);
            if (records_.back() != nullptr) lastMade = records_.back();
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
    return false;
}

void CFsNtfs::MakeRecordObject(uint32_t index, uint8_t* record) {
    const uint32_t recordBytes = bytesPerMftRecord_;
    if (!ntfsrecord::HasFileSignature(record, recordBytes)) {
        records_.push_back(nullptr);
        return;
    }
    const ntfsrecord::RecordHeader header = ntfsrecord::Header(record, recordBytes);
    const bool erased = !header.InUse();
    // Existing files are never listed.
    if (!erased && !header.IsDirectory()) {
        records_.push_back(nullptr);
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
        records_.push_back(nullptr);
        return;
    }
    records_.push_back(object);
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
        if (records_[k] != nullptr) Attach(records_[k]);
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
        for (CFsFile* o = file->Parent(); o != nullptr && !o->HasErasedItems(); o = o->Parent()) o->SetHasErasedItems();
    };
    for (CNtfsFsFile* object : records_) mark(object);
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
