// Process start, loop modes, tasks and command lines of the stand-in.
#include "CefStandInHost.h"

#include <functional>
#include <thread>
#include <vector>

using namespace cefhost;

namespace {

// Records where and when the library reports its context ready. The callbacks may run on the
// library's own UI thread, so what the test reads is either atomic or published through the
// signal.
struct ProcessHandler : THost<ProcessHandler, cef_browser_process_handler_t>
{
    Signal ContextInitialized;
    std::atomic<bool> InitializedOnUi{false};
    std::atomic<int> PumpRequests{0};
    std::thread::id ContextThread;

    ProcessHandler()
    {
        C.on_context_initialized = [](cef_browser_process_handler_t* self) {
            ProcessHandler* h = Of(self);
            h->InitializedOnUi = CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
            h->ContextThread = std::this_thread::get_id();
            // Set comes last: the signal's mutex makes the plain ContextThread visible to the
            // thread whose Wait sees the flag.
            h->ContextInitialized.Set();
        };
        C.on_schedule_message_pump_work = [](cef_browser_process_handler_t* self, int64) {
            ++Of(self)->PumpRequests;
            // Wakes a pumping Signal::Wait, which would otherwise sleep out its 20 ms before the
            // next step.
            NotifyPumpWork();
        };
    }
};

struct App : THost<App, cef_app_t>
{
    // The application owns the handler's first reference and gives it back in its destructor; each
    // get_browser_process_handler call adds one for the library. A live App thus counts as two in
    // HostLive, and zero there means that the library returned its handler references as well.
    ProcessHandler* Handler = new ProcessHandler;
    std::string ProcessType;
    std::string SwitchSeen;
    std::vector<std::string> Schemes;

    App()
    {
        // Runs before the command line is used, so it both observes and changes it: the process
        // type and the "lang" value are copied out for the test, then one switch without a value
        // and one with a value are added for later checks in the log and the global command line.
        C.on_before_command_line_processing = [](cef_app_t* self, const cef_string_t* type,
                                                 cef_command_line_t* line) {
            App* app = Of(self);
            app->ProcessType = Utf8(type);
            cef_string_t name = Text("lang");
            app->SwitchSeen = TakeUserFree(line->get_switch_value(line, &name));
            CEFHOST_CALL(cef_string_utf16_clear, &name);
            cef_string_t flag = Text("disable-gpu");
            cef_string_t key = Text("renderer-process-limit");
            cef_string_t value = Text("1");
            line->append_switch(line, &flag);
            line->append_switch_with_value(line, &key, &value);
            for (cef_string_t* t : {&flag, &key, &value})
                CEFHOST_CALL(cef_string_utf16_clear, t);
            // A counted object passed to a callback brings a reference that the callback owns.
            // Without this release the command line would stay in LiveObjects.
            line->base.release(&line->base);
        };
        // The registrar is lent for the length of the call, so unlike the command line above it is
        // not released.
        C.on_register_custom_schemes = [](cef_app_t* self, cef_scheme_registrar_t* registrar) {
            cef_string_t scheme = Text("quarrow");
            registrar->add_custom_scheme(registrar, &scheme, 1);
            CEFHOST_CALL(cef_string_utf16_clear, &scheme);
            Of(self)->Schemes.push_back("quarrow");
        };
        C.get_browser_process_handler = [](cef_app_t* self) { return Of(self)->Handler->Give(); };
    }
    ~App() { Handler->Release(); }
};

// The two flags choose who runs the UI work: (true, false) a thread of the library, (false, true)
// the caller through cef_do_message_loop_work, and (false, false) the caller inside
// cef_run_message_loop. The size and windowless fields must be set as here, or cef_initialize
// answers 0.
cef_settings_t Settings(bool multiThreaded, bool pump)
{
    cef_settings_t settings{};
    settings.size = sizeof(settings);
    settings.windowless_rendering_enabled = 1;
    settings.multi_threaded_message_loop = multiThreaded;
    settings.external_message_pump = pump;
    settings.no_sandbox = 1;
    return settings;
}

// Writable arrays instead of literals, because cef_main_args_t takes its arguments as char**.
char Arg0[] = "launcher";
char ArgLang[] = "--lang=de";
char ArgType[] = "--type=renderer";
char ArgOther[] = "page";

TEST(CefStandInProcess, ExecuteProcessAnswersMinusOneWithoutAType)
{
    char* argv[] = {Arg0, ArgLang, ArgOther};
    cef_main_args_t args{3, argv};
    auto* app = new App;
    // Give adds a reference that the call takes over, so Refs goes from 1 to 2 and must be back at
    // 1 afterwards. The answer -1 tells the caller that this is the browser process and that it
    // should go on starting.
    EXPECT_EQ(-1, CEFHOST_CALL(cef_execute_process, &args, app->Give(), nullptr));
    EXPECT_TRUE(app->ProcessType.empty());
    EXPECT_EQ(1, app->Refs);
    app->Release();
    EXPECT_EQ(0, HostLive);
}

TEST(CefStandInProcess, ExecuteProcessShowsTheTypeAndCommandLine)
{
    char* argv[] = {Arg0, ArgType, ArgLang};
    cef_main_args_t args{3, argv};
    auto* app = new App;
    // With a --type switch the call does the child's work itself and answers its exit code, here
    // 0, instead of -1.
    EXPECT_EQ(0, CEFHOST_CALL(cef_execute_process, &args, app->Give(), nullptr));
    EXPECT_EQ("renderer", app->ProcessType);
    EXPECT_EQ("de", app->SwitchSeen);
    // The switch is not in argv: it was appended by App's callback, so finding it shows that the
    // log records the command line after the application changed it.
    EXPECT_NE(std::string::npos, EventLog().find("\"renderer-process-limit\":\"1\""));
    app->Release();
    EXPECT_EQ(0, HostLive);
    EXPECT_EQ(0, HeldReferences());
    EXPECT_EQ(0, LiveObjects());
}

// A long-running program records without end (every frame, every input
// call): the log keeps the newest entries within its limit.
TEST(CefStandInProcess, EventLogKeepsTheNewestEntriesWithinItsLimit)
{
    // The log belongs to the loaded library and outlives a single test, so entries of earlier
    // tests are dropped before counting.
    Entry<void (*)()>("cefstub_clear_event_log")();
    // Counts entries by the text each one opens with; the search resumes one character further on,
    // so no entry is counted twice.
    auto count = [](const std::string& log) {
        size_t n = 0;
        for (size_t at = log.find("{\"event\":"); at != std::string::npos;
             at = log.find("{\"event\":", at + 1))
            ++n;
        return n;
    };
    for (int i = 0; i < 25000; ++i) {
        // The letters around the number make the later searches exact: "x0y" does not match the
        // entries of 10 or 100, which read "x10y" and "x100y".
        std::string lang = "--lang=x" + std::to_string(i) + "y";
        char* argv[] = {Arg0, ArgType, lang.data()};
        cef_main_args_t args{3, argv};
        ASSERT_EQ(0, CEFHOST_CALL(cef_execute_process, &args, nullptr, nullptr));
    }
    const std::string log = EventLog();
    // The 25000 calls overrun the bound of 20000. The floor of 10000 leaves room for a trim that
    // drops up to half of the entries at once.
    EXPECT_LE(count(log), 20000u);
    EXPECT_GE(count(log), 10000u);
    EXPECT_NE(std::string::npos, log.find("x24999y"));
    EXPECT_EQ(std::string::npos, log.find("x0y"));
    Entry<void (*)()>("cefstub_clear_event_log")();
    EXPECT_EQ(0, HeldReferences());
    EXPECT_EQ(0, LiveObjects());
}

// A script's entry holds its whole code, so few long entries would pass any
// bound by count: the log also keeps within its text limit (4 MiB), the
// newest entries kept whole.
TEST(CefStandInProcess, EventLogKeepsTheNewestEntriesWithinItsTextLimit)
{
    constexpr size_t kLogTextLimit = size_t{4} << 20;
    constexpr size_t kLongSwitch = 64 * 1024;
    // 200 entries of at least 64 KiB make 12.5 MiB of text, while their number stays far below the
    // bound by count, so it is the text limit that is tested.
    constexpr int kEntries = 200; // about three times the limit
    Entry<void (*)()>("cefstub_clear_event_log")();
    for (int i = 0; i < kEntries; ++i) {
        std::string lang = "--lang=x" + std::to_string(i) + "y" + std::string(kLongSwitch, 'a');
        char* argv[] = {Arg0, ArgType, lang.data()};
        cef_main_args_t args{3, argv};
        ASSERT_EQ(0, CEFHOST_CALL(cef_execute_process, &args, nullptr, nullptr));
    }
    const std::string log = EventLog();
    // The added 200 allows one byte per entry beyond the text limit. The lower bound below is
    // 2097152 - 65536 = 2031616 bytes: entries go whole, so a trim down to half may end up to one
    // long switch short of it.
    EXPECT_LE(log.size(), kLogTextLimit + kEntries);
    // At least half the limit after the last trim: the older entries went,
    // not all of them.
    EXPECT_GE(log.size(), kLogTextLimit / 2 - kLongSwitch);
    EXPECT_NE(std::string::npos, log.find("x199y"));
    EXPECT_NE(std::string::npos, log.find("x198y"));
    EXPECT_EQ(std::string::npos, log.find("x0y"));
    Entry<void (*)()>("cefstub_clear_event_log")();
    EXPECT_EQ("[]", EventLog());
}

TEST(CefStandInProcess, InitializeRefusesAndReleasesTheApplication)
{
    struct Case
    {
        const char* what;
        size_t size;
        int windowless;
        int failKnob;
    };
    // Each row breaks one condition and leaves the others valid, so a refusal can be traced to
    // that condition.
    const Case cases[] = {
        {"fail knob", sizeof(cef_settings_t), 1, 1},
        {"wrong size", sizeof(cef_settings_t) - 8, 1, 0},
        {"no windowless rendering", sizeof(cef_settings_t), 0, 0},
    };
    auto setFail = Entry<void (*)(int)>("cefstub_set_fail_initialize");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cef_settings_t settings = Settings(false, true);
        settings.size = c.size;
        settings.windowless_rendering_enabled = c.windowless;
        setFail(c.failKnob);
        auto* app = new App;
        EXPECT_EQ(0, CEFHOST_CALL(cef_initialize, nullptr, &settings, app->Give(), nullptr));
        // The knob is a setting of the whole library; left on, it would make the next row and
        // later tests fail to initialize.
        setFail(0);
        // A refused call still uses up the reference it was given, so the caller releases its own
        // one and no more.
        EXPECT_EQ(1, app->Refs);
        app->Release();
        EXPECT_EQ(0, HostLive);
        EXPECT_EQ(0, HeldReferences());
    }
    // Nothing was started: tasks are refused and released.
    EXPECT_EQ(0, Post(TID_UI, [] {}));
    // The refused task was the one host object left to count, so zero shows that the library
    // released it.
    EXPECT_EQ(0, HostLive);
}

// Both loop modes that the program uses: its own UI thread, or the
// initializing thread pumped by the application.
class CefStandInLoop : public testing::TestWithParam<bool>
{
protected:
    // True means that the test's thread is the UI thread and must pump; false means that the
    // library runs its own. Settings receives the value and its opposite, so the two modes are
    // never asked for together.
    bool Pump() const { return GetParam(); }
};

TEST_P(CefStandInLoop, TasksRunOnTheirThreadsAndEveryReferenceIsReturned)
{
    char* argv[] = {Arg0, ArgLang};
    cef_main_args_t args{2, argv};
    cef_settings_t settings = Settings(!Pump(), Pump());
    auto* app = new App;
    // A borrowed pointer, valid until the last app->Release() because App holds its handler's
    // reference until then.
    ProcessHandler* handler = app->Handler;
    // The length is counted in bytes without the terminator: "/tmp/cache" has 10.
    CEFHOST_CALL(cef_string_utf8_to_utf16, "/tmp/cache", 10, &settings.cache_path);
    ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, &args, &settings, app->Give(), nullptr));
    CEFHOST_CALL(cef_string_utf16_clear, &settings.cache_path);

    // Everything below depends on this wait. With a UI thread of the library's own, cef_initialize
    // may return before the context callback has run; with a pump, the callback needs this
    // thread's steps to run at all.
    ASSERT_TRUE(handler->ContextInitialized.Wait(Pump()));
    EXPECT_TRUE(handler->InitializedOnUi);
    // Comparing with Pump() checks both modes in one line: the callback's thread must be this one
    // when pumping and must be another one otherwise. The next two checks work the same way.
    EXPECT_EQ(Pump(), handler->ContextThread == std::this_thread::get_id());
    EXPECT_EQ(Pump(), CEFHOST_CALL(cef_currently_on, TID_UI) == 1);
    EXPECT_EQ(Pump(), handler->PumpRequests > 0);
    EXPECT_EQ("de", app->SwitchSeen);
    EXPECT_EQ(std::vector<std::string>{"quarrow"}, app->Schemes);
    const std::string log = EventLog();
    EXPECT_NE(std::string::npos, log.find("\"cache_path\":\"/tmp/cache\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"disable-gpu\":\"\"")) << log;
    EXPECT_NE(std::string::npos, log.find("{\"event\":\"add_custom_scheme\"")) << log;

    // The global command line carries the switches the application added.
    cef_command_line_t* global = CEFHOST_CALL(cef_command_line_get_global);
    ASSERT_NE(nullptr, global);
    cef_string_t key = Text("renderer-process-limit");
    EXPECT_EQ(1, global->has_switch(global, &key));
    EXPECT_EQ("1", TakeUserFree(global->get_switch_value(global, &key)));
    CEFHOST_CALL(cef_string_utf16_clear, &key);
    // The getter handed out a reference, and the LiveObjects check after shutdown counts it if it
    // is kept.
    global->base.release(&global->base);

    // IO work hops back to UI; a delayed UI task runs after it.
    std::atomic<bool> ioOnIo{false}, uiOnUi{false}, delayedOnUi{false};
    // The posted functions capture these locals by reference, so both waits must succeed before
    // the scope ends. Each function stores its result before it calls Set, which makes the result
    // ready to read once the wait returns.
    Signal done, delayed;
    ASSERT_EQ(1, Post(TID_IO, [&] {
                  ioOnIo = CEFHOST_CALL(cef_currently_on, TID_IO) == 1 &&
                           CEFHOST_CALL(cef_currently_on, TID_UI) == 0;
                  Post(TID_UI, [&] {
                      uiOnUi = CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
                      done.Set();
                  });
              }));
    ASSERT_EQ(1, Post(
                     TID_UI,
                     [&] {
                         delayedOnUi = CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
                         delayed.Set();
                     },
                     30));
    // In pump mode these waits also do the work: the hop from IO to UI and the 30 ms task run
    // inside the steps that Wait makes on this thread.
    ASSERT_TRUE(done.Wait(Pump()));
    ASSERT_TRUE(delayed.Wait(Pump()));
    EXPECT_TRUE(ioOnIo);
    EXPECT_TRUE(uiOnUi);
    EXPECT_TRUE(delayedOnUi);

    // A thread that does not exist refuses the task and releases it.
    const int live = HostLive;
    EXPECT_EQ(0, Post(TID_FILE_BACKGROUND, [] {}));
    EXPECT_EQ(live, HostLive);

    // A task still queued at shutdown is released unrun.
    std::atomic<bool> lateRan{false};
    // Ten minutes of delay keep the task from falling due before the shutdown on the next line.
    Post(
        TID_UI, [&] { lateRan = true; }, 600000);
    CEFHOST_CALL(cef_shutdown);
    EXPECT_FALSE(lateRan);
    EXPECT_EQ(0, HeldReferences());
    EXPECT_EQ(0, LiveObjects());
    // Shutdown writes its own final counts to the log, which must agree with the two counters read
    // above.
    EXPECT_NE(std::string::npos, EventLog().find("\"held_references\":0,\"live_objects\":0"));
    EXPECT_EQ(1, app->Refs);
    app->Release();
    EXPECT_EQ(0, HostLive);
    // After shutdown posting behaves as it did before initialization: the answer is 0 and the task
    // is freed.
    EXPECT_EQ(0, Post(TID_IO, [] {}));
    EXPECT_EQ(0, HostLive);
}

TEST_P(CefStandInLoop, ShutdownOffTheInitializingThreadIsRefused)
{
    cef_settings_t settings = Settings(!Pump(), Pump());
    auto* app = new App;
    ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, app->Give(), nullptr));
    // The call from the other thread must change nothing. That is seen from the outside: the next
    // Post is still accepted with 1, which it would not be after a real shutdown.
    std::thread other([] { CEFHOST_CALL(cef_shutdown); });
    other.join();
    EXPECT_EQ(1, Post(TID_IO, [] {}));
    // A second initialization while running is refused.
    cef_settings_t again = Settings(!Pump(), Pump());
    auto* second = new App;
    EXPECT_EQ(0, CEFHOST_CALL(cef_initialize, nullptr, &again, second->Give(), nullptr));
    // Frees the second application, as the refused call has returned its reference; if it had kept
    // one, HostLive would not reach zero at the end.
    second->Release();
    CEFHOST_CALL(cef_shutdown);
    app->Release();
    EXPECT_EQ(0, HostLive);
    EXPECT_EQ(0, HeldReferences());
}

INSTANTIATE_TEST_SUITE_P(Modes, CefStandInLoop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ExternalPump") : std::string("MultiThreaded");
                         });

// Neither a UI thread of the library nor an external pump: this thread serves as the UI thread
// while it is inside cef_run_message_loop.
TEST(CefStandInProcess, RunMessageLoopRunsUiWorkUntilQuit)
{
    cef_settings_t settings = Settings(false, false);
    auto* app = new App;
    ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, app->Give(), nullptr));
    std::atomic<bool> onUi{false};
    // The detour through IO makes the quitting task arrive from another thread, so the loop must
    // also take up work posted from outside. The run call below blocks until that task quits it.
    Post(TID_IO, [&] {
        Post(TID_UI, [&] {
            onUi = CEFHOST_CALL(cef_currently_on, TID_UI) == 1;
            CEFHOST_CALL(cef_quit_message_loop);
        });
    });
    CEFHOST_CALL(cef_run_message_loop);
    // IsSet instead of Wait: the context callback must have run inside the loop that just ended,
    // and nothing may be left to pump for.
    EXPECT_TRUE(app->Handler->ContextInitialized.IsSet());
    EXPECT_TRUE(onUi);
    CEFHOST_CALL(cef_shutdown);
    app->Release();
    EXPECT_EQ(0, HostLive);
}

// A pump step runs the UI tasks that were due when it began: a task that
// queues the next one, as a stream of work from other threads does, never
// holds the application's loop inside one step, and each step goes on with
// the next task.
TEST(CefStandInProcess, APumpStepRunsWhatWasDueWhenItBegan)
{
    cef_settings_t settings = Settings(false, true);
    auto* app = new App;
    ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, app->Give(), nullptr));
    // Takes the start-up work out of the way, so that the steps counted below meet just the tasks
    // of this test.
    ASSERT_TRUE(app->Handler->ContextInitialized.Wait(true));
    // Only a step without a bound reaches the cap.
    constexpr int kCap = 10000;
    std::atomic<int> ran{0};
    // The function posts copies of itself but reaches the original by reference, so it must stay
    // alive until shutdown has released the task still queued after the third step.
    std::function<void()> next = [&] {
        if (++ran < kCap)
            Post(TID_UI, next);
    };
    ASSERT_EQ(1, Post(TID_UI, next));
    for (int step = 1; step <= 3; ++step) {
        // The first step runs the first task, which raises ran to 1 and queues the second; that
        // one was not due when the step began and waits for step two. Without this bound the first
        // step would go on until ran is 10000.
        CEFHOST_CALL(cef_do_message_loop_work);
        EXPECT_EQ(step, ran.load());
    }
    CEFHOST_CALL(cef_shutdown);
    app->Release();
    EXPECT_EQ(0, HostLive);
}

TEST(CefStandInProcess, CommandLineParsesSwitchesAndArguments)
{
    cef_command_line_t* line = CEFHOST_CALL(cef_command_line_create);
    ASSERT_NE(nullptr, line);
    // "prog" is the program, --a=1 and --flag are switches and "file" is an argument. The bare
    // "--" ends the switches, so "--not-a-switch" counts as an argument although it starts with
    // dashes. That gives two switches and two arguments, and the rebuilt string leaves the
    // separator out.
    const char* argv[] = {"prog", "--a=1", "--flag", "file", "--", "--not-a-switch"};
    line->init_from_argv(line, 6, argv);
    cef_string_t a = Text("a"), flag = Text("flag"), missing = Text("missing");
    EXPECT_EQ(1, line->has_switches(line));
    EXPECT_EQ("1", TakeUserFree(line->get_switch_value(line, &a)));
    EXPECT_EQ(1, line->has_switch(line, &flag));
    // A switch without a value answers an empty string, so its presence has to be asked for with
    // has_switch.
    EXPECT_EQ("", TakeUserFree(line->get_switch_value(line, &flag)));
    EXPECT_EQ(0, line->has_switch(line, &missing));
    EXPECT_EQ("prog --a=1 --flag file --not-a-switch", TakeUserFree(line->get_command_line_string(line)));
    cef_string_map_t map = CEFHOST_CALL(cef_string_map_alloc);
    line->get_switches(line, map);
    EXPECT_EQ(2u, CEFHOST_CALL(cef_string_map_size, map));
    CEFHOST_CALL(cef_string_map_free, map);
    cef_string_list_t list = CEFHOST_CALL(cef_string_list_alloc);
    line->get_arguments(line, list);
    EXPECT_EQ(2u, CEFHOST_CALL(cef_string_list_size, list));
    CEFHOST_CALL(cef_string_list_free, list);
    // Slots nobody is expected to call answer zero instead of being empty.
    ASSERT_NE(nullptr, line->prepend_wrapper);
    line->prepend_wrapper(line, &a);
    for (cef_string_t* t : {&a, &flag, &missing})
        CEFHOST_CALL(cef_string_utf16_clear, t);
    // None of the calls above may have kept a reference: the one from cef_command_line_create is
    // left, and releasing it frees the object.
    EXPECT_EQ(1, line->base.has_one_ref(&line->base));
    line->base.release(&line->base);
    EXPECT_EQ(0, LiveObjects());
}

} // namespace

namespace {

TEST(CefStandInEncodings, ExtensionsOfCommonMimeTypes)
{
    struct Case
    {
        const char* type;
        std::vector<std::string> extensions;
    };
    // The lists are compared in order, so the preferred extension must come first. The rows also
    // cover a type in capitals, an unknown type and an empty one; the last two must leave the list
    // empty.
    const Case cases[] = {
        {"image/jpeg", {"jpg", "jpeg", "jpe", "jfif"}},
        {"IMAGE/PNG", {"png"}},
        {"text/plain", {"txt", "text"}},
        {"application/x-unknown", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cef_string_t type = Text(c.type);
        cef_string_list_t list = CEFHOST_CALL(cef_string_list_alloc);
        CEFHOST_CALL(cef_get_extensions_for_mime_type, &type, list);
        std::vector<std::string> got;
        for (size_t i = 0; i < CEFHOST_CALL(cef_string_list_size, list); ++i) {
            // Starts empty for each item, as the library allocates the text it fills in. Utf8
            // copies it before the clear frees it.
            cef_string_t value{};
            CEFHOST_CALL(cef_string_list_value, list, i, &value);
            got.push_back(Utf8(&value));
            CEFHOST_CALL(cef_string_utf16_clear, &value);
        }
        EXPECT_EQ(c.extensions, got);
        CEFHOST_CALL(cef_string_list_free, list);
        CEFHOST_CALL(cef_string_utf16_clear, &type);
    }
}

} // namespace
