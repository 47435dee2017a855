// The volume an exFAT fixture's manifest describes, against what the scanner
// reports for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "exfat/exfat_fs.h"
#include "json_lite.h"
#include "test_support.h"

namespace testing_support {

// Every figure of the manifest's volume record that the volume's properties
// hold, and its label and serial number.
inline void ExpectManifestVolume(const ExfatProperties& p, const json::Value& volume) {
    const struct {
        const char* key;
        uint64_t value;
    } figures[] = {
        {"bytes_per_sector", p.bytesPerSector},   {"sectors_per_cluster", p.sectorsPerCluster},
        {"cluster_bytes", p.clusterSize},         {"cluster_count", p.clusterCount},
        {"volume_sectors", p.totalSectors},       {"fat_sector", p.fatOffset},
        {"fat_sectors", p.fatLength},             {"fats", p.numberOfFats},
        {"cluster_heap_sector", p.clusterHeapOffset}, {"root_cluster", p.rootCluster},
        {"bitmap_cluster", p.bitmapCluster},      {"bitmap_bytes", p.bitmapLength},
        {"upcase_cluster", p.upcaseCluster},      {"upcase_bytes", p.upcaseLength},
    };
    for (const auto& f : figures) EXPECT_EQ(f.value, static_cast<uint64_t>(volume[f.key].Int())) << f.key;
    EXPECT_EQ(text::ToUtf8(p.label), volume["label"].text);
    EXPECT_EQ(text::ToUtf8(p.serial), volume["serial_text"].text);
}

}  // namespace testing_support
