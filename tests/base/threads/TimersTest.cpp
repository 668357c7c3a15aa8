// Timers and timer pools, driven by iterating the default GLib main context
// until the awaited expiries have happened.
#include "base/threads/Timers.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include "tests/base/RaisedMessage.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using qs_test::RaisedMessage;

namespace {

// Iterates the default main context until done() holds; False when the
// awaited timers never fire, so a broken timer fails the test instead of
// hanging it.
bool IterateUntil(const std::function<bool()>& done)
{
    return qs_test::WaitUntil(done, qs_test::IterateMainContext);
}

// The process logger while a test runs, keeping the Exception lines.
class TExceptionLog : public TBaseDebug
{
    QS_CLASS(TExceptionLog, TBaseDebug)

    TExceptionLog() : TBaseDebug(u"", true, false) {}

    void DoLog(TLogType level, const UnicodeString& text, const UnicodeString&, TDateTime) override
    {
        if (level == ltException)
            Lines.push_back(StrToUtf8(text));
    }

    std::vector<std::string> Lines;
};

// A subscriber or timer client whose work the test gives as a function.
class TClient : public TObject
{
    QS_CLASS(TClient, TObject)

    std::function<void(TTimerPool*)> Action;
    std::function<void(TTimerPool*)> OtherAction;
    std::function<void(TTimer*)> TimerAction;

    void Run(TTimerPool* pool) { Action(pool); }
    void RunOther(TTimerPool* pool) { OtherAction(pool); }
    void OnTimer(TTimer* timer) { TimerAction(timer); }
};

// A pool that counts its finished expiries.
class TCountingPool : public TTimerPool
{
    QS_CLASS(TCountingPool, TTimerPool)

    using TTimerPool::TTimerPool;
    int Expiries = 0;

protected:
    void DoTimer() override
    {
        TTimerPool::DoTimer();
        ++Expiries;
    }
};

class TimerPoolTest : public ::testing::Test
{
protected:
    // Runs the main loop until `count` more expiries have finished.
    bool RunExpiries(int count)
    {
        int target = pool_->Expiries + count;
        return IterateUntil([&] { return pool_->Expiries >= target; });
    }
    void Subscribe(TClient& client, std::function<void(TTimerPool*)> action)
    {
        client.Action = std::move(action);
        pool_->Subscribe(&client, TTimerPoolCallback(&client, &TClient::Run));
    }

    TOwned<TCountingPool> pool_ = New<TCountingPool>(1);
    std::vector<std::string> trace_;
};

} // namespace

TEST(TimerTest, ZeroIntervalRaisesOnlyWhileTheTimerWouldRun)
{
    TClient client;
    client.TimerAction = [](TTimer*) {};
    TTimerEvent method(&client, &TClient::OnTimer);

    auto running = New<TTimer>(10);
    running->SetOnTimer(method);
    EXPECT_NE(running->SourceId(), 0u);
    EXPECT_EQ(RaisedMessage([&] { running->SetInterval(0); }), "TTimer wrong timer interval");
    EXPECT_EQ(running->SourceId(), 0u);

    // Without a method, or while disabled, nothing is installed and 0 is fine.
    auto noMethod = New<TTimer>(10);
    EXPECT_NO_THROW(noMethod->SetInterval(0));
    auto disabled = New<TTimer>(10);
    disabled->SetEnabled(false);
    disabled->SetOnTimer(method);
    EXPECT_NO_THROW(disabled->SetInterval(0));
    EXPECT_EQ(disabled->SourceId(), 0u);
    EXPECT_EQ(RaisedMessage([&] { disabled->SetEnabled(true); }), "TTimer wrong timer interval");

    // A pool names its own class.
    auto pool = New<TTimerPool>(10);
    EXPECT_EQ(RaisedMessage([&] { pool->SetInterval(0); }), "TTimerPool wrong timer interval");
}

TEST(TimerTest, OnlyRealChangesAndSettingTheMethodRestartThePeriod)
{
    TClient client;
    client.TimerAction = [](TTimer*) {};
    TTimerEvent method(&client, &TClient::OnTimer);
    auto timer = New<TTimer>(50);
    EXPECT_EQ(timer->SourceId(), 0u); // no method yet
    timer->SetOnTimer(method);
    uint32_t first = timer->SourceId();
    ASSERT_NE(first, 0u);

    timer->SetEnabled(true);
    timer->SetInterval(50);
    EXPECT_EQ(timer->SourceId(), first);

    timer->SetOnTimer(method);
    uint32_t second = timer->SourceId();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    timer->SetInterval(60);
    EXPECT_NE(timer->SourceId(), second);
    EXPECT_NE(timer->SourceId(), 0u);

    timer->SetEnabled(false);
    EXPECT_EQ(timer->SourceId(), 0u);
}

TEST(TimerTest, ExpiriesCallTheMethodAndARaisingOneIsLoggedAndTheTimerGoesOn)
{
    auto log = New<TExceptionLog>();
    TClient client;
    int calls = 0;
    TTimer* sender = nullptr;
    client.TimerAction = [&](TTimer* timer) {
        sender = timer;
        if (++calls == 1)
            throw Exception(std::string("first expiry failed"));
    };
    auto timer = New<TTimer>(1);
    timer->SetOnTimer(TTimerEvent(&client, &TClient::OnTimer));

    ASSERT_TRUE(IterateUntil([&] { return calls >= 3; }));
    EXPECT_EQ(sender, timer.get());
    ASSERT_EQ(log->Lines.size(), 1u);
    EXPECT_EQ(log->Lines[0].rfind("STimer:", 0), 0u) << log->Lines[0];
    EXPECT_NE(log->Lines[0].find("first expiry failed"), std::string::npos);

    // Disabled, it stops: no source is left to dispatch.
    timer->SetEnabled(false);
    EXPECT_EQ(timer->SourceId(), 0u);
}

// Ends blocking passes of the default main context after a few seconds, so
// that a timer that never fires fails the test instead of hanging it.
class TPassWatchdog
{
public:
    TPassWatchdog() : id_(g_timeout_add_seconds(5, &TPassWatchdog::Fire, &fired_)) {}
    ~TPassWatchdog()
    {
        if (!fired_)
            g_source_remove(id_);
    }
    TPassWatchdog(const TPassWatchdog&) = delete;
    TPassWatchdog& operator=(const TPassWatchdog&) = delete;
    bool Fired() const { return fired_; }

private:
    static gboolean Fire(gpointer fired)
    {
        *static_cast<bool*>(fired) = true;
        return G_SOURCE_REMOVE;
    }
    bool fired_ = false;
    guint id_;
};

// Blocking passes of the default main context, as the main loop runs them,
// until the timers have made `expiries` calls; answers the passes that ran
// nothing (a wake-up of the loop without work).
int EmptyPassesUntil(const int& calls, int expiries)
{
    const TPassWatchdog watchdog;
    int empty = 0;
    for (int pass = 0; pass < 1000 && calls < expiries && !watchdog.Fired(); ++pass)
        if (!g_main_context_iteration(nullptr, TRUE))
            ++empty;
    return empty;
}

TEST(TimerTest, AnExpiryWakesTheLoopOnceAndComesNoSoonerThanTheInterval)
{
    TClient client;
    int calls = 0;
    std::vector<int64_t> at;
    client.TimerAction = [&](TTimer*) {
        ++calls;
        at.push_back(g_get_monotonic_time());
    };
    // What earlier tests of the process left ready goes first.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const int64_t start = g_get_monotonic_time();
    auto timer = New<TTimer>(15);
    timer->SetOnTimer(TTimerEvent(&client, &TClient::OnTimer));

    // Each pass of the loop runs an expiry: none wakes it again for nothing
    // (a wake-up from another thread of the process may add one or two).
    EXPECT_LE(EmptyPassesUntil(calls, 8), 2);
    ASSERT_EQ(calls, 8);
    EXPECT_GE(at[0] - start, 15000);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 15000) << i;
}

TEST(TimerTest, AnExpiryThatOutlastsItsIntervalLeavesLowerPrioritiesTheirTurn)
{
    // Work of 25 ms every 10 ms, as a tick that paints a slow window: GTK's
    // drawing (GDK_PRIORITY_REDRAW) waits behind it, and runs before each
    // next expiry, which comes one interval after the last one ended.
    TClient client;
    std::vector<int64_t> starts, ends;
    std::vector<int> drawsBefore;
    std::unique_ptr<qs_test::TDrawingTurns> draws;
    client.TimerAction = [&](TTimer*) {
        starts.push_back(g_get_monotonic_time());
        drawsBefore.push_back(draws->Count());
        g_usleep(25000);
        ends.push_back(g_get_monotonic_time());
    };
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    draws = std::make_unique<qs_test::TDrawingTurns>();
    auto timer = New<TTimer>(10);
    timer->SetOnTimer(TTimerEvent(&client, &TClient::OnTimer));
    const TPassWatchdog watchdog;
    for (int pass = 0; pass < 100000 && starts.size() < 6 && !watchdog.Fired(); ++pass)
        g_main_context_iteration(nullptr, TRUE);
    timer.reset();
    draws.reset();
    ASSERT_EQ(starts.size(), 6u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GT(drawsBefore[i], drawsBefore[i - 1]) << "no draw between expiries " << i - 1 << " and " << i;
        EXPECT_GE(starts[i] - ends[i - 1], 10000) << i;
    }
}

// Counts its dispatches while it lives: a GLib source of the given priority,
// due every interval (ms), or ready in every pass when that is 0.
class TCountingSource
{
public:
    TCountingSource(int priority, guint intervalMs)
    {
        GSource* source = intervalMs ? g_timeout_source_new(intervalMs) : g_idle_source_new();
        g_source_set_priority(source, priority);
        g_source_set_callback(
            source,
            [](gpointer count) -> gboolean {
                ++*static_cast<int*>(count);
                return G_SOURCE_CONTINUE;
            },
            &count_, nullptr);
        id_ = g_source_attach(source, nullptr);
        g_source_unref(source);
    }
    ~TCountingSource() { g_source_remove(id_); }
    TCountingSource(const TCountingSource&) = delete;
    TCountingSource& operator=(const TCountingSource&) = delete;
    int Count() const { return count_; }

private:
    int count_ = 0;
    guint id_ = 0;
};

TEST(TimerTest, SlowTimersLeaveLowerPrioritiesTheirTurnBetweenExpiriesAndStillRun)
{
    // Two timers of 10 ms whose every expiry works 25 ms, so that each is due
    // again while the other works, beside a source at GTK's drawing priority
    // due every 16 ms, as the frame clock's paint, and per case a source of
    // work ready in every pass. The drawing runs between any two expiries
    // unless that work outranks it; work that never ends, below the timers or
    // at their priority, does not stop them.
    constexpr int kNoBusy = G_MININT;
    struct TCase
    {
        const char* Name;
        int BusyPriority; // kNoBusy: none
        bool DrawsBetween;
    };
    const TCase cases[] = {
        {"timers and drawing alone", kNoBusy, true},
        {"idle work that never ends", G_PRIORITY_DEFAULT_IDLE, true},
        {"work at the timers' priority that never pauses", G_PRIORITY_DEFAULT, false},
    };
    constexpr size_t kExpiries = 12;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        TClient client;
        TOwned<TTimer> first, second;
        std::unique_ptr<TCountingSource> drawing, busy;
        struct TExpiry
        {
            TTimer* Timer;
            int Draws, Busy;
        };
        std::vector<TExpiry> expiries;
        client.TimerAction = [&](TTimer* timer) {
            expiries.push_back({timer, drawing->Count(), busy ? busy->Count() : 0});
            // The second timer starts within the first one's first expiry:
            // from then on each falls due while the other works.
            if (!second) {
                second = New<TTimer>(10);
                second->SetOnTimer(TTimerEvent(&client, &TClient::OnTimer));
            }
            g_usleep(25000);
        };
        drawing = std::make_unique<TCountingSource>(G_PRIORITY_HIGH_IDLE + 20, 16);
        if (c.BusyPriority != kNoBusy)
            busy = std::make_unique<TCountingSource>(c.BusyPriority, 0);
        first = New<TTimer>(10);
        first->SetOnTimer(TTimerEvent(&client, &TClient::OnTimer));
        const TPassWatchdog watchdog;
        while (expiries.size() < kExpiries && !watchdog.Fired())
            g_main_context_iteration(nullptr, TRUE);
        first.reset();
        second.reset();
        drawing.reset();
        busy.reset();

        ASSERT_GE(expiries.size(), kExpiries);
        const auto ranOf = [&](const TTimer* timer) {
            return std::count_if(expiries.begin(), expiries.end(),
                                 [&](const TExpiry& e) { return e.Timer == timer; });
        };
        EXPECT_GE(ranOf(expiries.front().Timer), 4);
        EXPECT_GE(static_cast<long>(kExpiries) - ranOf(expiries.front().Timer), 4);
        for (size_t i = 1; i < expiries.size(); ++i) {
            if (c.DrawsBetween) {
                EXPECT_GT(expiries[i].Draws, expiries[i - 1].Draws)
                    << "no drawing between expiries " << i - 1 << " and " << i;
            }
            if (busy) {
                EXPECT_GT(expiries[i].Busy, expiries[i - 1].Busy)
                    << "no busy work between expiries " << i - 1 << " and " << i;
            }
        }
    }
}

TEST(TimerTest, AnExpiryThatRunsANestedLoopOwesOnlyTheWorkAfterIt)
{
    // An expiry that runs a nested main loop, as a modal form does, lets the
    // loop run all along: after it, a due timer waits for its turn only as
    // long as the expiry worked after that loop's last pass, even beside
    // work at the timers' priority that never pauses. The turns of that work
    // while the timer waits, against its turns in the nested loop, show it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const TPassWatchdog watchdog;
    TCountingSource busy(G_PRIORITY_DEFAULT, 0);
    TClient ticking, modal;
    int ticks = 0, busyInNestedLoop = 0, busyAfterIt = -1, busyAtNextTick = -1;
    ticking.TimerAction = [&](TTimer*) {
        ++ticks;
        if (busyAfterIt >= 0 && busyAtNextTick < 0)
            busyAtNextTick = busy.Count();
    };
    auto tick = New<TTimer>(1);
    tick->SetOnTimer(TTimerEvent(&ticking, &TClient::OnTimer));
    modal.TimerAction = [&](TTimer* timer) {
        timer->SetEnabled(false);
        const int busyBefore = busy.Count(), ticksBefore = ticks;
        while (ticks < ticksBefore + 100 && !watchdog.Fired())
            g_main_context_iteration(nullptr, TRUE);
        busyInNestedLoop = busy.Count() - busyBefore;
        g_usleep(2000); // the tick falls due meanwhile
        busyAfterIt = busy.Count();
    };
    auto withModal = New<TTimer>(5);
    withModal->SetOnTimer(TTimerEvent(&modal, &TClient::OnTimer));
    while (busyAtNextTick < 0 && !watchdog.Fired())
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_GE(busyAtNextTick, 0);
    // About 2 ms of the busy work's turns against at least 100 ms of them.
    EXPECT_LT((busyAtNextTick - busyAfterIt) * 4, busyInNestedLoop)
        << busyAtNextTick - busyAfterIt << " " << busyInNestedLoop;
}

TEST(TimerTest, AnExpiryWithSlackRunsInTheWakeUpOfAnotherTimer)
{
    TClient early, late;
    int calls = 0;
    int64_t earlyAt = 0, lateAt = 0;
    int pass = 0, earlyPass = -1, latePass = -1;
    early.TimerAction = [&](TTimer*) {
        if (earlyPass < 0) {
            ++calls, earlyPass = pass, earlyAt = g_get_monotonic_time();
        }
    };
    late.TimerAction = [&](TTimer*) {
        if (latePass < 0) {
            ++calls, latePass = pass, lateAt = g_get_monotonic_time();
        }
    };
    const int64_t start = g_get_monotonic_time();
    // Due at 25 ms but willing to wait up to 35 ms: the other timer's
    // wake-up at 40 ms is too late for it, at 30 ms it is not.
    auto withSlack = New<TTimer>(25);
    withSlack->SetSlack(10);
    withSlack->SetOnTimer(TTimerEvent(&early, &TClient::OnTimer));
    auto other = New<TTimer>(30);
    other->SetOnTimer(TTimerEvent(&late, &TClient::OnTimer));

    const TPassWatchdog watchdog;
    for (; pass < 1000 && calls < 2 && !watchdog.Fired(); ++pass)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(calls, 2);
    EXPECT_EQ(earlyPass, latePass);
    EXPECT_GE(earlyAt - start, 30000);
    EXPECT_GE(lateAt - start, 30000);

    EXPECT_EQ(withSlack->Slack(), 10u);
}

// How long the next blocking pass of the default main context would poll
// (ms; -1: without end), read from GLib's prepare and query without running
// anything.
int PollTimeoutMs()
{
    GMainContext* context = g_main_context_default();
    EXPECT_TRUE(g_main_context_acquire(context));
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    GPollFD fds[32];
    gint timeout = 0;
    const gint count = g_main_context_query(context, priority, &timeout, fds, 32);
    g_main_context_check(context, priority, fds, std::min(count, 32));
    g_main_context_release(context);
    return timeout;
}

TEST(TimerTest, TheLoopWaitsOutASlackOnlyWhenAnotherTimerFallsDueWithinIt)
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    TClient client;
    client.TimerAction = [](TTimer*) {};
    TTimerEvent method(&client, &TClient::OnTimer);
    struct TCase
    {
        uint32_t Slack;
        uint32_t Other; // the other timer's interval, 0 for none
        int Wait;       // the poll's time-out when set up at once (ms)
    };
    // clang-format off
    const TCase cases[] = {
        {0,   0,    400},  // no slack: its due time
        {200, 0,    400},  // nothing else due: its due time
        {200, 900,  400},  // the other one due after the slack
        {200, 520,  520},  // the other one due within the slack: until then
        {200, 580,  580},  // near the end of the slack
        {0,   500,  400},  // no slack, another one due later: its due time
        {200, 300,  300},  // the other one due first wakes the loop
    };
    // clang-format on
    for (const TCase& c : cases) {
        auto timer = New<TTimer>(400);
        timer->SetOnTimer(method);
        timer->SetSlack(c.Slack); // on the running timer, as the pools get theirs
        TOwned<TTimer> other;
        if (c.Other) {
            other = New<TTimer>(c.Other);
            other->SetOnTimer(method);
        }
        const int wait = PollTimeoutMs();
        // Set up moments ago: at most that much less.
        EXPECT_LE(wait, c.Wait) << c.Slack << " " << c.Other;
        EXPECT_GE(wait, c.Wait - 100) << c.Slack << " " << c.Other;
    }
}

TEST_F(TimerPoolTest, NewestSubscriberFirstAndNewcomersWaitForTheNextExpiry)
{
    TClient a, b, c;
    Subscribe(a, [&](TTimerPool*) { trace_.push_back("A"); });
    Subscribe(b, [&](TTimerPool* pool) {
        trace_.push_back("B");
        if (trace_.size() == 1)
            Subscribe(c, [&](TTimerPool*) { trace_.push_back("C"); });
        EXPECT_EQ(pool, pool_.get());
    });

    ASSERT_TRUE(RunExpiries(1));
    EXPECT_EQ(trace_, (std::vector<std::string>{"B", "A"}));
    ASSERT_TRUE(RunExpiries(1));
    EXPECT_EQ(trace_, (std::vector<std::string>{"B", "A", "C", "B", "A"}));
}

TEST_F(TimerPoolTest, SubscribingAnOwnerTwiceKeepsOneSubscriptionWithTheSecondCallback)
{
    TClient a;
    a.Action = [&](TTimerPool*) { trace_.push_back("first"); };
    a.OtherAction = [&](TTimerPool*) { trace_.push_back("second"); };
    auto* first = pool_->Subscribe(&a, TTimerPoolCallback(&a, &TClient::Run));
    auto* second = pool_->Subscribe(&a, TTimerPoolCallback(&a, &TClient::RunOther));
    EXPECT_EQ(first, second);
    EXPECT_EQ(pool_->SubscriptionCount(), 1);

    ASSERT_TRUE(RunExpiries(1));
    EXPECT_EQ(trace_, (std::vector<std::string>{"second"}));
}

TEST_F(TimerPoolTest, ACallbackThatUnsubscribesItselfIsFreedAtTheEndOfThatExpiry)
{
    TClient a, b;
    int countDuringWalk = -1;
    Subscribe(a, [&](TTimerPool*) { trace_.push_back("A"); });
    Subscribe(b, [&](TTimerPool* pool) {
        trace_.push_back("B");
        pool->Unsubscribe(&b);
        countDuringWalk = pool->SubscriptionCount();
    });

    ASSERT_TRUE(RunExpiries(1));
    EXPECT_EQ(countDuringWalk, 2);
    EXPECT_EQ(pool_->SubscriptionCount(), 1);
    ASSERT_TRUE(RunExpiries(2));
    EXPECT_EQ(trace_, (std::vector<std::string>{"B", "A", "A", "A"}));

    // The owner may subscribe again afterwards.
    Subscribe(b, [&](TTimerPool*) { trace_.push_back("B again"); });
    EXPECT_EQ(pool_->SubscriptionCount(), 2);
}

TEST_F(TimerPoolTest, ARaisingCallbackIsLoggedAndTheOthersOfThatExpiryStillRun)
{
    auto log = New<TExceptionLog>();
    TClient a, b;
    Subscribe(a, [&](TTimerPool*) { trace_.push_back("A"); });
    Subscribe(b, [&](TTimerPool*) {
        trace_.push_back("B");
        throw Exception(std::string("subscriber B failed"));
    });

    ASSERT_TRUE(RunExpiries(2));
    EXPECT_EQ(trace_, (std::vector<std::string>{"B", "A", "B", "A"}));
    ASSERT_EQ(log->Lines.size(), 2u);
    for (const std::string& line : log->Lines) {
        EXPECT_EQ(line.rfind("STimer:", 0), 0u) << line;
        EXPECT_NE(line.find("subscriber B failed"), std::string::npos);
    }
}

TEST_F(TimerPoolTest, FiresInsideANestedLoopAndOnlyTheOutermostWalkFreesRemovals)
{
    TClient a, b;
    int bCalls = 0;
    int countAfterInnerExpiry = -1;
    bool innerFired = false;
    Subscribe(a, [&](TTimerPool*) { trace_.push_back("A"); });
    Subscribe(b, [&](TTimerPool* pool) {
        ++bCalls;
        trace_.push_back("B" + std::to_string(bCalls));
        if (bCalls == 1) {
            // A nested main loop inside the pool's own callback, as a modal
            // form opened from a periodic task runs one.
            int target = pool_->Expiries + 1;
            innerFired = IterateUntil([&] { return pool_->Expiries >= target; });
            countAfterInnerExpiry = pool->SubscriptionCount();
        } else if (bCalls == 2) {
            // Both the outer walk's current subscription and the next one.
            pool->Unsubscribe(&b);
            pool->Unsubscribe(&a);
        }
    });

    ASSERT_TRUE(IterateUntil([&] { return pool_->Expiries >= 2; }));
    EXPECT_TRUE(innerFired);
    // The inner walk removed A before its turn; the outer walk skips it.
    EXPECT_EQ(trace_, (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(countAfterInnerExpiry, 2);
    EXPECT_EQ(pool_->SubscriptionCount(), 0);
    ASSERT_TRUE(RunExpiries(1));
    EXPECT_EQ(trace_.size(), 2u);
}

TEST(TimerPoolsTest, CreateMakesTheFivePoolsOnceAndFreeClearsTheAccessors)
{
    CreateTimerPools();
    TTimerPool* p45 = GetTimerPool45();
    TTimerPool* p500 = GetTimerPool500();
    TTimerPool* p2000 = GetTimerPool2000();
    ASSERT_NE(p45, nullptr);
    ASSERT_NE(p500, nullptr);
    ASSERT_NE(p2000, nullptr);
    EXPECT_EQ(p45->Interval(), 45u);
    EXPECT_EQ(p500->Interval(), 500u);
    EXPECT_EQ(p2000->Interval(), 2000u);
    // A pool runs from its construction, subscribers or not.
    EXPECT_NE(p45->SourceId(), 0u);

    TClient client;
    client.Action = [](TTimerPool*) {};
    p45->Subscribe(&client, TTimerPoolCallback(&client, &TClient::Run));
    CreateTimerPools();
    EXPECT_EQ(GetTimerPool45(), p45);
    EXPECT_EQ(GetTimerPool2000(), p2000);

    FreeTimerPools();
    EXPECT_EQ(GetTimerPool45(), nullptr);
    EXPECT_EQ(GetTimerPool500(), nullptr);
    EXPECT_EQ(GetTimerPool2000(), nullptr);
    FreeTimerPools();
}
