// kestrova get: recovers one file, or a folder the way the file manager
// copies one out: it lists the folder's tree, makes the local folders itself
// and asks the plug-in for each erased file in turn.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/paths.h"
#include "plugin/plugin.h"
#include "plugin/module.h"
#include "plugin/operation.h"
#include "base/wfx.h"
#include "platform/files.h"
#include "platform/posix/image_file.h"
#include "tools/kestrova/commands.h"
#include "tools/kestrova/evidence.h"
#include "tools/kestrova/format.h"
#include "tools/kestrova/plugin_host.h"
#include "tools/kestrova/progress.h"

namespace cli {
namespace {

constexpr size_t kMaxDepth = 4096;

// One item of a folder recovery: its place in the volume and on disk.
struct Item {
    VolumePath path;
    Entry entry;
    std::string local;
    // Its name was too long for the destination: `local` ends in a
    // shortened one.
    bool shortened = false;
};

// A listed name becomes a local name only when it cannot lead out of the
// destination. The plug-in already replaces what a Windows name may not hold;
// this holds whatever the volume says.
bool IsSafeLocalName(const WString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == 0) return false;
    }
    return true;
}

// `name` as a local name in `folder`, whole when the destination takes it,
// otherwise shortened as the plug-in shortens names (paths::FittedName): to
// the longest name and, with `folder`, the longest path that Linux takes.
// Shortened names avoid `taken` (the names of the other items of the same
// folder, which gets the one chosen) and, unless existing files are to be
// overwritten, files already there; a folder may be one already there, so
// that a second run fills the same one. The full path; `shortened` tells
// whether the name was cut.
std::string FitLocal(const std::string& folder, const WString& name, bool isFolder, bool overwrite,
                     std::set<std::string>& taken, bool& shortened) {
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    const std::string whole = prefix + text::ToUtf8(name);
    shortened = false;
    const platform::LocalNameLimits limits = platform::NameLimits(text::FromUtf8(folder));
    const size_t pathLimit = isFolder ? limits.folderPath : limits.filePath;
    if (pathLimit <= prefix.size()) return whole;
    const size_t limit = std::min(limits.name, pathLimit - prefix.size());
    if (paths::UnitLength(name, limits.units) <= limit) return whole;
    for (uint32_t n = 0; n <= 1000; ++n) {
        const std::string candidate = text::ToUtf8(paths::FittedName(name, limit, limits.units, n, isFolder));
        if (candidate.empty()) break;
        if (taken.count(candidate) != 0) continue;
        struct stat st {};
        const bool exists = ::lstat((prefix + candidate).c_str(), &st) == 0;
        if (exists && (isFolder ? !S_ISDIR(st.st_mode) : !overwrite)) continue;
        taken.insert(candidate);
        shortened = true;
        return prefix + candidate;
    }
    return whole;
}

void ReportShortened(const VolumePath& path, const std::string& local) {
    ReportError("warning: " + JoinedPath(path) + ": the name is too long for the destination; written as " + local);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) return path;
    std::string cwd = buffer;
    if (cwd != "/") cwd += '/';
    return cwd + path;
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// mkdir -p. On failure `error` names the folder that could not be made.
bool MakeFolders(const std::string& path, std::string& error) {
    if (IsDirectory(path)) return true;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            error = prefix + ": " + std::strerror(errno);
            return false;
        }
        pos = slash + 1;
    }
    if (!IsDirectory(path)) {
        error = path + ": exists and is not a folder";
        return false;
    }
    return true;
}

// Makes one folder of the recreated tree; a symbolic link in its place is
// not followed.
bool MakeTreeFolder(const std::string& path, std::string& error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + ": " + (err == EEXIST ? std::string("exists and is not a folder") : std::strerror(err));
    return false;
}

// The plug-in leaves no output for an erased file of size 0; the tool makes
// the empty file, stamped with the recorded write time.
bool MakeEmptyFile(const std::string& path, uint64_t writeTime) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    ::close(fd);
    std::string ignored;
    if (FormatFileTime(writeTime, 'T', ignored)) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(FileTimeToUnixSeconds(writeTime));
        times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return true;
}

// Why a local path cannot be written, when its nearest existing folder says
// so; empty otherwise.
std::string WhyNotWritable(std::string path) {
    for (int guard = 0; guard < 4096 && !path.empty(); ++guard) {
        size_t slash = path.rfind('/');
        path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT && path != "/" && path != ".") continue;
            return std::strerror(errno);
        }
        if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
        return ::access(path.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
    }
    return std::string();
}

std::string WriteFailure(const std::string& local) {
    std::string why = WhyNotWritable(local);
    std::string detail = why.empty() ? std::string() : " (" + why + ")";
    switch (ModulePlugin().Operation().Status()) {
        case kStatusTargetNotCreated: return local + ": the file could not be created" + detail;
        case kStatusFolderNotCreated: return local + ": its folder could not be created" + detail;
        case kStatusWriteFailed: return local + ": writing failed" + detail;
        default: return local + ": could not be written" + detail;
    }
}

enum class Outcome { Recovered, Failed, Refused, Stopped };

class Recoverer {
public:
    Recoverer(PluginHost& host, const Options& options) : host_(host), options_(options) {}

    Outcome Recover(const Item& item) {
        const std::string shown = JoinedPath(item.path);
        if (!created_.insert(item.local).second) {
            Fail(shown + ": its local name " + item.local + " is taken by another listed item; skipped");
            return Outcome::Failed;
        }
        bool refused = false;
        const uint64_t failedReads = platform::posix::FailedReadCount();
        int result = host_.GetFile(item.path, item.local, options_.force, refused);
        // The recovery writes zeros for what it could not read.
        const bool readFully = platform::posix::FailedReadCount() == failedReads;
        std::vector<std::string> messages = host_.TakeMessages();
        if (refused) {
            for (const std::string& message : messages) ReportError(message);
            return Outcome::Refused;
        }
        switch (result) {
            case wfx::FS_FILE_OK:
                if (item.entry.size == 0 && !Exists(item.local) && !MakeEmptyFile(item.local, item.entry.modified)) {
                    Fail(item.local + ": " + std::strerror(errno));
                    return Outcome::Failed;
                }
                ++recovered_;
                bytes_ += item.entry.size;
                if (item.shortened) ReportShortened(item.path, item.local);
                Record(item, readFully);
                if (options_.verbose) {
                    std::string line = Printable(shown) + " -> " + Printable(item.local) + "\n";
                    host_.Bar().Finish();
                    std::fwrite(line.data(), 1, line.size(), stdout);
                    std::fflush(stdout);
                }
                return Outcome::Recovered;
            case wfx::FS_FILE_EXISTS:
                Fail(item.local + ": exists (--force overwrites it)");
                return Outcome::Failed;
            case wfx::FS_FILE_USERABORT:
                if (StopRequested()) return Outcome::Stopped;
                Fail(shown + ": recovery stopped");
                return Outcome::Failed;
            case wfx::FS_FILE_READERROR:
                Fail(shown + ": reading the volume failed");
                if (Exists(item.local)) Record(item, false);
                return Outcome::Failed;
            case wfx::FS_FILE_WRITEERROR:
                Fail(WriteFailure(item.local));
                return Outcome::Failed;
            default:
                Fail(shown + ": could not be recovered");
                return Outcome::Failed;
        }
    }

    void Fail(const std::string& message) {
        ReportError(message);
        ++failed_;
    }

    // The evidence lists that each written file is added to; none by default.
    void SetEvidence(EvidenceLog* evidence) { evidence_ = evidence; }
    void Record(const Item& item, bool readFully) {
        std::string error;
        if (evidence_ != nullptr && !evidence_->Add(host_, item.path, item.entry, item.local, readFully, error)) Fail(error);
    }

    size_t Recovered() const { return recovered_; }
    size_t Failed() const { return failed_; }
    uint64_t Bytes() const { return bytes_; }

private:
    PluginHost& host_;
    const Options& options_;
    std::set<std::string> created_;
    size_t recovered_ = 0;
    size_t failed_ = 0;
    uint64_t bytes_ = 0;
    EvidenceLog* evidence_ = nullptr;
};

// Lists the tree below `base`, depth first, folders before their content.
// False when the user stopped.
bool CollectTree(PluginHost& host, const VolumePath& base, const std::string& localBase, bool overwrite,
                 bool found, std::vector<Item>& items, Recoverer& recoverer) {
    struct Frame {
        VolumePath folder;
        std::string local;
        std::vector<Entry> entries;
        size_t next = 0;
        // Local names of the folder's items: a shortened name takes none.
        std::set<std::string> taken;
    };
    std::vector<Frame> stack;
    auto open = [&](const VolumePath& folder, const std::string& local) -> bool {
        Frame frame{folder, local, {}, 0, {}};
        PluginHost::ListResult result = host.List(folder, frame.entries);
        if (result == PluginHost::ListResult::Stopped) return false;
        if (result == PluginHost::ListResult::Failed) {
            recoverer.Fail(JoinedPath(folder) + ": could not be listed");
            return true;
        }
        for (const Entry& e : frame.entries) frame.taken.insert(text::ToUtf8(e.name));
        stack.push_back(std::move(frame));
        return true;
    };
    if (!open(base, localBase)) return false;
    while (!stack.empty()) {
        if (StopRequested()) return false;
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        Item item;
        item.entry = top.entries[top.next++];
        item.path = top.folder;
        item.path.push_back(item.entry.name);
        // The files found by content come with a tree only when asked for.
        if (!found && item.entry.IsFolder() && host.IsFoundFolder(item.path)) continue;
        if (!IsSafeLocalName(item.entry.name)) {
            recoverer.Fail(JoinedPath(item.path) + ": not usable as a local name; skipped");
            continue;
        }
        item.local = FitLocal(top.local, item.entry.name, item.entry.IsFolder(), overwrite, top.taken, item.shortened);
        items.push_back(item);
        if (item.entry.IsFolder()) {
            if (stack.size() >= kMaxDepth) {
                recoverer.Fail(JoinedPath(item.path) + ": folders nest too deep; skipped");
                continue;
            }
            if (!open(item.path, item.local)) return false;
        }
    }
    return true;
}

// With --hash: the evidence lists in `folder`, under names that no item of
// the recovery takes.
bool OpenEvidence(const Options& options, const std::string& folder, const std::vector<Item>& items,
                  EvidenceLog& evidence, Recoverer& recoverer) {
    if (options.hash.empty()) return true;
    std::set<std::string> taken;
    for (const Item& item : items) taken.insert(item.local);
    std::string error;
    if (!evidence.Open(folder.empty() ? "/" : folder, options.hash, taken, options.force, error)) {
        ReportError(error);
        return false;
    }
    recoverer.SetEvidence(&evidence);
    return true;
}

void CloseEvidence(const Options& options, EvidenceLog& evidence, Recoverer& recoverer) {
    if (options.hash.empty()) return;
    std::string error;
    if (!evidence.Close(error)) {
        recoverer.Fail(error);
        return;
    }
    std::string line = "evidence: " + Printable(evidence.ManifestPath()) + ", " + Printable(evidence.RecordsPath()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

int Finish(const Options& options, const Recoverer& recoverer, bool stopped) {
    if (options.verbose) {
        std::printf("recovered %zu file(s), %llu bytes", recoverer.Recovered(),
                    static_cast<unsigned long long>(recoverer.Bytes()));
        if (recoverer.Failed() > 0) std::printf(", %zu failure(s)", recoverer.Failed());
        std::printf("\n");
        std::fflush(stdout);
    }
    if (stopped) {
        ReportError("stopped");
        return kExitStopped;
    }
    return recoverer.Failed() > 0 ? kExitFailure : kExitOk;
}

}  // namespace

int RunGet(const Options& options, PluginHost& host) {
    const bool destIsFolder = options.dest.back() == '/';
    const std::string dest = StripTrailingSlashes(Absolute(options.dest));
    // Nothing is written, not even a folder, to the device being read; and
    // the user learns it before a long scan.
    if (host.IsOnScannedDevice(dest)) {
        ReportError(options.dest + ": lies on " + host.Image() +
                    ", the device being recovered; choose a destination on another disk");
        return kExitFailure;
    }

    VolumePath base;
    Entry entry;
    bool isRoot = false;
    if (int status = ScanAndResolve(host, options.path, base, entry, isRoot)) return status;
    std::string error;

    Recoverer recoverer(host, options);
    ProgressBar& bar = host.Bar();

    if (isRoot || entry.IsFolder()) {
        if (!isRoot && !IsSafeLocalName(entry.name)) {
            ReportError(JoinedPath(base) + ": not usable as a local name");
            return kExitFailure;
        }
        if (Exists(dest) && !IsDirectory(dest)) {
            ReportError(options.dest + ": exists and is not a folder");
            return kExitFailure;
        }
        if (!MakeFolders(dest, error)) {
            ReportError(error);
            return kExitFailure;
        }
        std::string localRoot = dest;
        if (!isRoot) {
            std::set<std::string> taken;
            bool shortened = false;
            localRoot = FitLocal(dest, entry.name, true, options.force, taken, shortened);
            if (!MakeTreeFolder(localRoot, error)) {
                ReportError(error);
                return kExitFailure;
            }
            if (shortened) ReportShortened(base, localRoot);
        }
        std::vector<Item> items;
        if (!CollectTree(host, base, localRoot, options.force, options.found, items, recoverer)) {
            return Finish(options, recoverer, true);
        }

        EvidenceLog evidence;
        if (!OpenEvidence(options, dest, items, evidence, recoverer)) return kExitFailure;
        size_t files = 0;
        for (const Item& item : items) files += item.entry.IsFolder() ? 0 : 1;
        host.BeginOperation(base, wfx::FS_STATUS_OP_GET_MULTI);
        bar.Start("recovering");
        size_t done = 0;
        bool stopped = false;
        std::set<std::string> brokenFolders;
        for (const Item& item : items) {
            if (StopRequested()) {
                stopped = true;
                break;
            }
            // Below a folder that could not be made nothing can be written.
            std::string parent = item.local.substr(0, item.local.rfind('/'));
            if (brokenFolders.count(parent) != 0) {
                if (item.entry.IsFolder()) brokenFolders.insert(item.local);
                recoverer.Fail(JoinedPath(item.path) + ": skipped, its folder could not be made");
                continue;
            }
            if (item.entry.IsFolder()) {
                if (!MakeTreeFolder(item.local, error)) {
                    recoverer.Fail(error);
                    brokenFolders.insert(item.local);
                } else if (item.shortened) {
                    ReportShortened(item.path, item.local);
                }
                continue;
            }
            ++done;
            if (IsSymbolicLink(item.local)) {
                recoverer.Fail(item.local + ": is a symbolic link; not followed");
                continue;
            }
            bar.SetLabel(std::to_string(done) + "/" + std::to_string(files) + " " + JoinedPath(item.path));
            Outcome outcome = recoverer.Recover(item);
            if (outcome == Outcome::Refused) {
                // The plug-in refuses the destination for every file alike.
                bar.Finish();
                host.EndOperation(base, wfx::FS_STATUS_OP_GET_MULTI);
                return kExitFailure;
            }
            if (outcome == Outcome::Stopped) {
                stopped = true;
                break;
            }
        }
        bar.Finish();
        host.EndOperation(base, wfx::FS_STATUS_OP_GET_MULTI);
        CloseEvidence(options, evidence, recoverer);
        return Finish(options, recoverer, stopped || StopRequested());
    }

    // One file.
    std::string local = dest;
    bool shortened = false;
    std::set<std::string> taken;
    if (destIsFolder || IsDirectory(dest)) {
        if (!IsSafeLocalName(entry.name)) {
            ReportError(JoinedPath(base) + ": not usable as a local name; give DEST as a file name");
            return kExitFailure;
        }
        if (destIsFolder && !MakeFolders(dest, error)) {
            ReportError(error);
            return kExitFailure;
        }
        local = FitLocal(dest, entry.name, false, options.force, taken, shortened);
    } else if (dest.size() > PATH_MAX - 1 || dest.size() - dest.rfind('/') - 1 > NAME_MAX) {
        // A name given for the file is held to the same limits.
        const size_t slash = dest.rfind('/');
        local = FitLocal(slash == 0 ? "/" : dest.substr(0, slash), text::FromUtf8(dest.substr(slash + 1)), false,
                         options.force, taken, shortened);
    }
    VolumePath parent(base.begin(), base.end() - 1);
    host.BeginOperation(parent, wfx::FS_STATUS_OP_GET_SINGLE);
    bar.Start("recovering " + JoinedPath(base));
    Item item{base, entry, local, shortened};
    EvidenceLog evidence;
    if (!OpenEvidence(options, local.substr(0, local.rfind('/')), {item}, evidence, recoverer)) {
        host.EndOperation(parent, wfx::FS_STATUS_OP_GET_SINGLE);
        return kExitFailure;
    }
    Outcome outcome = recoverer.Recover(item);
    bar.Finish();
    host.EndOperation(parent, wfx::FS_STATUS_OP_GET_SINGLE);
    CloseEvidence(options, evidence, recoverer);
    if (outcome == Outcome::Refused) return kExitFailure;
    return Finish(options, recoverer, outcome == Outcome::Stopped);
}

}  // namespace cli
