// Reading ahead on a thread of its own: blocks come in order and whole, the
// reader never runs more than the depth ahead, a reader that says "no more"
// or throws ends the sequence, and a user that stops early leaves no thread
// behind.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "model/read_ahead.h"

namespace {

struct Block {
    size_t index = 0;
    std::vector<int> values;
};

}  // namespace

TEST(ReadAhead, BlocksComeInOrderAndNeverRunAheadOfTheDepth) {
    constexpr size_t kCount = 500;
    constexpr size_t kDepth = 3;
    std::atomic<size_t> taken{0};
    std::atomic<bool> ranAhead{false};
    CReadAhead<Block> ahead(kCount, kDepth, [&](size_t index, Block& block) {
        if (index >= taken.load() + kDepth) ranAhead = true;
        block.index = index;
        block.values.assign(64, static_cast<int>(index));
        return true;
    });
    size_t expected = 0;
    while (Block* block = ahead.Next()) {
        ASSERT_EQ(block->index, expected);
        ASSERT_EQ(block->values, std::vector<int>(64, static_cast<int>(expected)));
        // The block is the user's until the next call: changing it is fine.
        block->values.clear();
        taken = ++expected;
    }
    EXPECT_EQ(expected, kCount);
    EXPECT_FALSE(ranAhead.load()) << "a slot was read over while still in use";
    EXPECT_EQ(ahead.Next(), nullptr);
}

TEST(ReadAhead, TheReaderEndsTheSequence) {
    struct Case {
        size_t count;
        size_t lastKept;  // the reader says "no more" after this block
        size_t expected;
    };
    for (const Case& c : {Case{10, 3, 4}, Case{10, 0, 1}, Case{10, 100, 10}, Case{0, 0, 0}}) {
        CReadAhead<Block> ahead(c.count, 2, [&](size_t index, Block& block) {
            block.index = index;
            return index < c.lastKept;
        });
        size_t seen = 0;
        while (ahead.Next() != nullptr) ++seen;
        EXPECT_EQ(seen, c.expected) << "count " << c.count << ", last kept " << c.lastKept;
    }
}

TEST(ReadAhead, AnExceptionOfTheReaderComesOutOfNextAfterTheBlocksBeforeIt) {
    CReadAhead<Block> ahead(10, 4, [](size_t index, Block& block) {
        if (index == 5) throw std::runtime_error("device gone");
        block.index = index;
        return true;
    });
    for (size_t i = 0; i < 5; ++i) {
        Block* block = ahead.Next();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->index, i);
    }
    EXPECT_THROW(ahead.Next(), std::runtime_error);
}

TEST(ReadAhead, StoppingEarlyEndsTheThread) {
    std::atomic<size_t> reads{0};
    {
        CReadAhead<Block> ahead(1000000, 4, [&](size_t index, Block& block) {
            ++reads;
            block.index = index;
            return true;
        });
        for (int i = 0; i < 10; ++i) ASSERT_NE(ahead.Next(), nullptr);
    }
    // Ten taken and at most the depth beyond them: the thread stopped
    // instead of reading the million blocks.
    EXPECT_LE(reads.load(), 10u + 4u);
}
