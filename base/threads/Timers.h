// Timers on the GLib main context of the main thread.
//
// A TTimer is one GLib source that calls its OnTimer method at a
// fixed interval while the main loop runs or is iterated: each expiry comes
// at least the interval after the previous one began, counted from the main
// loop's time of that pass; from its due time on it runs in the first pass
// of the loop in which it does not wait for its turn (below). A timer with
// slack lets its expiry wait for another timer that falls due within the
// slack, so that timers of several rhythms share wake-ups instead of each
// waking an idle loop; with none due then, the loop wakes for it at its due
// time.
//
// Timers leave the rest of the loop (GTK's input, drawing and idle work)
// its turn however slow their work: an expiry whose work outlasts the
// interval comes next one interval after that work ended, and after any
// expiry a timer that is due waits until the loop has run whatever else is
// ready, though no longer than that expiry worked (a nested loop inside it
// not counted), so work that never pauses cannot stop the timers either.
// The timers due in one pass all run in it unless the last expiries worked
// one's interval or longer; then slow timers take turns in the order they
// fell due.
//
// A TTimerPool is a timer shared by many subscribers, so that all periodic
// work of one rhythm runs from one source; five process-wide pools (45,
// 100, 500, 2000 and 10000 ms) live from CreateTimerPools to
// FreeTimerPools. Main thread only.
#pragma once

#include "base/core/Methods.h"
#include "base/core/RootObject.h"

#include <cstdint>

class TTimer;
class TTimerPool;

using TTimerEvent = TMethodPtr<void(TTimer* Sender)>;
using TTimerPoolCallback = TMethodPtr<void(TTimerPool* Pool)>;

class TTimer : public TObject
{
    QS_CLASS(TTimer, TObject)

    // Enabled, no OnTimer, no source yet.
    explicit TTimer(uint32_t interval);
    ~TTimer() override;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // These do nothing when the value is unchanged; otherwise they store it
    // and Restart, which starts a new period from now.
    void SetEnabled(bool value);
    void SetInterval(uint32_t value);
    // How long past its due time an expiry may wait for another timer's
    // (ms; 0, the default: the loop wakes for it at its due time).
    void SetSlack(uint32_t value);
    // Stores the method and always Restarts (a new period from now).
    void SetOnTimer(const TTimerEvent& value);

    // Removes the source; when enabled and OnTimer is set, installs a new one.
    // An interval of 0 raises "<class name> wrong timer interval".
    void Restart();

    bool Enabled() const { return enabled_; }
    uint32_t Interval() const { return interval_; }
    uint32_t Slack() const { return slack_; }
    const TTimerEvent& OnTimer() const { return onTimer_; }
    // The GLib source id; 0 when no source is installed.
    uint32_t SourceId() const { return sourceId_; }

protected:
    // The work of one expiry: calls OnTimer when set.
    virtual void DoTimer();

private:
    static int SourceCallback(void* data);
    // Calls DoTimer while enabled; its exceptions are logged, never raised.
    void HandleTimeout() noexcept;
    void RemoveSource() noexcept;

    uint32_t sourceId_ = 0;
    TTimerEvent onTimer_;
    bool enabled_ = true;
    uint32_t interval_;
    uint32_t slack_ = 0;
};

class TTimerPool : public TTimer
{
    QS_CLASS(TTimerPool, TTimer)

    // One subscription, owned by the pool.
    class TTimerObj : public TObject
    {
        QS_CLASS(TTimerObj, TObject)

        TObject* Owner = nullptr;
        TTimerPoolCallback Callback;
        TTimerObj* Next = nullptr;
        bool Removed = false;
    };

    using TTimer::TTimer;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    // The owner's live subscription gets the new callback; without one a new
    // subscription goes to the head of the list, so subscribers are called
    // newest first. A subscription made during an expiry is first called at
    // the next one.
    TTimerObj* Subscribe(TObject* owner, const TTimerPoolCallback& callback);
    // Marks every live subscription of the owner removed: it is not called
    // again and is freed at the end of the current (outermost) or next
    // expiry.
    void Unsubscribe(TObject* owner);

    // Subscriptions held, live and removed ones not freed yet.
    int32_t SubscriptionCount() const;

protected:
    void DoTimer() override;

private:
    void Idle(TTimer*) {}
    void FreeRemoved();

    TTimerObj* head_ = nullptr;
    int32_t depth_ = 0;
    bool removedPending_ = false;
};

// Creates each of the five pools that does not exist yet.
void CreateTimerPools();
// Frees the pools (45, 100, 500, 2000, 10000 ms, in that order) and sets
// each to nil.
void FreeTimerPools();
// The pool, or nil before CreateTimerPools and after FreeTimerPools.
TTimerPool* GetTimerPool45();
TTimerPool* GetTimerPool500();
TTimerPool* GetTimerPool2000();
