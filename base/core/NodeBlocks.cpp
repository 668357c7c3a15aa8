#include "base/core/NodeBlocks.h"

#include "base/core/PoolPoisoning.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kBlockBytes = 64 * 1024; // blocks are aligned to their size
// Spare blocks a thread keeps for its next blocks (4 MB): a block fresh from
// the system costs a page fault per page.
constexpr int32_t kSpareCap = 64;
// Added to a block's count while its thread still carves from it, so that
// frees during that time cannot bring the count to 0; the carved objects
// replace it when the thread moves on.
constexpr int64_t kCarvingBias = int64_t(1) << 40;

std::atomic<int64_t> gBlockBytes{0};

// The start of every block; objects follow it.
struct alignas(kGranule) TBlockHead
{
    // Objects carved less objects freed, plus kCarvingBias while carving.
    std::atomic<int64_t> Live;
    TBlockHead* NextSpare;
};

TBlockHead* HeadOf(void* p)
{
    return reinterpret_cast<TBlockHead*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kBlockBytes - 1));
}

// A thread's block and spares; trivially destructible, so that reaching it
// costs no initialisation check. TCarverEnd retires the block when the
// thread ends.
struct TCarver
{
    TBlockHead* Block = nullptr;
    char* Cursor = nullptr;
    char* End = nullptr;
    int64_t Carved = 0; // objects carved from Block
    TBlockHead* Spares = nullptr;
    int32_t SpareCount = 0;
    bool Armed = false;
    bool Gone = false;

    void* Carve(size_t bytes)
    {
        if (static_cast<size_t>(End - Cursor) < bytes) [[unlikely]]
            NextBlock();
        void* p = Cursor;
        Cursor += bytes;
        ++Carved;
        QS_UNPOISON(p, bytes);
        return p;
    }

    void NextBlock();
    void Retire();
};

thread_local TCarver tCarver;

struct TCarverEnd
{
    bool Armed = false;
    ~TCarverEnd()
    {
        tCarver.Retire();
        while (TBlockHead* b = tCarver.Spares) {
            tCarver.Spares = b->NextSpare;
            std::free(b);
        }
        tCarver.SpareCount = 0;
        tCarver.Gone = true;
    }
};

thread_local TCarverEnd tCarverEnd;

// A block whose objects are all freed: a spare of this thread or back to
// the system.
void GiveBack(TBlockHead* b) noexcept
{
    gBlockBytes.fetch_sub(kBlockBytes, std::memory_order_relaxed);
    TCarver& carver = tCarver;
    if (carver.Armed && !carver.Gone && carver.SpareCount < kSpareCap) {
        QS_POISON(b + 1, kBlockBytes - sizeof(TBlockHead));
        b->NextSpare = carver.Spares;
        carver.Spares = b;
        ++carver.SpareCount;
        return;
    }
    std::free(b);
}

void TCarver::Retire()
{
    if (!Block)
        return;
    TBlockHead* b = Block;
    Block = nullptr;
    Cursor = End = nullptr;
    const int64_t change = Carved - kCarvingBias;
    Carved = 0;
    if (b->Live.fetch_add(change, std::memory_order_acq_rel) + change == 0)
        GiveBack(b);
}

void TCarver::NextBlock()
{
    if (!Armed) {
        Armed = true;
        tCarverEnd.Armed = true; // the first use makes it, and its end is run
    }
    Retire();
    TBlockHead* b = Spares;
    if (b) {
        Spares = b->NextSpare;
        --SpareCount;
    } else {
        b = static_cast<TBlockHead*>(std::aligned_alloc(kBlockBytes, kBlockBytes));
        if (!b)
            throw std::bad_alloc();
        QS_POISON(b + 1, kBlockBytes - sizeof(TBlockHead));
    }
    gBlockBytes.fetch_add(kBlockBytes, std::memory_order_relaxed);
    b->Live.store(kCarvingBias, std::memory_order_relaxed);
    b->NextSpare = nullptr;
    Block = b;
    Cursor = reinterpret_cast<char*>(b + 1);
    End = reinterpret_cast<char*>(b) + kBlockBytes;
}

size_t Rounded(size_t size)
{
    return (size + kGranule - 1) & ~(kGranule - 1);
}

// A block of its own for an object made by a thread whose carver has ended
// (by thread-local objects destroyed after it); rare, so its waste is too.
void* AllocateAlone()
{
    auto* b = static_cast<TBlockHead*>(std::aligned_alloc(kBlockBytes, kBlockBytes));
    if (!b)
        throw std::bad_alloc();
    gBlockBytes.fetch_add(kBlockBytes, std::memory_order_relaxed);
    b->Live.store(1, std::memory_order_relaxed);
    b->NextSpare = nullptr;
    return b + 1;
}

} // namespace

void* AllocateNodeBlock(size_t size)
{
    if (size > kNodeBlockMax) [[unlikely]]
        return ::operator new(size);
    TCarver& carver = tCarver;
    if (carver.Gone) [[unlikely]]
        return AllocateAlone();
    return carver.Carve(Rounded(size == 0 ? 1 : size));
}

void FreeNodeBlock(void* p, size_t size) noexcept
{
    if (!p)
        return;
    if (size > kNodeBlockMax) [[unlikely]] {
        ::operator delete(p);
        return;
    }
    TBlockHead* b = HeadOf(p);
    QS_POISON(p, Rounded(size == 0 ? 1 : size));
    if (b->Live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        GiveBack(b);
}

int64_t NodeBlockBytesInUse()
{
    return gBlockBytes.load(std::memory_order_relaxed);
}
