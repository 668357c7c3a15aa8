// Heap counting for the memory figures of benchmark programs: replaces the
// global operator new and delete. While gCounting is set, gHeapBlocks counts
// the blocks handed out and gHeapBytes the bytes held (each block at its
// usable size, malloc's rounding included); with it clear they pay nothing
// beyond malloc itself. CountedAllocate and CountedFree count the same way
// for libraries that take allocation functions.
//
// Include it in the one source file of a program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

inline std::atomic<int64_t> gHeapBlocks{0};
inline std::atomic<int64_t> gHeapBytes{0};
inline std::atomic<bool> gCounting{false};

inline void* CountedAllocate(size_t size)
{
    void* p = std::malloc(size);
    if (p && gCounting.load(std::memory_order_relaxed)) {
        gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
        gHeapBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}

inline void CountedFree(void* p)
{
    if (p && gCounting.load(std::memory_order_relaxed))
        gHeapBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

void* operator new(size_t size)
{
    if (void* p = CountedAllocate(size))
        return p;
    throw std::bad_alloc();
}
// The replacement pair above and below works on the same malloc'd blocks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    CountedFree(p);
}
#pragma GCC diagnostic pop
