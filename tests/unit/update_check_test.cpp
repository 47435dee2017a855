// The update check: the update file's evaluation, the version comparison, the
// fixed request, and the worker's report rules (cancel, outliving its dialog).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "settings/language_manager.h"
#include "settings/settings.h"
#include "ui/about.h"
#include "ui/endpoints.h"
#include "ui/update_check.h"

using namespace update;

namespace {

// One row of the update-file table. `version` is the version expected back, which is empty in each
// row whose verdict is not Available.
struct EvaluateCase {
    const char* label;
    const char16_t* text;
    Verdict verdict;
    const char16_t* version;
};

// The expected verdicts assume that kCurrentVersion equals 2.8, so a new release means going
// through the rows again. Parts count as numbers: 2.10 is newer because 10 > 8. For "2.8b" the
// comparison goes unit by unit, and the end of "2.8" is smaller than "b", which makes it
// Available.
const EvaluateCase kEvaluateCases[] = {
    {"newer version", u"UPDATE;Kestrova4TC;2.9;x", Verdict::Available, u"2.9"},
    {"white space around every field, CR LF at the end", u" UPDATE ; Kestrova4TC ; 2.9 ; x \r\n", Verdict::Available,
     u"2.9"},
    {"tabs and line breaks as white space", u"\tUPDATE\n;\r\nKestrova4TC\t;\v2.9\f;\nx", Verdict::Available, u"2.9"},
    {"same version", u"UPDATE;Kestrova4TC;2.8;x", Verdict::Current, u""},
    {"third part added", u"UPDATE;Kestrova4TC;2.8.1;x", Verdict::Available, u"2.8.1"},
    {"two-digit minor number", u"UPDATE;Kestrova4TC;2.10;x", Verdict::Available, u"2.10"},
    {"two-digit major number", u"UPDATE;Kestrova4TC;10.0;x", Verdict::Available, u"10.0"},
    {"older version", u"UPDATE;Kestrova4TC;2.7;x", Verdict::Current, u""},
    {"same version with a zero part", u"UPDATE;Kestrova4TC;2.8.0;x", Verdict::Current, u""},
    {"further fields ignored", u"UPDATE;Kestrova4TC;2.9;x;y;z", Verdict::Available, u"2.9"},
    {"no fourth field", u"UPDATE;Kestrova4TC;2.9", Verdict::Failed, u""},
    {"trailing separator, empty fourth field", u"UPDATE;Kestrova4TC;2.9;", Verdict::Failed, u""},
    {"blank fourth field", u"UPDATE;Kestrova4TC;2.9;  \r\n", Verdict::Failed, u""},
    {"blank fourth field before further ones", u"UPDATE;Kestrova4TC;2.9; ;y", Verdict::Failed, u""},
    {"empty third field", u"UPDATE;Kestrova4TC; ;x", Verdict::Failed, u""},
    {"first field in lower case", u"update;Kestrova4TC;2.9;x", Verdict::Failed, u""},
    {"second field of another product", u"UPDATE;Kestrova;2.9;x", Verdict::Failed, u""},
    {"second field in another case", u"UPDATE;kestrova4tc;2.9;x", Verdict::Failed, u""},
    {"ends after the first field", u"UPDATE", Verdict::Failed, u""},
    {"ends after the second field", u"UPDATE;Kestrova4TC", Verdict::Failed, u""},
    {"empty answer", u"", Verdict::Failed, u""},
    {"an HTML error page", u"<html><body>404 Not Found</body></html>", Verdict::Failed, u""},
    {"non-numeric version, compared unit by unit", u"UPDATE;Kestrova4TC;2.8b;x", Verdict::Available, u"2.8b"},
    {"non-numeric older by units", u"UPDATE;Kestrova4TC;2.8 beta;x", Verdict::Available, u"2.8 beta"},
    {"non-numeric smaller by units", u"UPDATE;Kestrova4TC;1.x;x", Verdict::Current, u""},
};

// Test lists show a case by its label.
void PrintTo(const EvaluateCase& c, std::ostream* out) { *out << c.label; }

// Adds nothing to the base class; the name ties the test body to the table of rows.
class EvaluateTest : public ::testing::TestWithParam<EvaluateCase> {};

}  // namespace

TEST_P(EvaluateTest, VerdictAndVersion) {
    const EvaluateCase& c = GetParam();
    Evaluation result = Evaluate(c.text, kCurrentVersion);
    EXPECT_EQ(result.verdict, c.verdict) << c.label;
    // Compared as UTF-8, so that a mismatch prints as readable text.
    EXPECT_EQ(text::ToUtf8(result.version), text::ToUtf8(c.version)) << c.label;
}

// Gives the body above its rows; without it no row of the table would be run.
INSTANTIATE_TEST_SUITE_P(UpdateFile, EvaluateTest, ::testing::ValuesIn(kEvaluateCases));

// Checks every pair in both directions, so a comparison that favours one side by mistake fails
// even where the first direction is right.
TEST(VersionCompare, NumbersCompareAsNumbers) {
    // `sign` is the sign expected for `a` against `b`: -1 when `a` is older, 0 when they are
    // equal.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    const Case cases[] = {
        {u"2.8", u"2.10", -1}, {u"2.8", u"10.0", -1}, {u"2.8", u"2.8.1", -1}, {u"2.8", u"2.8", 0},
        {u"2.8", u"2.8.0", 0}, {u"2.8", u"2.7.9", 1}, {u"2.8", u"02.08", 0},  {u"2.8", u"3", -1},
        {u"2.8", u"1", 1},     {u"10.0", u"9.9", 1},  {u"0.0.1", u"0.0.0.2", 1},
        // Not dotted numbers: unit by unit, the end smaller than any unit.
        {u"2.8", u"2.8a", -1}, {u"2.8", u"2.", 1},    {u"2.8", u".8", 1},     {u"2.8", u"", 1},
        {u"2.8", u"2..8", 1},  {u"2.8", u"2.8 ", -1}, {u"2.8", u"99999999999999999999999.1", -1},
    };
    for (const Case& c : cases) {
        int r = CompareVersions(c.a, c.b);
        // Only the sign of the result counts, so any negative or positive value is accepted.
        int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << text::ToUtf8(c.a) << " vs " << text::ToUtf8(c.b);
        int back = CompareVersions(c.b, c.a);
        EXPECT_EQ(back < 0 ? -1 : (back > 0 ? 1 : 0), -c.sign) << text::ToUtf8(c.b) << " vs " << text::ToUtf8(c.a);
    }
}

TEST(UpdateRequest, IsTheFixedOne) {
    platform::HttpGetRequest r = UpdateRequest(endpoints::kUpdateServer);
    EXPECT_EQ(r.agent, u"MyApp");
    EXPECT_EQ(r.server, endpoints::kUpdateServer);
    EXPECT_EQ(r.port, 80);
    EXPECT_EQ(r.object, u"Kestrova4TC/update.txt");
    EXPECT_EQ(r.headers, u"Content-Type: text/html\nMySpecialHeder: whatever");
    // 23 units for the first header, one for the line break and 24 for the second make 48.
    EXPECT_EQ(r.headers.size(), 48u);
    EXPECT_TRUE(r.reload);
    EXPECT_EQ(r.chunkSize, 1024u);
}

namespace {

// Actions that record what the check did; Fetch can be held until released.
class RecordingActions : public IUpdateActions {
public:
    // Sets `fetching` before it waits, so WaitFetching returns even when it is called late. The
    // wait gives up the lock, which lets Release take it; with `hold` false the answer is returned
    // at once.
    WString Fetch() override {
        std::unique_lock<std::mutex> guard(lock);
        fetching = true;
        changed.notify_all();
        changed.wait(guard, [this] { return !hold; });
        return answer;
    }
    void ShowMessage(const WString& text) override {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back("message|" + text::ToUtf8(text));
        changed.notify_all();
    }
    // Answers with `answerOk` without asking anybody; the log shows whether the home page was
    // opened afterwards.
    bool AskOkCancel(const WString& text) override {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back("ask|" + text::ToUtf8(text));
        changed.notify_all();
        return answerOk;
    }
    void OpenHomePage() override {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back("open");
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        hold = false;
        changed.notify_all();
    }
    // Has no time limit, so call it only after a start that succeeded. `fetching` is never reset,
    // so this notices the first fetch of an object only.
    void WaitFetching() {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [this] { return fetching; });
    }
    // Returns a copy taken under the lock, because the worker may still be adding entries while a
    // test reads them.
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> guard(lock);
        return log;
    }

    std::mutex lock;
    // Serves both directions, the fetch that has begun and the hold that has ended, hence
    // notify_all: the waiters look for different things.
    std::condition_variable changed;
    // Set by a test before the check starts; from then on it changes through Release, under the
    // lock.
    bool hold = false;
    bool fetching = false;
    bool answerOk = true;
    WString answer;
    std::vector<std::string> log;
};

// Polls for about five seconds (500 times 10 ms), for conditions that no notification announces,
// such as a reference count. A condition already met costs no sleep.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

TEST(UpdateChecker, MessagesOfEachOutcome) {
    // `ok` is the reply to the offer, and `log` holds the expected calls in their order.
    struct Case {
        const char16_t* answer;
        bool ok;
        std::vector<std::string> log;
    };
    const std::string offer = "ask|There's an update available. Download the latest version of Kestrova4TC 2.9.";
    const Case cases[] = {
        {u"UPDATE;Kestrova4TC;2.9;x", true, {offer, "open"}},
        {u"UPDATE;Kestrova4TC;2.9;x", false, {offer}},
        {u"UPDATE;Kestrova4TC;2.8;x", true, {"message|No updates available."}},
        {u"", true, {"message|Failed to retrieve update infromation."}},
        // Whatever the answer carries, only the fixed messages are shown and
        // only the plug-in's own page is opened.
        {u"UPDATE;Kestrova4TC;2.9;http://elsewhere.example/run.exe", true, {offer, "open"}},
    };
    for (const Case& c : cases) {
        auto actions = std::make_shared<RecordingActions>();
        actions->answer = c.answer;
        actions->answerOk = c.ok;
        CUpdateCheckerThread checker(actions);
        // Runs the check on the test's own thread, so the log is complete when the call returns.
        checker.Run();
        EXPECT_EQ(actions->Log(), c.log) << text::ToUtf8(c.answer);
    }
}

TEST(UpdateChecker, CancelledBeforeTheDownloadEndsShowsNothing) {
    auto actions = std::make_shared<RecordingActions>();
    actions->answer = u"UPDATE;Kestrova4TC;2.9;x";
    // Must be set before Start; otherwise the worker could finish before Cancel is called.
    actions->hold = true;
    CUpdateCheckerThread checker(actions);
    ASSERT_TRUE(checker.Start());
    actions->WaitFetching();
    // A second click while the check runs starts nothing.
    EXPECT_FALSE(checker.Start());
    // Comes before Release, so the worker is still inside Fetch when the cancel arrives.
    checker.Cancel();
    actions->Release();
    // An empty log proves something only once the worker has ended; before that the message might
    // just be late.
    ASSERT_TRUE(WaitFor([&] { return !checker.IsRunning(); }));
    EXPECT_TRUE(actions->Log().empty());
}

TEST(UpdateChecker, WorkerOutlivingItsDialogStillReports) {
    auto actions = std::make_shared<RecordingActions>();
    actions->answer = u"UPDATE;Kestrova4TC;2.8;x";
    actions->hold = true;
    // Watches the actions without keeping them alive, so it expires when the last owner lets go.
    std::weak_ptr<RecordingActions> watch = actions;
    {
        auto checker = std::make_unique<CUpdateCheckerThread>(actions);
        ASSERT_TRUE(checker->Start());
        actions->WaitFetching();
        // The dialog closes with its Close button: no cancel, the checker goes.
    }
    actions->Release();
    // The checker is gone and cannot be asked whether it runs, so the log entry is the sign that
    // the worker got through.
    ASSERT_TRUE(WaitFor([&] { return actions->Log().size() == 1; }));
    EXPECT_EQ(actions->Log()[0], "message|No updates available.");
    // Once the worker has ended, it holds nothing of the check any more.
    actions.reset();
    // The test has dropped its own reference, so only the worker's could still keep the actions
    // alive. The message is logged before the worker ends, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return watch.expired(); }));
}

TEST(UpdateChecker, AboutDialogCancelsOnOkAndCancelButNotOnClose) {
    // `id` is what the dialog ends with, where 0 stands for closing it without OK or Cancel;
    // `reported` tells whether the message must still appear.
    struct Case {
        int id;
        bool reported;
    };
    const Case cases[] = {{about_ids::kOk, false}, {about_ids::kCancel, false}, {0, true}};
    for (const Case& c : cases) {
        auto actions = std::make_shared<RecordingActions>();
        actions->answer = u"UPDATE;Kestrova4TC;2.8;x";
        actions->hold = true;
        CPluginSettings settings;
        CLanguageManager languages;
        {
            // The dialog takes over the checker and both are destroyed at the end of this block,
            // while the fetch is still held. The settings and languages are declared outside, so
            // they outlive the dialog.
            CAboutDlg dialog(settings, languages, std::make_unique<CUpdateCheckerThread>(actions));
            ASSERT_TRUE(dialog.OnCheckForUpdates());
            actions->WaitFetching();
            EXPECT_FALSE(dialog.OnCheckForUpdates());
            dialog.OnEnd(c.id);
        }
        actions->Release();
        if (c.reported) {
            EXPECT_TRUE(WaitFor([&] { return actions->Log().size() == 1; })) << c.id;
        } else {
            // A message that must not come cannot be waited for, so the worker gets 100 ms in
            // which a wrong one would show up.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(actions->Log().empty()) << c.id;
        }
        // A count of 1 means that only the test still holds the actions, so this row's worker has
        // let go of them before the next row starts.
        WaitFor([&] { return actions.use_count() == 1; });
    }
}

TEST(AboutDialog, LinksAndHelpFile) {
    EXPECT_EQ(CAboutDlg::MailLink(),
              WString(u"mailto:") + endpoints::kSupportEmail + u"?subject=Kestrova for TC 2.8 contact");
    // The `%s` of the translated text is replaced by the address, and the markup around it stays
    // as it is.
    EXPECT_EQ(CAboutDlg::MailLinkText(u"<a>E-mail: %s</a>"), WString(u"<a>E-mail: ") + endpoints::kSupportEmail + u"</a>");
    EXPECT_EQ(CAboutDlg::HomePageLinkText(u"<a>HomePage: %s</a>"), WString(u"<a>HomePage: ") + endpoints::kHomePage + u"</a>");
    WString help = CAboutDlg::HelpFile();
    // 13 is the length of "/Kestrova.chm". The folder in front depends on where the test runs, so
    // only the end of the path is compared.
    EXPECT_EQ(help.substr(help.size() - 13), u"/Kestrova.chm");
    EXPECT_FALSE(CAboutDlg::NoticeLine().empty());
}
