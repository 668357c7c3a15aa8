// The application object on the test display: start and shutdown, the tick
// on a stepped clock, the main loop, thread events, DPI, monitors, hints and
// autostart.
#include "ui/framework/app/Application.h"

#include "base/core/Exceptions.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/framework/RecordedUris.h"
#include "tests/ui/framework/SteppedClock.h"
#include "tests/ui/framework/TestApplication.h"
#include "tests/ui/gfx/OwnProcess.h"
#include "ui/framework/app/CallbackGuard.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/Monitors.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/FontsLibrary.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <string>
#include <vector>

namespace {

using qs_test::kSteppedClockBaseMs;
using qs_test::RecordTarget;
using qs_test::ShownTargets;
using qs_test::SteppedClockMs;
using qs_test::SteppedClockSource;
using qs_test::Trace;
using qs_test::TTestApplication;
using qs_test::TTestOptions;
using qs_test::TTestSkinLibrary;

// One application per test on the stepped clock, with a capturing log; the
// application is finalized as the program does.
class ApplicationTest : public ::testing::Test
{
protected:
    // Trace, ShownTargets and the stepped clock are globals that outlive a test, so they are reset
    // before anything can write to them. The clock source has to be in place before
    // UpdateProcessClock, or the first reading would come from the real clock. From here on the
    // time stands at kSteppedClockBaseMs + 1000 until a test adds to it.
    void SetUp() override
    {
        Trace.clear();
        ShownTargets.clear();
        SteppedClockMs() = 1000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        log_ = New<qs_test::TCapturingLog>();
        // Several tests look up ltDebug lines, so debug output is switched on before an
        // application starts to log.
        log_->SetDebug(true);
    }
    void TearDown() override
    {
        // A test may have finalized the application itself, or its constructor may have raised, so
        // the global decides. This comes before the clock and the log are given up, because the
        // shutdown still writes log lines.
        if (Application)
            FinalizeApplication();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        log_.reset();
    }
    // Hands back a plain pointer that the caller must not delete. The object lives until
    // FinalizeApplication, called by the test or by TearDown, and the pointer is dangling after
    // that.
    TTestApplication* Start(TTestOptions options = {})
    {
        return CreateApplication<TTestApplication>(std::move(options));
    }
    // Compares the whole text of a line. Tests that know just its beginning use CountStartingWith
    // instead.
    bool Logged(TLogType level, const std::string& text)
    {
        for (const std::string& t : log_->TextsAt(level))
            if (t == text)
                return true;
        return false;
    }
    TOwned<qs_test::TCapturingLog> log_;
};

TEST_F(ApplicationTest, StartMakesTheLibraryAfterItsHookAndFinalizeFreesInOrder)
{
    TTestApplication* app = Start({.CustomSkinPath = u"custom.xml"});
    EXPECT_EQ(Application, app);
    // The hook's entry stands before the library's, so code in the hook runs while there is no
    // skin library yet.
    EXPECT_EQ(Trace, (std::vector<std::string>{"before library", "library made"}));
    // SkinLibrary is a global of a more general type. The cast proves that the test's own library
    // was made and gives access to the path it received.
    auto* library = dynamic_cast<TTestSkinLibrary*>(SkinLibrary);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Path, u"custom.xml");
    // The process id makes the id differ between running programs, while two applications made one
    // after the other in one process share it.
    EXPECT_EQ(app->ApplicationId(), "org.qd.pid" + std::to_string(::getpid()));
    EXPECT_NE(app->GtkApp(), nullptr);
    EXPECT_EQ(app->LaunchName(), GetExeFileName());
    EXPECT_NE(GetTimerPool45(), nullptr);
    ASSERT_NE(app->TickTimer(), nullptr);
    EXPECT_TRUE(app->TickTimer()->Enabled());
    EXPECT_EQ(app->TickTimer()->Interval(), 16u);
    EXPECT_NE(app->TickTimer()->SourceId(), 0u);
    // The stepped clock stands still during construction, so the creation time is exactly the
    // reading taken in SetUp.
    EXPECT_EQ(app->CreationTime(), kSteppedClockBaseMs + 1000);
    EXPECT_EQ(app->RunState(), TApplication::rsCreated);
    EXPECT_TRUE(Logged(ltDebug, "SApplication: Application start"));
    EXPECT_TRUE(Logged(ltDebug, "SApplication: Launch name: " + StrToUtf8(GetExeFileName())));

    FinalizeApplication();
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(SkinLibrary, nullptr);
    EXPECT_EQ(GetTimerPool45(), nullptr);
    // Trace was not cleared since the start, so this is the order of a whole life: the library is
    // freed after the destroy hook, which can therefore still use it.
    EXPECT_EQ(Trace, (std::vector<std::string>{"before library", "library made", "before destroy",
                                               "library freed"}));
    EXPECT_TRUE(Logged(ltDebug, "SApplication: Application Finish"));
}

TEST_F(ApplicationTest, FinalizeEndsTheGtkApplicationSoALaterOneRegistersTheIdAgain)
{
    // The id names the process, so a second application made after the
    // first was finalized (as the tests of one program do) registers the
    // same id: the first must have let go of it, without GLib's complaint
    // about an application that never left the bus (said once a process,
    // hence a process of its own).
    EXPECT_IN_OWN_PROCESS([this] {
        // The counter is passed to the log handler as user data, because a GLib callback is a
        // plain function pointer and its lambda cannot capture.
        int gioWarnings = 0;
        const guint handler = g_log_set_handler(
            "GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
                std::cerr << "GIO: " << message << std::endl;
                ++*static_cast<int*>(count);
            },
            &gioWarnings);
        bool ok = true;
        // One round would prove nothing about the id. The second registers the id that the first
        // has used.
        for (int round = 0; round < 2; ++round) {
            const std::string at = " (round " + std::to_string(round) + ")";
            TTestApplication* app = Start();
            GApplication* gtkApp = G_APPLICATION(app->GtkApp());
            // The &= does not short-circuit, so later checks still run and report after one has
            // failed.
            ok &= qs_test::Check(gtkApp && g_application_get_is_registered(gtkApp), "registered" + at);
            // GObject sets gtkApp to null when the object is disposed. A null pointer after
            // FinalizeApplication therefore shows that the GTK application is gone, whereas
            // comparing the old address would show nothing.
            g_object_add_weak_pointer(G_OBJECT(gtkApp), reinterpret_cast<gpointer*>(&gtkApp));
            FinalizeApplication();
            ok &= qs_test::Check(gtkApp == nullptr, "the GTK application went with the application" + at);
        }
        // The handler holds the address of the local counter, so it has to go before this lambda
        // returns.
        g_log_remove_handler("GLib-GIO", handler);
        ok &= qs_test::Check(gioWarnings == 0, "no GIO warning");
        ok &= qs_test::Check(log_->TextsAt(ltError).empty(), "no error logged");
        return ok;
    });
}

TEST_F(ApplicationTest, TickRunsThePassAtMostEverySixteenMsUnlessForced)
{
    // The passes fall at 1000, 1005 and 1021 on the stepped clock. The tick at 1005 is refused at
    // first, being 5 ms after the last one, and then runs because it is forced. The forced pass
    // restarts the wait, so the next unforced one is due at 1005 + 16 = 1021.
    TTestApplication* app = Start();
    app->Tick(false);
    EXPECT_EQ(app->Passes, 1);
    SteppedClockMs() += 5;
    app->Tick(false);
    EXPECT_EQ(app->Passes, 1);
    // A refused tick still refreshes the process clock, so code that reads the time between passes
    // does not see a stale value.
    EXPECT_EQ(ProcessClockMs(), kSteppedClockBaseMs + 1005);
    app->Tick(true);
    EXPECT_EQ(app->Passes, 2);
    EXPECT_EQ(app->LastTickTime(), kSteppedClockBaseMs + 1005);
    SteppedClockMs() += 16;
    app->Tick(false);
    EXPECT_EQ(app->Passes, 3);
}

TEST_F(ApplicationTest, OnlyAForwardJumpOfFiveMinutesOrMoreIsReported)
{
    struct TCase
    {
        int64_t Step;
        std::vector<int64_t> Expected;
    };
    // The limit is 5 * 60 * 1000 = 300000 ms and belongs to the reported range. One millisecond
    // less is silent, and so is a step of the same size backward.
    const TCase cases[] = {
        {300000, {300000}},
        {299999, {}},
        {-300000, {}},
    };
    TTestApplication* app = Start();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Step);
        app->Jumps.clear();
        // This first expiry records the reading that the next one is measured against. The clock
        // has not moved since the previous case ended, so it adds no jump of its own and the cases
        // stay independent.
        app->TickTimerExpired();
        SteppedClockMs() += c.Step;
        app->TickTimerExpired();
        EXPECT_EQ(app->Jumps, c.Expected);
    }
}

TEST_F(ApplicationTest, RunEndsOnTerminateAndReturnsAtOnceWhenAlreadyTerminated)
{
    TTestApplication* app = Start();
    // Run blocks, so the source that ends it must be queued beforehand. It fires from inside the
    // loop, and the second Terminate checks that a repeated request does no harm.
    g_idle_add(
        [](gpointer) -> gboolean {
            Application->Terminate();
            Application->Terminate();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    app->Run();
    EXPECT_TRUE(app->Terminated());
    EXPECT_EQ(app->RunStartTime(), kSteppedClockBaseMs + 1000);
    EXPECT_FALSE(Logged(ltMessage, "SApplication: Already terminated"));

    // Terminated stays set after the loop has ended. A second Run must see that and return, since
    // no source is left here that would end another loop.
    app->Run();
    EXPECT_TRUE(Logged(ltMessage, "SApplication: Already terminated"));
}

// A C++ exception must not unwind through GLib's C frames. GuardCallback catches it and keeps it,
// and the code that runs the loop raises it again once GLib has returned.
gboolean RaiseInCallback(gpointer)
{
    GuardCallback([] { throw Exception("raised in a callback"); });
    return G_SOURCE_REMOVE;
}

TEST_F(ApplicationTest, ExceptionOfAGuardedCallbackReachesTheCallerOfTheLoop)
{
    TTestApplication* app = Start();
    g_idle_add(&RaiseInCallback, nullptr);
    try {
        app->Run();
        // Without this line a Run that swallowed the exception would pass the test unnoticed.
        ADD_FAILURE() << "Run returned normally";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "raised in a callback");
    }
    // The loop was left because of the exception and not through Terminate, so the application
    // still counts as running and can process messages below.
    EXPECT_FALSE(app->Terminated());
    EXPECT_FALSE(HasCallbackException());

    // The high priority puts this source ahead of idle work, so the single ProcessMessages call
    // dispatches it.
    g_idle_add_full(G_PRIORITY_HIGH, &RaiseInCallback, nullptr, nullptr);
    EXPECT_THROW(app->ProcessMessages(true), Exception);
    // Raising the exception again also clears the kept one. If it stayed, the next run of the loop
    // would raise it a second time.
    EXPECT_FALSE(HasCallbackException());
}

TEST_F(ApplicationTest, PendingMessagesStopOneAfterTheCount)
{
    TTestApplication* app = Start();
    // Sources left over from the start would use up some of the counted iterations, so they are
    // drained first.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    // One event per iteration: the source runs alone at its priority, once
    // per dispatch, five times in all.
    static int handled;
    // Static, so that a lambda without captures can reach it. A static keeps its value when the
    // test is repeated in one process, hence the reset.
    handled = 0;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean { return ++handled < 5 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }, nullptr,
        nullptr);
    // The count is checked after an event has been handled and must be exceeded, so a count of 1
    // handles two events. The count of 2 below handles three more, 2 + 3 = 5, and the fifth
    // dispatch removes the source.
    EXPECT_TRUE(app->ProcessPendingMessages(0, 1));
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(app->ProcessPendingMessages(0, 2));
    EXPECT_EQ(handled, 5);
}

TEST_F(ApplicationTest, DelayedCommandWaitsWhileTheApplicationIsNotAlive)
{
    TTestApplication* app = Start();
    // While the application is not alive, a delayed command goes back to waiting instead of being
    // run or dropped, so both events are still queued after a round of processing.
    app->Alive = false;
    app->ThreadEventManager()->Post(New<TDelayedProcessCommandEvent>(u"open", 9));
    app->ThreadEventManager()->Post(New<TDelayedProcessCommandEvent>(u"raise", 9));
    app->ProcessThreadEvents();
    EXPECT_TRUE(app->Commands.empty());
    EXPECT_TRUE(app->ThreadEventManager()->HasEventOfClass<TDelayedProcessCommandEvent>());

    app->Alive = true;
    // The first command is recorded. The second fails, and its exception is logged once and does
    // not leave ProcessThreadEvents, so one bad command cannot stop the processing. Both events
    // are gone afterwards, the failed one included, and are not tried again.
    EXPECT_NO_THROW(app->ProcessThreadEvents());
    EXPECT_EQ(app->Commands, std::vector<std::string>{"open/9"});
    EXPECT_FALSE(app->ThreadEventManager()->HasEventOfClass<TDelayedProcessCommandEvent>());
    EXPECT_EQ(log_->CountStartingWith(ltException, "command failed"), 1);
}

TEST_F(ApplicationTest, PostedUrlOpensWhenTheEventsAreProcessed)
{
    TTestApplication* app = Start();
    // The handler is global to the process, so the previous one is kept and put back at the end of
    // the test.
    const TUriHandler previous = SetUriHandler(&RecordTarget);
    // With true the address is posted as an event and nothing is shown until the events are
    // processed. With false, further down, the handler is called before OpenUrl returns.
    EXPECT_TRUE(app->OpenUrl(u"https://example.test/posted", true));
    EXPECT_TRUE(ShownTargets.empty());
    EXPECT_TRUE(app->ThreadEventManager()->HasEventOfClass<TOpenUnicodeUrlEvent>());
    app->ProcessThreadEvents();
    EXPECT_EQ(ShownTargets, std::vector<std::string>{"https://example.test/posted"});

    EXPECT_TRUE(app->OpenUrl(u"https://example.test/now", false));
    EXPECT_EQ(ShownTargets.back(), "https://example.test/now");
    EXPECT_TRUE(Logged(ltMessage, "TTestApplication OpenUnicodeUrl https://example.test/now"));
    SetUriHandler(previous);
}

TEST_F(ApplicationTest, ScreenDpiGoesThroughAdjustDpiAndBelowBaseBecomesNone)
{
    // The test display's resolution, as the application reads it.
    ASSERT_TRUE(InitGdkBackend());
    // Rounded to a whole number here so that the expected values can be compared exactly with the
    // application's.
    const int32_t resolution =
        static_cast<int32_t>(std::lround(gdk_screen_get_resolution(gdk_screen_get_default())));
    // Below 96 the case of 100 percent would itself fall under the base and give 0, so the table
    // holds from 96 upwards.
    ASSERT_GE(resolution, 96);
    struct TCase
    {
        bool Uses;
        int32_t Percent;
        int32_t Expected;
        bool Adjusted;
    };
    // With a resolution of 96, 150 percent gives 96 * 150 / 100 = 144. At 50 percent the result is
    // 48, which is below the base of 96 and becomes 0. An application that does not use the screen
    // resolution gets 0 without AdjustDpi being asked.
    const TCase cases[] = {
        {false, 150, 0, false},
        {true, 100, resolution, true},
        {true, 150, resolution * 150 / 100, true},
        {true, 50, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Percent);
        // The options are fixed when the application is made, so each case starts a new one and
        // finalizes it before the next.
        TTestApplication* app =
            Start({.UsesScreenResolution = c.Uses, .DpiPercent = c.Percent, .CustomSkinPath = {}});
        EXPECT_EQ(app->ScreenDpi(), c.Expected);
        ASSERT_EQ(app->AdjustCalls.size(), c.Adjusted ? 1u : 0u);
        if (c.Adjusted) {
            EXPECT_EQ(app->AdjustCalls[0].Dpi, resolution);
            EXPECT_EQ(app->AdjustCalls[0].BaseDpi, 96);
            EXPECT_EQ(app->AdjustCalls[0].WorkArea, GetMonitorArea(TPoint{0, 0}, 1, 0));
        }
        FinalizeApplication();
    }
}

// Two monitors side by side, the second one primary.
class TTwoMonitors : public TMonitorSource
{
public:
    // Each entry holds the full geometry and then the work area, as left, top, right and bottom.
    // The second monitor is 1280 wide, and its work area begins 24 pixels below its top.
    std::vector<TMonitorInfo> GetMonitors() override
    {
        return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 24, 3200, 1024}}};
    }
    // Counts from zero, so 1 is the monitor on the right. A reader that took the first entry by
    // habit would return the wrong rectangles.
    int32_t PrimaryMonitor() override { return 1; }
};

TEST_F(ApplicationTest, MonitorsChangedMakesTheNextTickReadTheMonitorsAgain)
{
    TTestApplication* app = Start();
    EXPECT_TRUE(app->MonitorsValid());
    TTwoMonitors two;
    // The source is a local object used by address, so the previous one must be restored before
    // the test returns.
    TMonitorSource* previous = SetMonitorSource(&two);
    // The signal merely marks the stored monitors as invalid. They are read again in the next
    // pass, so several signals in a row cost one reading.
    g_signal_emit_by_name(app->Screen(), "monitors-changed");
    EXPECT_FALSE(app->MonitorsValid());
    app->Tick(false);
    EXPECT_TRUE(app->MonitorsValid());
    EXPECT_EQ(app->PrimaryWorkArea(), (TRect{1920, 24, 3200, 1024}));
    EXPECT_EQ(app->PrimaryGeometry(), (TRect{1920, 0, 3200, 1024}));
    SetMonitorSource(previous);
}

TEST_F(ApplicationTest, ShownHintHidesAfterTwentySecondsAndKeepsItsElement)
{
    TTestApplication* app = Start();
    int element = 0;
    // The hinted element serves here as an address to compare, so the address of a local int
    // stands in for a real element.
    auto* hinted = reinterpret_cast<TVisualElement*>(&element);
    app->HintedElement = hinted;
    app->HintShownTime = ProcessClockMs();
    // One millisecond short of 20000 the hint is still shown. Both ticks are forced, because the
    // second comes 1 ms after the first and would otherwise be refused by the 16 ms guard.
    SteppedClockMs() += 19999;
    app->Tick(true);
    EXPECT_NE(app->HintShownTime, 0);
    SteppedClockMs() += 1;
    app->Tick(true);
    // A shown time of 0 means that no hint is visible. The timeout clears just that and leaves the
    // element, while HideHint(false) below forgets the element too.
    EXPECT_EQ(app->HintShownTime, 0);
    EXPECT_EQ(app->HintedElement, hinted);
    app->HideHint(false);
    EXPECT_EQ(app->HintedElement, nullptr);
}

TEST_F(ApplicationTest, AutostartIsNotRegisteredOnThisPlatform)
{
    TTestApplication* app = Start();
    EXPECT_EQ(app->GetAutostartName(), u"TestProduct");
    // The quotes keep a program path with spaces together as one word of the command.
    EXPECT_EQ(app->GetAutostartCommand(), u"\"" + GetExeFileName() + u"\"");
    EXPECT_TRUE(app->CanUseAutostart());
    EXPECT_FALSE(app->SetAutostart(true));
    EXPECT_TRUE(Logged(ltDebug, "SApplication: TODO:LINUX sapplication at line: 4086"));
}

using qs_test::Check;

TEST_F(ApplicationTest, WithoutADisplayTheConstructorRaises)
{
    // Changing the environment and initializing GTK without a display affect the whole process, so
    // this must not happen in the one that runs the other tests.
    EXPECT_IN_OWN_PROCESS([this] {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        std::string message;
        try {
            Start();
        } catch (const Exception& e) {
            message = e.what();
        }
        bool ok = Check(message == "Unable to get screen", "raised: " + message);
        // Check stands before && so that it runs and reports even when ok is already false. A
        // constructor that raises must also leave the global pointer null, because TearDown and
        // other code decide by it.
        ok = Check(Application == nullptr, "no application left") && ok;
        return Check(Logged(ltError, "SApplication: Unable gdk_display_get_default after gtk_init()"),
                     "display failure logged") &&
               ok;
    });
}

// The program's order: drawing library, image formats, fonts, the
// application, its loop, and the shutdown in reverse, with nothing leaked.
TEST_F(ApplicationTest, StartAndShutdownInTheProgramsOrderLeakNothing)
{
    EXPECT_IN_OWN_PROCESS([this] {
        bool ok = Check(LoadCanvoraLibrary(GetExeDir(), true), "drawing library loaded");
        InitImageFormats();
        CreateFontsLibrary();
        TTestApplication* app = Start();
        // Queued before Run, which does not return until something calls Terminate.
        g_idle_add(
            [](gpointer) -> gboolean {
                Application->Terminate();
                return G_SOURCE_REMOVE;
            },
            nullptr);
        app->Run();
        // The application goes first because it was made last. Fonts, image formats and the
        // drawing library follow in the reverse of their creation, so nothing is released while a
        // later part may still use it.
        FinalizeApplication();
        FreeFontsLibrary();
        FreeImageFormats();
        UnloadCanvoraLibrary();
        ok = Check(Application == nullptr && SkinLibrary == nullptr, "globals cleared") && ok;
        ok = Check(Trace.back() == "library freed", "library freed") && ok;
#if defined(__SANITIZE_ADDRESS__)
        // The recoverable check returns non-zero on leaks and lets the process go on, so the
        // result can be reported like the others. It exists just in builds with the address
        // sanitizer.
        ok = Check(__lsan_do_recoverable_leak_check() == 0, "no leaks") && ok;
#endif
        return ok;
    });
}

} // namespace
