#include "base/core/SmallBlocks.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QS_POISON(p, n) ((void)(p), (void)(n))
#define QS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClassCount = kSmallBlockMax / kGranule;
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
        Lists[c].Splice(list, (c + 1) * kGranule);
        Available[c].store(Lists[c].Count, std::memory_order_relaxed);
    }
    void Take(size_t c, TBlockList& list)
    {
        list.Splice(Lists[c], (c + 1) * kGranule);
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
        void* slab = std::aligned_alloc(kGranule, kSlabBytes);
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

struct TThreadCache
{
    std::array<TBlockList, kClassCount> Lists;
    char* Cursor = nullptr;
    char* End = nullptr;

    ~TThreadCache();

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
// Bytes of the blocks this thread handed out less those it freed, at their
// class size.
thread_local int64_t tInUse = 0;
// Set when this thread's cache is gone (thread-local objects destroyed after
// it may still free blocks): such a thread works on the shared lists.
thread_local bool tCacheGone = false;

TThreadCache::~TThreadCache()
{
    TShared& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.Lock);
    for (size_t c = 0; c < kClassCount; ++c)
        shared.Give(c, Lists[c]);
    if (Cursor != End)
        shared.Rests.emplace_back(Cursor, End);
    tCacheGone = true;
}

void* AllocateShared(size_t c)
{
    const size_t bytes = (c + 1) * kGranule;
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
    list.Push(static_cast<TFreeBlock*>(p), (c + 1) * kGranule);
    shared.Give(c, list);
}

size_t ClassOf(size_t size)
{
    return size == 0 ? 0 : (size - 1) / kGranule;
}

} // namespace

int64_t SmallBlockBytesInUse()
{
    return tInUse;
}

void* AllocateSmallBlock(size_t size)
{
    if (size > kSmallBlockMax)
        return ::operator new(size);
    const size_t c = ClassOf(size);
    const size_t bytes = (c + 1) * kGranule;
    tInUse += static_cast<int64_t>(bytes);
    if (tCacheGone)
        return AllocateShared(c);
    TThreadCache& cache = tCache;
    TBlockList& list = cache.Lists[c];
    if (list.Head)
        return list.Pop(bytes);
    TShared& shared = Shared();
    if (shared.Available[c].load(std::memory_order_relaxed) > 0) {
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Take(c, list);
        if (list.Head)
            return list.Pop(bytes);
    }
    return cache.Carve(bytes);
}

void FreeSmallBlock(void* p, size_t size) noexcept
{
    if (!p)
        return;
    if (size > kSmallBlockMax) {
        ::operator delete(p);
        return;
    }
    const size_t c = ClassOf(size);
    tInUse -= static_cast<int64_t>((c + 1) * kGranule);
    if (tCacheGone) {
        FreeShared(p, c);
        return;
    }
    TBlockList& list = tCache.Lists[c];
    list.Push(static_cast<TFreeBlock*>(p), (c + 1) * kGranule);
    if (list.Count > kSmallBlockCacheCap) {
        TShared& shared = Shared();
        std::lock_guard<std::mutex> guard(shared.Lock);
        shared.Give(c, list);
    }
}
