/*
 * Keeps a locked queue of owned events and fires them in passes, and keeps a duplicate-free
 * handler list. Post hands an event to a queue node; ProcessEvents pops it and FireEvent frees it,
 * posts it again or lets go of it. The queue and its spare nodes are shared between threads and
 * touched only under the lock, while events fire with the lock released. Clear and the destructor
 * both detach the whole queue first and free the events afterwards.
 */
#include "base/threads/ThreadEvents.h"

#include "base/core/SmallBlocks.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include <exception>
#include <string>
#include <utility>

namespace {

// The default queue node in small blocks: once the queue has run as deep as
// it gets, a node made past the spares reuses one freed before instead of
// the heap. It answers TFIFOItem's class information.
class TSmallBlockFIFOItem final : public TFIFOItem, public TSmallBlockObject
{
};

// Only the plain default class is swapped for the small-block node; a class chosen by the caller
// passes through unchanged.
TFIFOItemClass QueueNodeClass(TFIFOItemClass nodeClass)
{
    if (!(nodeClass == TFIFOItemClass::Of<TFIFOItem>()))
        return nodeClass;
    return TFIFOItemClass::FromFactory(
        TFIFOItem::StaticClass(), [] { return TOwned<TFIFOItem>(New<TSmallBlockFIFOItem>().release()); });
}

} // namespace

// ---------------------------------------------------------------------------
// TThreadEvent

bool TThreadEvent::CanFire()
{
    return true;
}

void TThreadEvent::BeforePost() {}

// ---------------------------------------------------------------------------
// TThreadEventManager

TThreadEventManager::TThreadEventManager(TFIFOItemClass nodeClass)
    : lock_(New<TCriticalSection>()), queue_(New<TFIFOContainer>(QueueNodeClass(nodeClass), MaxSpareNodes))
{
}

TThreadEventManager::~TThreadEventManager()
{
    // Normally empty here (BeforeDestruction cleared it); an object deleted
    // without BeforeDestruction still frees its events.
    std::vector<TThreadEvent*> events;
    // DetachAll allocates and so may raise; an exception leaving a destructor would end the
    // program.
    try {
        events = DetachAll();
    } catch (...) {
        LogCaughtException(u"Free Event");
    }
    FreeEvents(events, u"Free Event");
}

void TThreadEventManager::BeforeDestruction()
{
    Clear();
    TObject::BeforeDestruction();
}

void TThreadEventManager::Post(TOwned<TThreadEvent> event)
{
    if (!event)
        return;
    // Runs before the lock is taken, so an override does not hold up other threads. If it raises,
    // the parameter still owns the event and frees it.
    event->BeforePost();
    {
        TCriticalSectionGuard guard(lock_.get());
        // The test and the Push share one lock; otherwise another thread could take the last spare
        // node in between.
        if (queue_->PoolCount() > 0) {
            queue_->Push(event.release());
            return;
        }
    }
    // No spare node: a new one is made outside the lock, so that posting
    // threads do not wait on each other's allocations.
    TOwned<TFIFOItem> item = queue_->ItemClass().Create();
    item->Reset();
    // Only borrowed here: the event keeps its owner until PushItem has returned, and is released
    // after that.
    item->Data = event.get();
    TCriticalSectionGuard guard(lock_.get());
    queue_->PushItem(item.release());
    event.release();
}

std::vector<TThreadEvent*> TThreadEventManager::DetachAll()
{
    std::vector<TThreadEvent*> events;
    TCriticalSectionGuard guard(lock_.get());
    // Count includes nodes emptied by ForEachEvent, so it is an upper bound: 5 nodes with 2
    // emptied reserve 5 places and yield 3 events.
    events.reserve(static_cast<size_t>(queue_->Count()));
    // Tests First and not Pop's result, since an emptied node pops as null while events may still
    // follow it.
    while (queue_->First()) {
        // Reserved above: push_back cannot fail while nodes are popped.
        if (TObject* data = queue_->Pop())
            events.push_back(static_cast<TThreadEvent*>(data));
    }
    return events;
}

void TThreadEventManager::FreeEvents(std::vector<TThreadEvent*>& events, const char16_t* prefix) noexcept
{
    for (TThreadEvent*& e : events) {
        TThreadEvent* event = std::exchange(e, nullptr);
        try {
            Free(event);
        } catch (...) {
            LogCaughtException(prefix);
        }
    }
    events.clear();
}

void TThreadEventManager::Clear()
{
    // The events are freed outside the lock: a destructor may post or clear.
    std::vector<TThreadEvent*> events = DetachAll();
    FreeEvents(events, u"Free Event");
}

void TThreadEventManager::ProcessEvents()
{
    int32_t budget;
    {
        TCriticalSectionGuard guard(lock_.get());
        // Fixed at the start so that an event which requeues itself cannot keep the pass going
        // forever. With nodes A, empty, B the budget is 3: if A requeues itself, A, B and then A
        // again are fired.
        budget = queue_->Count();
    }
    while (budget > 0) {
        TThreadEvent* event = nullptr;
        {
            TCriticalSectionGuard guard(lock_.get());
            // Nodes emptied by ForEachEvent are dropped without using budget.
            while (!event && queue_->First())
                event = static_cast<TThreadEvent*>(queue_->Pop());
        }
        if (!event)
            break;
        --budget;
        FireEvent(event);
    }
}

// The event is already out of the queue here, so this method alone decides its fate.
void TThreadEventManager::FireEvent(TThreadEvent* event)
{
    try {
        // Declared outside the inner try, so it survives an exception: an event that raises before
        // changing it is freed, while one that set 1 first is queued again.
        int32_t action = 0;
        try {
            if (event->CanFire())
                event->Fire(action);
            else
                action = 1;
        } catch (...) {
            LogCaughtException(Utf8ToStr(event->ClassName() + ":Fire Event"));
        }
        if (action == 1) {
            Post(TOwned<TThreadEvent>(event));
        } else if (action == 0) {
            try {
                Free(event);
            } catch (...) {
                LogCaughtException(u"Free Event");
            }
        }
    } catch (...) {
        // Reached for instance when BeforePost raises during requeuing; Post has then already
        // freed the event.
        LogCaughtException(u"Fire Event");
    }
}

void TThreadEventManager::ForEachEvent(const TThreadEventForEachProc& proc)
{
    // Held for the whole walk, so a slow proc delays every thread that posts.
    TCriticalSectionGuard guard(lock_.get());
    bool cont = true;
    for (TFIFOItem* node = queue_->First(); node && cont; node = node->Next) {
        if (!node->Data)
            continue;
        bool freeEvent = false;
        proc(static_cast<TThreadEvent*>(node->Data), cont, freeEvent);
        // Tested even when proc also cleared cont, so one call can free its event and end the
        // walk.
        if (freeEvent) {
            // The node stays, empty, until ProcessEvents drops it.
            TObject* event = std::exchange(node->Data, nullptr);
            try {
                Free(event);
            } catch (...) {
                LogCaughtException(u"");
            }
        }
    }
}

bool TThreadEventManager::HasEventOfClass(TClass cls)
{
    TCriticalSectionGuard guard(lock_.get());
    // An event being fired has left the queue and is not found.
    for (TFIFOItem* node = queue_->First(); node; node = node->Next)
        if (node->Data && node->Data->InheritsFrom(cls))
            return true;
    return false;
}

int32_t TThreadEventManager::QueuedCount()
{
    TCriticalSectionGuard guard(lock_.get());
    return queue_->Count();
}

int32_t TThreadEventManager::SpareCount()
{
    TCriticalSectionGuard guard(lock_.get());
    return queue_->PoolCount();
}

// ---------------------------------------------------------------------------
// TSimpleCallbackEvent

TSimpleCallbackEvent::TSimpleCallbackEvent(TSimpleCallback callback, void* data)
    : callback_(std::move(callback)), data_(data)
{
}

// Leaves the action at 0, which makes FireEvent free the event after this one call.
void TSimpleCallbackEvent::Fire(int32_t&)
{
    if (callback_)
        callback_(data_);
}

// ---------------------------------------------------------------------------
// TEventList

void TEventList::Add(const TNotifyEvent& handler)
{
    if (IndexOf(handler) < 0)
        handlers_.push_back(handler);
}

int TEventList::IndexOf(const TNotifyEvent& handler) const
{
    for (size_t i = 0; i < handlers_.size(); ++i)
        if (handlers_[i] == handler)
            return static_cast<int>(i);
    return -1;
}

void TEventList::Remove(const TNotifyEvent& handler)
{
    int i = IndexOf(handler);
    // An unlisted handler is ignored; removing one entry is enough because Add admits no equal
    // second.
    if (i >= 0)
        handlers_.erase(handlers_.begin() + i);
}

void TEventList::Notify(TObject* sender) const
{
    // A handler removed during the pass is still called in it; one added is first called in the
    // next Notify.
    const TNotifyEventDynArray handlers = handlers_;
    for (const TNotifyEvent& h : handlers)
        if (h)
            h(sender);
}
