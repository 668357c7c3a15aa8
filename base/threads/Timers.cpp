#include "base/threads/Timers.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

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

// The turn the timers owe the rest of the loop. With several slow timers
// each falls due while another works, so the rule of one timer is not
// enough: after any expiry, a timer that is due waits until the loop has run
// whatever else is ready (GTK's input, at the timers' own priority, then its
// drawing, then idle work, as GLib's priorities order them), that is until a
// pass finds nothing else ready and runs the turn source, which has the
// lowest priority. It waits no longer than the expiries that ran up the debt
// worked, counted from the first pass that holds a timer back, so work that
// never pauses, at the timers' own priority or below, takes at most half the
// loop from them. The debt lapses in a pass that finds no timer due: that
// pass reaches the lower priorities anyway, and a timer falling due later
// wakes the loop and runs in that same pass. A cheap expiry owes next to
// nothing, so ordinary timers keep their time.
struct TTurnDebt
{
    bool Owed = false;
    // How long the expiries that ran it up worked (µs); kept when it is paid.
    gint64 WorkUs = 0;
    // When due timers stop waiting (µs); 0 until a pass holds one back.
    gint64 UntilUs = 0;
};

TTurnDebt turnDebt;
// The source that pays the debt; it lives while a timer source does.
GSource* turnSource = nullptr;
// The loop's time when a pass last looked at the timers (µs): an expiry
// that began before it ran a nested loop.
gint64 timersLookedAtUs = 0;

bool AnyTimerDue(gint64 now)
{
    for (const TTimerSource* timer = liveTimerSources; timer; timer = timer->Next)
        if (timer->DueUs <= now && !g_source_is_destroyed(const_cast<GSource*>(&timer->Base)))
            return true;
    return false;
}

// Whether due timers wait for the sources below them at this moment of the
// loop. The answer holds for a whole pass: the loop's time stays the same
// from prepare to check when a timer waits, since the poll then does not.
bool TimersWaitForTheirTurn(gint64 now)
{
    timersLookedAtUs = now;
    if (!turnDebt.Owed)
        return false;
    if (!AnyTimerDue(now)) {
        turnDebt.Owed = false;
        return false;
    }
    if (turnDebt.UntilUs == 0) {
        turnDebt.UntilUs = now + std::max<gint64>(turnDebt.WorkUs, 1);
    } else if (now >= turnDebt.UntilUs) {
        turnDebt.Owed = false;
        return false;
    }
    return true;
}

// An expiry that began at `beganUs` has ended; several in one pass add up.
// A nested loop that ran inside it ran the lower priorities too: only the
// work after its last pass counts.
void OweTheLoopATurn(gint64 beganUs, gint64 endedUs)
{
    const gint64 workUs = endedUs - std::max(beganUs, timersLookedAtUs);
    if (turnDebt.Owed && turnDebt.UntilUs == 0) {
        turnDebt.WorkUs += workUs;
        return;
    }
    turnDebt = {true, workUs, 0};
}

// Whether a timer that GLib dispatches with others due in the same pass
// stays due instead and waits for its turn. Several cheap timers run in one
// pass, as a slack means them to; but when the latest expiries worked the
// timer's interval or longer, it waits when another timer ran before it in
// this pass (as one that fell due during that work would), and it leaves
// this pass to a timer due before it, which GLib dispatches later, so that
// slow timers take turns in the order they fell due.
bool WaitsAtItsDispatch(const TTimerSource* timer, gint64 passTime)
{
    if (turnDebt.WorkUs < timer->IntervalUs)
        return false;
    if (turnDebt.Owed && turnDebt.UntilUs == 0)
        return true;
    for (const TTimerSource* other = liveTimerSources; other; other = other->Next)
        if (other != timer && other->DueUs < timer->DueUs && other->DueUs <= passTime &&
            !g_source_is_destroyed(const_cast<GSource*>(&other->Base)))
            return true;
    return false;
}

gboolean TurnSourcePrepare(GSource* source, gint* timeoutMs)
{
    *timeoutMs = -1;
    return TimersWaitForTheirTurn(g_source_get_time(source));
}

gboolean TurnSourceCheck(GSource* source)
{
    return TimersWaitForTheirTurn(g_source_get_time(source));
}

// Runs only in a pass where nothing above it was ready: the debt is paid.
gboolean TurnSourceDispatch(GSource*, GSourceFunc, gpointer)
{
    turnDebt.Owed = false;
    return G_SOURCE_CONTINUE;
}

GSourceFuncs TurnSourceFuncs = {TurnSourcePrepare, TurnSourceCheck, TurnSourceDispatch,
                                nullptr,           nullptr,         nullptr};

void AttachTurnSource()
{
    turnSource = g_source_new(&TurnSourceFuncs, sizeof(GSource));
    g_source_set_priority(turnSource, G_MAXINT);
    g_source_set_name(turnSource, "TTimer turn");
    g_source_attach(turnSource, nullptr);
}

// GLib calls a finalize without the context's lock, so the source may go.
void DestroyTurnSource()
{
    if (!turnSource)
        return;
    g_source_destroy(turnSource);
    g_source_unref(std::exchange(turnSource, nullptr));
    turnDebt = {};
}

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
    // While due timers wait, the turn source or a source above it is ready:
    // the poll does not wait either.
    if (TimersWaitForTheirTurn(now)) {
        *timeoutMs = 0;
        return FALSE;
    }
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
    const gint64 now = g_source_get_time(source);
    return !TimersWaitForTheirTurn(now) && reinterpret_cast<TTimerSource*>(source)->DueUs <= now;
}

gboolean TimerSourceDispatch(GSource* source, GSourceFunc callback, gpointer data)
{
    auto* timer = reinterpret_cast<TTimerSource*>(source);
    if (WaitsAtItsDispatch(timer, g_source_get_time(source)))
        return G_SOURCE_CONTINUE;
    const gint64 began = g_get_monotonic_time();
    timer->DueUs = g_source_get_time(source) + timer->IntervalUs;
    const gboolean again = callback ? callback(data) : G_SOURCE_REMOVE;
    // GLib holds the source while it dispatches it, also when the callback
    // freed its timer.
    const gint64 now = g_get_monotonic_time();
    if (timer->DueUs <= now)
        timer->DueUs = now + timer->IntervalUs;
    OweTheLoopATurn(began, now);
    return again;
}

void TimerSourceFinalize(GSource* source)
{
    auto* timer = reinterpret_cast<TTimerSource*>(source);
    (timer->Prev ? timer->Prev->Next : liveTimerSources) = timer->Next;
    if (timer->Next)
        timer->Next->Prev = timer->Prev;
    if (!liveTimerSources)
        DestroyTurnSource();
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
    if (!liveTimerSources)
        AttachTurnSource();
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
