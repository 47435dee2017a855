// What the volume fuzz targets share: the input as a device, a writer that
// drops what it is given, and the walk of a scanned tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/content_reader.h"
#include "model/file_system.h"
#include "model/fs_object.h"
#include "base/data_writer.h"
#include "media/media_access.h"

namespace fuzzing {

// The fuzz input as a volume.
class InputMedia : public IFsMediaAccess {
public:
    InputMedia(const uint8_t* data, size_t size, WString name) : data_(data), size_(size), name_(std::move(name)) {}
    bool IsOpen() override { return open_; }
    bool Open() override { return open_ = true; }
    void Close() override { open_ = false; }
    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        // Reads past the input behave as a short device would: they fail.
        if (!open_ || offset > size_ || size_ - offset < size) return false;
        std::memcpy(buffer, data_ + offset, size);
        return true;
    }
    WString GetName() override { return name_; }

private:
    const uint8_t* data_;
    size_t size_;
    WString name_;
    bool open_ = false;
};

class NullWriter : public IDataWriter {
public:
    uint32_t Write(const void*, uint32_t size) override { return size; }
};

// Prepares every folder (unique names) down to a depth of 64, asks for the
// properties of every object and hands each file to `onFile`.
template <class OnFile>
void VisitTree(IFileSystem& fs, IFsObject* folder, int depth, OnFile onFile) {
    if (depth > 64) return;
    fs.PrepareFolder(folder);
    for (IFsObject* c = folder->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        fs.GetFileProperties(c);
        if (c->IsDirectory()) {
            VisitTree(fs, c, depth + 1, onFile);
        } else {
            onFile(c);
        }
    }
}

// Reads a file's content to nowhere; files above 1 MiB are left out, as a
// recorded size can be up to 2^64 bytes.
inline void ReadSmallFile(IFileSystem& fs, IFsObject* file) {
    if (file->GetSize() > (1u << 20)) return;
    NullWriter writer;
    for (auto& reader : fs.GetContentReaders(file)) reader->ReadContent(&writer, 0.0, 1.0);
}

}  // namespace fuzzing
