#include "base/threads/Timers.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"

#include <glib.h>

#include <algorithm>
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

// A timer's GLib source. It may recurse (a callback that runs a nested main
// loop sees its timer fire inside it), so GLib does not block it while it
// runs; a timeout source of GLib would then re-arm through its ready time,
// which wakes the context once more after every expiry. This one answers
// its time-out from prepare and check instead: an expiry costs one pass of
// the loop. The next expiry is due one interval after the pass this one
// ran in, set before the callback runs, so a nested loop sees the timer
// fire again one interval later rather than at once. A callback that took
// the whole interval or longer would leave the timer due again at once, in
// every pass, and sources of a lower priority (GTK's drawing of the windows,
// idle work) would never run while its work stays that slow: its next
// expiry then comes one interval after it ended. Any pass from the due
// time on runs the expiry; the poll waits until the due time, or, when
// another timer falls due within the slack, until the end of the slack.
struct TTimerSource
{
    GSource Base;
    gint64 DueUs;
    gint64 IntervalUs;
    gint64 SlackUs;
    // The live timer sources, linked (main thread only).
    TTimerSource* Prev;
    TTimerSource* Next;
};

TTimerSource* liveTimerSources = nullptr;

// The latest time the loop must wake for this timer (µs): its due time, or
// the end of its slack when another timer falls due after it and by then,
// so that one wake-up runs both (two due at once do not wait for each other).
gint64 WakeTimeOf(const TTimerSource* timer)
{
    if (timer->SlackUs > 0)
        for (const TTimerSource* other = liveTimerSources; other; other = other->Next)
            if (other != timer && other->DueUs > timer->DueUs &&
                other->DueUs <= timer->DueUs + timer->SlackUs &&
                !g_source_is_destroyed(const_cast<GSource*>(&other->Base)))
                return timer->DueUs + timer->SlackUs;
    return timer->DueUs;
}

gboolean TimerSourcePrepare(GSource* source, gint* timeoutMs)
{
    const auto* timer = reinterpret_cast<TTimerSource*>(source);
    const gint64 now = g_source_get_time(source);
    if (timer->DueUs <= now) {
        *timeoutMs = 0;
        return TRUE;
    }
    // Rounded up: a poll that ends before the due time only spins the loop.
    *timeoutMs = static_cast<gint>(std::min<gint64>((WakeTimeOf(timer) - now + 999) / 1000, G_MAXINT));
    return FALSE;
}

gboolean TimerSourceCheck(GSource* source)
{
    return reinterpret_cast<TTimerSource*>(source)->DueUs <= g_source_get_time(source);
}

gboolean TimerSourceDispatch(GSource* source, GSourceFunc callback, gpointer data)
{
    auto* timer = reinterpret_cast<TTimerSource*>(source);
    timer->DueUs = g_source_get_time(source) + timer->IntervalUs;
    const gboolean again = callback ? callback(data) : G_SOURCE_REMOVE;
    // GLib holds the source while it dispatches it, also when the callback
    // freed its timer.
    const gint64 now = g_get_monotonic_time();
    if (timer->DueUs <= now)
        timer->DueUs = now + timer->IntervalUs;
    return again;
}

void TimerSourceFinalize(GSource* source)
{
    auto* timer = reinterpret_cast<TTimerSource*>(source);
    (timer->Prev ? timer->Prev->Next : liveTimerSources) = timer->Next;
    if (timer->Next)
        timer->Next->Prev = timer->Prev;
}

GSourceFuncs TimerSourceFuncs = {TimerSourcePrepare,  TimerSourceCheck, TimerSourceDispatch,
                                 TimerSourceFinalize, nullptr,          nullptr};

GSource* NewTimerSource(uint32_t intervalMs, uint32_t slackMs)
{
    GSource* source = g_source_new(&TimerSourceFuncs, sizeof(TTimerSource));
    auto* timer = reinterpret_cast<TTimerSource*>(source);
    timer->IntervalUs = static_cast<gint64>(intervalMs) * 1000;
    timer->SlackUs = static_cast<gint64>(slackMs) * 1000;
    timer->DueUs = g_get_monotonic_time() + timer->IntervalUs;
    timer->Prev = nullptr;
    timer->Next = liveTimerSources;
    if (liveTimerSources)
        liveTimerSources->Prev = timer;
    liveTimerSources = timer;
    g_source_set_name(source, "TTimer");
    return source;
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

void TTimer::SetSlack(uint32_t value)
{
    if (slack_ == value)
        return;
    slack_ = value;
    // The live source reads its slack at each prepare: it keeps its period.
    if (GSource* source = sourceId_ ? g_main_context_find_source_by_id(nullptr, sourceId_) : nullptr)
        reinterpret_cast<TTimerSource*>(source)->SlackUs = static_cast<gint64>(value) * 1000;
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
    GSource* source = NewTimerSource(interval_, slack_);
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
// A pool's expiry may wait for another wake-up of the loop up to a quarter
// of its interval: an idle program then wakes for the application's tick
// and takes the pools' work along.
constexpr uint32_t kPoolSlackDivisor = 4;
std::array<TOwned<TTimerPool>, 5> pools;

} // namespace

void CreateTimerPools()
{
    for (size_t i = 0; i < pools.size(); ++i)
        if (!pools[i]) {
            pools[i] = New<TTimerPool>(kPoolIntervals[i]);
            pools[i]->SetSlack(kPoolIntervals[i] / kPoolSlackDivisor);
        }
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
