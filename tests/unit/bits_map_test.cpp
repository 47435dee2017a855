// The bit array of cluster maps and volume bitmaps: counts over ranges of
// any length agree with a plain count, also after the map changed.
#include <gtest/gtest.h>

#include <random>

#include "model/bits_map.h"

namespace {

uint64_t PlainCount(const CBitsMap& map, uint64_t first, uint64_t count) {
    uint64_t ones = 0;
    // Compares the distance from first, which cannot wrap, where first + count could for a huge
    // count. A start past the end gives 0.
    for (uint64_t i = first; i < map.Count() && i - first < count; ++i) ones += map.GetBit(static_cast<uint32_t>(i));
    return ones;
}

void ExpectRangesAgree(const CBitsMap& map, std::mt19937& random) {
    const uint64_t n = map.Count();
    // Up to 10 past the last bit count, so some ranges begin outside the map.
    std::uniform_int_distribution<uint64_t> position(0, n + 10);
    std::uniform_int_distribution<uint64_t> shortLength(0, 200);
    for (int k = 0; k < 300; ++k) {
        const uint64_t first = position(random);
        // Of the 300 rounds, 30 reach to the top of the 64-bit range, 90 are at most 200 bits long
        // and 180 take any length up to n + 10.
        const uint64_t count = k % 10 == 0 ? UINT64_MAX - first : k % 3 == 0 ? shortLength(random) : position(random);
        // A failure leaves only this helper; the calling test goes on.
        ASSERT_EQ(map.CountSetInRange(first, count), PlainCount(map, first, count))
            << "bits " << n << ", from " << first << ", count " << count;
    }
    EXPECT_EQ(map.CountSetInRange(0, UINT64_MAX), map.CountBits(true));
}

}  // namespace

TEST(BitsMap, RangeCountsAgreeWithAPlainCount) {
    // The fixed seed lets a failure be repeated.
    std::mt19937 random(7);
    for (uint32_t bits : {0u, 1u, 7u, 8u, 63u, 4095u, 4096u, 4097u, 100003u}) {
        CBitsMap map(bits);
        std::bernoulli_distribution set(0.3);
        for (uint32_t i = 0; i < bits; ++i) {
            if (set(random)) map.SetBit(i);
        }
        ExpectRangesAgree(map, random);
        // Changes after a count are seen by the next one.
        for (uint32_t i = 0; i < bits; i += 3) map.ClearBit(i);
        ExpectRangesAgree(map, random);
        // With 7 bits the full count must now be 7, not the 8 of a whole byte.
        map.SetAll();
        ExpectRangesAgree(map, random);
    }
}

TEST(BitsMap, AssignedBytesShorterThanTheCountEndTheMap) {
    CBitsMap map;
    // 1000 bytes hold 8000 bits, far fewer than the 2^30 claimed, so the bytes decide.
    map.Assign(std::vector<uint8_t>(1000, 0xFF), 1u << 30);
    EXPECT_EQ(map.Count(), 8000u);
    EXPECT_EQ(map.CountSetInRange(0, UINT64_MAX), 8000u);
    // Only bits 7990 to 7999 exist, hence 10.
    EXPECT_EQ(map.CountSetInRange(7990, 1u << 30), 10u);
    EXPECT_EQ(map.CountSetInRange(8000, 5), 0u);
    EXPECT_FALSE(map.GetBit(8000));
}
