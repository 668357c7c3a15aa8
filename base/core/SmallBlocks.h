// Small blocks for the many little objects of document trees and queues: the
// lists of the node model (its elements and attributes are carved from node
// blocks, NodeBlocks.h), JSON nodes and their lists, the names a tree reader
// interns, the queue nodes of thread events.
//
// Blocks of up to kSmallBlockMax bytes come in size classes of 16 bytes,
// carved from 64 KB slabs. A freed block goes to the free list of its class
// in the freeing thread's cache, and the next block of that class that
// thread asks for is the one freed last; nothing is locked on that path. A
// cache that holds more than kSmallBlockCacheCap blocks of one class hands
// them to the shared lists, where threads whose own list is empty take them
// from, so a queue whose nodes are made on one thread and freed on another
// does not grow without end; a thread that ends hands everything it holds to
// the shared lists. Slabs are kept for the life of the process: the memory of
// a freed tree is used again by the next one, never given back.
//
// Any thread may free a block any thread allocated. Larger requests go to
// the global operator new. Under AddressSanitizer a free block is poisoned,
// so a use after free still faults; leaks of pooled objects are not reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

constexpr size_t kSmallBlockMax = 512;
// Blocks of one class a thread keeps before handing them on.
constexpr int32_t kSmallBlockCacheCap = 1024;

// A block of at least `size` bytes, aligned to 16 bytes.
void* AllocateSmallBlock(size_t size);
// Frees a block of AllocateSmallBlock; `size` is the size it was asked for.
void FreeSmallBlock(void* p, size_t size) noexcept;
// The bytes of the small blocks the calling thread was handed less those it
// freed, each at its class size (for the memory figures of benchmarks).
int64_t SmallBlockBytesInUse();

// Class-level allocation through a pool's pair of functions: a class derives
// from it (its descendants inherit it, and a virtual destructor passes the
// size of the most derived class).
template <void* (*Allocate)(size_t), void (*Release)(void*, size_t) noexcept> struct TPooledObject
{
    static void* operator new(size_t size) { return Allocate(size); }
    static void operator delete(void* p, size_t size) noexcept { Release(p, size); }
};

// Class-level allocation through the small blocks.
using TSmallBlockObject = TPooledObject<AllocateSmallBlock, FreeSmallBlock>;

// A standard allocator over the small blocks, for the storage of containers
// that stay small (child lists, say); larger storage comes from operator new.
template <class T> struct TSmallBlockAllocator
{
    using value_type = T;
    TSmallBlockAllocator() = default;
    template <class U> TSmallBlockAllocator(const TSmallBlockAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSmallBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreeSmallBlock(p, n * sizeof(T)); }
    template <class U> bool operator==(const TSmallBlockAllocator<U>&) const noexcept { return true; }
};
