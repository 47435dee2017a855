// The tool as a host of the plug-in: it maps the volume to a drive letter of
// the volume table and then talks to the plug-in through its exported entry
// points, as the file manager does: listing with FsFindFirstW/FsFindNextW,
// recovery with FsGetFileW, status brackets with FsStatusInfoW. Progress and
// messages come back through the callbacks handed over at FsInitW.
//
// The tool is linked with the plug-in's code rather than loading it, and it
// reaches past the exports in three places where no export serves: it sets
// the options of the command line on the module's live settings object, it
// asks the module's operation for the status of a failed open to say why,
// and it takes the drive object to read the volume and item records that
// `info` prints (the file manager sees those only as dialogs).
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/text.h"
#include "platform/posix/volume_table.h"
#include "tools/kestrova/command_line.h"
#include "tools/kestrova/containers.h"
#include "tools/kestrova/disk.h"
#include "tools/kestrova/format.h"

class CDriveInfo;

namespace cli {

class ProgressBar;

// One entry of a listing, as the find-data record gives it.
struct Entry {
    WString name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint64_t created = kFileTimeNone;
    uint64_t accessed = kFileTimeNone;
    uint64_t modified = kFileTimeNone;
    // What ls adds: the damage in percent (-1 where none applies), and with
    // --condition the condition's key (empty where none applies) and the
    // paths of the live files that took its clusters.
    int damage = -1;
    std::string condition;
    std::vector<std::string> takenBy;

    bool IsFolder() const { return (attributes & 0x10) != 0; }
    // The listing shows files only when they are erased; an existing folder
    // is the one that carries no write time.
    bool IsErased() const { return !IsFolder() || modified != kFileTimeNone; }
};

// A path inside the volume: its names from the root down.
using VolumePath = std::vector<WString>;

// "Docs/report.txt" of a volume path.
std::string JoinedPath(const VolumePath& path);
// True when `a` comes before `b` in the order of their UTF-8 bytes (that of
// their code points), without converting them.
bool CodePointLess(const WString& a, const WString& b);

class PluginHost {
public:
    explicit PluginHost(ProgressBar& bar);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Checks IMAGE, reads its partition table when it is a whole disk and
    // picks the partition, maps the volume to the tool's drive letter,
    // starts the plug-in and applies the options that override settings for
    // this run. For `info` without PATH on a whole disk with no partition
    // named it only reads the table (ShowsTable()).
    bool Open(const Options& options, std::string& error);

    // True when the command is to print the disk's partition table rather
    // than read a volume; the plug-in is then not started.
    bool ShowsTable() const { return showsTable_; }
    const DiskLayout& Layout() const { return layout_; }
    // The container IMAGE is held in; null for a raw image or a device.
    const ContainerFacts* Container() const { return hasContainer_ ? &container_ : nullptr; }

    // Scans the volume by listing its root. On failure `error` says why.
    bool Scan(std::string& error);

    enum class ListResult { Ok, Failed, Stopped };
    // The entries that the listing of a folder shows, sorted by name; the
    // rescan entry of the root is left out.
    ListResult List(const VolumePath& folder, std::vector<Entry>& entries);

    // Finds a user's path ("Docs/report.txt", "Docs\\report.txt", "" or "/"
    // for the root) among the listed entries. The names found are those of
    // the listing; `entry` is filled unless the path is the root.
    bool Resolve(const std::string& userPath, VolumePath& path, Entry& entry, bool& isRoot, std::string& error);

    // Brackets of a host operation (FS_STATUS_OP_*).
    void BeginOperation(const VolumePath& folder, int operation);
    void EndOperation(const VolumePath& folder, int operation);

    // FsGetFileW for one file; `refused` is set when the plug-in showed a
    // message instead of recovering (the destination lies on the scanned
    // device).
    int GetFile(const VolumePath& path, const std::string& localPath, bool overwrite, bool& refused);

    // True when `localPath` would be written to the device that IMAGE is.
    bool IsOnScannedDevice(const std::string& localPath) const;

    // The messages the plug-in showed since the last call, oldest first.
    std::vector<std::string> TakeMessages();

    // The drive object, for the properties records; null before a scan.
    CDriveInfo* Drive() const;
    // True when `path` names the folder of files found by content at the
    // volume root. Looking it up does not start its search.
    bool IsFoundFolder(const VolumePath& path) const;
    // True while the search of free space has not run to its end.
    bool SearchPending() const;
    // The host path of a volume path ("\K:\Docs\report.txt").
    WString HostPath(const VolumePath& path) const;
    // IMAGE as messages name it: "disk.img@2" for a partition.
    const std::string& Image() const { return image_; }
    ProgressBar& Bar() { return bar_; }

    // A warning on standard error when the last scan could not read some
    // MFT records (once per scan that found them).
    void WarnOfUnreadableRecords();

    // Why the volume could not be opened or scanned, after a failure.
    std::string DescribeFailure();

private:
    // The steps of Open. IMAGE itself: it exists and is a regular file or a
    // block device; "disk.img@2" names partition 2 of disk.img unless a file
    // of that very name exists.
    bool CheckImage(std::string& image, uint32_t& partition, struct stat& st, std::string& error);
    // Opens the container IMAGE is held in, or IMAGE itself, and checks that
    // it holds at least a boot sector.
    bool OpenSource(const std::string& image, platform::posix::VolumeEntry& volume, std::string& error);
    // Reads the partition table and places the volume: the whole image, or
    // the partition chosen. False with `error`, or true with ShowsTable().
    bool PlaceVolume(const Options& options, const std::string& image, uint32_t partition,
                     platform::posix::VolumeEntry& volume, std::string& error);
    // Maps the volume to the tool's drive letter, starts the plug-in and
    // applies the options that override settings for this run.
    void StartPlugin(const Options& options, const platform::posix::VolumeEntry& volume);

    ProgressBar& bar_;
    std::string image_;
    bool blockDevice_ = false;
    bool scanned_ = false;
    uint32_t warnedUnreadable_ = 0;
    bool showsTable_ = false;
    bool hasContainer_ = false;
    std::string attachedPath_;
    ContainerFacts container_;
    DiskLayout layout_;
};

}  // namespace cli
