// The external message pump: when the browser library runs without a
// message loop of its own, it asks the host, from any of its threads, for a
// work step after a delay. The pump turns those requests into work on the
// GLib main loop of the main thread: an immediate step at the next iteration
// of the default main context, or a one-shot timer capped at 33 ms, with a guard against
// re-entrant steps. While nothing is requested the timer still gives the
// library a step every 33 ms.
//
// One pump exists per process (ChromeExternalMessagePump); only
// InvokeOnMainContext may be called off the main thread.
#pragma once

#include "base/core/RootObject.h"

#include <atomic>
#include <cstdint>

class TTimer;

typedef struct _GMainContext GMainContext;

class TChromeExternalMessagePump : public TObject
{
    QS_CLASS(TChromeExternalMessagePump, TObject)

    // The longest delay the timer is ever set to (ms).
    static constexpr int32_t DefaultMaxDelay = 33;
    // The delay the library passes when a pending timer step is enough.
    static constexpr int32_t TimerPendingDelay = INT32_MAX;

    // Takes a reference to the default main context and starts the timer,
    // which ticks every 33 ms from now on. Main thread.
    TChromeExternalMessagePump();
    ~TChromeExternalMessagePump() override;
    TChromeExternalMessagePump(const TChromeExternalMessagePump&) = delete;
    TChromeExternalMessagePump& operator=(const TChromeExternalMessagePump&) = delete;

    // True while the application object exists and is not terminating;
    // timer ticks do no work otherwise.
    virtual bool CanPump();

    // Any thread: queues ScheduleWork (delay) on the main context as a
    // one-shot source, to run at a later iteration of the main loop of the
    // main thread (never at once, also not on the main thread).
    void InvokeOnMainContext(int32_t delayMs);
    // Main thread: a step at once (delay 0 or less), or the timer armed at
    // the delay capped at MaxDelay. The largest delay leaves an armed timer
    // alone.
    void ScheduleWork(int32_t delayMs);
    // Main thread: one work step of the library, unless one is running
    // further up the stack (then MoreWork is recorded and the answer is
    // False). Answers whether a nested step was asked for meanwhile.
    bool DoWork();
    // DoWork, then an immediate follow-up when more work was asked for, or
    // the idle heartbeat when the timer is not armed.
    void DoWorkAndReschedule();

    TTimer* Timer() const { return timer_.get(); }
    bool MoreWork() const { return moreWork_; }
    int32_t MaxDelay() const { return maxDelay_; }
    GMainContext* MainContext() const { return mainContext_; }

private:
    void TimerTick(TTimer* sender);

    TOwned<TTimer> timer_;
    bool moreWork_ = false;
    int32_t maxDelay_ = DefaultMaxDelay;
    GMainContext* mainContext_ = nullptr;
};

// The process-wide pump; nil when the browser runs its own message loop.
// Written only by the code that makes and frees the pump, on the main
// thread: it clears the reference before freeing the pump.
extern std::atomic<TChromeExternalMessagePump*> ChromeExternalMessagePump;
