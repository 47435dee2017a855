// Raw media access: the one route by which a scanner reads its volume.
#pragma once

#include <cstdint>
#include <memory>

#include "base/byte_range.h"
#include "base/text.h"

class IFsOperation;
namespace platform {
class IRawVolume;
}

class IFsMediaAccess {
public:
    virtual ~IFsMediaAccess() = default;
    virtual bool IsOpen() = 0;
    // Opens for reading; true at once when already open.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // True only when exactly `size` bytes were read at byte `offset`.
    virtual bool Read(uint64_t offset, uint32_t size, void* buffer) = 0;
    // Short display name; it names the root of the scanned tree.
    virtual WString GetName() = 0;
    // The system error number of the last read that failed (Windows
    // numbering, as StatusOfSystemError takes it); 0 when the medium gave
    // none. A medium that cannot tell answers 0.
    virtual uint32_t LastReadError() { return 0; }
    // Reads of these ranges are to come, in this order (see
    // platform::IRawVolume::WillRead); only a hint.
    virtual void WillRead(const ByteRanges& ranges) { (void)ranges; }
};

// Media opened by path.
class CFsFileMediaAccess : public IFsMediaAccess {
public:
    CFsFileMediaAccess(IFsOperation* operation, const WString& path);
    ~CFsFileMediaAccess() override;

    bool IsOpen() override;
    bool Open() override;
    void Close() override;
    bool Read(uint64_t offset, uint32_t size, void* buffer) override;
    WString GetName() override;
    uint32_t LastReadError() override { return lastReadError_; }
    void WillRead(const ByteRanges& ranges) override;

protected:
    std::unique_ptr<platform::IRawVolume> handle_;
    IFsOperation* operation_;
    WString path_;
    uint32_t lastReadError_ = 0;
};

// A whole logical volume, "\\.\X:".
class CFsDiskAccess : public CFsFileMediaAccess {
public:
    CFsDiskAccess(IFsOperation* operation, char16_t letter);
    WString GetName() override;

private:
    char16_t letter_;
};

// The status code of a failed open, identification or first read, from the
// system error.
int StatusOfSystemError(uint32_t error);
