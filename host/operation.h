// The operation object: the channel through which scanners, readers and the
// recovery report progress, learn of a stop request, record what went wrong
// and obtain the user-visible special names.
#pragma once

#include "core/text.h"

class IFsPluginAdapter;

// Status codes recorded on the operation.
enum FsStatus : int {
    kStatusNone = 0,
    kStatusOpenFailed = 1,
    kStatusAccessDenied = 2,
    kStatusInUse = 3,
    kStatusNotReady = 4,
    kStatusTargetNotCreated = 5,
    kStatusFolderNotCreated = 6,
    kStatusWriteFailed = 7,
    kStatusBootSectorRejected = 8,
    kStatusBitmapUnusable = 9,
    kStatusUserAbort = 10,
};

// Kinds of special names.
enum SpecialName : int {
    kSpecialVariant = 0,
    kSpecialBrokenLinks = 1,
    kSpecialFormerRoot = 2,
    kSpecialOrphan = 3,
    kSpecialNameless = 4,
};

class IFsOperation {
public:
    virtual ~IFsOperation() = default;
    // Reports fraction (0.0 to 1.0) of the running work. False when the host
    // answered that the user wants to stop.
    virtual bool Progress(double fraction) = 0;
    virtual void SetPhase(int phase) = 0;
    virtual void SetStatus(int code) = 0;
    virtual WString GetSpecialName(int kind) = 0;
    // Asked when a target file exists: 0 overwrite, 1 try again with the
    // (possibly changed) file name, anything else abort.
    virtual int ResolveExistingTarget(const WString& targetPath, WString& fileName) = 0;
    virtual bool IsAborted() = 0;
};

class CFsOperation : public IFsOperation {
public:
    bool Progress(double fraction) override;
    void SetPhase(int) override {}
    void SetStatus(int code) override;
    WString GetSpecialName(int kind) override;
    int ResolveExistingTarget(const WString&, WString&) override { return 0; }
    bool IsAborted() override { return aborted_; }

    void SetAdapter(IFsPluginAdapter* adapter) { adapter_ = adapter; }
    void SetNames(const WString& sourceName, const WString& targetName);
    // Forgets the status and the stop of an earlier request: every request
    // of the host starts with a clear status.
    void Clear();
    bool HasStatus() const { return status_ != 0; }
    int Status() const { return status_; }
    int StatusToFileResult() const;
    // Shows the message that explains status 1-4; true when one was shown.
    bool ShowStatusMessage();

private:
    WString sourceName_;
    WString targetName_;
    int status_ = 0;
    bool aborted_ = false;
    IFsPluginAdapter* adapter_ = nullptr;
};
