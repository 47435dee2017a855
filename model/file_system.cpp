#include "model/file_system.h"

#include <cstring>

#include "base/fs_operation.h"
#include "media/media_access.h"

std::shared_ptr<FSProperties> CMediaFileSystem::GetProperties() {
    auto properties = std::make_shared<FSProperties>();
    FillProperties(*properties);
    return properties;
}

void CMediaFileSystem::FillProperties(FSProperties& properties) const {
    properties.bytesPerSector = bytesPerSector_;
    properties.sectorsPerCluster = sectorsPerCluster_;
    properties.label = label_;
    properties.serial = serial_;
}

bool CMediaFileSystem::AcquireMedia() {
    std::lock_guard<std::mutex> guard(mediaLock_);
    if (media_ == nullptr) return false;
    // Only a hold that has the media open counts: an open that failed leaves
    // the count as it was, so the next hold tries to open again.
    // Open() answers at once when the media is open already.
    if (!media_->Open()) return false;
    ++holds_;
    return true;
}

void CMediaFileSystem::ReleaseMedia() {
    std::lock_guard<std::mutex> guard(mediaLock_);
    if (holds_ <= 0) return;
    if (--holds_ == 0 && media_ != nullptr) media_->Close();
}

bool CMediaFileSystem::ReadMedia(uint64_t offset, uint32_t size, void* buffer) {
    std::lock_guard<std::mutex> guard(mediaLock_);
    // As a hold of its own for the length of the read: opened when no hold
    // is taken, closed again then.
    if (media_ == nullptr || !media_->Open()) return false;
    const bool ok = media_->Read(offset, size, buffer);
    if (holds_ == 0) media_->Close();
    return ok;
}

void CMediaFileSystem::AnnounceReads(const ByteRanges& ranges) {
    if (ranges.empty()) return;
    std::lock_guard<std::mutex> guard(mediaLock_);
    if (media_ != nullptr && media_->IsOpen()) media_->WillRead(ranges);
}

bool CMediaFileSystem::ReadVolumeStart(uint8_t* out) {
    if (ReadMedia(0, kVolumeStartBytes, out) || ReadMedia(0, 512, out)) return true;
    // Where the system gave a reason, it decides the message: a drive that
    // is not ready, or one another program holds, says so. A medium too
    // short to hold a boot sector records nothing: it is not this file
    // system, and the drive may try another.
    const uint32_t error = media_ != nullptr ? media_->LastReadError() : 0;
    if (error != 0 && operation_ != nullptr) operation_->SetStatus(StatusOfSystemError(error));
    return false;
}

bool CMediaFileSystem::ReadSectors(uint64_t first, uint32_t count, void* buffer) {
    uint64_t bytes = uint64_t(count) * bytesPerSector_;
    if (bytes > UINT32_MAX) return false;
    return ReadMedia(first * bytesPerSector_, static_cast<uint32_t>(bytes), buffer);
}

void CMediaFileSystem::ReadSectorsTolerant(uint64_t first, uint32_t count, void* buffer) {
    if (ReadSectors(first, count, buffer)) return;
    auto* bytes = static_cast<uint8_t*>(buffer);
    std::memset(bytes, 0, size_t(count) * bytesPerSector_);
    // A failed read may leave part of its buffer written: read each sector
    // aside and keep only what arrived whole.
    std::vector<uint8_t> sector(bytesPerSector_);
    for (uint32_t i = 0; i < count; ++i) {
        if (ReadSectors(first + i, 1, sector.data())) {
            std::memcpy(bytes + size_t(i) * bytesPerSector_, sector.data(), bytesPerSector_);
        }
    }
}

void CMediaFileSystem::ReadClusterData(uint64_t cluster, void* buffer) {
    if (IsValidCluster(cluster)) {
        ReadSectorsTolerant(ClusterToSector(cluster), sectorsPerCluster_, buffer);
    } else {
        std::memset(buffer, 0, bytesPerCluster_);
    }
}

void CMediaFileSystem::ReadClusterList(const std::vector<uint32_t>& clusters, std::vector<uint8_t>& buffer) {
    constexpr uint64_t kRunBytes = 1u << 20;
    const uint32_t clusterBytes = bytesPerCluster_;
    buffer.assign(clusters.size() * clusterBytes, 0);
    size_t i = 0;
    while (i < clusters.size()) {
        size_t j = i + 1;
        while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1 && uint64_t(j - i) * clusterBytes < kRunBytes) {
            ++j;
        }
        const uint32_t sectors = static_cast<uint32_t>((j - i) * sectorsPerCluster_);
        ReadSectorsTolerant(ClusterToSector(clusters[i]), sectors, buffer.data() + i * clusterBytes);
        i = j;
    }
}
