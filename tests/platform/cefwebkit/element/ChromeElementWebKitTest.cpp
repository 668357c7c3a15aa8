// The launcher's browser element on a real page with the WebKit backend: a
// page of the local test server shows in the form's back buffer, and a page
// command that the page's script raises through the loader's script (served
// by the element under a served prefix) reaches the registered handler.
#include "base/formats/Json.h"
#include "base/system/DynLoader.h"
#include "base/text/Utf.h"
#include "browser/CEFAppParams.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFUtil.h"
#include "browser/ChromeControl.h"
#include "browser/ChromeControlCommands.h"
#include "tests/browser/StandInStart.h"
#include "tests/ui/framework/FormFixture.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

// The address of a path on the local test server.
std::string ServerUrl(const std::string& path)
{
    std::ifstream in(std::string(QS_NET_SERVER_DIR) + "/http.port");
    int port = 0;
    in >> port;
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The launcher's kind of element, trusting the test server's pages.
class TServerTrustingChromeControl : public TChromeControl
{
    QS_CLASS(TServerTrustingChromeControl, TChromeControl)
    using TChromeControl::TChromeControl;

    UnicodeString GetAlertPrefix() override { return u"ClientAlert:"; }
    bool IsTrustedCommandOrigin(const UnicodeString& url) override
    {
        return url.starts_with(Utf8ToStr(ServerUrl("/")));
    }
};

// A bridge's loader: its script under the served prefix of the server.
class TServedLoader : public TChromeResourceLoader
{
    QS_CLASS(TServedLoader, TChromeResourceLoader)

    void GetScriptUrls(TUnicodeStringDynArray& urls) override
    {
        urls = {Utf8ToStr(ServerUrl("/served/qw.js"))};
    }
};

// The stand-in's event log, for a failure's message.
std::string StandInLog()
{
    auto log = reinterpret_cast<size_t (*)(char*, size_t)>(
        GetLibProc(CefContainer()->Handle(), "cefstub_event_log_json"));
    std::string json(log(nullptr, 0), '\0');
    log(json.data(), json.size() + 1);
    return json;
}

class ChromeElementWebKit : public FormFixture
{
protected:
    void SetUp() override
    {
        setenv("CEFSTUB_BACKEND", "webkit", 1);
        setenv("CEFSTUB_WEBKIT_SERVED", ServerUrl("/served/").c_str(), 1);
        FormFixture::SetUp();
        ASSERT_TRUE(LoadStandIn(QS_CEF_STANDIN_PATH));
        ASSERT_TRUE(InitializeStandIn(true));
        started_ = true;
        form_ = MakeForm();
        const TPoint size{400, 300};
        form_->SetWindowPlacement(nullptr, &size);
        form_->ApplyDPI(96, false);
        loader_ = NewIntf<TServedLoader>();
        loader_->RegisterDispatch(u"Play:", "function qw_play(id) { alert('ClientAlert:Play:' + id); }",
                                  {this, &ChromeElementWebKit::Play}, true);
    }
    void TearDown() override
    {
        if (form_)
            Free(form_);
        loader_.Reset();
        if (started_) {
            // The closed browsers' views go with a few turns of the loop.
            RunUntil([] { return true; });
            CefShutdown();
        }
        if (CefLoaded())
            FreeCEF(true);
        FormFixture::TearDown();
        unsetenv("CEFSTUB_WEBKIT_SERVED");
        unsetenv("CEFSTUB_BACKEND");
    }

    // Keeps the main thread's work going until the condition holds; the
    // limit only ends a hang.
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            CEFMainThreadFireEvents();
            app_->ProcessThreadEvents();
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void Play(TJSONObject* args) { Calls.push_back(JSONGetRawString(args, "game", "<nil>")); }

    TForm* form_ = nullptr;
    TIntf<TServedLoader> loader_;
    std::vector<std::string> Calls;
    bool started_ = false;
};

TEST_F(ChromeElementWebKit, ServerPageShowsInTheBackBufferAndItsCommandReachesTheHandler)
{
    form_->ShowNormal();
    auto* element = New<TServerTrustingChromeControl>(form_).release();
    element->SetBounds(TRect{10, 10, 210, 110});
    element->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
    ASSERT_TRUE(element->CreateBrowser());
    element->ChromiumClient->LoadURL(Utf8ToStr(ServerUrl("/page/element")));
    // The command of the page's script, through the served script.
    ASSERT_TRUE(RunUntil([&] { return !Calls.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"7.8"}, Calls);
    // The page's green inside the element, the form's own colour outside.
    const TBGRAColor green = 0xFF20A040;
    ASSERT_TRUE(RunUntil([&] {
        form_->Invalidate();
        form_->UpdateWindow();
        // The buffer has the form's size once the form is painted.
        const TImage* buffer = form_->Buffer.get();
        return buffer->Width() >= 400 && buffer->Height() >= 300 && buffer->GetPixel(110, 60) == green;
    })) << form_->Buffer->Width()
        << "x" << form_->Buffer->Height() << " "
        << (form_->Buffer->Width() > 110 ? form_->Buffer->GetPixel(110, 60) : 0) << " view "
        << element->ViewImage->Width() << "x" << element->ViewImage->Height() << " "
        << (element->ViewImage->Width() > 100 ? element->ViewImage->GetPixel(100, 50) : 0);
    EXPECT_EQ(green, form_->Buffer->GetPixel(11, 11));
    EXPECT_EQ(green, form_->Buffer->GetPixel(209, 109));
    EXPECT_NE(green, form_->Buffer->GetPixel(5, 5));
    EXPECT_NE(green, form_->Buffer->GetPixel(215, 115));
}

TEST_F(ChromeElementWebKit, ThirdPartyFrameInsideATrustedPageIsRefused)
{
    // The trusted page on 127.0.0.1 embeds a frame from localhost: its
    // console line and its alert carry the frame's address and are refused.
    form_->ShowNormal();
    auto* element = New<TServerTrustingChromeControl>(form_).release();
    element->SetBounds(TRect{10, 10, 210, 110});
    element->SetResourceLoader(rlkPrimary, AsResourceLoader(loader_));
    ASSERT_TRUE(element->CreateBrowser());
    element->ChromiumClient->LoadURL(Utf8ToStr(ServerUrl("/page/framed")));
    const std::string refused = "Untrusted page command from http://localhost:";
    ASSERT_TRUE(RunUntil([&] { return LoggedCount(ltError, refused) == 2; })) << StandInLog();
    EXPECT_EQ(2, LoggedCount(ltError, refused + ServerUrl("/page/framecmd").substr(17)));
    // The stand-in gave both with the frame's own address.
    const std::string log = StandInLog();
    EXPECT_NE(log.find("\"origin\":\"" + ServerUrl("/page/framecmd").replace(7, 9, "localhost") + "\""),
              std::string::npos)
        << log;
    RunUntil([] { return true; });
    EXPECT_TRUE(Calls.empty());
}

TEST_F(ChromeElementWebKit, LeavingAPageThatAsksFirstShowsNoFormAndLoadsTheNextPage)
{
    form_->ShowNormal();
    auto* element = New<TServerTrustingChromeControl>(form_).release();
    element->SetBounds(TRect{10, 10, 210, 110});
    ASSERT_TRUE(element->CreateBrowser());
    element->ChromiumClient->LoadURL(Utf8ToStr(ServerUrl("/page/unload")));
    ASSERT_TRUE(RunUntil([&] { return StandInLog().find("\"on_load_end\"") != std::string::npos; }));
    const size_t forms = Application->Forms.size();
    // WebKit asks only after the user touched the page.
    TIntf<ICefBrowserHost> host = element->GetBrowserHost();
    ASSERT_TRUE(host);
    host->SetFocus(true);
    const cef_mouse_event_t at{50, 50, 0};
    host->SendMouseClickEvent(at, MBT_LEFT, false, 1);
    host->SendMouseClickEvent(at, MBT_LEFT, true, 1);
    ASSERT_TRUE(RunUntil([&] { return StandInLog().find("\"title\":\"Touched\"") != std::string::npos; }));
    element->ChromiumClient->LoadURL(Utf8ToStr(ServerUrl("/page/plain")));
    ASSERT_TRUE(RunUntil([&] { return StandInLog().find("\"title\":\"Plain page\"") != std::string::npos; }))
        << StandInLog();
    const std::string log = StandInLog();
    EXPECT_NE(std::string::npos, log.find("\"on_before_unload_dialog\"")) << log;
    EXPECT_EQ(std::string::npos, log.find("\"on_jsdialog\"")) << log;
    EXPECT_EQ(forms, Application->Forms.size());
}

} // namespace
