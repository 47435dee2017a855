// The operation object of the plug-in: the interface the scanners, readers
// and the recovery use (base/fs_operation.h), with the status shown to the
// user through the host.
#pragma once

#include <atomic>

#include "base/text.h"
#include "base/fs_operation.h"

class IFsPluginAdapter;

class CFsOperation : public IFsOperation {
public:
    bool Progress(double fraction) override;
    void SetPhase(int) override {}
    void SetStatus(int code) override;
    void SetNote(const WString& text) override { note_ = text; }
    const WString& Note() const { return note_; }
    WString GetSpecialName(int kind) override;
    int ResolveExistingTarget(const WString&, WString&) override { return 0; }
    bool IsAborted() override { return aborted_ || stop_.load(std::memory_order_relaxed); }

    void SetAdapter(IFsPluginAdapter* adapter) { adapter_ = adapter; }
    void SetNames(const WString& sourceName, const WString& targetName);
    // Forgets the status and the stop of an earlier request: every request
    // of the host starts with a clear status.
    void Clear();
    // Asks the running request to stop; the one call that may come from
    // another thread than the request's.
    void RequestStop() { stop_.store(true, std::memory_order_relaxed); }
    bool HasStatus() const { return status_ != 0; }
    int Status() const { return status_; }
    int StatusToFileResult() const;
    // Shows the message that explains status 1-4; true when one was shown.
    bool ShowStatusMessage();

private:
    WString sourceName_;
    WString targetName_;
    WString note_;
    int status_ = 0;
    bool aborted_ = false;
    std::atomic<bool> stop_{false};
    IFsPluginAdapter* adapter_ = nullptr;
};
