// The stand-in's WebKitGTK backend as a host sees it: real pages from the
// local test server give frames, titles and load errors.
#include "WebKitFixture.h"
#include "tests/base/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace cefhost;

namespace {

// A port on 127.0.0.1 that was free a moment ago: nobody listens there.
int RefusingPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A copy of the stand-in alone in a folder of its own: without the module.
class LoneStandIn
{
public:
    LoneStandIn()
    {
        std::string folder = (std::filesystem::temp_directory_path() / "cefstub-lone-XXXXXX").string();
        Folder = mkdtemp(folder.data());
        const std::string copy = Folder + "/libcef.so";
        std::filesystem::copy_file(QS_CEF_STANDIN_PATH, copy);
        Handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~LoneStandIn()
    {
        if (Handle)
            dlclose(Handle);
        std::filesystem::remove_all(Folder);
    }

    // cef_initialize with a windowless pump set-up, its standard error
    // captured; a successful start is shut down again.
    int Initialize(std::string& errors)
    {
        auto init = reinterpret_cast<fn::cef_initialize_fn>(dlsym(Handle, "cef_initialize"));
        auto shutdown = reinterpret_cast<fn::cef_shutdown_fn>(dlsym(Handle, "cef_shutdown"));
        cef_settings_t settings{};
        settings.size = sizeof(settings);
        settings.windowless_rendering_enabled = 1;
        settings.external_message_pump = 1;
        int result = 0;
        errors = CaptureStandardError([&] { result = init(nullptr, &settings, nullptr, nullptr); });
        if (result == 1)
            shutdown();
        return result;
    }

    std::string Folder;
    void* Handle = nullptr;
};

TEST(CefWebKitSelection, MissingModuleFailsStartUpWithOneLineAndNoVariableKeepsTheDeterministicBackend)
{
    LoneStandIn lone;
    ASSERT_NE(nullptr, lone.Handle);
    std::string errors;
    setenv("CEFSTUB_BACKEND", "webkit", 1);
    EXPECT_EQ(0, lone.Initialize(errors));
    EXPECT_NE(std::string::npos, errors.find(lone.Folder + "/libcefstub-webkit.so")) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
    // WebKit starts its own helpers: never a sub-process of the stand-in.
    const char* argv[] = {"program", "--type=renderer"};
    cef_main_args_t args{2, const_cast<char**>(argv)};
    auto execute = reinterpret_cast<fn::cef_execute_process_fn>(dlsym(lone.Handle, "cef_execute_process"));
    EXPECT_EQ(-1, execute(&args, nullptr, nullptr));
    unsetenv("CEFSTUB_BACKEND");
    EXPECT_EQ(0, execute(&args, nullptr, nullptr));
    EXPECT_EQ(1, lone.Initialize(errors));
    EXPECT_EQ("", errors);
    setenv("CEFSTUB_BACKEND", "deterministic", 1);
    EXPECT_EQ(1, lone.Initialize(errors));
    unsetenv("CEFSTUB_BACKEND");
}

TEST_F(CefWebKit, PageGivesItsColourTitleAndLoadEnd)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_title_change", "Plain page") >= 0; }));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end", "200") >= 0; }));
    // A frame of the whole view whose centre shows the page's background.
    ASSERT_TRUE(Until([&] {
        for (const PaintInfo& p : State.Paints)
            if (p.Width == 400 && p.Height == 300 && p.Centre == Bgra(0xFF, 0xF0, 0xE8, 0xFF))
                return true;
        return false;
    }));
    // Painted in software by a web process whose EGL display is the
    // stand-in's vendor without configurations: no GL driver in it.
    const std::string maps = WebProcessMaps();
    EXPECT_NE(std::string::npos, maps.find("libcefstub-egl.so")) << maps;
    for (const char* driver : {"libEGL_mesa", "_dri.so", "libLLVM"})
        EXPECT_EQ(std::string::npos, maps.find(driver)) << driver;
}

TEST_F(CefWebKit, MovingBoxGivesDirtyRectanglesSmallerThanTheView)
{
    Open(ServerUrl("/page/moving"));
    ASSERT_TRUE(Until([&] {
        for (const PaintInfo& p : State.Paints)
            for (const cef_rect_t& r : p.Rects)
                if (r.width * r.height > 0 && r.width * r.height < p.Width * p.Height / 4)
                    return true;
        return false;
    }));
}

TEST_F(CefWebKit, RefusedPortGivesConnectionRefused)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    cef_frame_t* frame = Browser->get_main_frame(Browser);
    const std::string url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/refused";
    cef_string_t text = Text(url);
    frame->load_url(frame, &text);
    CEFHOST_CALL(cef_string_utf16_clear, &text);
    Drop(frame);
    ASSERT_TRUE(Until([&] { return State.Find("on_load_error", "-102 " + url) >= 0; }));
}

TEST_F(CefWebKit, ClicksKeysAndWheelReachThePage)
{
    ASSERT_NO_FATAL_FAILURE(OpenFocused(ServerUrl("/page/plain")));
    Click(220, 230);
    ASSERT_TRUE(Until([&] { return Titled("Clicked 220,230"); }));
    // Keys typed after a focusing click reach the field (whose input
    // handler retitles the page).
    Click(50, 20);
    // Key events may overtake mouse events on their way to the page.
    ASSERT_TRUE(Until([&] { return Titled("Field focused"); })) << Titles();
    Type('o');
    Type('k');
    ASSERT_TRUE(Until([&] { return Titled("Field ok"); })) << Titles();
    cef_browser_host_t* host = Browser->get_host(Browser);
    cef_mouse_event_t at{200, 150, 0};
    host->send_mouse_wheel_event(host, &at, 0, -40);
    Drop(host);
    ASSERT_TRUE(Until([&] { return Titled("Scrolled true"); }));
}

TEST_F(CefWebKit, ScriptsDialogsAndConsoleMessages)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    Run("document.title = 'Scripted';");
    ASSERT_TRUE(Until([&] { return Titled("Scripted"); }));
    cef_frame_t* frame = Browser->get_main_frame(Browser);
    frame->get_source(frame, NewVisitor(&State, "source"));
    Drop(frame);
    ASSERT_TRUE(Until([&] { return State.Find("source") >= 0; }));
    {
        std::lock_guard lock(State.Mutex);
        EXPECT_NE(std::string::npos, State.VisitedText.find("<title>Scripted</title>")) << State.VisitedText;
    }
    Run("console.log('hello', 42);");
    ASSERT_TRUE(Until([&] {
        // The source is the address of the frame that wrote the line.
        return State.Find("on_console_message", std::to_string(LOGSEVERITY_INFO) + " hello 42 @" +
                                                    ServerUrl("/page/plain") + ":0") >= 0;
    }));

    // The page's script waits in the alert until the host answers.
    Run("alert('ClientAlert:Test:{\"a\":1}'); document.title = 'After alert';");
    ASSERT_TRUE(Until([&] { return State.HeldDialogs.size() == 1; }));
    {
        std::lock_guard lock(State.Mutex);
        const int at = State.Find("on_jsdialog");
        ASSERT_GE(at, 0);
        EXPECT_EQ("0 ClientAlert:Test:{\"a\":1}  @" + ServerUrl("/page/plain"), State.At(at).Detail);
    }
    EXPECT_FALSE(Titled("After alert"));
    Answer(1, "");
    ASSERT_TRUE(Until([&] { return Titled("After alert"); }));

    Run("document.title = 'Prompted ' + prompt('Name?', 'nobody');");
    ASSERT_TRUE(Until([&] { return State.HeldDialogs.size() == 1; }));
    EXPECT_GE(State.Find("on_jsdialog", "2 Name? nobody @"), 0);
    Answer(1, "Rex");
    ASSERT_TRUE(Until([&] { return Titled("Prompted Rex"); }));
}

TEST_F(CefWebKit, APageThatLogsWithoutPauseHoldsNeitherItsOtherMessagesNorTheHostsDrawing)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    // What the host's GTK drawing (GDK_PRIORITY_REDRAW) would get: passes of
    // the loop at that priority while the page logs.
    auto draws = std::make_unique<qs_test::TDrawingTurns>();
    const auto floodStart = std::chrono::steady_clock::now();
    Run("var n=0;setInterval(function(){for(var i=0;i<2000;i++)console.log('flood '+(n++));},0);");
    ASSERT_TRUE(Until(
        [&] { return State.Find("on_console_message", std::to_string(LOGSEVERITY_INFO) + " flood") >= 0; }));
    const int drawsBefore = draws->Count();
    // A second of the flood, then a message of the page behind its lines.
    const auto flooding = std::chrono::steady_clock::now();
    Until([&] { return std::chrono::steady_clock::now() - flooding > std::chrono::seconds(1); });
    Run("document.title='Still answering '+n;");
    EXPECT_TRUE(Until([&] { return State.Find("on_title_change", "Still answering ") >= 0; })) << Titles();
    const auto floodMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodStart)
            .count();
    const int drawsAfter = draws->Count();
    draws.reset();
    EXPECT_GT(drawsAfter, drawsBefore) << "the loop never got to the drawing's priority during the flood";
    std::lock_guard lock(State.Mutex);
    const int at = State.Find("on_title_change", "Still answering ");
    ASSERT_GE(at, 0);
    const long logged =
        std::strtol(State.At(at).Detail.c_str() + std::strlen("Still answering "), nullptr, 10);
    const long delivered = State.Count("on_console_message");
    // Lines beyond a burst of 1,000 and 500 a second are left out.
    EXPECT_LE(delivered, 1000 + floodMs / 2 + 1) << logged;
    EXPECT_LT(delivered, logged);
}

TEST_F(CefWebKit, APagePostingToTheReportHandlersWithoutPauseHoldsNeitherItsOtherMessagesNorTheHostsDrawing)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    auto draws = std::make_unique<qs_test::TDrawingTurns>();
    // The page posts to each of the stand-in's report handlers by name, as
    // fast as it can, for a second.
    Run("var posts=0,names=['cefstubConsole','cefstubDialog','cefstubPainted'],t0=Date.now();"
        "var timer=setInterval(function(){if(Date.now()-t0>1000){clearInterval(timer);"
        "document.title='Flood over '+posts;return;}"
        "for(var i=0;i<3000;i++){try{window.webkit.messageHandlers[names[i%3]].postMessage("
        "['guess',location.href,'forged '+i]);posts++;}catch(e){}}},0);");
    const auto flooding = std::chrono::steady_clock::now();
    // While it floods, the loop gets to the drawing's priority, and the
    // page's own messages come through.
    Until([&] { return std::chrono::steady_clock::now() - flooding > std::chrono::milliseconds(500); });
    EXPECT_GT(draws->Count(), 0) << "the loop never got to the drawing's priority during the flood";
    const std::string info = std::to_string(LOGSEVERITY_INFO) + " ";
    Run("console.log('Still answering');");
    EXPECT_TRUE(Until([&] { return State.Find("on_console_message", info + "Still answering") >= 0; }));
    // None of its posts reached a handler: the page's scripts do not see them.
    EXPECT_TRUE(Until([&] { return State.Find("on_title_change", "Flood over ") >= 0; })) << Titles();
    draws.reset();
    std::lock_guard lock(State.Mutex);
    EXPECT_GE(State.Find("on_title_change", "Flood over 0"), 0) << Titles();
    EXPECT_LT(State.Find("on_console_message", info + "forged"), 0);
    EXPECT_EQ(1, State.Count("on_console_message"));
}

TEST_F(CefWebKit, APageThatWrapsANewFramesEventFunctionsCanNeitherForgeNorWatchTheReportsElsewhere)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    // The page appends a frame of its own origin and, while the frame still
    // shows its first, empty document (whose window WebKit keeps for the
    // frame's next document), wraps the functions that make and fire events
    // there, keeping every event name they are given. Once the frame has logged a
    // line, the page fires each name in its own document with a forged line,
    // listens for each there, and logs a line of its own.
    Run("var seen=[],f=document.createElement('iframe');f.src='/page/plain';document.body.appendChild(f);"
        "var w=f.contentWindow,E=w.CustomEvent,fire=w.EventTarget.prototype.dispatchEvent;"
        "w.CustomEvent=function(n,o){seen.push(String(n));return new E(n,o);};"
        "w.EventTarget.prototype.dispatchEvent=function(e){seen.push(String(e.type));"
        "return fire.call(this,e);};"
        "f.onload=function(){w.console.log('Frame line');"
        "seen.forEach(function(n){document.dispatchEvent(new CustomEvent(n,{detail:'Forged line'}));});"
        "var watched=0;seen.forEach(function(n){document.addEventListener(n,function(){watched++;});});"
        "console.log('Page line');document.title='Seen '+seen.length+', watched '+watched;};");
    const std::string info = std::to_string(LOGSEVERITY_INFO) + " ";
    ASSERT_TRUE(Until([&] { return Titled("Seen "); })) << Titles();
    // Both lines arrive with the address of the frame that wrote them.
    const std::string source = " @" + ServerUrl("/page/plain") + ":0";
    EXPECT_TRUE(Until([&] { return State.Find("on_console_message", info + "Frame line" + source) >= 0; }));
    EXPECT_TRUE(Until([&] { return State.Find("on_console_message", info + "Page line" + source) >= 0; }));
    // The wrapped functions were used, yet what they saw works nowhere else:
    // the forged line is not relayed and the page's own line is not watched
    // (the page logs it after the forgery, so it comes after it).
    const std::string titles = Titles();
    EXPECT_EQ(std::string::npos, titles.find("[Seen 0,")) << titles;
    EXPECT_NE(std::string::npos, titles.find(", watched 0]")) << titles;
    std::lock_guard lock(State.Mutex);
    EXPECT_LT(State.Find("on_console_message", info + "Forged line"), 0);
}

TEST_F(CefWebKit, NavigationsGoToTheRequestHandlerWhichMayCancelThem)
{
    // A load asked for right after the creation finds the new page view.
    const std::string plain = ServerUrl("/page/plain");
    Open("");
    Load(plain);
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    EXPECT_GE(State.Find("on_before_browse", plain), 0);

    // A cancelled navigation never reaches the server and ends aborted with
    // its address; the page stays.
    const std::string key = "cancelled" + std::to_string(getpid());
    const std::string cancelled = ServerUrl("/page/moving?key=" + key);
    {
        std::lock_guard lock(State.Mutex);
        State.CancelBrowse = 1;
    }
    const int loadingBefore = State.Count("on_loading_state_change");
    Load(cancelled);
    ASSERT_TRUE(Until([&] {
        const int error = State.Find("on_load_error", "-3 " + cancelled);
        return error >= 0 && State.Find("on_loading_state_change", "0", error) >= 0;
    }));
    {
        std::lock_guard lock(State.Mutex);
        EXPECT_LT(State.Find("on_before_browse", cancelled), State.Find("on_load_error", "-3 " + cancelled));
        EXPECT_EQ(1, State.Count("on_load_error"));
        EXPECT_LT(State.Find("on_load_start", cancelled), 0);
        EXPECT_LT(State.Find("on_address_change", cancelled), 0);
        State.CancelBrowse = 0;
    }
    // The page's own navigations are asked too; a server redirect comes
    // back marked as one.
    const std::string redirect = ServerUrl("/redirect?to=/page/moving");
    Run("location.href = '" + redirect + "';");
    ASSERT_TRUE(Until([&] { return State.Find("on_before_browse", redirect) >= 0; }));
    ASSERT_TRUE(Until([&] { return Titled("Moving page"); })) << Titles();
    EXPECT_GE(State.Find("on_before_browse", ServerUrl("/page/moving redirect")), 0);
    // The cancelled load's start and end, then the redirected one's.
    ASSERT_TRUE(Until([&] { return State.Count("on_loading_state_change") >= loadingBefore + 4; }));
    for (const Event& e : State.Events())
        if (e.Name != "on_before_browse" && e.Name != "on_load_error") {
            EXPECT_EQ(std::string::npos, e.Detail.find(key)) << e.Name << " " << e.Detail;
        }

    // A server redirect the host cancels ends the load under way aborted,
    // with the address redirected to.
    {
        std::lock_guard lock(State.Mutex);
        State.CancelBrowseUrl = plain;
    }
    const int loadsBefore = State.Count("on_loading_state_change");
    Run("location.href = '" + ServerUrl("/redirect?to=/page/plain") + "';");
    ASSERT_TRUE(Until([&] {
        const int error = State.Find("on_load_error", "-3 " + plain);
        return error >= 0 && State.Find("on_loading_state_change", "0", error) >= 0;
    })) << Titles();
    {
        std::lock_guard lock(State.Mutex);
        EXPECT_GE(State.Find("on_before_browse", plain + " redirect"), 0);
        EXPECT_EQ(2, State.Count("on_load_error"));
        EXPECT_EQ(loadsBefore + 2, State.Count("on_loading_state_change"));
        State.CancelBrowseUrl.clear();
    }

    Load(ServerUrl("/log?key=" + key));
    ASSERT_TRUE(Until([&] { return State.Count("on_load_end") >= 3; }));
    EXPECT_EQ("", PageText());
}

TEST_F(CefWebKit, BackAndForwardMoveInTheHistoryOnlyWhenTheNavigationGoesAhead)
{
    const std::string plain = ServerUrl("/page/plain"), links = ServerUrl("/page/links");
    // The centres of their frames: the plain page's background, the links
    // page's white.
    const uint32_t plainColour = Bgra(0xFF, 0xF0, 0xE8, 0xFF), linksColour = Bgra(0xFF, 0xFF, 0xFF, 0xFF);
    const auto shows = [&](uint32_t colour) {
        return !State.Paints.empty() && State.Paints.back().Centre == colour;
    };
    Open(plain);
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0 && shows(plainColour); }));
    EXPECT_EQ(0, Browser->can_go_back(Browser));
    Load(links);
    ASSERT_TRUE(Until([&] {
        const int end = State.Find("on_load_end", "", State.Find("on_load_start", links));
        return end >= 0 && State.Find("on_loading_state_change", "0", end) >= 0 && shows(linksColour);
    }));
    EXPECT_EQ(1, Browser->can_go_back(Browser));
    EXPECT_EQ(0, Browser->can_go_forward(Browser));

    // Each step: the move, whether the host cancels it, then the page shown
    // and painted and where the history stands.
    struct Step
    {
        const char* Name;
        bool Back;
        bool Cancel;
        std::string Shown;
        uint32_t Colour;
        int CanGoBack, CanGoForward;
    };
    const Step steps[] = {
        {"back cancelled", true, true, links, linksColour, 1, 0},
        {"back", true, false, plain, plainColour, 0, 1},
        {"forward cancelled", false, true, plain, plainColour, 0, 1},
        {"forward", false, false, links, linksColour, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        const int from = static_cast<int>(State.Events().size());
        const std::string target = step.Back ? plain : links;
        {
            std::lock_guard lock(State.Mutex);
            State.CancelBrowse = step.Cancel ? 1 : 0;
        }
        if (step.Back)
            Browser->go_back(Browser);
        else
            Browser->go_forward(Browser);
        ASSERT_TRUE(Until([&] {
            const int ended = step.Cancel ? State.Find("on_load_error", "-3 " + target, from)
                                          : State.Find("on_load_end", "", from);
            return ended >= 0 && State.Find("on_loading_state_change", "0", ended) >= 0 && shows(step.Colour);
        })) << AllEvents();
        {
            std::lock_guard lock(State.Mutex);
            EXPECT_GE(State.Find("on_before_browse", target, from), 0);
            EXPECT_EQ(step.Cancel, State.Find("on_load_start", "", from) < 0);
        }
        cef_frame_t* frame = Browser->get_main_frame(Browser);
        EXPECT_EQ(step.Shown, TakeUserFree(frame->get_url(frame)));
        Drop(frame);
        // The next step starts from here.
        ASSERT_EQ(step.CanGoBack, Browser->can_go_back(Browser));
        ASSERT_EQ(step.CanGoForward, Browser->can_go_forward(Browser));
    }
}

TEST_F(CefWebKit, TextDoubleClicksAndLeavingThePage)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0 && !State.Paints.empty(); }));
    Run("document.body.appendChild(document.createTextNode('Some words'));"
        "document.addEventListener('dblclick', function (e) {"
        "  document.title = 'Double ' + e.clientX + ',' + e.clientY; });"
        "document.documentElement.addEventListener('mouseleave', function () {"
        "  document.title = 'Left the page'; });");
    EXPECT_EQ("Some words", PageText());

    // The second click of a pair carries the count 2.
    cef_browser_host_t* host = Browser->get_host(Browser);
    cef_mouse_event_t at{120, 140, 0};
    host->send_mouse_move_event(host, &at, 0);
    for (int count : {1, 2}) {
        host->send_mouse_click_event(host, &at, MBT_LEFT, 0, count);
        host->send_mouse_click_event(host, &at, MBT_LEFT, 1, count);
    }
    ASSERT_TRUE(Until([&] { return Titled("Double 120,140"); })) << Titles();
    cef_mouse_event_t outside{-1, -1, 0};
    host->send_mouse_move_event(host, &outside, 1);
    Drop(host);
    ASSERT_TRUE(Until([&] { return Titled("Left the page"); })) << Titles();
}

TEST_F(CefWebKit, ConfirmAnswersTheHostsChoiceAndDroppedCallbacksCancel)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    struct Case
    {
        const char* Name;
        int Success; // -1: the callback is let go unanswered
        const char* Title;
    };
    // clang-format off
    const Case cases[] = {
        {"yes",     1, "yes true"},
        {"no",      0, "no false"},
        {"dropped", -1, "dropped false"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Run(std::string("document.title = '") + c.Name + " ' + confirm('Sure?');");
        ASSERT_TRUE(Until([&] { return State.HeldDialogs.size() == 1; }));
        EXPECT_GE(State.Find("on_jsdialog", std::to_string(JSDIALOGTYPE_CONFIRM) + " Sure? "), 0);
        if (c.Success >= 0) {
            Answer(c.Success, "");
        } else {
            cef_jsdialog_callback_t* callback = nullptr;
            {
                std::lock_guard lock(State.Mutex);
                callback = State.HeldDialogs.front();
                State.HeldDialogs.clear();
            }
            Drop(callback);
        }
        ASSERT_TRUE(Until([&] { return Titled(c.Title); })) << Titles();
    }
}

TEST_F(CefWebKit, InvalidateGivesTheWholePageFrameAgain)
{
    Open(ServerUrl("/page/plain"));
    const uint32_t page = Bgra(0xFF, 0xF0, 0xE8, 0xFF);
    auto wholeFrames = [&] {
        int n = 0;
        for (const PaintInfo& p : State.Paints)
            for (const cef_rect_t& r : p.Rects)
                n += r.x == 0 && r.y == 0 && r.width == 400 && r.height == 300 && p.Centre == page ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0 && wholeFrames() > 0; }));
    int before = 0;
    {
        std::lock_guard lock(State.Mutex);
        before = wholeFrames();
    }
    cef_browser_host_t* host = Browser->get_host(Browser);
    host->invalidate(host, PET_VIEW);
    Drop(host);
    ASSERT_TRUE(Until([&] { return wholeFrames() > before; }));
}

TEST_F(CefWebKit, CookiesOfTheHostAndThePageShareOneStore)
{
    const std::string url = ServerUrl("/page/plain");
    Open(url);
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    cef_cookie_manager_t* manager = CEFHOST_CALL(cef_cookie_manager_get_global_manager, nullptr);
    ASSERT_NE(nullptr, manager);
    cef_cookie_t cookie{};
    cookie.name = Text("host_cookie");
    cookie.value = Text("secret");
    cookie.httponly = 1;
    cef_string_t where = Text(url);
    auto* done = new CookieDone;
    EXPECT_EQ(1, manager->set_cookie(manager, &where, &cookie, done->Give()));
    ASSERT_TRUE(done->Done.Wait(true));
    EXPECT_EQ(1, done->Success.load());
    done->Release();

    std::vector<std::string> seen = CookieNames::Visit(manager, &where);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{"host_cookie=secret httponly", "page_cookie=from-page"}), seen);
    for (cef_string_t* text : {&cookie.name, &cookie.value, &where})
        CEFHOST_CALL(cef_string_utf16_clear, text);
    Drop(manager);

    // The page sees its own cookie only.
    Run("document.title = 'Cookies [' + document.cookie + ']';");
    ASSERT_TRUE(Until([&] { return Titled("Cookies"); }));
    std::lock_guard lock(State.Mutex);
    EXPECT_EQ("Cookies [page_cookie=from-page]", State.At(State.Find("on_title_change", "Cookies")).Detail);
}

TEST_F(CefWebKit, HiddenBrowserDrawsNoFramesAndTheWholePageOnceShownAgain)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0 && !State.Paints.empty(); }));
    Run("document.addEventListener('visibilitychange', () => {"
        "  document.title = 'Now ' + document.visibilityState; });");
    auto hide = [&](int hidden) {
        cef_browser_host_t* host = Browser->get_host(Browser);
        host->was_hidden(host, hidden);
        Drop(host);
    };
    hide(1);
    size_t painted = 0;
    {
        std::lock_guard lock(State.Mutex);
        painted = State.Paints.size();
    }
    // The page sees itself hidden; what it changes then, and a request to
    // draw the frame again, give no frame.
    ASSERT_TRUE(Until([&] { return Titled("Now hidden"); })) << Titles();
    Run("document.body.style.background = 'rgb(0, 0, 255)'; document.title = 'Blue';");
    ASSERT_TRUE(Until([&] { return Titled("Blue"); })) << Titles();
    cef_browser_host_t* host = Browser->get_host(Browser);
    host->invalidate(host, PET_VIEW);
    Drop(host);
    Run("document.title = 'Still ' + document.visibilityState;");
    ASSERT_TRUE(Until([&] { return Titled("Still hidden"); })) << Titles();
    {
        std::lock_guard lock(State.Mutex);
        EXPECT_EQ(painted, State.Paints.size());
    }
    // Shown again: the whole view comes with what the page drew meanwhile.
    hide(0);
    ASSERT_TRUE(Until([&] { return Titled("Now visible"); })) << Titles();
    const uint32_t blue = Bgra(0xFF, 0, 0, 0xFF);
    ASSERT_TRUE(Until([&] {
        for (size_t i = painted; i < State.Paints.size(); ++i)
            for (const cef_rect_t& r : State.Paints[i].Rects)
                if (r.width == 400 && r.height == 300 && State.Paints[i].Centre == blue)
                    return true;
        return false;
    }));
}

} // namespace
