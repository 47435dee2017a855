#include "recovery/file_writer.h"

#include <cstring>

#include "platform/files.h"

CFileWriter::CFileWriter() = default;

CFileWriter::~CFileWriter() { Close(); }

namespace {

constexpr size_t kRunBytes = 1u << 20;

bool AllZero(const uint8_t* p, size_t n) {
    return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

}  // namespace

bool CFileWriter::Open(const WString& path) {
    Close();
    file_ = platform::CreateOutputFile(path);
    written_ = 0;
    failed_ = false;
    pending_.clear();
    return file_ != nullptr;
}

void CFileWriter::Presize(uint64_t size) {
    if (file_) file_->Presize(size);
}

uint32_t CFileWriter::Write(const void* buffer, uint32_t size) {
    if (!file_ || failed_ || size == 0) return 0;
    if (pending_.size() + size > kRunBytes && !Flush()) return 0;
    if (size >= kRunBytes) {
        if (!Emit(static_cast<const uint8_t*>(buffer), size)) {
            failed_ = true;
            return 0;
        }
    } else {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    return size;
}

bool CFileWriter::WriteZeros(uint64_t size) {
    if (!file_ || failed_ || !Flush()) return false;
    if (size == 0) return true;
    if (!file_->Skip(size)) {
        failed_ = true;
        return false;
    }
    written_ += size;
    return true;
}

bool CFileWriter::Emit(const uint8_t* bytes, uint32_t size) {
    const uint32_t block = file_->HoleBlock();
    if (block == 0) {
        if (file_->Write(bytes, size) != size) return false;
        written_ += size;
        return true;
    }
    // Alternating stretches of data and of whole zero blocks; a block cut
    // by the start or the end of the run counts as data.
    uint32_t at = 0;
    while (at < size) {
        uint32_t end = at;
        bool zeros = false;
        for (;;) {
            const uint64_t offset = written_ + (end - at);
            const uint32_t head = static_cast<uint32_t>(offset % block);
            const uint32_t step = head != 0 ? block - head : block;
            const uint32_t n = step < size - end ? step : size - end;
            const bool zero = head == 0 && n == block && AllZero(bytes + end, n);
            if (end == at) zeros = zero;
            else if (zero != zeros) break;
            end += n;
            if (end >= size) break;
        }
        const uint32_t n = end - at;
        if (zeros) {
            if (!file_->Skip(n)) return false;
        } else if (file_->Write(bytes + at, n) != n) {
            return false;
        }
        written_ += n;
        at = end;
    }
    return true;
}

bool CFileWriter::Flush() {
    if (!file_ || failed_) return false;
    if (pending_.empty()) return true;
    bool ok = Emit(pending_.data(), static_cast<uint32_t>(pending_.size()));
    pending_.clear();
    if (!ok) failed_ = true;
    return ok;
}

void CFileWriter::CutToWritten() {
    if (!file_) return;
    pending_.clear();
    file_->Presize(written_);
}

void CFileWriter::Close() {
    if (file_) Flush();
    file_.reset();
    written_ = 0;
    pending_.clear();
    pending_.shrink_to_fit();
    failed_ = false;
}
