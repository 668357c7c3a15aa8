// The C heap set up for transfers, once at the program's start.
//
// Every transfer asks libcurl for a large receive buffer (libcurl 7.88 gives
// each easy handle up to 512 KiB) and a block-wise download receives 1 MiB
// blocks; with glibc's own thresholds such a buffer, freed after its
// request, is handed back to the kernel (a trimmed heap top, or a mapping
// of its own) and the next request faults every page of it in again.
// SetTransferHeapThresholds fixes the mmap threshold at 4 MiB, so these
// buffers come from the heap, and the trim threshold at 32 MiB, so the heap
// top keeps up to that much freed memory for the next requests (the
// buffers of 50 transfers at once fit). Untouched pages of it cost no
// resident memory. Process-wide: call it on the main thread before the
// first transfer, before other threads allocate much.
#pragma once

#include <cstddef>

inline constexpr size_t kTransferMmapThreshold = size_t(4) << 20;
inline constexpr size_t kTransferTrimThreshold = size_t(32) << 20;

// True when glibc took both thresholds.
bool SetTransferHeapThresholds();
