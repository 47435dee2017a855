// An exFAT file's content: the clusters it takes, the one-time damage figure
// of an erased file, its properties record and its reader.
#include <algorithm>

#include "exfat/exfat_fs.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_reader.h"
#include "fat/fat_fs.h"
#include "media/media_access.h"

using namespace exfatlayout;

namespace {

void Append(CFsExFAT::ClusterPlan& plan, uint32_t cluster) {
    if (!plan.runs.empty() && uint64_t(plan.runs.back().first) + plan.runs.back().count == cluster &&
        plan.runs.back().count < UINT32_MAX) {
        ++plan.runs.back().count;
    } else {
        plan.runs.push_back({cluster, 1});
    }
    ++plan.clusters;
}

}  // namespace

CFsExFAT::ClusterPlan CFsExFAT::PlanOf(const CExfatFsFile& file, bool smart) const {
    ClusterPlan plan;
    const uint64_t wanted = ClustersFor(file.GetSize());
    const uint32_t first = file.FirstCluster();
    if (wanted == 0 || !IsHeapCluster(first)) return plan;
    // No file takes more clusters than the heap holds.
    const uint64_t n = std::min<uint64_t>(wanted, clusterCount_);

    if (!file.NoFatChain()) {
        // The chain, as far as it links clusters of the heap.
        std::vector<uint32_t> chain;
        chain.reserve(static_cast<size_t>(std::min<uint64_t>(n, 1u << 20)));
        for (uint32_t c = first; IsHeapCluster(c) && chain.size() < n; c = FatEntry(c)) chain.push_back(c);
        bool whole = true;
        if (file.IsErased()) {
            // A chain that still describes this file: as many clusters as
            // its size needs, none twice, and an end mark after the last.
            whole = chain.size() == n && n == wanted && FatEntry(chain.back()) == kFatEndOfChain;
            if (whole) {
                std::vector<uint32_t> sorted(chain);
                std::sort(sorted.begin(), sorted.end());
                whole = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
            }
        }
        if (whole) {
            plan.layout = Layout::kChain;
            for (uint32_t c : chain) Append(plan, c);
            return plan;
        }
        if (smart) {
            // As on FAT: the first cluster is the recorded one, whatever
            // uses it now; after it only free clusters are taken.
            plan.layout = Layout::kSkipInUse;
            Append(plan, first);
            for (uint64_t c = uint64_t(first) + 1; c <= LastCluster() && plan.clusters < n; ++c) {
                if (!IsInUse(c)) Append(plan, static_cast<uint32_t>(c));
            }
            return plan;
        }
    }
    plan.layout = Layout::kContiguous;
    const uint64_t count = std::min<uint64_t>(n, uint64_t(LastCluster()) - first + 1);
    for (uint64_t done = 0; done < count;) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count - done, UINT32_MAX));
        plan.runs.push_back({static_cast<uint32_t>(first + done), part});
        done += part;
    }
    plan.clusters = count;
    return plan;
}

uint8_t CFsExFAT::DamageOf(const ClusterPlan& plan, uint64_t clusters) const {
    if (clusters == 0) return 0;
    // Clusters the plan cannot give count as lost.
    uint64_t used = clusters > plan.clusters ? clusters - plan.clusters : 0;
    for (const ClusterRun& run : plan.runs) used += bitmap_.CountSetInRange(uint64_t(run.first) - kFirstCluster, run.count);
    return static_cast<uint8_t>(std::min<uint64_t>(used, clusters) * 100 / clusters);
}

void CFsExFAT::AnalyseFile(CExfatFsFile* file) {
    if (!file->IsErased() || file->IsDirectory()) return;
    if (file->HasStatus(kStatusAnalysed)) return;
    file->SetStatusBits(kStatusAnalysed, true);
    if (file->GetSize() == 0) {
        file->SetDamage(kNoDamage);
        return;
    }
    file->SetDamage(DamageOf(PlanOf(*file, false), ClustersFor(file->GetSize())));
}

std::shared_ptr<FileProperties> CFsExFAT::MakeFileProperties(CExfatFsFile* object) {
    AnalyseFile(object);
    auto properties = std::make_shared<ExfatFileProperties>();
    const uint32_t first = object->FirstCluster();
    const uint64_t bytes = object->IsDirectory() ? object->AllocatedLength() : object->GetSize();
    const uint64_t clusters = std::min<uint64_t>(ClustersFor(bytes), UINT32_MAX);
    properties->clusterSize = bytesPerCluster_;
    properties->clusters = static_cast<uint32_t>(clusters);
    properties->damage = object->Damage();
    properties->firstCluster = first;
    properties->startSector = IsHeapCluster(first) ? ClusterToSector(first) : 0;
    properties->noFatChain = object->NoFatChain();
    properties->validDataLength = object->ValidDataLength();

    auto map = std::make_shared<CBitsMap>(properties->clusters);
    if (!object->IsErased() || (!object->IsDirectory() && object->Damage() == 100)) {
        map->SetAll();
    } else if (!object->IsDirectory()) {
        // Bit i: the file's i-th cluster, where the standard read takes it,
        // is in use by existing data (or lies outside the heap).
        const ClusterPlan plan = PlanOf(*object, false);
        uint32_t i = 0;
        for (const ClusterRun& run : plan.runs) {
            for (uint32_t k = 0; k < run.count && i < properties->clusters; ++k, ++i) {
                if (IsInUse(uint64_t(run.first) + k)) map->SetBit(i);
            }
        }
        for (; i < properties->clusters; ++i) map->SetBit(i);
    }
    properties->clusterMap = map;
    return properties;
}

void CFsExFAT::CreateContentReaders(CExfatFsFile* object, ContentReaders& readers) {
    CAutoMediaAccess hold(this);
    if (media_ == nullptr || !media_->IsOpen()) return;
    AnalyseFile(object);
    const bool smart = options_[kOptionSmartRead] != 0 && object->IsErased() && object->Damage() != 0 && object->Damage() != kNoDamage;
    readers.push_back(std::make_shared<CExfatFileContentReader>(object, this, PlanOf(*object, smart)));
}
