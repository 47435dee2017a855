// The file object of an exFAT volume: a file or folder with what its entry
// set says of its clusters.
#pragma once

#include <cstdint>

#include "model/fs_object.h"

class CExfatFsFile final : public CFsFile {
public:
    // First cluster of the data; 0 when nothing is allocated.
    uint32_t FirstCluster() const { return firstCluster_; }
    void SetFirstCluster(uint32_t cluster) { firstCluster_ = cluster; }
    // The clusters are contiguous and have no chain in the FAT.
    bool NoFatChain() const { return noFatChain_; }
    void SetNoFatChain(bool contiguous) { noFatChain_ = contiguous; }
    // Bytes written: the content past them reads as zeros. The size (as for
    // every object, GetSize) is the data length.
    uint64_t ValidDataLength() const { return validDataLength_; }
    void SetValidDataLength(uint64_t length) { validDataLength_ = length; }
    // A folder's allocated bytes (its objects list a folder with size 0).
    uint64_t AllocatedLength() const { return allocatedLength_; }
    void SetAllocatedLength(uint64_t length) { allocatedLength_ = length; }

private:
    uint64_t validDataLength_ = 0;
    uint64_t allocatedLength_ = 0;
    uint32_t firstCluster_ = 0;
    bool noFatChain_ = false;
};
