#include "media/media_access.h"

#include "base/fs_operation.h"
#include "platform/volume.h"

int StatusOfSystemError(uint32_t error) {
    switch (error) {
        case 5:  // access denied
            return kStatusAccessDenied;
        case 21:    // not ready
        case 4318:  // media not available
        case 4319:  // device not available
            return kStatusNotReady;
        case 32:  // sharing violation
            return kStatusInUse;
        default:
            return kStatusOpenFailed;
    }
}

CFsFileMediaAccess::CFsFileMediaAccess(IFsOperation* operation, const WString& path)
    : operation_(operation), path_(path) {}

CFsFileMediaAccess::~CFsFileMediaAccess() = default;

bool CFsFileMediaAccess::IsOpen() { return handle_ != nullptr; }

bool CFsFileMediaAccess::Open() {
    if (handle_) return true;
    uint32_t error = 0;
    handle_ = platform::OpenRawVolume(path_, error);
    if (handle_) return true;
    if (operation_ != nullptr) operation_->SetStatus(StatusOfSystemError(error));
    return false;
}

void CFsFileMediaAccess::Close() { handle_.reset(); }

bool CFsFileMediaAccess::Read(uint64_t offset, uint32_t size, void* buffer) {
    if (!handle_) {
        lastReadError_ = 6;  // the handle is invalid
        return false;
    }
    if (handle_->Read(offset, size, buffer)) return true;
    lastReadError_ = handle_->LastError();
    return false;
}

void CFsFileMediaAccess::WillRead(const ByteRanges& ranges) {
    if (handle_ && !ranges.empty()) handle_->WillRead(ranges);
}

WString CFsFileMediaAccess::GetName() {
    size_t slash = path_.rfind(u'\\');
    return slash == WString::npos ? path_ : path_.substr(slash + 1);
}

namespace {
WString DevicePath(char16_t letter) { return WString(u"\\\\.\\") + letter + u":"; }
}  // namespace

CFsDiskAccess::CFsDiskAccess(IFsOperation* operation, char16_t letter)
    : CFsFileMediaAccess(operation, DevicePath(letter)), letter_(letter) {}

WString CFsDiskAccess::GetName() { return WString(1, letter_) + u":"; }
