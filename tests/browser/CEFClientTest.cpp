// The browser client: its handler objects forward to the client's events
// until disconnected; against the stand-in, in both loop modes, it creates,
// loads, shows error pages and closes its browser on the library's UI thread.
#include "browser/CEFClient.h"
#include "CEFFakeStruct.h"
#include "CEFTestSupport.h"
#include "TestSupport.h"
#include "browser/CEFClientHandlers.h"
#include "browser/CEFWrappers.h"
#include "browser/NetErrorTable.h"

#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// A resource request handler that answers false, nil or nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define QS_TEST_EMPTY_OP(member, Operation, R, ...)                                                          \
    TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__)) override                                               \
    {                                                                                                        \
        return TCefResP<R>();                                                                                \
    }
class TEmptyResourceRequestHandler : public TCefResourceRequestHandlerOwn
{
    // The member list expands QS_TEST_EMPTY_OP once per member, so each override returns a
    // value-initialized result.
    QS_CLASS(TEmptyResourceRequestHandler, TCefResourceRequestHandlerOwn)
    QS_CEF_MEMBERS_cef_resource_request_handler_t(QS_TEST_EMPTY_OP)
};
#undef QS_TEST_EMPTY_OP
#pragma GCC diagnostic pop

// Records what the client's events saw; every handler answers "yes".
class TEventSink : public TObject
{
    QS_CLASS(TEventSink, TObject)

    std::mutex Mutex;
    // Guarded by Mutex, as events may arrive on another thread than the one that reads the list.
    std::vector<std::string> Fired;

    void Note(const std::string& name)
    {
        std::lock_guard lock(Mutex);
        Fired.push_back(name);
    }
    // Empties the list while returning it, so each case starts from nothing and sees only its own
    // events.
    std::vector<std::string> Take()
    {
        std::lock_guard lock(Mutex);
        return std::exchange(Fired, {});
    }

    bool OnTooltip(TBaseChromiumClient*, const TIntf<ICefBrowser>&, UnicodeString& text)
    {
        Note("OnTooltip");
        text = u"from the client";
        return true;
    }
    void GetViewRect(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_rect_t& rect)
    {
        Note("GetViewRect");
        rect = ViewRect;
    }
    bool GetScreenPoint(TBaseChromiumClient*, const TIntf<ICefBrowser>&, int viewX, int viewY, int& screenX,
                        int& screenY)
    {
        Note("GetScreenPoint");
        // The two offsets differ, so swapped coordinates would show: 5 and 6 must come out as 105
        // and 206.
        screenX = viewX + 100;
        screenY = viewY + 200;
        return true;
    }
    bool OnPreKeyEvent(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const cef_key_event_t&,
                       cef_event_handle_t, bool& isKeyboardShortcut)
    {
        Note("OnPreKeyEvent");
        isKeyboardShortcut = true;
        return true;
    }
    TIntf<ICefResourceRequestHandler>
    GetResourceRequestHandler(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                              const TIntf<ICefRequest>&, bool, bool, const UnicodeString&, bool&)
    {
        Note("GetResourceRequestHandler");
        return NewIntf<TEmptyResourceRequestHandler>();
    }
    void OnLoadEnd(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&, int)
    {
        Note("OnLoadEnd");
    }

    // The width of 0 is deliberate. It makes the render handler raise one side to its minimum of 4
    // while the height of 300 has to pass unchanged.
    cef_rect_t ViewRect{0, 0, 0, 300};
};

} // namespace

// ---------------------------------------------------------------------------
// Handler objects

namespace {

// Texts cross as the library's strings.
class CEFClientHandlers : public TCefLoadedTest
{
};

} // namespace

TEST_F(CEFClientHandlers, ForwardUntilDisconnectedThenAnswerDefaults)
{
    // The handlers below get a plain pointer to the client. Locals die in reverse order, so the
    // handlers go first, then the sink, then the client, and no pointer is left dangling.
    TOwned<TBaseChromiumClient> client = New<TBaseChromiumClient>();
    TOwned<TEventSink> sink = New<TEventSink>();
    client->Events.OnTooltip = {sink.get(), &TEventSink::OnTooltip};
    client->Events.GetViewRect = {sink.get(), &TEventSink::GetViewRect};
    client->Events.GetScreenPoint = {sink.get(), &TEventSink::GetScreenPoint};
    client->Events.OnPreKeyEvent = {sink.get(), &TEventSink::OnPreKeyEvent};
    client->Events.GetResourceRequestHandler = {sink.get(), &TEventSink::GetResourceRequestHandler};
    client->Events.OnLoadEnd = {sink.get(), &TEventSink::OnLoadEnd};

    auto display = NewIntf<TCefDisplayHandlerImp>(client.get());
    auto render = NewIntf<TCefRenderHandlerExImp>(client.get());
    auto keyboard = NewIntf<TCefKeyboardHandlerImp>(client.get());
    auto request = NewIntf<TCefRequestHandlerImp>(client.get());
    auto load = NewIntf<TCefLoadHandlerImp>(client.get());

    // Each case calls one entry point as the library does and checks its
    // answer and out-parameters, connected or not.
    struct Case
    {
        // Must be spelled like the text the sink notes for that event, since the loop below
        // compares the two.
        const char* Name;
        std::function<void(bool connected)> Run;
    };
    const std::vector<Case> cases = {
        {"OnTooltip",
         [&](bool connected) {
             // The last argument of 1 makes the string own a copy of the 12 characters, so a
             // handler can replace the text and the final clear frees whatever is held then.
             cef_string_t text{};
             cef_string_utf16_set(u"library text", 12, &text, 1);
             EXPECT_EQ(StructOf(display)->on_tooltip(StructOf(display), nullptr, &text), connected ? 1 : 0);
             EXPECT_EQ(std::u16string(text.str, text.length),
                       connected ? u"from the client" : u"library text");
             cef_string_utf16_clear(&text);
         }},
        {"GetViewRect",
         [&](bool connected) {
             cef_rect_t rect{1, 2, 3, 0};
             StructOf(render)->get_view_rect(StructOf(render), nullptr, &rect);
             // Connected: the client's 0 by 300 grows to 4 by 300. Disconnected:
             // the library's own rectangle, still never below 4 by 4.
             const cef_rect_t expected = connected ? cef_rect_t{0, 0, 4, 300} : cef_rect_t{1, 2, 3, 4};
             EXPECT_EQ(rect.x, expected.x);
             EXPECT_EQ(rect.y, expected.y);
             EXPECT_EQ(rect.width, expected.width);
             EXPECT_EQ(rect.height, expected.height);
         }},
        {"GetScreenPoint",
         [&](bool connected) {
             // Starting from -1 shows that a disconnected handler leaves the out-parameters
             // untouched instead of writing 0.
             int x = -1, y = -1;
             EXPECT_EQ(StructOf(render)->get_screen_point(StructOf(render), nullptr, 5, 6, &x, &y),
                       connected ? 1 : 0);
             EXPECT_EQ(x, connected ? 105 : -1);
             EXPECT_EQ(y, connected ? 206 : -1);
         }},
        {"OnPreKeyEvent",
         [&](bool connected) {
             cef_key_event_t key{};
             int shortcut = 0;
             EXPECT_EQ(
                 StructOf(keyboard)->on_pre_key_event(StructOf(keyboard), nullptr, &key, nullptr, &shortcut),
                 connected ? 1 : 0);
             EXPECT_EQ(shortcut, connected ? 1 : 0);
         }},
        {"GetResourceRequestHandler",
         [&](bool connected) {
             int disable = 0;
             cef_resource_request_handler_t* answer = StructOf(request)->get_resource_request_handler(
                 StructOf(request), nullptr, nullptr, nullptr, 1, 0, nullptr, &disable);
             EXPECT_EQ(answer != nullptr, connected);
             // The handler comes back with a reference that belongs to the caller. The library
             // would release it, so the test does too; otherwise the object would leak.
             if (answer)
                 answer->base.release(&answer->base);
         }},
        {"OnLoadEnd", [&](bool) { StructOf(load)->on_load_end(StructOf(load), nullptr, nullptr, 200); }},
    };
    // First round, with the events connected. Comparing the whole list proves that the call fired
    // its own event exactly once and no other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Run(true);
        EXPECT_EQ(sink->Take(), std::vector<std::string>{c.Name});
    }

    // Each handler object offers the disconnect interface beside its own. A failed ASSERT_TRUE
    // leaves only this lambda, not the test, so the remaining handlers are still cut loose.
    auto disconnect = [](const auto& handler) {
        TIntf<ICefHandlerDisconnect> d = handler.template Query<ICefHandlerDisconnect>();
        ASSERT_TRUE(d);
        d->Disconnect();
    };
    disconnect(display);
    disconnect(render);
    disconnect(keyboard);
    disconnect(request);
    disconnect(load);
    // Second round with the same handler objects. The client and its events are still in place, so
    // an empty sink can only come from Disconnect.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " disconnected");
        c.Run(false);
        EXPECT_TRUE(sink->Take().empty());
    }
}

TEST_F(CEFClientHandlers, DisconnectWaitsForACallInFlight)
{
    // A callback on a library thread is inside the client's event when the
    // client cuts its handler loose; Disconnect returns only after it left.
    TOwned<TBaseChromiumClient> client = New<TBaseChromiumClient>();
    // The flags are set in this order: entered by the callback, disconnecting by the test, left by
    // the callback just before it returns.
    std::atomic<bool> entered{false}, disconnecting{false}, left{false};
    struct TSink : TObject
    {
        std::function<void()> Body;
        void OnGotFocus(TBaseChromiumClient*, const TIntf<ICefBrowser>&) { Body(); }
    } sink;
    sink.Body = [&] {
        entered = true;
        // Keeps the callback inside the event until the test is about to disconnect.
        while (!disconnecting)
            std::this_thread::yield();
        // Gives Disconnect time to run into the call that is still going on. A Disconnect that did
        // not wait would most likely return before left is set.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        left = true;
    };
    client->Events.OnGotFocus = {&sink, &TSink::OnGotFocus};
    auto focus = NewIntf<TCefFocusHandlerImp>(client.get());
    std::thread library([&] { StructOf(focus)->on_got_focus(StructOf(focus), nullptr); });
    // Without this wait, Disconnect could come before the callback, which would then never fire
    // and leave nothing to wait for.
    while (!entered)
        std::this_thread::yield();
    // Has to be set before the call to Disconnect: the callback spins on this flag while
    // Disconnect waits for the callback, so the other order would hang.
    disconnecting = true;
    focus.Query<ICefHandlerDisconnect>()->Disconnect();
    // Checked before the join. After it the callback has finished in any case and the flag would
    // prove nothing.
    EXPECT_TRUE(left);
    library.join();
}

TEST_F(CEFClientHandlers, ClientWithoutEventsAnswersDefaults)
{
    TOwned<TBaseChromiumClient> client = New<TBaseChromiumClient>();
    auto life = NewIntf<TCefLifeSpanHandlerImp>(client.get());
    auto request = NewIntf<TCefRequestHandlerImp>(client.get());
    // With no event assigned, a connected handler has to answer as a disconnected one does: 0, a
    // null pointer and an untouched out-parameter.
    EXPECT_EQ(StructOf(life)->do_close(StructOf(life), nullptr), 0);
    int disable = 0;
    EXPECT_EQ(StructOf(request)->get_resource_request_handler(StructOf(request), nullptr, nullptr, nullptr, 1,
                                                              0, nullptr, &disable),
              nullptr);
    EXPECT_EQ(disable, 0);
}

// ---------------------------------------------------------------------------
// The client against the stand-in

namespace {

// Runs each test in both loop modes. With a separate UI thread the events arrive there while the
// test runs on the main thread, so the state both touch is locked or atomic.
class CEFClientTest : public TCefStartedTest
{
protected:
    void SetUp() override
    {
        // The log stands before the base class starts the library and goes only after it has
        // stopped, so lines written during start and stop find it too.
        log_ = New<TCapturingLog>();
        TCefStartedTest::SetUp();
    }
    void TearDown() override
    {
        TCefStartedTest::TearDown();
        log_.reset();
    }

    // A client whose browsers are windowless and whose view is 300 by 150.
    TOwned<TChromiumClient> NewClient()
    {
        TOwned<TChromiumClient> client = New<TChromiumClient>();
        client->OnGetBrowserParams = {this, &CEFClientTest::GetBrowserParams};
        client->Events.GetViewRect = {this, &CEFClientTest::GetViewRect};
        return client;
    }

    void GetBrowserParams(TChromiumClient*, bool isPopup, TCefWindowInfoWrap* windowInfo,
                          TCefBrowserSettingsWrap*, TIntf<ICefRequestContext>&)
    {
        std::lock_guard lock(mutex_);
        // Records each request for parameters, so a test can see how often they were asked for and
        // whether it was for a popup.
        paramsCalls_.push_back(isPopup);
        windowInfo->Record()->windowless_rendering_enabled = 1;
    }
    void GetViewRect(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_rect_t& rect)
    {
        // The width is read at each call, so a test can change it before creating its browser.
        rect = cef_rect_t{0, 0, viewWidth_, 150};
    }

    template <class F> bool PumpUntil(F done) { return LoopUntil(done); }

    // The URLs of the event log's entries of that event, in order.
    static std::vector<std::string> UrlsOf(const std::string& event)
    {
        // Works on one copy of the log text, since further events may be added while it is
        // searched.
        const std::string log = EventLog();
        const std::string head = "{\"event\":\"" + event + "\"";
        std::vector<std::string> urls;
        for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            // Takes the first "url" field after the event's head. This relies on each entry of the
            // event having one; otherwise the URL of a later entry would be picked up.
            const size_t url = log.find("\"url\":\"", at);
            if (url == std::string::npos)
                break;
            // The 7 is the length of the searched text "url":" with its quotes. An empty URL gives
            // an empty string instead of being left out, and LoadsIntoTheMainFrame counts on that.
            const size_t begin = url + 7;
            urls.push_back(log.substr(begin, log.find('"', begin) - begin));
        }
        return urls;
    }

    TOwned<TCapturingLog> log_;
    std::mutex mutex_;
    std::vector<bool> paramsCalls_;
    std::atomic<int> viewWidth_{300};
};

} // namespace

TEST_P(CEFClientTest, CreatesOnceOnTheUIThreadAndClosesOnDestruction)
{
    TOwned<TChromiumClient> client = NewClient();
    // Set before the browser is made, so that the very first size query already sees it.
    viewWidth_ = 0;
    // Taken after NewClient, so it includes this client's own object. That is why one less is
    // expected at the end.
    const int liveBefore = CefLiveClientCount();
    client->CreateBrowser(u"");
    // The call came back with the browser made on the UI thread.
    ASSERT_TRUE(client->Browser);
    EXPECT_EQ(CountEvents("create_browser"), 1);
    EXPECT_NE(EventLog().find("\"event\":\"create_browser\",\"thread\":\"UI\""), std::string::npos);
    EXPECT_NE(EventLog().find("\"windowless\":1"), std::string::npos);
    // A view of width 0 reaches the library as 4 wide.
    ASSERT_TRUE(PumpUntil([] { return CountEvents("paint") + CountEvents("paint_skipped") > 0; }));
    EXPECT_NE(EventLog().find("\"event\":\"paint\",\"thread\":\"UI\",\"browser\":"), std::string::npos);
    EXPECT_NE(EventLog().find("\"width\":4,\"height\":150"), std::string::npos);

    // A second call is refused with an error line and must not ask for parameters again, which is
    // why paramsCalls_ holds a single false.
    client->CreateBrowser(u"about:blank");
    EXPECT_EQ(CountEvents("create_browser"), 1);
    EXPECT_EQ(log_->TextsAt(ltError), std::vector<std::string>{"CEF: Browser already exists"});
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(paramsCalls_, std::vector<bool>{false});
    }

    // The destructor returns only when the browser is closed, so the events can be checked at once
    // without pumping the loop.
    client.reset();
    EXPECT_EQ(CountEvents("close_browser"), 1);
    EXPECT_NE(EventLog().find("\"event\":\"close_browser\",\"thread\":\"UI\",\"browser\":1,\"force\":1"),
              std::string::npos);
    EXPECT_EQ(CountEvents("on_before_close"), 1);
    // The library lets go of the client object once the browser is closed.
    ASSERT_TRUE(PumpUntil([&] { return CefLiveClientCount() == liveBefore - 1; }));
}

TEST_P(CEFClientTest, LoadsIntoTheMainFrame)
{
    TOwned<TChromiumClient> client = NewClient();
    // Without a browser the call must do nothing and must not remember the URL either.
    client->LoadURL(u"https://nothing.example/");
    EXPECT_TRUE(client->Url.empty()) << "no browser yet";

    StandInHook<void (*)(const char*, const char*)>("cefstub_add_page")("https://page.example/", "<p>hi</p>");
    client->CreateBrowser(u"");
    ASSERT_TRUE(client->Browser);
    client->LoadURL(u"https://page.example/");
    EXPECT_EQ(client->Url, u"https://page.example/");
    ASSERT_TRUE(PumpUntil([] { return CountEvents("on_load_end") == 1; }));

    // An empty URL is reported with the stack and loaded all the same.
    client->LoadURL(u"");
    EXPECT_EQ(log_->CountStartingWith(ltException, "CEF: Load empty URL"), 1);
    EXPECT_EQ(client->Url, u"");
    // The stand-in fails it, and the error page follows.
    ASSERT_TRUE(PumpUntil([] { return CountEvents("on_load_end") == 2; }));
    const std::vector<std::string> urls = UrlsOf("load_url");
    // The three are the page, the empty URL and the data URL of the error page. A failed load adds
    // no on_load_end, so the count of 2 above stands for the first and the last of them.
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[0], "https://page.example/");
    EXPECT_EQ(urls[1], "");

    // Set by hand here, to test the check without actually closing the browser.
    client->Closing = true;
    client->LoadURL(u"https://page.example/");
    EXPECT_EQ(UrlsOf("load_url").size(), 3u) << "nothing is loaded while closing";
}

namespace {

// The error page's texts as the element's handler last saw and set them.
struct TErrorPageCase
{
    int Code;
    const char16_t* Offered; // the details the handler is given
    // A null pointer and an empty string differ: null keeps the offered details, while "" clears
    // them and so suppresses the whole page.
    const char* Details;     // what the handler leaves in the details; nil: unchanged
    // Whether the failure adds a line to the error log. It is independent of PageShown: the first
    // -3 case shows a page without logging a line.
    bool LineLogged;
    bool PageShown;
};

} // namespace

TEST_P(CEFClientTest, FailedLoadsFireTheEventLogAndShowTheErrorPage)
{
    TOwned<TChromiumClient> client = NewClient();
    // Guards the two vectors and setDetails, because the events may run on the UI thread while the
    // test prepares or checks a case.
    std::mutex m;
    std::vector<int> loadErrors;
    std::vector<std::u16string> seenDetails;
    const char* setDetails = nullptr;

    struct TSink : TObject
    {
        std::function<void(cef_errorcode_t)> Error;
        std::function<void(UnicodeString&, UnicodeString&, UnicodeString&)> Page;
        void OnLoadError(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                         cef_errorcode_t code, const UnicodeString&, const UnicodeString&)
        {
            Error(code);
        }
        void OnLoadErrorPage(TChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                             cef_errorcode_t, const UnicodeString&, const UnicodeString&,
                             UnicodeString& title, UnicodeString& text, UnicodeString& details)
        {
            Page(title, text, details);
        }
    } sink;
    sink.Error = [&](cef_errorcode_t code) {
        std::lock_guard lock(m);
        loadErrors.push_back(code);
    };
    sink.Page = [&](UnicodeString& title, UnicodeString& text, UnicodeString& details) {
        std::lock_guard lock(m);
        // The handler gets a ready title and an empty text. Whatever it leaves in the three
        // strings is what the page is built from.
        EXPECT_EQ(title, u"Page failed to load");
        EXPECT_EQ(text, u"");
        seenDetails.push_back(details);
        // The tags are expected again in the page as they stand, so the handler's text is HTML and
        // not plain text.
        text = u"Try again <b>later</b>";
        if (setDetails)
            details = Utf8ToStr(setDetails);
    };
    client->Events.OnLoadError = {&sink, &TSink::OnLoadError};
    client->OnLoadErrorPage = {&sink, &TSink::OnLoadErrorPage};
    client->CreateBrowser(u"");
    ASSERT_TRUE(client->Browser);

    const TErrorPageCase cases[] = {
        {-105, u"ERROR -105 (NAME_NOT_RESOLVED)\r\nThe host name could not be resolved.", nullptr, true,
         true},
        // An aborted load is not logged; the launcher's handler empties its details.
        {-3, u"ERROR -3 (ABORTED)\r\nAn operation was aborted (due to user action).", nullptr, false, true},
        {-3, u"ERROR -3 (ABORTED)\r\nAn operation was aborted (due to user action).", "", false, false},
        {-118, u"ERROR -118 (CONNECTION_TIMED_OUT)\r\nA connection attempt timed out.",
         "first line\r\nsecond line", true, true},
        // A code the library's list does not hold: the details are the code alone.
        {-28, u"ERROR -28", nullptr, true, true},
    };
    auto setError = StandInHook<void (*)(const char*, int)>("cefstub_set_load_error");
    const std::string pagePrefix = "data:text/html;charset=utf-8;base64,";
    auto shownPages = [&] {
        std::vector<std::string> pages;
        // Failing loads and error pages appear under the same event; the data URL prefix tells
        // them apart. The pages come back decoded, in the order they were loaded.
        for (const std::string& u : UrlsOf("load_url"))
            if (u.rfind(pagePrefix, 0) == 0)
                pages.push_back(Base64Decode(u.substr(pagePrefix.size())));
        return pages;
    };
    // Loads that ended (failed or not): the error's, then the error page's.
    auto endedLoads = [] {
        const std::string log = EventLog();
        int count = 0;
        // Steps on by one character after each hit, so every occurrence is counted once.
        for (size_t at = log.find("\"loading\":0"); at != std::string::npos;
             at = log.find("\"loading\":0", at + 1))
            ++count;
        return count;
    };
    int n = 0;
    for (const TErrorPageCase& c : cases) {
        const std::string url = "https://fails" + std::to_string(++n) + ".example/";
        SCOPED_TRACE(url);
        setError(url.c_str(), c.Code);
        {
            // The answer for this case has to be in place, and the old records gone, before the
            // load starts; the handler may run as soon as LoadURL is called.
            std::lock_guard lock(m);
            setDetails = c.Details;
            loadErrors.clear();
            seenDetails.clear();
        }
        // The logs keep growing over all cases, so each case compares with the counts taken just
        // before its load.
        const size_t errorLines = log_->TextsAt(ltError).size();
        const size_t pagesBefore = shownPages().size();
        const int endedBefore = endedLoads();
        client->LoadURL(Utf8ToStr(url));
        // A shown page means two ended loads, the failed one and the error page's own; without it
        // there is one. For the first case this waits for endedBefore + 2, so the page has arrived
        // when it is checked.
        ASSERT_TRUE(PumpUntil([&] { return endedLoads() == endedBefore + (c.PageShown ? 2 : 1); }));
        {
            std::lock_guard lock(m);
            EXPECT_EQ(loadErrors, std::vector<int>{c.Code});
            EXPECT_EQ(seenDetails, std::vector<std::u16string>{c.Offered});
        }
        const std::vector<std::string> errors = log_->TextsAt(ltError);
        ASSERT_EQ(errors.size(), errorLines + (c.LineLogged ? 1 : 0));
        if (c.LineLogged) {
            EXPECT_EQ(errors.back(), "CEF: LoadError Url=\"" + url + "\" " + std::to_string(c.Code) +
                                         " net::" + std::to_string(c.Code));
        }

        // The page reaches the failing frame as a data URL, lines joined by "<br/>".
        const std::vector<std::string> pages = shownPages();
        ASSERT_EQ(pages.size(), pagesBefore + (c.PageShown ? 1 : 0));
        if (!c.PageShown)
            continue;
        std::string details = c.Details ? c.Details : StrToUtf8(c.Offered);
        // Each replacement removes the break found, so searching again from the same place finds
        // the next one. "first line\r\nsecond line" becomes "first line<br/>second line".
        for (size_t at = details.find("\r\n"); at != std::string::npos; at = details.find("\r\n", at))
            details.replace(at, 2, "<br/>");
        EXPECT_EQ(
            pages.back(),
            "<html><head><meta charset=\"UTF-8\"><style>h4 {margin: 0}</style><style>p {margin: 0}</style>"
            "</head><body><h4>Page failed to load</h4><p>Try again <b>later</b></p>"
            "<p style=\"margin-top: 10px\">" +
                details + "</p></body></html>");
    }
    // Each error page loaded and failed no further.
    EXPECT_EQ(CountEvents("on_load_error"), 5);
    // Five loads failed, but the case with emptied details showed no page, so four pages reached
    // their end.
    EXPECT_EQ(CountEvents("on_load_end"), 4);
}

TEST_P(CEFClientTest, ProcessMessagesAreNeverReportedHandled)
{
    TOwned<TChromiumClient> client = NewClient();
    struct TSink : TObject
    {
        // Needs no lock: the test calls the entry point itself, on its own thread.
        std::vector<cef_process_id_t> Sources;
        bool OnMessage(TChromiumClient*, const TIntf<ICefBrowser>&, cef_process_id_t source,
                       const TIntf<ICefProcessMessage>&)
        {
            Sources.push_back(source);
            return true;
        }
    } sink;
    client->OnProcessMessageReceived = {&sink, &TSink::OnMessage};
    // Wrap adds a reference for its receiver. It keeps data valid to the end of the test and is
    // given back by the release in the last line.
    auto* data = static_cast<cef_client_t*>(client->Client->Wrap());
    EXPECT_EQ(data->on_process_message_received(data, nullptr, nullptr, PID_RENDERER, nullptr), 0);
    EXPECT_EQ(sink.Sources, std::vector<cef_process_id_t>{PID_RENDERER});

    // Once cut loose, the client object reaches the client no more.
    client->Client.Query<ICefHandlerDisconnect>()->Disconnect();
    // The entry point can still be called after the cut, as the library may hold the object longer
    // than the client wants it; it then answers 0 without firing the event.
    EXPECT_EQ(data->on_process_message_received(data, nullptr, nullptr, PID_BROWSER, nullptr), 0);
    EXPECT_EQ(sink.Sources.size(), 1u);
    data->base.release(&data->base);
}

TEST_P(CEFClientTest, PopupParamsComeFromTheElementAndTheEventDecides)
{
    TOwned<TChromiumClient> client = NewClient();
    // Counts its references, starting with the test's own.
    TFakeStruct<cef_request_context_t> context;
    struct TSink : TObject
    {
        TFakeStruct<cef_request_context_t>* Context = nullptr;
        std::atomic<int> Popups{0};
        void Params(TChromiumClient*, bool isPopup, TCefWindowInfoWrap* windowInfo, TCefBrowserSettingsWrap*,
                    TIntf<ICefRequestContext>& requestContext)
        {
            // This handler replaces the fixture's GetBrowserParams, so it has to ask for
            // windowless browsers itself.
            windowInfo->Record()->windowless_rendering_enabled = 1;
            if (isPopup) {
                ++Popups;
                // This reference is for the wrapper, which takes it over and gives it back at its
                // end. Without it the wrapper would use up the test's own, and Held() would not
                // end at 1.
                Context->Base()->add_ref(Context->Base());
                requestContext = TCefRequestContextRef::UnWrap(Context->Ptr());
            }
        }
        bool OnBeforePopup(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                           const UnicodeString&, const UnicodeString&, cef_window_open_disposition_t, bool,
                           const cef_popup_features_t&, TCefWindowInfoWrap*, TIntf<ICefClient>&,
                           TCefBrowserSettingsWrap*, TIntf<ICefDictionaryValue>&, bool&)
        {
            // The answer true blocks the popup.
            return true;
        }
    } sink;
    sink.Context = &context;
    client->OnGetBrowserParams = {&sink, &TSink::Params};
    client->Events.OnBeforePopup = {&sink, &TSink::OnBeforePopup};
    StandInHook<void (*)(const char*, const char*)>("cefstub_add_page")(
        "https://opener.example/", "<script>\nwindow.open('https://popup.example/')\n</script>");
    client->CreateBrowser(u"https://opener.example/");
    // The event's answer blocks the popup.
    ASSERT_TRUE(PumpUntil([] { return CountEvents("popup_blocked") == 1; }));
    // The parameters were asked for although the popup was then blocked, so they are gathered
    // before the event decides.
    EXPECT_EQ(sink.Popups, 1);
    // The request context the element gave for the popup was let go of: only
    // the test's own reference is left.
    EXPECT_EQ(context.Held(), 1);
}

TEST_P(CEFClientTest, ABrowserClosedByTheLibraryIsNotClosedAgain)
{
    TOwned<TChromiumClient> client = NewClient();
    client->CreateBrowser(u"");
    ASSERT_TRUE(client->Browser);
    // Closes through the browser's host and so past the client, which learns of it only from the
    // close event.
    client->Browser->GetHost()->CloseBrowser(false);
    ASSERT_TRUE(PumpUntil([&] { return client->Closed.load(); }));
    client.reset();
    // The one entry is the call made above; destroying the client afterwards must not add a
    // second.
    EXPECT_EQ(CountEvents("close_browser"), 1);
    EXPECT_EQ(CountEvents("on_before_close"), 1);
}

namespace {

// A main-thread event that notes its name when it runs.
class TNotingEvent : public TCEFThreadEvent
{
    QS_CLASS(TNotingEvent, TCEFThreadEvent)

    TNotingEvent(TChromiumClient* client, std::function<void()> run)
        : TCEFThreadEvent(client), run_(std::move(run))
    {
    }

protected:
    // Only a queued event that is really executed gets here. One that is dropped is deleted
    // without a call to run_.
    void DoExecute() override { run_(); }

private:
    std::function<void()> run_;
};

} // namespace

TEST_P(CEFClientTest, CloseWaitsWhileRefusedAndDropsTheClientsQueuedEvents)
{
    TOwned<TChromiumClient> client = NewClient();
    // Owns the event posted from CanClose below. Closing drops only the closed client's queued
    // events, so one posted in the name of client would vanish and the close would stay refused.
    TOwned<TChromiumClient> other = NewClient();
    client->CreateBrowser(u"");
    ASSERT_TRUE(client->Browser);

    std::mutex m;
    std::vector<std::string> trace;
    auto note = [&](const std::string& step) {
        std::lock_guard lock(m);
        trace.push_back(step);
    };
    struct TSink : TObject
    {
        std::function<void(bool&)> CanClose;
        std::function<void()> Closed;
        void OnCanClose(bool& canFire) { CanClose(canFire); }
        void OnBeforeClose(TBaseChromiumClient*, const TIntf<ICefBrowser>&) { Closed(); }
    } sink;
    // Set on the main thread and read where CanClose is asked, which is the UI thread in the mode
    // that has one.
    std::atomic<bool> allow{false};
    sink.CanClose = [&](bool& canFire) {
        // Second time round: leaving canFire as it came lets the close go ahead.
        if (allow) {
            note("allowed");
            return;
        }
        note("refused");
        canFire = false;
        // Main-thread work of this browser ends later; then the queue is fired again.
        PostCEFMainThreadEvent(New<TNotingEvent>(other.get(), [&] {
            note("work done");
            allow = true;
            // An event without content. Its only use is to get the UI thread's queue fired again,
            // so that the refused close is asked about once more.
            CefContainer()->PostUIThreadEvent(
                New<TCEFUIThreadEvent>(nullptr, nullptr, nullptr, nullptr, nullptr));
        }));
    };
    sink.Closed = [&] { note("closed"); };
    client->OnCanClose = {&sink, &TSink::OnCanClose};
    client->Events.OnBeforeClose = {&sink, &TSink::OnBeforeClose};

    std::atomic<bool> ownRan{false};
    // Queued before the close and still waiting when the client goes. If it were run later, it
    // would refer to a client that no longer exists.
    PostCEFMainThreadEvent(New<TNotingEvent>(client.get(), [&] { ownRan = true; }));
    // Returns only after the close has gone through. In the mode with a UI thread the main thread
    // must go on running its events during this wait, or "work done" would never come and the wait
    // would not end.
    client.reset();
    // Runs whatever is still queued, so that ownRan staying false shows the event was removed and
    // not merely late.
    CEFMainThreadFireEvents();
    EXPECT_FALSE(ownRan) << "the closed client's queued event is freed unrun";
    std::lock_guard lock(m);
    // With a UI thread of its own the close is queued, and CanClose is asked twice. In the other
    // mode nothing is queued, so CanClose is not asked at all and only the close itself is noted.
    if (MultiThreaded())
        EXPECT_EQ(trace, (std::vector<std::string>{"refused", "work done", "allowed", "closed"}));
    else
        EXPECT_EQ(trace, std::vector<std::string>{"closed"}) << "on the UI thread the close runs at once";
}

TEST_P(CEFClientTest, ExceptionsOfTheCloseEventAreLoggedAndClosedStays)
{
    TOwned<TChromiumClient> client = NewClient();
    struct TSink : TObject
    {
        void OnBeforeClose(TBaseChromiumClient*, const TIntf<ICefBrowser>&)
        {
            throw Exception(std::string("handler failed"));
        }
    } sink;
    client->Events.OnBeforeClose = {&sink, &TSink::OnBeforeClose};
    // Called directly and without a browser. The exception must not leave this call, because the
    // library's C code above it could not handle one.
    client->OnBeforeClose(nullptr);
    EXPECT_TRUE(client->Closed);
    EXPECT_EQ(log_->CountStartingWith(ltException, "CEF: handler failed"), 1);
}

// The parameter is the loop mode: true runs the library's UI on a thread of its own, false on the
// main thread. The names appear in the test output in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(LoopModes, CEFClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OwnUIThread" : "MainIsUIThread"; });

TEST(CEFClientUnloaded, WithoutTheLibraryNothingIsCreatedOrClosed)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    TOwned<TChromiumClient> client = New<TChromiumClient>();
    client->CreateBrowser(u"about:blank");
    EXPECT_FALSE(client->Browser);
    client->LoadURL(u"about:blank");
    EXPECT_TRUE(client->Url.empty());
    // Taken while the client still exists, so its own object is included in the number.
    const int live = CefLiveClientCount();
    client.reset();
    EXPECT_EQ(CefLiveClientCount(), live - 1) << "the client object is let go of all the same";
    const std::vector<std::string> errors = log->TextsAt(ltError);
    // The count equals the size only if every error line has this text, so any other error fails
    // the test as well. The cast matches the signed type that std::count returns.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "CEF: CEF not initialized"),
              static_cast<long>(errors.size()));
    EXPECT_GE(errors.size(), 2u);
}

TEST(CEFClientErrorText, NamedCodesCarryNameAndDescription)
{
    struct TCase
    {
        int32_t Code;
        const char16_t* Name;
        const char16_t* Description;
    };
    // The rows quoted for the launcher, then codes without an entry: positive,
    // 0, a gap in the list, one past the table and the smallest 32-bit value.
    const TCase cases[] = {
        {-2, u"FAILED", u"A generic failure occurred."},
        {-3, u"ABORTED", u"An operation was aborted (due to user action)."},
        {-102, u"CONNECTION_REFUSED", u"A connection attempt was refused."},
        {-105, u"NAME_NOT_RESOLVED", u"The host name could not be resolved."},
        {-106, u"INTERNET_DISCONNECTED", u"The Internet connection has been lost."},
        {-118, u"CONNECTION_TIMED_OUT", u"A connection attempt timed out."},
        {-300, u"INVALID_URL", u"The URL is invalid."},
        {5, u"", u""},
        {0, u"", u""},
        {-28, u"", u""},
        {-812, u"", u""},
        {INT32_MIN, u"", u""},
    };
    // The last two rows probe the edges: -812 is the first code past the table's slots 0 to 811,
    // and the negation of INT32_MIN does not fit in 32 bits.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(GetNetErrorName(c.Code), c.Name);
        EXPECT_EQ(GetNetErrorDescription(c.Code), c.Description);
        const UnicodeString plain = u"ERROR " + IntToStr(c.Code);
        // An empty name marks a code without an entry, and then neither brackets nor a line break
        // may follow: 5 gives just "ERROR 5".
        EXPECT_EQ(FormatNetErrorText(c.Code),
                  *c.Name ? plain + u" (" + c.Name + u")\r\n" + c.Description : plain);
    }
    EXPECT_EQ(FormatNetErrorText(-105),
              u"ERROR -105 (NAME_NOT_RESOLVED)\r\nThe host name could not be resolved.");
    EXPECT_EQ(FormatNetErrorText(5), u"ERROR 5");
}

TEST(CEFClientErrorText, TablesHoldTheLibrarysList)
{
    // The slot is the code with its sign removed, so 812 slots reach from 0 to code -811.
    ASSERT_EQ(kNetErrorSlots, 812u);
    size_t count = 0, first = 0, last = 0;
    for (size_t slot = 0; slot < kNetErrorSlots; ++slot) {
        const bool named = kNetErrorNames[slot] != nullptr;
        // Names and descriptions are two parallel tables, so a slot must be filled in both or in
        // neither; otherwise a code would have a name without a text.
        EXPECT_EQ(named, kNetErrorDescriptions[slot] != nullptr) << "slot " << slot;
        if (!named)
            continue;
        ++count;
        first = first ? first : slot;
        last = slot;
    }
    // Counted slot by slot and then compared with the constant, so the table and its stated size
    // cannot drift apart. The other 574 slots are gaps.
    EXPECT_EQ(count, 238u);
    EXPECT_EQ(kNetErrorEntryCount, 238u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(GetNetErrorName(-1), u"IO_PENDING");
    EXPECT_EQ(last, 811u);
    EXPECT_EQ(GetNetErrorName(-811), u"DNS_NO_MACHING_SUPPORTED_ALPN");
    // A description of two lines keeps its break as CR LF.
    EXPECT_EQ(GetNetErrorDescription(-1), u"An asynchronous operation has not finished yet;\r\nthis is "
                                          u"usually a signal to wait, not a failure.");
}
