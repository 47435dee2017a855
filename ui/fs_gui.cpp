#include "ui/fs_gui.h"

#include "fat/fat_fs.h"
#include "ntfs/ntfs_fs.h"
#include "settings/settings.h"

// The properties sheets are not built into this version: asking for them
// shows nothing.
void CFsGUI::ShowDiskProperties(wfx::WindowHandle, const WString&, char16_t) {}
void CFsGUI::ShowFileProperties(wfx::WindowHandle, IFsObject*) {}

bool CFsGUI::IsValid() { return scanner_ && scanner_->IsValid(); }
bool CFsGUI::Scan() { return scanner_ && scanner_->Scan(); }

CFsFatGUI::CFsFatGUI(IFsMediaAccess* media, IFsOperation* operation)
    : CFsGUI(std::make_shared<CFsFAT>(media, operation), u"FAT") {}

void CFsFatGUI::ApplySettings(const CPluginSettings& settings) {
    uint8_t* options = scanner_->GetOptions();
    options[kOptionSmartRead] = settings.fatSmartRead;
    options[kOptionFileMatch] = settings.fatFileMatch;
    options[kOptionFolderMatch] = settings.fatFolderMatch;
}

CFsNtfsGUI::CFsNtfsGUI(IFsMediaAccess* media, IFsOperation* operation)
    : CFsGUI(std::make_shared<CFsNtfs>(media, operation), u"NTFS") {}
