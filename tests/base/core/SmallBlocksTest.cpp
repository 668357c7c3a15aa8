#include "base/core/SmallBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(SmallBlocks, BlocksAreAlignedDistinctAndReusedByTheirClass)
{
    // Sizes at the edges of the 16-byte classes, the largest small one and
    // one that goes to operator new.
    const size_t sizes[] = {1, 16, 17, 120, 128, 129, kSmallBlockMax, kSmallBlockMax + 1};
    std::vector<void*> blocks;
    std::set<void*> seen;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : sizes) {
            void* p = AllocateSmallBlock(size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            std::memset(p, 0xA5, size); // the whole block is writable
            EXPECT_TRUE(seen.insert(p).second) << "a block handed out twice, size " << size;
            blocks.push_back(p);
        }
    }
    // Blocks do not overlap: each holds what was written into it.
    for (size_t i = 0; i < blocks.size(); ++i)
        std::memset(blocks[i], static_cast<int>(i), sizes[i % std::size(sizes)]);
    for (size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[sizes[i % std::size(sizes)] - 1],
                  static_cast<unsigned char>(i));

    const int64_t inUse = SmallBlockBytesInUse();
    // A freed block is the next one of its class on this thread (any size
    // of the class), and not one of another class.
    FreeSmallBlock(blocks[3], 120);
    EXPECT_EQ(SmallBlockBytesInUse(), inUse - 128);
    void* other = AllocateSmallBlock(100);
    EXPECT_NE(other, blocks[3]);
    void* same = AllocateSmallBlock(113);
    EXPECT_EQ(same, blocks[3]);
    EXPECT_EQ(SmallBlockBytesInUse(), inUse + 112);
    FreeSmallBlock(other, 100);
    blocks[3] = same;

    for (size_t i = 0; i < blocks.size(); ++i)
        FreeSmallBlock(blocks[i], sizes[i % std::size(sizes)]);
    FreeSmallBlock(nullptr, 16);
}

TEST(SmallBlocksDeathTest, UseAfterFreeIsCaughtUnderAddressSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    void* p = AllocateSmallBlock(64);
    FreeSmallBlock(p, 64);
    EXPECT_DEATH(static_cast<volatile char*>(p)[8] = 1, "use-after-poison");
    FreeSmallBlock(AllocateSmallBlock(64), 64);
#else
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

// Nodes made on one thread and freed on another, as a queue does: the
// freeing thread's surplus goes back to the makers, so the blocks in play
// stay bounded instead of growing with every round.
TEST(SmallBlocks, BlocksFreedOnAnotherThreadAreUsedAgain)
{
    constexpr int kRounds = 20;
    constexpr int kPerRound = 5000; // above the per-thread cache cap
    std::set<void*> distinct;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<void*> made(kPerRound);
        std::thread maker([&made] {
            for (void*& p : made)
                p = AllocateSmallBlock(48);
        });
        maker.join();
        for (void* p : made) {
            distinct.insert(p);
            FreeSmallBlock(p, 48);
        }
    }
    // Every round could reuse the blocks of the rounds before; allow for the
    // blocks the consumer keeps in its own cache.
    EXPECT_LT(distinct.size(), static_cast<size_t>(3 * kPerRound));
}

} // namespace
