// The external message pump on the GLib main loop of a test application:
// immediate steps, the capped timer, the idle heartbeat, nested work, the
// terminating application, and the stand-in in pump mode asking for work
// through the browser-process handler.
#include "browser/ChromeMessagePump.h"

#include "CEFTestSupport.h"
#include "TestSupport.h"
#include "base/threads/Timers.h"
#include "browser/CEFAPI.h"
#include "browser/CEFHandlers.h"
#include "browser/CEFStartup.h"
#include "browser/CEFTasks.h"
#include "tests/ui/framework/TestApplication.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <functional>

using namespace qs_test;

namespace {

// The pump with a switch for the tick's work, so that the 33 ms heartbeat
// cannot add steps while a test counts them.
class TTestPump : public TChromeExternalMessagePump
{
    QS_CLASS(TTestPump, TChromeExternalMessagePump)

    bool CanPump() override { return TickWork && TChromeExternalMessagePump::CanPump(); }
    bool TickWork = false;
};

// Non-blocking main-loop iterations within which a queued request must have
// run; a bound only, to end a wait for work that never comes.
constexpr int kIterationsBound = 20;

// The library's work step, counted; a test may add work to it.
std::atomic<int> g_steps{0};
std::function<void()> g_inStep;

void CountingLoopWork()
{
    ++g_steps;
    if (g_inStep)
        g_inStep();
}

// The stand-in loaded, a test application and the process-wide pump, which
// goes before the library and the application.
class TPumpApplicationTest : public TCefLoadedTest
{
protected:
    void SetUp() override
    {
        log_ = New<TCapturingLog>();
        app_ = CreateApplication<TTestApplication>();
        TCefLoadedTest::SetUp();
    }
    void TearDown() override
    {
        ChromeExternalMessagePump = nullptr;
        pump_.reset();
        DrainMainContext();
        TCefLoadedTest::TearDown();
        if (Application)
            FinalizeApplication();
        log_.reset();
    }

    // Runs every source that is ready now; answers how many iterations
    // dispatched something.
    static int DrainMainContext()
    {
        int n = 0;
        while (g_main_context_iteration(nullptr, FALSE))
            ++n;
        return n;
    }

    TOwned<TCapturingLog> log_;
    TTestApplication* app_ = nullptr;
    TOwned<TChromeExternalMessagePump> pump_;
};

// The library's work step counted instead of run.
class ChromeMessagePumpTest : public TPumpApplicationTest
{
protected:
    void SetUp() override
    {
        TPumpApplicationTest::SetUp();
        if (HasFatalFailure())
            return;
        swap_ = std::make_unique<TEntryPointSwap<TCefProc_cef_do_message_loop_work>>(cef_do_message_loop_work,
                                                                                     &CountingLoopWork);
        g_steps = 0;
        g_inStep = nullptr;
    }
    void TearDown() override
    {
        ChromeExternalMessagePump = nullptr;
        pump_.reset();
        DrainMainContext();
        swap_.reset();
        g_inStep = nullptr;
        TPumpApplicationTest::TearDown();
    }

    TTestPump* MakePump()
    {
        pump_ = New<TTestPump>();
        ChromeExternalMessagePump = pump_.get();
        return static_cast<TTestPump*>(pump_.get());
    }
    // Runs the main loop until a timeout of that length has passed.
    static void RunMainLoopFor(uint32_t ms)
    {
        bool passed = false;
        g_timeout_add(
            ms,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &passed);
        while (!passed)
            g_main_context_iteration(nullptr, TRUE);
    }

    std::unique_ptr<TEntryPointSwap<TCefProc_cef_do_message_loop_work>> swap_;
};

TEST_F(ChromeMessagePumpTest, StartsWithTheHeartbeatArmed)
{
    TTestPump* pump = MakePump();
    EXPECT_EQ(33, pump->MaxDelay());
    EXPECT_TRUE(pump->Timer()->Enabled());
    EXPECT_EQ(33u, pump->Timer()->Interval());
    EXPECT_NE(0u, pump->Timer()->SourceId());
    EXPECT_EQ(g_main_context_default(), pump->MainContext());
}

TEST_F(ChromeMessagePumpTest, ScheduleWorkRunsAtOnceOrArmsTheCappedTimer)
{
    struct TCase
    {
        bool ArmedBefore;
        int32_t Delay;
        int Steps; // work steps run by the call itself
        bool ArmedAfter;
        uint32_t Interval; // when armed after
    };
    // clang-format off
    const TCase cases[] = {
        // A step at once; the idle heartbeat comes back at 33 ms.
        {true,  0,          1, true,  33},
        {true,  -5,         1, true,  33},
        {false, 0,          1, true,  33},
        {true,  10,         0, true,  10},
        {false, 10,         0, true,  10},
        {true,  1000,       0, true,  33},
        {true,  33,         0, true,  33},
        {true,  34,         0, true,  33},
        {false, INT32_MAX,  0, true,  33},
    };
    // clang-format on
    for (const TCase& c : cases) {
        TTestPump* pump = MakePump();
        if (!c.ArmedBefore)
            pump->Timer()->SetEnabled(false);
        g_steps = 0;
        pump->ScheduleWork(c.Delay);
        EXPECT_EQ(c.Steps, g_steps.load()) << c.Delay;
        // A step's heartbeat request re-arms the timer at the next iteration.
        DrainMainContext();
        EXPECT_EQ(c.Steps, g_steps.load()) << c.Delay;
        EXPECT_EQ(c.ArmedAfter, pump->Timer()->Enabled()) << c.Delay;
        if (c.ArmedAfter) {
            EXPECT_EQ(c.Interval, pump->Timer()->Interval()) << c.Delay;
        }
        ChromeExternalMessagePump = nullptr;
        pump_.reset();
        DrainMainContext();
    }
}

TEST_F(ChromeMessagePumpTest, LargestDelayLeavesAnArmedTimerAlone)
{
    TTestPump* pump = MakePump();
    pump->ScheduleWork(10);
    const uint32_t source = pump->Timer()->SourceId();
    pump->ScheduleWork(INT32_MAX);
    EXPECT_TRUE(pump->Timer()->Enabled());
    EXPECT_EQ(10u, pump->Timer()->Interval());
    // Not restarted: the same GLib source keeps its due time.
    EXPECT_EQ(source, pump->Timer()->SourceId());
    EXPECT_EQ(0, g_steps.load());
}

TEST_F(ChromeMessagePumpTest, AnIdleStepReArmsTheHeartbeat)
{
    TTestPump* pump = MakePump();
    pump->ScheduleWork(10);
    pump->ScheduleWork(0);
    EXPECT_EQ(1, g_steps.load());
    EXPECT_FALSE(pump->MoreWork());
    // The heartbeat request (the largest delay) waits in the main context
    // and re-arms the timer at the next iteration.
    EXPECT_FALSE(pump->Timer()->Enabled());
    DrainMainContext();
    EXPECT_TRUE(pump->Timer()->Enabled());
    EXPECT_EQ(33u, pump->Timer()->Interval());
    EXPECT_EQ(1, g_steps.load());
}

TEST_F(ChromeMessagePumpTest, WorkAskedForInsideAStepGetsOneImmediateFollowUp)
{
    TTestPump* pump = MakePump();
    int nestedCalls = 0;
    bool nestedAnswer = true;
    bool moreWorkAfterNested = false;
    g_inStep = [&] {
        // A nested loop inside the first step (a modal form) tries a step.
        if (g_steps == 1) {
            nestedAnswer = pump->DoWork();
            moreWorkAfterNested = pump->MoreWork();
            ++nestedCalls;
        }
    };
    pump->DoWorkAndReschedule();
    EXPECT_EQ(1, nestedCalls);
    EXPECT_FALSE(nestedAnswer);
    EXPECT_TRUE(moreWorkAfterNested);
    // The step returned before its follow-up ran: that one waits for the
    // next iteration of the main loop.
    EXPECT_EQ(1, g_steps.load());
    // (Sources of a higher priority, left by earlier tests of the process,
    // may take an iteration first.)
    for (int i = 0; i < kIterationsBound && g_steps.load() < 2; ++i)
        g_main_context_iteration(nullptr, FALSE);
    // Exactly one follow-up, which asked for nothing.
    EXPECT_EQ(2, g_steps.load());
    EXPECT_FALSE(pump->MoreWork());
    DrainMainContext();
    EXPECT_EQ(2, g_steps.load());
    // After the follow-up, the idle heartbeat again.
    EXPECT_TRUE(pump->Timer()->Enabled());
    EXPECT_EQ(33u, pump->Timer()->Interval());
}

TEST_F(ChromeMessagePumpTest, RequestsFromOtherThreadsRunOnTheMainThreadOnly)
{
    TTestPump* pump = MakePump();
    // Whether or not the main thread holds the context (as when it runs the
    // loop), a request of another thread is queued and runs in the main
    // loop, never on the requesting thread.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
    std::thread queued([pump] { pump->InvokeOnMainContext(0); });
    queued.join();
    g_main_context_release(g_main_context_default());
    std::thread free([pump] { pump->InvokeOnMainContext(0); });
    free.join();
    EXPECT_EQ(0, g_steps.load());
    DrainMainContext();
    EXPECT_EQ(2, g_steps.load());

    // Without the process-wide pump a queued request does nothing.
    std::thread late([pump] { pump->InvokeOnMainContext(0); });
    late.join();
    ChromeExternalMessagePump = nullptr;
    DrainMainContext();
    EXPECT_EQ(2, g_steps.load());
}

TEST_F(ChromeMessagePumpTest, TicksOfATerminatingApplicationDoNothing)
{
    // The base pump asks the application.
    pump_ = New<TChromeExternalMessagePump>();
    ChromeExternalMessagePump = pump_.get();
    EXPECT_TRUE(pump_->CanPump());
    app_->Terminate();
    EXPECT_FALSE(pump_->CanPump());
    const uint32_t source = pump_->Timer()->SourceId();
    RunMainLoopFor(150);
    EXPECT_EQ(0, g_steps.load());
    EXPECT_TRUE(pump_->Timer()->Enabled());
    EXPECT_EQ(source, pump_->Timer()->SourceId());
    // Immediate requests still run.
    pump_->ScheduleWork(0);
    EXPECT_EQ(1, g_steps.load());
}

TEST_F(ChromeMessagePumpTest, TicksOfALiveApplicationRunSteps)
{
    pump_ = New<TChromeExternalMessagePump>();
    ChromeExternalMessagePump = pump_.get();
    // The 33 ms timer was armed before the longer timeout, so it is due
    // first however slow the machine is.
    RunMainLoopFor(150);
    EXPECT_GE(g_steps.load(), 1);
}

// The browser-process handler of a test: the library's requests go to the
// pump while it exists, else to the pending-work counter.
class TPumpBrowserProcessHandler : public TCefBrowserProcessHandlerOwn
{
    QS_CLASS(TPumpBrowserProcessHandler, TCefBrowserProcessHandlerOwn)

    void OnRegisterCustomPreferences(cef_preferences_type_t, const TIntf<ICefPreferenceRegistrar>&) override
    {
    }
    void OnContextInitialized() override {}
    void OnBeforeChildProcessLaunch(const TIntf<ICefCommandLine>&) override {}
    void OnScheduleMessagePumpWork(int64 delayMs) override
    {
        ++Requests;
        if (TChromeExternalMessagePump* pump = ChromeExternalMessagePump.load())
            pump->InvokeOnMainContext(static_cast<int32_t>(delayMs));
        else
            IncCEFPendingWork();
    }
    TIntf<ICefClient> GetDefaultClient() override { return nullptr; }

    std::atomic<int> Requests{0};
};

// The stand-in started in pump mode on the test's main thread.
class ChromeMessagePumpStandInTest : public TPumpApplicationTest
{
protected:
    void SetUp() override
    {
        TPumpApplicationTest::SetUp();
        if (HasFatalFailure())
            return;
        handler_ = NewIntf<TPumpBrowserProcessHandler>();
        TAppParams params;
        params.BrowserProcessHandler = TIntf<ICefBrowserProcessHandler>(handler_.Get());
        TOwned<TCefSettingsWrap> settings = TCefSettingsWrap::Create();
        settings->Record()->size = sizeof(cef_settings_t);
        settings->Record()->windowless_rendering_enabled = 1;
        settings->Record()->multi_threaded_message_loop = 0;
        settings->Record()->external_message_pump = 1;
        settings->Record()->command_line_args_disabled = 1;
        pump_ = New<TChromeExternalMessagePump>();
        ChromeExternalMessagePump = pump_.get();
        ASSERT_TRUE(CefInitialize(cef_main_args_t{}, settings.get(), NewIntf<TCefAppImp>(params), nullptr));
        started_ = true;
    }
    void TearDown() override
    {
        if (started_) {
            CefShutdown();
            ExpectStandInBooksBalanced();
        }
        handler_.Reset();
        TPumpApplicationTest::TearDown();
    }

    TIntf<TPumpBrowserProcessHandler> handler_;
    bool started_ = false;
};

struct TTaskRun
{
    std::atomic<int> Runs{0};
    std::atomic<bool> OnMainThread{false};
};

void CountTask(TCefContainer*, void* data)
{
    auto* run = static_cast<TTaskRun*>(data);
    run->OnMainThread = CurrentThreadId() == MainThreadId();
    ++run->Runs;
}

TEST_F(ChromeMessagePumpStandInTest, LibraryTasksRunOnTheMainThreadThroughThePump)
{
    // Posted on the main thread: the request runs a step at the next
    // iteration of the main loop, not inside the post.
    TTaskRun now;
    TIntf<TCEFNotifyEventTask> task = NewIntf<TCEFNotifyEventTask>(&CountTask, CefContainer(), &now);
    ASSERT_TRUE(cef_post_task(kCefUIThread, static_cast<cef_task_t*>(task->Wrap())));
    EXPECT_GE(handler_->Requests.load(), 1);
    EXPECT_EQ(0, now.Runs.load());
    for (int i = 0; i < kIterationsBound && now.Runs.load() == 0; ++i)
        g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(1, now.Runs.load());
    EXPECT_TRUE(now.OnMainThread.load());

    // Posted from another thread with a delay: the capped timer or the
    // heartbeat brings it, on the main thread.
    TTaskRun later;
    TIntf<TCEFNotifyEventTask> delayed = NewIntf<TCEFNotifyEventTask>(&CountTask, CefContainer(), &later);
    std::thread poster([&] {
        EXPECT_TRUE(cef_post_delayed_task(kCefUIThread, static_cast<cef_task_t*>(delayed->Wrap()), 50));
    });
    poster.join();
    while (later.Runs.load() == 0)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(1, later.Runs.load());
    EXPECT_TRUE(later.OnMainThread.load());
}

} // namespace
