// Listing iterators: the host holds one as its search handle between the
// first and the last call of a listing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/text.h"
#include "base/wfx.h"

class IFsObject;

class IFsObjectIterator {
public:
    virtual ~IFsObjectIterator() = default;
    // Writes the next entry; false when there is none.
    virtual bool Next(wfx::FindDataW& findData) = 0;
};

// The plug-in root: one folder per local fixed or removable drive, A to Z.
class CFsDriveIterator : public IFsObjectIterator {
public:
    CFsDriveIterator();
    bool Next(wfx::FindDataW& findData) override;

private:
    std::vector<char16_t> letters_;
    size_t cursor_ = 0;
};

// A folder of a scanned drive: erased files and the folders worth showing,
// behind the rescan entry when the folder is a drive root.
class CFsFileIterator : public IFsObjectIterator {
public:
    // `displayFlags` points at the live settings' two display flags: byte 0
    // shows existing folders without erased items, byte 1 erased ones.
    CFsFileIterator(IFsObject* folder, bool isDriveRoot, const WString& rescanName,
                    const uint8_t* displayFlags);
    bool Next(wfx::FindDataW& findData) override;
    // The first object from `object` on (following next-sibling links) that
    // the listing shows; null when there is none.
    virtual IFsObject* SkipHidden(IFsObject* object);

private:
    IFsObject* current_ = nullptr;
    bool rescanPending_;
    WString rescanName_;
    const uint8_t* displayFlags_;
};

// The file time that tells the host no time is known.
constexpr uint64_t kNoFileTime = 0xFFFFFFFFFFFFFFFEull;
wfx::FileTime ToFileTime(uint64_t value);
