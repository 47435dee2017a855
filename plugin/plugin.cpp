#include "plugin/plugin.h"
#include "plugin/drive.h"
#include "model/file_system.h"
#include "base/text.h"

#include "plugin/iterators.h"
#include "platform/resource_text.h"
#include "plugin/adapter.h"
#include "model/fs_object.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "recovery/recovery.h"
#include "resources/string_ids.h"
#include "settings/settings.h"
#include "settings/language_manager.h"
#include "model/drive_info.h"

namespace {

// Icons of the module's own resources.
constexpr uint32_t kIconErasedFolderSmall = 104;
constexpr uint32_t kIconErasedFolderLarge = 105;
constexpr uint32_t kIconRescanSmall = 106;
constexpr uint32_t kIconRescanLarge = 107;

// "\X:" or "\X:\..." : the drive part is the first three characters.
bool HasDrivePart(const WString& path) {
    return path.size() >= 3 && path[0] == u'\\' && path[2] == u':';
}

size_t LastBackslash(const WString& s) { return s.rfind(u'\\'); }

}  // namespace

CFsKVRPlugin::CFsKVRPlugin(CPluginSettings* settings, IDriveInfoFactory* driveFactory, IRecovery* recovery,
                           IFsGuiFactory* guiFactory)
    : recovery_(recovery),
      settings_(settings),
      guiFactory_(guiFactory != nullptr ? guiFactory : &ownGuiFactory_),
      driveFactory_(driveFactory) {
    erasedFolderSmall_ = platform::LoadModuleIcon(kIconErasedFolderSmall, 16);
    erasedFolderLarge_ = platform::LoadModuleIcon(kIconErasedFolderLarge, 32);
    rescanSmall_ = platform::LoadModuleIcon(kIconRescanSmall, 16);
    rescanLarge_ = platform::LoadModuleIcon(kIconRescanLarge, 32);
}

CFsKVRPlugin::~CFsKVRPlugin() {
    drives_.clear();
    platform::DestroyIcon(erasedFolderSmall_);
    platform::DestroyIcon(erasedFolderLarge_);
    platform::DestroyIcon(rescanSmall_);
    platform::DestroyIcon(rescanLarge_);
}

void CFsKVRPlugin::SetAdapter(IFsPluginAdapter* adapter) {
    adapter_ = adapter;
    operation_.SetAdapter(adapter);
    if (settings_ != nullptr) settings_->Load(adapter);
    rescanName_ = u":: " + LoadText(ids::kRescanThisDisk) + u" ::";
}

IDriveInfo* CFsKVRPlugin::LookupDrive(const WString& path) {
    if (!HasDrivePart(path)) return nullptr;
    char16_t letter = path[1];
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z') return nullptr;
    std::unique_ptr<IDriveInfo>& entry = drives_[letter];
    if (!entry && driveFactory_ != nullptr) {
        entry.reset(driveFactory_->CreateDriveInfo(letter, guiFactory_, &operation_, settings_));
    }
    return entry.get();
}

bool CFsKVRPlugin::IsRescanEntry(const WString& name) const {
    // Before the host's parameters arrive there is no rescan entry yet.
    if (rescanName_.empty()) return false;
    size_t slash = LastBackslash(name);
    if (slash == WString::npos) return false;
    return name.compare(slash + 1, WString::npos, rescanName_) == 0;
}

IFsObjectIterator* CFsKVRPlugin::FindFirst(const WString& path, uint32_t& errorCode) {
    errorCode = 0;
    operation_.SetNames(WString(), WString());
    if (path == u"\\") return new CFsDriveIterator();
    if (textSearch_) {
        errorCode = wfx::ERROR_NO_MORE_FILES_CODE;
        return nullptr;
    }
    if (IDriveInfo* drive = LookupDrive(path)) {
        if (IFsObject* folder = drive->FindObject(path, true)) {
            if (folder->IsFoundByContent()) ReportStoppedSearch(drive);
            operation_.SetNames(WString(), WString());
            static const uint8_t kShowAll[2] = {1, 1};
            const uint8_t* flags = settings_ != nullptr ? settings_->DisplayFlags() : kShowAll;
            return new CFsFileIterator(folder, path.size() == 3, rescanName_, flags);
        }
    }
    operation_.ShowStatusMessage();
    errorCode = wfx::ERROR_READ_FAULT_CODE;
    return nullptr;
}

void CFsKVRPlugin::ReportStoppedSearch(IDriveInfo* drive) {
    auto* info = dynamic_cast<CDriveInfo*>(drive);
    IFileSystem* fs = info != nullptr ? info->FileSystem() : nullptr;
    const found::CContentSearch* search = fs != nullptr ? fs->ContentSearch() : nullptr;
    if (search == nullptr || search->GetState() != found::CContentSearch::State::kPartial || !operation_.IsAborted()) {
        return;
    }
    WString message = LoadText(ids::kSearchStopped);
    const size_t at = message.find(u"%s");
    if (at != WString::npos) {
        message.replace(at, 2, text::Decimal(static_cast<int64_t>(search->Fraction() * 100.0)));
    }
    if (adapter_ != nullptr) adapter_->ShowMessage(kPluginTitle, message);
}

int CFsKVRPlugin::ExecuteOpen(wfx::WindowHandle, char16_t* remoteName) {
    operation_.SetNames(WString(), WString());
    if (remoteName == nullptr) return wfx::FS_EXEC_YOURSELF;
    WString name(remoteName);
    if (!IsRescanEntry(name)) return wfx::FS_EXEC_YOURSELF;
    if (IDriveInfo* drive = LookupDrive(name)) drive->RequestRescan();
    remoteName[LastBackslash(name) + 1] = 0;
    return wfx::FS_EXEC_SYMLINK;
}

int CFsKVRPlugin::ExecuteProperties(wfx::WindowHandle mainWindow, const WString& remoteName) {
    operation_.SetNames(WString(), WString());
    if (remoteName == u"\\") {
        if (settings_ == nullptr) return wfx::FS_EXEC_ERROR;
        CPluginSettings snapshot;
        settings_->CopyTo(snapshot);
        // Destroyed (its worker joined) when the dialog has closed.
        CLanguageManager languages;
        languages.Init(LanguagesFolder());
        bool shown = guiFactory_->ShowAbout(mainWindow, *settings_, languages, adapter_);
        if (!settings_->Equals(snapshot)) {
            settings_->Save(adapter_);
            for (auto& entry : drives_) {
                if (entry.second) entry.second->ApplySettings(*settings_);
            }
        }
        // A dialog that could not be shown is an error the host reports,
        // not a success.
        return shown ? wfx::FS_EXEC_OK : wfx::FS_EXEC_ERROR;
    }
    IDriveInfo* drive = LookupDrive(remoteName);
    if (drive == nullptr) return wfx::FS_EXEC_OK;
    bool shown = remoteName.size() == 3 ? drive->ShowDiskProperties(mainWindow)
                                        : drive->ShowFileProperties(mainWindow, remoteName);
    if (shown) return wfx::FS_EXEC_OK;
    return operation_.ShowStatusMessage() ? wfx::FS_EXEC_OK : wfx::FS_EXEC_ERROR;
}

int CFsKVRPlugin::GetFile(const WString& remoteName, const WString& localName, int copyFlags) {
    operation_.SetNames(WString(), WString());
    if ((copyFlags & (wfx::FS_COPYFLAGS_RESUME | wfx::FS_COPYFLAGS_MOVE)) != 0) return wfx::FS_FILE_NOTSUPPORTED;

    WString remoteWithoutSlash = remoteName.empty() ? remoteName : remoteName.substr(1);
    if (platform::IsSameDisk(remoteWithoutSlash, localName)) {
        if (adapter_ != nullptr) adapter_->ShowMessage(kPluginTitle, LoadText(ids::kSameDiskRefused));
        return runningOperation_ == wfx::FS_STATUS_OP_GET_SINGLE ? wfx::FS_FILE_OK : wfx::FS_FILE_USERABORT;
    }
    if ((copyFlags & wfx::FS_COPYFLAGS_OVERWRITE) == 0 && platform::PathExists(localName)) {
        return wfx::FS_FILE_EXISTS;
    }
    if (remoteName.size() <= 2) return wfx::FS_FILE_NOTFOUND;

    operation_.SetNames(remoteName, localName);
    IDriveInfo* drive = LookupDrive(remoteName);
    if (drive == nullptr) return wfx::FS_FILE_NOTFOUND;
    int result = recovery_ != nullptr ? recovery_->Recover(remoteName, localName, drive) : wfx::FS_FILE_NOTFOUND;
    if (result == wfx::FS_FILE_OK) return result;
    return operation_.HasStatus() ? operation_.StatusToFileResult() : result;
}

int CFsKVRPlugin::ExtractCustomIcon(const WString& remoteName, int iconFlags, wfx::IconHandle& icon) {
    operation_.SetNames(WString(), WString());
    bool small = (iconFlags & wfx::FS_ICONFLAG_SMALL) != 0;
    if (!remoteName.empty() && remoteName.back() == u'\\') {
        if (remoteName.size() == 4 && remoteName[2] == u':') {
            platform::IconHandle shellIcon = nullptr;
            if (platform::DriveShellIcon(remoteName[1], small, shellIcon)) {
                icon = shellIcon;
                return wfx::FS_ICON_EXTRACTED_DESTROY;
            }
            return wfx::FS_ICON_USEDEFAULT;
        }
        IDriveInfo* drive = LookupDrive(remoteName);
        if (drive == nullptr) return wfx::FS_ICON_USEDEFAULT;
        IFsObject* object = drive->FindObject(remoteName, false);
        if (object != nullptr && object->IsErased()) {
            icon = small ? erasedFolderSmall_ : erasedFolderLarge_;
            return wfx::FS_ICON_EXTRACTED;
        }
        return wfx::FS_ICON_USEDEFAULT;
    }
    if (IsRescanEntry(remoteName)) {
        icon = small ? rescanSmall_ : rescanLarge_;
        return wfx::FS_ICON_EXTRACTED;
    }
    return wfx::FS_ICON_USEDEFAULT;
}

void CFsKVRPlugin::StatusStart(const WString&, int operationKind) {
    runningOperation_ = operationKind;
    if (operationKind == wfx::FS_STATUS_OP_SEARCH_TEXT) {
        textSearch_ = true;
        if (adapter_ != nullptr) adapter_->ShowMessage(kPluginTitle, LoadText(ids::kNoTextSearch));
    }
}

void CFsKVRPlugin::StatusEnd(const WString&, int operationKind) {
    runningOperation_ = 0;
    if (operationKind == wfx::FS_STATUS_OP_SEARCH_TEXT) textSearch_ = false;
}
