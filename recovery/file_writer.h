// The data writer that recovery gives its bytes to: one output file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/data_writer.h"
#include "base/text.h"

namespace platform {
class IOutputFile;
}

// Writes one output file: created (replacing an existing one), pre-sized to
// its final length, then written sequentially from the start. Bytes are
// gathered into runs of up to 1 MiB before they reach the system; Flush hands
// over the rest and tells whether every byte arrived. Only bytes the system
// took count as written. Zeros given as such become holes where the output
// keeps them, and so do whole zero blocks of the data where the output asks
// for that (HoleBlock): the bytes and the length stay exactly the same.
class CFileWriter : public IDataWriter {
public:
    CFileWriter();
    ~CFileWriter() override;
    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    bool Open(const WString& path);
    void Presize(uint64_t size);
    uint32_t Write(const void* buffer, uint32_t size) override;
    bool WriteZeros(uint64_t size) override;
    bool Flush();
    // Closes the file, handing over what is gathered (a failure there shows
    // in Flush, which callers that care call first).
    void Close();
    // After a failed write: drops what is gathered and cuts the file to the
    // bytes that reached the system, so the pre-sized length goes.
    void CutToWritten();
    bool IsOpen() const { return file_ != nullptr; }
    // A write or flush since Open failed.
    bool HasFailed() const { return failed_; }
    // Bytes that reached the system since Open, holes included; 0 again
    // after Close.
    uint64_t WrittenBytes() const { return written_; }

private:
    // Hands `size` bytes at the current position to the file, the zero
    // blocks among them as holes.
    bool Emit(const uint8_t* bytes, uint32_t size);

    std::unique_ptr<platform::IOutputFile> file_;
    uint64_t written_ = 0;
    std::vector<uint8_t> pending_;
    bool failed_ = false;
};
