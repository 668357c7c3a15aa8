// What the C heap holds, for the memory figures of the benchmarks.
#pragma once

#include <cstdint>

#include <malloc.h>

// The bytes malloc holds for the program now: blocks in use in the main
// arena and blocks of their own mapping. A memory figure of a benchmark
// on one thread is the growth of this across what it keeps.
inline int64_t MallocHeldBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
}
