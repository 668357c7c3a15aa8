// Handing work to the main thread, and lists of notify handlers.
//
// Work produced on any thread reaches the main thread only as a TThreadEvent
// posted to the application's TThreadEventManager; the main thread fires the
// queued events when it drains the manager (ProcessEvents). TEventList is a
// plain list of notify handlers for one-thread fan-out.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"

#include <cstdint>
#include <functional>
#include <vector>

// One piece of work for the main thread. The manager owns a posted event.
class TThreadEvent : public TObject
{
    QS_CLASS(TThreadEvent, TObject)

    // Whether the event may fire now; an event answering False is queued
    // again at the tail.
    virtual bool CanFire();
    // Does the work on the main thread. The action starts at 0 and tells the
    // manager what to do afterwards: 0 free the event, 1 queue it again at
    // the tail, any other value leave it alone (another owner keeps it).
    virtual void Fire(int32_t& action) = 0;
    // Runs on the posting thread each time the event is queued, also when it
    // is queued again.
    virtual void BeforePost();
};

// Called for each queued event under the manager's lock. Clearing Continue
// stops the walk; setting freeEvent frees the event at once (it never fires).
using TThreadEventForEachProc = std::function<void(TThreadEvent* event, bool& Continue, bool& freeEvent)>;

// The queue of thread events. Post, Clear, ForEachEvent and HasEventOfClass
// may be called from any thread; ProcessEvents only on the main thread.
class TThreadEventManager : public TObject
{
    QS_CLASS(TThreadEventManager, TObject)

    // Queue nodes are recycled, at most this many spare ones kept.
    static constexpr int32_t MaxSpareNodes = 1000;

    // The node class is replaceable for diagnostics.
    explicit TThreadEventManager(TFIFOItemClass nodeClass = TFIFOItemClass::Of<TFIFOItem>());
    ~TThreadEventManager() override;
    TThreadEventManager(const TThreadEventManager&) = delete;
    TThreadEventManager& operator=(const TThreadEventManager&) = delete;

    // Frees every queued event.
    void BeforeDestruction() override;

    // Runs the event's BeforePost, then appends it to the queue; from then on
    // the manager owns it. When BeforePost raises, the event is freed and the
    // exception reaches the caller.
    void Post(TOwned<TThreadEvent> event);
    // Fires at most as many events as were queued when the pass began, in
    // queue order. Events queued during the pass wait for the next one, except
    // that each node emptied by ForEachEvent leaves its unit to them.
    // Exceptions of events are logged; this never raises because of one.
    void ProcessEvents();
    // Removes and frees every queued event.
    void Clear();
    void ForEachEvent(const TThreadEventForEachProc& proc);
    // Whether a queued event is of that class or a descendant.
    bool HasEventOfClass(TClass cls);
    template <class T> bool HasEventOfClass() { return HasEventOfClass(T::StaticClass()); }

    // The number of queue nodes, empty ones included.
    int32_t QueuedCount();
    // The number of spare nodes kept for reuse.
    int32_t SpareCount();

private:
    void FireEvent(TThreadEvent* event);
    // Takes every queued event out of the queue (under the lock).
    std::vector<TThreadEvent*> DetachAll();
    static void FreeEvents(std::vector<TThreadEvent*>& events, const char16_t* prefix) noexcept;

    TOwned<TCriticalSection> lock_;
    TOwned<TFIFOContainer> queue_;
};

// A method taking one pointer.
using TSimpleCallback = TMethodPtr<void(void* data)>;

// The ready-made event that calls a method with one pointer on the main
// thread, then is freed.
class TSimpleCallbackEvent : public TThreadEvent
{
    QS_CLASS(TSimpleCallbackEvent, TThreadEvent)

    TSimpleCallbackEvent(TSimpleCallback callback, void* data);

    void Fire(int32_t& action) override;

    const TSimpleCallback& Callback() const { return callback_; }
    void* Data() const { return data_; }

private:
    TSimpleCallback callback_;
    void* data_;
};

using TNotifyEventDynArray = std::vector<TNotifyEvent>;

// Notify handlers in order; two handlers are equal when object and method
// are. Used on one thread; it has no lock.
class TEventList
{
public:
    // Appends unless an equal handler is already listed.
    void Add(const TNotifyEvent& handler);
    // Index of the equal handler, or -1.
    int IndexOf(const TNotifyEvent& handler) const;
    // Removes the equal handler, keeping the order of the others.
    void Remove(const TNotifyEvent& handler);
    // Calls every handler in list order. The pass walks a copy of the list
    // taken at its start, so handlers may add or remove handlers meanwhile.
    void Notify(TObject* sender) const;

    int Count() const { return static_cast<int>(handlers_.size()); }
    const TNotifyEventDynArray& Handlers() const { return handlers_; }

private:
    TNotifyEventDynArray handlers_;
};
