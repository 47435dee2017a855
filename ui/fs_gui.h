// The front objects of FAT and NTFS drives: each creates and holds its
// volume's scanner and shows the drive's properties sheets.
#pragma once

#include <memory>

#include "ui/gui.h"

struct FSProperties;
struct FileProperties;

class CFsGUI : public IFsGUI {
public:
    CFsGUI(std::shared_ptr<IFileSystem> scanner, const WString& name) : scanner_(std::move(scanner)), name_(name) {}

    void ShowDiskProperties(wfx::WindowHandle parent, const WString& label, char16_t letter) override;
    void ShowFileProperties(wfx::WindowHandle parent, IFsObject* object) override;
    IFileSystem* GetFileSystem() override { return scanner_.get(); }
    bool IsValid() override;
    bool Scan() override;

    virtual void FillDiskPage(void* /*page*/, const FSProperties&, const WString& /*label*/, char16_t /*letter*/) {}
    virtual void FillGeneralPage(void* /*page*/, IFsObject*, const FileProperties&) {}
    virtual void FillClustersPage(void* /*page*/, IFsObject*, const FileProperties&) {}

    // Prefix of the sheet templates' names: "FAT" or "NTFS".
    const WString& Name() const { return name_; }

protected:
    std::shared_ptr<IFileSystem> scanner_;
    WString name_;
};

class CFsFatGUI : public CFsGUI {
public:
    CFsFatGUI(IFsMediaAccess* media, IFsOperation* operation);
    void ApplySettings(const CPluginSettings& settings) override;
};

class CFsNtfsGUI : public CFsGUI {
public:
    CFsNtfsGUI(IFsMediaAccess* media, IFsOperation* operation);
    // The NTFS scanner has no options.
    void ApplySettings(const CPluginSettings&) override {}
};
