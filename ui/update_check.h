// The update check: a worker downloads a short text file from the update
// server, reads the newest version number from it and tells the user,
// through the host's message boxes, whether a newer version exists.
//
// The update file: fields separated by ";", white space stripped from both
// ends of each field:
//   UPDATE ; Kestrova4TC ; <newest version> ; <any text, not empty> [; ...]
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/text.h"
#include "platform/http.h"
#include "resources/version.h"

class IFsPluginAdapter;

namespace update {

// The version compiled into the plug-in: the one number the build defines for
// the title, the version resource and the tool.
inline constexpr char16_t kCurrentVersion[] = u"" KESTROVA_VERSION;

// The request, fixed: the server publishes the file under this object name
// and answers this agent and these header lines.
inline constexpr char16_t kAgent[] = u"MyApp";
inline constexpr uint16_t kPort = 80;
inline constexpr char16_t kObject[] = u"Kestrova4TC/update.txt";
inline constexpr char16_t kHeaders[] = u"Content-Type: text/html\nMySpecialHeder: whatever";
inline constexpr uint32_t kChunkSize = 1024;
// The file is a line; a server that sends more than this is not read further
// (what was read then fails to parse or is judged as it stands).
inline constexpr uint32_t kMaxAnswerBytes = 64 * 1024;

// Put before the offered version in the update message.
inline constexpr char16_t kProductPrefix[] = u"Kestrova4TC ";

// The request as the checker sends it, to the given server.
platform::HttpGetRequest UpdateRequest(const WString& server);

// The newest version named by an update text; false when the text is not a
// valid update file (empty, wrong first or second field, empty third or
// fourth field, fewer than four fields).
bool ParseUpdateText(const WString& text, WString& version);

// Compares two version texts: negative when `a` is older than `b`, 0 when
// they name the same version, positive when `a` is newer. Texts made of
// dot-separated decimal numbers compare number by number ("2.10" is newer
// than "2.8", "2.8.1" newer than "2.8", "2.8.0" the same as "2.8"). Any other
// text compares code unit by code unit.
int CompareVersions(const WString& a, const WString& b);

enum class Verdict { Failed, Available, Current };

struct Evaluation {
    Verdict verdict = Verdict::Failed;
    WString version;  // the offered version when Available
};

Evaluation Evaluate(const WString& text, const WString& current);

// Runs a body on a worker thread. At most one worker at a time: `Start` does
// nothing while one runs.
class CThreadRunner {
public:
    virtual ~CThreadRunner() = default;
    // The work itself, run on the calling thread.
    virtual void Run() = 0;

    // Starts a worker; false when one is still running or no thread could
    // be made.
    bool Start();
    bool IsRunning() const;

protected:
    CThreadRunner();
    // What the worker runs. The default calls Run on this object, which must
    // then outlive the worker; a runner that may be destroyed first hands out
    // a body that owns what it needs.
    virtual std::function<void()> Body();

private:
    // Shared with the worker, which clears it as its last act.
    std::shared_ptr<std::atomic<bool>> running_;
};

// What the check does besides computing: fetching the text and reaching the
// user. The default one uses the network, the host adapter and the shell.
class IUpdateActions {
public:
    virtual ~IUpdateActions() = default;
    virtual WString Fetch() = 0;
    virtual void ShowMessage(const WString& text) = 0;
    virtual bool AskOkCancel(const WString& text) = 0;
    virtual void OpenHomePage() = 0;
};

class CUpdateCheckerThread : public CThreadRunner {
public:
    explicit CUpdateCheckerThread(IFsPluginAdapter* adapter);
    // For tests: other actions in place of the network, host and shell.
    explicit CUpdateCheckerThread(std::shared_ptr<IUpdateActions> actions);

    // Fetches, then reports unless cancelled meanwhile. Whatever the text
    // holds, the only things done with it are the messages below; the page
    // opened on OK is always the plug-in's own home page.
    void Run() override;
    // The worker shows nothing when its download ends.
    void Cancel();

protected:
    std::function<void()> Body() override;

private:
    // The state the worker uses lives as long as the worker needs it, even
    // after the dialog and its checker have gone.
    struct Shared {
        std::atomic<uint8_t> report{1};
        std::shared_ptr<IUpdateActions> actions;
    };
    static void RunChecked(Shared& shared);

    std::shared_ptr<Shared> shared_;
};

// Fetches the update file with the request above; the body is read as text
// in the system's ANSI code page, piece by piece.
WString FetchUpdateText(const WString& server);

}  // namespace update
