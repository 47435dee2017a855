// The evidence lists of a recovery (get --hash): beside the recovered files,
// a manifest in the form sha256sum/md5sum -c reads, and one JSON record per
// file with its volume path, size, times, damage, condition and digest.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "tools/kestrova/digest.h"
#include "tools/kestrova/plugin_host.h"

namespace cli {

class EvidenceLog {
public:
    EvidenceLog() = default;
    ~EvidenceLog();
    EvidenceLog(const EvidenceLog&) = delete;
    EvidenceLog& operator=(const EvidenceLog&) = delete;

    // Creates the two lists in `folder`: kestrova.ALGORITHM and
    // kestrova.ALGORITHM.jsonl, or kestrova-2.ALGORITHM and so on when a name
    // is in `taken` (the local names the recovery will write) or, without
    // `force`, already exists. False with `error` when they cannot be made.
    bool Open(const std::string& folder, const std::string& algorithm, const std::set<std::string>& taken, bool force,
              std::string& error);

    // Records the file `local` (below the folder) as written for the volume
    // item `path`. `readFully` is false when a read of the image failed
    // during its recovery; a file shorter than the item is also marked
    // incomplete.
    // False with `error` when the file or the lists cannot be read or written.
    bool Add(PluginHost& host, const VolumePath& path, const Entry& entry, const std::string& local, bool readFully,
             std::string& error);

    // Flushes and closes the lists; false with `error` on a write failure.
    bool Close(std::string& error);

    const std::string& ManifestPath() const { return manifestPath_; }
    const std::string& RecordsPath() const { return recordsPath_; }

    // A manifest line: the digest, two spaces and the name; a name with a
    // backslash, line feed or carriage return is escaped and the line
    // begins with a backslash, as sha256sum writes it.
    static std::string ManifestLine(const std::string& hex, const std::string& name);

private:
    std::string folder_;
    std::string algorithm_;
    std::string manifestPath_;
    std::string recordsPath_;
    std::FILE* manifest_ = nullptr;
    std::FILE* records_ = nullptr;
};

}  // namespace cli
