#include "base/threads/Threads.h"

#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Helpers

constexpr uint32_t kLongWait = 30000; // ms; only reached when something is broken
// The Error line of a TLambdaThread killed after 50 ms.
const std::string kLambdaKilled = "TLambdaThread: Thread killed: it did not end within 50 ms";

using qs_test::TCapturingLog;
using qs_test::WaitUntil;

class ThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override { log = New<TCapturingLog>(); }
    void TearDown() override { log.reset(); }

    TOwned<TCapturingLog> log;
};

// A worker whose Execute runs the given function.
class TLambdaThread : public TThreadEx
{
    QS_CLASS(TLambdaThread, TThreadEx)

    template <class F>
    TLambdaThread(bool suspended, uint32_t destroyTimeout, F body)
        : TThreadEx(suspended, destroyTimeout), body_(std::move(body))
    {
    }

    using TThreadEx::Sleep;

protected:
    void Execute() override { body_(this); }

private:
    std::function<void(TLambdaThread*)> body_;
};

template <class F>
TOwned<TLambdaThread> StartWorker(F body, uint32_t destroyTimeout = kLongWait, bool suspended = false)
{
    return New<TLambdaThread>(suspended, destroyTimeout,
                              std::function<void(TLambdaThread*)>(std::move(body)));
}

// ---------------------------------------------------------------------------
// Sleeping, waking and ending

TEST_F(ThreadsTest, WorkerSleepingInALoopEndsWhenFreed)
{
    std::atomic<int> passes{0};
    std::atomic<bool> leftLoop{false};
    auto t = StartWorker([&](TLambdaThread* self) {
        while (self->Sleep(30000))
            ++passes;
        leftLoop = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return t->WakeUpEvent()->WaiterCount() == 1; }));

    const auto start = std::chrono::steady_clock::now();
    t.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // WakeUp ended the wait; neither the 30 s pause nor the kill was needed.
    // The bound is far below the pause and far above any scheduling delay.
    EXPECT_TRUE(leftLoop);
    EXPECT_EQ(passes.load(), 0);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ThreadsTest, SleepAnswersFalseAtOnceAfterTerminateAndTrueAfterWakeUp)
{
    TOwned<TEvent> go = New<TEvent>();
    std::vector<bool> answers;
    auto t = StartWorker([&](TLambdaThread* self) {
        answers.push_back(self->Sleep(kLongWait));                        // ended by WakeUp
        answers.push_back(self->WakeUpEvent()->WaitFor(0) == wrSignaled); // reset by Sleep
        go->WaitFor(kLongWait);
        answers.push_back(self->Sleep(kLongWait)); // terminated before: at once
    });
    ASSERT_TRUE(WaitUntil([&] { return t->WakeUpEvent()->WaiterCount() == 1; }));
    t->WakeUp();
    ASSERT_TRUE(WaitUntil([&] { return go->WaiterCount() == 1; }));
    t->Terminate(); // no WakeUp: only the flag can end the last Sleep
    go->SetEvent();
    ASSERT_TRUE(t->WaitForDone(kLongWait));
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(t->Finished() || WaitUntil([&] { return t->Finished(); }));
}

TEST_F(ThreadsTest, ExceptionInExecuteEndsTheThreadAndIsKept)
{
    auto t = StartWorker([](TLambdaThread*) { throw EArgumentError("worker failed"); });
    ASSERT_TRUE(t->WaitForDone(kLongWait));
    ASSERT_TRUE(WaitUntil([&] { return t->Finished(); }));
    ASSERT_TRUE(t->FatalException());
    EXPECT_EQ(ExceptionClassName(t->FatalException()), "EArgumentError");
    EXPECT_EQ(ExceptionMessage(t->FatalException()), "worker failed");
    t.reset();
    // Neither logged nor handed to the unhandled-exception hook.
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ThreadsTest, TerminateAndWaitAndWaitForDone)
{
    auto t = StartWorker([](TLambdaThread* self) {
        while (self->Sleep(kLongWait)) {
        }
    });
    EXPECT_FALSE(t->WaitForDone(10));
    EXPECT_TRUE(t->TerminateAndWait(kLongWait));
    EXPECT_TRUE(t->DoneEvent()->WaitFor(0) == wrSignaled);
    ASSERT_TRUE(WaitUntil([&] { return t->Finished(); }));
    EXPECT_TRUE(t->TerminateAndWait(0)); // finished: at once
    EXPECT_FALSE(t->FatalException());
}

// ---------------------------------------------------------------------------
// Starting

TEST_F(ThreadsTest, SuspendedThreadRunsExecuteOnlyAfterStart)
{
    std::atomic<int> runs{0};
    auto t = StartWorker([&](TLambdaThread*) { ++runs; }, kLongWait, true);
    EXPECT_TRUE(t->Suspended());
    EXPECT_NE(t->Handle(), pthread_t());
    // The thread is waiting to be started.
    ASSERT_TRUE(WaitUntil([&] { return t->StartEvent()->WaiterCount() == 1; }));
    EXPECT_EQ(runs, 0);

    t->Start();
    EXPECT_FALSE(t->Suspended());
    ASSERT_TRUE(t->WaitForDone(kLongWait));
    EXPECT_EQ(runs, 1);

    try {
        t->Start();
        FAIL() << "Start on a started thread";
    } catch (const EThread& e) {
        EXPECT_STREQ(e.what(), "Cannot call Start on a running or suspended thread");
    }
}

TEST_F(ThreadsTest, StartOnARunningThreadRaises)
{
    auto t = StartWorker([](TLambdaThread* self) {
        while (self->Sleep(kLongWait)) {
        }
    });
    EXPECT_THROW(t->Start(), EThread);
}

TEST_F(ThreadsTest, ThreadNeverStartedIsKilledAfterTheTimeoutWithoutExecute)
{
    std::atomic<int> runs{0};
    auto t = StartWorker([&](TLambdaThread*) { ++runs; }, 50, true);
    ASSERT_TRUE(WaitUntil([&] { return t->StartEvent()->WaiterCount() == 1; }));
    t.reset();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log->TextsAt(ltError), std::vector<std::string>{kLambdaKilled});
}

// ---------------------------------------------------------------------------
// Killing

TEST_F(ThreadsTest, WorkerIgnoringTerminationIsCancelledAfterDestroyTimeout)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> unwound{false};
    struct TUnwindProbe
    {
        std::atomic<bool>* flag;
        ~TUnwindProbe() { *flag = true; }
    };
    const int leakedBefore = TBaseThread::LeakedThreadCount();
    auto t = StartWorker(
        [&](TLambdaThread*) {
            TUnwindProbe probe{&unwound};
            inside = true;
            for (;;)
                ::usleep(1000); // a cancellation point; Terminated never read
        },
        50);
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    t.reset();
    // The cancellation unwound Execute (destructors ran) and the object was freed.
    EXPECT_TRUE(unwound);
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), leakedBefore);
    EXPECT_EQ(log->TextsAt(ltError), std::vector<std::string>{kLambdaKilled});
}

std::atomic<bool> g_releaseBusy{false};

// Busy without any cancellation point; uses its own member until released.
class TBusyThread : public TThreadEx
{
    QS_CLASS(TBusyThread, TThreadEx)

    TBusyThread() : TThreadEx(false, 50), done_(New<TEvent>()) {}
    std::atomic<bool> Inside{false};
    // Set by the test before it releases the loop.
    TEvent* leftLoop_ = nullptr;

protected:
    void Execute() override
    {
        Inside = true;
        uint64_t spins = 0;
        while (!g_releaseBusy.load(std::memory_order_relaxed))
            ++spins;
        counter_ = spins; // the object must still exist here
        done_->SetEvent();
        leftLoop_->SetEvent();
    }

private:
    TOwned<TEvent> done_;
    uint64_t counter_ = 0;
};

TEST_F(ThreadsTest, BusyWorkerIsAbandonedAndLeakedWhenTheKillCannotEndIt)
{
    g_releaseBusy = false;
    TOwned<TEvent> leftLoop = New<TEvent>();
    const int leakedBefore = TBaseThread::LeakedThreadCount();
    TOwned<TBusyThread> t = New<TBusyThread>();
    t->leftLoop_ = leftLoop.get();
    ASSERT_TRUE(WaitUntil([&] { return t->Inside.load(); }));

    t.reset(); // returns after DestroyTimeout and the bounded join
    EXPECT_EQ(TBaseThread::LeakedThreadCount(), leakedBefore + 1);
    const auto lines = log->TextsAt(ltError);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TBusyThread: Thread killed: it did not end within 50 ms");
    EXPECT_EQ(lines[1].rfind("TBusyThread: ", 0), 0u) << lines[1];

    // Released, the abandoned thread still finds its object intact.
    g_releaseBusy = true;
    EXPECT_EQ(leftLoop->WaitFor(kLongWait), wrSignaled);
}

// ---------------------------------------------------------------------------
// A kill never ends the process
//
// Each case runs in a process of its own (the child's exit code 0 means every
// check held; it prints what did not): a kill unwinding through a catch (...)
// that swallows it, or out of a noexcept frame, aborts the whole process.

// Runs check in a fresh copy of the test program.
#define EXPECT_IN_CHILD_PROCESS(check)                                                                       \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(_exit((check)() ? 0 : 1), ::testing::ExitedWithCode(0), "");                             \
    } while (0)

bool Check(bool condition, const std::string& what)
{
    if (!condition)
        fprintf(stderr, "failed: %s\n", what.c_str());
    return condition;
}

// An object whose BeforeDestruction waits (at a cancellation point) until it
// is released.
class TSlowToFree : public TObject
{
    QS_CLASS(TSlowToFree, TObject)

    TSlowToFree(TEvent* entered, TEvent* release, std::atomic<bool>* freed)
        : entered_(entered), release_(release), freed_(freed)
    {
    }
    ~TSlowToFree() override { *freed_ = true; }
    void BeforeDestruction() override
    {
        entered_->SetEvent();
        release_->WaitFor(kLongWait);
    }

private:
    TEvent* entered_;
    TEvent* release_;
    std::atomic<bool>* freed_;
};

// Where the kill finds the worker.
enum TKillPlace {
    kpOwnedReset, // TOwned frees an object (TObjectDeleter)
    kpFree,       // Free frees an object
    kpCatchAll,   // waiting in a try whose catch (...) lets the kill through
};

struct TKillCase
{
    TKillPlace Place;
    const char* Name;
    // Whether the worker's work goes on to its end (a free is not cut).
    bool FreeCompletes;
};

class ThreadKillTest : public ThreadsTest, public ::testing::WithParamInterface<TKillCase>
{
};

// The worker's part of each case; `entered` is set once the kill may come.
void RunKillPlace(TKillPlace place, TEvent* entered, TEvent* release, std::atomic<bool>* freed)
{
    switch (place) {
    case kpOwnedReset: {
        TOwned<TSlowToFree> object = New<TSlowToFree>(entered, release, freed);
        object.reset();
        break;
    }
    case kpFree:
        Free(New<TSlowToFree>(entered, release, freed).release());
        break;
    case kpCatchAll:
        try {
            entered->SetEvent();
            release->WaitFor(kLongWait);
        } catch (...) {
            RethrowIfThreadKill();
        }
        break;
    }
}

TEST_P(ThreadKillTest, KilledWorkerEndsAndTheProcessGoesOn)
{
    const TKillCase c = GetParam();
    EXPECT_IN_CHILD_PROCESS(([&] {
        TOwned<TEvent> entered = New<TEvent>();
        TOwned<TEvent> release = New<TEvent>();
        std::atomic<bool> freed{false};
        std::atomic<bool> pastTheKill{false};
        const int leakedBefore = TBaseThread::LeakedThreadCount();
        auto t = StartWorker(
            [&](TLambdaThread*) {
                RunKillPlace(c.Place, entered.get(), release.get(), &freed);
                for (int i = 0; i < 1000; ++i)
                    ::usleep(1000); // where a kill held off meanwhile acts
                pastTheKill = true;
            },
            50);
        if (!Check(entered->WaitFor(kLongWait) == wrSignaled, "the worker reached the place"))
            return false;
        // Released once the kill came, well within the owner's join.
        std::thread releaser([&] {
            WaitUntil([&] { return log->CountStartingWith(ltError, kLambdaKilled) > 0; });
            release->SetEvent();
        });
        t.reset();
        releaser.join();
        bool ok = Check(log->CountStartingWith(ltError, kLambdaKilled) >= 1, "the kill is logged");
        ok &= Check(freed.load() == c.FreeCompletes, "the free ran to its end");
        ok &= Check(!pastTheKill, "the kill ended the worker");
        ok &= Check(TBaseThread::LeakedThreadCount() == leakedBefore, "the worker's object was freed");
        return ok;
    }));
}

INSTANTIATE_TEST_SUITE_P(Places, ThreadKillTest,
                         ::testing::Values(TKillCase{kpOwnedReset, "OwnedReset", true},
                                           TKillCase{kpFree, "Free", true},
                                           TKillCase{kpCatchAll, "CatchAll", false}),
                         [](const ::testing::TestParamInfo<TKillCase>& info) { return info.param.Name; });

// A worker that owns a worker and frees it at its end.
class TOuterThread : public TLambdaThread
{
    QS_CLASS(TOuterThread, TLambdaThread)
    using TLambdaThread::TLambdaThread;
};

// A worker that never reads Terminated.
class TInnerThread : public TLambdaThread
{
    QS_CLASS(TInnerThread, TLambdaThread)
    using TLambdaThread::TLambdaThread;
};

TEST_F(ThreadsTest, OwnerWaitsWhileItsWorkerStopsWorkersOfItsOwn)
{
    EXPECT_IN_CHILD_PROCESS(([&] {
        std::atomic<bool> innerRuns{false};
        std::atomic<bool> outerEnded{false};
        const int leakedBefore = TBaseThread::LeakedThreadCount();
        // The outer worker's time-out is shorter than its inner worker's.
        TOwned<TOuterThread> outer =
            New<TOuterThread>(false, 50, std::function<void(TLambdaThread*)>([&](TLambdaThread* self) {
                                  TOwned<TInnerThread> inner = New<TInnerThread>(
                                      false, 300, std::function<void(TLambdaThread*)>([&](TLambdaThread*) {
                                          innerRuns = true;
                                          for (;;)
                                              ::usleep(1000);
                                      }));
                                  while (self->Sleep(kLongWait)) {
                                  }
                                  inner.reset();
                                  outerEnded = true;
                              }));
        if (!Check(WaitUntil([&] { return innerRuns.load(); }), "the inner worker runs"))
            return false;
        outer.reset();
        bool ok = Check(outerEnded, "the outer worker ran to its end");
        ok &= Check(log->TextsAt(ltError) ==
                        std::vector<std::string>{"TInnerThread: Thread killed: it did not end within 300 ms"},
                    "only the inner worker was killed");
        ok &= Check(TBaseThread::LeakedThreadCount() == leakedBefore, "both objects were freed");
        return ok;
    }));
}

// ---------------------------------------------------------------------------
// Destruction order and self-freeing

// Its Execute works on members of the derived class until terminated.
class TMemberThread : public TThreadEx
{
    QS_CLASS(TMemberThread, TThreadEx)

    TMemberThread() : TThreadEx(false, kLongWait) {}
    std::atomic<bool> Working{false};

protected:
    void Execute() override
    {
        while (!Terminated()) {
            items_.push_back(std::string(64, 'x'));
            if (items_.size() > 100)
                items_.clear();
            Working = true;
            std::this_thread::yield();
        }
        items_.push_back("last use after the terminate request");
    }

private:
    std::vector<std::string> items_;
};

TEST_F(ThreadsTest, DerivedMembersOutliveExecuteWhenFreed)
{
    for (int i = 0; i < 20; ++i) {
        TOwned<TMemberThread> t = New<TMemberThread>();
        ASSERT_TRUE(WaitUntil([&] { return t->Working.load(); }));
        t.reset(); // ASan reports any use of items_ after its destruction
    }
    EXPECT_TRUE(log->Lines().empty());
}

TEST_F(ThreadsTest, PlainDeleteAlsoStopsTheThreadFirst)
{
    TMemberThread* t = New<TMemberThread>().release();
    ASSERT_TRUE(WaitUntil([&] { return t->Working.load(); }));
    delete static_cast<TObject*>(t);
    EXPECT_TRUE(log->Lines().empty());
}

TOwned<TEvent> g_selfFreed;

class TSelfFreeingThread : public TThreadEx
{
    QS_CLASS(TSelfFreeingThread, TThreadEx)

    TSelfFreeingThread() : TThreadEx(false, kLongWait) { SetFreeOnTerminate(true); }
    ~TSelfFreeingThread() override { g_selfFreed->SetEvent(); }

protected:
    void Execute() override { SetReturnValue(7); }
};

TEST_F(ThreadsTest, ThreadWithFreeOnTerminateFreesItself)
{
    g_selfFreed = New<TEvent>();
    New<TSelfFreeingThread>().release(); // the thread owns itself
    EXPECT_EQ(g_selfFreed->WaitFor(kLongWait), wrSignaled);
    g_selfFreed.reset();
    EXPECT_TRUE(log->Lines().empty());
}

// TBaseThread waits for its worker without a time limit.
class TPlainThread : public TBaseThread
{
    QS_CLASS(TPlainThread, TBaseThread)

    TPlainThread() : TBaseThread(false) {}
    std::atomic<bool> Running{false};
    std::atomic<bool>* Ended = nullptr;

protected:
    void Execute() override
    {
        Running = true;
        while (!Terminated())
            std::this_thread::yield();
        *Ended = true;
    }
};

TEST_F(ThreadsTest, BaseThreadWaitsForTheEndOfExecute)
{
    std::atomic<bool> ended{false};
    TOwned<TPlainThread> t = New<TPlainThread>();
    t->Ended = &ended;
    ASSERT_TRUE(WaitUntil([&] { return t->Running.load(); }));
    t.reset();
    EXPECT_TRUE(ended);
}

} // namespace
