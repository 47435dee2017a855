/*
 * Picks the front object that matches a drive's file system type and passes the About request on
 * to its dialog. Settings are not applied to a new front here; that is left to the caller.
 */
#include "ui/gui.h"

#include "ui/about.h"
#include "ui/fs_gui.h"

IFsGUI* CFsGuiFactory::CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) {
    switch (type) {
        case kFsFat: return new CFsFatGUI(media, operation);
        case kFsNtfs: return new CFsNtfsGUI(media, operation);
        case kFsExfat: return new CFsExfatGUI(media, operation);
        default: return nullptr;
    }
}

bool CFsGuiFactory::ShowAbout(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                              IFsPluginAdapter* adapter) {
    return ShowAboutDialog(parent, settings, languages, adapter);
}
