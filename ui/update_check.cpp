/*
 * Asks the update server for a short text, compares the version in it with the running one and
 * tells the user the result. Start runs the function from Body on a detached worker, which fetches
 * the text, evaluates it and shows one message. The worker and the checker share the actions and
 * the report flag through a shared pointer, so either may end first. Cancel clears that flag,
 * which is read once, after the fetch.
 */
#include "ui/update_check.h"

#include <cwctype>
#include <vector>

#include "platform/resource_text.h"
#include "base/host_adapter.h"
#include "platform/text.h"
#include "platform/worker.h"
#include "resources/string_ids.h"
#include "ui/endpoints.h"

namespace update {
namespace {

bool IsSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

WString Strip(const WString& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsSpace(s[begin])) ++begin;
    while (end > begin && IsSpace(s[end - 1])) --end;
    // A text of nothing but white space leaves begin equal to end and gives an empty string.
    return s.substr(begin, end - begin);
}

// The fields of the text; the last one runs to the end of the text.
std::vector<WString> SplitFields(const WString& text, size_t wanted) {
    std::vector<WString> fields;
    size_t pos = 0;
    // Splitting stops at the wanted count: with 4 wanted, "a;b;c;d;e" gives a, b, c and d. A text
    // that ends in a semicolon, such as "a;", gives a last empty field.
    while (fields.size() < wanted) {
        size_t semicolon = text.find(u';', pos);
        if (semicolon == WString::npos) {
            fields.push_back(Strip(text.substr(pos)));
            break;
        }
        fields.push_back(Strip(text.substr(pos, semicolon - pos)));
        pos = semicolon + 1;
    }
    return fields;
}

// The dot-separated decimal numbers of a version text; false when the text
// is anything else (empty parts, other characters, a number too large).
bool NumericParts(const WString& version, std::vector<uint64_t>& parts) {
    parts.clear();
    if (version.empty()) return false;
    uint64_t value = 0;
    size_t digits = 0;
    // Runs one step past the last character so that the end closes a part just as a dot does:
    // "1.20" gives 1 and 20. A part without digits, as in "1..2" or "1.", fails at that step.
    for (size_t i = 0; i <= version.size(); ++i) {
        if (i == version.size() || version[i] == u'.') {
            if (digits == 0) return false;
            parts.push_back(value);
            value = 0;
            digits = 0;
            continue;
        }
        char16_t c = version[i];
        if (c < u'0' || c > u'9') return false;
        // Tested before the multiplication: up to this bound, value * 10 + 9 still fits in 64
        // bits.
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
        ++digits;
    }
    return true;
}

int CompareCodeUnits(const WString& a, const WString& b) {
    // As two zero-terminated texts: the end of one is smaller than any unit.
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // The texts agree up to the shorter one's end, so "1.2" comes before "1.2b".
    return a.size() < b.size() ? -1 : 1;
}

class CDefaultUpdateActions : public IUpdateActions {
public:
    explicit CDefaultUpdateActions(IFsPluginAdapter* adapter) : adapter_(adapter) {}
    WString Fetch() override { return FetchUpdateText(endpoints::kUpdateServer); }
    void ShowMessage(const WString& text) override {
        if (adapter_ != nullptr) adapter_->ShowMessage(kPluginTitle, text);
    }
    bool AskOkCancel(const WString& text) override {
        // Without an adapter the question counts as declined, so the home page is not opened.
        return adapter_ != nullptr && adapter_->AskOkCancel(kPluginTitle, text);
    }
    void OpenHomePage() override { platform::ShellOpen(endpoints::kHomePage); }

private:
    // The module-wide adapter: it lives as long as the module, which a
    // running worker keeps loaded.
    IFsPluginAdapter* adapter_;
};

// "%s" of the message text replaced by the argument (the only directive the
// text carries).
WString FormatOne(const WString& format, const WString& argument) {
    size_t at = format.find(u"%s");
    if (at == WString::npos) return format;
    // The inserted argument is not searched again, so a "%s" inside it stays as it is.
    return format.substr(0, at) + argument + format.substr(at + 2);
}

}  // namespace

platform::HttpGetRequest UpdateRequest(const WString& server) {
    platform::HttpGetRequest request;
    request.agent = kAgent;
    request.server = server;
    request.port = kPort;
    request.object = kObject;
    request.headers = kHeaders;
    request.reload = true;
    // FetchUpdateText uses the same constant to decide whether another chunk fits, so the two must
    // stay equal.
    request.chunkSize = kChunkSize;
    return request;
}

// `version` is written only once every check has passed; on false the caller's value is unchanged.
// The marker and the name are compared exactly, with letter case.
bool ParseUpdateText(const WString& text, WString& version) {
    if (text.empty()) return false;
    std::vector<WString> fields = SplitFields(text, 4);
    if (fields.empty() || fields[0] != u"UPDATE") return false;
    if (fields.size() < 4) return false;
    if (fields[1] != u"Kestrova4TC") return false;
    if (fields[2].empty()) return false;
    // Field 4 runs to the end of the text here; only whether it is empty
    // before the next ";" matters.
    WString fourth = Strip(fields[3].substr(0, fields[3].find(u';')));
    if (fourth.empty()) return false;
    version = fields[2];
    return true;
}

int CompareVersions(const WString& a, const WString& b) {
    std::vector<uint64_t> pa;
    std::vector<uint64_t> pb;
    if (NumericParts(a, pa) && NumericParts(b, pb)) {
        // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, which puts
        // "1.10" after "1.9".
        size_t n = pa.size() > pb.size() ? pa.size() : pb.size();
        for (size_t i = 0; i < n; ++i) {
            uint64_t x = i < pa.size() ? pa[i] : 0;
            uint64_t y = i < pb.size() ? pb[i] : 0;
            if (x != y) return x < y ? -1 : 1;
        }
        return 0;
    }
    // One non-numeric text is enough to compare both by characters. Then "1.10b" comes before
    // "1.9b", because '1' is less than '9'.
    return CompareCodeUnits(a, b);
}

Evaluation Evaluate(const WString& text, const WString& current) {
    Evaluation result;
    WString version;
    if (!ParseUpdateText(text, version)) return result;
    // An offered version that is equal or older counts as Current, and only a newer one is copied
    // into the result.
    result.verdict = CompareVersions(current, version) < 0 ? Verdict::Available : Verdict::Current;
    if (result.verdict == Verdict::Available) result.version = version;
    return result;
}

CThreadRunner::CThreadRunner() : running_(std::make_shared<std::atomic<bool>>(false)) {}

bool CThreadRunner::IsRunning() const { return running_->load(); }

std::function<void()> CThreadRunner::Body() {
    // This default captures the runner itself, which must then outlive the worker. A class that
    // may be destroyed earlier overrides Body, as CUpdateCheckerThread does.
    return [this] { Run(); };
}

bool CThreadRunner::Start() {
    bool idle = false;
    // Test and set are one atomic step, so of two simultaneous calls only one starts a worker and
    // the other gets false.
    if (!running_->compare_exchange_strong(idle, true)) return false;
    std::function<void()> body = Body();
    // The worker keeps its own reference to the flag, so it can clear it after the runner is gone.
    std::shared_ptr<std::atomic<bool>> running = running_;
    bool started = platform::StartDetachedWorker([body, running] {
        body();
        running->store(false);
    });
    // No worker exists to clear the flag in this case; left set, it would make later calls to
    // Start fail.
    if (!started) running_->store(false);
    return started;
}

CUpdateCheckerThread::CUpdateCheckerThread(IFsPluginAdapter* adapter)
    : CUpdateCheckerThread(std::make_shared<CDefaultUpdateActions>(adapter)) {}

CUpdateCheckerThread::CUpdateCheckerThread(std::shared_ptr<IUpdateActions> actions)
    : shared_(std::make_shared<Shared>()) {
    shared_->actions = std::move(actions);
}

// Does not interrupt the fetch or wait for the worker: it suppresses the message if the worker has
// not yet passed its check.
void CUpdateCheckerThread::Cancel() { shared_->report.store(0); }

void CUpdateCheckerThread::Run() { RunChecked(*shared_); }

std::function<void()> CUpdateCheckerThread::Body() {
    // Captures the shared state and not `this`, so the checker may be destroyed while the fetch is
    // still running.
    std::shared_ptr<Shared> shared = shared_;
    return [shared] { RunChecked(*shared); };
}

void CUpdateCheckerThread::RunChecked(Shared& shared) {
    IUpdateActions& actions = *shared.actions;
    WString text = actions.Fetch();
    // Read after the fetch, the slow part, so that a cancel made during it still counts. Once past
    // this line the message is shown regardless.
    if (shared.report.load() == 0) return;
    Evaluation result = Evaluate(text, kCurrentVersion);
    switch (result.verdict) {
        case Verdict::Failed:
            actions.ShowMessage(LoadText(ids::kUpdateFailed));
            break;
        case Verdict::Available:
            if (actions.AskOkCancel(FormatOne(LoadText(ids::kUpdateAvailable), kProductPrefix + result.version))) {
                actions.OpenHomePage();
            }
            break;
        case Verdict::Current:
            actions.ShowMessage(LoadText(ids::kNoUpdates));
            break;
    }
}

WString FetchUpdateText(const WString& server) {
    WString text;
    uint32_t total = 0;
    platform::HttpGet(UpdateRequest(server), [&text, &total](const char* data, uint32_t size) {
        text += platform::ToWide(platform::CodePage::Ansi, data, size);
        total += size;
        // Asks for more only while a whole further chunk fits under the limit. The first test also
        // keeps the unsigned subtraction from wrapping when total has passed the limit.
        return total < kMaxAnswerBytes && kMaxAnswerBytes - total >= kChunkSize;
    });
    return text;
}

}  // namespace update
