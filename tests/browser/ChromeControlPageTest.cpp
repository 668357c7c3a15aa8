// Page commands and local resources of browser elements in a real form with
// the stand-in's browsers: an alert of a trusted page runs the registered
// command, the same page in the base element shows an ordinary alert, a
// third-party page is refused, and a page's script reference to a script
// URL of the loader is served through the element's request handler.
#include "browser/ChromeControlCommands.h"

#include "StandInPageFixture.h"
#include "TrustingChromeControl.h"
#include "base/formats/Json.h"
#include "base/system/DynLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// A bridge's loader: its script under the test host's script URL.
class TTestBridgeLoader : public TChromeResourceLoader
{
    QS_CLASS(TTestBridgeLoader, TChromeResourceLoader)

    void GetScriptUrls(TUnicodeStringDynArray& urls) override { urls = {u"https://trusted.test/js/qw.js"}; }
};

// The real skin library: a page's ordinary alert is shown as a message form.
class ChromeControlPageTest : public StandInPageFixture
{
protected:
    void SetUp() override
    {
        StandInPageFixture::SetUp();
        form_ = New<TForm>(kDefaultSkinId, nullptr).release();
        form_->SetBounds(TRect{0, 0, 400, 300});
        loader_ = NewIntf<TTestBridgeLoader>();
        loader_->RegisterDispatch(u"Play:", "function qw_play(id) { alert('ClientAlert:Play:' + id); }",
                                  {this, &ChromeControlPageTest::Play}, true);
    }
    void TearDown() override
    {
        // The elements close their browsers before the library ends.
        if (form_)
            Free(form_);
        loader_.Reset();
        StandInPageFixture::TearDown();
    }

    template <class T> T* MakeElement()
    {
        T* element = New<T>(form_).release();
        element->SetBounds(TRect{10, 10, 210, 110});
        element->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
        EXPECT_TRUE(element->CreateBrowser());
        return element;
    }

    void Play(TJSONObject* args) { Calls.push_back(JSONGetRawString(args, "game", "<nil>")); }

    TForm* form_ = nullptr;
    TIntf<TTestBridgeLoader> loader_;
    std::vector<std::string> Calls;
};

TEST_F(ChromeControlPageTest, TrustedPageCommandRunsTheHandlerAndTheBaseElementShowsAnAlert)
{
    Hook<void (*)(const char*, const char*)>("cefstub_add_page")(
        "https://trusted.test/store",
        "<html>\n<script>\nalert(\"ClientAlert:Play:{\\\"game\\\":\\\"1.2\\\"}\")\n"
        "document.title = \"after\"\n</script>\n</html>");
    auto* element = MakeElement<TTrustingChromeControl>();
    element->ChromiumClient->LoadURL(u"https://trusted.test/store");
    ASSERT_TRUE(RunUntil([&] { return !Calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"1.2"}, Calls);
    // The page's alert returned at once, confirmed, and the page went on.
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 1; }));
    EXPECT_EQ(1, CountInLog("\"jsdialog_answer\""));

    // The base element shows the alert as its own message form; the page
    // goes on once it is closed.
    auto* base = MakeElement<TChromeControl>();
    base->ChromiumClient->LoadURL(u"https://trusted.test/store");
    ASSERT_TRUE(RunUntil([&] { return base->DialogForm != nullptr; }));
    EXPECT_EQ(1, CountInLog("\"title\":\"after\""));
    base->DialogForm->Close(2);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 2; }));
    EXPECT_EQ(2, CountInLog("\"jsdialog_answer\""));
    app_->ProcessThreadEvents();
    EXPECT_EQ(std::vector<std::string>{"1.2"}, Calls);
}

TEST_F(ChromeControlPageTest, ThirdPartyPageCommandIsRefused)
{
    Hook<void (*)(const char*, const char*)>("cefstub_add_page")(
        "https://evil.test/", "<html>\n<script>\nalert(\"ClientAlert:Play:{\\\"game\\\":\\\"6.6\\\"}\")\n"
                              "document.title = \"after\"\n</script>\n</html>");
    auto* element = MakeElement<TTrustingChromeControl>();
    element->ChromiumClient->LoadURL(u"https://evil.test/");
    // Shown as an ordinary alert instead.
    ASSERT_TRUE(RunUntil([&] { return element->DialogForm != nullptr; }));
    element->DialogForm->Close(2);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 1; }));
    app_->ProcessThreadEvents();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(1, LoggedCount(ltError, "Untrusted page command from https://evil.test/"));
    EXPECT_EQ(1, CountInLog("\"jsdialog_answer\""));
}

TEST_F(ChromeControlPageTest, ConsoleCommandsFollowTheirSource)
{
    const char* html = "<html>\n<script>\nconsole.log(\"ClientAlert:Play:{\\\"game\\\":\\\"5.5\\\"}\")\n"
                       "document.title = \"after\"\n</script>\n</html>";
    auto addPage = Hook<void (*)(const char*, const char*)>("cefstub_add_page");
    addPage("https://trusted.test/console", html);
    addPage("https://evil.test/console", html);
    auto* element = MakeElement<TTrustingChromeControl>();
    element->ChromiumClient->LoadURL(u"https://trusted.test/console");
    ASSERT_TRUE(RunUntil([&] { return !Calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"5.5"}, Calls);

    element->ChromiumClient->LoadURL(u"https://evil.test/console");
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 2; }));
    app_->ProcessThreadEvents();
    EXPECT_EQ(std::vector<std::string>{"5.5"}, Calls);
    EXPECT_EQ(1, LoggedCount(ltError, "Untrusted page command from https://evil.test/console"));
}

TEST_F(ChromeControlPageTest, ThirdPartyFrameInsideATrustedPageIsRefused)
{
    // The frame's alert and console line carry the frame's own address, so
    // the trusted page around it lends them nothing.
    auto addPage = Hook<void (*)(const char*, const char*)>("cefstub_add_page");
    addPage("https://trusted.test/framed", "<html>\n<iframe src=\"https://evil.test/frame\"></iframe>\n"
                                           "<script>\ndocument.title = \"after\"\n</script>\n</html>");
    addPage("https://evil.test/frame",
            "<html>\n<script>\nconsole.log(\"ClientAlert:Play:{\\\"game\\\":\\\"8.1\\\"}\")\n"
            "alert(\"ClientAlert:Play:{\\\"game\\\":\\\"8.2\\\"}\")\n</script>\n</html>");
    auto* element = MakeElement<TTrustingChromeControl>();
    element->ChromiumClient->LoadURL(u"https://trusted.test/framed");
    // The frame's alert is shown as an ordinary one.
    ASSERT_TRUE(RunUntil([&] { return element->DialogForm != nullptr; }));
    element->DialogForm->Close(2);
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 1; }));
    app_->ProcessThreadEvents();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(1, CountInLog("\"frame_loaded\""));
    EXPECT_EQ(1, CountInLog("\"origin\":\"https://evil.test/frame\""));
    EXPECT_EQ(2, LoggedCount(ltError, "Untrusted page command from https://evil.test/frame"));
}

TEST_F(ChromeControlPageTest, ScriptUrlOfTheLoaderIsServedToThePage)
{
    Hook<void (*)(const char*, const char*)>("cefstub_add_page")(
        "https://trusted.test/library",
        "<html>\n<script "
        "src=\"https://trusted.test/js/qw.js\"></script>\n<script>\nqw_play('{\"game\":\"7.8\"}')\n"
        "document.title = \"after\"\n</script>\n</html>");
    // A command registered after the loader was made is in the served script.
    loader_->RegisterDispatch(u"", "function qw_ready() {}", nullptr, true);
    auto* element = MakeElement<TTrustingChromeControl>();
    element->ChromiumClient->LoadURL(u"https://trusted.test/library");
    ASSERT_TRUE(RunUntil([] { return CountInLog("\"title\":\"after\"") == 1; }));
    EXPECT_EQ(0, CountInLog("\"script_load_failed\""));
    // The page function came from the served script.
    EXPECT_EQ(1, CountInLog("\"name\":\"qw_play\""));
    EXPECT_EQ(1, CountInLog("\"defined\":1"));
    EXPECT_EQ(0, CountInLog("\"defined\":0"));
}

} // namespace
