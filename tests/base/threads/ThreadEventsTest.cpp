/*
 * Checks the event queue of TThreadEventManager and the notification list TEventList through small
 * recording classes. Events enter by Post; ProcessEvents asks CanFire, runs Fire, and the action
 * Fire leaves decides whether the event is freed, queued again or left to another owner. The
 * recording events write to a global trace and a free counter, which the tests compare afterwards
 * to prove order and ownership. Those globals are plain variables for the single-threaded tests,
 * while the stress test shares an atomic count between its producers and the draining thread. The
 * list tests let handlers change the list in the middle of Notify.
 */
#include "base/threads/ThreadEvents.h"

#include "base/core/Exceptions.h"
#include "base/core/SmallBlocks.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Helpers

using qs_test::TCapturingLog;

// What the test events write down, in order.
std::vector<std::string> g_trace;
// Counts destructor runs of TTraceEvent and its descendants. It outlives a single test, so SetUp
// sets it back to zero.
int g_freed = 0;

// A recording event: Fire appends its name to the trace and answers the
// configured action; its destructor counts.
class TTraceEvent : public TThreadEvent
{
    QS_CLASS(TTraceEvent, TThreadEvent)

    explicit TTraceEvent(std::string name, int32_t action = 0) : Name(std::move(name)), Action(action) {}
    ~TTraceEvent() override { ++g_freed; }

    void Fire(int32_t& action) override
    {
        g_trace.push_back(Name);
        // The manager acts on the value left here: 0 frees the event, 1 queues it again, and 2 or
        // -1 leave it unqueued and unfreed.
        action = Action;
    }
    // Runs each time the event is queued, so a fresh event stands at 1 after Post and gains one
    // with each re-queueing.
    void BeforePost() override { ++Posts; }

    std::string Name;
    int32_t Action;
    int Posts = 0;
};

// Never ready: CanFire always answers False.
class TNeverReadyEvent : public TTraceEvent
{
    QS_CLASS(TNeverReadyEvent, TTraceEvent)

    using TTraceEvent::TTraceEvent;
    bool CanFire() override
    {
        // The question mark tells "was asked" from "was fired" in the trace, so one trace shows
        // both kinds of step in order.
        g_trace.push_back(Name + "?");
        return false;
    }
};

// A sibling of TTraceEvent that is never posted; HasEventOfClass must answer False for it while
// other descendants of TThreadEvent are queued.
class TOtherEvent : public TThreadEvent
{
    QS_CLASS(TOtherEvent, TThreadEvent)
    void Fire(int32_t&) override {}
};

// Raises from the chosen step.
enum class TFault { CanFire, Fire, Destroy };
// Raises in exactly one of three steps and behaves like a plain TTraceEvent with action 0 in the
// others, so a logged fault can be traced to one step.
class TFaultyEvent : public TTraceEvent
{
    QS_CLASS(TFaultyEvent, TTraceEvent)

    TFaultyEvent(TFault fault) : TTraceEvent("faulty"), Fault(fault) {}
    bool CanFire() override
    {
        if (Fault == TFault::CanFire)
            throw Exception("can-fire failed");
        return true;
    }
    void Fire(int32_t& action) override
    {
        // Records the name and sets the action before raising, so the trace holds "faulty" even
        // when Fire fails. A CanFire fault leaves no such entry.
        TTraceEvent::Fire(action);
        if (Fault == TFault::Fire)
            throw Exception("fire failed");
    }
    // Raises ahead of the destructor. The tests still expect g_freed to rise, so a fault here must
    // not keep the object from being destroyed.
    void BeforeDestruction() override
    {
        if (Fault == TFault::Destroy)
            throw Exception("free failed");
    }
    TFault Fault;
};

class ThreadEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trace and the counter are globals and would otherwise carry over what an earlier
        // test left.
        g_trace.clear();
        g_freed = 0;
        log = New<TCapturingLog>();
        manager = New<TThreadEventManager>();
    }
    void TearDown() override
    {
        // The manager goes first because destroying it frees the events still queued, and a fault
        // in one of them is logged; the log must still exist then.
        manager.reset();
        log.reset();
    }

    // Posts a new event and answers it (the manager owns it).
    template <class T, class... A> T* Post(A&&... args)
    {
        TOwned<T> e = New<T>(std::forward<A>(args)...);
        // Taken before the move, which hands ownership to the manager. The pointer stays usable
        // only until the manager frees the event, so a test may not follow it after a pass that
        // ends with action 0.
        T* raw = e.get();
        manager->Post(std::move(e));
        return raw;
    }

    TOwned<TCapturingLog> log;
    TOwned<TThreadEventManager> manager;
};

using Trace = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Firing and re-queueing

TEST_F(ThreadEventsTest, EventThatCannotFireIsRequeuedOncePerPassBehindEarlierEvents)
{
    Post<TTraceEvent>("a");
    TNeverReadyEvent* never = Post<TNeverReadyEvent>("n");
    Post<TTraceEvent>("c");
    EXPECT_EQ(never->Posts, 1);

    manager->ProcessEvents();
    EXPECT_EQ(g_trace, (Trace{"a", "n?", "c"}));
    // One count comes from Post and one from the re-queueing; a and c have fired and are gone, so
    // only this event remains.
    EXPECT_EQ(never->Posts, 2);
    EXPECT_EQ(manager->QueuedCount(), 1);

    // Posted before the next re-queueing: fires before the event is asked again.
    Post<TTraceEvent>("d");
    g_trace.clear();
    manager->ProcessEvents();
    // The event was put back at the end of the previous pass, ahead of d, so it is asked first.
    // Being refused again, it then goes behind d.
    EXPECT_EQ(g_trace, (Trace{"n?", "d"}));
    EXPECT_EQ(never->Posts, 3);

    g_trace.clear();
    manager->ProcessEvents();
    EXPECT_EQ(g_trace, (Trace{"n?"}));
    EXPECT_EQ(manager->QueuedCount(), 1);
    EXPECT_EQ(g_freed, 3); // a, c, d
}

TEST_F(ThreadEventsTest, EventPostedFromFireRunsInTheNextPass)
{
    class TPostingEvent : public TThreadEvent
    {
        QS_CLASS(TPostingEvent, TThreadEvent)
        explicit TPostingEvent(TThreadEventManager* m) : manager(m) {}
        void Fire(int32_t&) override
        {
            g_trace.push_back("first");
            // Posts while the pass is running. The pass covers the one event that was queued when
            // it began, so "second" waits for the next call; otherwise an event that posts a
            // successor could keep a pass from ending.
            manager->Post(New<TTraceEvent>("second"));
        }
        TThreadEventManager* manager;
    };
    Post<TPostingEvent>(manager.get());

    manager->ProcessEvents();
    EXPECT_EQ(g_trace, (Trace{"first"}));
    EXPECT_EQ(manager->QueuedCount(), 1);
    manager->ProcessEvents();
    EXPECT_EQ(g_trace, (Trace{"first", "second"}));
    EXPECT_EQ(manager->QueuedCount(), 0);
}

TEST_F(ThreadEventsTest, ActionDecidesWhatHappensAfterFire)
{
    struct Case
    {
        int32_t action;
        bool freed;
        int queuedAfter;
    };
    // With action 1 the queue holds the event again; with 2 and -1 it is in neither place, and the
    // test must free it itself.
    for (const Case& c : {Case{0, true, 0}, Case{1, false, 1}, Case{2, false, 0}, Case{-1, false, 0}}) {
        SCOPED_TRACE(c.action);
        g_freed = 0;
        g_trace.clear();
        TTraceEvent* e = Post<TTraceEvent>("e", c.action);
        manager->ProcessEvents();
        EXPECT_EQ(g_trace, (Trace{"e"}));
        EXPECT_EQ(g_freed, c.freed ? 1 : 0);
        EXPECT_EQ(manager->QueuedCount(), c.queuedAfter);
        // The re-queued event still belongs to the manager, so Clear frees it. Calling Free on it
        // here would destroy it twice.
        if (c.action == 1) {
            EXPECT_EQ(e->Posts, 2);
            manager->Clear();
        } else if (!c.freed) {
            Free(e); // the other owner's turn
        }
    }
}

TEST_F(ThreadEventsTest, FaultsAreLoggedAndThePassGoesOn)
{
    struct Case
    {
        TFault fault;
        std::string prefix;
        std::string message;
        Trace trace;
    };
    const Case cases[] = {
        {TFault::CanFire, "TFaultyEvent:Fire Event ", "can-fire failed", {"after"}},
        {TFault::Fire, "TFaultyEvent:Fire Event ", "fire failed", {"faulty", "after"}},
        {TFault::Destroy, "Free Event ", "free failed", {"faulty", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_trace.clear();
        g_freed = 0;
        // The log keeps the lines of earlier cases, so the old line count is the index of the
        // first line this case adds.
        const size_t before = log->Lines().size();
        Post<TFaultyEvent>(c.fault);
        Post<TTraceEvent>("after");
        // The fault must stay inside the pass: the event behind it still fires, and the caller
        // sees no exception.
        EXPECT_NO_THROW(manager->ProcessEvents());
        EXPECT_EQ(g_trace, c.trace);
        // Both events freed (the faulty one despite its fault).
        EXPECT_EQ(g_freed, 2);
        EXPECT_EQ(manager->QueuedCount(), 0);
        const auto lines = log->Lines();
        ASSERT_GT(lines.size(), before);
        EXPECT_EQ(lines[before].Level, ltException);
        EXPECT_EQ(lines[before].Text, c.prefix + c.message);
    }
}

TEST_F(ThreadEventsTest, SimpleCallbackEventCallsItsMethodAndIsLoggedUnderItsClassName)
{
    struct TTarget : TObject
    {
        void Call(void* data)
        {
            // Stored before the check, so the call that raises is seen too. The address of Fail
            // serves only as a marker for the payload that must fail.
            Seen.push_back(data);
            if (data == &Fail)
                throw Exception("callback failed");
        }
        std::vector<void*> Seen;
        int Fail = 0;
    } target;
    int payload = 0;
    manager->Post(New<TSimpleCallbackEvent>(TSimpleCallback(&target, &TTarget::Call), &payload));
    manager->Post(New<TSimpleCallbackEvent>(TSimpleCallback(), &payload)); // unassigned: nothing
    manager->Post(New<TSimpleCallbackEvent>(TSimpleCallback(&target, &TTarget::Call), &target.Fail));
    manager->ProcessEvents();

    EXPECT_EQ(target.Seen, (std::vector<void*>{&payload, &target.Fail}));
    // The unassigned callback and the failing one leave the queue like the first; neither is kept
    // for another try.
    EXPECT_EQ(manager->QueuedCount(), 0);
    EXPECT_EQ(log->CountStartingWith(ltException, "TSimpleCallbackEvent:Fire Event callback failed"), 1);
}

// ---------------------------------------------------------------------------
// Inspecting and clearing the queue

TEST_F(ThreadEventsTest, ForEachEventFreeingTheSecondEventLeavesItsBudgetToLaterEvents)
{
    class TPostingEvent : public TTraceEvent
    {
        QS_CLASS(TPostingEvent, TTraceEvent)
        TPostingEvent(std::string name, TThreadEventManager* m) : TTraceEvent(std::move(name)), manager(m) {}
        // Posts "late" during the pass. In a full queue it would wait for the next pass, but here
        // the slot of the freed second event is still unspent.
        void Fire(int32_t& action) override
        {
            TTraceEvent::Fire(action);
            manager->Post(New<TTraceEvent>("late"));
        }
        TThreadEventManager* manager;
    };
    Post<TPostingEvent>("first", manager.get());
    TTraceEvent* second = Post<TTraceEvent>("second");
    Post<TTraceEvent>("third");

    // Used for its size only. The walk frees the second event, so the pointer kept for it must not
    // be followed.
    std::vector<TThreadEvent*> seen;
    manager->ForEachEvent([&](TThreadEvent* e, bool&, bool& freeEvent) {
        seen.push_back(e);
        // Assigned for each event, so just the second is freed and the walk goes on to the third.
        freeEvent = e == second;
    });
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(manager->QueuedCount(), 3); // the emptied node stays
    EXPECT_FALSE(manager->HasEventOfClass<TNeverReadyEvent>());

    // The budget of 3 covers first, third and the event first posted.
    manager->ProcessEvents();
    EXPECT_EQ(g_trace, (Trace{"first", "third", "late"}));
    EXPECT_EQ(manager->QueuedCount(), 0);

    // An emptied node is skipped by later walks too, and Continue stops a walk.
    Post<TTraceEvent>("x");
    Post<TTraceEvent>("y");
    int calls = 0;
    manager->ForEachEvent([&](TThreadEvent*, bool& Continue, bool&) {
        ++calls;
        Continue = false;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(ThreadEventsTest, ForEachEventLogsADestructorFaultWithoutPrefix)
{
    Post<TFaultyEvent>(TFault::Destroy);
    manager->ForEachEvent([&](TThreadEvent*, bool&, bool& freeEvent) { freeEvent = true; });
    EXPECT_EQ(g_freed, 1);
    // The text starts with the message itself, while the same fault during ProcessEvents or
    // destruction is logged behind "Free Event ".
    EXPECT_EQ(log->CountStartingWith(ltException, "free failed"), 1);
    // The freed event leaves nothing to fire, so the pass must get past its emptied node without
    // touching the trace.
    manager->ProcessEvents();
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(ThreadEventsTest, HasEventOfClassSeesDescendants)
{
    // Even the base class gives False on an empty queue; the same question is True once an event
    // is posted.
    EXPECT_FALSE(manager->HasEventOfClass<TThreadEvent>());
    Post<TNeverReadyEvent>("n");
    EXPECT_TRUE(manager->HasEventOfClass<TTraceEvent>());
    EXPECT_TRUE(manager->HasEventOfClass<TNeverReadyEvent>());
    EXPECT_TRUE(manager->HasEventOfClass<TThreadEvent>());
    EXPECT_FALSE(manager->HasEventOfClass<TOtherEvent>());
    EXPECT_FALSE(manager->HasEventOfClass<TFaultyEvent>());
}

TEST_F(ThreadEventsTest, ClearAndDestructionFreeUnfiredEvents)
{
    Post<TTraceEvent>("a");
    Post<TNeverReadyEvent>("b");
    manager->Clear();
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(manager->QueuedCount(), 0);
    manager->ProcessEvents();
    EXPECT_TRUE(g_trace.empty());

    Post<TTraceEvent>("c");
    Post<TFaultyEvent>(TFault::Destroy);
    // Destroys the manager with two events still queued. They are freed without firing, and the
    // fault in the second is logged instead of leaving the destructor.
    manager.reset();
    EXPECT_EQ(g_freed, 4);
    EXPECT_EQ(log->CountStartingWith(ltException, "Free Event free failed"), 1);
    EXPECT_TRUE(g_trace.empty());
}

// The default queue nodes are small blocks: a queue three times as deep as
// the spares takes its nodes from them, and after the pass only the spares
// stay in use; the next deep round reuses what the first one freed.
TEST_F(ThreadEventsTest, DeepQueueNodesAreSmallBlocksAndOnlyTheSparesStay)
{
    constexpr int kDepth = 3 * TThreadEventManager::MaxSpareNodes;
    // Taken once before both rounds, so the spares kept from the first round still count as in use
    // in the second.
    const int64_t before = SmallBlockBytesInUse();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kDepth; ++i)
            Post<TTraceEvent>("e");
        const int64_t queued = SmallBlockBytesInUse() - before;
        EXPECT_GT(queued, 0);
        EXPECT_EQ(queued % kDepth, 0) << "one block of one class per node";
        manager->ProcessEvents();
        EXPECT_EQ(manager->QueuedCount(), 0);
        EXPECT_EQ(manager->SpareCount(), TThreadEventManager::MaxSpareNodes);
        // With M spares of B bytes each, the full queue took 3 * M * B bytes and the spares left
        // over take M * B, so three times the rest equals the peak.
        EXPECT_EQ((SmallBlockBytesInUse() - before) * 3, queued);
    }
    EXPECT_EQ(g_freed, 2 * kDepth);
}

TEST_F(ThreadEventsTest, BeforePostRaisingFreesTheEventAndReachesThePoster)
{
    class TRefusingEvent : public TTraceEvent
    {
        QS_CLASS(TRefusingEvent, TTraceEvent)
        using TTraceEvent::TTraceEvent;
        void BeforePost() override { throw Exception("refused"); }
    };
    // The exception comes before the event is queued, so the poster sees it, the queue stays
    // empty, and the event passed in is still freed.
    EXPECT_THROW(manager->Post(New<TRefusingEvent>("r")), Exception);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(manager->QueuedCount(), 0);
}

// ---------------------------------------------------------------------------
// Many producers

std::atomic<int> g_nodesCreated{0};

// Given to the manager as its node class. The count only grows, so it tells newly built nodes from
// reused ones; it is atomic because several threads post at once.
class TCountingNode : public TFIFOItem
{
    QS_CLASS(TCountingNode, TFIFOItem)
    TCountingNode() { g_nodesCreated.fetch_add(1); }
};

// Fire and the draining loop run on the same thread, so lastSeen, fired and outOfOrder need no
// lock. Only outstanding is also touched by the producers.
struct TSequenceState
{
    std::vector<int> lastSeen;
    std::atomic<int> outstanding{0};
    int fired = 0;
    int outOfOrder = 0;
};

class TSequenceEvent : public TThreadEvent
{
    QS_CLASS(TSequenceEvent, TThreadEvent)

    TSequenceEvent(TSequenceState* state, int producer, int seq)
        : state_(state), producer_(producer), seq_(seq)
    {
    }
    void Fire(int32_t&) override
    {
        int& last = state_->lastSeen[static_cast<size_t>(producer_)];
        // Each producer has its own sequence. If 6 follows 4, that counts as one error; last then
        // becomes 6, so a following 7 is in order again.
        if (seq_ != last + 1)
            ++state_->outOfOrder;
        last = seq_;
        ++state_->fired;
        state_->outstanding.fetch_sub(1);
    }

private:
    TSequenceState* state_;
    int producer_;
    int seq_;
};

// Four producers post `perProducer` events each, each keeping at most
// `window` unfired, while this thread drains. Answers the number fired.
int RunProducers(TThreadEventManager* manager, TSequenceState& state, int perProducer, int window)
{
    constexpr int kProducers = 4;
    // Starting at -1 makes 0 the expected first number. This must be done before the producers
    // start, as their events index this vector. The outstanding count is not reset; it is back at
    // zero once all events of a round have fired.
    state.lastSeen.assign(kProducers, -1);
    state.fired = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < perProducer && !stop.load(); ++i) {
                // The limit applies to the shared count: 200 * 4 = 800 for all producers together.
                // Testing and adding are separate steps, so four threads that all read 799 can
                // bring it to 803. Reading stop lets a waiting producer leave when draining has
                // ended.
                while (state.outstanding.load() >= window * kProducers && !stop.load())
                    std::this_thread::yield();
                // Counted before posting, because the draining thread may fire the event, and
                // subtract it, before Post returns.
                state.outstanding.fetch_add(1);
                manager->Post(New<TSequenceEvent>(&state, p, i));
            }
        });
    const int total = kProducers * perProducer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The deadline turns a lost event into a failed count instead of an endless loop.
    while (state.fired < total && std::chrono::steady_clock::now() < deadline) {
        const int before = state.fired;
        manager->ProcessEvents();
        if (state.fired == before)
            std::this_thread::yield();
    }
    // Must come before the joins: after a time-out nothing drains any more, and a producer waiting
    // for room would never end.
    stop.store(true);
    for (auto& t : producers)
        t.join();
    return state.fired;
}

TEST(ThreadEventsStressTest, FourProducersEveryEventFiresOnceInOrderAndNodesAreRecycled)
{
    g_nodesCreated.store(0);
    TOwned<TThreadEventManager> manager = New<TThreadEventManager>(TFIFOItemClass::Of<TCountingNode>());
    TSequenceState state;
    constexpr int kPerProducer = 100000;
    constexpr int kWindow = 200; // 4 x 200 unfired at most: below the spare limit

    ASSERT_EQ(RunProducers(manager.get(), state, kPerProducer, kWindow), 4 * kPerProducer);
    EXPECT_EQ(state.outOfOrder, 0);
    // Numbers run from 0, so the last one from each producer is 99,999. Together with the total
    // and the order check this rules out losses and duplicates.
    for (int last : state.lastSeen)
        EXPECT_EQ(last, kPerProducer - 1);
    EXPECT_EQ(manager->QueuedCount(), 0);
    const int warm = g_nodesCreated.load();
    EXPECT_GT(warm, 0);
    EXPECT_LE(warm, TThreadEventManager::MaxSpareNodes);
    // As many spares as nodes ever built means that each node came back to the pool and none was
    // dropped.
    EXPECT_EQ(manager->SpareCount(), warm);

    // Warm: a second round of 80,000 events runs on the recycled nodes. A
    // producer may post while a fired node is on its way back to the pool,
    // so the peak can pass the first round's by a node or two.
    ASSERT_EQ(RunProducers(manager.get(), state, 20000, kWindow), 4 * 20000);
    EXPECT_EQ(state.outOfOrder, 0);
    // Without reuse this round would build up to 80,000 nodes; 8 leaves room for timing only.
    EXPECT_LE(g_nodesCreated.load() - warm, 8);
}

// ---------------------------------------------------------------------------
// TEventList

struct THandler : TObject
{
    explicit THandler(std::vector<std::string>* trace, std::string name) : trace(trace), name(std::move(name))
    {
    }
    void OnNotify(TObject* sender)
    {
        trace->push_back(name);
        // The default expected sender is null, which matches the Notify(nullptr) of the first list
        // test.
        EXPECT_EQ(sender, expectedSender);
        // Removal comes before adding, and both happen while Notify is still walking the list.
        // Without a list set, the handler only records its call.
        if (list && removeOnCall)
            list->Remove(*removeOnCall);
        if (list && addOnCall)
            list->Add(*addOnCall);
    }
    void OnOther(TObject*) { trace->push_back(name + ".other"); }
    // Builds a new value on each call, so finding or removing a handler relies on comparing object
    // and method, not on keeping the value that was added.
    TNotifyEvent Method() { return TNotifyEvent(this, &THandler::OnNotify); }

    std::vector<std::string>* trace;
    std::string name;
    TObject* expectedSender = nullptr;
    TEventList* list = nullptr;
    const TNotifyEvent* removeOnCall = nullptr;
    const TNotifyEvent* addOnCall = nullptr;
};

TEST(EventListTest, AddOnceIndexOfAndRemove)
{
    std::vector<std::string> trace;
    THandler a(&trace, "a"), b(&trace, "b");
    TEventList list;
    list.Add(a.Method());
    list.Add(b.Method());
    list.Add(a.Method());                           // already there
    list.Add(TNotifyEvent(&a, &THandler::OnOther)); // same object, other method
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(a.Method()), 0);
    EXPECT_EQ(list.IndexOf(b.Method()), 1);
    EXPECT_EQ(list.IndexOf(TNotifyEvent(&a, &THandler::OnOther)), 2);
    // The method matches the entry at index 2 but the object does not, so the answer is -1.
    EXPECT_EQ(list.IndexOf(TNotifyEvent(&b, &THandler::OnOther)), -1);

    list.Remove(TNotifyEvent(&b, &THandler::OnOther)); // absent: nothing
    EXPECT_EQ(list.Count(), 3);
    list.Remove(b.Method());
    EXPECT_EQ(list.Count(), 2);
    // Removing the entry at index 1 moves this one down from 2 to 1, so the order of the rest is
    // kept.
    EXPECT_EQ(list.IndexOf(TNotifyEvent(&a, &THandler::OnOther)), 1);

    list.Notify(nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "a.other"}));
}

TEST(EventListTest, HandlersChangingTheListDuringNotifyDoNotBreakThePass)
{
    std::vector<std::string> trace;
    TObject sender;
    THandler a(&trace, "a"), b(&trace, "b"), c(&trace, "c"), d(&trace, "d");
    TEventList list;
    // The handlers keep pointers to these values, so they must live as long as Notify may run.
    const TNotifyEvent am = a.Method(), bm = b.Method(), cm = c.Method(), dm = d.Method();
    for (THandler* h : {&a, &b, &c, &d}) {
        h->expectedSender = &sender;
        h->list = &list;
    }
    list.Add(am);
    list.Add(bm);
    list.Add(cm);
    b.removeOnCall = &bm; // removes itself
    c.removeOnCall = &am; // removes one already called
    c.addOnCall = &dm;    // adds a new one: called from the next pass on

    list.Notify(&sender);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c"}));
    // The list goes from a, b, c to a, c when b removes itself, then to c, and to c, d when c adds
    // d. Handler c is still called although the entry before it has vanished, and d waits.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOf(cm), 0);
    EXPECT_EQ(list.IndexOf(dm), 1);

    trace.clear();
    // Now c removes itself with d behind it. A walk by plain index would step over d, which moves
    // into the freed place; the trace proves it is still called.
    c.removeOnCall = &cm;
    c.addOnCall = nullptr;
    list.Notify(&sender);
    EXPECT_EQ(trace, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
