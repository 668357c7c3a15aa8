// Pages and resources the host serves itself with the WebKit backend: a
// main frame keeps the requested origin and its cookies; scripts and
// fetches under a served prefix come from the host and never reach the
// server; a request the host declines fails there too.
#include "WebKitFixture.h"

using namespace cefhost;

namespace {

class CefWebKitServed : public CefWebKit
{
protected:
    void SetUp() override
    {
        // Read by the web processes, which start with the first page view.
        setenv("CEFSTUB_WEBKIT_SERVED", ServerUrl("/served/").c_str(), 1);
        CefWebKit::SetUp();
    }
    void TearDown() override
    {
        CefWebKit::TearDown();
        unsetenv("CEFSTUB_WEBKIT_SERVED");
    }

    void Serve(const std::string& url, const std::string& body)
    {
        std::lock_guard lock(State.Mutex);
        State.Served[url] = body;
    }

    // The cookies the manager keeps for the address.
    std::vector<std::string> CookiesOf(const std::string& url)
    {
        cef_cookie_manager_t* manager = CEFHOST_CALL(cef_cookie_manager_get_global_manager, nullptr);
        Signal released;
        std::vector<std::string> seen;
        CookieNames::Released = &released;
        CookieNames::Names = &seen;
        auto* names = new CookieNames;
        cef_string_t where = Text(url);
        EXPECT_EQ(1, manager->visit_url_cookies(manager, &where, 1, names->Give()));
        names->Release();
        EXPECT_TRUE(released.Wait(true));
        CookieNames::Released = nullptr;
        CEFHOST_CALL(cef_string_utf16_clear, &where);
        Drop(manager);
        return seen;
    }
};

TEST_F(CefWebKitServed, MainFrameFromTheHostKeepsTheRequestedOriginAndItsCookies)
{
    const std::string url = "http://served.test/start";
    Serve(url, "<html><head><title>Served main</title></head><body>From the host<script>"
               "document.cookie = 'served_cookie=yes; path=/';"
               "document.title = 'Origin ' + location.origin;</script></body></html>");
    Open("");
    Load(url);
    ASSERT_TRUE(Until([&] { return Titled("Origin http://served.test"); })) << AllEvents();
    EXPECT_EQ("From the host", PageText());
    EXPECT_GE(State.Find("get_resource_handler", url), 0);
    EXPECT_GE(State.Find("on_resource_response", "200"), 0);
    EXPECT_EQ(std::vector<std::string>{"served_cookie=yes"}, CookiesOf(url));

    // A page the host does not serve comes from the network, and its
    // response is told too.
    const int responses = State.Count("on_resource_response");
    Load(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return Titled("Plain page"); })) << Titles();
    EXPECT_GT(State.Count("on_resource_response"), responses);
}

TEST_F(CefWebKitServed, ScriptsAndFetchesUnderTheServedPrefixComeFromTheHost)
{
    Serve(ServerUrl("/served/app.js?key=served-script"), "document.title = 'Script from the host';");
    Serve(ServerUrl("/served/data.json?key=served-script"), "{\"answer\": 42}");
    Open(ServerUrl("/page/served"));
    ASSERT_TRUE(Until([&] { return Titled("Script from the host"); })) << AllEvents();

    Run("fetch('" + ServerUrl("/served/data.json?key=served-script") +
        "').then(function (r) { return r.json(); })"
        ".then(function (j) { document.title = 'Fetched ' + j.answer; },"
        "      function (e) { document.title = 'Fetch failed ' + e; });");
    ASSERT_TRUE(Until([&] { return Titled("Fetched"); })) << Titles();
    EXPECT_GE(State.Find("on_title_change", "Fetched 42"), 0) << Titles();

    // Declined by the host: a 404, and the server is not asked either.
    Run("fetch('" + ServerUrl("/served/missing.json?key=served-script") +
        "').then(function (r) { document.title = 'Declined ' + r.status; },"
        "        function (e) { document.title = 'Declined error'; });");
    ASSERT_TRUE(Until([&] { return Titled("Declined"); })) << Titles();
    EXPECT_GE(State.Find("on_title_change", "Declined 404"), 0) << Titles();

    Load(ServerUrl("/log?key=served-script"));
    ASSERT_TRUE(Until([&] { return State.Count("on_load_end") >= 2; }));
    EXPECT_EQ("", PageText());
}

} // namespace
