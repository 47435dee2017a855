#include "plugin/drive.h"

#include <vector>

#include "plugin/operation.h"
#include "base/wfx.h"
#include "model/file_system.h"
#include "model/recoverability.h"
#include "platform/drives.h"
#include "recovery/recovery_jobs.h"
#include "settings/settings.h"
#include "ui/gui.h"
#include "media/fs_identify.h"

CDriveInfo::CDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation, CPluginSettings* settings)
    : media_(operation, letter),
      guiFactory_(guiFactory),
      removable_(platform::DriveTypeOf(letter) == platform::kDriveRemovable ? 1 : 0),
      letter_(letter),
      operation_(operation),
      settings_(settings) {}

CDriveInfo::~CDriveInfo() {
    recoverability_.reset();
    front_.reset();
    media_.Close();
}

IFileSystem* CDriveInfo::FileSystem() const { return front_ ? front_->GetFileSystem() : nullptr; }

IRecoverability* CDriveInfo::Recoverability() {
    if (scanned_ == kNotScanned || FileSystem() == nullptr) return nullptr;
    if (!recoverability_) recoverability_ = MakeRecoverability(FileSystem(), operation_);
    return recoverability_.get();
}

// A new scanner starts with an empty tree: the next lookup scans it, whatever
// the reason the old one went away.
void CDriveInfo::DropFront() {
    recoverability_.reset();
    front_.reset();
    scanned_ = kNotScanned;
}

bool CDriveInfo::Identify() {
    serial_ = 0;
    label_.clear();
    type_ = kFsUnknown;
    platform::VolumeInformation info;
    uint32_t error = 0;
    if (!platform::QueryVolumeInformation(letter_, info, error)) {
        if (operation_ != nullptr) operation_->SetStatus(StatusOfSystemError(error));
        return false;
    }
    label_ = info.label;
    serial_ = info.serial;
    // Windows names exFAT itself; Wine calls an exFAT volume "NTFS". So a
    // name that is neither exFAT nor FAT is checked against the boot sector,
    // read whole sectors at offset 0 as raw access demands. A volume that
    // cannot be opened keeps the name's verdict: its scanner then reports
    // the failure.
    std::vector<uint8_t> boot;
    if (identify::NeedsBootSector(info.fileSystem)) {
        bool wasOpen = media_.IsOpen();
        if (media_.Open()) {
            boot.resize(identify::kBootBytes);
            if (!media_.Read(0, identify::kBootBytes, boot.data()) && !media_.Read(0, 512, boot.data())) boot.clear();
            if (!wasOpen) media_.Close();
        }
    }
    type_ = identify::FileSystemTypeOf(info.fileSystem, boot.empty() ? nullptr : boot.data(), boot.size());
    return type_ != kFsUnknown;
}

bool CDriveInfo::Refresh() {
    if (removable_) {
        uint32_t oldSerial = serial_, oldType = type_;
        WString oldLabel = label_;
        if (!Identify()) {
            DropFront();
            return false;
        }
        // Another medium in the drive: the scanner belongs to the old one.
        if (front_ && (type_ != oldType || serial_ != oldSerial || label_ != oldLabel)) DropFront();
    } else if (type_ == kFsUnknown) {
        Identify();
    }
    return type_ != kFsUnknown;
}

bool CDriveInfo::Ensure(bool scan, bool rescanPartial) {
    if (!Refresh()) return false;
    if (!front_ || !front_->IsValid()) {
        DropFront();
        front_.reset(guiFactory_ != nullptr ? guiFactory_->CreateGui(type_, &media_, operation_) : nullptr);
        if (!front_) return false;
        // An invalid scanner stays until the next preparation replaces it.
        if (!front_->IsValid()) return false;
        if (settings_ != nullptr) front_->ApplySettings(*settings_);
    }
    if (scan && (scanned_ == kNotScanned || (scanned_ == kScanCancelled && rescanPartial))) {
        bool stoppedBefore = operation_ != nullptr && operation_->IsAborted();
        // What was known of the old tree's files goes with it.
        recoverability_.reset();
        bool scannedWhole = front_->Scan();
        // A scan the user stopped leaves a partial tree: it may be shown, but
        // it is not taken for the volume's whole tree.
        if (!stoppedBefore && operation_ != nullptr && operation_->IsAborted()) {
            scanned_ = kScanCancelled;
            return true;
        }
        if (!scannedWhole) {
            DropFront();
            return false;
        }
        scanned_ = kScanned;
    }
    return front_ != nullptr;
}

void CDriveInfo::ApplySettings(const CPluginSettings& settings) {
    if (front_) front_->ApplySettings(settings);
}

IFsObject* CDriveInfo::FindObject(const WString& path, bool prepareFolder) {
    // Listing a folder scans a cancelled tree again; single lookups (icons,
    // properties, copies) use it as it stands.
    if (!Ensure(true, prepareFolder)) return nullptr;
    IFileSystem* fs = front_->GetFileSystem();
    if (fs == nullptr || path.empty()) return nullptr;
    IFsObject* object = fs->FindByPath(path.substr(1));
    if (prepareFolder && object != nullptr) fs->PrepareFolder(object);
    return object;
}

IFsObject* CDriveInfo::GetFirstChild(const WString& path) {
    IFsObject* object = FindObject(path, true);
    return object != nullptr ? object->GetFirstChild() : nullptr;
}

bool CDriveInfo::ShowDiskProperties(wfx::WindowHandle parent) {
    if (!Ensure(false)) return false;
    return front_->ShowDiskProperties(parent, label_, letter_);
}

bool CDriveInfo::ShowFileProperties(wfx::WindowHandle parent, const WString& path) {
    IFsObject* object = FindObject(path, false);
    if (object == nullptr) return false;
    // The sheet is modal: the recoverability outlives it.
    front_->SetRecoverability(Recoverability());
    bool shown = front_->ShowFileProperties(parent, object);
    front_->SetRecoverability(nullptr);
    return shown;
}

int CDriveInfo::Recover(const WString& sourcePath, const WString& targetPath) {
    CFsOperation fallback;
    IFsOperation* operation = operation_ != nullptr ? operation_ : &fallback;
    if (!operation->Progress(0.0)) return wfx::FS_FILE_USERABORT;
    IFsObject* object = FindObject(sourcePath, false);
    return RecoverObject(object, FileSystem(), operation, targetPath);
}
