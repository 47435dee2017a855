// kestrova ls: what the plug-in's listing shows, as a table or as JSON lines.
#include <charconv>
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

// Appends the JSON form of a name without its quotes. Names of printable
// ASCII without '"' and '\\' (nearly all) are copied as they are; any
// other goes through UTF-8 and JsonString, which the result then equals.
void AppendJsonName(const WString& name, std::string& line) {
    const size_t start = line.size();
    for (char16_t c : name) {
        if (c < 0x20 || c >= 0x7F || c == u'"' || c == u'\\') {
            line.resize(start);
            std::string quoted = JsonString(text::ToUtf8(name));
            line.append(quoted, 1, quoted.size() - 2);
            return;
        }
        line.push_back(static_cast<char>(c));
    }
}

void AppendNumber(uint64_t value, std::string& line) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    line.append(digits, end);
}

class EntryPrinter {
public:
    explicit EntryPrinter(bool json) : json_(json) {}
    ~EntryPrinter() { Flush(); }
    EntryPrinter(const EntryPrinter&) = delete;
    EntryPrinter& operator=(const EntryPrinter&) = delete;

    void Print(const FolderText& folder, const Entry& entry) {
        if (json_) {
            out_ += "{\"path\": \"";
            out_ += folder.path;
            const size_t nameAt = out_.size();
            AppendJsonName(entry.name, out_);
            const size_t nameEnd = out_.size();
            out_ += "\", \"name\": \"";
            out_.append(out_, nameAt, nameEnd - nameAt);
            out_ += entry.IsFolder() ? "\", \"dir\": true" : "\", \"dir\": false";
            out_ += entry.IsErased() ? ", \"erased\": true" : ", \"erased\": false";
            out_ += ", \"size\": ";
            AppendNumber(entry.IsFolder() ? 0 : entry.size, out_);
            out_ += ", \"attributes\": ";
            AppendNumber(entry.attributes, out_);
            out_ += ", \"created\": ";
            AppendJsonTime(entry.created, time_, out_);
            out_ += ", \"modified\": ";
            AppendJsonTime(entry.modified, time_, out_);
            out_ += ", \"accessed\": ";
            AppendJsonTime(entry.accessed, time_, out_);
            out_ += "}\n";
        } else {
            if (!headerDone_) {
                char header[160];
                std::snprintf(header, sizeof(header), "%-6s  %-5s  %13s  %-19s  %-19s  %-19s  %s\n", "STATUS", "ATTR",
                              "SIZE", "MODIFIED", "CREATED", "ACCESSED", "NAME");
                out_ += header;
                headerDone_ = true;
            }
            std::string name = text::ToUtf8(entry.name);
            char fixed[160];
            std::snprintf(fixed, sizeof(fixed), "%-6s  %-5s  %13s  %-19s  %-19s  %-19s  ",
                          entry.IsErased() ? "erased" : "exists", AttributeText(entry.attributes).c_str(),
                          entry.IsFolder() ? "-" : std::to_string(entry.size).c_str(),
                          TimeOrDash(entry.modified).c_str(), TimeOrDash(entry.created).c_str(),
                          TimeOrDash(entry.accessed).c_str());
            out_ += fixed;
            out_ += folder.shown;
            out_ += Printable(name);
            if (entry.IsFolder()) out_ += '/';
            out_ += '\n';
        }
        if (out_.size() >= kBlockBytes) Flush();
    }

    // Hands what is gathered to standard output (also before a message on
    // standard error, so that both keep their order on one terminal).
    void Flush() {
        if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

private:
    // Lines are gathered and written in blocks of about this size.
    static constexpr size_t kBlockBytes = 256 * 1024;

    bool json_;
    bool headerDone_ = false;
    std::string out_;
    std::string time_;
};

}  // namespace

int RunList(const Options& options, PluginHost& host) {
    VolumePath base;
    Entry entry;
    bool isRoot = false;
    if (int status = ScanAndResolve(host, options.path, base, entry, isRoot)) return status;
    EntryPrinter printer(options.json);
    auto report = [&](const std::string& message) {
        printer.Flush();
        ReportError(message);
    };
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
            report((folder.empty() ? std::string("/") : JoinedPath(folder)) + ": could not be listed");
            status = kExitFailure;
            return true;
        }
        stack.push_back(std::move(frame));
        return true;
    };
    if (!open(base)) {
        report("stopped");
        return kExitStopped;
    }
    while (!stack.empty()) {
        if (StopRequested()) {
            report("stopped");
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
                report(JoinedPath(path) + ": folders nest too deep; not listed");
                status = kExitFailure;
                continue;
            }
            if (!open(path)) {
                report("stopped");
                return kExitStopped;
            }
        }
    }
    printer.Flush();
    std::fflush(stdout);
    return status;
}

}  // namespace cli
