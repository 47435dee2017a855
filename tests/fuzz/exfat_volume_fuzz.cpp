// Fuzzes the exFAT scanner over a volume image in memory: the boot region and
// its backup, the FAT, the allocation bitmap, the up-case table and every
// folder come from the input. A scan, a walk of the whole tree with its
// unique names, the properties of every object and a read of every file's
// content in both recovery modes must end without a fault, whatever the
// bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exfat/exfat_fs.h"
#include "fat/fat_fs.h"
#include "host/operation.h"
#include "model/content_reader.h"
#include "recovery/data_writer.h"
#include "volumes/media_access.h"

namespace {

class InputMedia : public IFsMediaAccess {
public:
    InputMedia(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool IsOpen() override { return open_; }
    bool Open() override { return open_ = true; }
    void Close() override { open_ = false; }
    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        // Reads past the input behave as a short device would: they fail.
        if (!open_ || offset > size_ || size_ - offset < size) return false;
        std::memcpy(buffer, data_ + offset, size);
        return true;
    }
    WString GetName() override { return u"E:"; }

private:
    const uint8_t* data_;
    size_t size_;
    bool open_ = false;
};

class NullWriter : public IDataWriter {
public:
    uint32_t Write(const void*, uint32_t size) override { return size; }
};

void Visit(CFsExFAT& fs, IFsObject* folder, int depth) {
    if (depth > 64) return;
    fs.PrepareFolder(folder);
    for (IFsObject* c = folder->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        fs.GetFileProperties(c);
        // Content reads are bounded: a file's recorded size can be 2^64 bytes.
        if (!c->IsDirectory() && c->GetSize() <= (1u << 20)) {
            for (uint8_t smart : {0, 1}) {
                fs.GetOptions()[kOptionSmartRead] = smart;
                NullWriter writer;
                for (auto& reader : fs.GetContentReaders(c)) reader->ReadContent(&writer, 0.0, 1.0);
            }
        }
        if (c->IsDirectory()) Visit(fs, c, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (4u << 20)) return 0;
    InputMedia media(data, size);
    CFsOperation operation;
    CFsExFAT fs(&media, &operation);
    if (!fs.IsValid()) return 0;
    fs.GetProperties();
    if (!fs.Scan()) return 0;
    Visit(fs, fs.GetRoot(), 0);
    fs.FindByPath(u"E:\\a\\b\\c");
    return 0;
}
