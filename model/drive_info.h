// The drive object: one per drive letter the host asked about. It identifies
// the volume, owns its raw access and its scanner's front object, scans on
// first lookup and answers every request about the drive.
#pragma once

#include "base/text.h"
#include "base/wfx.h"

class IFsObject;
class IFsOperation;
class IFsGuiFactory;
class CPluginSettings;

class IDriveInfo {
public:
    virtual bool HasFileSystem() = 0;
    // Hands changed settings to the current scanner, if any.
    virtual void ApplySettings(const CPluginSettings& settings) = 0;
    // The scanned object at a host path ("\D:\dir\name"), scanning first when
    // needed; with `prepareFolder` the object's children get unique names.
    virtual IFsObject* FindObject(const WString& path, bool prepareFolder) = 0;
    virtual IFsObject* GetFirstChild(const WString& path) = 0;
    virtual bool ShowDiskProperties(wfx::WindowHandle parent) = 0;
    virtual bool ShowFileProperties(wfx::WindowHandle parent, const WString& path) = 0;
    // Recovers one file; a host file-transfer result code.
    virtual int Recover(const WString& sourcePath, const WString& targetPath) = 0;
    // Makes the next lookup scan the volume again.
    virtual void RequestRescan() = 0;
    virtual ~IDriveInfo() = default;
};

class IDriveInfoFactory {
public:
    virtual ~IDriveInfoFactory() = default;
    // A new drive object for an upper-case letter; the caller owns it.
    virtual IDriveInfo* CreateDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation,
                                        CPluginSettings* settings) = 0;
};
