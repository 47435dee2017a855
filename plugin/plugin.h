// The plug-in object: behind every exported entry point. It owns the virtual
// path namespace the host browses:
//   \            the plug-in root, one folder per local drive
//   \X:          the root folder of drive X, led by the rescan entry
//   \X:\...\name a folder or file in the scanned tree of drive X
#pragma once

#include <map>
#include <memory>

#include "base/text.h"
#include "plugin/operation.h"
#include "base/wfx.h"
#include "ui/gui.h"

class IFsPluginAdapter;
class IFsObjectIterator;
class IRecovery;
class IDriveInfo;
class IDriveInfoFactory;
class CPluginSettings;

class IFsPlugin {
public:
    virtual ~IFsPlugin() = default;
    virtual void SetAdapter(IFsPluginAdapter* adapter) = 0;
    // A new iterator owned by the caller, or null with a system error code.
    virtual IFsObjectIterator* FindFirst(const WString& path, uint32_t& errorCode) = 0;
    // `remoteName` is the host's buffer; a rescan rewrites it in place.
    virtual int ExecuteOpen(wfx::WindowHandle mainWindow, char16_t* remoteName) = 0;
    virtual int ExecuteProperties(wfx::WindowHandle mainWindow, const WString& remoteName) = 0;
    virtual int GetFile(const WString& remoteName, const WString& localName, int copyFlags) = 0;
    virtual int ExtractCustomIcon(const WString& remoteName, int iconFlags, wfx::IconHandle& icon) = 0;
    virtual void StatusStart(const WString& remoteDir, int operationKind) = 0;
    virtual void StatusEnd(const WString& remoteDir, int operationKind) = 0;
    virtual WString GetDefRootName() = 0;
};

class CFsKVRPlugin : public IFsPlugin {
public:
    // The GUI factory is normally the embedded one; tests may hand their own.
    CFsKVRPlugin(CPluginSettings* settings, IDriveInfoFactory* driveFactory, IRecovery* recovery,
                 IFsGuiFactory* guiFactory = nullptr);
    ~CFsKVRPlugin() override;
    CFsKVRPlugin(const CFsKVRPlugin&) = delete;
    CFsKVRPlugin& operator=(const CFsKVRPlugin&) = delete;

    void SetAdapter(IFsPluginAdapter* adapter) override;
    IFsObjectIterator* FindFirst(const WString& path, uint32_t& errorCode) override;
    int ExecuteOpen(wfx::WindowHandle mainWindow, char16_t* remoteName) override;
    int ExecuteProperties(wfx::WindowHandle mainWindow, const WString& remoteName) override;
    int GetFile(const WString& remoteName, const WString& localName, int copyFlags) override;
    int ExtractCustomIcon(const WString& remoteName, int iconFlags, wfx::IconHandle& icon) override;
    void StatusStart(const WString& remoteDir, int operationKind) override;
    void StatusEnd(const WString& remoteDir, int operationKind) override;
    WString GetDefRootName() override { return u"Erased files"; }

    // The drive object for the drive part of a host path, made on first use.
    IDriveInfo* LookupDrive(const WString& path);
    // Tells the user that the search of free space was stopped, and how
    // far it got, when it was stopped during this request.
    void ReportStoppedSearch(IDriveInfo* drive);
    bool IsRescanEntry(const WString& name) const;
    const WString& RescanEntryName() const { return rescanName_; }
    CFsOperation& Operation() { return operation_; }
    int RunningOperation() const { return runningOperation_; }
    bool TextSearchRunning() const { return textSearch_; }

private:
    IFsPluginAdapter* adapter_ = nullptr;
    IRecovery* recovery_;
    int runningOperation_ = 0;
    CFsOperation operation_;
    wfx::IconHandle erasedFolderSmall_ = nullptr;
    wfx::IconHandle erasedFolderLarge_ = nullptr;
    wfx::IconHandle rescanSmall_ = nullptr;
    wfx::IconHandle rescanLarge_ = nullptr;
    WString rescanName_;
    bool textSearch_ = false;
    CPluginSettings* settings_;
    std::map<char16_t, std::unique_ptr<IDriveInfo>> drives_;
    CFsGuiFactory ownGuiFactory_;
    IFsGuiFactory* guiFactory_;
    IDriveInfoFactory* driveFactory_;
};
