#include "recovery/data_writer.h"

#include "platform/files.h"

CFileWriter::CFileWriter() = default;

CFileWriter::~CFileWriter() { Close(); }

namespace {
constexpr size_t kRunBytes = 1u << 20;
}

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
        if (file_->Write(buffer, size) != size) {
            failed_ = true;
            return 0;
        }
        written_ += size;
    } else {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        pending_.insert(pending_.end(), bytes, bytes + size);
    }
    return size;
}

bool CFileWriter::Flush() {
    if (!file_ || failed_) return false;
    if (pending_.empty()) return true;
    uint32_t size = static_cast<uint32_t>(pending_.size());
    bool ok = file_->Write(pending_.data(), size) == size;
    pending_.clear();
    if (ok) {
        written_ += size;
    } else {
        failed_ = true;
    }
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
