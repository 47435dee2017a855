// The front objects of FAT, NTFS and exFAT drives: each creates and holds
// its volume's scanner and shows the drive's properties sheets.
#pragma once

#include <memory>

#include "platform/dialogs.h"
#include "ui/gui.h"

struct FSProperties;
struct FileProperties;
class IPageSystem;
class IRecoverability;

class CFsGUI : public IFsGUI {
public:
    CFsGUI(std::shared_ptr<IFileSystem> scanner, const WString& name);

    bool ShowDiskProperties(wfx::WindowHandle parent, const WString& label, char16_t letter) override;
    bool ShowFileProperties(wfx::WindowHandle parent, IFsObject* object) override;
    IFileSystem* GetFileSystem() override { return scanner_.get(); }
    bool IsValid() override;
    bool Scan() override;
    void SetRecoverability(IRecoverability* recoverability) override { recoverability_ = recoverability; }

    // Fill the pages of the sheets: the disk page, and the "General" and
    // "Clusters" pages of a file.
    virtual void FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                              char16_t letter);
    virtual void FillGeneralPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file);
    virtual void FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file);

    // Prefix of the sheet templates' names: "FAT" or "NTFS".
    const WString& Name() const { return name_; }

    // The system the pages are shown through; tests give their own.
    void SetPageSystem(IPageSystem& system) { system_ = &system; }

protected:
    // Writes every figure into the page.
    void ShowFigures(platform::IDialogPage& page, const std::vector<struct PageFigure>& figures);
    // Writes the FAT options of the settings into the scanner's option
    // bytes (FAT and exFAT read the same ones).
    void ApplyFatOptions(const CPluginSettings& settings);

    std::shared_ptr<IFileSystem> scanner_;
    WString name_;
    IRecoverability* recoverability_ = nullptr;
    IPageSystem* system_;
};

class CFsFatGUI : public CFsGUI {
public:
    CFsFatGUI(IFsMediaAccess* media, IFsOperation* operation);
    void ApplySettings(const CPluginSettings& settings) override;
    void FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                      char16_t letter) override;
    void FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) override;
};

class CFsNtfsGUI : public CFsGUI {
public:
    CFsNtfsGUI(IFsMediaAccess* media, IFsOperation* operation);
    // The NTFS scanner has no options.
    void ApplySettings(const CPluginSettings&) override {}
    void FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                      char16_t letter) override;
    void FillGeneralPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) override;
    void FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) override;
};

// exFAT drives take the FAT option bytes (of which only smart reading
// changes anything on exFAT). Their sheets are made from the FAT ones and
// show where the FAT, the allocation bitmap and the root folder lie, and a
// file's start sector and whether its clusters run without a FAT chain.
class CFsExfatGUI : public CFsGUI {
public:
    CFsExfatGUI(IFsMediaAccess* media, IFsOperation* operation);
    void ApplySettings(const CPluginSettings& settings) override;
    void FillDiskPage(platform::IDialogPage& page, const FSProperties& volume, const WString& label,
                      char16_t letter) override;
    void FillClustersPage(platform::IDialogPage& page, IFsObject* object, const FileProperties& file) override;
};
