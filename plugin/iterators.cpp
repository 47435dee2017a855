/*
 * Produces the entries of a listing one at a time, either the drives of the plug-in root or the
 * shown children of a scanned folder. The drive list is collected once at construction, while the
 * folder listing walks the live sibling links and always holds the next object to show. It
 * therefore needs the tree and the display flags to outlive it.
 */
#include "plugin/iterators.h"

#include <cstring>

#include "plugin/bridge.h"
#include "model/fs_object.h"
#include "platform/drives.h"

// The low half comes first: kNoFileTime becomes 0xFFFFFFFE and 0xFFFFFFFF.
wfx::FileTime ToFileTime(uint64_t value) {
    return wfx::FileTime{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

CFsDriveIterator::CFsDriveIterator() {
    uint32_t mask = platform::LogicalDriveMask();
    // Bit 0 stands for A, so a mask of 0xC yields C and D.
    for (int bit = 0; bit < 26; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        char16_t letter = static_cast<char16_t>(u'A' + bit);
        uint32_t type = platform::DriveTypeOf(letter);
        if (type == platform::kDriveRemovable || type == platform::kDriveFixed) letters_.push_back(letter);
    }
}

bool CFsDriveIterator::Next(wfx::FindDataW& findData) {
    if (cursor_ >= letters_.size()) return false;
    findData.dwFileAttributes = wfx::FILE_ATTRIBUTE_DIRECTORY_BIT;
    findData.ftLastWriteTime = ToFileTime(kNoFileTime);
    findData.cFileName[0] = letters_[cursor_];
    findData.cFileName[1] = u':';
    findData.cFileName[2] = 0;
    ++cursor_;
    return true;
}

CFsFileIterator::CFsFileIterator(IFsObject* folder, bool isDriveRoot, const WString& rescanName,
                                 const uint8_t* displayFlags)
    : rescanPending_(isDriveRoot), rescanName_(rescanName), displayFlags_(displayFlags) {
    // Runs last because SkipHidden reads displayFlags_. During construction the call reaches this
    // class's version, not an override. A null folder leaves only the rescan entry, if any.
    current_ = SkipHidden(folder != nullptr ? folder->GetFirstChild() : nullptr);
}

// Existing files are never shown. A folder with erased items is shown whether or not it is erased
// itself; the flags decide only about folders without such items, and null flags hide them.
IFsObject* CFsFileIterator::SkipHidden(IFsObject* object) {
    for (; object != nullptr; object = object->GetNextSibling()) {
        if (!object->IsDirectory()) {
            if (object->IsErased()) return object;
        } else if (object->HasErasedItems()) {
            return object;
        } else if (object->IsErased()) {
            if (displayFlags_ != nullptr && displayFlags_[1] != 0) return object;
        } else if (displayFlags_ != nullptr && displayFlags_[0] != 0) {
            return object;
        }
    }
    return nullptr;
}

bool CFsFileIterator::Next(wfx::FindDataW& findData) {
    // The rescan entry comes first and does not move current_, so the first real object follows on
    // the next call.
    if (rescanPending_) {
        std::memset(&findData, 0, sizeof(findData));
        // A rescan text from a language library longer than the field is cut.
        bridge::CopyWide(rescanName_, findData.cFileName, 259);
        findData.ftCreationTime = ToFileTime(kNoFileTime);
        findData.ftLastAccessTime = ToFileTime(kNoFileTime);
        findData.ftLastWriteTime = ToFileTime(kNoFileTime);
        rescanPending_ = false;
        return true;
    }
    if (current_ == nullptr) return false;

    std::memset(&findData, 0, sizeof(findData));
    bridge::CopyWide(current_->GetName(), findData.cFileName, 259);
    findData.dwFileAttributes = current_->GetAttributes();
    bool directory = current_->IsDirectory();
    if (!directory) {
        uint64_t size = current_->GetSize();
        findData.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
        findData.nFileSizeLow = static_cast<uint32_t>(size);
    }
    // What was found by content carries at most the date its content holds.
    auto shown = [&](uint64_t time) {
        // A zero time is replaced only for files found by content; other objects keep their zero.
        return time == 0 && !directory && current_->IsFoundByContent() ? kNoFileTime : time;
    };
    findData.ftCreationTime = ToFileTime(shown(current_->GetCreationTime()));
    findData.ftLastAccessTime = ToFileTime(shown(current_->GetAccessTime()));
    // Existing folders show no write time, while erased ones show their own.
    findData.ftLastWriteTime =
        ToFileTime(directory && !current_->IsErased() ? kNoFileTime : shown(current_->GetWriteTime()));

    // Moving on now means the flags are read one entry ahead of what the host sees.
    current_ = SkipHidden(current_->GetNextSibling());
    return true;
}
