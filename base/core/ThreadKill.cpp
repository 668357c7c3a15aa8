#include "base/core/ThreadKill.h"

#include <cxxabi.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#endif

namespace {

// Set while the thread runs a worker's Execute.
thread_local bool tKillable = false;

#if defined(__SANITIZE_ADDRESS__)
// How much stack below the handler is made usable again (bytes): enough for
// the sanitizer's own frames of the rethrow, which then clears the rest.
constexpr uintptr_t kUnpoisonedBelow = 64 * 1024;

// The lowest address of the calling thread's stack; 0 when unknown.
uintptr_t StackLowEnd()
{
    thread_local uintptr_t low = 1;
    if (low == 1) {
        low = 0;
        pthread_attr_t attr;
        if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (::pthread_attr_getstack(&attr, &address, &size) == 0)
                low = reinterpret_cast<uintptr_t>(address);
            ::pthread_attr_destroy(&attr);
        }
    }
    return low;
}

// The kill's unwind starts in the C library, which AddressSanitizer does not
// see: the frames it removed stay poisoned, and the sanitizer's own frames of
// the next raise land on them and fail. The stack below this frame is dead.
__attribute__((noinline)) void ClearDeadStackBelow()
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t low = StackLowEnd();
    if (low == 0 || here <= low)
        return;
    const uintptr_t from = here - low > kUnpoisonedBelow ? here - kUnpoisonedBelow : low;
    __asan_unpoison_memory_region(reinterpret_cast<void*>(from), here - from);
}
#endif

} // namespace

// The kill is caught by reference only to be raised again; it carries no
// object, which the null-reference check would report.
__attribute__((no_sanitize("null"))) void RethrowIfThreadKill()
{
#if defined(__SANITIZE_ADDRESS__)
    ClearDeadStackBelow();
#endif
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Any other exception: the caller's handler goes on with it.
    }
}

TKillDeferral::TKillDeferral() noexcept
{
    if (tKillable)
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_);
}

TKillDeferral::~TKillDeferral()
{
    if (previous_ != kNotDeferred)
        ::pthread_setcancelstate(previous_, nullptr);
}

void SetThreadKillable(bool killable) noexcept
{
    tKillable = killable;
}
