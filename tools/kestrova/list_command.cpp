// kestrova ls: what the plug-in's listing shows, as a table or as JSON lines.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kestrova/commands.h"
#include "tools/kestrova/format.h"
#include "tools/kestrova/plugin_host.h"
#include "tools/kestrova/progress.h"

namespace cli {
namespace {

// Folders nest at most this deep below the listed one; the scanner breaks
// cycles, this only bounds the walk should a tree still be absurd.
constexpr size_t kMaxDepth = 4096;

// Appends a time as JSON: a quoted text, or null.
void AppendJsonTime(uint64_t time, std::string& text, std::string& line) {
    if (FormatFileTime(time, 'T', text)) {
        line += '"';
        line += text;
        line += '"';
    } else {
        line += "null";
    }
}

std::string TimeOrDash(uint64_t time) {
    std::string text;
    return FormatFileTime(time, ' ', text) ? text : "-";
}

// The text of a listed folder, made once for all its entries: its path from
// the volume root and from the listed folder, each followed by '/' unless
// empty, in the form the output needs.
struct FolderText {
    std::string path;   // JSON-escaped, without quotes
    std::string shown;  // printable
};

FolderText TextOf(const VolumePath& folder, size_t baseDepth, bool json) {
    FolderText t;
    if (json) {
        std::string joined = JoinedPath(folder);
        if (!joined.empty()) {
            std::string quoted = JsonString(joined + "/");
            t.path = quoted.substr(1, quoted.size() - 2);
        }
    } else if (folder.size() > baseDepth) {
        t.shown = Printable(JoinedPath(VolumePath(folder.begin() + static_cast<long>(baseDepth), folder.end())) + "/");
    }
    return t;
}

class EntryPrinter {
public:
    explicit EntryPrinter(bool json) : json_(json) {}

    void Print(const FolderText& folder, const Entry& entry) {
        line_.clear();
        std::string name = text::ToUtf8(entry.name);
        if (json_) {
            std::string quoted = JsonString(name);
            line_ += "{\"path\": \"";
            line_ += folder.path;
            line_.append(quoted, 1, std::string::npos);
            line_ += ", \"name\": ";
            line_ += quoted;
            line_ += entry.IsFolder() ? ", \"dir\": true" : ", \"dir\": false";
            line_ += entry.IsErased() ? ", \"erased\": true" : ", \"erased\": false";
            line_ += ", \"size\": ";
            line_ += std::to_string(entry.IsFolder() ? 0 : entry.size);
            line_ += ", \"attributes\": ";
            line_ += std::to_string(entry.attributes);
            line_ += ", \"created\": ";
            AppendJsonTime(entry.created, time_, line_);
            line_ += ", \"modified\": ";
            AppendJsonTime(entry.modified, time_, line_);
            line_ += ", \"accessed\": ";
            AppendJsonTime(entry.accessed, time_, line_);
            line_ += "}\n";
        } else {
            if (!headerDone_) {
                std::printf("%-6s  %-5s  %13s  %-19s  %-19s  %-19s  %s\n", "STATUS", "ATTR", "SIZE", "MODIFIED",
                            "CREATED", "ACCESSED", "NAME");
                headerDone_ = true;
            }
            char fixed[160];
            std::snprintf(fixed, sizeof(fixed), "%-6s  %-5s  %13s  %-19s  %-19s  %-19s  ",
                          entry.IsErased() ? "erased" : "exists", AttributeText(entry.attributes).c_str(),
                          entry.IsFolder() ? "-" : std::to_string(entry.size).c_str(),
                          TimeOrDash(entry.modified).c_str(), TimeOrDash(entry.created).c_str(),
                          TimeOrDash(entry.accessed).c_str());
            line_ = fixed;
            line_ += folder.shown;
            line_ += Printable(name);
            if (entry.IsFolder()) line_ += '/';
            line_ += '\n';
        }
        std::fwrite(line_.data(), 1, line_.size(), stdout);
    }

private:
    bool json_;
    bool headerDone_ = false;
    std::string line_;
    std::string time_;
};

}  // namespace

int RunList(const Options& options, PluginHost& host) {
    VolumePath base;
    Entry entry;
    bool isRoot = false;
    if (int status = ScanAndResolve(host, options.path, base, entry, isRoot)) return status;
    EntryPrinter printer(options.json);
    if (!isRoot && !entry.IsFolder()) {
        VolumePath parent(base.begin(), base.end() - 1);
        printer.Print(TextOf(parent, parent.size(), options.json), entry);
        return kExitOk;
    }

    struct Frame {
        VolumePath folder;
        FolderText text;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    int status = kExitOk;
    std::vector<Frame> stack;
    auto open = [&](const VolumePath& folder) -> bool {
        Frame frame;
        frame.folder = folder;
        frame.text = TextOf(folder, base.size(), options.json);
        PluginHost::ListResult result = host.List(folder, frame.entries);
        if (result == PluginHost::ListResult::Stopped) return false;
        if (result == PluginHost::ListResult::Failed) {
            ReportError((folder.empty() ? std::string("/") : JoinedPath(folder)) + ": could not be listed");
            status = kExitFailure;
            return true;
        }
        stack.push_back(std::move(frame));
        return true;
    };
    if (!open(base)) {
        ReportError("stopped");
        return kExitStopped;
    }
    while (!stack.empty()) {
        if (StopRequested()) {
            ReportError("stopped");
            return kExitStopped;
        }
        Frame& top = stack.back();
        if (top.next >= top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& item = top.entries[top.next++];
        printer.Print(top.text, item);
        if (options.recursive && item.IsFolder()) {
            VolumePath path = top.folder;
            path.push_back(item.name);
            if (stack.size() >= kMaxDepth) {
                ReportError(JoinedPath(path) + ": folders nest too deep; not listed");
                status = kExitFailure;
                continue;
            }
            if (!open(path)) {
                ReportError("stopped");
                return kExitStopped;
            }
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
