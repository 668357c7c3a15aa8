// A worker thread may be killed: TThreadEx cancels a worker that does not
// end within its DestroyTimeout (base/threads/Threads.h). The kill acts at
// the worker's next cancellation point (a wait, a read or write, a close,
// ...) and unwinds the worker's stack as an exception of its own that
// belongs to no C++ type. Two things end the whole process then:
// - a catch (...) that does not raise it again (the C library aborts with
//   "FATAL: exception not rethrown");
// - leaving a noexcept function or a destructor (std::terminate).
// So on every stack a worker can run:
// - a catch (...) calls RethrowIfThreadKill first;
// - work that must not be cut, or that runs where an exception cannot leave
//   (destructors, noexcept functions, frees, the log), runs under a
//   TKillDeferral: a kill that comes meanwhile acts at the thread's next
//   cancellation point after it.
// Freeing objects (Free, TOwned, RootObject.h) and writing the log defer the
// kill already. Any thread may use both.
#pragma once

// In a catch (...) handler, before anything else: raises a thread kill
// again; returns for every other exception, which stays the one handled.
void RethrowIfThreadKill();

// Holds off a kill of the calling thread while it lives: on a thread marked
// killable, its cancellation is disabled and then set back as it was; on
// any other thread it does nothing.
class TKillDeferral
{
public:
    TKillDeferral() noexcept;
    ~TKillDeferral();
    TKillDeferral(const TKillDeferral&) = delete;
    TKillDeferral& operator=(const TKillDeferral&) = delete;

private:
    // The state to set back; kNotDeferred when nothing was changed.
    static constexpr int kNotDeferred = -1;
    int previous_ = kNotDeferred;
};

// Marks the calling thread as one that may be killed, or no longer (the
// worker threads' procedure does, around Execute).
void SetThreadKillable(bool killable) noexcept;
