// Popup interception of TMainChromeControl: a popup browser is made with a
// client of its own that renders into a 4 x 4 view nobody sees and cancels
// every navigation; the navigation's URL and the popup's close go to the
// application's thread events, which never run inside the browser's loop
// work. A protocol command the popup's URL carries runs only when the page
// of the frame that opened the popup is trusted.
#include "app/AppUtil.h"
#include "app/MainChromeControl.h"
#include "base/containers/GameId.h"
#include "base/debug/BaseDebug.h"
#include "browser/CEFClientHandlers.h"
#include "browser/CEFRecords.h"
#include "browser/CEFUtil.h"
#include "services/CommandSource.h"
#include "ui/framework/app/Application.h"

namespace {

// The policy's level and flags for a popup's address (an untrusted web
// address is opened after its statistics event).
constexpr int32_t kPopupTrustLevel = 30;
constexpr int32_t kPopupPolicyFlags = 1;
// The popup's view.
constexpr int kPopupViewSize = 4;

void PostToApplication(TOwned<TThreadEvent> event)
{
    if (Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(std::move(event));
}

} // namespace

class TMainChromeControl::TPopupRequestHandler : public TCefRequestHandlerImp
{
    QS_CLASS(TPopupRequestHandler, TCefRequestHandlerImp)

    TPopupRequestHandler(bool openChecked, const UnicodeString& openerUrl)
        : TCefRequestHandlerImp(nullptr), OpenChecked(openChecked), OpenerUrl(openerUrl)
    {
    }
    // Posts the URL and the popup's close; the popup never navigates.
    bool OnBeforeBrowse(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                        const TIntf<ICefRequest>& request, bool userGesture, bool isRedirect) override;

    bool OpenChecked;
    // The page of the frame that opened the popup.
    UnicodeString OpenerUrl;
};

class TMainChromeControl::TPopupRenderHandler : public TCefRenderHandlerImp
{
    QS_CLASS(TPopupRenderHandler, TCefRenderHandlerImp)

    TPopupRenderHandler() : TCefRenderHandlerImp(nullptr) {}
    void GetViewRect(const TIntf<ICefBrowser>&, cef_rect_t& rect) override
    {
        rect = cef_rect_t{0, 0, kPopupViewSize, kPopupViewSize};
    }
};

class TMainChromeControl::TPopupClientHandler : public TCefClientExOwn
{
    QS_CLASS(TPopupClientHandler, TCefClientExOwn)

    TPopupClientHandler(bool openChecked, const UnicodeString& openerUrl)
    {
        RequestHandler = NewIntf<TPopupRequestHandler>(openChecked, openerUrl);
        RenderHandler = NewIntf<TPopupRenderHandler>();
    }
};

class TMainChromeControl::TOutOfCEFLoopThreadEvent : public TThreadEvent
{
    QS_CLASS(TOutOfCEFLoopThreadEvent, TThreadEvent)

    bool CanFire() override { return TThreadEvent::CanFire() && !IsCEFMessageLoopWorkRunning(); }
};

class TMainChromeControl::TOpenUrlThreadEvent : public TMainChromeControl::TOutOfCEFLoopThreadEvent
{
    QS_CLASS(TOpenUrlThreadEvent, TOutOfCEFLoopThreadEvent)

    TOpenUrlThreadEvent(const UnicodeString& url, bool openChecked, const UnicodeString& openerUrl)
        : Url(url), OpenChecked(openChecked), OpenerUrl(openerUrl)
    {
    }
    void Fire(int32_t& action) override;

    UnicodeString Url;
    bool OpenChecked;
    UnicodeString OpenerUrl;
};

class TMainChromeControl::TCloseBrowserThreadEvent : public TMainChromeControl::TOutOfCEFLoopThreadEvent
{
    QS_CLASS(TCloseBrowserThreadEvent, TOutOfCEFLoopThreadEvent)

    explicit TCloseBrowserThreadEvent(const TIntf<ICefBrowser>& browser) : Browser(browser) {}
    void Fire(int32_t&) override
    {
        if (TIntf<ICefBrowserHost> host = Browser ? Browser->GetHost() : nullptr)
            host->CloseBrowser(ForceClose);
        Browser = nullptr;
    }

    TIntf<ICefBrowser> Browser;
    bool ForceClose = false;
};

bool TMainChromeControl::TPopupRequestHandler::OnBeforeBrowse(const TIntf<ICefBrowser>& browser,
                                                              const TIntf<ICefFrame>&,
                                                              const TIntf<ICefRequest>& request, bool, bool)
{
    try {
        PostToApplication(
            New<TOpenUrlThreadEvent>(request ? request->GetUrl() : UnicodeString(), OpenChecked, OpenerUrl));
        PostToApplication(New<TCloseBrowserThreadEvent>(browser));
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), u"TPopupRequestHandler");
    }
    return true;
}

void TMainChromeControl::TOpenUrlThreadEvent::Fire(int32_t&)
{
    TMainApplication* application = MainApplication();
    // A command runs only when the page that opened the popup is trusted.
    if (!application || TakePageProtocolUrl(Url, OpenerUrl, this) || Url.empty())
        return;
    if (!application->CheckUrlOpenAllowed(Url, kPopupTrustLevel, kPopupPolicyFlags, ZeroGameId, csBrowser, 0))
        return;
    if (OpenChecked)
        application->OpenUrlChecked(Url);
    else
        application->OpenUrl(Url, true);
}

bool TMainChromeControl::ClientBeforePopup(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                           const TIntf<ICefFrame>& frame, const UnicodeString&,
                                           const UnicodeString&, cef_window_open_disposition_t, bool,
                                           const cef_popup_features_t&, TCefWindowInfoWrap*,
                                           TIntf<ICefClient>& popupClient, TCefBrowserSettingsWrap*,
                                           TIntf<ICefDictionaryValue>&, bool&)
{
    popupClient =
        NewIntf<TPopupClientHandler>(OpenPopupUrlsChecked, frame ? frame->GetUrl() : UnicodeString());
    return false;
}

void TMainChromeControl::DoBeforePopup(TChromiumClient* client, bool isPopup, TCefWindowInfoWrap* windowInfo,
                                       TCefBrowserSettingsWrap* settings,
                                       TIntf<ICefRequestContext>& requestContext)
{
    if (settings)
        settings->Record()->windowless_frame_rate = kPopupFrameRate;
    TChromeControl::DoBeforePopup(client, isPopup, windowInfo, settings, requestContext);
    if (windowInfo && IsWindowless())
        windowInfo->Record()->windowless_rendering_enabled = 1;
}
