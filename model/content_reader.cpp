/*
 * Copies a file's content to a writer in file order, cluster by cluster. Each step either passes a
 * run of known zeros straight to the writer or has the subclass read one cluster directly into the
 * write cache, which goes out in larger blocks. Both routes share one writer, so the cache must be
 * emptied before zeros are written. Write failures and a user's stop are recorded in the
 * operation, if there is one.
 */
#include "model/content_reader.h"

#include <algorithm>

#include "model/file_system.h"
#include "base/fs_operation.h"
#include "base/data_writer.h"
#include "media/media_access.h"

namespace {
constexpr uint32_t kCacheBytes = 32768;
}

CWriteCacheManager::CWriteCacheManager(IDataWriter* writer, uint32_t unit)
    : writer_(writer), buffer_(unit > kCacheBytes ? unit : kCacheBytes), unit_(unit) {}

CWriteCacheManager::~CWriteCacheManager() { Flush(); }

bool CWriteCacheManager::Append(uint32_t n) {
    filled_ += n;
    // Flushes once another whole cluster would no longer fit, which keeps WritePosition valid for
    // the next read. With 4096-byte clusters that happens at the eighth.
    if (filled_ != 0 && buffer_.size() - filled_ < unit_) return Flush();
    return true;
}

bool CWriteCacheManager::Flush() {
    if (filled_ == 0) return true;
    uint32_t size = filled_;
    // Reset before the write, so that a block that failed is not written again by the destructor's
    // flush.
    filled_ = 0;
    return writer_ != nullptr && writer_->Write(buffer_.data(), size) != 0;
}

IFsOperation* CFileContentReader::GetOperation() {
    CMediaFileSystem* fs = GetFileSystem();
    return fs != nullptr ? fs->Operation() : nullptr;
}

bool CFileContentReader::ReadContent(IDataWriter* writer, double progressBase, double progressScale) {
    CMediaFileSystem* fs = GetFileSystem();
    IFsObject* file = GetFile();
    if (fs == nullptr || file == nullptr) return false;
    const uint64_t size = file->GetSize();
    const uint32_t c = fs->BytesPerCluster();
    CAutoMediaAccess hold(fs);
    if (c == 0 || fs->Media() == nullptr || !fs->Media()->IsOpen() || !IsValid()) return false;
    IFsOperation* operation = GetOperation();

    CWriteCacheManager cache(writer, c);
    // Rounded up without wrapping (a hostile record may claim any size);
    // clusters of a file are numbered in 32 bits, so a file claiming more
    // than that many is not read at all rather than read round in circles.
    const uint64_t n = size / c + (size % c != 0 ? 1 : 0);
    if (n > uint64_t(UINT32_MAX) + 1) return false;
    for (uint64_t i = 0; i < n;) {
        const uint64_t zeros = std::min<uint64_t>(ZeroClusters(static_cast<uint32_t>(i)), n - i);
        if (zeros != 0) {
            // What the cache holds goes first: the writer takes bytes in order.
            const uint64_t bytes = i + zeros < n ? zeros * c : size - i * c;
            if (!cache.Flush() || writer == nullptr || !writer->WriteZeros(bytes)) {
                if (operation != nullptr) operation->SetStatus(kStatusWriteFailed);
                return false;
            }
            i += zeros;
        } else {
            ReadCluster(static_cast<uint32_t>(i), cache.WritePosition());
            // The last cluster is read whole but kept only up to the file's size: 10000 bytes in
            // 4096-byte clusters keep 1808 of the third.
            uint32_t keep = i + 1 < n ? c : static_cast<uint32_t>(size - (n - 1) * c);
            if (!cache.Append(keep)) {
                if (operation != nullptr) operation->SetStatus(kStatusWriteFailed);
                return false;
            }
            ++i;
        }
        double fraction = progressBase + double(i) / double(n) * progressScale;
        if (operation != nullptr && !operation->Progress(fraction)) {
            operation->SetStatus(kStatusUserAbort);
            return false;
        }
    }
    // Flushed here because the destructor drops the result, and a failed last block must make the
    // read fail.
    if (!cache.Flush()) {
        if (operation != nullptr) operation->SetStatus(kStatusWriteFailed);
        return false;
    }
    return true;
}
