// The WebKit backend under the library's other loop modes: its own loop
// (cef_run_message_loop until cef_quit_message_loop), and the multi-threaded
// loop, whose UI thread is the main thread, run from the application's GLib
// loop. Starting anywhere but on the main thread is refused.
#include "WebKitTestSupport.h"

#include <glib.h>

#include <thread>

using namespace cefhost;

namespace {

class CefWebKitLoop : public testing::Test
{
protected:
    void SetUp() override { setenv("CEFSTUB_BACKEND", "webkit", 1); }

    void TearDown() override
    {
        for (cef_browser_t* b : State.Browsers)
            Drop(b);
        if (Started)
            CEFHOST_CALL(cef_shutdown);
        EXPECT_EQ(0, HeldReferences());
        EXPECT_EQ(0, LiveObjects());
        if (TheClient)
            Release(TheClient);
        if (App)
            App->Release();
        EXPECT_EQ(0, HostLive);
        Entry<void (*)()>("cefstub_clear_event_log")();
        unsetenv("CEFSTUB_BACKEND");
    }

    static cef_settings_t Settings(bool multiThreaded)
    {
        cef_settings_t settings{};
        settings.size = sizeof(settings);
        settings.windowless_rendering_enabled = 1;
        settings.multi_threaded_message_loop = multiThreaded ? 1 : 0;
        return settings;
    }

    void Start(bool multiThreaded)
    {
        const cef_settings_t settings = Settings(multiThreaded);
        App = new PumpApp;
        ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, App->Give(), nullptr));
        Started = true;
        State.View = {0, 0, 320, 240};
        State.Scale = 1;
        TheClient = NewClient(&State);
    }

    // Asks the UI thread for a browser of the page (it arrives through on_after_created).
    void CreateBrowser(const std::string& url)
    {
        cef_window_info_t info{};
        info.windowless_rendering_enabled = 1;
        cef_browser_settings_t settings{};
        settings.size = sizeof(settings);
        cef_string_t text = Text(url);
        EXPECT_EQ(1, CEFHOST_CALL(cef_browser_host_create_browser, &info, Give(TheClient), &text, &settings,
                                  nullptr, nullptr));
        CEFHOST_CALL(cef_string_utf16_clear, &text);
    }

    void CloseBrowser()
    {
        cef_browser_t* browser = nullptr;
        {
            std::lock_guard lock(State.Mutex);
            ASSERT_EQ(1u, State.Browsers.size());
            browser = State.Browsers.front();
        }
        cef_browser_host_t* host = browser->get_host(browser);
        host->close_browser(host, 0);
        Drop(host);
    }

    bool Seen(const std::string& name, const std::string& detail = {})
    {
        std::lock_guard lock(State.Mutex);
        return State.Find(name, detail) >= 0;
    }

    // The events seen, for failure messages.
    std::string Log()
    {
        std::string list;
        for (const Event& e : State.Events())
            list += e.Name + "[" + e.Detail + "]@" + e.Thread + " ";
        return list;
    }

    std::string ThreadOf(const std::string& name)
    {
        std::lock_guard lock(State.Mutex);
        const int at = State.Find(name);
        return at < 0 ? std::string() : State.At(at).Thread;
    }

    // Runs the library's loop until the predicate holds, from a UI task that
    // checks it and quits the loop; false when it did not come to hold.
    bool RunLoopUntil(const std::function<bool()>& pred)
    {
        bool seen = false;
        std::function<void()> look;
        look = [&] {
            seen = pred();
            if (seen)
                CEFHOST_CALL(cef_quit_message_loop);
            else
                Post(TID_UI, look, 10);
        };
        // A hang ends the loop too, after a very long time.
        const guint guard = g_timeout_add_seconds(
            120,
            [](gpointer) {
                CEFHOST_CALL(cef_quit_message_loop);
                return gboolean(G_SOURCE_REMOVE);
            },
            nullptr);
        EXPECT_EQ(1, Post(TID_UI, look));
        CEFHOST_CALL(cef_run_message_loop);
        if (!seen)
            return false;
        g_source_remove(guard);
        return true;
    }

    PumpApp* App = nullptr;
    bool Started = false;
    ClientState State{false};
    Client* TheClient = nullptr;
};

TEST_F(CefWebKitLoop, LibraryLoopRunsPagesAndTasksUntilQuit)
{
    Start(false);
    CreateBrowser(ServerUrl("/page/plain"));
    ASSERT_TRUE(RunLoopUntil([&] { return Seen("on_load_end") && Seen("on_title_change", "Plain page"); }))
        << Log();
    EXPECT_TRUE(App->Handler->Initialized.IsSet());
    EXPECT_EQ("UI", ThreadOf("on_load_end"));
    // The loop runs again after a quit.
    CloseBrowser();
    ASSERT_TRUE(RunLoopUntil([&] { return Seen("on_before_close"); })) << Log();
}

TEST_F(CefWebKitLoop, MultiThreadedLoopRunsOnTheMainThreadFromTheApplicationsLoop)
{
    Start(true);
    ASSERT_TRUE(SpinGLib([&] { return App->Handler->Initialized.IsSet(); }));
    EXPECT_EQ(1, CEFHOST_CALL(cef_currently_on, TID_UI));
    // Not the library's loop in this mode: it comes back at once.
    CEFHOST_CALL(cef_run_message_loop);

    // Another thread is not the UI thread; the work it posts there, a
    // browser among it, runs on the main thread.
    int otherOnUi = -1;
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread other([&] {
        otherOnUi = CEFHOST_CALL(cef_currently_on, TID_UI);
        Post(TID_UI, [&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        CreateBrowser(ServerUrl("/page/plain"));
    });
    other.join();
    EXPECT_EQ(0, otherOnUi);
    ASSERT_TRUE(SpinGLib([&] { return ran.load(); }));
    EXPECT_EQ(std::this_thread::get_id(), ranOn);
    ASSERT_TRUE(SpinGLib([&] { return Seen("on_load_end") && Seen("on_title_change", "Plain page"); }))
        << Log();
    EXPECT_EQ("UI", ThreadOf("on_load_end"));
    CloseBrowser();
    ASSERT_TRUE(SpinGLib([&] { return Seen("on_before_close"); }));
}

// The external pump's work step: outside any loop it runs a pass of the
// GLib loop; called from a source that the default context's loop
// dispatches, it leaves that loop's sources to the loop, and a further call
// within the same dispatch (a host waiting there for the page) runs them.
TEST_F(CefWebKitLoop, PumpWorkFromTheGLibLoopLeavesItsSourcesToItButAWaitThereRunsThem)
{
    Start(false);
    struct TRun
    {
        int Other = 0;
        int AfterFirst = -1;
        int AfterSecond = -1;
        bool Done = false;
    } run;
    const auto addOther = [](TRun* r) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                ++static_cast<TRun*>(data)->Other;
                return gboolean(G_SOURCE_REMOVE);
            },
            r, nullptr);
    };
    addOther(&run);
    CEFHOST_CALL(cef_do_message_loop_work);
    EXPECT_EQ(1, run.Other);

    static void (*const add)(TRun*) = addOther;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
            auto* r = static_cast<TRun*>(data);
            add(r);
            CEFHOST_CALL(cef_do_message_loop_work);
            r->AfterFirst = r->Other;
            CEFHOST_CALL(cef_do_message_loop_work);
            r->AfterSecond = r->Other;
            r->Done = true;
            return gboolean(G_SOURCE_REMOVE);
        },
        &run, nullptr);
    ASSERT_TRUE(SpinGLib([&] { return run.Done; }));
    EXPECT_EQ(1, run.AfterFirst);
    EXPECT_EQ(2, run.AfterSecond);
}

TEST_F(CefWebKitLoop, StartingOffTheMainThreadIsRefusedWithOneLine)
{
    for (bool multiThreaded : {false, true}) {
        SCOPED_TRACE(multiThreaded);
        int result = -1;
        const std::string errors = CaptureStandardError([&] {
            std::thread other([&] {
                const cef_settings_t settings = Settings(multiThreaded);
                result = CEFHOST_CALL(cef_initialize, nullptr, &settings, nullptr, nullptr);
            });
            other.join();
        });
        EXPECT_EQ(0, result);
        EXPECT_EQ("cefstub: the webkit backend starts on the main thread only\n", errors);
    }
}

} // namespace
