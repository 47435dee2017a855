// Content readers read one file's content back from the volume, cluster by
// cluster, through a write cache into a data writer. The scanner decides
// which clusters make up the file; the read loop, the cache, progress and
// failure reporting are the same for every file system.
#pragma once

#include <cstdint>
#include <vector>

class IFsObject;
class IDataWriter;
class IFsOperation;
class CMediaFileSystem;

class IFileContentReader {
public:
    virtual ~IFileContentReader() = default;
    virtual IFsObject* GetFile() = 0;
    // Writes the content to `writer`; progress runs from progressBase to
    // progressBase + progressScale of the whole operation.
    virtual bool ReadContent(IDataWriter* writer, double progressBase, double progressScale) = 0;
};

class CFileContentReader : public IFileContentReader {
public:
    bool ReadContent(IDataWriter* writer, double progressBase, double progressScale) override;

    virtual bool IsValid() { return valid_ != 0; }
    virtual IFsOperation* GetOperation();
    virtual CMediaFileSystem* GetFileSystem() = 0;
    // Fills `buffer` with one whole cluster: the index-th cluster of the
    // file. A cluster that cannot be located or read arrives as zeros.
    virtual void ReadCluster(uint32_t index, uint8_t* buffer) = 0;
    // How many clusters from the index-th on are known to be zeros without
    // reading anything (a sparse stretch, clusters beyond the volume); they
    // reach the writer as zeros it may leave as a hole. 0 when the cluster
    // must be read, as for every file system that keeps no such stretches.
    virtual uint64_t ZeroClusters(uint32_t) { return 0; }

protected:
    uint8_t valid_ = 0;
};

template <typename File, typename FS>
class CFileContentReaderT : public CFileContentReader {
public:
    CFileContentReaderT(File* file, FS* fs) : file_(file), fs_(fs) {}
    IFsObject* GetFile() override { return file_; }
    CMediaFileSystem* GetFileSystem() override { return fs_; }

protected:
    File* file_;
    FS* fs_;
};

// Collects whole clusters and hands them to the writer in blocks of 32768
// bytes (or one cluster, when clusters are larger).
class CWriteCacheManager {
public:
    CWriteCacheManager(IDataWriter* writer, uint32_t unit);
    virtual ~CWriteCacheManager();
    CWriteCacheManager(const CWriteCacheManager&) = delete;
    CWriteCacheManager& operator=(const CWriteCacheManager&) = delete;

    // Where the next cluster goes; there is always room for a whole one.
    uint8_t* WritePosition() { return buffer_.data() + filled_; }
    // `n` bytes were placed at the write position. False when a write the
    // buffer needed failed.
    bool Append(uint32_t n);
    bool Flush();

private:
    IDataWriter* writer_;
    uint32_t filled_ = 0;
    std::vector<uint8_t> buffer_;
    uint32_t unit_;
};
