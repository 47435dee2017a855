/*
 * Keeps the two lists that document a recovery. Open settles on a pair of free names and creates
 * both files. Add reads a recovered file back, digests it, asks the drive for its damage and
 * condition, and appends a line to the manifest and a record to the JSON list. Close forces both
 * to disk and reports the first failure. Add must come after the local file is fully written,
 * since it digests what is there at that moment.
 */
#include "tools/kestrova/evidence.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/file_system.h"
#include "model/fs_object.h"
#include "model/recoverability.h"
#include "tools/kestrova/format.h"
#include "plugin/drive.h"

namespace cli {
namespace {

std::string JsonTime(uint64_t time) {
    std::string text;
    return FormatFileTime(time, 'T', text) ? JsonString(text) : "null";
}

// Creates `path` for writing; without `force` only when it does not exist.
// A symbolic link in its place is never followed.
std::FILE* Create(const std::string& path, bool force) {
    // O_EXCL makes the system refuse a file that appeared after Open's own check for existing
    // names.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (force ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) ::close(fd);
    return file;
}

// lstat looks at the link itself, so a symbolic link that points to nothing still counts as
// existing.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// A write failure found here is lost; a caller that wants to know must call Close first.
EvidenceLog::~EvidenceLog() {
    std::string ignored;
    Close(ignored);
}

// The leading backslash tells the checker that the name is escaped. A name made of a, a line feed
// and b is written as a\nb, so it stays on one line and cannot pass for a second entry.
std::string EvidenceLog::ManifestLine(const std::string& hex, const std::string& name) {
    std::string escaped;
    bool special = false;
    for (char c : name) {
        switch (c) {
            case '\\': escaped += "\\\\"; special = true; break;
            case '\n': escaped += "\\n"; special = true; break;
            case '\r': escaped += "\\r"; special = true; break;
            default: escaped += c;
        }
    }
    return (special ? "\\" : "") + hex + "  " + escaped + "\n";
}

bool EvidenceLog::Open(const std::string& folder, const std::string& algorithm, const std::set<std::string>& taken,
                       bool force, std::string& error) {
    folder_ = folder == "/" ? "" : folder;
    algorithm_ = algorithm;
    for (int n = 1; n <= 1000; ++n) {
        std::string stem = folder_ + "/kestrova" + (n == 1 ? std::string() : "-" + std::to_string(n)) + "." + algorithm;
        std::string manifest = stem;
        std::string records = stem + ".jsonl";
        // Checked even with `force`, which may replace old lists but not a file this recovery
        // writes. Both names must be free, so the two lists always share a stem.
        if (taken.count(manifest) || taken.count(records)) continue;
        if (!force && (Exists(manifest) || Exists(records))) continue;
        manifest_ = Create(manifest, force);
        if (manifest_ == nullptr) {
            error = manifest + ": " + std::strerror(errno);
            return false;
        }
        records_ = Create(records, force);
        if (records_ == nullptr) {
            error = records + ": " + std::strerror(errno);
            // Undoes the manifest so that no half pair is left. The error text is built first,
            // because these calls may change errno.
            std::fclose(manifest_);
            manifest_ = nullptr;
            ::unlink(manifest.c_str());
            return false;
        }
        manifestPath_ = manifest;
        recordsPath_ = records;
        return true;
    }
    error = folder + ": no free name for the evidence lists (kestrova." + algorithm + " and the next 999 are taken)";
    return false;
}

bool EvidenceLog::Add(PluginHost& host, const VolumePath& path, const Entry& entry, const std::string& local,
                      bool readFully, std::string& error) {
    if (manifest_ == nullptr) return true;
    // The name as written, relative to the lists' folder.
    std::string name = local.compare(0, folder_.size() + 1, folder_ + "/") == 0 ? local.substr(folder_.size() + 1) : local;
    // The digest is taken from the file on disk, not from the data that was meant for it, so it
    // describes what a later check will read.
    int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = local + ": cannot be read back for its digest: " + std::strerror(errno);
        return false;
    }
    std::unique_ptr<Digest> digest = Digest::Named(algorithm_);
    std::vector<char> buffer(1 << 20);
    uint64_t written = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = local + ": cannot be read back for its digest: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        digest->Update(buffer.data(), static_cast<size_t>(n));
        written += static_cast<uint64_t>(n);
    }
    ::close(fd);
    const std::string hex = digest->HexFinish();

    // Both stay a bare JSON null when the drive or the item is not found; damage also does when
    // its figure is above 100.
    std::string damage = "null";
    std::string condition = "null";
    if (CDriveInfo* drive = host.Drive()) {
        IFileSystem* fs = drive->FileSystem();
        IFsObject* object = fs != nullptr ? drive->FindObject(host.HostPath(path), false) : nullptr;
        std::shared_ptr<FileProperties> properties = object != nullptr ? fs->GetFileProperties(object) : nullptr;
        if (properties != nullptr && properties->damage <= 100) damage = std::to_string(properties->damage);
        // What the clusters hold now, as `ls --condition` says it (erased
        // files and files found by content).
        IRecoverability* recoverability = drive->Recoverability();
        const char* key = object != nullptr && recoverability != nullptr
                              ? ConditionKey(recoverability->Condition(object))
                              : "";
        if (*key != 0) condition = JsonString(key);
    }
    // 900 bytes written of 1000 is incomplete even if no read failed; a file longer than the item
    // still counts as complete.
    const bool complete = readFully && written >= entry.size;
    std::string record = "{\"path\": " + JsonString(JoinedPath(path)) + ", \"file\": " + JsonString(name) +
                         ", \"size\": " + std::to_string(entry.size) + ", \"written\": " + std::to_string(written) +
                         ", \"complete\": " + (complete ? "true" : "false") +
                         ", \"created\": " + JsonTime(entry.created) + ", \"modified\": " + JsonTime(entry.modified) +
                         ", \"accessed\": " + JsonTime(entry.accessed) + ", \"damage\": " + damage + ", \"condition\": " + condition + ", " +
                         JsonString(algorithm_) + ": " + JsonString(hex) + "}\n";
    std::string line = ManifestLine(hex, name);
    // These writes are buffered, so a full disk may show up only in Close.
    if (std::fwrite(line.data(), 1, line.size(), manifest_) != line.size() ||
        std::fwrite(record.data(), 1, record.size(), records_) != record.size()) {
        error = manifestPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool EvidenceLog::Close(std::string& error) {
    bool ok = true;
    // The loop holds pointers to the members, so setting *file to null clears the member itself
    // and a second Close, such as the destructor's, finds nothing to do.
    for (auto [file, path] : {std::pair{&manifest_, &manifestPath_}, std::pair{&records_, &recordsPath_}}) {
        if (*file == nullptr) continue;
        // fflush hands the buffered data to the system and fsync then sends it to the disk; in the
        // other order fsync would miss it.
        if (std::fflush(*file) != 0 || ::fsync(::fileno(*file)) != 0) {
            if (ok) error = *path + ": " + std::strerror(errno);
            ok = false;
        }
        // The file is closed even after a failed flush, and `ok` keeps the first error from being
        // overwritten.
        if (std::fclose(*file) != 0 && ok) {
            error = *path + ": " + std::strerror(errno);
            ok = false;
        }
        *file = nullptr;
    }
    return ok;
}

}  // namespace cli
