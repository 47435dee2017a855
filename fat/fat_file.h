// The file object of a FAT volume.
#pragma once

#include <cstdint>

#include "model/fs_object.h"

// A file object of a FAT volume: adds the first cluster of its data as the
// directory entry records it (0 when the entry has none).
class CFatFsFile : public CFsFile {
public:
    uint32_t StartCluster() const { return startCluster_; }
    void SetStartCluster(uint32_t cluster) { startCluster_ = cluster; }

private:
    uint32_t startCluster_ = 0;
};
