// kestrova info: the records that the properties sheets show, for the
// volume or for one item. The sheets are dialogs, so the tool asks the
// plug-in for "properties" through FsExecuteFileW (which opens the volume or
// scans it, as the file manager's command does) and then reads the same
// records the sheets are filled from.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "base/wfx.h"
#include "model/file_system.h"
#include "model/found_folder.h"
#include "model/fs_object.h"
#include "model/recoverability.h"
#include "ntfs/ntfs_fs.h"
#include "tools/kestrova/commands.h"
#include "tools/kestrova/disk.h"
#include "tools/kestrova/format.h"
#include "tools/kestrova/plugin_host.h"
#include "tools/kestrova/progress.h"
#include "ui/gui.h"
#include "ui/page_figures.h"
#include "plugin/drive.h"

namespace cli {
namespace {

// The map is drawn one character per cluster up to this many clusters;
// above, each character stands for a group of clusters.
constexpr uint32_t kMapCells = 1024;
// With kMapCells this bounds the drawing to 1024 / 64 = 16 rows, however large the item is.
constexpr uint32_t kMapColumns = 64;
// Parent links are followed at most this far; trees are far shallower.
constexpr int kMaxParents = 65536;

// Gathers the fields of one record and writes them in a single go, as a JSON object or as labelled
// lines. Callers make the same calls for both forms: the key matters only in JSON, the label only
// in text. Nothing reaches standard output before Print, so a command can still give up halfway
// without leaving half a record behind.
class Fields {
public:
    explicit Fields(bool json) : json_(json) {}

    // Both forms of the value are made on each call and Add keeps one: quoted and escaped by
    // JsonString for JSON, passed through Printable for text.
    void Text(const char* key, const char* label, const std::string& value) {
        Add(key, label, JsonString(value), Printable(value));
    }
    // The unit belongs to the text form alone. With 4096 and "bytes", JSON gets the bare number
    // 4096 and the text line reads "4096 bytes".
    void Number(const char* key, const char* label, uint64_t value, const char* unit = nullptr) {
        std::string shown = std::to_string(value);
        if (unit != nullptr) shown += std::string(" ") + unit;
        Add(key, label, std::to_string(value), shown);
    }
    void Bool(const char* key, const char* label, bool value, const char* yes, const char* no) {
        Add(key, label, value ? "true" : "false", value ? yes : no);
    }
    void Time(const char* key, const char* label, uint64_t value) {
        std::string text;
        // FormatFileTime returns false for a value it cannot show as a time, which then becomes
        // null or "-". The second call formats the same value, so its result needs no test; only
        // the separator differs, 'T' for JSON and a blank for text.
        if (FormatFileTime(value, 'T', text)) {
            std::string shown;
            FormatFileTime(value, ' ', shown);
            Add(key, label, JsonString(text), shown);
        } else {
            Add(key, label, "null", "-");
        }
    }
    // A value shown in text only ("-") or as JSON null.
    void Null(const char* key, const char* label) { Add(key, label, "null", "-"); }
    // A JSON-only value.
    void Raw(const char* key, const std::string& json) {
        if (json_) Add(key, nullptr, json, "");
    }
    // Callers ask this before adding lines meant for text only. Those lines carry an empty key,
    // which would otherwise end up as a "" member of the JSON object.
    bool IsJson() const { return json_; }
    // Text-only lines after the fields.
    void Trailer(const std::string& text) { trailer_ += text; }

    void Print() const {
        std::string out;
        if (json_) {
            out = "{";
            for (size_t i = 0; i < json_parts_.size(); ++i) out += (i ? ", " : "") + json_parts_[i];
            out += "}\n";
        } else {
            // The trailer follows all the fields whatever the order of the calls was. In JSON form
            // it is dropped without notice, so anything a JSON reader needs must also be given as
            // a field.
            out = text_ + trailer_;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }

private:
    // The one place where the two forms part. JSON members and text lines both keep the order of
    // the calls; in text form a null label drops the field.
    void Add(const char* key, const char* label, const std::string& json, const std::string& shown) {
        if (json_) {
            json_parts_.push_back(JsonString(key) + ": " + json);
        } else if (label != nullptr) {
            std::string line = label;
            line += ':';
            // Values line up at column 22: "Size:" takes 5 characters and gets 17 blanks. A label
            // of 21 characters or more would leave no blank before its value.
            if (line.size() < 22) line.append(22 - line.size(), ' ');
            text_ += line + shown + "\n";
        }
    }

    bool json_;
    // Only one of json_parts_ and text_ is ever filled, as json_ is set once by the constructor
    // and never changes.
    std::vector<std::string> json_parts_;
    std::string text_;
    std::string trailer_;
};

std::string FileSystemName(CDriveInfo& drive, const FSProperties& properties) {
    // FAT records carry their own type name, which is more exact than the drive's type and so goes
    // first. The cast gives null for the records of other file systems, and the drive's type
    // decides.
    if (auto* fat = dynamic_cast<const FatProperties*>(&properties)) return text::ToUtf8(fat->typeName);
    switch (drive.FileSystemType()) {
        case kFsFat: return "FAT";
        case kFsNtfs: return "NTFS";
        case kFsExfat: return "exFAT";
        default: return "unknown";
    }
}

// The figure that the properties sheets show in control `id`, if any.
const PageFigure* Figure(const PageFigures& figures, int id) {
    // The first match wins. Where two lists were joined, as in VolumeInfo, a figure from the
    // earlier list hides a later one with the same id.
    for (const PageFigure& f : figures) {
        if (f.id == id) return &f;
    }
    // Null means that the sheet has no such figure. Depending on the field, callers then leave the
    // line out or write null.
    return nullptr;
}

// The container IMAGE is held in, as one JSON object.
std::string ContainerJson(const ContainerFacts& c) {
    std::string out = "{\"format\": " + JsonString(c.format) + ", \"detail\": " + JsonString(c.detail) +
                      ", \"media_size\": " + std::to_string(c.mediaSize) + ", \"files\": [";
    for (size_t i = 0; i < c.files.size(); ++i) out += (i ? ", " : "") + JsonString(c.files[i]);
    out += "]";
    // The format's own fields become further members of the same object, next to "format" and
    // "files", and their values are quoted even when they hold numbers.
    for (const ContainerFacts::Field& f : c.fields) out += ", " + JsonString(f.key) + ": " + JsonString(f.value);
    return out + "}";
}

// The container's lines above the volume's or the table's.
void AddContainer(Fields& fields, const PluginHost& host) {
    const ContainerFacts* c = host.Container();
    // Without a container the output has no "container" member at all, rather than a null one.
    if (c == nullptr) return;
    fields.Raw("container", ContainerJson(*c));
    // JSON has everything in the nested object by now. The text form spreads the same facts over
    // lines of their own, with empty keys since no JSON is written here.
    if (!fields.IsJson()) {
        fields.Text("", "Container", c->format + " (" + c->detail + ")");
        fields.Number("", "Disk size", c->mediaSize, "bytes");
        for (const ContainerFacts::Field& f : c->fields) fields.Text("", f.label.c_str(), f.value);
    }
}

// Asks the plug-in for the properties of a host path. The answer is only
// whether the request ran; the records are read afterwards.
void RequestProperties(PluginHost& host, const VolumePath& path) {
    // Both strings are named variables because the call below takes pointers into their buffers,
    // which must stay alive and writable until it returns.
    WString remote = host.HostPath(path);
    WString verb = u"properties";
    // The begin and end calls bracket the request and must name the same path and the same
    // operation.
    host.BeginOperation(path, wfx::FS_STATUS_OP_EXEC);
    FsExecuteFileW(nullptr, remote.data(), verb.data());
    host.EndOperation(path, wfx::FS_STATUS_OP_EXEC);
    host.TakeMessages();
}

int VolumeInfo(const Options& options, PluginHost& host) {
    // An empty path stands for the volume itself. The request has to come before host.Drive(),
    // because it is what opens the volume.
    RequestProperties(host, {});
    CDriveInfo* drive = host.Drive();
    IFileSystem* fs = drive != nullptr ? drive->FileSystem() : nullptr;
    // No drive, no file system, an invalid one and one without records all end as null here, so
    // the single test below covers every failure.
    std::shared_ptr<FSProperties> properties = fs != nullptr && fs->IsValid() ? fs->GetProperties() : nullptr;
    // Opening an exFAT volume finds the allocation bitmap and the up-case
    // table at the start of the root folder; where they stand further on,
    // only the scan, which reads the whole root folder, finds them.
    if (auto* exfat = dynamic_cast<const ExfatProperties*>(properties.get()); exfat != nullptr && exfat->bitmapCluster == 0) {
        if (int status = ScanVolume(host)) return status;
        // Both are fetched again so that the lines below read the records as the scan left them.
        // The assignment may release the records that `exfat` points into, so that pointer must
        // not be used after it.
        fs = drive->FileSystem();
        properties = fs != nullptr && fs->IsValid() ? fs->GetProperties() : nullptr;
    }
    if (properties == nullptr) {
        ReportError(host.DescribeFailure());
        return kExitFailure;
    }
    // The figures of the disk properties sheet, as the sheet shows them.
    PageFigures figures = CommonDiskFigures(*properties);
    // These casts choose the branches below: at a null pointer the lines for that file system are
    // skipped. exFAT records are cast on their own further down.
    auto* fat = dynamic_cast<const FatProperties*>(properties.get());
    auto* ntfs = dynamic_cast<const NtfsProperties*>(properties.get());
    if (fat != nullptr) {
        PageFigures more = FatDiskFigures(*fat);
        // The special figures go behind the common ones, and Figure returns the first match, so a
        // common figure takes precedence over a special one with the same id.
        figures.insert(figures.end(), more.begin(), more.end());
    } else if (ntfs != nullptr) {
        PageFigures more = NtfsDiskFigures(*ntfs);
        figures.insert(figures.end(), more.begin(), more.end());
    }
    Fields fields(options.json);
    AddContainer(fields, host);
    // Adds a number only if the sheet shows it. A missing figure leaves out the whole line and the
    // JSON member, unlike the null that ItemInfo writes for some of its fields.
    auto add = [&](const char* key, const char* label, int id, const char* unit = nullptr) {
        if (const PageFigure* f = Figure(figures, id)) fields.Number(key, label, f->number, unit);
    };
    const PageFigure* type = fat != nullptr ? Figure(figures, page_ids::kFileSystem) : nullptr;
    fields.Text("file_system", "File system",
                type != nullptr ? text::ToUtf8(type->text) : FileSystemName(*drive, *properties));
    // For NTFS the text of the file system figure serves as the version, while the name itself
    // comes from FileSystemName. The figure is used without a test, so it must be present in the
    // joined list whenever the records are NTFS ones.
    if (ntfs != nullptr) fields.Text("version", "Version", text::ToUtf8(Figure(figures, page_ids::kFileSystem)->text));
    fields.Text("label", "Label", text::ToUtf8(drive->VolumeLabel()));
    fields.Text("serial", "Serial number", text::ToUtf8(Figure(figures, page_ids::kSerial)->text));
    add("capacity", "Capacity", page_ids::kCapacity, "bytes");
    add("clusters", "Clusters", page_ids::kClusters);
    // One factor is widened first, so the product is formed in 64 bits. With 512 bytes per sector
    // and 8 sectors per cluster it is 4096.
    const uint64_t clusterSize = uint64_t(properties->bytesPerSector) * properties->sectorsPerCluster;
    fields.Number("cluster_size", "Cluster size", clusterSize, "bytes");
    add("sectors_per_cluster", "Sectors per cluster", page_ids::kSectorsPerCluster);
    add("bytes_per_sector", "Bytes per sector", page_ids::kBytesPerSector);
    if (fat != nullptr) {
        add("fat_copies", "FAT copies", page_ids::kFatCopies);
        add("fat_size", "FAT size", page_ids::kFatBytes, "bytes");
        add("root_dir_start", "Root folder start", page_ids::kRootStart);
    } else if (ntfs != nullptr) {
        // The NTFS page shows the record sizes and the mirror's place where
        // the FAT page shows its tables and root folder.
        add("mft_record_size", "MFT record size", page_ids::kMftRecordBytes, "bytes");
        add("index_record_size", "Index record size", page_ids::kIndexRecordBytes, "bytes");
        add("mft_mirror_cluster", "MFT mirror start", page_ids::kMftMirrorStart);
        fields.Number("total_sectors", "Total sectors", ntfs->totalSectors);
    }
    add("sectors_per_track", "Sectors per track", page_ids::kSectorsPerTrack);
    add("heads", "Heads", page_ids::kHeads);
    if (auto* exfat = dynamic_cast<const ExfatProperties*>(properties.get())) {
        // Places in sectors from the volume's start, clusters by number.
        // What the disk page shows comes from its figures.
        const PageFigures page = ExfatDiskFigures(*exfat);
        // The counterpart of `add` for the exFAT list. It takes no unit, which is why the
        // capacity, counted in bytes, has its own line below.
        auto shown = [&](const char* key, const char* label, int id) {
            if (const PageFigure* f = Figure(page, id)) fields.Number(key, label, f->number);
        };
        fields.Text("version", "Version", text::ToUtf8(Figure(page, page_ids::kFileSystem)->text));
        if (const PageFigure* f = Figure(page, page_ids::kCapacity)) fields.Number("capacity", "Capacity", f->number, "bytes");
        shown("clusters", "Clusters", page_ids::kClusters);
        fields.Number("total_sectors", "Total sectors", exfat->totalSectors);
        shown("fat_copies", "FAT copies", page_ids::kFatCopies);
        shown("fat_start", "FAT start sector", page_ids::kFatStartSector);
        fields.Number("fat_sectors", "FAT sectors", exfat->fatLength);
        fields.Number("cluster_heap_start", "Cluster heap sector", exfat->clusterHeapOffset);
        shown("root_dir_start", "Root folder cluster", page_ids::kRootStart);
        fields.Number("bitmap_cluster", "Bitmap cluster", exfat->bitmapCluster);
        fields.Number("bitmap_size", "Bitmap size", exfat->bitmapLength, "bytes");
        fields.Number("upcase_cluster", "Up-case cluster", exfat->upcaseCluster);
        fields.Number("upcase_size", "Up-case size", exfat->upcaseLength, "bytes");
        // The JSON member answers whether the backup was used, while the text names the region:
        // true gives "backup (main one damaged)" and false gives "main".
        fields.Bool("backup_boot_used", "Boot region", exfat->usedBackupBoot, "backup (main one damaged)", "main");
    }
    fields.Print();
    return kExitOk;
}

// The cluster map as rows of characters: '#' a cluster used by existing
// data, '.' a free one; when one character stands for several clusters,
// '+' marks a group of which only some are used.
std::string DrawMap(const IBitsMap* map, uint32_t clusters) {
    // Without this an item with no clusters would give an empty drawing, since neither the loop
    // nor the last row would add anything.
    if (clusters == 0) return "  (no clusters)\n";
    // Rounded up, so that the cells never exceed kMapCells. 1024 clusters give groups of 1; 5000
    // give (5000 + 1023) / 1024 = 5 clusters per character, hence 1000 characters.
    const uint32_t group = (clusters + kMapCells - 1) / kMapCells;
    std::string out;
    if (group > 1) out += "  (one character stands for " + std::to_string(group) + " clusters)\n";
    std::string row = "  ";
    uint32_t cells = 0;
    for (uint32_t first = 0; first < clusters; first += group) {
        // The last group may be short. With 1025 clusters in groups of 2 it holds just cluster
        // 1024, and `used` is compared with last - first, so that single used cluster still draws
        // '#'.
        uint32_t last = first + group < clusters ? first + group : clusters;
        uint32_t used = 0;
        // A missing map counts as all free, here and in MapBits alike.
        for (uint32_t i = first; i < last; ++i) used += map != nullptr && map->GetBit(i) ? 1 : 0;
        // '+' can appear only in groups of two or more: a single cluster has either 0 or 1 used
        // and so is always '.' or '#'.
        row += used == 0 ? '.' : used == last - first ? '#' : '+';
        if (++cells % kMapColumns == 0) {
            out += row + "\n";
            row = "  ";
        }
    }
    // When the cells fill their rows exactly, `row` holds just the two blanks of the indent and is
    // not written.
    if (row.size() > 2) out += row + "\n";
    return out;
}

// One digit per cluster, never grouped as in DrawMap, so the JSON string is exactly `clusters`
// characters long and a reader can index it by cluster position.
std::string MapBits(const IBitsMap* map, uint32_t clusters) {
    std::string bits;
    bits.reserve(clusters);
    for (uint32_t i = 0; i < clusters; ++i) bits += map != nullptr && map->GetBit(i) ? '1' : '0';
    return bits;
}

// The item's path from the volume root, by its parent links.
std::string PathOf(const IFsObject* object) {
    std::vector<std::string> names;
    int guard = 0;
    // The root is not part of the path, so the root itself gives an empty one. The guard ends the
    // walk even if the parent links form a loop.
    for (const IFsObject* o = object; o != nullptr && !o->IsRoot() && guard < kMaxParents; o = o->GetParent(), ++guard) {
        names.push_back(text::ToUtf8(o->GetName()));
    }
    std::string path;
    // The names were gathered from the item upwards and are joined backwards: "c", "b", "a"
    // becomes "a/b/c".
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
    return path;
}

int ItemInfo(const Options& options, PluginHost& host) {
    // The scan comes first because the lookup below searches the tree that it builds. A status
    // other than zero is passed on as the exit code.
    if (int status = ScanVolume(host)) return status;
    // The tree's own lookup, as the properties command uses it: it finds
    // existing items too, which the listing leaves out.
    VolumePath path;
    {
        std::string current;
        // The added '/' closes the last name, which would otherwise stay in `current` and be lost.
        for (char c : options.path + "/") {
            if (c == '/' || c == '\\') {
                if (current == "..") {
                    ReportError("'..' cannot be used in a path inside the volume");
                    return kExitFailure;
                }
                // Empty names and "." are skipped, so "./a//b/" gives the two names "a" and "b".
                if (!current.empty() && current != ".") path.push_back(text::FromUtf8(current));
                current.clear();
            } else {
                current += c;
            }
        }
    }
    host.Bar().Start("reading " + options.path);
    RequestProperties(host, path);
    CDriveInfo* drive = host.Drive();
    IFileSystem* fs = drive != nullptr ? drive->FileSystem() : nullptr;
    // Testing `fs` is enough here, as it is set only when `drive` is. In the same way an object
    // found means that `fs` can be used on the next line.
    IFsObject* object = fs != nullptr ? drive->FindObject(host.HostPath(path), false) : nullptr;
    std::shared_ptr<FileProperties> properties = object != nullptr ? fs->GetFileProperties(object) : nullptr;
    host.Bar().Finish();
    // Tested before the missing item: a stop can leave the item unfound, and it should be reported
    // as a stop, not as a wrong path.
    if (StopRequested()) {
        ReportError("stopped");
        return kExitStopped;
    }
    if (object == nullptr || properties == nullptr) {
        ReportError(options.path + ": no such file or folder on the volume");
        return kExitFailure;
    }

    const bool folder = object->IsDirectory();
    Fields fields(options.json);
    fields.Text("path", "Path", PathOf(object));
    fields.Text("name", "Name", text::ToUtf8(object->GetName()));
    fields.Bool("dir", "Kind", folder, "folder", "file");
    fields.Bool("erased", "Status", object->IsErased(), "erased", "exists");
    // A folder is given size 0 without asking for its stored size, as in the JSON listing.
    fields.Number("size", "Size", folder ? 0 : object->GetSize(), "bytes");
    fields.Number("attributes", "Attributes", object->GetAttributes());
    if (!options.json) fields.Text("", "Attribute flags", AttributeText(object->GetAttributes()));
    fields.Time("created", "Created", object->GetCreationTime());
    fields.Time("modified", "Modified", object->GetWriteTime());
    fields.Time("accessed", "Accessed", object->GetAccessTime());
    // The figures of the file's "Clusters" page, as the page shows them.
    PageFigures figures = CommonClusterFigures(*object, *properties);
    if (auto* fat = dynamic_cast<const FatFileProperties*>(properties.get())) {
        const PageFigures fatFigures = FatClusterFigures(*fat);
        if (const PageFigure* start = Figure(fatFigures, page_ids::kStartCluster)) {
            fields.Number("start_cluster", "Start cluster", start->number);
        } else {
            // The key is written even without a start cluster, so a JSON reader always finds it
            // for a FAT item.
            fields.Null("start_cluster", "Start cluster");
        }
        auto* file = dynamic_cast<const CFsFile*>(object);
        // The status is asked only of a CFsFile; an object of another type counts as "no".
        bool byType = file != nullptr && file->HasStatus(kStatusStartFoundByType);
        fields.Bool("start_found_by_type", "Start found by type", byType, "yes", "no");
    }
    if (auto* exfat = dynamic_cast<const ExfatFileProperties*>(properties.get())) {
        const PageFigures exfatFigures = ExfatClusterFigures(*exfat);
        if (const PageFigure* start = Figure(exfatFigures, page_ids::kStartCluster)) {
            fields.Number("start_cluster", "Start cluster", start->number);
        } else {
            fields.Null("start_cluster", "Start cluster");
        }
        fields.Bool("no_fat_chain", "Stored", exfat->noFatChain, "contiguous (no FAT chain)", "along the FAT chain");
        fields.Number("valid_data_length", "Valid data length", exfat->validDataLength, "bytes");
    }
    if (auto* find = dynamic_cast<const found::FoundFileProperties*>(properties.get())) {
        const PageFigures foundFigures = FoundClusterFigures(*find);
        // Unlike the FAT and exFAT start cluster, these three figures are used without a test:
        // FoundClusterFigures must supply each of them.
        fields.Number("start_cluster", "Start cluster", Figure(foundFigures, page_ids::kStartCluster)->number);
        fields.Number("start_sector", "Start sector", Figure(foundFigures, page_ids::kStartSector)->number);
        fields.Text("found_as", "Found as", text::ToUtf8(Figure(foundFigures, page_ids::kFoundType)->text));
    }
    if (auto* ntfs = dynamic_cast<const NtfsFileProperties*>(properties.get())) {
        const PageFigures ntfsFigures = NtfsClusterFigures(*ntfs);
        if (const PageFigure* record = Figure(ntfsFigures, page_ids::kMftRecord)) {
            fields.Number("mft_record", "MFT record", record->number);
        } else {
            fields.Null("mft_record", "MFT record");
        }
        fields.Number("compressed_size", "Compressed size", ntfs->compressedSize, "bytes");
    }
    fields.Number("clusters", "Clusters", Figure(figures, page_ids::kFileClusters)->number);
    fields.Number("cluster_size", "Cluster size", Figure(figures, page_ids::kClusterSize)->number, "bytes");
    if (const PageFigure* damage = Figure(figures, page_ids::kDamage)) {
        fields.Number("damage", "Damage", damage->number, "%");
    } else {
        fields.Null("damage", "Damage");
    }
    // What the clusters standard recovery reads hold now, and who took them.
    IRecoverability* recoverability = drive->Recoverability();
    // Both a missing recoverability and an empty key lead to the empty string, which the next
    // lines turn into null or "-".
    const char* condition = recoverability != nullptr ? ConditionKey(recoverability->Condition(object)) : "";
    if (*condition != 0) {
        fields.Text("condition", "Condition", condition);
    } else {
        fields.Null("condition", "Condition");
    }
    std::vector<ItemPath> owners;
    // False means that the user stopped the work. Since Print has not run yet, nothing of the
    // record appears on standard output. Without a recoverability the list stays empty and "Taken
    // by" shows "-".
    if (recoverability != nullptr && !recoverability->TakenBy(object, owners)) {
        ReportError("stopped");
        return kExitStopped;
    }
    std::string takenJson = "[";
    std::string takenText;
    for (const ItemPath& owner : owners) {
        const std::string joined = JoinedPath(owner);
        // A size above 1 means that something already follows the opening bracket. Owners a and b
        // thus give ["a", "b"], and no owner gives [].
        takenJson += (takenJson.size() > 1 ? ", " : "") + JsonString(joined);
        takenText += (takenText.empty() ? "" : ", ") + Printable(joined);
    }
    fields.Raw("taken_by", takenJson + "]");
    if (!fields.IsJson()) fields.Text("", "Taken by", takenText.empty() ? "-" : takenText);
    // A borrowed pointer, good for as long as `properties` is held, which is to the end of the
    // function. It may be null; both drawing functions accept that.
    const IBitsMap* map = properties->clusterMap.get();
    fields.Raw("map", JsonString(MapBits(map, properties->clusters)));
    fields.Trailer("Cluster map ('#' used by existing data, '.' free):\n" + DrawMap(map, properties->clusters));
    fields.Print();
    return kExitOk;
}

// The partition table of a whole disk, with what the system identifies in
// each partition. Names and labels come from the disk and are escaped.
int TableInfo(const Options& options, PluginHost& host) {
    using media::Partition;
    using media::TableKind;
    const DiskLayout& layout = host.Layout();
    const auto& table = layout.table;
    // Any kind other than Gpt is named MBR, here and in the JSON branch, so a new table kind would
    // need a case in both.
    const char* kind = table.kind == TableKind::Gpt ? "GPT" : "MBR";
    std::string out;
    if (options.json) {
        out = "{";
        if (const ContainerFacts* c = host.Container()) out += "\"container\": " + ContainerJson(*c) + ", ";
        out += "\"table\": " + JsonString(table.kind == TableKind::Gpt ? "gpt" : "mbr") +
              ", \"sector_size\": " + std::to_string(table.sectorSize) +
              ", \"disk_size\": " + std::to_string(table.diskBytes) + ", \"partitions\": [";
        for (size_t i = 0; i < table.partitions.size(); ++i) {
            const Partition& p = table.partitions[i];
            // The volumes run parallel to the partitions: entry i describes partition i, so the
            // layout must hold at least as many volumes as partitions.
            const PartitionVolume& v = layout.volumes[i];
            char type[8];
            // At least two digits, so type 7 is written as 0x07. The text is used for MBR tables
            // only; a GPT partition gives its type GUID instead.
            std::snprintf(type, sizeof(type), "0x%02X", p.mbrType);
            // The members are the same for both kinds of table; what a kind or a partition lacks
            // is null. An MBR partition has a null "name", and one that was not recognised has
            // null for "file_system" and "label".
            out += std::string(i ? ", " : "") + "{\"number\": " + std::to_string(p.number) +
                   ", \"start\": " + std::to_string(p.firstSector) + ", \"sectors\": " + std::to_string(p.sectorCount) +
                   ", \"offset\": " + std::to_string(p.offset) + ", \"size\": " + std::to_string(p.length) +
                   ", \"truncated\": " + (p.truncated ? "true" : "false") +
                   ", \"extended\": " + (p.container ? "true" : "false") +
                   ", \"type\": " + JsonString(table.kind == TableKind::Gpt ? p.typeGuid : std::string(type)) +
                   ", \"type_name\": " + JsonString(p.typeName) +
                   ", \"name\": " + (table.kind == TableKind::Gpt ? JsonString(p.name) : "null") +
                   ", \"file_system\": " + (v.recognised ? JsonString(v.fileSystem) : "null") +
                   ", \"label\": " + (v.recognised ? JsonString(v.label) : "null") + "}";
        }
        out += "], \"notes\": [";
        for (size_t i = 0; i < table.notes.size(); ++i) out += (i ? ", " : "") + JsonString(table.notes[i]);
        out += "]}\n";
    } else {
        // This branch writes text only, so the keys passed below never appear in the output.
        Fields fields(false);
        AddContainer(fields, host);
        fields.Text("table", "Partition table", kind);
        fields.Number("sector_size", "Sector size", table.sectorSize, "bytes");
        fields.Number("disk_size", "Disk size", table.diskBytes, "bytes");
        fields.Number("", "Partitions", table.partitions.size());
        char line[200];
        // The widths here must match those of the row format below, or the headings drift away
        // from their columns.
        std::snprintf(line, sizeof(line), "%4s  %12s  %12s  %15s  %-22s  %-6s  %s\n", "#", "START", "SECTORS", "SIZE",
                      "TYPE", "FS", "LABEL");
        std::string rows = line;
        for (size_t i = 0; i < table.partitions.size(); ++i) {
            const Partition& p = table.partitions[i];
            const PartitionVolume& v = layout.volumes[i];
            std::string fs = p.container ? "-" : v.recognised ? v.fileSystem : "?";
            // The widths are minimums, so a longer type name pushes the rest of its row to the
            // right. snprintf cuts at the buffer's size; label and name are added afterwards as
            // strings and so keep their full length.
            std::snprintf(line, sizeof(line), "%4u  %12llu  %12llu  %15llu  %-22s  %-6s  ", p.number,
                          static_cast<unsigned long long>(p.firstSector), static_cast<unsigned long long>(p.sectorCount),
                          static_cast<unsigned long long>(p.length), p.typeName.c_str(), fs.c_str());
            std::string row = line + Printable(v.label);
            // The partition's name stands in brackets to tell it from the volume's label: label
            // DATA and name Main give "DATA  [Main]", and without a label just "[Main]".
            if (!p.name.empty()) row += (v.label.empty() ? "" : "  ") + std::string("[") + Printable(p.name) + "]";
            // A truncated partition with no length left lies wholly past the end of the disk; any
            // other has lost just its tail.
            if (p.truncated) row += p.length == 0 ? "  (beyond the disk's end)" : "  (cut short by the disk's end)";
            while (!row.empty() && row.back() == ' ') row.pop_back();
            rows += row + "\n";
        }
        for (const std::string& note : table.notes) rows += "Note: " + Printable(note) + "\n";
        fields.Trailer(rows);
        fields.Print();
        return kExitOk;
    }
    // Only the JSON form gets here; the text form was printed by Fields and has returned.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace

// A host that shows a partition table takes precedence, and options.path is then not looked at.
// Otherwise a path made up solely of slashes, backslashes and dots, the empty one included, means
// the volume; any other character makes it an item.
int RunInfo(const Options& options, PluginHost& host) {
    if (host.ShowsTable()) return TableInfo(options, host);
    bool root = true;
    for (char c : options.path) {
        if (c != '/' && c != '\\' && c != '.') root = false;
    }
    return root ? VolumeInfo(options, host) : ItemInfo(options, host);
}

}  // namespace cli
