// Node blocks: the storage of the objects of document trees (the elements
// and attributes of the node model), carved in the order they are made.
//
// Each thread carves from its own 64 KB block by moving a cursor, so the
// objects of a tree read in one go lie one after another in the order of
// the document, and freeing the tree (last node first) walks memory in
// order instead of jumping between free lists. A block counts the objects it holds; when the
// last of them is freed (on any thread) after its thread has moved on to a
// new block, the block goes back whole: to the freeing thread's few spare
// blocks, which the next block of that thread is taken from, or to the
// system. An object freed alone keeps its bytes until its block empties, so
// a long-lived tree whose nodes are mostly freed one by one holds more than
// it uses; trees are read and freed whole in this program.
//
// Requests above kNodeBlockMax bytes go to the global operator new. Any
// thread may free what any thread made; a thread that ends retires its
// block and frees its spares, and an object it makes after that (from a
// thread-local destructor) gets a block of its own. Under AddressSanitizer
// a freed object is poisoned, so a use after free still faults.
#pragma once

#include "base/core/SmallBlocks.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kNodeBlockMax = 512;

// Memory of at least `size` bytes, aligned to 16 bytes.
void* AllocateNodeBlock(size_t size);
// Frees memory of AllocateNodeBlock; `size` is the size it was asked for.
void FreeNodeBlock(void* p, size_t size) noexcept;
// The bytes of the blocks taken by all threads and not given back, spare
// blocks excluded (for the memory figures of benchmarks).
int64_t NodeBlockBytesInUse();

// Class-level allocation through node blocks (TPooledObject, SmallBlocks.h).
using TNodeBlockObject = TPooledObject<AllocateNodeBlock, FreeNodeBlock>;
