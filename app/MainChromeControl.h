// TMainChromeControl (unit ChromeUtil): the browser element of every
// launcher window that shows a web page. On top of TChromeControl it adds:
//
// - a cover (ColoredPanel) with the waiting spinner (WaitingPanel) while the
//   main frame loads: LoadMainFrame shows it; a main-frame load end, a
//   main-frame load error or (HideWaitingOnLoadStart) a main-frame load
//   start hides it. The browser keeps the frames of the page being left
//   from the load start until the new page paints: once a main-frame load
//   has started under the cover, its load start or end hides the cover only
//   when the first frame after that start has reached the element, so that
//   the page being left never shows again;
// - an error panel (ReconnectLabel, ReconnectErrorLabel with the code and a
//   "Show details" link, ReconnectButton "Repeat") for a load error with a
//   negative code or an HTTP status of 400 to 599; -3 shows nothing, -21
//   reloads once a second has passed, -27 shows nothing while debug flag 11
//   is set. Page input is blocked while the cover or the error panel shows;
// - the context menu Copy / Paste / Reload (by the page's edit flags 8 and
//   16; Reload when the frame's browser is not loading), actions on a later
//   45 ms tick, Shift+Reload ignoring the cache;
// - "X-QW-Language" (the UI language) on requests to the platform's API and
//   account hosts, never replacing one the request has;
// - protocol links a page is redirected to run as commands, and the browser
//   loads "http://localhost/nowhere_url" instead;
// - a script at every load start that reports the document's
//   DOMContentLoaded as the page command "DOMContentLoaded", and the media
//   fix for the video site configured in [Chrome] VideoFixUrlPrefix (none
//   without one, or with DisableYoutubeFix);
// - popup interception (MainChromeControlPopups.cpp): a popup never shows;
//   its first navigation is cancelled and its URL handled on the main thread
//   (a protocol command, else opened outside after the URL policy at level
//   30 with flags 1), then the popup closes;
// - page commands ("ClientAlert:") and protocol links of pages (a
//   navigation, a redirect of a request, a popup) only from trusted frames:
//   platform addresses and the scheme, host and port of a [RewriteUrls]
//   target; no debug flag widens that. A navigation is judged by the page
//   of the frame it loads in: a top-frame navigation that a sub-frame
//   started (target "_top", "top.location") by the top frame's page. A
//   redirect to a protocol link runs only when the address that answered
//   with it is trusted as well;
// - main-thread copies of the load start, load end, address change, load
//   error, before-close, before-browse and context-menu callbacks, which
//   forward to the element's events.
//
// The element registers with the browser controller, so it must be made
// after the browser started. Main thread, except the resource hooks (IO
// thread: they read only the request, the configured hosts, the language
// and the protocol table) and the popup callbacks (browser threads: they
// only make objects and post events).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/threads/ThreadEvents.h"
#include "browser/ChromeControl.h"
#include "ui/framework/popups/PopupMenu.h"

#include <atomic>
#include <cstdint>
#include <vector>

class TBackPanel;
class TButton;
class THtmlLabel;
class TTimerPool;
class TWaitingPanel;

// Where a navigation to a protocol link is sent instead.
inline constexpr std::u16string_view kNowhereUrl = u"http://localhost/nowhere_url";
// The request header with the UI language.
inline constexpr std::u16string_view kLanguageHeader = u"X-QW-Language";
// A -21 (network changed) reloads after this many ms.
inline constexpr int64_t kNetworkChangedReloadDelay = 1000;
// The popups' off-screen frame rate.
inline constexpr int32_t kPopupFrameRate = 60;

// The trust rule of page commands, for the element and its tests: an
// "https" platform address, or an address with the scheme, host and port of
// one of the rewrite targets (compared parsed, letter case ignored in scheme
// and host). No debug flag widens it: development pages are reached through
// [RewriteUrls].
bool IsTrustedLauncherPageUrl(const UnicodeString& url);
// A URL that carries a protocol command (ProtocolUrlCommand) and reached an
// element from a page (a navigation, a redirect of a request, a popup): the
// command is queued with the source Browser when the page of the frame that
// asked for it (frameUrl) is trusted; otherwise the Error "Untrusted page
// command from <frame url>: <command>" (with the element's class as prefix)
// is logged and nothing is queued. True when the URL carried a command,
// taken or dropped; false for any other URL. Any thread.
bool TakePageProtocolUrl(const UnicodeString& url, const UnicodeString& frameUrl, const TObject* element);
// The same for a server's redirect to the URL: the command is queued only
// when both the frame's page (frameUrl; for a main-frame navigation still
// the page being left) and the address that answered with the redirect
// (requestUrl) are trusted; otherwise the Error line names the first of the
// two that is not. Any thread.
bool TakeRedirectProtocolUrl(const UnicodeString& url, const UnicodeString& frameUrl,
                             const UnicodeString& requestUrl, const TObject* element);
// The script that reports DOMContentLoaded of the loading frame.
UnicodeString DomContentLoadedScript(int64_t stamp, bool isMain, const UnicodeString& frameUrl);
// The script that makes the page's MediaSource refuse WebM, VP8, VP9 and AV1.
UnicodeString VideoFixScript();

class TMainChromeControl : public TChromeControl
{
    QS_CLASS(TMainChromeControl, TChromeControl)

    class TMainSyncEvent;
    class TLoadStartThreadEvent;
    class TLoadEndThreadEvent;
    class TPageFramedThreadEvent;
    class TAddressChangeThreadEvent;
    class TLoadErrorThreadEvent;
    class TBeforeCloseThreadEvent;
    class TBeforeBrowseThreadEvent;
    class TBeforeContextMenuThreadEvent;
    class TPopupClientHandler;
    class TPopupRequestHandler;
    class TPopupRenderHandler;
    class TOutOfCEFLoopThreadEvent;
    class TOpenUrlThreadEvent;
    class TCloseBrowserThreadEvent;

    using TBrowserEvent = TMethodPtr<void(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser)>;
    using TBeforeBrowseEvent =
        TMethodPtr<bool(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                        const TIntf<ICefFrame>& frame, const UnicodeString& url, bool isRedirect)>;
    using TLoadEndEvent = TMethodPtr<void(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                                          const TIntf<ICefFrame>& frame, int32_t httpStatus)>;
    using TAddressChangeEvent = TMethodPtr<void(TMainChromeControl* sender, const TIntf<ICefBrowser>& browser,
                                                const TIntf<ICefFrame>& frame, const UnicodeString& url)>;
    using TResourceRedirectEvent = TMethodPtr<void(
        TMainChromeControl* sender, const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
        const UnicodeString& requestUrl, UnicodeString& newUrl)>;

    using TChromeControl::TChromeControl;

    // Registers with the browser controller and makes the hidden children.
    void AfterConstruction() override;
    // Leaves the 45 ms pool and the browser controller.
    void BeforeDestruction() override;

    // ---- overrides of TChromeControl ----
    void DoBeforePopup(TChromiumClient* client, bool isPopup, TCefWindowInfoWrap* windowInfo,
                       TCefBrowserSettingsWrap* settings, TIntf<ICefRequestContext>& requestContext) override;
    cef_return_value_t DoBeforeResourceLoad(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                            const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                            const TIntf<ICefCallback>& callback) override;
    void DoResourceRedirect(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                            const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                            const TIntf<ICefResponse>& response, UnicodeString& newUrl) override;
    bool PassRightClickToPage() override { return true; }
    void BindClientEvents() override;
    UnicodeString GetAlertPrefix() override { return u"ClientAlert:"; }
    bool IsTrustedCommandOrigin(const UnicodeString& url) override { return IsTrustedLauncherPageUrl(url); }

    // ---- operations ----

    // Both the initial and the current main-frame URL; logged.
    void SetInitialMainFrameUrl(const UnicodeString& url);
    // Hides the error panel; with a client loads MainFrameUrl (the initial
    // URL when MainFrameUrl is not an http, https, ftp or file URL and there
    // is one) and shows the waiting cover.
    void LoadMainFrame();
    // Covers the page in CoverColor with the spinner in its middle and
    // blocks input to the page.
    void ShowWaiting();
    // The loading cover's colour: the background colour of the element's
    // skin, the browser's white when the skin gives none.
    TBGRAColor CoverColor();
    // Only while the spinner shows: unblocks input unless the error panel
    // shows, hides the cover; with repaint the page view is repainted.
    void HideWaiting(bool repaint);
    // Hides the error panel; the input block stays as it is.
    void HideReconnectPanels();
    // The error panel for the code; class 4 and 5 say iPageLoadError, any
    // other iNoInternetConnectionTitle.
    void ShowLoadError(int32_t errorCode, int32_t errorClass);
    // LoadMainFrame once kNetworkChangedReloadDelay ms have passed.
    void ScheduleReload();
    void OnReloadTimer(TTimerPool* pool);

    // ---- the main-thread work of the browser callbacks ----
    void InjectDomContentLoaded(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                cef_transition_type_t transition);
    void LogLoadEnd(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame, int32_t httpStatus);
    void OnLoadError(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame, int32_t errorCode,
                     const UnicodeString& errorText, const UnicodeString& failedUrl);
    // The menu at the pointer for the frame; edit flags of the page (8 copy,
    // 16 paste). Nothing when no item would show.
    void ShowContextMenu(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame, uint32_t editFlags,
                         const UnicodeString& pageUrl);

    // The error-page texts (browser threads): empty for a sub-frame, -3 and
    // "about:blank"; the localized no-connection texts for -199 to -100.
    void DoLoadErrorPage(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                         const TIntf<ICefFrame>& frame, cef_errorcode_t errorCode,
                         const UnicodeString& errorText, const UnicodeString& failedUrl, UnicodeString& title,
                         UnicodeString& pageText, UnicodeString& details);

    // ---- fields ----
    UnicodeString InitialMainFrameUrl;
    UnicodeString MainFrameUrl;
    // Handled by the owner form; the popup option and the spinner rule.
    bool OpenPopupUrlsChecked = false;
    bool HideWaitingOnLoadStart = false;
    TBrowserEvent OnBeforeClose;
    TBeforeBrowseEvent OnBeforeBrowse;
    TLoadEndEvent OnLoadEnd;
    TAddressChangeEvent OnAddressChange;
    TResourceRedirectEvent OnResourceRedirect;

    // The children (owned by the element tree).
    TBackPanel* ColoredPanel() const { return coloredPanel_; }
    THtmlLabel* ReconnectLabel() const { return reconnectLabel_; }
    THtmlLabel* ReconnectErrorLabel() const { return reconnectErrorLabel_; }
    TButton* ReconnectButton() const { return reconnectButton_; }
    TWaitingPanel* WaitingPanel() const { return waitingPanel_; }
    TPopupMenu* ContextMenu() const { return contextMenu_.get(); }
    const TIntf<ICefFrame>& ContextFrame() const { return contextFrame_; }
    const UnicodeString& ContextPageUrl() const { return contextPageUrl_; }
    int64_t ReloadDueAt() const { return reloadDueAt_; }
    int64_t LoadStartedAt() const { return loadStartedAt_; }

private:
    // Client events (browser threads) that run their work on the main thread.
    void ClientLoadStart(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                         const TIntf<ICefFrame>& frame, cef_transition_type_t transition);
    void ClientLoadEnd(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                       const TIntf<ICefFrame>& frame, int httpStatus);
    void ClientAddressChange(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                             const TIntf<ICefFrame>& frame, const UnicodeString& url);
    void ClientLoadError(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                         const TIntf<ICefFrame>& frame, cef_errorcode_t errorCode,
                         const UnicodeString& errorText, const UnicodeString& failedUrl);
    void ClientBeforeClose(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser);
    // The frame goes to the element's picture; the first view frame after a
    // load start under the cover lets the cover go (CommittedPageFramed).
    void ClientPaint(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                     cef_paint_element_type_t type, const std::vector<cef_rect_t>& dirtyRects,
                     const void* buffer, int width, int height);
    bool ClientBeforeBrowse(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                            const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                            bool userGesture, bool isRedirect);
    void ClientBeforeContextMenu(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                 const TIntf<ICefFrame>& frame, const TIntf<ICefContextMenuParams>& params,
                                 const TIntf<ICefMenuModel>& model);
    // The popup's client (a browser thread); answers false so the popup is
    // made with that client.
    bool ClientBeforePopup(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                           const TIntf<ICefFrame>& frame, const UnicodeString& targetUrl,
                           const UnicodeString& targetFrameName, cef_window_open_disposition_t disposition,
                           bool userGesture, const cef_popup_features_t& features,
                           TCefWindowInfoWrap* windowInfo, TIntf<ICefClient>& popupClient,
                           TCefBrowserSettingsWrap* settings, TIntf<ICefDictionaryValue>& extraInfo,
                           bool& noJavascriptAccess);

    bool OnCopyToClipboard(TObject* sender, const UnicodeString& href);
    void OnReconnectClick(TObject* sender);
    void OnCopyClick(TMenuItem* item);
    void OnPasteClick(TMenuItem* item);
    void OnReloadClick(TMenuItem* item);
    void OnContextMenuClosed(TPopupMenu* menu);
    void MakeContextMenu();
    void LayoutErrorPanel();
    // A load's start or end: hides the cover at once, or, while the page
    // whose load started under it has not painted yet, once it has.
    void HideWaitingOncePainted(bool repaint);
    // Main thread: the first frame after the numbered load start came.
    void CommittedPageFramed(uint32_t loadStart);
    void SubscribeReloadTimer(bool on);

    TBackPanel* coloredPanel_ = nullptr;
    THtmlLabel* reconnectLabel_ = nullptr;
    THtmlLabel* reconnectErrorLabel_ = nullptr;
    TButton* reconnectButton_ = nullptr;
    TWaitingPanel* waitingPanel_ = nullptr;
    // Main-frame load starts under the cover, numbered from 1; the one whose
    // first frame the cover waits for (0: none), whether the cover is to
    // hide then, and (read by the painting thread) the number whose first
    // frame is to be reported (0: none).
    uint32_t coverLoadStarts_ = 0;
    uint32_t coverLoadUnpainted_ = 0;
    bool hideWhenPainted_ = false;
    std::atomic<uint32_t> frameAwaited_{0};
    int64_t reloadDueAt_ = 0;
    int64_t loadStartedAt_ = 0;
    // The code the error panel shows (the details link's error).
    int32_t shownErrorCode_ = 0;
    bool reloadSubscribed_ = false;
    bool registered_ = false;
    TOwned<TPopupMenu> contextMenu_;
    TMenuItem* copyItem_ = nullptr;
    TMenuItem* pasteItem_ = nullptr;
    TMenuItem* reloadItem_ = nullptr;
    TIntf<ICefFrame> contextFrame_;
    UnicodeString contextPageUrl_;
    // Set while an item's action is chosen, so the close keeps the frame.
    bool contextItemChosen_ = false;
};
