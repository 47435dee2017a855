#include "volumes/drive.h"

#include "host/operation.h"
#include "host/wfx.h"
#include "model/file_system.h"
#include "platform/drives.h"
#include "recovery/recovery_jobs.h"
#include "settings/settings.h"
#include "ui/gui.h"

CDriveInfo::CDriveInfo(char16_t letter, IFsGuiFactory* guiFactory, IFsOperation* operation, CPluginSettings* settings)
    : media_(operation, letter),
      guiFactory_(guiFactory),
      removable_(platform::DriveTypeOf(letter) == platform::kDriveRemovable ? 1 : 0),
      letter_(letter),
      operation_(operation),
      settings_(settings) {}

CDriveInfo::~CDriveInfo() {
    front_.reset();
    media_.Close();
}

IFileSystem* CDriveInfo::FileSystem() const { return front_ ? front_->GetFileSystem() : nullptr; }

// A new scanner starts with an empty tree: the next lookup scans it, whatever
// the reason the old one went away.
void CDriveInfo::DropFront() {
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
    WString name = text::ToUpper(info.fileSystem);
    if (name.find(u"FAT") != WString::npos) {
        type_ = kFsFat;
    } else if (name.find(u"NTFS") != WString::npos) {
        type_ = kFsNtfs;
    }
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
    front_->ShowDiskProperties(parent, label_, letter_);
    return true;
}

bool CDriveInfo::ShowFileProperties(wfx::WindowHandle parent, const WString& path) {
    IFsObject* object = FindObject(path, false);
    if (object == nullptr) return false;
    front_->ShowFileProperties(parent, object);
    return true;
}

int CDriveInfo::Recover(const WString& sourcePath, const WString& targetPath) {
    return RecoverFromDrive(*this, operation_, sourcePath, targetPath);
}
