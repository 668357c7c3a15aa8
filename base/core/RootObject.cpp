/*
 * Keeps the process-wide handler for swallowed exceptions in one atomic pointer, so a thread may
 * report while another swaps it.
 */
#include "base/core/RootObject.h"

#include <atomic>
#include <cstdio>

namespace {

void DefaultSwallowedHandler(const char* where, std::exception_ptr e) noexcept
{
    const char* what = "unknown exception";
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        // The text stays valid after this catch because `e` still holds the exception.
        what = ex.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Exception in %s swallowed: %s\n", where, what);
}

std::atomic<TSwallowedExceptionHandler> g_swallowed{&DefaultSwallowedHandler};

} // namespace

TSwallowedExceptionHandler SetSwallowedExceptionHandler(TSwallowedExceptionHandler h) noexcept
{
    // Null is never stored, so ReportSwallowedException calls the pointer unchecked.
    return g_swallowed.exchange(h ? h : &DefaultSwallowedHandler);
}

void ReportSwallowedException(const char* where, std::exception_ptr e) noexcept
{
    g_swallowed.load()(where, e);
}
