// Work carried between the main thread and the library's threads: the two
// queues, the waits that keep them running, and the loop-work counter.
#include "CEFTestSupport.h"
#include "TestSupport.h"

#include "base/system/ProcessUtil.h"
#include "browser/CEFTasks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// A trace written from several threads.
class TTrace
{
public:
    void Add(const std::string& step)
    {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
    }
    std::vector<std::string> Steps()
    {
        std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> steps_;
};

// A main-thread event that notes its run and its freeing.
class TNotedEvent : public TCEFThreadEvent
{
    QS_CLASS(TNotedEvent, TCEFThreadEvent)

    TNotedEvent(TChromiumClient* client, TTrace* trace, std::string name, std::atomic<bool>* ran = nullptr)
        : TCEFThreadEvent(client), trace_(trace), name_(std::move(name)), ran_(ran)
    {
    }
    // Writes to the trace whether the event ran or not, so the trace must outlive every event
    // still waiting in a queue.
    ~TNotedEvent() override { trace_->Add("free " + name_); }

protected:
    void DoExecute() override
    {
        trace_->Add("run " + name_);
        // The step is traced before the flag is set, and the flag is set before the wake-up.
        // Whoever sees the flag therefore finds the "run" step already in the trace.
        if (ran_) {
            *ran_ = true;
            SetCEFMainThreadWaitEvent();
        }
    }

private:
    TTrace* trace_;
    std::string name_;
    std::atomic<bool>* ran_;
};

// Turns a small number into a pointer used only to tell clients apart. No object stands behind it,
// so it must not be dereferenced.
TChromiumClient* FakeClient(uintptr_t n)
{
    return reinterpret_cast<TChromiumClient*>(n);
}

class CEFThreadWorkTest : public TCefStartedTest
{
protected:
    void SetUp() override
    {
        // The log exists before loading starts and is dropped after unloading ends, so messages
        // from both are caught.
        log_ = New<TCapturingLog>();
        log_->SetDebug(true);
        TCefStartedTest::SetUp();
    }
    void TearDown() override
    {
        TCefStartedTest::TearDown();
        log_.reset();
    }
    TOwned<TCapturingLog> log_;
};

int g_loopCalls = 0;
bool g_nestedAnswer = true;

// Takes the place of the library's loop work and calls back into DoCEFMessageLoopWork. Were the
// nested call not refused, the two would call each other without end.
void CountingLoopWork()
{
    ++g_loopCalls;
    // A call from inside the loop work does nothing.
    g_nestedAnswer = DoCEFMessageLoopWork();
}

} // namespace

// With its own UI thread the callback in turn needs the main thread. That works only because the
// main thread, while it waits in RunOnCEFUIThread, still runs the events posted to it; otherwise
// both sides would wait for each other for ever.
TEST_P(CEFThreadWorkTest, UIWorkRunsThereAndMainEventsRunDuringTheWait)
{
    TTrace trace;
    TCEFEvent done;
    std::atomic<bool> mainRan{false};
    const TThreadID caller = CurrentThreadId();
    std::atomic<bool> ranOnCaller{false};
    RunOnCEFUIThread(
        [&](TChromiumClient* client, TCEFEvent* event) {
            EXPECT_EQ(client, FakeClient(1));
            ranOnCaller = CurrentThreadId() == caller;
            if (MultiThreaded()) {
                // A synchronous request to the main thread while the main
                // thread waits for this work.
                PostCEFMainThreadEvent(New<TNotedEvent>(client, &trace, "sync", &mainRan));
                while (!mainRan)
                    WaitCEFMainThreadWaitEvent();
            }
            trace.Add("ui done");
            event->SetEvent();
        },
        FakeClient(1), &done);
    trace.Add("wait returned");
    EXPECT_EQ(ranOnCaller, !MultiThreaded());
    if (MultiThreaded()) {
        // The main thread runs the event during its wait and frees it; the
        // UI thread may finish before or after that free.
        std::vector<std::string> steps = trace.Steps();
        ASSERT_EQ(steps.size(), 4u);
        EXPECT_EQ(steps.front(), "run sync");
        EXPECT_EQ(steps.back(), "wait returned");
        // Only the two middle steps may swap. Sorting puts "free sync" before "ui done", so a
        // trace of run, ui done, free, wait is compared as run, free, ui done, wait.
        std::sort(steps.begin() + 1, steps.end() - 1);
        EXPECT_EQ(steps[1], "free sync");
        EXPECT_EQ(steps[2], "ui done");
    } else
        EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"ui done", "wait returned"}));
    EXPECT_TRUE(log_->TextsAt(ltError).empty());
}

TEST_P(CEFThreadWorkTest, RefusedUIEventStaysQueuedUntilItMayFire)
{
    if (!MultiThreaded())
        GTEST_SKIP() << "the refused event is watched from another thread";
    std::atomic<bool> allowed{false};
    std::atomic<int> checks{0};
    TCEFEvent done;
    TCefContainer* container = CefContainer();
    container->PostUIThreadEvent(
        New<TCEFUIThreadEvent>([](TChromiumClient*, TCEFEvent* event) { event->SetEvent(); }, nullptr,
                               [&](void* arg, bool& canFire) {
                                   EXPECT_EQ(arg, &allowed);
                                   ++checks;
                                   canFire = canFire && allowed;
                               },
                               &allowed, &done));
    // A later UI task runs after the refused event was checked and queued
    // again. The count is read on the UI thread: a firing pass there takes
    // the event out of the queue while it asks it.
    TCEFEvent barrier;
    std::atomic<int32_t> queuedAtBarrier{-1};
    RunOnCEFUIThread(
        [&](TChromiumClient*, TCEFEvent* event) {
            queuedAtBarrier = container->UIThreadEvents()->QueuedCount();
            event->SetEvent();
        },
        nullptr, &barrier);
    EXPECT_GE(checks.load(), 1);
    // A wait of 0 only polls. The refused event has not signalled done, yet exactly one event is
    // still queued at the barrier.
    EXPECT_EQ(done.WaitFor(0), wrTimeout);
    EXPECT_EQ(queuedAtBarrier.load(), 1);

    // The next firing of the queue on the UI thread runs it.
    allowed = true;
    // The permission has to be given before this task is posted, or the firing pass it leads to
    // could refuse the event once more and leave done unset.
    TCEFEvent kick;
    RunOnCEFUIThread(
        [](TChromiumClient*, TCEFEvent* event) {
            SetCEFMainThreadWaitEvent();
            event->SetEvent();
        },
        nullptr, &kick);
    // The queued event points to the locals allowed, checks and done, so the test may not return
    // before it has run.
    WaitCEFEvent(&done);
    EXPECT_EQ(container->UIThreadEvents()->QueuedCount(), 0);
}

TEST_P(CEFThreadWorkTest, DisabledFiringFreesQueuedEventsUnrun)
{
    TTrace trace;
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(1), &trace, "a"));
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(2), &trace, "b"));
    EXPECT_FALSE(CEFMainThreadFireEventsDisabled());
    // Disabling and the pass after it together empty the queue: the trace then shows "free" steps
    // in posting order and no "run".
    DisableCEFMainThreadFireEvents();
    EXPECT_TRUE(CEFMainThreadFireEventsDisabled());
    CEFMainThreadFireEvents();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"free a", "free b"}));
}

TEST_P(CEFThreadWorkTest, PendingEventsOfOneClientAreRemoved)
{
    TTrace trace;
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(1), &trace, "a1"));
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(2), &trace, "b"));
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(1), &trace, "a2"));
    // Events are picked by client pointer. Of a1, b and a2 the first and third are freed at once
    // and unrun, while b stays queued and runs in the next pass.
    RemoveCEFPendingEvents(FakeClient(1));
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"free a1", "free a2"}));
    CEFMainThreadFireEvents();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"free a1", "free a2", "run b", "free b"}));
}

TEST_P(CEFThreadWorkTest, MisuseIsLoggedAndDoesNothing)
{
    TTrace trace;
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(1), &trace, "kept"));
    // This thread is neither the main nor the UI thread. Each of the three calls must log one
    // error and change nothing; disabling logs the same text as firing.
    std::thread other([] {
        CEFMainThreadFireEvents();
        DisableCEFMainThreadFireEvents();
        WaitCEFMainThreadWaitEvent();
    });
    other.join();
    EXPECT_FALSE(CEFMainThreadFireEventsDisabled());
    EXPECT_TRUE(trace.Steps().empty());
    std::vector<std::string> expected{"CEF: Wrong CEFMainThreadFireEvents usage",
                                      "CEF: Wrong CEFMainThreadFireEvents usage",
                                      "CEF: Wrong WaitCEFMainThreadWaitEvent usage"};
    if (!MultiThreaded()) {
        // The main thread is the UI thread here: it may wait.
        WaitCEFMainThreadWaitEvent();
    } else {
        WaitCEFMainThreadWaitEvent();
        expected.push_back("CEF: Wrong WaitCEFMainThreadWaitEvent usage");
    }
    EXPECT_EQ(log_->TextsAt(ltError), expected);
    CEFMainThreadFireEvents();
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"run kept", "free kept"}));
}

TEST_P(CEFThreadWorkTest, CookieWaitRefusedOnTheIOThread)
{
    TCEFEvent done;
    std::string message;
    std::pair<std::string*, TCEFEvent*> data{&message, &done};
    auto task = NewIntf<TCEFNotifyEventTask>(
        [](TCefContainer*, void* d) {
            auto* out = static_cast<std::pair<std::string*, TCEFEvent*>*>(d);
            try {
                // The exception is caught inside the task and handed over as text, because the
                // task is called through the library's C interface, which cannot carry C++
                // exceptions.
                CheckNotCEFIOThread();
                *out->first = "not raised";
            } catch (const Exception& e) {
                *out->first = e.Message();
            }
            out->second->SetEvent();
        },
        CefContainer(), &data);
    // An answer of 1 means the task was accepted. After a refusal nobody would signal done, so the
    // ASSERT ends the test before the wait.
    ASSERT_EQ(cef_post_task(kCefIOThread, static_cast<cef_task_t*>(task->Wrap())), 1);
    WaitCEFEvent(&done);
    EXPECT_EQ(message, "Wrong cookie thread usage");
    EXPECT_NO_THROW(CheckNotCEFIOThread());
}

INSTANTIATE_TEST_SUITE_P(LoopModes, CEFThreadWorkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnUIThread" : "MainIsUIThread"; });

// ---------------------------------------------------------------------------

class CEFLoopWorkTest : public TCefLoadedTest
{
};

TEST_F(CEFLoopWorkTest, LoopWorkRunsOncePerPendingRequest)
{
    // The guard puts the real entry point back when the test body ends, before TearDown unloads
    // the library.
    TEntryPointSwap swap(cef_do_message_loop_work, &CountingLoopWork);
    struct Case
    {
        int pending;
        int calls;
        bool answer;
    };
    // With nothing pending the work still runs once, but the answer is false. Otherwise it runs
    // once per request and answers true: 4 requests give 4 calls. Each case leaves the counter at
    // 0 for the next one.
    for (const Case& c : {Case{0, 1, false}, Case{1, 1, true}, Case{4, 4, true}}) {
        SCOPED_TRACE(c.pending);
        for (int i = 0; i < c.pending; ++i)
            IncCEFPendingWork();
        g_loopCalls = 0;
        // Starts as true, so that false afterwards proves the nested call was made and refused.
        g_nestedAnswer = true;
        EXPECT_EQ(DoCEFMessageLoopWork(), c.answer);
        EXPECT_EQ(g_loopCalls, c.calls);
        EXPECT_FALSE(g_nestedAnswer);
        EXPECT_EQ(CEFPendingWork(), 0);
        EXPECT_FALSE(IsCEFMessageLoopWorkRunning());
    }
}

TEST(CEFThreadWorkUnloaded, MainEventWithoutLibraryIsFreedUnrun)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    log->SetDebug(true);
    TTrace trace;
    // With no container to queue it, the event is freed during the call, so its "free" step is
    // already there when posting returns.
    PostCEFMainThreadEvent(New<TNotedEvent>(FakeClient(1), &trace, "orphan"));
    EXPECT_EQ(trace.Steps(), (std::vector<std::string>{"free orphan"}));
    EXPECT_EQ(log->TextsAt(ltDebug), (std::vector<std::string>{"CEF: Add CEF thread event to nil"}));
    // Without a library the waits return at once.
    WaitCEFMainThreadWaitEvent();
    RemoveCEFPendingEvents(FakeClient(1));
    EXPECT_EQ(log->TextsAt(ltError), (std::vector<std::string>{"CEF: CEF not initialized"}));
}
