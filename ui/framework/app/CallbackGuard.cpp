/*
 * Holds one pending callback exception and the loop to quit for it, both plain globals without a
 * lock, until the loop's owner raises the exception.
 */
#include "ui/framework/app/CallbackGuard.h"

#include "base/debug/BaseDebug.h"

#include <glib.h>

namespace {

std::exception_ptr Stored;
GMainLoop* RunningLoop = nullptr;

} // namespace

void StoreCallbackException(std::exception_ptr e) noexcept
{
    if (Stored) {
        try {
            LogException(GlobalLogger.load(), e, u"Callback:");
        } catch (...) {
            // The log cannot take it; the first exception is still raised.
        }
    } else {
        Stored = e;
    }
    if (RunningLoop)
        g_main_loop_quit(RunningLoop);
    // Without a running loop nothing was quit above; this still ends a blocking wait on the
    // default context.
    g_main_context_wakeup(nullptr);
}

void RethrowCallbackException()
{
    if (!Stored)
        return;
    std::exception_ptr e = std::move(Stored);
    // Emptied before the raise, so the next exception counts as a first one.
    Stored = nullptr;
    std::rethrow_exception(e);
}

bool HasCallbackException() noexcept
{
    return Stored != nullptr;
}

TCallbackLoopScope::TCallbackLoopScope(GMainLoop* loop) noexcept : previous_(RunningLoop)
{
    RunningLoop = loop;
}

TCallbackLoopScope::~TCallbackLoopScope()
{
    RunningLoop = previous_;
}
