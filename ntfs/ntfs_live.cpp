/*
 * Answers questions about erased files on a scanned NTFS volume: how damaged they are, which
 * clusters they span, and which live file holds a cluster now. Condition and StandardRuns open a
 * content reader on the file's record and work from its runs. BuildLiveMap goes over the MFT
 * extents in file order and enters the runs of in-use records under their base record's number.
 * OwnerPath turns such a number back into a path, from the scan's objects or by reading the record
 * again.
 */
#include "ntfs/ntfs_live.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/ntfs_content.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_layout.h"

namespace {

using namespace ntfslayout;

// Records read with one read while the live map is built.
constexpr uint32_t kBlockRecords = 1024;

// Every non-resident attribute of a record: its runs belong to the file.
class CRunsReader final : public CAttributeReader {
public:
    CRunsReader(uint32_t record, CTakenByMap& map, uint32_t owner, uint64_t clusterCount)
        : CAttributeReader(record), map_(map), owner_(owner), clusterCount_(clusterCount) {}
    bool OnAttribute(const NtfsAttribute& attribute) override {
        if (!attribute.nonResident) return true;
        // DecodeRuns appends, so runs left from the previous attribute would be entered a second
        // time. Its result is not needed: a list cut short still leaves the runs before the cut,
        // and a malformed one leaves none.
        runs_.clear();
        attribute.DecodeRuns(runs_);
        for (const DataRun& run : runs_) {
            // Gives 0 for holes and for runs that start outside the volume, and cuts a run that
            // crosses its end: 10 clusters from 995 on a volume of 1000 enter the map as 5.
            const uint32_t inside = ntfsruns::ClustersInsideVolume(run, clusterCount_);
            if (inside != 0) map_.Add(run.firstCluster, inside, owner_);
        }
        return true;
    }

private:
    CTakenByMap& map_;
    uint32_t owner_;
    uint64_t clusterCount_;
    DataRuns runs_;
};

// The name (not the DOS one) and parent a record's $FILE_NAME gives.
class CNameReader final : public CAttributeReader {
public:
    explicit CNameReader(uint32_t record) : CAttributeReader(record) {}
    bool OnAttribute(const NtfsAttribute& attribute) override {
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        if (attribute.type != kTypeFileName || !attribute.ResidentValue(value, size)) return true;
        WString found = ntfsattr::FileName(value, size);
        // The first name that is not empty wins, and the parent is taken from that same attribute,
        // so the two stay a pair.
        if (found.empty() || !name.empty()) return true;
        name = std::move(found);
        parent = ntfsattr::ParentRecord(value, size);
        return true;
    }

    WString name;
    uint32_t parent = 0;
};

class CNtfsRecoverability final : public CScannerRecoverability<CFsNtfs, CNtfsFsFile> {
public:
    CNtfsRecoverability(CFsNtfs* fs, IFsOperation* operation) : CScannerRecoverability(fs, operation) {}

    // Folders, live files and empty files give kNoDamage; for the rest the stored damage is
    // returned and nothing is read from disk.
    uint8_t Damage(IFsObject* object) override {
        CNtfsFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsDirectory() || !file->IsErased()) return kNoDamage;
        return file->GetSize() == 0 ? kNoDamage : file->Damage();
    }

    FileCondition Condition(IFsObject* object) override {
        CNtfsFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot()) return FileCondition::kNone;
        ConditionInput input;
        if (!BeginCondition(*file, input)) return JudgeCondition(input);
        input.damage = file->Damage();
        // At 100 the damage alone goes to the judgement, so the record is not opened and
        // readCluster stays unset.
        if (input.damage == 100) return JudgeCondition(input);
        // Declared before the reader, so it is released only after the reader is destroyed.
        CAutoMediaAccess hold(fs_);
        CNtfsFileContentReader reader(file, fs_);
        // A record that no longer describes the file's data cannot be judged.
        if (!reader.IsValid()) return FileCondition::kNone;
        const NtfsDataInfo& data = reader.DataInfo();
        const uint64_t clusterCount = fs_->ClusterCount();
        // Captures locals by reference, so it may be called only until this method returns;
        // JudgeCondition below runs within that time.
        input.readCluster = [&](uint64_t index, uint8_t* buffer) {
            if (data.resident || data.compressed || index > UINT32_MAX) {
                // The reader expands compression units and copies resident
                // values exactly as recovery does.
                if (index <= UINT32_MAX) reader.ReadCluster(static_cast<uint32_t>(index), buffer);
                return;
            }
            // Walks the runs with the index counted down: with runs of 4 and 6 clusters, index 7
            // passes the first and becomes offset 3 in the second. For a hole, a place outside the
            // volume or an index past the last run, the buffer is left as the caller passed it.
            uint64_t at = index;
            for (const DataRun& run : data.runs) {
                if (at < run.length) {
                    if (!run.IsSparse() && at < ntfsruns::ClustersInsideVolume(run, clusterCount)) {
                        fs_->ReadClusterData(run.firstCluster + at, buffer);
                    }
                    return;
                }
                at -= run.length;
            }
        };
        return JudgeCondition(input);
    }

    // The start of a file is its MFT record number here, not a cluster; the root and objects
    // without a record have none.
    bool Start(IFsObject* object, uint64_t& start) override {
        CNtfsFsFile* file = fs_->Member(object);
        if (file == nullptr || file->IsRoot() || file->RecordNumber() == CNtfsFsFile::kNoRecord) return false;
        start = file->RecordNumber();
        return true;
    }

protected:
    void StandardRuns(IFsObject* object, std::vector<Run>& runs) override {
        CNtfsFsFile* file = fs_->Member(object);
        if (file == nullptr || !file->IsErased() || file->IsDirectory() || file->GetSize() == 0) return;
        CAutoMediaAccess hold(fs_);
        CNtfsFileContentReader reader(file, fs_);
        if (!reader.IsValid() || reader.DataInfo().resident) return;
        const uint64_t clusterCount = fs_->ClusterCount();
        // Rounds up to whole clusters: 10000 bytes in clusters of 4096 give 9999 / 4096 + 1 = 3.
        // The subtraction relies on the size 0 having been turned away above.
        uint64_t left = (file->GetSize() - 1) / fs_->BytesPerCluster() + 1;
        for (const DataRun& run : reader.DataInfo().runs) {
            if (left == 0) break;
            const uint64_t length = std::min<uint64_t>(run.length, left);
            // Each run is split into the part that can be read and a hole for the rest, so later
            // clusters keep their place in the file. A run of 8 with 5 clusters left and 3 inside
            // the volume gives 3 clusters and a hole of 2.
            const uint64_t inside = std::min<uint64_t>(length, ntfsruns::ClustersInsideVolume(run, clusterCount));
            if (inside != 0) runs.push_back({run.firstCluster, inside});
            if (inside < length) runs.push_back({kHole, length - inside});
            left -= length;
        }
        if (left != 0) runs.push_back({kHole, left});
    }

    // Returns false only when the user stopped; records that cannot be read are passed over.
    // `number` must advance for them too, or the owners of all later records would be wrong.
    bool BuildLiveMap(CTakenByMap& map) override {
        CAutoMediaAccess hold(fs_);
        const uint32_t recordBytes = fs_->BytesPerMftRecord();
        if (recordBytes == 0) return true;
        std::vector<uint8_t> block(size_t(kBlockRecords) * recordBytes);
        uint32_t number = 0;
        for (const MftExtent& extent : fs_->Extents()) {
            if (Stopped()) return false;
            if (!extent.pieces.empty()) {
                // A record split over two runs of the MFT.
                if (fs_->ReadMftRecord(number, block.data())) AddRecord(map, number, block.data());
                ++number;
                continue;
            }
            for (uint32_t done = 0; done < extent.records;) {
                const uint32_t count = std::min(kBlockRecords, extent.records - done);
                if (extent.firstSector != UINT64_MAX &&
                    fs_->ReadBytes(extent.firstSector * fs_->BytesPerSector() + uint64_t(done) * recordBytes,
                                   count * recordBytes, block.data())) {
                    // AddRecord applies the fixups inside the block, which is refilled by the next
                    // read.
                    for (uint32_t i = 0; i < count; ++i) AddRecord(map, number + i, block.data() + size_t(i) * recordBytes);
                }
                done += count;
                number += count;
                if (Stopped()) return false;
            }
        }
        return true;
    }

    // Only a live folder takes its path straight from the scan's object. For other owners the
    // record is read again, with attribute lists followed because the name may lie in an extension
    // record. If the parent has no object, the path is the name alone.
    ItemPath OwnerPath(uint32_t owner) override {
        if (owner == kRecordRoot) return ItemPath();
        if (CNtfsFsFile* object = fs_->ObjectOfRecord(owner)) {
            if (object->IsDirectory() && !object->IsErased()) return ItemPathOf(object);
        }
        CAutoMediaAccess hold(fs_);
        CNameReader reader(owner);
        ItemPath path;
        if (!fs_->ReadRecord(owner, reader, 0, true) || reader.name.empty()) {
            // Named by its record where no name can be read.
            path.push_back(u"$MFT#" + text::FromUtf8(std::to_string(owner)));
            return path;
        }
        if (reader.parent != kRecordRoot && reader.parent != owner) {
            if (CNtfsFsFile* parent = fs_->ObjectOfRecord(reader.parent)) path = ItemPathOf(parent);
        }
        path.push_back(reader.name);
        return path;
    }

private:
    void AddRecord(CTakenByMap& map, uint32_t number, uint8_t* record) {
        const uint32_t recordBytes = fs_->BytesPerMftRecord();
        if (!ntfsrecord::HasFileSignature(record, recordBytes)) return;
        if (!ntfsrecord::Header(record, recordBytes).InUse()) return;
        // An extension record's runs belong to its base record's file.
        const uint32_t base = Get32(record, recordBytes, kRecordBaseReference);
        // Passing the record's own base reference as the expected one lets base and extension
        // records through alike.
        if (!ntfsrecord::PrepareRecord(record, recordBytes, base)) return;
        CRunsReader reader(number, map, base != 0 ? base : number, fs_->ClusterCount());
        // Attribute lists are not followed: the extension records they name come up in the pass
        // over the MFT and add their runs themselves.
        ntfsrecord::WalkAttributes(record, recordBytes, reader, ntfsrecord::AttributeFilter(), nullptr);
    }

};

}  // namespace

// The result works through `fs` in its methods, so `fs` must outlive it.
std::unique_ptr<IRecoverability> MakeNtfsRecoverability(CFsNtfs* fs, IFsOperation* operation) {
    return std::make_unique<CNtfsRecoverability>(fs, operation);
}
