// Reading an NTFS file's content back, one cluster at a time by its index
// in the file: from the resident value of a small file, along the run list
// of a non-resident one (sparse runs as zeros), or for a compressed file by
// loading and expanding the compression unit that holds the cluster.
#pragma once

#include <cstdint>
#include <vector>

#include "model/cluster_window.h"
#include "model/content_reader.h"
#include "ntfs/compression_unit.h"
#include "ntfs/ntfs_attributes.h"
#include "ntfs/ntfs_file.h"

class CFsNtfs;

class CNtfsFileContentReader : public CFileContentReaderT<CNtfsFsFile, CFsNtfs> {
public:
    // Reads the file's record afresh (a record reused since the scan gives
    // the new content) and its unnamed $DATA; attribute lists are followed
    // only for a file that is not erased. Not valid when the record cannot
    // be read, has no unnamed $DATA, or is compressed in units larger than
    // NTFS writes.
    CNtfsFileContentReader(CNtfsFsFile* file, CFsNtfs* fs);
    ~CNtfsFileContentReader() override;

    void ReadCluster(uint32_t index, uint8_t* buffer) override;
    // Sparse runs, the clusters beyond the run list and, for a file stored
    // plainly, clusters of a run beyond the volume; for a compressed file,
    // the units that are sparse throughout.
    uint64_t ZeroClusters(uint32_t index) override;

    const NtfsDataInfo& DataInfo() const { return data_; }

private:
    // Moves the run cursor to the run that holds file cluster `index`;
    // false when the run list ends before it.
    bool FindRun(uint32_t index);
    void ReadResident(uint32_t index, uint8_t* buffer);
    void ReadPlain(uint32_t index, uint8_t* buffer);
    void ReadCompressed(uint32_t index, uint8_t* buffer);
    // Reads ahead from file cluster `index`, which lies `offset` clusters
    // into `run`: the rest of that run, up to the window's size, with one
    // read.
    void FillWindow(uint32_t index, const DataRun& run, uint64_t offset);

    NtfsDataInfo data_;
    uint32_t bytesPerCluster_ = 0;
    // 1 << compression unit for data stored in units; 0 otherwise.
    uint32_t clustersPerUnit_ = 0;
    std::vector<uint8_t> unit_;
    std::vector<uint8_t> scratch_;
    uint32_t unitFirst_ = 0;
    uint32_t unitLast_ = 0;
    bool unitCached_ = false;
    // Where the run list was left by the last unit loaded.
    ntfsunit::RunCursor unitCursor_;

    // The run that held the last cluster asked for, so that reading in
    // order does not walk the run list from its start each time.
    size_t runIndex_ = 0;
    uint64_t runStart_ = 0;
    CClusterWindow window_;
};
