#include "recovery/recovery_jobs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/paths.h"
#include "base/fs_operation.h"
#include "base/wfx.h"
#include "model/content_reader.h"
#include "model/file_system.h"
#include "platform/files.h"
#include "recovery/file_writer.h"

namespace local_paths {

size_t LastSeparator(const WString& path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (platform::IsPathSeparator(path[i - 1])) return i - 1;
    }
    return WString::npos;
}

WString RemoveFileSpec(const WString& path) {
    size_t sep = LastSeparator(path);
    if (sep == WString::npos) return WString();
    // A separator that ends the root stays: "D:\x" -> "D:\", "/x" -> "/".
    if (sep == 0 || (sep == 2 && path[1] == u':')) return path.substr(0, sep + 1);
    return path.substr(0, sep);
}

WString LastComponent(const WString& path) {
    size_t sep = LastSeparator(path);
    return sep == WString::npos ? path : path.substr(sep + 1);
}

WString Join(const WString& folder, const WString& name) {
    if (folder.empty() || platform::IsPathSeparator(folder.back())) return folder + name;
    return folder + platform::PathSeparator() + name;
}

bool EnsureFolder(const WString& folder) {
    bool exists = false;
    if (platform::CreateFolder(folder, exists) || exists) return true;
    std::vector<size_t> ends;  // where each component ends
    size_t i = 0;
    while (i < folder.size()) {
        while (i < folder.size() && platform::IsPathSeparator(folder[i])) ++i;
        size_t start = i;
        while (i < folder.size() && !platform::IsPathSeparator(folder[i])) ++i;
        if (i > start) ends.push_back(i);
    }
    // The first component of a drive path ("D:") and the server and share of
    // a network path ("\\server\share") are never created.
    size_t skip = 0;
    if (folder.size() >= 2 && folder[1] == u':') {
        skip = 1;
    } else if (folder.size() >= 2 && platform::IsPathSeparator(folder[0]) && platform::IsPathSeparator(folder[1])) {
        skip = 2;
    }
    for (size_t k = skip; k < ends.size(); ++k) {
        if (!platform::CreateFolder(folder.substr(0, ends[k]), exists) && !exists) return false;
    }
    return true;
}

// A name longer than the destination takes is written shortened
// (paths::FittedName), and the rest of the path stays as it is. Candidates
// go up to " (kMaxFitted)"; past that the long name is left for the
// creation to refuse.
constexpr uint32_t kMaxFitted = 1000;

// Every name on the folder path that is too long, shortened. The first
// candidate that is missing or already a folder is taken, so that all files
// of one folder, recovered one by one, land in the same shortened folder.
WString FittedFolder(const WString& folder) {
    const platform::LocalNameLimits limits = platform::NameLimits(folder);
    WString out;
    size_t i = 0;
    while (i < folder.size()) {
        const size_t start = i;
        while (i < folder.size() && !platform::IsPathSeparator(folder[i])) ++i;
        WString name = folder.substr(start, i - start);
        if (paths::UnitLength(name, limits.units) > limits.name) {
            for (uint32_t n = 0; n <= kMaxFitted; ++n) {
                WString candidate = paths::FittedName(name, limits.name, limits.units, n, true);
                if (candidate.empty()) break;
                if (!platform::PathExists(out + candidate) || platform::IsFolder(out + candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        out += name;
        while (i < folder.size() && platform::IsPathSeparator(folder[i])) out += folder[i++];
    }
    return out;
}

// `name` in `folder`, shortened when it is longer than a name may be or
// would make the path longer than a path may be; the first candidate that
// names nothing yet is taken, so nothing already there is replaced by a
// name the user never gave.
WString FittedFileName(const WString& folder, const WString& name) {
    const platform::LocalNameLimits limits = platform::NameLimits(folder);
    const bool joined = !folder.empty() && !platform::IsPathSeparator(folder.back());
    const size_t used = paths::UnitLength(folder, limits.units) + (joined ? 1 : 0);
    // A folder too long by itself is refused when it is made.
    if (limits.filePath <= used) return name;
    const size_t limit = std::min(limits.name, limits.filePath - used);
    if (paths::UnitLength(name, limits.units) <= limit) return name;
    for (uint32_t n = 0; n <= kMaxFitted; ++n) {
        WString candidate = paths::FittedName(name, limit, limits.units, n, false);
        if (candidate.empty()) break;
        if (!platform::PathExists(Join(folder, candidate))) return candidate;
    }
    return name;
}

}  // namespace local_paths

namespace {

// One output file of a recovery.
class RecoveryJob {
public:
    RecoveryJob(const WString& folder, const WString& fileName, std::shared_ptr<IFileContentReader> reader)
        : folder_(folder), fileName_(fileName), reader_(std::move(reader)) {}

    bool Prepare(IFsOperation* operation) {
        if (!local_paths::EnsureFolder(folder_)) {
            operation->SetStatus(kStatusFolderNotCreated);
            return false;
        }
        target_ = local_paths::Join(folder_, fileName_);
        // The operation may rename the target; a bound keeps a confused
        // answer from looping forever.
        for (int attempt = 0; platform::PathExists(target_); ++attempt) {
            int answer = attempt < 1000 ? operation->ResolveExistingTarget(target_, fileName_) : -1;
            if (answer == 0) {
                platform::ClearAttributes(target_);
                break;
            }
            if (answer != 1) {
                operation->SetStatus(kStatusUserAbort);
                return false;
            }
            target_ = local_paths::Join(folder_, fileName_);
        }
        if (!target_.empty() && writer_.Open(target_)) {
            writer_.Presize(reader_->GetFile()->GetSize());
            return true;
        }
        operation->SetStatus(kStatusTargetNotCreated);
        return false;
    }

    bool Run(double base, double step, IFsOperation* operation) {
        IFsObject* file = reader_->GetFile();
        bool ok = reader_->ReadContent(&writer_, base, step);
        // What the writer still holds must reach the file too.
        if (!writer_.Flush() && ok) {
            operation->SetStatus(kStatusWriteFailed);
            ok = false;
        }
        // An output that was not finished (a failed write, a stop by the
        // user) never looks recovered: it keeps the bytes that reached the
        // disk, cut there rather than left at the full size it was given
        // beforehand, and the time it was written at.
        const bool finished = ok && !writer_.HasFailed();
        if (!finished) writer_.CutToWritten();
        bool wroteNothing = writer_.WrittenBytes() == 0;
        writer_.Close();
        if (file->GetSize() == 0 || wroteNothing) {
            // No empty output stays behind.
            platform::DeleteLocalFile(target_);
        } else if (finished) {
            platform::SetFileTimes(target_, file->GetCreationTime(), file->GetWriteTime());
        }
        return ok;
    }

private:
    WString folder_;
    WString fileName_;
    WString target_;
    CFileWriter writer_;
    std::shared_ptr<IFileContentReader> reader_;
};

}  // namespace

bool WriteRecoveredOutputs(const ContentReaders& readers, const WString& localName, IFsOperation* operation) {
    const WString folder = local_paths::FittedFolder(local_paths::RemoveFileSpec(localName));
    const WString last = local_paths::LastComponent(localName);
    const WString extension = last.substr(paths::FindExtension(last));
    const WString base = last.substr(0, last.size() - extension.size());
    const double step = readers.empty() ? 0.0 : 1.0 / double(readers.size());
    double progress = 0.0;
    bool result = false;
    for (size_t i = 0; i < readers.size(); ++i) {
        WString name = i == 0 ? last
                              : base + operation->GetSpecialName(kSpecialVariant) +
                                    text::Decimal3(static_cast<uint32_t>(i)) + extension;
        RecoveryJob job(folder, local_paths::FittedFileName(folder, name), readers[i]);
        if (job.Prepare(operation)) result = job.Run(progress, step, operation);
        if (!result) break;
        progress += step;
    }
    return result;
}

int RecoverObject(IFsObject* object, IFileSystem* fs, IFsOperation* operation, const WString& targetPath) {
    if (operation == nullptr) return wfx::FS_FILE_NOTFOUND;
    // The scan the lookup needed was cancelled.
    if (operation->IsAborted()) return wfx::FS_FILE_USERABORT;
    if (object != nullptr && !object->IsDirectory() && fs != nullptr) {
        ContentReaders readers = fs->GetContentReaders(object);
        if (WriteRecoveredOutputs(readers, targetPath, operation)) {
            return operation->Progress(1.0) ? wfx::FS_FILE_OK : wfx::FS_FILE_USERABORT;
        }
    }
    return operation->IsAborted() ? wfx::FS_FILE_USERABORT : wfx::FS_FILE_NOTFOUND;
}
