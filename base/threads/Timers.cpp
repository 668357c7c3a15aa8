#include "base/threads/Timers.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"

#include <glib.h>

#include <array>
#include <exception>

namespace {

const char16_t kLogTag[] = u"STimer:";

void LogTimerException() noexcept
{
    try {
        LogException(GlobalLogger.load(), std::current_exception(), kLogTag);
    } catch (...) {
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TTimer

TTimer::TTimer(uint32_t interval) : interval_(interval) {}

TTimer::~TTimer()
{
    enabled_ = false;
    RemoveSource();
}

void TTimer::SetEnabled(bool value)
{
    if (enabled_ == value)
        return;
    enabled_ = value;
    Restart();
}

void TTimer::SetInterval(uint32_t value)
{
    if (interval_ == value)
        return;
    interval_ = value;
    Restart();
}

void TTimer::SetOnTimer(const TTimerEvent& value)
{
    onTimer_ = value;
    Restart();
}

void TTimer::RemoveSource() noexcept
{
    if (sourceId_ == 0)
        return;
    g_source_remove(sourceId_);
    sourceId_ = 0;
}

void TTimer::Restart()
{
    RemoveSource();
    if (!enabled_ || !onTimer_)
        return;
    if (interval_ == 0)
        throw Exception(ClassName() + " wrong timer interval");
    // The source may recurse: a callback that runs a nested main loop (a
    // modal form, a wait) must see this timer fire inside it.
    GSource* source = g_timeout_source_new(interval_);
    g_source_set_callback(source, &TTimer::SourceCallback, this, nullptr);
    g_source_set_can_recurse(source, TRUE);
    sourceId_ = g_source_attach(source, nullptr);
    g_source_unref(source);
    if (sourceId_ == 0)
        throw Exception(ClassName() + " unable to create timer");
}

int TTimer::SourceCallback(void* data)
{
    if (!data)
        return G_SOURCE_REMOVE;
    static_cast<TTimer*>(data)->HandleTimeout();
    return G_SOURCE_CONTINUE;
}

void TTimer::HandleTimeout() noexcept
{
    try {
        if (enabled_)
            DoTimer();
    } catch (...) {
        LogTimerException();
    }
}

void TTimer::DoTimer()
{
    if (onTimer_)
        onTimer_(this);
}

// ---------------------------------------------------------------------------
// TTimerPool

void TTimerPool::AfterConstruction()
{
    TTimer::AfterConstruction();
    // A pool runs only with a method set; its own one does nothing.
    SetOnTimer(TTimerEvent(this, &TTimerPool::Idle));
}

void TTimerPool::BeforeDestruction()
{
    while (head_) {
        TTimerObj* item = head_;
        head_ = item->Next;
        Free(item);
    }
    TTimer::BeforeDestruction();
}

TTimerPool::TTimerObj* TTimerPool::Subscribe(TObject* owner, const TTimerPoolCallback& callback)
{
    for (TTimerObj* item = head_; item; item = item->Next)
        if (!item->Removed && item->Owner == owner) {
            item->Callback = callback;
            return item;
        }
    auto* item = new TTimerObj;
    item->Owner = owner;
    item->Callback = callback;
    item->Next = head_;
    head_ = item;
    return item;
}

void TTimerPool::Unsubscribe(TObject* owner)
{
    for (TTimerObj* item = head_; item; item = item->Next)
        if (!item->Removed && item->Owner == owner) {
            item->Removed = true;
            removedPending_ = true;
        }
}

int32_t TTimerPool::SubscriptionCount() const
{
    int32_t count = 0;
    for (TTimerObj* item = head_; item; item = item->Next)
        ++count;
    return count;
}

void TTimerPool::FreeRemoved()
{
    removedPending_ = false;
    TTimerObj** link = &head_;
    while (*link) {
        TTimerObj* item = *link;
        if (item->Removed) {
            *link = item->Next;
            Free(item);
        } else {
            link = &item->Next;
        }
    }
}

void TTimerPool::DoTimer()
{
    // Removed subscriptions stay linked until the outermost walk ends: a
    // callback may run a nested main loop in which this pool fires again,
    // and the outer walk still stands on them.
    ++depth_;
    try {
        for (TTimerObj* item = head_; item; item = item->Next) {
            if (item->Removed || !item->Callback)
                continue;
            try {
                item->Callback(this);
            } catch (...) {
                LogTimerException();
            }
        }
    } catch (...) {
        --depth_;
        throw;
    }
    --depth_;
    if (depth_ == 0 && removedPending_)
        FreeRemoved();
    TTimer::DoTimer();
}

// ---------------------------------------------------------------------------
// The process-wide pools

namespace {

constexpr std::array<uint32_t, 5> kPoolIntervals = {45, 100, 500, 2000, 10000};
std::array<TOwned<TTimerPool>, 5> pools;

} // namespace

void CreateTimerPools()
{
    for (size_t i = 0; i < pools.size(); ++i)
        if (!pools[i])
            pools[i] = New<TTimerPool>(kPoolIntervals[i]);
}

void FreeTimerPools()
{
    for (TOwned<TTimerPool>& pool : pools)
        FreeAndNil(pool);
}

TTimerPool* GetTimerPool45()
{
    return pools[0].get();
}

TTimerPool* GetTimerPool500()
{
    return pools[2].get();
}

TTimerPool* GetTimerPool2000()
{
    return pools[3].get();
}
