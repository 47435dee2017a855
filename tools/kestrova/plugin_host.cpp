/*
 * Runs the tool's requests against a recovery plug-in by acting as the file manager that would
 * load it. Opening checks the image, settles which bytes hold the volume, maps them to one drive
 * letter and initialises the plug-in; listing, path lookup and copying then go through its
 * exported entry points. The plug-in calls back through plain functions, which reach the host
 * through a global pointer and leave message texts in a global list. Failures are explained from
 * that list, the drive's file system type and the operation's status, so they must be collected
 * before the messages are taken elsewhere.
 */
#include "tools/kestrova/plugin_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"
#include "plugin/plugin.h"
#include "plugin/module.h"
#include "plugin/operation.h"
#include "base/wfx.h"
#include "ntfs/ntfs_fs.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/posix/volume_table.h"
#include "settings/settings.h"
#include "tools/kestrova/commands.h"
#include "tools/kestrova/containers.h"
#include "tools/kestrova/disk.h"
#include "tools/kestrova/progress.h"
#include "ui/gui.h"
#include "plugin/drive.h"

namespace cli {
namespace {

// The drive letter the volume is mapped to. The tool clears the volume
// table first, so no other letter is known to the plug-in.
constexpr char16_t kLetter = u'K';

// The plug-in's callbacks carry no context pointer, so OnProgress finds its host here. The
// constructor sets it and the destructor clears it.
PluginHost* gHost = nullptr;
// Texts from OnRequest, held until TakeMessages empties the list. GetFile compares its length
// before and after a copy.
std::vector<std::string> gMessages;

std::string FromWide(const wfx::WChar* text) {
    return text == nullptr ? std::string() : text::ToUtf8(WString(text));
}

// The return value is how a stop request reaches the plug-in: 1 asks it to abort the running
// operation, 0 lets it go on. It is answered even when no host exists.
int OnProgress(int, wfx::WChar*, wfx::WChar*, int percent) {
    if (gHost != nullptr) gHost->Bar().Update(percent);
    return StopRequested() ? 1 : 0;
}

// Message boxes become lines on standard error, printed by the command that
// made the request. A question (OK/Cancel) is answered Cancel: nothing the
// tool runs should ask one.
int OnRequest(int, int, wfx::WChar*, wfx::WChar* text, wfx::WChar*, int) {
    gMessages.push_back(FromWide(text));
    return 0;
}

// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1
// and low 5 give 4294967301.
uint64_t Join(const wfx::FileTime& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

Entry EntryOf(const wfx::FindDataW& data) {
    Entry entry;
    entry.name = WString(data.cFileName, text::Length(data.cFileName, 260));
    entry.attributes = data.dwFileAttributes;
    // Sizes of 4 GiB and more need both halves: high 1 and low 0 is 4294967296 bytes.
    entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    entry.created = Join(data.ftCreationTime);
    entry.accessed = Join(data.ftLastAccessTime);
    entry.modified = Join(data.ftLastWriteTime);
    return entry;
}

// Takes the number rather than reading errno, so callers can save it before other calls overwrite
// it.
std::string ErrnoText(int error) { return std::strerror(error); }

// Splits a user's path on '/' and '\'; empty and "." names are dropped.
bool SplitUserPath(const std::string& userPath, std::vector<std::string>& names, std::string& error) {
    names.clear();
    std::string current;
    // Ends the current name; runs at each separator and once after the last character.
    // "/docs//./a.txt" yields "docs" and "a.txt", while "/" yields no names, which Resolve treats
    // as the root.
    auto flush = [&]() -> bool {
        if (current == "..") {
            error = "'..' cannot be used in a path inside the volume";
            return false;
        }
        if (!current.empty() && current != ".") names.push_back(current);
        current.clear();
        return true;
    };
    for (char c : userPath) {
        if (c == '/' || c == '\\') {
            if (!flush()) return false;
        } else {
            current.push_back(c);
        }
    }
    // The last name has no separator after it, so it is added, or refused as "..", here.
    return flush();
}

}  // namespace

// Strict ordering used to sort listings: equal names compare false both ways, as std::sort
// requires.
bool CodePointLess(const WString& a, const WString& b) {
    // UTF-16 units order as their code points, and so as UTF-8 bytes, except
    // that surrogates (D800-DFFF, code points above FFFF) must follow the
    // units E000-FFFF.
    auto key = [](char16_t u) -> uint32_t {
        // Swaps the two upper ranges without overlap: E000-FFFF becomes D800-F7FF, and D800-DFFF
        // becomes F800-FFFF. So D83D maps to F83D and sorts after FFFD, which maps to F7FD.
        return u >= 0xD800 ? (u >= 0xE000 ? uint32_t(u) - 0x800 : uint32_t(u) + 0x2000) : uint32_t(u);
    };
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return key(a[i]) < key(b[i]);
    }
    // With no differing unit, the shorter name comes first: "ab" before "abc".
    return a.size() < b.size();
}

// The names "docs" and "a.txt" give "docs/a.txt"; the volume root gives an empty string.
std::string JoinedPath(const VolumePath& path) {
    std::string out;
    for (const WString& name : path) {
        if (!out.empty()) out += '/';
        out += text::ToUtf8(name);
    }
    return out;
}

PluginHost::PluginHost(ProgressBar& bar) : bar_(bar) { gHost = this; }

PluginHost::~PluginHost() {
    // A host created later may have taken over the pointer; it must not be cleared on that one's
    // behalf.
    if (gHost == this) gHost = nullptr;
    // Uses the path the source was attached under, because image_ may have gained a partition
    // suffix since.
    if (hasContainer_) platform::posix::AttachImageSource(attachedPath_, nullptr);
}

// The steps depend on their order: CheckImage may rewrite the local image and partition,
// OpenSource must attach a container before the partition table is read, and PlaceVolume fills in
// the range that StartPlugin maps. When only the table is to be shown, this succeeds without
// starting the plug-in.
bool PluginHost::Open(const Options& options, std::string& error) {
    std::string image = options.image;
    uint32_t partition = options.partition;
    struct stat st {};
    if (!CheckImage(image, partition, st, error)) return false;
    // Set before OpenSource, which skips the container probe for a device and asks it for its
    // sector size.
    blockDevice_ = S_ISBLK(st.st_mode);
    platform::posix::VolumeEntry volume;
    volume.imagePath = image;
    volume.driveType = 3;  // a fixed disk: a medium that does not change during the run
    if (!OpenSource(image, volume, error)) return false;
    if (!PlaceVolume(options, image, partition, volume, error)) return false;
    if (!showsTable_) StartPlugin(options, volume);
    return true;
}

bool PluginHost::CheckImage(std::string& image, uint32_t& partition, struct stat& st, std::string& error) {
    // Checked here so that the user learns what is wrong with the file
    // itself rather than that a volume could not be opened.
    if (::stat(image.c_str(), &st) != 0) {
        // Saved because the second stat below may replace errno, and the message is about the path
        // as the user gave it.
        int statError = errno;
        std::string base;
        uint32_t number = 0;
        // The suffix is considered only when the full path does not exist, so an existing file
        // whose name merely looks suffixed is used as it is. On success st describes the base
        // file.
        if (statError != ENOENT || !SplitPartitionSuffix(image, base, number) || ::stat(base.c_str(), &st) != 0) {
            error = image + ": " + ErrnoText(statError);
            return false;
        }
        // Zero means the option named no partition. A suffix of 2 agrees with --partition 2 but is
        // refused with --partition 3.
        if (partition != 0 && partition != number) {
            error = image + " and --partition " + std::to_string(partition) + " name different partitions";
            return false;
        }
        image = base;
        partition = number;
    }
    // The name used in later messages; PlaceVolume extends it once a partition is chosen.
    image_ = image;
    if (S_ISDIR(st.st_mode)) {
        error = image + ": is a folder, not a volume image or block device";
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        error = image + ": not a volume image or block device";
        return false;
    }
    return true;
}

// Proves that the image can be read and holds at least 512 bytes, and records its sector size when
// known. A recognised container stays attached; a plain file or device is opened only for this
// test.
bool PluginHost::OpenSource(const std::string& image, platform::posix::VolumeEntry& volume, std::string& error) {
    unsigned char boot[512];
    if (!blockDevice_) {
        // A container's disk is read through its library from here on: the
        // partition tables and the volume see only the disk.
        std::shared_ptr<platform::posix::ImageSource> source;
        switch (OpenContainer(image, source, container_, error)) {
            case ContainerProbe::Failed:
                return false;
            case ContainerProbe::Opened:
                platform::posix::AttachImageSource(image, source);
                attachedPath_ = image;
                // Set before the size check, so the destructor also detaches the source when
                // opening fails after this point.
                hasContainer_ = true;
                if (source->Size() < sizeof(boot)) {
                    error = image + ": too small to hold a volume";
                    return false;
                }
                if (source->SectorSize() != 0) volume.sectorSize = source->SectorSize();
                return true;
            case ContainerProbe::Plain:
                break;
        }
    }
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = image + ": " + ErrnoText(errno);
        return false;
    }
    if (blockDevice_) {
        int sectorSize = 0;
        // If the request fails or reports less than 512, the sector size already in the entry
        // stays.
        if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize >= 512) {
            volume.sectorSize = static_cast<uint32_t>(sectorSize);
        }
    }
    // Only the outcome of the read matters; the bytes are not looked at. A 300-byte file returns
    // 300 and is refused below.
    ssize_t got = ::pread(fd, boot, sizeof(boot), 0);
    // Saved before close, which may change errno.
    int readError = errno;
    ::close(fd);
    if (got < 0) {
        error = image + ": " + ErrnoText(readError);
        return false;
    }
    if (got < static_cast<ssize_t>(sizeof(boot))) {
        error = image + ": too small to hold a volume";
        return false;
    }
    return true;
}

bool PluginHost::PlaceVolume(const Options& options, const std::string& image, uint32_t partition,
                             platform::posix::VolumeEntry& volume, std::string& error) {
    if (!ReadDiskLayout(image, layout_, error)) return false;
    // Without a table the whole image is the volume, so offset and length keep their defaults.
    if (layout_.table.kind == media::TableKind::None) {
        if (partition != 0) {
            error = image + ": holds no partition table, so partition " + std::to_string(partition) +
                    " cannot be read";
            return false;
        }
        return true;
    }
    // info on a whole disk with no partition named shows the table.
    bool volumeRoot = options.path.find_first_not_of("/\\.") == std::string::npos;
    if (options.verb == Verb::Info && volumeRoot && partition == 0) {
        showsTable_ = true;
        return true;
    }
    size_t index = 0;
    if (!ChoosePartition(image, layout_, partition, index, error)) return false;
    const media::Partition& chosen = layout_.table.partitions[index];
    volume.offset = chosen.offset;
    volume.length = chosen.length;
    // The larger size wins: 512 from the device and 4096 from the table give 4096.
    volume.sectorSize = std::max(volume.sectorSize, layout_.table.sectorSize);
    // Messages carry the partition's own number, not its index in the table: partition 2 of
    // disk.img becomes "disk.img@2".
    image_ = image + "@" + std::to_string(chosen.number);
    if (chosen.length < 512) {
        error = image_ + ": too small to hold a volume";
        return false;
    }
    return true;
}

void PluginHost::StartPlugin(const Options& options, const platform::posix::VolumeEntry& volume) {
    platform::posix::ClearVolumes();
    platform::posix::MapVolume(kLetter, volume);

    FsInitW(1, OnProgress, nullptr, OnRequest);
    wfx::DefaultParams params{};
    params.size = sizeof(params);
    params.PluginInterfaceVersionHi = 2;
    params.PluginInterfaceVersionLow = 0;
    FsSetDefaultParams(&params);

    // The options change the live settings object only; nothing saves it.
    CPluginSettings& settings = ModuleSettings();
    // Each option has three states: unset keeps the plug-in's setting, false writes 0 and true
    // writes 1.
    if (options.smartRead) settings.fatSmartRead = *options.smartRead ? 1 : 0;
    if (options.fileMatch) settings.fatFileMatch = *options.fileMatch ? 1 : 0;
    if (options.folderMatch) settings.fatFolderMatch = *options.folderMatch ? 1 : 0;
    if (options.showExistingEmpty) settings.showExistingEmptyFolders = *options.showExistingEmpty ? 1 : 0;
    if (options.showErasedEmpty) settings.showErasedEmptyFolders = *options.showErasedEmpty ? 1 : 0;
}

// Builds the path form the plug-in expects: "docs" and "a.txt" give "\K:\docs\a.txt". The root is
// "\K:" with no trailing backslash, so BeginOperation and EndOperation add their own.
WString PluginHost::HostPath(const VolumePath& path) const {
    WString out = u"\\";
    out += kLetter;
    out += u':';
    for (const WString& name : path) {
        out += u'\\';
        out += name;
    }
    return out;
}

void PluginHost::WarnOfUnreadableRecords() {
    CDriveInfo* drive = Drive();
    const auto* ntfs = dynamic_cast<const CFsNtfs*>(drive != nullptr ? drive->FileSystem() : nullptr);
    const uint32_t unreadable = ntfs != nullptr ? ntfs->UnreadableRecords() : 0;
    // List calls this each time, so the warning is repeated only when the count has changed.
    if (unreadable == warnedUnreadable_) return;
    warnedUnreadable_ = unreadable;
    // Erased files whose records lie in a bad area are missing from the
    // listing: the user must know.
    if (unreadable != 0) {
        ReportError("warning: " + image_ + ": " + std::to_string(unreadable) +
                    " MFT records could not be read; files recorded there are not listed");
    }
}

bool PluginHost::SearchPending() const {
    CDriveInfo* drive = Drive();
    IFileSystem* fs = drive != nullptr ? drive->FileSystem() : nullptr;
    const found::CContentSearch* search = fs != nullptr ? fs->ContentSearch() : nullptr;
    return search != nullptr && search->GetState() != found::CContentSearch::State::kDone;
}

// Only a folder directly below the root can qualify.
bool PluginHost::IsFoundFolder(const VolumePath& path) const {
    if (path.size() != 1) return false;
    CDriveInfo* drive = Drive();
    if (drive == nullptr) return false;
    IFsObject* object = drive->FindObject(HostPath(path), false);
    return object != nullptr && object->IsFoundByContent();
}

// Null when the lookup yields no drive of this type, so callers test the result.
CDriveInfo* PluginHost::Drive() const {
    WString root = HostPath({});
    return dynamic_cast<CDriveInfo*>(ModulePlugin().LookupDrive(root));
}

// Must be paired with EndOperation for the same folder and operation, as List does.
void PluginHost::BeginOperation(const VolumePath& folder, int operation) {
    WString dir = HostPath(folder) + u"\\";
    FsStatusInfoW(dir.data(), wfx::FS_STATUS_START, operation);
}

void PluginHost::EndOperation(const VolumePath& folder, int operation) {
    WString dir = HostPath(folder) + u"\\";
    FsStatusInfoW(dir.data(), wfx::FS_STATUS_END, operation);
}

PluginHost::ListResult PluginHost::List(const VolumePath& folder, std::vector<Entry>& entries) {
    entries.clear();
    WString path = HostPath(folder);
    // Entering the folder of files found by content searches the free space
    // the first time: that shows a bar of its own. (A path below it is
    // reached through the folder, which is listed first.)
    const bool searching = IsFoundFolder(folder) && SearchPending();
    if (searching) bar_.Start("searching the free space of " + image_);
    BeginOperation(folder, wfx::FS_STATUS_OP_LIST);
    wfx::FindDataW data;
    wfx::Handle handle = FsFindFirstW(path.data(), &data);
    if (searching) bar_.Finish();
    ListResult result = ListResult::Ok;
    // An invalid handle has three meanings: the user stopped, the listing failed, or the folder is
    // empty. The last stays Ok with no entries.
    if (handle == wfx::InvalidHandle()) {
        if (StopRequested()) {
            result = ListResult::Stopped;
        } else if (platform::LastErrorCode() != wfx::ERROR_NO_MORE_FILES_CODE) {
            result = ListResult::Failed;
        }
    } else {
        // The root of a drive leads with the rescan entry.
        bool skip = folder.empty();
        do {
            if (skip) {
                skip = false;
                // In a do-while loop, continue jumps to the condition, so the next entry is still
                // fetched.
                continue;
            }
            entries.push_back(EntryOf(data));
        } while (FsFindNextW(handle, &data));
        FsFindClose(handle);
    }
    EndOperation(folder, wfx::FS_STATUS_OP_LIST);
    WarnOfUnreadableRecords();
    // Sorted through their positions: an entry is too large to move around
    // cheaply.
    std::vector<uint32_t> order(entries.size());
    // Names c, a, b sort to positions 1, 2, 0, and the entries are then moved once each in that
    // order.
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return CodePointLess(entries[a].name, entries[b].name);
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (uint32_t i : order) sorted.push_back(std::move(entries[i]));
    entries.swap(sorted);
    return result;
}

// Listing the root makes the plug-in read the volume. Only success is remembered, so a failed or
// stopped scan can be tried again.
bool PluginHost::Scan(std::string& error) {
    if (scanned_) return true;
    bar_.Start("scanning " + image_);
    std::vector<Entry> entries;
    ListResult result = List({}, entries);
    bar_.Finish();
    if (result == ListResult::Stopped) {
        error = "stopped";
        return false;
    }
    if (result == ListResult::Failed) {
        error = DescribeFailure();
        return false;
    }
    // Messages from a successful scan are dropped so that they are not taken for those of a later
    // request.
    TakeMessages();
    scanned_ = true;
    return true;
}

// Picks the most specific cause: an unrecognised file system, then the operation's status, then
// the last message, then a general text. Taking the messages empties the list even when another
// cause is reported.
std::string PluginHost::DescribeFailure() {
    std::vector<std::string> messages = TakeMessages();
    CDriveInfo* drive = Drive();
    if (drive != nullptr && drive->FileSystemType() == kFsUnknown) {
        return image_ + ": not a FAT12, FAT16, FAT32, exFAT or NTFS volume";
    }
    const uint32_t type = drive != nullptr ? drive->FileSystemType() : kFsUnknown;
    switch (ModulePlugin().Operation().Status()) {
        case kStatusBootSectorRejected:
            if (type == kFsNtfs) return image_ + ": not a usable NTFS volume (its boot sector or MFT was rejected)";
            if (type == kFsExfat) return image_ + ": not a usable exFAT volume (both boot regions were rejected)";
            return image_ + ": not a usable FAT volume (its boot sector was rejected)";
        case kStatusBitmapUnusable:
            if (type == kFsExfat) return image_ + ": the exFAT allocation bitmap could not be read";
            return image_ + ": the NTFS volume bitmap could not be read";
        case kStatusUserAbort:
            return "stopped";
        default:
            break;
    }
    if (!messages.empty()) return image_ + ": " + messages.back();
    return image_ + ": the volume could not be read";
}

// Walks down from the root, listing one folder per name. For the root itself, path is empty and
// entry is left untouched.
bool PluginHost::Resolve(const std::string& userPath, VolumePath& path, Entry& entry, bool& isRoot,
                         std::string& error) {
    path.clear();
    std::vector<std::string> names;
    if (!SplitUserPath(userPath, names, error)) return false;
    isRoot = names.empty();
    if (isRoot) return true;
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<Entry> entries;
        if (List(path, entries) != ListResult::Ok) {
            error = userPath + ": not found";
            return false;
        }
        WString wanted = text::FromUtf8(names[i]);
        // Points into this round's entries, so name and entry are copied out before the round
        // ends.
        const Entry* found = nullptr;
        for (const Entry& candidate : entries) {
            // An exact match is sought through the whole listing first, so "README" is not
            // mistaken for an earlier "Readme"; case is ignored only when that finds nothing.
            if (candidate.name == wanted) {
                found = &candidate;
                break;
            }
        }
        if (found == nullptr) {
            for (const Entry& candidate : entries) {
                if (platform::EqualsNoCase(candidate.name, wanted)) {
                    found = &candidate;
                    break;
                }
            }
        }
        // A file is accepted only as the last name, since nothing can be listed below it.
        if (found == nullptr || (!found->IsFolder() && i + 1 < names.size())) {
            error = userPath + ": no such erased file or folder in the listing";
            return false;
        }
        // Keeps the listing's spelling, not the user's: "DOCS" typed for "docs" continues as
        // "docs".
        path.push_back(found->name);
        entry = *found;
    }
    return true;
}

int PluginHost::GetFile(const VolumePath& path, const std::string& localPath, bool overwrite, bool& refused) {
    WString remote = HostPath(path);
    WString local = text::FromUtf8(localPath);
    size_t before = gMessages.size();
    int result = FsGetFileW(remote.data(), local.data(), overwrite ? wfx::FS_COPYFLAGS_OVERWRITE : 0, nullptr);
    // A message raised during this call marks the copy as refused. Its text stays in the list for
    // the caller to take.
    refused = gMessages.size() > before;
    return result;
}

bool PluginHost::IsOnScannedDevice(const std::string& localPath) const {
    // For an image file the answer is no without comparing disks.
    if (!blockDevice_) return false;
    WString remote;
    remote += kLetter;
    remote += u":\\";
    return platform::IsSameDisk(remote, text::FromUtf8(localPath));
}

std::vector<std::string> PluginHost::TakeMessages() {
    std::vector<std::string> messages;
    // The swap empties the shared list, so each message is handed out once.
    messages.swap(gMessages);
    return messages;
}

}  // namespace cli
