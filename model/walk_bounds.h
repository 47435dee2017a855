// Bounds shared by the folder walks of the FAT and exFAT scanners, which
// follow folders, existing and erased, through the clusters of a volume that
// may be hostile.
#pragma once

#include <cstdint>

namespace walkbounds {

// Folders nest at most this deep; deeper ones are listed but not walked, so
// that a hostile volume cannot exhaust the stack.
constexpr uint32_t kMaxDepth = 512;

// An erased folder's first cluster is walked at most this often in a scan:
// several erased entries may rightly name one cluster, but a volume whose
// erased folders all name each other must not multiply the walk.
constexpr uint32_t kMaxWalksOfErasedFolder = 8;

}  // namespace walkbounds
