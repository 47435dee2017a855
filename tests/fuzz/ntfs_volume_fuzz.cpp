// Fuzzes the NTFS scanner. The first input byte chooses what the rest is:
//   0: one MFT record of 1024 bytes (4096 with bit 7 of the byte set), put
//      through the record checks, the fixups and the attribute walk with
//      readers that decode every run list, name and attribute list met;
//   1: the MFT of a volume of 8 MiB with 4096-byte clusters and its MFT at
//      cluster 4 (the layout mkntfs gives such a volume): the boot sector is
//      made here, the input is the MFT's bytes and the rest of the volume
//      reads as zeros. The volume is opened and scanned (attribute lists
//      followed for records in use), the whole tree walked and every
//      object's properties made.
// Everything must end without a fault, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "plugin/operation.h"
#include "ntfs/ntfs_attributes.h"
#include "ntfs/ntfs_fs.h"
#include "ntfs/ntfs_record.h"
#include "ntfs/ntfs_runs.h"
#include "media/media_access.h"

namespace {

constexpr uint64_t kVolumeBytes = 8u << 20;
constexpr uint64_t kClusterBytes = 4096;
constexpr uint64_t kMftStart = 4 * kClusterBytes;

class MftMedia : public IFsMediaAccess {
public:
    MftMedia(const uint8_t* data, size_t size) : data_(data), size_(size) {
        std::memset(boot_, 0, sizeof(boot_));
        std::memcpy(boot_ + 3, "NTFS    ", 8);
        boot_[0x0B] = 0x00;
        boot_[0x0C] = 0x02;  // 512 bytes per sector
        boot_[0x0D] = 8;     // 8 sectors per cluster
        const uint64_t sectors = kVolumeBytes / 512 - 1;
        for (int i = 0; i < 8; ++i) boot_[0x28 + i] = static_cast<uint8_t>(sectors >> (8 * i));
        boot_[0x30] = 4;     // MFT at cluster 4
        boot_[0x38] = 0xFF;  // mirror
        boot_[0x40] = 0xF6;  // 1024-byte records
        boot_[0x44] = 1;     // one-cluster index records
        boot_[0x1FE] = 0x55;
        boot_[0x1FF] = 0xAA;
    }
    bool IsOpen() override { return open_; }
    bool Open() override { return open_ = true; }
    void Close() override { open_ = false; }
    bool Read(uint64_t offset, uint32_t size, void* buffer) override {
        if (!open_ || offset > kVolumeBytes || kVolumeBytes - offset < size) return false;
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size);
        for (uint64_t i = 0; i < size; ++i) {
            const uint64_t at = offset + i;
            if (at < sizeof(boot_)) {
                out[i] = boot_[at];
            } else if (at >= kMftStart && at - kMftStart < size_) {
                // The rest of the input in one copy.
                const uint64_t n = std::min<uint64_t>(size - i, size_ - (at - kMftStart));
                std::memcpy(out + i, data_ + (at - kMftStart), n);
                i += n - 1;
            } else if (at >= kMftStart + size_) {
                break;
            }
        }
        return true;
    }
    WString GetName() override { return u"N:"; }

private:
    const uint8_t* data_;
    size_t size_;
    uint8_t boot_[512];
    bool open_ = false;
};

// Hands every attribute to the readers and decodes what it carries.
class EveryReader : public CAttributeReader {
public:
    EveryReader() : CAttributeReader(40), data_(40, info_), volume_(3), bitmap_(6) {}
    bool OnAttribute(const NtfsAttribute& a) override {
        data_.OnAttribute(a);
        volume_.OnAttribute(a);
        bitmap_.OnAttribute(a);
        DataRuns runs;
        a.DecodeRuns(runs);
        ntfsruns::ForEachCluster(runs, 1u << 20, 4096, [](uint64_t) {});
        const uint8_t* value = nullptr;
        uint32_t size = 0;
        if (a.ResidentValue(value, size)) {
            if (a.type == 0x30) {
                ntfsattr::FileName(value, size);
                ntfsattr::ParentRecord(value, size);
            }
            if (a.type == 0x20) ntfsrecord::ListEntries(value, size);
        }
        a.CompressedSize();
        return true;
    }

private:
    NtfsDataInfo info_;
    CReadDataAttributeReader data_;
    CVolumeAttributeReader volume_;
    CBitmapAttributeReader bitmap_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 0x7F) == 0) {
        const uint32_t recordBytes = (mode & 0x80) != 0 ? 4096 : 1024;
        std::vector<uint8_t> record(recordBytes, 0);
        std::memcpy(record.data(), data, std::min<size_t>(size, recordBytes));
        EveryReader reader;
        NtfsAttribute list;
        if (ntfsrecord::PrepareRecord(record.data(), recordBytes, 0)) {
            ntfsrecord::WalkAttributes(record.data(), recordBytes, reader, {}, &list);
        }
        DataRuns runs;
        ntfsruns::DecodeRuns(data, size, runs);
        return 0;
    }
    if (size > kVolumeBytes - kMftStart) return 0;
    MftMedia media(data, size);
    CFsOperation operation;
    CFsNtfs fs(&media, &operation);
    if (!fs.IsValid() || !fs.Scan()) return 0;
    fuzzing::VisitTree(fs, fs.GetRoot(), 0, [](IFsObject*) {});
    fs.FindByPath(u"N:\\a\\b\\c");
    return 0;
}
