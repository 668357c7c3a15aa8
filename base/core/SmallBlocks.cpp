#include "base/core/SmallBlocks.h"

#include "base/core/PoolPoisoning.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

constexpr size_t kClassStep = 16; // bytes from one size class to the next
constexpr size_t kClassCount = kSmallBlockMax / kClassStep;
constexpr size_t kSlabBytes = 64 * 1024;

struct TFreeBlock
{
    TFreeBlock* Next;
};

// A list of free blocks of one class.
struct TBlockList
{
    TFreeBlock* Head = nullptr;
    TFreeBlock* Tail = nullptr;
    int32_t Count = 0;

    void Push(TFreeBlock* b, size_t bytes)
    {
        b->Next = Head;
        QS_POISON(b, bytes);
        if (!Head)
            Tail = b;
        Head = b;
        ++Count;
    }
    TFreeBlock* Pop(size_t bytes)
    {
        TFreeBlock* b = Head;
        QS_UNPOISON(b, bytes);
        Head = b->Next;
        // The next block of the class is likely asked for soon, and a freed
        // tree's blocks are rarely in the cache any more.
        __builtin_prefetch(Head, 1);
        if (!Head)
            Tail = nullptr;
        --Count;
        return b;
    }
    // Moves all of `other` in front of this list.
    void Splice(TBlockList& other, size_t bytes)
    {
        if (!other.Head)
            return;
        QS_UNPOISON(other.Tail, bytes);
        other.Tail->Next = Head;
        QS_POISON(other.Tail, bytes);
        if (!Head)
            Tail = other.Tail;
        Head = other.Head;
        Count += other.Count;
        other = TBlockList();
    }
};

// What every thread hands on: free blocks by class, unused slab rests, and
// every slab made (kept for the life of the process).
struct TShared
{
    std::mutex Lock;
    std::array<TBlockList, kClassCount> Lists;
    // The counts of Lists, read without the lock to pass by empty lists.
    std::array<std::atomic<int32_t>, kClassCount> Available{};
    std::vector<std::pair<char*, char*>> Rests;
    std::vector<void*> Slabs;

    // With Lock held.
    void Give(size_t c, TBlockList& list)
    {
        Lists[c].Splice(list, (c + 1) * kClassStep);
        Available[c].store(Lists[c].Count, std::memory_order_relaxed);
    }
    void Take(size_t c, TBlockList& list)
    {
        list.Splice(Lists[c], (c + 1) * kClassStep);
        Available[c].store(0, std::memory_order_relaxed);
    }
    // A fresh stretch of slab.
    std::pair<char*, char*> Stretch()
    {
        if (!Rests.empty()) {
            std::pair<char*, char*> rest = Rests.back();
            Rests.pop_back();
            return rest;
        }
        void* slab = std::aligned_alloc(kClassStep, kSlabBytes);
        if (!slab)
            throw std::bad_alloc();
        Slabs.push_back(slab);
        QS_POISON(slab, kSlabBytes);
        return {static_cast<char*>(slab), static_cast<char*>(slab) + kSlabBytes};
    }
};

TShared& Shared()
{
    // Never destroyed: threads may free blocks while the process ends.
    static TShared* shared = new TShared;
    return *shared;
}

// A thread's cache; trivially destructible, so that reaching it costs no
// initialisation check. TCacheFlusher hands it on when the thread ends.
struct TThreadCache
{
    std::array<TBlockList, kClassCount> Lists;
    char* Cursor = nullptr;
    char* End = nullptr;
    // Bytes of the blocks this thread handed out less those it freed, at
    // their class size.
    int64_t InUse = 0;
    // The flusher is armed (from the first block this thread takes or frees).
    bool Armed = false;
    // The flusher has run: thread-local objects destroyed after it may still
    // free blocks, and such a thread works on the shared lists.
    bool Gone = false;

    void Arm();

    void* Carve(size_t bytes)
    {
        if (static_cast<size_t>(End - Cursor) < bytes)
            NewSlab();
        void* p = Cursor;
        Cursor += bytes;
        QS_UNPOISON(p, bytes);
        return p;
    }

    // What is left of the current stretch stays unused (under 512 bytes).
    void NewSlab()
    {
        TShared& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        std::tie(Cursor, End) = shared.Stretch();
    }
};

thread_local TThreadCache tCache;

struct TCacheFlusher
{
    bool Armed = false;
    ~TCacheFlusher()
    {
        TShared& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        for (size_t c = 0; c < kClassCount; ++c)
            shared.Give(c, tCache.Lists[c]);
        if (tCache.Cursor != tCache.End)
            shared.Rests.emplace_back(tCache.Cursor, tCache.End);
        tCache.Cursor = tCache.End = nullptr;
        tCache.Gone = true;
    }
};

thread_local TCacheFlusher tFlusher;

void TThreadCache::Arm()
{
    Armed = true;
    tFlusher.Armed = true; // the first use makes it, and its end is run
}

void* AllocateShared(size_t c)
{
    const size_t bytes = (c + 1) * kClassStep;
    TShared& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.Lock);
    TBlockList list;
    shared.Take(c, list);
    if (list.Head) {
        void* p = list.Pop(bytes);
        shared.Give(c, list);
        return p;
    }
    auto [begin, end] = shared.Stretch();
    QS_UNPOISON(begin, bytes);
    if (static_cast<size_t>(end - begin) > bytes)
        shared.Rests.emplace_back(begin + bytes, end);
    return begin;
}

void FreeShared(void* p, size_t c)
{
    TShared& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.Lock);
    TBlockList list;
    list.Push(static_cast<TFreeBlock*>(p), (c + 1) * kClassStep);
    shared.Give(c, list);
}

size_t ClassOf(size_t size)
{
    return size == 0 ? 0 : (size - 1) / kClassStep;
}

// The path of AllocateSmallBlock when the thread's list of the class is
// empty, the thread has not begun or has ended, or the block is large; kept
// apart so that the common path saves no registers.
[[gnu::noinline]] void* AllocateSlow(size_t size)
{
    if (size > kSmallBlockMax)
        return ::operator new(size);
    const size_t c = ClassOf(size);
    const size_t bytes = (c + 1) * kClassStep;
    TThreadCache& cache = tCache;
    if (cache.Gone)
        return AllocateShared(c);
    if (!cache.Armed)
        cache.Arm();
    TBlockList& list = cache.Lists[c];
    TShared& shared = Shared();
    if (shared.Available[c].load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Take(c, list);
    }
    void* p = list.Head ? list.Pop(bytes) : cache.Carve(bytes);
    cache.InUse += static_cast<int64_t>(bytes);
    return p;
}

// The path of FreeSmallBlock for large blocks, a thread that has not begun
// or has ended, and a list that is to be handed on.
[[gnu::noinline]] void FreeSlow(void* p, size_t size) noexcept
{
    if (size > kSmallBlockMax) {
        ::operator delete(p);
        return;
    }
    const size_t c = ClassOf(size);
    TThreadCache& cache = tCache;
    if (cache.Gone) {
        FreeShared(p, c);
        return;
    }
    if (!cache.Armed)
        cache.Arm();
    cache.InUse -= static_cast<int64_t>((c + 1) * kClassStep);
    TBlockList& list = cache.Lists[c];
    list.Push(static_cast<TFreeBlock*>(p), (c + 1) * kClassStep);
    if (list.Count > kSmallBlockCacheCap) {
        TShared& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Give(c, list);
    }
}

} // namespace

int64_t SmallBlockBytesInUse()
{
    return tCache.InUse;
}

// A block from the thread's own list of its class. A list holds blocks only
// while the thread is armed and has not ended (the flusher empties the lists
// and later frees go to the shared ones), so a non-empty list is all the
// common path checks.
void* AllocateSmallBlock(size_t size)
{
    if (size <= kSmallBlockMax) [[likely]] {
        const size_t c = ClassOf(size);
        TThreadCache& cache = tCache;
        TBlockList& list = cache.Lists[c];
        if (list.Head) [[likely]] {
            const size_t bytes = (c + 1) * kClassStep;
            cache.InUse += static_cast<int64_t>(bytes);
            return list.Pop(bytes);
        }
    }
    return AllocateSlow(size);
}

// A block onto the thread's own list while the thread is armed, has not
// ended and the list stays within its cap.
void FreeSmallBlock(void* p, size_t size) noexcept
{
    if (!p)
        return;
    if (size <= kSmallBlockMax) [[likely]] {
        const size_t c = ClassOf(size);
        TThreadCache& cache = tCache;
        TBlockList& list = cache.Lists[c];
        if (cache.Armed && !cache.Gone && list.Count < kSmallBlockCacheCap) [[likely]] {
            const size_t bytes = (c + 1) * kClassStep;
            cache.InUse -= static_cast<int64_t>(bytes);
            list.Push(static_cast<TFreeBlock*>(p), bytes);
            return;
        }
    }
    FreeSlow(p, size);
}
