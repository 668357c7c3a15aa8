/*
 * Extends the browser element with a cover during loads, an error panel with a reconnect button, a
 * context menu and launcher commands taken from page links. Browser callbacks arrive on browser
 * threads; the Client methods pack them into events that run on the main thread, mostly while the
 * browser thread waits, so panels and load state are touched there. A load runs from
 * LoadMainFrame, which raises the cover, through load start and the new page's first frame to load
 * end, which together decide when the cover falls. Numbered load starts keep late frames of an
 * earlier load from uncovering a newer one.
 */
#include "app/MainChromeControl.h"

#include "app/AppUtil.h"
#include "app/ChromeUtil.h"
#include "app/GameIconPanel.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFClient.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/LaunchParams.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/panels/BackPanel.h"
#include "ui/widgets/text/HtmlLabel.h"

#include <utility>

namespace {

constexpr std::u16string_view kLogTag = u"TMainChromeControl";
// The browser's background: the cover's colour when the skin gives none.
constexpr TBGRAColor kBrowserBackground = 0xFFFFFFFF;
// Debug flag: a load blocked by its response (-27) shows no error panel.
constexpr int32_t kDebugNoBlockedByResponsePanel = 11;
// Edit-state flags of the context menu.
constexpr uint32_t kEditCanCopy = 8;
constexpr uint32_t kEditCanPaste = 16;
// The context menu's placement at the pointer.
constexpr int32_t kContextMenuPlacement = 11;
// The Shift bit of the application's shift state.
constexpr uint32_t kShiftBit = 1;
// Error codes the element treats on their own.
constexpr int32_t kErrAborted = -3;
// Leads to a delayed reload instead of the error panel.
constexpr int32_t kErrNetworkChanged = -21;
constexpr int32_t kErrBlockedByResponse = -27;
// Connection errors: -199 to -100.
constexpr int32_t kConnectionErrorFirst = -199;
// Both ends belong to the range: -106, no internet connection, lies inside it, the certificate
// error -200 outside.
constexpr int32_t kConnectionErrorLast = -100;
// Geometry of the panels (96-dpi units).
constexpr double kErrorMargin = 10;
constexpr double kErrorLabelHeight = 100;
constexpr double kReconnectButtonWidth = 132;
constexpr double kReconnectButtonHeight = 40;
constexpr double kLabelWidth = 360;
constexpr double kLabelBoxHeight = 100;
constexpr double kLabelGap = 10;
// Distance from the label's top to the error label's top. With the gap of 10 taken off at the
// bottom, two lines get a height of 70 and one line gets 35.
constexpr double kLabelTopTwoLines = 80;
constexpr double kLabelTopOneLine = 45;
constexpr double kWaitingSize = 100;

// A null frame counts as not main, so callers need no check of their own.
bool FrameIsMain(const TIntf<ICefFrame>& frame)
{
    return frame && frame->IsMain();
}

// A null frame gives an empty address, which IsTrustedLauncherPageUrl refuses for having no scheme
// or host.
UnicodeString FrameUrl(const TIntf<ICefFrame>& frame)
{
    return frame ? frame->GetUrl() : UnicodeString();
}

// The result holds hex digits only, so it can stand inside a quoted script string without
// escaping: "ab" becomes 6162.
UnicodeString HexUtf8(const UnicodeString& text)
{
    const RawByteString bytes = StrToUtf8(text);
    return BinToHexW(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

// ---------------------------------------------------------------------------
// Trust and scripts

bool IsTrustedLauncherPageUrl(const UnicodeString& url)
{
    // Decides whether a page may give the launcher commands. Without a configuration there is
    // nothing to compare with, so the answer is no.
    if (!GlobalConfig)
        return false;
    TUnicodeUrlData page;
    ParseUrl(url, page);
    // Stops empty addresses and pages such as "about:blank", which belong to no host.
    if (page.Scheme.empty() || page.Host.empty())
        return false;
    // A platform page without TLS is whatever the network made of it.
    if (page.Scheme == u"https" && GlobalConfig->IsPlatformUrl(url))
        return true;
    // The target of a rewrite rule stands in for a platform page, so pages there are accepted too,
    // even without TLS. Scheme, host and port must all match: a rule that leads to port 8080 of a
    // host does not cover port 8081 of it.
    for (const auto& rule : GlobalConfig->RewriteUrls()->Rules()) {
        TUnicodeUrlData target;
        ParseUrl(rule.second, target);
        // A rule whose target names no host is skipped; it cannot identify a page.
        if (!target.Host.empty() && UnicodeSameText(target.Scheme, page.Scheme) &&
            UnicodeSameText(target.Host, page.Host) && target.Port == page.Port)
            return true;
    }
    return false;
}

// In a plain navigation no redirecting address is involved, so the frame's page is checked in both
// roles.
bool TakePageProtocolUrl(const UnicodeString& url, const UnicodeString& frameUrl, const TObject* element)
{
    return TakeRedirectProtocolUrl(url, frameUrl, frameUrl, element);
}

bool TakeRedirectProtocolUrl(const UnicodeString& url, const UnicodeString& frameUrl,
                             const UnicodeString& requestUrl, const TObject* element)
{
    // The result tells whether the address was a command link, not whether the command ran.
    // Callers stop the navigation on true, and false leaves an ordinary address to the browser.
    const UnicodeString command = ProtocolUrlCommand(url);
    if (command.empty())
        return false;
    TMainApplication* application = MainApplication();
    // The first of the two that is not trusted is the one the line names.
    const UnicodeString* untrusted = !IsTrustedLauncherPageUrl(frameUrl)     ? &frameUrl
                                     : !IsTrustedLauncherPageUrl(requestUrl) ? &requestUrl
                                                                             : nullptr;
    if (untrusted) {
        // A sign-in link keeps its code out of the log here too.
        LogError(GlobalLogger.load(),
                 u"Untrusted page command from " + AddressLogText(*untrusted) + u": " +
                     LaunchLinkLogText(command),
                 element ? Utf8ToStr(element->ClassName()) : UnicodeString());
        // A refused command still counts as taken, so the browser does not try to load the link.
        return true;
    }
    // The command is only queued here, marked as coming from the browser. Without an application
    // it is dropped, and the link still counts as taken.
    if (application)
        application->QueueProtocolUrl(url, csBrowser);
    return true;
}

// Builds a script that waits for DOMContentLoaded and then calls alert with the prefix
// "ClientAlert:DOMContentLoaded:" and a JSON object. For a main frame started at 1500 the object
// holds startTick 1500, isMain true and the address in hex, so that a quote in the address cannot
// end the string. Errors in the script are swallowed, so the page does not notice them.
UnicodeString DomContentLoadedScript(int64_t stamp, bool isMain, const UnicodeString& frameUrl)
{
    return u"try { document.addEventListener(\"DOMContentLoaded\", function(event) {      "
           u"alert('ClientAlert:DOMContentLoaded:' + JSON.stringify({startTick: " +
           IntToStr(stamp) + u", isMain: " + (isMain ? u"true" : u"false") + u", url: '" + HexUtf8(frameUrl) +
           u"' }));" + u"     });" + u" } catch (e) {}";
}

// Replaces MediaSource.isTypeSupported so that WebM, VP8, VP9 and AV1 types get an empty string,
// which a page reads as unsupported and answers by choosing another format. A type such as
// video/mp4 with an avc1 codec goes on to the browser's own function. The outer function keeps the
// saved original out of the page's globals.
UnicodeString VideoFixScript()
{
    return u"(function() { if (window.MediaSource) { var own = window.MediaSource.isTypeSupported; "
           u"window.MediaSource.isTypeSupported = function(type) { if (type === undefined) return ''; "
           u"var t = String(type).toLowerCase(); if (t.indexOf('webm') >= 0 || t.indexOf('vp8') >= 0 || "
           u"t.indexOf('vp9') >= 0 || t.indexOf('av01') >= 0) return ''; "
           u"return own.call(window.MediaSource, type); }; } })();";
}

// ---------------------------------------------------------------------------
// Nested main-thread events: made on a browser thread, run on the main
// thread while that thread waits.

class TMainChromeControl::TMainSyncEvent : public TChromeControl::TMainThreadSyncThreadEvent
{
    // The common base of the events a browser thread waits for. It holds references to the browser
    // and the frame, so both stay alive until the main thread has used them.
    QS_CLASS(TMainSyncEvent, TMainThreadSyncThreadEvent)

    TMainSyncEvent(TMainChromeControl* control, const TIntf<ICefBrowser>& browser,
                   const TIntf<ICefFrame>& frame)
        : TMainThreadSyncThreadEvent(control), Browser(browser), Frame(frame)
    {
    }
    // A static cast is enough because the constructor takes nothing but a TMainChromeControl.
    TMainChromeControl* Element() const { return static_cast<TMainChromeControl*>(Control()); }

    TIntf<ICefBrowser> Browser;
    TIntf<ICefFrame> Frame;
};

// The browser thread waits for this event, so the cover's bookkeeping is done before that thread
// goes on to deliver frames of the new page.
class TMainChromeControl::TLoadStartThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TLoadStartThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override { Element()->InjectDomContentLoaded(Browser, Frame, Transition); }
    cef_transition_type_t Transition{};
};

class TMainChromeControl::TLoadEndThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TLoadEndThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override { Element()->LogLoadEnd(Browser, Frame, HttpStatus); }
    int32_t HttpStatus = 0;
};

// Nothing has to be answered here, so the painting thread does not wait. The state may therefore
// change before the event runs, which is why it carries the number of its load start.
class TMainChromeControl::TPageFramedThreadEvent : public TChromeControl::TMainThreadAsyncThreadEvent
{
    QS_CLASS(TPageFramedThreadEvent, TMainThreadAsyncThreadEvent)
    using TMainThreadAsyncThreadEvent::TMainThreadAsyncThreadEvent;
    void ExecuteInMainThread() override
    {
        static_cast<TMainChromeControl*>(Control())->CommittedPageFramed(LoadStart);
    }
    uint32_t LoadStart = 0;
};

class TMainChromeControl::TAddressChangeThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TAddressChangeThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    // The handler is looked up when the event runs on the main thread; without one the change is
    // ignored.
    void ExecuteInMainThread() override
    {
        if (Element()->OnAddressChange)
            Element()->OnAddressChange(Element(), Browser, Frame, Url);
    }
    UnicodeString Url;
};

class TMainChromeControl::TLoadErrorThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TLoadErrorThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override
    {
        Element()->OnLoadError(Browser, Frame, ErrorCode, ErrorText, FailedUrl);
    }
    int32_t ErrorCode = 0;
    UnicodeString ErrorText;
    UnicodeString FailedUrl;
};

class TMainChromeControl::TBeforeCloseThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TBeforeCloseThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override
    {
        if (Element()->OnBeforeClose)
            Element()->OnBeforeClose(Element(), Browser);
    }
};

class TMainChromeControl::TBeforeBrowseThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TBeforeBrowseThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override
    {
        // A page's own navigation to a protocol link runs the command (from
        // a trusted page) and ends there: nothing loads, no error shows. So
        // does the address a redirect to one was sent to instead.
        if (Url == kNowhereUrl || TakePageProtocolUrl(Url, FrameUrl(Frame), Element())) {
            *Answer = true;
            return;
        }
        // Without a handler the answer stays at the false set by ClientBeforeBrowse, and the
        // navigation goes on.
        if (Element()->OnBeforeBrowse)
            *Answer = Element()->OnBeforeBrowse(Element(), Browser, Frame, Url, IsRedirect);
    }
    UnicodeString Url;
    bool IsRedirect = false;
    // The waiting thread's answer.
    bool* Answer = nullptr;
};

class TMainChromeControl::TBeforeContextMenuThreadEvent : public TMainChromeControl::TMainSyncEvent
{
    QS_CLASS(TBeforeContextMenuThreadEvent, TMainSyncEvent)
    using TMainSyncEvent::TMainSyncEvent;
    void ExecuteInMainThread() override { Element()->ShowContextMenu(Browser, Frame, EditFlags, PageUrl); }
    uint32_t EditFlags = 0;
    UnicodeString PageUrl;
};

// ---------------------------------------------------------------------------
// Life

void TMainChromeControl::AfterConstruction()
{
    OpenPopupUrlsChecked = false;
    TChromeControl::AfterConstruction();
    // registered_ records that the registration really happened, so BeforeDestruction undoes it
    // only then.
    if (TChromeController* controller = ChromeController()) {
        controller->RegisterControl(this);
        registered_ = true;
    }
    // The error label, the message label, the button and the spinner are all made inside this
    // panel, which serves both as the loading cover and as the ground of the error panel.
    coloredPanel_ = New<TBackPanel>(this).release();
    coloredPanel_->SetName(u"ColoredPanel");
    coloredPanel_->SetBounds(Bounds);
    coloredPanel_->AnchorSides(this, 0, 0, 1, 1);
    coloredPanel_->SetVisible(false);

    reconnectErrorLabel_ = New<THtmlLabel>(coloredPanel_, siWebErrorHtmlLabel).release();
    reconnectErrorLabel_->SetName(u"ReconnectErrorLabel");
    // The details link that ShowLoadError writes into the label arrives here.
    reconnectErrorLabel_->OnLinkClick = {this, &TMainChromeControl::OnCopyToClipboard};
    reconnectErrorLabel_->SetVisible(false);

    reconnectLabel_ = New<THtmlLabel>(coloredPanel_, siMessageFormSingleLineTextHtml).release();
    reconnectLabel_->SetName(u"ReconnectLabel");
    reconnectLabel_->SetVisible(false);

    reconnectButton_ = New<TButton>(coloredPanel_, siDialogButton1).release();
    reconnectButton_->SetName(u"ReconnectButton");
    reconnectButton_->SetCaption(GetI18NString(iReconnect));
    reconnectButton_->OnClick = {this, &TMainChromeControl::OnReconnectClick};
    reconnectButton_->SetVisible(false);

    waitingPanel_ = New<TWaitingPanel>(coloredPanel_).release();
    waitingPanel_->SetName(u"WaitingPanel");
    waitingPanel_->SetVisible(false);
}

void TMainChromeControl::BeforeDestruction()
{
    // The timer goes first so that no tick can start a load in an element being taken down. The
    // menu goes before the inherited part because its items call back into this element.
    SubscribeReloadTimer(false);
    if (registered_)
        if (TChromeController* controller = ChromeController())
            controller->UnregisterControl(this);
    registered_ = false;
    contextMenu_.reset();
    contextFrame_ = nullptr;
    TChromeControl::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// Client events

void TMainChromeControl::BindClientEvents()
{
    // The inherited binding comes first, so that the assignments below replace its handlers and
    // are not overwritten by them.
    TChromeControl::BindClientEvents();
    TChromiumClient* client = ChromiumClient.get();
    TBaseChromiumClient::TEvents& e = client->Events;
    e.OnBeforeContextMenu = {this, &TMainChromeControl::ClientBeforeContextMenu};
    client->OnLoadErrorPage = {this, &TMainChromeControl::DoLoadErrorPage};
    e.OnLoadStart = {this, &TMainChromeControl::ClientLoadStart};
    e.OnLoadEnd = {this, &TMainChromeControl::ClientLoadEnd};
    e.OnAddressChange = {this, &TMainChromeControl::ClientAddressChange};
    e.OnLoadError = {this, &TMainChromeControl::ClientLoadError};
    e.OnBeforePopup = {this, &TMainChromeControl::ClientBeforePopup};
    e.OnBeforeClose = {this, &TMainChromeControl::ClientBeforeClose};
    e.OnBeforeBrowse = {this, &TMainChromeControl::ClientBeforeBrowse};
    e.OnPaint = {this, &TMainChromeControl::ClientPaint};
}

void TMainChromeControl::ClientPaint(TBaseChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                     cef_paint_element_type_t type, const std::vector<cef_rect_t>& dirtyRects,
                                     const void* buffer, int width, int height)
{
    // The counter is compared around the inherited painting to learn whether this call really took
    // a view frame. Popup paints and calls that took none must not count as the new page's first
    // frame.
    const uint64_t taken = ViewFramesTaken.load();
    OnPaint(client, browser, type, dirtyRects, buffer, width, height);
    // The load start ran on the main thread while this thread waited: a
    // frame taken after it is the new page's.
    if (type != PET_VIEW || ViewFramesTaken.load() == taken)
        return;
    // The exchange takes the awaited number exactly once: after load start 3 the first view frame
    // posts 3, and the next one finds 0 and posts nothing.
    if (const uint32_t start = frameAwaited_.exchange(0)) {
        auto event = New<TPageFramedThreadEvent>(this);
        event->LoadStart = start;
        RunMainThreadAsyncEvent(std::move(event));
    }
}

void TMainChromeControl::ClientLoadStart(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                         const TIntf<ICefFrame>& frame, cef_transition_type_t transition)
{
    auto event = New<TLoadStartThreadEvent>(this, browser, frame);
    event->Transition = transition;
    RunMainThreadSyncEvent(std::move(event));
}

void TMainChromeControl::ClientLoadEnd(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                       const TIntf<ICefFrame>& frame, int httpStatus)
{
    auto event = New<TLoadEndThreadEvent>(this, browser, frame);
    event->HttpStatus = httpStatus;
    RunMainThreadSyncEvent(std::move(event));
}

void TMainChromeControl::ClientAddressChange(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                             const TIntf<ICefFrame>& frame, const UnicodeString& url)
{
    auto event = New<TAddressChangeThreadEvent>(this, browser, frame);
    event->Url = url;
    RunMainThreadSyncEvent(std::move(event));
}

void TMainChromeControl::ClientLoadError(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                         const TIntf<ICefFrame>& frame, cef_errorcode_t errorCode,
                                         const UnicodeString& errorText, const UnicodeString& failedUrl)
{
    auto event = New<TLoadErrorThreadEvent>(this, browser, frame);
    event->ErrorCode = static_cast<int32_t>(errorCode);
    event->ErrorText = errorText;
    event->FailedUrl = failedUrl;
    RunMainThreadSyncEvent(std::move(event));
}

void TMainChromeControl::ClientBeforeClose(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser)
{
    // The closing concerns the whole browser, so there is no frame to pass.
    RunMainThreadSyncEvent(New<TBeforeCloseThreadEvent>(this, browser, nullptr));
}

bool TMainChromeControl::ClientBeforeBrowse(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                            const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                            bool, bool isRedirect)
{
    bool answer = false;
    auto event = New<TBeforeBrowseThreadEvent>(this, browser, frame);
    event->Url = request ? request->GetUrl() : UnicodeString();
    event->IsRedirect = isRedirect;
    // The event writes into this local variable, which works only because RunMainThreadSyncEvent
    // returns after the event has run. Posted without waiting, it would write into a stack frame
    // that is gone.
    event->Answer = &answer;
    RunMainThreadSyncEvent(std::move(event));
    return answer;
}

void TMainChromeControl::ClientBeforeContextMenu(TBaseChromiumClient*, const TIntf<ICefBrowser>& browser,
                                                 const TIntf<ICefFrame>& frame,
                                                 const TIntf<ICefContextMenuParams>& params,
                                                 const TIntf<ICefMenuModel>& model)
{
    // The launcher's own menu stands in for the browser's.
    if (model)
        model->Clear();
    auto event = New<TBeforeContextMenuThreadEvent>(this, browser, frame);
    // Without parameters the flags stay 0 and the address empty, which hides the copy and paste
    // items and leaves at most the reload item.
    if (params) {
        event->EditFlags = static_cast<uint32_t>(params->GetEditStateFlags());
        event->PageUrl = params->GetPageUrl();
    }
    RunMainThreadSyncEvent(std::move(event));
}

void TMainChromeControl::DoLoadErrorPage(TChromiumClient*, const TIntf<ICefBrowser>&,
                                         const TIntf<ICefFrame>& frame, cef_errorcode_t errorCode,
                                         const UnicodeString&, const UnicodeString& failedUrl,
                                         UnicodeString& title, UnicodeString& pageText,
                                         UnicodeString& details)
{
    const int32_t code = static_cast<int32_t>(errorCode);
    // Subframes, aborted loads and the blank page get no texts for an error page.
    if (!FrameIsMain(frame) || code == kErrAborted || failedUrl == u"about:blank") {
        title.clear();
        pageText.clear();
        details.clear();
        return;
    }
    // Only the title and the text are replaced; the details stay as they came in. Error -106 gets
    // the launcher's wording, while -501 keeps all the texts it was given.
    if (code >= kConnectionErrorFirst && code <= kConnectionErrorLast) {
        title = GetI18NString(iNoInternetConnectionTitle);
        pageText = GetI18NString(iNoInternetConnectionText);
    }
}

// ---------------------------------------------------------------------------
// Loads

void TMainChromeControl::SetInitialMainFrameUrl(const UnicodeString& url)
{
    // The initial address is kept apart as the fallback that LoadMainFrame returns to when
    // MainFrameUrl has no loadable scheme.
    InitialMainFrameUrl = url;
    MainFrameUrl = url;
    LogDebug(GlobalLogger, u"SetInitialMainFrameUrl " + AddressLogText(url), kLogTag);
}

void TMainChromeControl::LoadMainFrame()
{
    // An error panel from an earlier attempt goes away even if there is no client yet and nothing
    // can be loaded.
    HideReconnectPanels();
    if (!ChromiumClient)
        return;
    TUnicodeUrlData parts;
    ParseUrl(MainFrameUrl, parts);
    const bool loadable = parts.Scheme == u"http" || parts.Scheme == u"https" || parts.Scheme == u"ftp" ||
                          parts.Scheme == u"file";
    // An address of another kind, or an empty one, is replaced by the initial address. If that is
    // empty too, the address is passed on as it stands.
    if (!loadable && !InitialMainFrameUrl.empty())
        MainFrameUrl = InitialMainFrameUrl;
    ChromiumClient->LoadURL(MainFrameUrl);
    ShowWaiting();
}

void TMainChromeControl::InjectDomContentLoaded(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>& frame,
                                                cef_transition_type_t)
{
    const bool isMain = FrameIsMain(frame);
    // Frames are counted only while the spinner is up; a navigation inside a visible page does not
    // raise the cover.
    if (isMain && waitingPanel_->GetVisible()) {
        // From here the browser keeps the page being left until the new one
        // paints: the cover stays until a frame of the new page came.
        if (++coverLoadStarts_ == 0)
            ++coverLoadStarts_;
        // The number is kept twice: this copy belongs to the main thread, while the atomic
        // frameAwaited_ is the one the painting thread reads and clears. The counter above steps
        // over 0 when it wraps, because 0 means that no load is awaited.
        coverLoadUnpainted_ = coverLoadStarts_;
        frameAwaited_.store(coverLoadStarts_);
    }
    // Must follow the block above: HideWaitingOncePainted looks at coverLoadUnpainted_ and would
    // drop the cover at once if it were still 0. Without this option the request to hide comes
    // from LogLoadEnd.
    if (HideWaitingOnLoadStart && isMain)
        HideWaitingOncePainted(false);
    const int64_t stamp = ProcessClockMs();
    TIntf<ICefFrame> main;
    // The report script runs in the main frame even when a subframe started loading; its isMain
    // and url values tell which frame it was.
    GetMainFrame(main);
    if (main)
        main->ExecuteJavaScript(DomContentLoadedScript(stamp, isMain, FrameUrl(frame)), u"about:blank", 0);
    const UnicodeString prefix =
        GlobalConfig ? GlobalConfig->Chrome()->GetVideoFixUrlPrefix() : UnicodeString();
    // The video script, by contrast, runs in the loading frame itself, and only when its address
    // begins with the configured prefix. An empty prefix turns the script off.
    if (frame && !prefix.empty() && !GlobalConfig->Chrome()->GetDisableYoutubeFix() &&
        StrStartsWith(prefix, FrameUrl(frame)))
        frame->ExecuteJavaScript(VideoFixScript(), u"about:blank", 0);
    if (isMain)
        loadStartedAt_ = stamp;
}

void TMainChromeControl::LogLoadEnd(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                    int32_t httpStatus)
{
    const bool isMain = FrameIsMain(frame);
    // Only a request to hide: if the new page has not painted yet, the cover stays until
    // CommittedPageFramed.
    if (isMain)
        HideWaitingOncePainted(true);
    if (OnLoadEnd)
        OnLoadEnd(this, browser, frame, httpStatus);
    // A start at 1500 and an end at 2300 log a period of 800. The start is then reset to 0, so a
    // further load end without a new start logs nothing.
    if (isMain && loadStartedAt_ != 0) {
        LogDebug(GlobalLogger,
                 u"LoadEnd Period=" + IntToStr(ProcessClockMs() - loadStartedAt_) + u" Url=" +
                     AddressLogText(FrameUrl(frame)),
                 kLogTag);
        loadStartedAt_ = 0;
    }
}

void TMainChromeControl::OnLoadError(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>& frame,
                                     int32_t errorCode, const UnicodeString&, const UnicodeString&)
{
    // A failed load may never paint, so the cover goes at once instead of waiting for a frame.
    // This holds for an aborted load too.
    if (FrameIsMain(frame))
        HideWaiting(true);
    // Cancelling a navigation, for instance in ClientBeforeBrowse, also ends as an aborted load
    // and is not an error to show.
    if (errorCode == kErrAborted)
        return;
    if (errorCode == kErrNetworkChanged) {
        ScheduleReload();
        return;
    }
    if (errorCode == kErrBlockedByResponse && GlobalConfig &&
        GlobalConfig->IsDebugFlag(kDebugNoBlockedByResponsePanel))
        return;
    // The division groups HTTP statuses: 404 gives 4 and 503 gives 5, and both show the panel,
    // while 302 gives 3 and does not. Negative browser errors such as -105 pass by their sign.
    const int32_t errorClass = errorCode / 100;
    if (errorCode < 0 || errorClass == 4 || errorClass == 5)
        ShowLoadError(errorCode, errorClass);
}

void TMainChromeControl::ScheduleReload()
{
    SubscribeReloadTimer(true);
    // Each further network change moves the due time back, so a burst of them ends in a single
    // reload after the last one.
    reloadDueAt_ = ProcessClockMs() + kNetworkChangedReloadDelay;
    // 0 means that no reload is due, so a sum of exactly 0 is moved to 1.
    if (reloadDueAt_ == 0)
        reloadDueAt_ = 1;
}

void TMainChromeControl::OnReloadTimer(TTimerPool*)
{
    if (reloadDueAt_ == 0 || ProcessClockMs() < reloadDueAt_)
        return;
    // The due time and the subscription are cleared before loading, so the reload happens once,
    // and a new network change can schedule the next.
    reloadDueAt_ = 0;
    SubscribeReloadTimer(false);
    LoadMainFrame();
}

void TMainChromeControl::SubscribeReloadTimer(bool on)
{
    TTimerPool* pool = GetTimerPool45();
    // The flag makes repeated calls harmless: a second network change does not subscribe twice,
    // and the destructor path may switch off a timer that was never on.
    if (!pool || on == reloadSubscribed_)
        return;
    if (on)
        pool->Subscribe(this, {this, &TMainChromeControl::OnReloadTimer});
    else
        pool->Unsubscribe(this);
    reloadSubscribed_ = on;
}

// ---------------------------------------------------------------------------
// Cover, spinner and error panel

TBGRAColor TMainChromeControl::CoverColor()
{
    // A fully transparent skin colour counts as none given. The login window sets 0xFF282830,
    // whose alpha is 255, so its cover is dark.
    auto* skin = dynamic_cast<TChromeControlSkin*>(Skin);
    return skin && ColorAlpha(skin->BackgroundColor) != 0 ? skin->BackgroundColor : kBrowserBackground;
}

// The cover has the skin's background colour (a window's dark ground, never
// the browser's white). The browser library keeps the last painted page's
// frames from a load's start until the new page paints: the cover stays
// until then (HideWaitingOncePainted), so that the page being left never
// shows again once the cover has shown.
void TMainChromeControl::ShowWaiting()
{
    // Whatever an earlier load still owed is forgotten. A frame event of that load finds 0 here,
    // which its own number never equals, and cannot lower the new cover.
    coverLoadUnpainted_ = 0;
    hideWhenPainted_ = false;
    frameAwaited_.store(0);
    PageHidden = true;
    coloredPanel_->BackColor = CoverColor();
    coloredPanel_->BackImage = nullptr;
    coloredPanel_->SetBounds(Bounds);
    coloredPanel_->SetVisible(true);
    const TPoint centre{(Bounds.Left + Bounds.Right) / 2, (Bounds.Top + Bounds.Bottom) / 2};
    // Half the spinner's side: 50 units become 75 pixels at 150 percent, a square of 150. Without
    // an owner form the value is used unscaled.
    const int32_t half = OwnerForm ? OwnerForm->ScaleValue(0, kWaitingSize / 2) : 50;
    waitingPanel_->SetBounds(TRect{centre.X - half, centre.Y - half, centre.X + half, centre.Y + half});
    // The value 0.5 on all four sides ties the spinner to the element's middle when the size
    // changes.
    waitingPanel_->AnchorSides(this, 0.5f, 0.5f, 0.5f, 0.5f);
    waitingPanel_->SetVisible(true);
    Invalidate();
}

void TMainChromeControl::HideWaiting(bool repaint)
{
    // The pending state is cleared even when the spinner is not showing, so no later frame event
    // acts on it.
    coverLoadUnpainted_ = 0;
    hideWhenPainted_ = false;
    frameAwaited_.store(0);
    if (!waitingPanel_->GetVisible())
        return;
    // While the reconnect message shows, the page has to stay hidden behind it, so PageHidden is
    // kept.
    if (PageHidden && !reconnectLabel_->GetVisible())
        PageHidden = false;
    waitingPanel_->SetVisible(false);
    coloredPanel_->SetVisible(false);
    // Asks the browser to paint its view again, since nothing else need change on a page that has
    // finished loading.
    if (repaint)
        InvalidateBrowserView(PET_VIEW);
    Invalidate();
}

void TMainChromeControl::HideWaitingOncePainted(bool repaint)
{
    // While a frame of the new page is still due, the wish to hide is only noted and
    // CommittedPageFramed carries it out. With no frame due, the cover goes immediately.
    if (coverLoadUnpainted_ != 0 && waitingPanel_->GetVisible()) {
        hideWhenPainted_ = true;
        return;
    }
    HideWaiting(repaint);
}

void TMainChromeControl::CommittedPageFramed(uint32_t loadStart)
{
    // A number that no longer matches belongs to a load that ShowWaiting or a newer load start has
    // replaced.
    if (loadStart != coverLoadUnpainted_)
        return;
    coverLoadUnpainted_ = 0;
    // If load end already asked to hide, the cover falls now. If not, clearing the number above is
    // enough: the later request finds no frame due and hides at once.
    if (std::exchange(hideWhenPainted_, false))
        HideWaiting(true);
}

void TMainChromeControl::HideReconnectPanels()
{
    // PageHidden is left alone; LoadMainFrame goes on to ShowWaiting, which sets it anyway.
    coloredPanel_->SetVisible(false);
    reconnectLabel_->SetVisible(false);
    reconnectErrorLabel_->SetVisible(false);
    reconnectButton_->SetVisible(false);
}

void TMainChromeControl::ShowLoadError(int32_t errorCode, int32_t errorClass)
{
    // The browser's own picture stays hidden behind the error panel until a new load lowers the
    // cover again.
    PageHidden = true;
    coloredPanel_->SetBounds(Bounds);
    coloredPanel_->SetVisible(true);
    reconnectLabel_->SetVisible(true);
    reconnectErrorLabel_->SetVisible(true);
    reconnectButton_->SetVisible(true);
    reconnectErrorLabel_->SetMarkup(u"Error code: " + IntToStr(errorCode) +
                                    u"<br/><a href=\"details\">Show details</a>");
    // Kept for OnCopyToClipboard, which builds the full error text from it when the details link
    // is clicked.
    shownErrorCode_ = errorCode;
    // 404 and 503 show the page error message, every other code, such as -105, the one about the
    // connection. The markup has to be set before LayoutErrorPanel, which measures it.
    reconnectLabel_->SetMarkup(
        GetI18NString(errorClass == 4 || errorClass == 5 ? iPageLoadError : iNoInternetConnectionTitle));
    LayoutErrorPanel();
    Invalidate();
}

void TMainChromeControl::LayoutErrorPanel()
{
    auto scale = [this](double v) {
        return OwnerForm ? OwnerForm->ScaleValue(0, v) : static_cast<int32_t>(v);
    };
    // The error label is placed first, along the bottom edge, because the message above is
    // positioned from its top. In an element of 500 by 340 at 96 dpi it covers 10 to 490 across
    // and 230 to 330 down.
    TRect error = Bounds;
    error.Left += scale(kErrorMargin);
    error.Right -= scale(kErrorMargin);
    error.Bottom -= scale(kErrorMargin);
    error.Top = error.Bottom - scale(kErrorLabelHeight);
    reconnectErrorLabel_->SetBounds(error);
    reconnectErrorLabel_->AnchorSides(this, 0, 1, 1, 1);

    const TPoint centre{(Bounds.Left + Bounds.Right) / 2, (Bounds.Top + Bounds.Bottom) / 2};
    const int32_t bw = scale(kReconnectButtonWidth / 2);
    const int32_t bh = scale(kReconnectButtonHeight / 2);
    reconnectButton_->SetBounds(TRect{centre.X - bw, centre.Y - bh, centre.X + bw, centre.Y + bh});
    reconnectButton_->AnchorSides(this, 0.5f, 0.5f, 0.5f, 0.5f);

    // The number of lines is judged by a line-break tag in the markup, not by measuring.
    const bool twoLines = reconnectLabel_->Markup.find(u"<br") != UnicodeString::npos;
    int32_t width = scale(kLabelWidth);
    if (!twoLines) {
        // A one-line message is laid out in a temporary box and measured, so that the label
        // becomes as wide as its text and can be centred. Clearing the rows discards the earlier
        // layout first. A two-line message keeps the full 360 units.
        reconnectLabel_->SetBounds(TRect{0, 0, width, scale(kLabelBoxHeight)});
        reconnectLabel_->Rows.clear();
        width = reconnectLabel_->GetTextSize(0).X;
    }
    const int32_t left = Bounds.Left + (GetWidth() - width) / 2;
    int32_t bottom = error.Top - scale(kLabelGap);
    int32_t top = error.Top - scale(twoLines ? kLabelTopTwoLines : kLabelTopOneLine);
    // An element too short to hold the text between the button and the error
    // label (the login window's page below its caption) would have the button
    // cover it: there the text keeps its height above the button instead.
    if (top < centre.Y + bh) {
        // At 500 by 340 the button covers 150 to 190 down, and a one-line label would cover 185 to
        // 220. It keeps its height of 35 and moves to 105 to 140, ending 10 above the button.
        const int32_t height = bottom - top;
        bottom = centre.Y - bh - scale(kLabelGap);
        top = bottom - height;
    }
    reconnectLabel_->SetBounds(TRect{left, top, left + width, bottom});
    reconnectLabel_->AnchorSides(this, 0.5f, 0.5f, 0.5f, 0.5f);
}

bool TMainChromeControl::OnCopyToClipboard(TObject*, const UnicodeString&)
{
    // Swaps the short message with its link for the full text of the remembered error code,
    // wrapped in the label's copy tag. Line ends become break tags because the label shows markup.
    UnicodeString text = FormatNetErrorText(shownErrorCode_);
    text = StrReplaceAll(text, u"\r\n", u"<br/>");
    reconnectErrorLabel_->SetMarkup(u"<copytoclipboard>" + text + u"</copytoclipboard>");
    reconnectErrorLabel_->Invalidate();
    return true;
}

void TMainChromeControl::OnReconnectClick(TObject*)
{
    // Takes the same way as any other load, which hides the error panel and raises the cover.
    LoadMainFrame();
}

// ---------------------------------------------------------------------------
// Context menu

void TMainChromeControl::MakeContextMenu()
{
    // Built on first use and kept for later openings; ShowContextMenu then only switches the
    // items' visibility. The items are made with the menu as their owner, so the members keep
    // plain pointers.
    contextMenu_ = New<TPopupMenu>();
    contextMenu_->Name = u"ContextMenu";
    contextMenu_->OnClose = {this, &TMainChromeControl::OnContextMenuClosed};
    copyItem_ = New<TMenuItem>(contextMenu_.get(), GetI18NString(iCopy),
                               TMenuItemEvent(this, &TMainChromeControl::OnCopyClick))
                    .release();
    copyItem_->Name = u"Copy";
    pasteItem_ = New<TMenuItem>(contextMenu_.get(), GetI18NString(iPaste),
                                TMenuItemEvent(this, &TMainChromeControl::OnPasteClick))
                     .release();
    pasteItem_->Name = u"Paste";
    reloadItem_ = New<TMenuItem>(contextMenu_.get(), GetI18NString(iRefresh),
                                 TMenuItemEvent(this, &TMainChromeControl::OnReloadClick))
                      .release();
    reloadItem_->Name = u"Reload";
}

void TMainChromeControl::ShowContextMenu(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>& frame,
                                         uint32_t editFlags, const UnicodeString& pageUrl)
{
    if (!contextMenu_)
        MakeContextMenu();
    // Only web page addresses are remembered; any other kind leaves the field empty.
    contextPageUrl_ =
        StrStartsWith(u"http://", pageUrl) || StrStartsWith(u"https://", pageUrl) ? pageUrl : UnicodeString();
    TIntf<ICefBrowser> frameBrowser = frame ? frame->GetBrowser() : nullptr;
    copyItem_->Visible = (editFlags & kEditCanCopy) != 0;
    pasteItem_->Visible = (editFlags & kEditCanPaste) != 0;
    // Reload is offered only while the frame's browser is idle. A null frame or browser hides the
    // item.
    reloadItem_->Visible = frameBrowser && !frameBrowser->IsLoading();
    // With nothing to offer, no menu opens, and the frame is not taken over.
    if (!copyItem_->Visible && !pasteItem_->Visible && !reloadItem_->Visible)
        return;
    // The item handlers run after the browser's callback has returned, so the frame is held until
    // one of them, or the closing of the menu, lets it go.
    contextFrame_ = frame;
    if (!Application || !OwnerForm)
        return;
    // The menu is anchored to an empty rectangle, which is just the pointer's position.
    const TPoint at = OwnerForm->GetPointerPos();
    Application->PopupMenuAt(OwnerForm, contextMenu_.get(), TRect{at.X, at.Y, at.X, at.Y},
                             kContextMenuPlacement);
}

void TMainChromeControl::OnCopyClick(TMenuItem*)
{
    if (!contextFrame_)
        return;
    contextFrame_->Copy();
    // The frame served this one click; letting it go keeps the menu from holding on to a page.
    contextFrame_ = nullptr;
}

void TMainChromeControl::OnPasteClick(TMenuItem*)
{
    if (!contextFrame_)
        return;
    contextFrame_->Paste();
    contextFrame_ = nullptr;
}

void TMainChromeControl::OnReloadClick(TMenuItem*)
{
    if (!contextFrame_)
        return;
    if (TIntf<ICefBrowser> browser = contextFrame_->GetBrowser()) {
        // Holding Shift reloads past the cache.
        if (Application && (Application->GetShiftState() & kShiftBit) != 0)
            browser->ReloadIgnoreCache();
        else
            browser->Reload();
    }
    contextFrame_ = nullptr;
    // A reload does not go through LoadMainFrame, so the cover has to be raised here.
    ShowWaiting();
}

void TMainChromeControl::OnContextMenuClosed(TPopupMenu* menu)
{
    // A deferred item means that its click handler is still to run after the menu has closed. It
    // needs the frame, and clears it itself.
    if (!menu || !menu->DeferredItem)
        contextFrame_ = nullptr;
}

// ---------------------------------------------------------------------------
// Requests

cef_return_value_t TMainChromeControl::DoBeforeResourceLoad(TChromiumClient*, const TIntf<ICefBrowser>&,
                                                            const TIntf<ICefFrame>&,
                                                            const TIntf<ICefRequest>& request,
                                                            const TIntf<ICefCallback>&)
{
    // Adds the UI language to requests for the api and account hosts, and only where the request
    // does not carry that header yet. Other hosts get the request unchanged.
    if (!request || !GlobalConfig)
        return RV_CONTINUE;
    TUnicodeUrlData parts;
    ParseUrl(request->GetUrl(), parts);
    TBaseTolvaConfig* hosts = GlobalConfig->TolvaConfig();
    if (hosts && !parts.Host.empty() &&
        (parts.Host == hosts->GetApiHost() || parts.Host == hosts->GetAccountHost()))
        if (request->GetHeaderByName(UnicodeString(kLanguageHeader)).empty())
            request->SetHeaderByName(UnicodeString(kLanguageHeader),
                                     UnicodeString(I18NLanguageCodes[CurrentI18NLanguage]), false);
    // The request is not held back, so the callback is not needed.
    return RV_CONTINUE;
}

void TMainChromeControl::DoResourceRedirect(TChromiumClient*, const TIntf<ICefBrowser>& browser,
                                            const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                            const TIntf<ICefResponse>&, UnicodeString& newUrl)
{
    // The handler is called directly on the calling thread, not through an event, so it must cope
    // with the browser's IO thread. It runs first and may replace the address; the command check
    // below then sees what it left.
    if (OnResourceRedirect)
        OnResourceRedirect(this, browser, frame, request ? request->GetUrl() : UnicodeString(), newUrl);
    // The command runs only when the frame that made the request shows a
    // trusted page and the address that answered with the redirect is
    // trusted too: for a main-frame navigation the frame still shows the
    // page being left, so a site that page links to would otherwise choose
    // the command. Either way the browser loads nothing real.
    if (TakeRedirectProtocolUrl(newUrl, FrameUrl(frame), request ? request->GetUrl() : UnicodeString(), this))
        newUrl = UnicodeString(kNowhereUrl);
}
