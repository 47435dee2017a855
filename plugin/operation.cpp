#include "plugin/operation.h"

#include "platform/resource_text.h"
#include "plugin/adapter.h"
#include "base/wfx.h"
#include "resources/string_ids.h"

namespace {

// Name format of a former root folder. The built-in table has no text for it;
// a language library may supply one. Without it the fragment format, which
// no other name uses, keeps such a folder from getting an empty name.
constexpr uint32_t kFormerRootFormatId = 355;

WString FormerRootFormat() {
    WString format = LoadText(kFormerRootFormatId);
    return format.empty() ? LoadText(ids::kFragmentFormat) : format;
}

}  // namespace

bool CFsOperation::Progress(double fraction) {
    if (adapter_ == nullptr) return true;
    int percent = static_cast<int>(fraction * 100.0);
    // A note takes the first line of the progress window, beside the name
    // it shows when there is one.
    if (note_.empty()) return !adapter_->Progress(sourceName_, targetName_, percent);
    const WString first = sourceName_.empty() ? note_ : sourceName_ + u" (" + note_ + u")";
    return !adapter_->Progress(first, targetName_, percent);
}

void CFsOperation::SetStatus(int code) {
    status_ = code;
    if (code == kStatusUserAbort) aborted_ = true;
}

WString CFsOperation::GetSpecialName(int kind) {
    switch (kind) {
        case kSpecialVariant: return LoadText(ids::kVariantSuffix);
        case kSpecialBrokenLinks: return LoadText(ids::kBrokenLinks);
        case kSpecialFormerRoot: return FormerRootFormat();
        case kSpecialOrphan: return LoadText(ids::kOrphanFormat);
        case kSpecialNameless: return LoadText(ids::kNamelessFormat);
        case kSpecialUnreadableRecords: return LoadText(ids::kUnreadableRecords);
        case kSpecialFoundByContent: return LoadText(ids::kFoundByContent);
        default: return WString();
    }
}

void CFsOperation::SetNames(const WString& sourceName, const WString& targetName) {
    sourceName_ = sourceName;
    targetName_ = targetName;
    Clear();
}

void CFsOperation::Clear() {
    status_ = 0;
    aborted_ = false;
    stop_.store(false, std::memory_order_relaxed);
    note_.clear();
}

int CFsOperation::StatusToFileResult() const {
    switch (status_) {
        case kStatusOpenFailed:
        case kStatusAccessDenied:
        case kStatusInUse:
        case kStatusNotReady:
        case kStatusBootSectorRejected:
            return wfx::FS_FILE_READERROR;
        case kStatusTargetNotCreated:
        case kStatusFolderNotCreated:
        case kStatusWriteFailed:
            return wfx::FS_FILE_WRITEERROR;
        case kStatusUserAbort:
            return wfx::FS_FILE_USERABORT;
        default:
            return wfx::FS_FILE_NOTFOUND;
    }
}

bool CFsOperation::ShowStatusMessage() {
    uint32_t id = 0;
    switch (status_) {
        case kStatusOpenFailed: id = ids::kFailedToOpenDisk; break;
        case kStatusAccessDenied: id = ids::kDiskAccessDenied; break;
        case kStatusInUse: id = ids::kDiskInUse; break;
        case kStatusNotReady: id = ids::kDiskNotReady; break;
        default: return false;
    }
    if (adapter_ != nullptr) adapter_->ShowMessage(kPluginTitle, LoadText(id));
    return true;
}
