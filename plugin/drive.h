// The drive object of one drive letter.
#pragma once

#include <memory>

#include "model/drive_info.h"
#include "media/media_access.h"

class IFsGUI;
class IFileSystem;
class IRecoverability;

class CDriveInfo : public IDriveInfo {
public:
    CDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation, CPluginSettings* settings);
    ~CDriveInfo() override;

    bool HasFileSystem() override { return front_ != nullptr; }
    void ApplySettings(const CPluginSettings& settings) override;
    IFsObject* FindObject(const WString& path, bool prepareFolder) override;
    IFsObject* GetFirstChild(const WString& path) override;
    bool ShowDiskProperties(wfx::WindowHandle parent) override;
    bool ShowFileProperties(wfx::WindowHandle parent, const WString& path) override;
    int Recover(const WString& sourcePath, const WString& targetPath) override;
    void RequestRescan() override { scanned_ = kNotScanned; }

    // The scanner, once one exists.
    IFileSystem* FileSystem() const;
    // Damage, condition and taken-by of the current tree's files; null
    // before a scan. Made again after every scan.
    IRecoverability* Recoverability();
    uint32_t FileSystemType() const { return type_; }
    const WString& VolumeLabel() const { return label_; }
    uint32_t VolumeSerial() const { return serial_; }
    bool IsRemovable() const { return removable_ != 0; }

private:
    // Asks the system what the volume is; records a status when it cannot.
    bool Identify();
    bool Refresh();
    // With `scan`, scans a tree never built; with `rescanPartial` as well, a
    // tree whose scan the user cancelled is scanned again.
    bool Ensure(bool scan, bool rescanPartial = true);
    void DropFront();

    CFsDiskAccess media_;
    IFsGuiFactory* guiFactory_;
    uint8_t removable_;
    char16_t letter_;
    WString label_;
    uint32_t serial_ = 0;
    uint32_t type_ = 0;
    IFsOperation* operation_;
    std::unique_ptr<IFsGUI> front_;
    std::unique_ptr<IRecoverability> recoverability_;
    CPluginSettings* settings_;
    // Whether the current scanner's tree was built: not yet, whole, or only
    // in part because the user cancelled the scan.
    enum : uint8_t { kNotScanned = 0, kScanned = 1, kScanCancelled = 2 };
    uint8_t scanned_ = kNotScanned;
};
