// Poisoning of pooled memory under AddressSanitizer: a block a pool keeps
// free is poisoned, so a use after free still faults; in other builds the
// macros do nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QS_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QS_POISON(p, n) ((void)(p), (void)(n))
#define QS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif
