/*
 * Finds which live files own the clusters that standard recovery would read for an erased file, as
 * one list or cluster by cluster. Both questions get the file's runs from the derived scanner,
 * build the live map if needed, look the runs up and turn owner numbers into paths. False means
 * the map could not be completed; an object with nothing to look up gives true and an empty
 * result.
 */
#include "model/recoverability.h"

#include <algorithm>

#include "model/fs_object.h"
#include "base/fs_operation.h"

ItemPath ItemPathOf(const IFsObject* object) {
    ItemPath path;
    for (const IFsObject* o = object; o != nullptr && !o->IsRoot(); o = o->GetParent()) path.push_back(o->GetName());
    std::reverse(path.begin(), path.end());
    return path;
}

bool CRecoverabilityBase::Stopped() const { return operation_ != nullptr && operation_->IsAborted(); }

bool CRecoverabilityBase::EnsureLiveMap() {
    if (built_) return true;
    map_.Clear();
    if (!BuildLiveMap(map_)) {
        map_.Clear();
        return false;
    }
    // Lookups rely on the sorted order made here, so this must come before built_ is set.
    map_.Finish();
    built_ = true;
    return true;
}

bool CRecoverabilityBase::TakenBy(IFsObject* object, std::vector<ItemPath>& owners) {
    owners.clear();
    if (object == nullptr || !object->IsErased() || object->IsDirectory()) return true;
    std::vector<Run> runs;
    StandardRuns(object, runs);
    if (runs.empty()) return true;
    if (!EnsureLiveMap()) return false;
    std::vector<uint32_t> numbers;
    for (const Run& run : runs) {
        if (run.first != kHole) map_.OwnersOf(run.first, run.count, numbers);
    }
    // OwnersOf removes repeats only within one call: runs owned by {3, 7} and {3} leave 3, 7, 3
    // here, reduced to 3, 7.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (uint32_t owner : numbers) owners.push_back(OwnerPath(owner));
    // Different owner numbers can still yield equal paths, hence a second pass.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return true;
}

bool CRecoverabilityBase::ClusterOwners(IFsObject* object, std::vector<ItemPath>& perCluster) {
    perCluster.clear();
    if (object == nullptr || !object->IsErased() || object->IsDirectory()) return true;
    std::vector<Run> runs;
    StandardRuns(object, runs);
    if (runs.empty()) return true;
    if (!EnsureLiveMap()) return false;
    // Paths are made once per owner, however many clusters it holds.
    std::vector<std::pair<uint32_t, size_t>> made;
    std::vector<ItemPath> paths;
    std::vector<uint32_t> owners;
    for (const Run& run : runs) {
        for (uint64_t i = 0; i < run.count; ++i) {
            // Added before the hole test to keep positions aligned: runs of 2 clusters, a hole of
            // 3 and 1 cluster give six entries, with 2 to 4 empty.
            perCluster.emplace_back();
            if (run.first == kHole) continue;
            owners.clear();
            map_.OwnersOf(run.first + i, 1, owners);
            if (owners.empty()) continue;
            // With several owners the lowest number wins, as OwnersOf appends in ascending order.
            auto found = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == owners.front(); });
            if (found == made.end()) {
                paths.push_back(OwnerPath(owners.front()));
                made.emplace_back(owners.front(), paths.size() - 1);
                found = made.end() - 1;
            }
            perCluster.back() = paths[found->second];
        }
    }
    return true;
}
