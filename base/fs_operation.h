// The operation interface: the channel through which scanners, readers and
// the recovery report progress, learn of a stop request, record what went
// wrong and obtain the user-visible special names. It knows nothing of the
// host; the plug-in's operation object (plugin/operation.h) implements it.
#pragma once

#include "base/text.h"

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
    // The note on MFT records a scan could not read; %s stands for their
    // number.
    kSpecialUnreadableRecords = 5,
    // The folder of files found by content.
    kSpecialFoundByContent = 6,
};

class IFsOperation {
public:
    virtual ~IFsOperation() = default;
    // Reports fraction (0.0 to 1.0) of the running work. False when the host
    // answered that the user wants to stop.
    virtual bool Progress(double fraction) = 0;
    virtual void SetPhase(int phase) = 0;
    virtual void SetStatus(int code) = 0;
    // A note on the running work that the user should see while it runs
    // (how many records of a volume could not be read): it goes with every
    // later progress report of the request. An operation with nowhere to
    // show it drops it.
    virtual void SetNote(const WString&) {}
    virtual WString GetSpecialName(int kind) = 0;
    // Asked when a target file exists: 0 overwrite, 1 try again with the
    // (possibly changed) file name, anything else abort.
    virtual int ResolveExistingTarget(const WString& targetPath, WString& fileName) = 0;
    virtual bool IsAborted() = 0;
};
