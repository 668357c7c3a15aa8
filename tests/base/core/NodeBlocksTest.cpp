#include "base/core/NodeBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Objects made one after another lie one after another, aligned, and hold
// what is written into them; the largest node-block size and one above it
// work as well.
TEST(NodeBlocks, ObjectsAreCarvedInTheOrderTheyAreMade)
{
    constexpr int kCount = 2000; // more than one block
    constexpr size_t kSize = 40; // carved as 48 bytes
    std::vector<char*> made;
    for (int i = 0; i < kCount; ++i) {
        auto* p = static_cast<char*>(AllocateNodeBlock(kSize));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, i & 0xFF, kSize);
        made.push_back(p);
    }
    int adjacent = 0;
    for (int i = 1; i < kCount; ++i)
        adjacent += made[static_cast<size_t>(i)] == made[static_cast<size_t>(i - 1)] + 48;
    EXPECT_GE(adjacent, kCount - 3); // a new block now and then
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(made[static_cast<size_t>(i)][kSize - 1], static_cast<char>(i & 0xFF));
    for (char* p : made)
        FreeNodeBlock(p, kSize);

    for (size_t size : {kNodeBlockMax, kNodeBlockMax + 1}) {
        void* p = AllocateNodeBlock(size);
        std::memset(p, 1, size);
        FreeNodeBlock(p, size);
    }
    FreeNodeBlock(nullptr, 16);
}

// A thread makes a tree's worth of objects and ends; another frees them.
// Every block goes back once its last object is freed, whichever thread
// frees it, so nothing stays taken.
TEST(NodeBlocks, BlocksGoBackWhenTheirLastObjectIsFreedOnAnyThread)
{
    const int64_t before = NodeBlockBytesInUse();
    std::vector<void*> made(5000);
    std::thread maker([&made] {
        for (void*& p : made)
            p = AllocateNodeBlock(96);
    });
    maker.join();
    EXPECT_GE(NodeBlockBytesInUse() - before, int64_t(5000 * 96));
    for (size_t i = 0; i < made.size(); ++i) {
        // Every other one first, then the rest: blocks empty at the end.
        if (i % 2 == 0)
            FreeNodeBlock(made[i], 96);
    }
    EXPECT_GT(NodeBlockBytesInUse(), before);
    for (size_t i = 1; i < made.size(); i += 2)
        FreeNodeBlock(made[i], 96);
    EXPECT_EQ(NodeBlockBytesInUse(), before);
}

TEST(NodeBlocksDeathTest, UseAfterFreeIsCaughtUnderAddressSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    void* p = AllocateNodeBlock(64);
    void* keep = AllocateNodeBlock(64); // the block stays taken
    FreeNodeBlock(p, 64);
    EXPECT_DEATH(static_cast<volatile char*>(p)[8] = 1, "use-after-poison");
    FreeNodeBlock(keep, 64);
#else
    GTEST_SKIP() << "built without AddressSanitizer";
#endif
}

} // namespace
