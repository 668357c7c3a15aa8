// Browsers of the stand-in as a host sees them, in both loop modes the
// program uses: creation and close, input, page loads through the host's
// resource handler and the stand-in's page registry, page scripts with
// dialogs and popups, and paints. Every test ends with every reference
// given back on both sides.
#include "CefStandInClient.h"

#include <memory>
#include <thread>

using namespace cefhost;

namespace {

// Browser-process handler for both loop modes. It records when the context is ready, which SetUp
// waits for, and counts the requests for pump work, which TearDown compares with the mode.
struct PumpHandler : THost<PumpHandler, cef_browser_process_handler_t>
{
    // Atomic because the library may ask for pump work from threads other than the one that reads
    // the count.
    std::atomic<int> Requests{0};
    Signal Initialized;
    // The lambdas capture nothing, so they convert to the plain function pointers of the C table;
    // each finds its object again from `self` through Of.
    PumpHandler()
    {
        C.on_context_initialized = [](cef_browser_process_handler_t* self) { Of(self)->Initialized.Set(); };
        // The delay argument is left unnamed and ignored: each request wakes the pump at once,
        // however late the library asked for it.
        C.on_schedule_message_pump_work = [](cef_browser_process_handler_t* self, int64) {
            ++Of(self)->Requests;
            NotifyPumpWork();
        };
    }
};

struct PumpApp : THost<PumpApp, cef_app_t>
{
    // The app owns this first reference and releases it in its destructor. The getter hands out
    // further ones through Give, so the library's hold on the handler is counted apart from the
    // app's.
    PumpHandler* Handler = new PumpHandler;
    PumpApp()
    {
        C.get_browser_process_handler = [](cef_app_t* self) { return Of(self)->Handler->Give(); };
    }
    ~PumpApp() { Handler->Release(); }
};

// Runs each test once per loop mode: true is the external message pump, false the library's own UI
// thread. The library is initialized and shut down around each test, so no browser or client
// carries over to the next.
class CefStandInBrowser : public testing::TestWithParam<bool>
{
protected:
    bool Pump() const { return GetParam(); }

    void SetUp() override
    {
        cef_settings_t settings{};
        settings.size = sizeof(settings);
        settings.windowless_rendering_enabled = 1;
        // Exactly one of these two flags is set in each mode, since both come from the same
        // parameter with opposite signs.
        settings.multi_threaded_message_loop = !Pump();
        settings.external_message_pump = Pump();
        App = new PumpApp;
        ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, App->Give(), nullptr));
        ASSERT_TRUE(App->Handler->Initialized.Wait(Pump()));
    }

    void TearDown() override
    {
        for (auto& state : States)
            for (cef_browser_t* b : state->Browsers)
                Drop(b);
        CEFHOST_CALL(cef_shutdown);
        EXPECT_EQ(0, HeldReferences());
        EXPECT_EQ(0, LiveObjects());
        for (Client* c : Clients)
            Release(c);
        // A PopupClient still set here carries a reference made by Give; without this Drop the
        // final HostLive check would not come to zero.
        for (auto& state : States)
            if (state->PopupClient)
                Drop(state->PopupClient);
        // Checks both directions: the external pump must have been asked for work at least once,
        // and the multi-threaded loop must not have asked at all.
        EXPECT_EQ(Pump(), App->Handler->Requests > 0);
        App->Release();
        EXPECT_EQ(0, HostLive);
        Entry<void (*)()>("cefstub_clear_pages")();
        Entry<void (*)(const char*)>("cefstub_set_page_functions")("");
        cefhost::Entry<void (*)()>("cefstub_clear_event_log")();
    }

    // Each state sits behind its own unique_ptr, so the returned reference and the pointer kept by
    // a client stay valid when a later call makes the vector grow.
    ClientState& NewState()
    {
        States.push_back(std::make_unique<ClientState>(Pump()));
        return *States.back();
    }

    // The fixture keeps the reference the client is born with until TearDown. A test that passes
    // the client to the library must hand over a further one with Give.
    Client* MakeClient(ClientState& state)
    {
        Clients.push_back(NewClient(&state));
        return Clients.back();
    }

    // Runs the function on the library's UI thread and waits for it.
    void OnUi(const std::function<void()>& run)
    {
        // With the external pump the test's thread is the UI thread, because it called
        // cef_initialize, so the function can run right here.
        if (Pump()) {
            run();
            return;
        }
        // The task refers to `done` and `run` on this stack, so the wait below must stay: it holds
        // them in place until the task has run. A failed assertion leaves only this function, and
        // the caller carries on.
        Signal done;
        Post(TID_UI, [&] {
            run();
            done.Set();
        });
        ASSERT_TRUE(done.Wait(false));
    }

    // Goes through OnUi because synchronous creation is refused on other threads. The caller owns
    // the returned reference and must Drop it; the result is null when the creation was refused.
    cef_browser_t* Create(Client* client, const std::string& url)
    {
        cef_browser_t* browser = nullptr;
        OnUi([&] {
            cef_window_info_t info{};
            info.windowless_rendering_enabled = 1;
            info.parent_window = 77;
            cef_browser_settings_t settings{};
            settings.size = sizeof(settings);
            cef_string_t text = Text(url);
            browser = CEFHOST_CALL(cef_browser_host_create_browser_sync, &info, Give(client), &text,
                                   &settings, nullptr, nullptr);
            CEFHOST_CALL(cef_string_utf16_clear, &text);
        });
        return browser;
    }

    // Asks for a close that is not forced and waits until the client has seen the end of the
    // browser. `state` must belong to this browser's client. The search starts at the beginning of
    // its log, so an earlier close recorded there would end the wait at once; use one state per
    // browser closed this way. The caller's browser reference is left alone.
    void Close(cef_browser_t* browser, ClientState& state)
    {
        cef_browser_host_t* host = browser->get_host(browser);
        host->close_browser(host, 0);
        Drop(host);
        ASSERT_TRUE(state.Until([&] { return state.Find("on_before_close") >= 0; }));
    }

    // Only starts the navigation. How it ends is seen in the events of the client's state, so
    // callers wait on those before they check anything.
    void Load(cef_browser_t* browser, const std::string& url)
    {
        cef_frame_t* frame = browser->get_main_frame(browser);
        cef_string_t text = Text(url);
        frame->load_url(frame, &text);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        Drop(frame);
    }

    // Returns while the script may still be held by a dialog, which lets a test answer that dialog
    // afterwards from the same thread.
    void RunScript(cef_browser_t* browser, const std::string& code)
    {
        ASSERT_EQ(1, Entry<int (*)(int, const char*)>("cefstub_run_script")(browser->get_identifier(browser),
                                                                            code.c_str()));
    }

    static bool Has(const std::string& log, const std::string& part)
    {
        return log.find(part) != std::string::npos;
    }
    // Takes the lock itself, so it is for code outside the locked blocks. Inside them, and in the
    // predicates given to Until, the state's own Count is called instead.
    static int Count(ClientState& s, const std::string& name)
    {
        std::lock_guard lock(s.Mutex);
        return s.Count(name);
    }

    PumpApp* App = nullptr;
    // The application and its browser-process handler, held until shutdown.
    static constexpr int Baseline = 2;
    std::vector<std::unique_ptr<ClientState>> States;
    std::vector<Client*> Clients;
};

uint32_t PaintColour(const std::string& url)
{
    return Entry<uint32_t (*)(const char*)>("cefstub_paint_colour")(url.c_str());
}

TEST_P(CefStandInBrowser, CreatedOnTheUiThreadOnlyClosedInOrderAndInputRecorded)
{
    ClientState& s = NewState();
    Client* client = MakeClient(s);

    // Off the UI thread the browser is refused and the references go back.
    std::thread other([&] {
        // Give makes a reference for the call even though the call is going to be refused. The
        // wait after the join shows that it came back, leaving only the app and its handler held.
        cef_window_info_t info{};
        EXPECT_EQ(nullptr, CEFHOST_CALL(cef_browser_host_create_browser_sync, &info, Give(client), nullptr,
                                        nullptr, nullptr, nullptr));
    });
    other.join();
    EXPECT_TRUE(s.Until([&] { return HeldReferences() == Baseline; }));

    cef_browser_t* browser = Create(client, "");
    ASSERT_NE(nullptr, browser);
    // The recorder stores the paint before it logs its event.
    ASSERT_TRUE(s.Until([&] { return !s.Paints.empty() && s.Find("on_paint") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        const Event& created = s.At(s.Find("on_after_created", "main"));
        EXPECT_EQ("UI", created.Thread);
        // The first frame: view rectangle times the scale, whole.
        EXPECT_EQ(300, s.Paints[0].Width);
        // With the default scale of 1.5, a frame of 300 by 150 pixels stands for a view of 200 by
        // 100.
        EXPECT_EQ(150, s.Paints[0].Height);
        ASSERT_EQ(1u, s.Paints[0].Rects.size());
        EXPECT_EQ(300, s.Paints[0].Rects[0].width);
        EXPECT_EQ(PaintColour(""), s.Paints[0].Centre);
        EXPECT_EQ("UI", s.At(s.Find("on_paint")).Thread);
    }
    EXPECT_EQ(1, browser->is_valid(browser));
    EXPECT_EQ(0, browser->is_popup(browser));

    cef_browser_host_t* host = browser->get_host(browser);
    // The log shows the flags as numbers: EVENTFLAG_LEFT_MOUSE_BUTTON is 1 << 4, so 16, and
    // EVENTFLAG_CONTROL_DOWN below is 1 << 2, so 4.
    cef_mouse_event_t mouse{10, 20, EVENTFLAG_LEFT_MOUSE_BUTTON};
    host->send_mouse_click_event(host, &mouse, MBT_LEFT, 0, 2);
    host->send_mouse_move_event(host, &mouse, 1);
    host->send_mouse_wheel_event(host, &mouse, 0, -40);
    cef_key_event_t key{};
    key.type = KEYEVENT_CHAR;
    key.windows_key_code = 65;
    // The control character that Ctrl+A types: key code 65 with its upper bits masked off, 65 & 31
    // = 1. The log must keep the key code and the character apart.
    key.character = 1;
    key.modifiers = EVENTFLAG_CONTROL_DOWN;
    host->send_key_event(host, &key);
    host->set_focus(host, 1);
    host->was_hidden(host, 1);
    host->notify_move_or_resize_started(host);
    host->drag_source_system_drag_ended(host);
    host->set_accessibility_state(host, STATE_ENABLED);
    const std::string log = EventLog();
    EXPECT_TRUE(Has(log,
                    "\"call\":\"send_mouse_click_event\",\"x\":10,\"y\":20,\"modifiers\":16,\"button\":0,"
                    "\"mouse_up\":0,\"click_count\":2"))
        << log;
    EXPECT_TRUE(
        Has(log, "\"call\":\"send_mouse_move_event\",\"x\":10,\"y\":20,\"modifiers\":16,\"mouse_leave\":1"));
    EXPECT_TRUE(Has(log,
                    "\"call\":\"send_mouse_wheel_event\",\"x\":10,\"y\":20,\"modifiers\":16,\"delta_x\":0,"
                    "\"delta_y\":-40"));
    EXPECT_TRUE(Has(log, "\"call\":\"send_key_event\",\"type\":3,\"modifiers\":4,\"windows_key_code\":65,"));
    EXPECT_TRUE(Has(log, "\"character\":1,"));
    EXPECT_TRUE(Has(log, "\"call\":\"set_focus\",\"focus\":1"));
    EXPECT_TRUE(Has(log, "\"call\":\"was_hidden\",\"hidden\":1"));
    EXPECT_TRUE(Has(log, "\"call\":\"notify_move_or_resize_started\""));
    EXPECT_TRUE(Has(log, "\"call\":\"drag_source_system_drag_ended\""));
    EXPECT_TRUE(Has(log, "\"call\":\"set_accessibility_state\",\"state\":1"));

    // A close asks do_close first, then reports on_before_close; both on UI.
    {
        std::lock_guard lock(s.Mutex);
        // Written under the lock because do_close reads the state on the UI thread. Even with the
        // answer 1, a single close_browser call is expected to go on to on_before_close.
        s.DoCloseAnswer = 1;
    }
    host->close_browser(host, 0);
    ASSERT_TRUE(s.Until([&] { return s.Find("on_before_close") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        const int doClose = s.Find("do_close");
        const int beforeClose = s.Find("on_before_close");
        ASSERT_GE(doClose, 0);
        EXPECT_LT(doClose, beforeClose);
        EXPECT_EQ("UI", s.At(doClose).Thread);
        EXPECT_EQ("UI", s.At(beforeClose).Thread);
    }
    EXPECT_EQ(0, browser->is_valid(browser));
    // Closed: the stand-in holds nothing of that browser's any more.
    EXPECT_TRUE(s.Until([&] { return HeldReferences() == Baseline; }));
    Drop(host);
    Drop(browser);

    // The asynchronous creation from any thread; shutdown lets go of a browser left open.
    cef_window_info_t info{};
    info.windowless_rendering_enabled = 1;
    EXPECT_EQ(1, CEFHOST_CALL(cef_browser_host_create_browser, &info, Give(client), nullptr, nullptr, nullptr,
                              nullptr));
    // The call only reports that the request was accepted; the browser itself arrives through
    // on_after_created. The log still holds the first browser's event, hence the count of two and,
    // below, a search that starts one past the first match.
    ASSERT_TRUE(s.Until([&] { return s.Count("on_after_created") == 2; }));
    std::lock_guard lock(s.Mutex);
    EXPECT_EQ("UI", s.At(s.Find("on_after_created", "main", s.Find("on_after_created") + 1)).Thread);
}

TEST_P(CefStandInBrowser, PagesLoadThroughTheHostWithTheirScriptsRedirectsAndErrors)
{
    ClientState& s = NewState();
    // Filled without the lock because no client uses this state yet. The line breaks count: the
    // inline console.log stands on the sixth line of the page, and its message is later expected
    // from page:6.
    s.Served["https://site.test/page"] = "<html><head><title>Site</title></head>\n"
                                         "<body>\n"
                                         "<p>Hello page</p>\n"
                                         "<script src=\"/app.js\"></script>\n"
                                         "<script>\n"
                                         "console.log(\"inline\")\n"
                                         "</script>\n"
                                         "</body></html>";
    s.Served["https://site.test/app.js"] = "console.log(\"from app\")";
    Client* client = MakeClient(s);
    cef_browser_t* browser = Create(client, "https://site.test/page");
    // A browser paints once when it is created and again for the loaded page, so the second paint
    // is the one whose colour is checked below.
    ASSERT_TRUE(s.Until([&] { return s.Find("on_loading_state_change", "0") >= 0 && s.Paints.size() >= 2; }));
    {
        std::lock_guard lock(s.Mutex);
        // In order, each on its thread.
        const std::pair<const char*, const char*> expected[] = {
            {"on_before_browse", "UI"},
            {"on_loading_state_change", "UI"},
            {"get_resource_request_handler", "IO"},
            {"on_before_resource_load", "IO"},
            {"get_resource_handler", "IO"},
            {"open", "IO"},
            {"get_response_headers", "IO"},
            {"read", "IO"},
            {"on_resource_response", "IO"},
            {"on_resource_load_complete", "IO"},
            {"on_load_start", "UI"},
            {"on_address_change", "UI"},
            {"on_title_change", "UI"},
            {"get_resource_request_handler", "IO"},
            {"get_resource_handler", "IO"},
            {"on_console_message", "UI"},
            {"on_console_message", "UI"},
            {"on_load_end", "UI"},
            {"on_loading_state_change", "UI"},
        };
        int at = -1;
        for (const auto& [name, thread] : expected) {
            // Each search starts one past the last match, so a name listed twice needs two
            // separate events. Other events may lie in between: the list fixes the order, not the
            // whole log.
            at = s.Find(name, {}, at + 1);
            ASSERT_GE(at, 0) << name;
            EXPECT_EQ(thread, s.At(at).Thread) << name;
        }
        // The number after the address tells the requests apart: 1 for the page itself, 0 for the
        // script it pulls in.
        EXPECT_GE(s.Find("get_resource_request_handler", "https://site.test/page 1"), 0);
        EXPECT_GE(s.Find("get_resource_request_handler", "https://site.test/app.js 0"), 0);
        EXPECT_GE(s.Find("on_title_change", "Site"), 0);
        // The leading number is the severity: console.log arrives as 2, LOGSEVERITY_INFO. The
        // script file has a single line, hence :1.
        EXPECT_GE(s.Find("on_console_message", "2 from app @https://site.test/app.js:1"), 0);
        EXPECT_GE(s.Find("on_console_message", "2 inline @https://site.test/page:6"), 0);
        EXPECT_LT(s.Find("on_console_message", "2 from app"), s.Find("on_console_message", "2 inline"));
        EXPECT_GE(s.Find("on_load_end", "200"), 0);
        // Two resources were fetched, the page and its script, so more than two reads mean that at
        // least one of them took several calls.
        EXPECT_GT(s.Count("read"), 2);
        EXPECT_EQ(PaintColour("https://site.test/page"), s.Paints.back().Centre);
    }

    // Text and source reach a visitor on the UI thread.
    cef_frame_t* frame = browser->get_main_frame(browser);
    // The visitor answers later, by logging an event under the name given here and leaving the
    // string in VisitedText. The second visit overwrites that string, so the text is checked
    // before the source is asked for.
    frame->get_text(frame, NewVisitor(&s, "text"));
    ASSERT_TRUE(s.Until([&] { return s.Find("text") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        // Neither the title nor the contents of the scripts belong to the page's text.
        EXPECT_EQ("Hello page", s.VisitedText);
        EXPECT_EQ("UI", s.At(s.Find("text")).Thread);
    }
    frame->get_source(frame, NewVisitor(&s, "source"));
    ASSERT_TRUE(s.Until([&] { return s.Find("source") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_EQ(s.Served["https://site.test/page"], s.VisitedText);
    }
    EXPECT_EQ("https://site.test/page", TakeUserFree(frame->get_url(frame)));
    Drop(frame);

    // A redirect of the registry, changed by the host, is followed.
    Entry<void (*)(const char*, const char*)>("cefstub_set_redirect")("https://site.test/old",
                                                                      "https://site.test/moved");
    Entry<void (*)(const char*, const char*)>("cefstub_add_page")("https://site.test/new",
                                                                  "<title>New</title>");
    {
        std::lock_guard lock(s.Mutex);
        // The registry sends /old to /moved, and the client changes that target to /new while the
        // redirect is reported. The page that loads must therefore be /new, and /moved is not
        // fetched.
        s.RedirectTo = "https://site.test/new";
    }
    Load(browser, "https://site.test/old");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_load_end", "200", s.Find("on_resource_redirect")) >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        const int redirect =
            s.Find("on_resource_redirect", "https://site.test/old -> https://site.test/moved");
        ASSERT_GE(redirect, 0);
        EXPECT_EQ("IO", s.At(redirect).Thread);
        EXPECT_GT(s.Find("on_address_change", "https://site.test/new"), redirect);
        EXPECT_GT(s.Find("on_title_change", "New"), redirect);
        // The navigation is asked for once as it starts and again, marked as
        // a redirect, with the address the host chose, before it is fetched.
        const int first = s.Find("on_before_browse", "https://site.test/old");
        ASSERT_GE(first, 0);
        // Find accepts a part of the detail, so only comparing the whole string shows that this
        // first question does not carry the redirect mark.
        EXPECT_EQ("https://site.test/old", s.At(first).Detail);
        const int again = s.Find("on_before_browse", "https://site.test/new redirect");
        ASSERT_GT(again, redirect);
        EXPECT_EQ("UI", s.At(again).Thread);
        EXPECT_LT(again, s.Find("get_resource_request_handler", "https://site.test/new", redirect));
    }
    EXPECT_EQ(1, browser->can_go_back(browser));

    // A redirect the host cancels ends the load with ERR_ABORTED; the page
    // stays.
    {
        std::lock_guard lock(s.Mutex);
        s.RedirectTo.clear();
        // With RedirectTo cleared the registry's own target stands. The address to cancel is that
        // target, not /old, so the first on_before_browse passes and the one asked after the
        // redirect is refused.
        s.CancelBrowseUrl = "https://site.test/moved";
    }
    Load(browser, "https://site.test/old");
    ASSERT_TRUE(s.Until([&] {
        const int error = s.Find("on_load_error", "-3 https://site.test/moved");
        return error >= 0 && s.Find("on_loading_state_change", "0", error) >= 0;
    }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_GE(s.Find("on_before_browse", "https://site.test/moved redirect"), 0);
        // The whole log can be searched here, because the earlier redirect was turned to /new
        // before anything was fetched from /moved.
        EXPECT_LT(s.Find("get_resource_request_handler", "https://site.test/moved"), 0);
        s.CancelBrowseUrl.clear();
    }
    // The history still holds /page and /new, with /new current; the cancelled load neither added
    // nor removed an entry.
    EXPECT_EQ(1, browser->can_go_back(browser));

    // A configured load error and an unknown scheme reach on_load_error.
    Entry<void (*)(const char*, int)>("cefstub_set_load_error")("https://site.test/broken", -105);
    Load(browser, "https://site.test/broken");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_load_error", "-105") >= 0; }));
    Load(browser, "quarrowx://launch/1");
    ASSERT_TRUE(s.Until([&] {
        const int error = s.Find("on_load_error", "-302");
        return error >= 0 && s.Find("on_loading_state_change", "0", error) >= 0;
    }));
    {
        std::lock_guard lock(s.Mutex);
        const int error = s.Find("on_load_error", "-105");
        ASSERT_GE(error, 0);
        EXPECT_EQ("-105 https://site.test/broken", s.At(error).Detail);
        EXPECT_EQ("UI", s.At(error).Thread);
        EXPECT_GE(s.Find("on_loading_state_change", "0", error), 0);
        const int protocol = s.Find("on_protocol_execution", "quarrowx://launch/1");
        ASSERT_GE(protocol, 0);
        EXPECT_EQ("IO", s.At(protocol).Thread);
        EXPECT_EQ("-302 quarrowx://launch/1", s.At(s.Find("on_load_error", "-302")).Detail);
    }
    // A navigation the host cancels loads nothing and ends aborted with its
    // address; the page stays.
    {
        std::lock_guard lock(s.Mutex);
        // Unlike CancelBrowseUrl this refuses navigations whatever their address, and it stays set
        // until the end of the test.
        s.CancelBrowse = 1;
    }
    // The number of events so far is the index of the next one. The same address was loaded at the
    // start of the test, so the searches below must begin here to miss those older events.
    const int from = static_cast<int>(s.Events().size());
    size_t paintsBefore;
    {
        std::lock_guard lock(s.Mutex);
        paintsBefore = s.Paints.size();
    }
    Load(browser, "https://site.test/page");
    // The frame is painted again after the loading state ends.
    ASSERT_TRUE(s.Until([&] {
        const int error = s.Find("on_load_error", "-3 https://site.test/page", from);
        return error >= 0 && s.Find("on_loading_state_change", "0", error) >= 0 &&
               s.Paints.size() > paintsBefore;
    }));
    {
        std::lock_guard lock(s.Mutex);
        const int browse = s.Find("on_before_browse", "https://site.test/page", from);
        const int error = s.Find("on_load_error", "-3 https://site.test/page", from);
        ASSERT_GE(browse, 0);
        EXPECT_EQ("UI", s.At(error).Thread);
        EXPECT_LT(browse, s.Find("on_loading_state_change", "1", browse));
        EXPECT_LT(s.Find("on_loading_state_change", "1", browse), error);
        for (const char* fetched : {"get_resource_request_handler", "on_load_start", "on_address_change"})
            EXPECT_LT(s.Find(fetched, "https://site.test/page", browse), 0) << fetched;
        // The page on view is still /new, the last one that loaded: the redirect cancelled at
        // /moved, the broken page, the unknown scheme and this cancel all left it in place.
        EXPECT_EQ(PaintColour("https://site.test/new"), s.Paints.back().Centre);
    }
    Close(browser, s);
    Drop(browser);

    // So does a new browser's first navigation: the view keeps its empty frame.
    ClientState& first = NewState();
    // Set before the browser exists, so that its very first navigation meets the refusal. The
    // state is new as well, which lets the checks below search its whole log for events that must
    // be missing.
    first.CancelBrowse = 1;
    cef_browser_t* fresh = Create(MakeClient(first), "https://site.test/page");
    ASSERT_TRUE(first.Until([&] {
        const int error = first.Find("on_load_error", "-3 https://site.test/page");
        return error >= 0 && first.Find("on_loading_state_change", "0", error) >= 0 &&
               first.Paints.size() >= 2;
    }));
    {
        std::lock_guard lock(first.Mutex);
        EXPECT_LT(first.Find("on_before_browse", "https://site.test/page"), first.Find("on_load_error"));
        EXPECT_LT(first.Find("get_resource_request_handler"), 0);
        EXPECT_LT(first.Find("on_load_start"), 0);
        EXPECT_EQ(PaintColour(""), first.Paints.back().Centre);
    }
    Close(fresh, first);
    Drop(fresh);
}

TEST_P(CefStandInBrowser, BackAndForwardMoveInTheHistoryOnlyWhenTheNavigationGoesAhead)
{
    ClientState& s = NewState();
    const std::string first = "https://site.test/first", second = "https://site.test/second",
                      moved = "https://site.test/moved";
    auto addPage = Entry<void (*)(const char*, const char*)>("cefstub_add_page");
    auto setRedirect = Entry<void (*)(const char*, const char*)>("cefstub_set_redirect");
    auto setLoadError = Entry<void (*)(const char*, int)>("cefstub_set_load_error");
    for (const std::string& url : {first, second, moved})
        addPage(url.c_str(), "<title>Page</title>");
    // Two loads in a row build the history that the steps start from: first, then second, with
    // second current.
    cef_browser_t* browser = Create(MakeClient(s), first);
    ASSERT_TRUE(s.Until([&] { return s.Find("on_loading_state_change", "0") >= 0; }));
    Load(browser, second);
    ASSERT_TRUE(s.Until([&] {
        const int end = s.Find("on_load_end", "200", s.Find("on_load_start", second));
        return end >= 0 && s.Find("on_paint", "", end) >= 0;
    }));
    EXPECT_EQ(1, browser->can_go_back(browser));
    EXPECT_EQ(0, browser->can_go_forward(browser));

    // Each step: the move, what stops it (the host's cancel of an address,
    // a redirect of the entry's address, a load error), how the load ends
    // (a load error's detail, or empty for the page loaded), then the page
    // shown and painted and where the history stands.
    struct Step
    {
        const char* Name;
        bool Back;
        std::string Cancel, RedirectTo;
        int LoadError;
        std::string Error, Shown;
        int CanGoBack, CanGoForward;
    };
    // The steps build on each other. The three that fail going back leave second on view with the
    // flags at 1, 0. The plain "back" shows first with 0, 1, the cancelled forward keeps that, and
    // the last step returns to second with 1, 0. In the redirected step only the new address is
    // cancelled, so the entry's own address passes on_before_browse first. Inserting or moving a
    // step means working out the expected values after it again.
    const Step steps[] = {
        {"back cancelled", true, first, "", 0, "-3 " + first, second, 1, 0},
        {"back redirected and cancelled", true, moved, moved, 0, "-3 " + moved, second, 1, 0},
        {"back failing", true, "", "", -105, "-105 " + first, second, 1, 0},
        {"back", true, "", "", 0, "", first, 0, 1},
        {"forward cancelled", false, second, "", 0, "-3 " + second, first, 0, 1},
        {"forward", false, "", "", 0, "", second, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        const std::string target = step.Back ? first : second;
        // Both settings are written on every step, not only where a step needs them. The plain
        // "back" goes to the same address as the steps before it and would otherwise meet their
        // redirect or their load error.
        setRedirect(target.c_str(), step.RedirectTo.c_str());
        setLoadError(target.c_str(), step.LoadError);
        const int from = static_cast<int>(s.Events().size());
        {
            std::lock_guard lock(s.Mutex);
            s.CancelBrowseUrl = step.Cancel;
        }
        if (step.Back)
            browser->go_back(browser);
        else
            browser->go_forward(browser);
        // The frame is painted again once the loading state has ended.
        ASSERT_TRUE(s.Until([&] {
            const int ended = step.Error.empty() ? s.Find("on_load_end", "200", from)
                                                 : s.Find("on_load_error", step.Error, from);
            // End of load, idle state and paint are found one after another, each search starting
            // at the event before it. Until the load has ended `idle` stays at -1, so an older
            // idle event cannot satisfy the wait.
            const int idle = ended < 0 ? -1 : s.Find("on_loading_state_change", "0", ended);
            return idle >= 0 && s.Find("on_paint", "", idle) >= 0;
        })) << step.Name;
        {
            std::lock_guard lock(s.Mutex);
            EXPECT_GE(s.Find("on_before_browse", target, from), 0);
            // Compares two truths: a step that expects an error must have no on_load_start, and a
            // step that succeeds must have one.
            EXPECT_EQ(!step.Error.empty(), s.Find("on_load_start", "", from) < 0);
            EXPECT_EQ(PaintColour(step.Shown), s.Paints.back().Centre);
        }
        cef_frame_t* frame = browser->get_main_frame(browser);
        EXPECT_EQ(step.Shown, TakeUserFree(frame->get_url(frame)));
        Drop(frame);
        // The next step starts from here.
        ASSERT_EQ(step.CanGoBack, browser->can_go_back(browser));
        ASSERT_EQ(step.CanGoForward, browser->can_go_forward(browser));
    }
    Close(browser, s);
    Drop(browser);
}

TEST_P(CefStandInBrowser, RequestsWaitForTheHostsCallbacksOrEndAborted)
{
    ClientState& s = NewState();
    const std::string url = "https://site.test/held";
    s.Served[url] = "<title>Held</title>";
    Client* client = MakeClient(s);
    cef_browser_t* browser = Create(client, "");
    // Answers the held callback at `index`: go on, cancel, or let go unanswered.
    enum class Answer { Go, Cancel, Drop };
    // The callback is read under the lock but answered outside it, so that events set off by the
    // answer can take the lock to record themselves. The entry stays in the list after its
    // reference is dropped, so each index may be answered only once.
    auto answer = [&](size_t index, Answer a) {
        cef_callback_t* callback;
        {
            std::lock_guard lock(s.Mutex);
            callback = s.HeldCallbacks[index];
        }
        if (a == Answer::Go)
            callback->cont(callback);
        else if (a == Answer::Cancel)
            callback->cancel(callback);
        // Runs for all three answers. For Answer::Drop it is the whole answer: the reference goes
        // without cont or cancel having been called.
        Drop(callback);
    };
    auto errors = [&] {
        std::lock_guard lock(s.Mutex);
        return s.Count("on_load_error");
    };
    auto set = [&](cef_return_value_t beforeLoad, bool asyncOpen) {
        std::lock_guard lock(s.Mutex);
        s.BeforeLoad = beforeLoad;
        s.AsyncOpen = asyncOpen;
    };

    // Both steps held, then let go on: the page loads.
    set(RV_CONTINUE_ASYNC, true);
    // Two callbacks are held in turn: index 0 from on_before_resource_load and index 1 from the
    // handler's open. The handler must not be opened before the first is answered, nor read before
    // the second.
    Load(browser, url);
    ASSERT_TRUE(s.Until([&] { return s.HeldCallbacks.size() == 1; }));
    EXPECT_LT(Count(s, "open"), 1);
    answer(0, Answer::Go);
    ASSERT_TRUE(s.Until([&] { return s.HeldCallbacks.size() == 2; }));
    EXPECT_EQ(0, Count(s, "read"));
    answer(1, Answer::Go);
    ASSERT_TRUE(s.Until([&] { return s.Find("on_load_end") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_GE(s.Find("on_title_change", "Held"), 0);
        EXPECT_EQ("IO", s.At(s.Find("read")).Thread);
    }

    // Refused at once, cancelled later, or the callback let go unanswered: aborted (-3).
    set(RV_CANCEL, false);
    // The list of callbacks only grows. The first load left two, and RV_CANCEL holds none, so the
    // next one held has index 2 and the last index 3. The error count rises by one with each of
    // these loads.
    Load(browser, url);
    ASSERT_TRUE(s.Until([&] { return s.Count("on_load_error") == 1; }));
    set(RV_CONTINUE_ASYNC, false);
    Load(browser, url);
    ASSERT_TRUE(s.Until([&] { return s.HeldCallbacks.size() == 3; }));
    answer(2, Answer::Cancel);
    ASSERT_TRUE(s.Until([&] { return s.Count("on_load_error") == 2; }));
    set(RV_CONTINUE, true);
    // The request now passes on_before_resource_load at once and only open is held, so it is the
    // open step that is left unanswered.
    Load(browser, url);
    ASSERT_TRUE(s.Until([&] { return s.HeldCallbacks.size() == 4; }));
    answer(3, Answer::Drop);
    ASSERT_TRUE(s.Until([&] { return s.Count("on_load_error") == 3; }));
    EXPECT_EQ(3, errors());
    {
        std::lock_guard lock(s.Mutex);
        for (int i = s.Find("on_load_error"); i >= 0; i = s.Find("on_load_error", {}, i + 1))
            EXPECT_EQ("-3 " + url, s.At(i).Detail);
    }
    Close(browser, s);
    Drop(browser);
}

TEST_P(CefStandInBrowser, ScriptsWaitForDialogsAndOpenPopupsWithTheClientGivenBack)
{
    ClientState& s = NewState();
    Entry<void (*)(const char*, const char*)>("cefstub_add_page")(
        "https://site.test/dialogs",
        "<script>\nalert(\"one\")\nconfirm('two')\nconsole.log(\"after\")\n</script>");
    Client* client = MakeClient(s);
    cef_browser_t* browser = Create(client, "https://site.test/dialogs");

    // Reads the callback under the lock and answers it outside, as the script goes on from there
    // and its next events need the lock. The input string belongs to this function and is cleared
    // after the call.
    auto answer = [&](size_t index, int success, const std::string& input) {
        cef_jsdialog_callback_t* callback;
        {
            std::lock_guard lock(s.Mutex);
            callback = s.HeldDialogs[index];
        }
        cef_string_t text = Text(input);
        callback->cont(callback, success, &text);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        Drop(callback);
    };
    ASSERT_TRUE(s.Until([&] { return s.HeldDialogs.size() == 1; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_EQ("0 one  @https://site.test/dialogs", s.At(s.Find("on_jsdialog")).Detail);
        EXPECT_EQ("UI", s.At(s.Find("on_jsdialog")).Thread);
        // The page waits for the answer.
        EXPECT_LT(s.Find("on_console_message"), 0);
        EXPECT_LT(s.Find("on_load_end"), 0);
    }
    answer(0, 1, "");
    ASSERT_TRUE(s.Until([&] { return s.HeldDialogs.size() == 2; }));
    EXPECT_EQ(0, Count(s, "on_load_end"));
    // Refusing the confirm does not stop the script: its last line still logs "after", and only
    // then may the load end.
    answer(1, 0, "");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_load_end") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_GT(s.Find("on_load_end"), s.Find("on_console_message", "2 after"));
        EXPECT_GE(s.Find("on_jsdialog", "1 two"), 0);
    }
    RunScript(browser, "prompt(\"name?\", \"def\")\nconsole.log(\"prompted\")");
    ASSERT_TRUE(s.Until([&] { return s.HeldDialogs.size() == 3; }));
    answer(2, 1, "typed");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_console_message", "2 prompted") >= 0; }));
    std::string log = EventLog();
    EXPECT_TRUE(Has(log, "\"type\":0,\"message\":\"one\",\"success\":1,\"input\":\"\""));
    EXPECT_TRUE(Has(log, "\"type\":1,\"message\":\"two\",\"success\":0"));
    EXPECT_TRUE(Has(log, "\"type\":2,\"message\":\"name?\",\"success\":1,\"input\":\"typed\""));

    // Not handled: dismissed at once, or dropped when suppressed; the script goes on.
    {
        std::lock_guard lock(s.Mutex);
        s.Dialogs = DialogMode::NotHandled;
    }
    RunScript(browser, "confirm(\"auto\")\nconsole.log(\"next\")");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_console_message", "2 next") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        s.Dialogs = DialogMode::Suppress;
    }
    RunScript(browser, "alert(\"quiet\")\nconsole.log(\"last\")");
    ASSERT_TRUE(s.Until([&] { return s.Find("on_console_message", "2 last") >= 0; }));
    log = EventLog();
    const std::string id = std::to_string(browser->get_identifier(browser));
    EXPECT_TRUE(Has(log, "\"event\":\"jsdialog_dismissed\",\"thread\":\"UI\",\"browser\":" + id +
                             ",\"type\":1,\"message\":\"auto\""))
        << log;
    EXPECT_TRUE(Has(log, "\"event\":\"jsdialog_suppressed\",\"thread\":\"UI\",\"browser\":" + id +
                             ",\"type\":0,\"message\":\"quiet\""));

    // Page functions: called against the defined list, an undefined one reported to the console.
    Entry<void (*)(const char*)>("cefstub_set_page_functions")("qw_ready, qw_other");
    RunScript(browser, "qw_ready({\"a\": 1});\nqw_missing(2)");
    // The undefined call comes last in the script, so once its error is in the console the defined
    // one has been recorded too. The 4 is LOGSEVERITY_ERROR. Arguments are logged as written in
    // the script, with the space inside {"a": 1} kept.
    ASSERT_TRUE(s.Until([&] { return s.Find("on_console_message", "4 Uncaught ReferenceError") >= 0; }));
    log = EventLog();
    EXPECT_TRUE(Has(log, "\"name\":\"qw_ready\",\"arguments\":\"{\\\"a\\\": 1}\",\"defined\":1"));
    EXPECT_TRUE(Has(log, "\"name\":\"qw_missing\",\"arguments\":\"2\",\"defined\":0"));

    // Title and fullscreen from the program's own script text.
    cef_frame_t* frame = browser->get_main_frame(browser);
    cef_string_t code = Text("document.title = \"Changed\"\ndocument.documentElement.requestFullscreen()");
    cef_string_t exit = Text("try { document.exitFullscreen(); } catch (e) {}");
    cef_string_t blank = Text("about:blank");
    frame->execute_java_script(frame, &code, &blank, 1);
    // Sent without waiting for the first script, so the two must run in the order they were sent:
    // fullscreen is reported as 1 and then as 0. `blank` serves both calls and is cleared only
    // after the second.
    frame->execute_java_script(frame, &exit, &blank, 0);
    for (cef_string_t* t : {&code, &exit, &blank})
        CEFHOST_CALL(cef_string_utf16_clear, t);
    Drop(frame);
    ASSERT_TRUE(s.Until([&] { return s.Find("on_fullscreen_mode_change", "0") >= 0; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_LT(s.Find("on_fullscreen_mode_change", "1"), s.Find("on_fullscreen_mode_change", "0"));
        EXPECT_GE(s.Find("on_title_change", "Changed"), 0);
    }

    // A popup gets the client the host gave back.
    ClientState& popup = NewState();
    Client* popupClient = MakeClient(popup);
    {
        std::lock_guard lock(s.Mutex);
        // The reference made here is meant for the popup that on_before_popup lets through. The
        // popup's events then go to this client's own state and not to the opener's.
        s.PopupClient = Give(popupClient);
    }
    Entry<void (*)(const char*, const char*)>("cefstub_add_page")("https://site.test/popup",
                                                                  "<title>Popup</title>");
    RunScript(browser, "window.open(\"https://site.test/popup\")");
    ASSERT_TRUE(popup.Until([&] { return popup.Find("on_load_end") >= 0; }));
    {
        std::lock_guard lock(popup.Mutex);
        EXPECT_EQ("UI", popup.At(popup.Find("on_after_created", "popup")).Thread);
        EXPECT_GE(popup.Find("on_title_change", "Popup"), 0);
        ASSERT_EQ(1u, popup.Browsers.size());
    }
    // Only the main browser reached the opener's client.
    EXPECT_EQ(1, Count(s, "on_after_created"));
    EXPECT_EQ(1, Count(s, "on_before_popup"));
    // The popup was not made by Create, so the test owns no reference to it. The one used here
    // belongs to the state's Browsers list and is dropped in TearDown; a Drop here would give it
    // back twice.
    Close(popup.Browsers[0], popup);
    Close(browser, s);
    Drop(browser);
}

TEST_P(CefStandInBrowser, PaintsFollowTheViewTheScaleAndThePageDirectives)
{
    ClientState& s = NewState();
    const std::string url = "https://site.test/paint";
    Entry<void (*)(const char*, const char*)>("cefstub_add_page")(
        url.c_str(), "<!-- paint: transparent-corner -->\n<!-- paint: dirty 10 10 20 5 -->\n<p>x</p>");
    Client* client = MakeClient(s);
    cef_browser_t* browser = Create(client, url);
    ASSERT_TRUE(s.Until([&] { return s.Find("on_load_end") >= 0 && s.Paints.size() >= 2; }));
    {
        std::lock_guard lock(s.Mutex);
        const PaintInfo& p = s.Paints.back();
        EXPECT_EQ(300, p.Width);
        EXPECT_EQ(150, p.Height);
        ASSERT_EQ(1u, p.Rects.size());
        // 10, 10, 20, 5 scaled by 1.5 and rounded outwards.
        EXPECT_EQ(15, p.Rects[0].x);
        EXPECT_EQ(15, p.Rects[0].y);
        EXPECT_EQ(30, p.Rects[0].width);
        // The lower edge is at 10 + 5 = 15, which scales to 22.5 and rounds out to 23; less the
        // top at 15 that leaves 8. The width comes out even: 30 * 1.5 = 45, less 15 is 30.
        EXPECT_EQ(8, p.Rects[0].height);
        EXPECT_EQ(PaintColour(url), p.Centre);
        EXPECT_EQ(PaintColour(url), p.First);
        // Zero in all four channels is a fully transparent pixel, while the first pixel and the
        // centre keep the page's colour.
        EXPECT_EQ(0u, p.Last);
    }
    cef_browser_host_t* host = browser->get_host(browser);
    host->invalidate(host, PET_VIEW);
    ASSERT_TRUE(s.Until([&] { return s.Paints.size() >= 3; }));
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_EQ(15, s.Paints.back().Rects[0].x);
        // The new view and scale take effect through was_resized: 101 * 2 = 202 and 51 * 2 = 102.
        // The whole frame is then reported as dirty, in place of the rectangle the page asked for.
        s.View = {0, 0, 101, 51};
        s.Scale = 2;
    }
    host->was_resized(host);
    ASSERT_TRUE(s.Until([&] { return s.Paints.size() >= 4; }));
    {
        std::lock_guard lock(s.Mutex);
        const PaintInfo& p = s.Paints.back();
        EXPECT_EQ(202, p.Width);
        EXPECT_EQ(102, p.Height);
        ASSERT_EQ(1u, p.Rects.size());
        EXPECT_EQ(202, p.Rects[0].width);
        EXPECT_EQ(102, p.Rects[0].height);
        s.View = {0, 0, 0, 300};
    }
    // An empty view paints nothing.
    host->was_resized(host);
    host->invalidate(host, PET_VIEW);
    // Closing first gives both requests the time to do their work. A paint wrongly made for the
    // empty view would be in the list before the count is checked.
    Close(browser, s);
    {
        std::lock_guard lock(s.Mutex);
        EXPECT_EQ(4u, s.Paints.size());
    }
    Drop(host);
    Drop(browser);
}

// Names the two runs of each test after the loop mode, so a failure shows at once which mode it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Modes, CefStandInBrowser, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ExternalPump") : std::string("MultiThreaded");
                         });

} // namespace
