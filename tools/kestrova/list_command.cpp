// kestrova ls: what the plug-in's listing shows, as a table or as JSON lines.
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/recoverability.h"
#include "tools/kestrova/commands.h"
#include "tools/kestrova/format.h"
#include "tools/kestrova/plugin_host.h"
#include "tools/kestrova/progress.h"
#include "plugin/drive.h"

namespace cli {
namespace {

// Folders nest at most this deep below the listed one; the scanner breaks
// cycles, this only bounds the walk should a tree still be absurd.
constexpr size_t kMaxDepth = 4096;
// How many entries ahead a listing tells the recoverability it assesses.
constexpr size_t kAssessAhead = 64;

// The JSON form of times, a quoted text or null. Times of one volume come
// in bursts of the same second, and a time is written to the second, so the
// text of the last second written is kept.
class JsonTimes {
public:
    void Append(uint64_t time, std::string& line) {
        if (time == kFileTimeZero || time == kFileTimeNone) {
            line += "null";
            return;
        }
        const uint64_t second = time / kTicksPerSecond;
        if (!haveLast_ || second != lastSecond_) {
            std::string text;
            last_ = FormatFileTime(time, 'T', text) ? '"' + text + '"' : "null";
            lastSecond_ = second;
            haveLast_ = true;
        }
        line += last_;
    }

private:
    bool haveLast_ = false;
    uint64_t lastSecond_ = 0;
    std::string last_;
};

std::string TimeOrDash(uint64_t time) {
    std::string text;
    return FormatFileTime(time, ' ', text) ? text : "-";
}

// The three forms of a listing.
enum class Style { Table, Json, Body };

// A name or path in a body file: its fields are split at '|', so that and
// the control characters become '^'.
std::string BodyText(const std::string& utf8) {
    std::string out = utf8;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '|') c = '^';
    }
    return out;
}

// A body file's time: seconds since 1970 of the time the volume records,
// 0 when it records none.
int64_t BodyTime(uint64_t time) {
    std::string ignored;
    if (!FormatFileTime(time, 'T', ignored)) return 0;
    int64_t seconds = FileTimeToUnixSeconds(time);
    return seconds > 0 ? seconds : 0;
}

// The text of a listed folder, made once for all its entries: its path from
// the volume root and from the listed folder, each followed by '/' unless
// empty, in the form the output needs.
struct FolderText {
    std::string path;   // JSON-escaped, without quotes; for a body file, from the root with a leading '/'
    std::string shown;  // printable
};

FolderText TextOf(const VolumePath& folder, size_t baseDepth, Style style) {
    FolderText t;
    if (style == Style::Body) {
        t.path = "/";
        for (const WString& name : folder) t.path += BodyText(text::ToUtf8(name)) + "/";
    } else if (style == Style::Json) {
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
    EntryPrinter(Style style, bool condition) : style_(style), condition_(condition) {}
    ~EntryPrinter() { Flush(); }
    EntryPrinter(const EntryPrinter&) = delete;
    EntryPrinter& operator=(const EntryPrinter&) = delete;

    void Print(const FolderText& folder, const Entry& entry) {
        if (style_ == Style::Body) {
            // MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime, as
            // the timeline tools read it; an erased item is marked
            // "(deleted)" after its name. The listing carries no inode
            // number and no change time: both are 0.
            out_ += "0|";
            out_ += folder.path;
            out_ += BodyText(text::ToUtf8(entry.name));
            if (entry.IsErased()) out_ += " (deleted)";
            const bool readOnly = (entry.attributes & 1) != 0;
            out_ += entry.IsFolder() ? (readOnly ? "|0|d/dr-xr-xr-x|0|0|" : "|0|d/drwxrwxrwx|0|0|")
                                     : (readOnly ? "|0|r/rr-xr-xr-x|0|0|" : "|0|r/rrwxrwxrwx|0|0|");
            AppendNumber(entry.IsFolder() ? 0 : entry.size, out_);
            for (int64_t time : {BodyTime(entry.accessed), BodyTime(entry.modified), int64_t(0), BodyTime(entry.created)}) {
                out_ += '|';
                AppendNumber(static_cast<uint64_t>(time), out_);
            }
            out_ += '\n';
        } else if (style_ == Style::Json) {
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
            times_.Append(entry.created, out_);
            out_ += ", \"modified\": ";
            times_.Append(entry.modified, out_);
            out_ += ", \"accessed\": ";
            times_.Append(entry.accessed, out_);
            out_ += ", \"damage\": ";
            if (entry.damage < 0) {
                out_ += "null";
            } else {
                AppendNumber(static_cast<uint64_t>(entry.damage), out_);
            }
            if (condition_) {
                out_ += entry.condition.empty() ? ", \"condition\": null" : ", \"condition\": \"" + entry.condition + '"';
                out_ += ", \"taken_by\": [";
                for (size_t i = 0; i < entry.takenBy.size(); ++i) {
                    if (i != 0) out_ += ", ";
                    out_ += JsonString(entry.takenBy[i]);
                }
                out_ += ']';
            }
            out_ += "}\n";
        } else {
            if (!headerDone_) {
                char header[200];
                std::snprintf(header, sizeof(header), "%-6s  %-5s  %13s  %6s  %s%-19s  %-19s  %-19s  %s%s\n", "STATUS",
                              "ATTR", "SIZE", "DAMAGE", condition_ ? "CONDITION    " : "", "MODIFIED", "CREATED",
                              "ACCESSED", "NAME", condition_ ? "  TAKEN BY" : "");
                out_ += header;
                headerDone_ = true;
            }
            std::string name = text::ToUtf8(entry.name);
            char fixed[200];
            const std::string damage = entry.damage < 0 ? "-" : std::to_string(entry.damage) + "%";
            char condition[32] = "";
            if (condition_) {
                std::snprintf(condition, sizeof(condition), "%-11s  ",
                              entry.condition.empty() ? "-" : entry.condition.c_str());
            }
            std::snprintf(fixed, sizeof(fixed), "%-6s  %-5s  %13s  %6s  %s%-19s  %-19s  %-19s  ",
                          entry.IsErased() ? "erased" : "exists", AttributeText(entry.attributes).c_str(),
                          entry.IsFolder() ? "-" : std::to_string(entry.size).c_str(), damage.c_str(), condition,
                          TimeOrDash(entry.modified).c_str(), TimeOrDash(entry.created).c_str(),
                          TimeOrDash(entry.accessed).c_str());
            out_ += fixed;
            out_ += folder.shown;
            out_ += Printable(name);
            if (entry.IsFolder()) out_ += '/';
            if (condition_) {
                out_ += "  ";
                if (entry.takenBy.empty()) out_ += '-';
                for (size_t i = 0; i < entry.takenBy.size(); ++i) {
                    if (i != 0) out_ += ", ";
                    out_ += Printable(entry.takenBy[i]);
                }
            }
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

    Style style_;
    bool condition_;
    bool headerDone_ = false;
    std::string out_;
    JsonTimes times_;
};

// The lines of a listing, formatted and written on a thread of their own
// while the walk goes on: the walk hands over entries in batches. Where no
// thread can be had, each entry is printed when it is handed over.
class BehindPrinter {
public:
    BehindPrinter(Style style, bool condition) : printer_(style, condition) {
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            direct_ = true;
        }
    }
    ~BehindPrinter() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            SubmitLocked();
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    BehindPrinter(const BehindPrinter&) = delete;
    BehindPrinter& operator=(const BehindPrinter&) = delete;

    void Print(const std::shared_ptr<const FolderText>& folder, Entry&& entry) {
        if (direct_) {
            printer_.Print(*folder, entry);
            return;
        }
        if (batch_.folders.empty() || batch_.folders.back() != folder) batch_.folders.push_back(folder);
        batch_.items.push_back({batch_.folders.size() - 1, std::move(entry)});
        if (batch_.items.size() < kBatchEntries) return;
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return queue_.size() < kBatchesAhead; });
        SubmitLocked();
        changed_.notify_all();
    }

    // Everything handed over is on standard output once this returns (also
    // before a message on standard error, so that both keep their order).
    void Flush() {
        if (direct_) {
            printer_.Flush();
            std::fflush(stdout);
            return;
        }
        std::unique_lock<std::mutex> guard(lock_);
        SubmitLocked();
        ++flushesWanted_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return flushesDone_ == flushesWanted_; });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    struct Batch {
        std::vector<std::shared_ptr<const FolderText>> folders;
        std::vector<std::pair<size_t, Entry>> items;  // folder's place, entry
    };

    // Queues the batch being filled; the lock is held.
    void SubmitLocked() {
        if (batch_.items.empty()) return;
        queue_.push_back(std::move(batch_));
        batch_ = Batch();
    }

    void Work() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return !queue_.empty() || closing_ || flushesWanted_ != flushesDone_; });
            if (!queue_.empty()) {
                Batch batch = std::move(queue_.front());
                queue_.pop_front();
                guard.unlock();
                changed_.notify_all();
                try {
                    for (const auto& item : batch.items) printer_.Print(*batch.folders[item.first], item.second);
                } catch (...) {
                    guard.lock();
                    if (!failure_) failure_ = std::current_exception();
                    continue;
                }
                guard.lock();
                continue;
            }
            if (flushesWanted_ != flushesDone_) {
                printer_.Flush();
                std::fflush(stdout);
                flushesDone_ = flushesWanted_;
                changed_.notify_all();
                continue;
            }
            if (closing_) break;
        }
        guard.unlock();
        printer_.Flush();
    }

    static constexpr size_t kBatchEntries = 2048;
    static constexpr size_t kBatchesAhead = 4;

    EntryPrinter printer_;  // the worker's once it runs
    std::thread thread_;
    bool direct_ = false;
    Batch batch_;  // being filled by the walk

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    bool closing_ = false;
    uint64_t flushesWanted_ = 0;
    uint64_t flushesDone_ = 0;
    std::exception_ptr failure_;
};

// The damage of the item at `path` and, with `condition`, its condition and
// the live files that took its clusters. False when the user stopped the
// building of the live-file map.
bool Assess(IRecoverability* r, IFsObject* object, bool condition, Entry& entry) {
    if (r == nullptr || object == nullptr) return true;
    const uint8_t damage = r->Damage(object);
    entry.damage = damage <= 100 ? damage : -1;
    if (!condition) return true;
    entry.condition = ConditionKey(r->Condition(object));
    std::vector<ItemPath> owners;
    if (!r->TakenBy(object, owners)) return false;
    for (const ItemPath& owner : owners) entry.takenBy.push_back(JoinedPath(owner));
    return true;
}

// The object at `path`, or null.
IFsObject* ObjectAt(PluginHost& host, const VolumePath& path) {
    CDriveInfo* drive = host.Drive();
    return drive != nullptr ? drive->FindObject(host.HostPath(path), false) : nullptr;
}

// The objects of a listed folder by name, found once for the folder: looking
// every item up by its path would keep an index of every large folder for as
// long as the tree lives.
using ChildObjects = std::unordered_map<WString, IFsObject*>;
ChildObjects ChildrenOf(PluginHost& host, const VolumePath& folder) {
    ChildObjects objects;
    IFsObject* parent = ObjectAt(host, folder);
    for (IFsObject* c = parent != nullptr ? parent->GetFirstChild() : nullptr; c != nullptr; c = c->GetNextSibling()) {
        objects.emplace(c->GetName(), c);
    }
    return objects;
}

IFsObject* Find(const ChildObjects& objects, const WString& name) {
    auto it = objects.find(name);
    return it != objects.end() ? it->second : nullptr;
}

// Keeps the volume open while a listing asks about its files.
class MediaHold {
public:
    explicit MediaHold(IRecoverability* r) : r_(r) {
        if (r_ != nullptr) r_->HoldMedia(true);
    }
    ~MediaHold() {
        if (r_ != nullptr) r_->HoldMedia(false);
    }
    MediaHold(const MediaHold&) = delete;
    MediaHold& operator=(const MediaHold&) = delete;

private:
    IRecoverability* r_;
};

bool Wanted(const Options& options, const Entry& entry) {
    if (options.only.empty()) return true;
    for (const std::string& key : options.only) {
        if (key == entry.condition) return true;
    }
    return false;
}

}  // namespace

int RunList(const Options& options, PluginHost& host) {
    VolumePath base;
    Entry entry;
    bool isRoot = false;
    if (int status = ScanAndResolve(host, options.path, base, entry, isRoot)) return status;
    const Style style = options.bodyfile ? Style::Body : options.json ? Style::Json : Style::Table;
    // The body file keeps its fixed fields; --only still picks its lines.
    const bool assess = style != Style::Body || !options.only.empty();
    const bool condition = assess && options.condition;
    BehindPrinter printer(style, condition && style != Style::Body);
    IRecoverability* recoverability = assess && host.Drive() != nullptr ? host.Drive()->Recoverability() : nullptr;
    MediaHold hold(recoverability);
    auto report = [&](const std::string& message) {
        printer.Flush();
        ReportError(message);
    };
    if (!isRoot && !entry.IsFolder()) {
        VolumePath parent(base.begin(), base.end() - 1);
        if (assess && !Assess(recoverability, ObjectAt(host, base), condition, entry)) {
            report("stopped");
            return kExitStopped;
        }
        if (!Wanted(options, entry)) return kExitOk;
        printer.Print(std::make_shared<const FolderText>(TextOf(parent, parent.size(), style)), std::move(entry));
        printer.Flush();
        return kExitOk;
    }

    struct Frame {
        VolumePath folder;
        std::shared_ptr<const FolderText> text;
        std::vector<Entry> entries;
        size_t next = 0;
        // With the assessment: the folder's objects by name, and how far
        // the entries to assess were announced, by which announcement.
        ChildObjects objects;
        size_t announcedTo = 0;
        uint64_t announcement = 0;
    };
    uint64_t announcements = 0;
    // Tells the recoverability which entries of the folder are assessed
    // next, once half of those announced before are done or a subfolder
    // made announcements of its own in between.
    auto announce = [&](Frame& frame) {
        if (frame.announcement == announcements &&
            (frame.announcedTo == frame.entries.size() || frame.next + kAssessAhead / 2 < frame.announcedTo)) {
            return;
        }
        std::vector<IFsObject*> objects;
        const size_t end = std::min(frame.entries.size(), frame.next + kAssessAhead);
        for (size_t i = frame.next; i < end; ++i) {
            if (IFsObject* object = Find(frame.objects, frame.entries[i].name)) objects.push_back(object);
        }
        recoverability->WillAssess(objects);
        frame.announcedTo = end;
        frame.announcement = ++announcements;
    };
    int status = kExitOk;
    std::vector<Frame> stack;
    auto open = [&](const VolumePath& folder) -> bool {
        Frame frame;
        frame.folder = folder;
        frame.text = std::make_shared<const FolderText>(TextOf(folder, base.size(), style));
        PluginHost::ListResult result = host.List(folder, frame.entries);
        if (result == PluginHost::ListResult::Stopped) return false;
        if (result == PluginHost::ListResult::Failed) {
            report((folder.empty() ? std::string("/") : JoinedPath(folder)) + ": could not be listed");
            status = kExitFailure;
            return true;
        }
        if (assess) frame.objects = ChildrenOf(host, folder);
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
        if (recoverability != nullptr) announce(top);
        Entry& item = top.entries[top.next++];
        bool descend = options.recursive && item.IsFolder();
        VolumePath path;
        if (descend) {
            path = top.folder;
            path.push_back(item.name);
            // The search of free space runs only when asked for.
            if (!options.found && host.IsFoundFolder(path)) descend = false;
        }
        if (assess && !Assess(recoverability, Find(top.objects, item.name), condition, item)) {
            report("stopped");
            return kExitStopped;
        }
        if (Wanted(options, item)) printer.Print(top.text, std::move(item));
        if (descend) {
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
    return status;
}

}  // namespace cli
