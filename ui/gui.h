// Front objects: per drive, the owner of the volume's scanner, which also
// shows the drive's properties sheets.
#pragma once

#include <cstdint>
#include <memory>

#include "base/fs_type.h"
#include "base/text.h"
#include "base/wfx.h"

class IFileSystem;
class IFsObject;
class IFsMediaAccess;
class IFsOperation;
class CPluginSettings;
class IFsPluginAdapter;
class ILanguageManager;
class IRecoverability;

class IFsGUI {
public:
    virtual ~IFsGUI() = default;
    // Both show a modal sheet and answer whether one was shown: false when
    // the volume is not open, the scanner has no record to show or the system
    // could not make the sheet.
    virtual bool ShowDiskProperties(wfx::WindowHandle parent, const WString& label, char16_t letter) = 0;
    virtual bool ShowFileProperties(wfx::WindowHandle parent, IFsObject* object) = 0;
    virtual IFileSystem* GetFileSystem() = 0;
    virtual bool IsValid() = 0;
    virtual bool Scan() = 0;
    virtual void ApplySettings(const CPluginSettings& settings) = 0;
    // What the file sheet's "Taken by" line is asked from while the drive
    // shows it; null for none. A front without that line ignores it.
    virtual void SetRecoverability(IRecoverability*) {}
};

class IFsGuiFactory {
public:
    virtual ~IFsGuiFactory() = default;
    // A new front object for the type, owned by the caller; null for a type
    // without a scanner.
    virtual IFsGUI* CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) = 0;
    // The About dialog of the plug-in root, modal over `parent`; its options
    // sheet edits `settings` in place. False when nothing could be shown.
    virtual bool ShowAbout(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                           IFsPluginAdapter* adapter) = 0;
};

class CFsGuiFactory : public IFsGuiFactory {
public:
    IFsGUI* CreateGui(uint32_t type, IFsMediaAccess* media, IFsOperation* operation) override;
    bool ShowAbout(wfx::WindowHandle parent, CPluginSettings& settings, ILanguageManager& languages,
                   IFsPluginAdapter* adapter) override;
};
