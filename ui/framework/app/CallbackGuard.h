// Exceptions raised inside C callbacks (GTK signal handlers, GLib sources)
// must not unwind through the C library. A guarded callback catches the
// exception, stores it and quits the loop that dispatched it; the loop's
// owner (TApplication::Run, ProcessMessages) raises it again on its side.
#pragma once

#include <exception>
#include <utility>

typedef struct _GMainLoop GMainLoop;

// Stores the exception for the loop (the first one wins; a later one while
// one is stored is logged) and quits the running loop.
void StoreCallbackException(std::exception_ptr e) noexcept;
// Raises the stored exception, if any, and forgets it.
void RethrowCallbackException();
bool HasCallbackException() noexcept;

// Runs the body; an exception is stored instead of leaving. Answers
// whether the body returned normally.
template <class F> bool GuardCallback(F&& body) noexcept
{
    try {
        std::forward<F>(body)();
        return true;
    } catch (...) {
        StoreCallbackException(std::current_exception());
        return false;
    }
}

// While it lives, the loop is the one StoreCallbackException quits; the
// previous one comes back afterwards (nested loops).
class TCallbackLoopScope
{
public:
    explicit TCallbackLoopScope(GMainLoop* loop) noexcept;
    ~TCallbackLoopScope();
    TCallbackLoopScope(const TCallbackLoopScope&) = delete;
    TCallbackLoopScope& operator=(const TCallbackLoopScope&) = delete;

private:
    GMainLoop* previous_;
};
