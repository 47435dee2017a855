// The condition of an erased file: what the clusters that standard recovery
// would read hold now, judged without recovering the file. It tells a file
// that will come back from one whose clusters were zeroed by TRIM or a wipe,
// taken by other data, or now hold something of another type.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"

enum class FileCondition : uint8_t {
    kNone,         // a folder, an existing file, or an object no scanner knows
    kEmpty,        // size 0: nothing to read
    kOverwritten,  // damage 100: every cluster is in use by existing data
    kZeroed,       // every sampled cluster reads all zero
    kGood,         // the first cluster fits a signature of the file's extension
    kOther,        // it fits none of them, or starts with another type's signature
    kUnknown,      // the extension has no signature and the clusters are not zero
};

// The key the tool prints ("good", "zeroed", ...); empty for kNone.
const char* ConditionKey(FileCondition condition);
// The condition of a key; false for a text that is none.
bool ConditionFromKey(const std::string& key, FileCondition& condition);

// How many clusters the zero test reads at most. A file of up to this many
// clusters has every one read; a larger one has its first and last cluster
// read and kSampledClusters - 2 more spread evenly between them, so that a
// file of any size costs at most 16 cluster reads.
constexpr uint32_t kSampledClusters = 16;

// The cluster indexes (in file order, ascending, no repeats) the zero test
// reads for a file of `clusters` clusters.
std::vector<uint64_t> SampledClusters(uint64_t clusters);

// What the judgement needs of one erased file.
struct ConditionInput {
    WString name;
    uint64_t size = 0;
    // The scanner's damage figure (above 100: none applies).
    uint8_t damage = 0;
    bool directory = false;
    bool erased = true;
    uint32_t clusterBytes = 0;
    // How many bytes of the first cluster the signatures look at (the
    // scanner's sector size, as where it searches for a lost start).
    uint32_t matchBytes = 512;
    // Fills a whole cluster with the index-th cluster of the file as
    // standard recovery reads it; what cannot be read arrives as zeros.
    std::function<void(uint64_t index, uint8_t* buffer)> readCluster;
};

FileCondition JudgeCondition(const ConditionInput& input);

// The parts of the judgement over the first bytes of a file, for the
// scanners' tests and the benchmark: true when `extension` has a record in
// the signature database.
bool ExtensionHasSignatures(const WString& extension);
// True when `bytes` begin with the distinctive signature of a type that
// `extension` does not stand for (a PNG header in a .txt file).
bool HoldsForeignSignature(const WString& extension, const uint8_t* bytes, size_t count);
