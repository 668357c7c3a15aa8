// The WebKit backend as a browser of the launcher's pages: server redirects
// and custom schemes go to the program, keys and the wheel move the page,
// high-density views, leaving a page that asks first, cookies that outlive
// a restart, and the keyboard focus given and taken without warnings.
#include "WebKitFixture.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace cefhost;

namespace {

constexpr uint32_t Red = 0xFFFF0000;

// The title's number after the prefix ("Scrolled 40": 40), -1 without one.
int TitleNumber(const std::string& title, const std::string& prefix)
{
    if (title.compare(0, prefix.size(), prefix) != 0 || title.size() == prefix.size())
        return -1;
    return std::stoi(title.substr(prefix.size()));
}

// The codes of the key events the stand-in's event log tells of as keys of
// none, in the order told.
std::vector<std::string> UnknownKeyCodesLogged()
{
    const std::string log = EventLog();
    const std::string entry = "{\"event\":\"unknown_key_code\"";
    const std::string field = ",\"code\":";
    std::vector<std::string> codes;
    for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) {
        const size_t end = log.find('}', at);
        const size_t code = log.rfind(field, end);
        if (end != std::string::npos && code != std::string::npos && code > at)
            codes.push_back(log.substr(code + field.size(), end - code - field.size()));
    }
    return codes;
}

// The warnings and critical messages logged through GLib in this process
// (GLib's type checks, GDK and GTK among them) while it lives, each as
// "domain: message"; they are passed on to GLib's default handler too.
class LoggedWarnings
{
public:
    LoggedWarnings() { Previous = g_log_set_default_handler(&LoggedWarnings::Log, this); }
    ~LoggedWarnings() { g_log_set_default_handler(Previous, nullptr); }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    std::vector<std::string> Seen()
    {
        std::lock_guard lock(Mutex);
        return Messages;
    }

private:
    static void Log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self)
    {
        auto* me = static_cast<LoggedWarnings*>(self);
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            std::lock_guard lock(me->Mutex);
            me->Messages.push_back(std::string(domain ? domain : "") + ": " + (message ? message : ""));
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    GLogFunc Previous = nullptr;
    std::mutex Mutex;
    std::vector<std::string> Messages;
};

TEST_F(CefWebKit, ServerRedirectsGoToTheProgramAndCustomSchemesAreHandedOver)
{
    const std::string links = ServerUrl("/page/links");
    Open(links);
    ASSERT_TRUE(Until([&] { return Titled("Links page") && State.Find("on_load_end") >= 0; }));
    // A link answered with a redirect: the program sees both addresses, then
    // the target loads.
    Click(100, 20);
    ASSERT_TRUE(Until([&] {
        return State.Find("on_resource_redirect",
                          ServerUrl("/redirect?to=/page/plain") + " -> " + ServerUrl("/page/plain")) >= 0;
    })) << AllEvents();
    ASSERT_TRUE(Until([&] { return Titled("Plain page") && State.Count("on_load_end") >= 2; }))
        << AllEvents();

    // A link to the launcher's own scheme is handed over; the page stays.
    Load(links);
    ASSERT_TRUE(Until([&] { return State.Count("on_load_end") >= 3; }));
    Click(100, 120);
    ASSERT_TRUE(Until([&] { return State.Find("on_protocol_execution", "orvelplay://show/0.42") >= 0; }))
        << AllEvents();
    // A server's redirect to that scheme (an authorisation code) is told as
    // a redirect, then handed over too.
    const std::string code = "orvelplay://authcode/7";
    Load(ServerUrl("/redirect?to=" + code));
    ASSERT_TRUE(Until([&] { return State.Find("on_protocol_execution", code) >= 0; })) << AllEvents();
    EXPECT_GE(State.Find("on_resource_redirect", ServerUrl("/redirect?to=" + code) + " -> " + code), 0);
    Run("document.title = 'Still ' + location.pathname;");
    ASSERT_TRUE(Until([&] { return Titled("Still /page/links"); })) << Titles();
    EXPECT_EQ(-1, State.Find("on_load_error")) << AllEvents();
}

TEST_F(CefWebKit, ChangedRedirectsLoadTheProgramsTargetAndLoopsEndInALoadError)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    {
        std::lock_guard lock(State.Mutex);
        State.RedirectTo = ServerUrl("/page/moving");
    }
    Load(ServerUrl("/redirect?to=/page/keys"));
    ASSERT_TRUE(Until([&] { return Titled("Moving page"); })) << AllEvents();
    EXPECT_FALSE(Titled("Keys page"));

    struct Case
    {
        const char* Name;
        std::string RedirectTo; // the program's target of every redirect
        std::string Url;
        const char* Error; // the start of the error's detail
    };
    // WebKit ends the server's loop itself (mostly as too many redirects);
    // the program's loop is ended by the backend.
    const Case cases[] = {
        {"server loop", "", ServerUrl("/loop"), "-"},
        {"program loop", ServerUrl("/redirect?to=/page/keys"), ServerUrl("/redirect?to=/page/plain"),
         "-310 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int errors = State.Count("on_load_error");
        {
            std::lock_guard lock(State.Mutex);
            State.RedirectTo = c.RedirectTo;
        }
        Load(c.Url);
        ASSERT_TRUE(Until([&] { return State.Count("on_load_error") > errors; })) << AllEvents();
        EXPECT_FALSE(Titled("Keys page"));
        std::lock_guard lock(State.Mutex);
        int last = -1;
        for (int i = State.Find("on_load_error"); i >= 0; i = State.Find("on_load_error", "", i + 1))
            last = i;
        EXPECT_EQ(0u, State.At(last).Detail.find(c.Error)) << State.At(last).Detail;
    }
}

TEST_F(CefWebKit, EditingAndScrollingKeysReachThePageAndTheOthersTheKeyHandler)
{
    // The log's unknown key codes before this run's keys: the run's own are
    // measured against them.
    std::vector<std::string> told = UnknownKeyCodesLogged();
    WithExtras = true;
    ASSERT_NO_FATAL_FAILURE(OpenFocused(ServerUrl("/page/keys")));
    Click(50, 20);
    ASSERT_TRUE(Until([&] { return Titled("Field focused"); })) << Titles();
    // Home, then Delete: the first character goes; the key pad's End, then
    // Backspace: the last one.
    Press(0x24);
    Press(0x2E);
    ASSERT_TRUE(Until([&] { return Titled("Field bc"); })) << Titles();
    Press(0x23, EVENTFLAG_IS_KEY_PAD);
    Press(0x08);
    ASSERT_TRUE(Until([&] { return Titled("Field b"); })) << Titles();

    // Out of the field, the page keys scroll it.
    Click(300, 200);
    Press(0x22);
    ASSERT_TRUE(Until([&] { return TitleNumber(LastTitle(), "Scrolled ") > 0; })) << Titles();
    Press(0x23);
    ASSERT_TRUE(Until([&] { return LastTitle() == "Scrolled 4700"; })) << Titles();
    Press(0x24);
    ASSERT_TRUE(Until([&] { return LastTitle() == "Scrolled 0"; })) << Titles();
    // One notch of the element's wheel (40) is one step of GDK's: about
    // WebKit's line of 40 pixels (not a third of it); two are twice that.
    // Each turn starts at the top and goes back there once the title shows
    // the wheel's offset: a Home key still on its way could reach the page
    // after the wheel and undo it.
    int notch = 0;
    for (int notches : {1, 2}) {
        SCOPED_TRACE(notches);
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_mouse_event_t at{200, 150, 0};
        host->send_mouse_wheel_event(host, &at, 0, -40 * notches);
        Drop(host);
        int scrolled = -1;
        ASSERT_TRUE(Until([&] { return (scrolled = TitleNumber(LastTitle(), "Scrolled ")) > 0; }))
            << Titles();
        if (notches == 1) {
            notch = scrolled;
            EXPECT_GE(notch, 40);
            EXPECT_LE(notch, 48);
        } else {
            EXPECT_EQ(2 * notch, scrolled);
        }
        Press(0x24);
        ASSERT_TRUE(Until([&] { return LastTitle() == "Scrolled 0"; })) << Titles();
    }

    // Keys the page leaves go to the program's key handler after it.
    for (int code : {0x74, 0x1B}) {
        SCOPED_TRACE(code);
        Press(code);
        const std::string down = std::to_string(KEYEVENT_RAWKEYDOWN) + " " + std::to_string(code);
        ASSERT_TRUE(Until([&] { return State.Find("on_key_event", down) >= 0; })) << AllEvents();
        EXPECT_GE(State.Find("on_pre_key_event", down), 0);
    }

    // A key code of no key reaches neither the page nor the key handler
    // after it, and is logged once, the only one this run logs: the backend
    // tells each such code once per process, so every run of this test
    // (--gtest_repeat) sends one the process has not met yet (0xFF first,
    // then codes past a byte).
    static int runs = 0;
    const int unknown = 0xFF + 0x100 * runs++;
    Press(unknown);
    Press(unknown);
    Run("document.title = 'After the unknown key';");
    ASSERT_TRUE(Until([&] { return Titled("After the unknown key"); }));
    told.push_back(std::to_string(unknown));
    EXPECT_EQ(told, UnknownKeyCodesLogged()) << EventLog();
    EXPECT_EQ(
        -1, State.Find("on_key_event", std::to_string(KEYEVENT_RAWKEYDOWN) + " " + std::to_string(unknown)));
}

// The red box's run of pixels in a row of the frame.
int RedRun(const std::vector<uint32_t>& frame, int width, int row)
{
    int n = 0;
    for (int x = 0; x < width; ++x)
        n += frame[static_cast<size_t>(row) * width + x] == Red ? 1 : 0;
    return n;
}

TEST_F(CefWebKit, FocusAndBlurReachThePageWithoutWarnings)
{
    LoggedWarnings warnings;
    Open(ServerUrl("/page/focus"));
    ASSERT_TRUE(Until([&] {
        return LastTitle() == "Loaded false; field false abc" && !State.Paints.empty();
    })) << Titles();
    const auto focus = [&](int on) {
        cef_browser_host_t* host = Browser->get_host(Browser);
        host->set_focus(host, on);
        Drop(host);
    };
    const auto titled = [&](const std::string& title) { return Until([&] { return LastTitle() == title; }); };
    focus(1);
    ASSERT_TRUE(titled("Focus true; field false abc")) << Titles();
    // Key events may overtake mouse events on their way to the page.
    Click(50, 20);
    ASSERT_TRUE(titled("Focus true; field true abc")) << Titles();
    Type('x');
    ASSERT_TRUE(titled("Focus true; field true abcx")) << Titles();
    // Taken and given back: the page sees both, the field gets the focus
    // back with its caret where it was and takes the keys again.
    focus(0);
    ASSERT_TRUE(titled("Blur false; field false abcx")) << Titles();
    focus(1);
    ASSERT_TRUE(titled("Focus true; field true abcx")) << Titles();
    Type('y');
    ASSERT_TRUE(titled("Focus true; field true abcxy")) << Titles();
    EXPECT_EQ(std::vector<std::string>(), warnings.Seen());
}

TEST_F(CefWebKit, HighDensityViewsDrawThePageAtTheDeviceScale)
{
    OpenScale = 2;
    State.KeepFrame = true;
    Open(ServerUrl("/page/ratio"));
    struct Case
    {
        float Scale;
        const char* Ratio;
        int Frame, Box;
    };
    // 1.5: GDK's whole factor 2 with the page zoomed to three quarters.
    const Case cases[] = {{2, "Ratio 2 width 400", 800, 200}, {1.5f, "Ratio 2 width 400", 600, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scale);
        if (c.Scale != OpenScale) {
            {
                std::lock_guard lock(State.Mutex);
                State.Scale = c.Scale;
            }
            cef_browser_host_t* host = Browser->get_host(Browser);
            host->notify_screen_info_changed(host);
            Drop(host);
        }
        ASSERT_TRUE(Until([&] {
            return !State.Frame.empty() && State.Paints.back().Width == c.Frame &&
                   RedRun(State.Frame, c.Frame, 20) == c.Box;
        })) << (State.Frame.empty() ? -1 : RedRun(State.Frame, State.Paints.back().Width, 20));
        if (c.Scale != OpenScale)
            Run("document.title = 'Ratio ' + window.devicePixelRatio + ' width ' + window.innerWidth;");
        ASSERT_TRUE(Until([&] { return LastTitle() == c.Ratio; })) << Titles();
        // A click lands where it is given, in view coordinates (points whose
        // GDK position is whole at 1.5; the page's title folds the empty target
        // name's spaces).
        Click(88, 40);
        ASSERT_TRUE(Until([&] { return LastTitle() == "Clicked box 88,40"; })) << Titles();
        Click(120, 40);
        ASSERT_TRUE(Until([&] { return LastTitle() == "Clicked 120,40"; })) << Titles();
    }
}

TEST_F(CefWebKit, LeavingAPageThatAsksFirstGoesOnWhenTheProgramDoesNotAnswer)
{
    ASSERT_NO_FATAL_FAILURE(OpenFocused(ServerUrl("/page/unload")));
    // WebKit asks only after the user touched the page.
    Click(100, 100);
    ASSERT_TRUE(Until([&] { return Titled("Touched"); }));
    Load(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return Titled("Plain page"); })) << AllEvents();
    EXPECT_EQ(-1, State.Find("on_jsdialog"));
    EXPECT_NE(std::string::npos, EventLog().find("\"on_before_unload_dialog\"")) << EventLog();
}

// Sets the cookie through the manager (with an expiry a day from now when
// kept) and waits for its answer.
void SetCookie(cef_cookie_manager_t* manager, const cef_string_t* where, const char* name, const char* value,
               bool kept)
{
    cef_cookie_t cookie{};
    cookie.name = Text(name);
    cookie.value = Text(value);
    if (kept) {
        cookie.has_expires = 1;
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // Microseconds since 1601.
        cookie.expires.val = (now + 86400 + 11644473600LL) * 1000000;
    }
    auto* done = new CookieDone;
    EXPECT_EQ(1, manager->set_cookie(manager, where, &cookie, done->Give()));
    EXPECT_TRUE(done->Done.Wait(true));
    EXPECT_EQ(1, done->Success.load());
    done->Release();
    CEFHOST_CALL(cef_string_utf16_clear, &cookie.name);
    CEFHOST_CALL(cef_string_utf16_clear, &cookie.value);
}

// One start of the stand-in in a child process, in the data folder it is
// given: sets a cookie with an expiry ("set"), reads it back ("get"), or
// reads from a folder that holds nothing yet ("fresh": the visit ends, with
// no cookie, within the call instead of waiting for WebKit's network
// process; a cookie set afterwards is found).
TEST(CefWebKitCookieRun, DISABLED_InAChildProcess)
{
    const char* mode = std::getenv("CEFSTUB_COOKIE_RUN");
    const char* folder = std::getenv("CEFSTUB_COOKIE_FOLDER");
    ASSERT_TRUE(mode && folder);
    setenv("CEFSTUB_BACKEND", "webkit", 1);
    cef_settings_t settings{};
    settings.size = sizeof(settings);
    settings.windowless_rendering_enabled = 1;
    settings.external_message_pump = 1;
    settings.user_data_path = Text(folder);
    settings.root_cache_path = Text(std::string(folder) + "-root");
    auto* app = new PumpApp;
    ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, app->Give(), nullptr));
    ASSERT_TRUE(app->Handler->Initialized.Wait(true));
    cef_cookie_manager_t* manager = CEFHOST_CALL(cef_cookie_manager_get_global_manager, nullptr);
    ASSERT_NE(nullptr, manager);
    cef_string_t where = Text(ServerUrl("/"));
    if (std::string(mode) == "set") {
        SetCookie(manager, &where, "kept", "across-runs", true);
    } else if (std::string(mode) == "fresh") {
        Signal released;
        std::vector<std::string> seen;
        CookieNames::Released = &released;
        CookieNames::Names = &seen;
        auto* names = new CookieNames;
        EXPECT_EQ(1, manager->visit_url_cookies(manager, &where, 1, names->Give()));
        names->Release();
        EXPECT_TRUE(released.IsSet());
        EXPECT_EQ(std::vector<std::string>{}, seen);
        CookieNames::Released = nullptr;
        CookieNames::Names = nullptr;
        SetCookie(manager, &where, "fresh", "session", false);
        EXPECT_EQ(std::vector<std::string>{"fresh=session"}, CookieNames::Visit(manager, &where));
    } else {
        EXPECT_EQ(std::vector<std::string>{"kept=across-runs"}, CookieNames::Visit(manager, &where));
    }
    CEFHOST_CALL(cef_string_utf16_clear, &where);
    Drop(manager);
    CEFHOST_CALL(cef_shutdown);
    app->Release();
    for (cef_string_t* text : {&settings.user_data_path, &settings.root_cache_path})
        CEFHOST_CALL(cef_string_utf16_clear, text);
}

// Runs this program's child run in the mode; its exit status.
int RunChild(const std::string& mode, const std::string& folder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("CEFSTUB_COOKIE_RUN=" + mode);
    env.push_back("CEFSTUB_COOKIE_FOLDER=" + folder);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=CefWebKitCookieRun.DISABLED_InAChildProcess";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CefWebKitCookieStore, CookieWithAnExpiryOutlivesARestartInTheUserDataFolder)
{
    std::string base = (std::filesystem::temp_directory_path() / "cefstub-data-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(base.data()));
    // A folder that does not exist yet: made private.
    const std::string folder = std::string(base) + "/profile/data";
    ASSERT_EQ(0, RunChild("set", folder));
    struct stat info
    {
    };
    ASSERT_EQ(0, stat(folder.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/cookies.sqlite"));
    // The root of the caches is not used when the user data folder is given.
    EXPECT_FALSE(std::filesystem::exists(folder + "-root"));
    EXPECT_EQ(0, RunChild("get", folder));
    std::filesystem::remove_all(base);
}

// A first start reads its cookies at once: nothing is stored yet, so the
// read does not wait for WebKit's network process to start.
TEST(CefWebKitCookieStore, AReadBeforeAnythingIsStoredAnswersAtOnce)
{
    std::string base = (std::filesystem::temp_directory_path() / "cefstub-data-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(base.data()));
    EXPECT_EQ(0, RunChild("fresh", std::string(base) + "/data"));
    std::filesystem::remove_all(base);
}

} // namespace
