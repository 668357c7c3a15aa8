/*
 * Runs one browser from creation to close and puts a generated page in place of a failed load.
 * CreateBrowser and BeforeDestruction each make an event and hand a function to RunOnCEFUIThread;
 * a scope guard in that function signals the event on the way out. LoadURL and OnBeforeBrowse
 * number the navigations, and OnLoadError uses the numbers to tell a current failure from a
 * replaced one. The text helpers at the end turn an error code into HTML and a data URL, which
 * FailedUrlShownIn later compares with the frame's address. One mutex guards the navigation marks,
 * another the error pages.
 */
#include "browser/CEFClient.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/text/EncodingUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFAPI.h"
#include "browser/CEFClientHandlers.h"
#include "browser/CEFUtil.h"
#include "browser/CEFWrappers.h"
#include "browser/NetErrorTable.h"

#include <exception>

namespace {

// The tag of a failed forced close, followed by the client's URL.
constexpr std::u16string_view kCloseLogTag = u"CEF::";

// Signals the completion event when the UI-thread work ends, however it ends.
class TSignalOnExit
{
public:
    // The event is borrowed: the caller that waits on it owns it and must keep it until the
    // signal. Null is accepted and signals nothing.
    explicit TSignalOnExit(TCEFEvent* event) : event_(event) {}
    ~TSignalOnExit()
    {
        if (event_)
            event_->SetEvent();
    }
    // A copy would signal once more, and possibly before the work is done.
    TSignalOnExit(const TSignalOnExit&) = delete;
    TSignalOnExit& operator=(const TSignalOnExit&) = delete;

private:
    TCEFEvent* event_;
};

// UI thread: makes the records, lets the element fill them and creates the
// browser.
void CreateBrowserOnUIThread(TChromiumClient* client, TCEFEvent* event)
{
    // Declared first, so it is destroyed last: the waiting caller wakes only after the settings,
    // window info and context below are gone, also when an exception leaves the function.
    TSignalOnExit signal(event);
    // The URL travels inside the event. An event of another type gives a null pointer here and the
    // browser is created with an empty URL.
    const auto* create = dynamic_cast<TCEFCreateBrowserEvent*>(event);
    TOwned<TCefBrowserSettingsWrap> settings = TCefBrowserSettingsWrap::Create();
    settings->Record()->size = sizeof(cef_browser_settings_t);
    TOwned<TCefWindowInfoWrap> windowInfo = TCefWindowInfoWrap::Create();
    TIntf<ICefRequestContext> requestContext;
    if (client->OnGetBrowserParams)
        client->OnGetBrowserParams(client, false, windowInfo.get(), settings.get(), requestContext);
    client->Browser = TCefBrowserHostRef::CreateBrowserSync(windowInfo.get(), client->Client,
                                                            create ? create->Url : UnicodeString(),
                                                            settings.get(), nullptr, requestContext);
}

// UI thread: closes the browser unless the library closed it already, lets
// go of it and cuts the handler objects loose.
void CloseBrowserOnUIThread(TChromiumClient* client, TCEFEvent* event)
{
    TSignalOnExit signal(event);
    if (client->Browser) {
        TIntf<ICefBrowserHost> host = client->Browser->GetHost();
        // OnBeforeClose sets Closed. From then on the host gets no second close request, only the
        // references are dropped.
        if (host && !client->Closed) {
            // A throwing close is logged and goes no further, so that the releases and the
            // disconnect below still run.
            try {
                host->CloseBrowser(true);
            } catch (...) {
                LogException(GlobalLogger.load(), std::current_exception(),
                             UnicodeString(kCloseLogTag) + AddressLogText(client->Url));
            }
        }
        host.Reset();
        client->Browser.Reset();
    }
    if (client->Client) {
        // Dropping our reference would not be enough: the library may hold counts of its own on
        // the client object, which could then outlive the TChromiumClient it points to.
        if (TIntf<ICefHandlerDisconnect> disconnect = client->Client.Query<ICefHandlerDisconnect>())
            disconnect->Disconnect();
        client->Client.Reset();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TChromiumClient

TChromiumClient::TChromiumClient() : Client(NewIntf<TCefClientExImp>(this)) {}

void TChromiumClient::BeforeDestruction()
{
    // Done before the close as well, because the wait on the main thread keeps firing queued
    // events and these would reach a client that is going away.
    RemovePendingEvents();
    // Set ahead of the close so that LoadURL and OnLoadError turn back while the browser shuts
    // down.
    Closing = true;
    if (!CefLoaded()) {
        LogError(GlobalLogger.load(), u"CEF not initialized", kCEFLogTag);
    } else {
        TOwned<TCEFEvent> event = New<TCEFEvent>();
        // The function gets a bare this and a bare event pointer. Both hold only because the call
        // waits for the UI thread before this method goes on to the base.
        RunOnCEFUIThread(CloseBrowserOnUIThread, this, event.get(), [this](void*, bool& canFire) {
            if (OnCanClose)
                OnCanClose(canFire);
        });
    }
    TBaseChromiumClient::BeforeDestruction();
    // Events queued while the browser closed.
    RemovePendingEvents();
}

void TChromiumClient::CreateBrowser(const UnicodeString& url)
{
    // CreateBrowserOnUIThread assigns Browser, so a second run would overwrite the reference to a
    // browser that was never closed.
    if (Browser) {
        LogError(GlobalLogger.load(), u"Browser already exists", kCEFLogTag);
        return;
    }
    if (!CefLoaded()) {
        LogError(GlobalLogger.load(), u"CEF not initialized", kCEFLogTag);
        return;
    }
    TOwned<TCEFCreateBrowserEvent> event = New<TCEFCreateBrowserEvent>(url);
    RunOnCEFUIThread(CreateBrowserOnUIThread, this, event.get());
}

void TChromiumClient::LoadURL(const UnicodeString& url)
{
    if (Closing || !Browser)
        return;
    TIntf<ICefFrame> frame = Browser->GetMainFrame();
    if (!frame)
        return;
    // An empty address is logged with its stack but still goes to the frame.
    if (url.empty())
        LogErrorWithStack(u"Load empty URL", kCEFLogTag);
    {
        // Newer than every load under way, before the library hears of it.
        std::lock_guard lock(NavigationsMutex);
        // Only the number moves here; the mark with the address follows when OnBeforeBrowse sees
        // the navigation. Suppose page A has serial 1: LoadURL makes the newest serial 2, and a
        // late failure of A already counts as replaced. The lock ends before LoadUrl, since a
        // handler that ran during that call would take the same mutex.
        ++NavigationSerial;
    }
    frame->LoadUrl(url);
    Url = url;
}

void TChromiumClient::RemovePendingEvents()
{
    RemoveCEFPendingEvents(this);
}

bool TChromiumClient::OnBeforePopup(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                    const UnicodeString& targetUrl, const UnicodeString& targetFrameName,
                                    cef_window_open_disposition_t targetDisposition, bool userGesture,
                                    const cef_popup_features_t& popupFeatures, TCefWindowInfoWrap* windowInfo,
                                    TIntf<ICefClient>& client, TCefBrowserSettingsWrap* settings,
                                    TIntf<ICefDictionaryValue>& extraInfo, bool& noJavascriptAccess)
{
    // Runs before the base method, so the base already works with the window info and settings as
    // the handler left them.
    if (OnGetBrowserParams) {
        // A popup opens in the opener's request context whatever is filled in.
        TIntf<ICefRequestContext> unused;
        OnGetBrowserParams(this, true, windowInfo, settings, unused);
    }
    return TBaseChromiumClient::OnBeforePopup(browser, frame, targetUrl, targetFrameName, targetDisposition,
                                              userGesture, popupFeatures, windowInfo, client, settings,
                                              extraInfo, noJavascriptAccess);
}

void TChromiumClient::OnBeforeClose(const TIntf<ICefBrowser>& browser)
{
    // Set before the base handlers run, so it holds even if one of them throws.
    Closed = true;
    try {
        TBaseChromiumClient::OnBeforeClose(browser);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), kCEFLogTag);
    }
}

bool TChromiumClient::OnBeforeBrowse(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                     const TIntf<ICefRequest>& request, bool userGesture, bool isRedirect)
{
    // Noted whatever the answer: a navigation the owner cancels has
    // replaced the load under way all the same.
    if (OwnMainFrame(browser, frame) && request)
        NoteNavigation(request->GetUrl(), isRedirect);
    return TBaseChromiumClient::OnBeforeBrowse(browser, frame, request, userGesture, isRedirect);
}

// While Browser is not yet stored, or the callback names no browser, there are no identifiers to
// compare and a main frame counts as the element's own.
bool TChromiumClient::OwnMainFrame(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame) const
{
    // A popup the library made on this client is not the element's browser.
    return frame && frame->IsMain() &&
           (!browser || !Browser || browser->GetIdentifier() == Browser->GetIdentifier());
}

// Starting from nothing, address A gets serial 1. A redirect to B adds B with serial 1 as well, so
// a failure of either still belongs to the current navigation. A new navigation to C then gets
// serial 2 and makes both A and B replaced.
void TChromiumClient::NoteNavigation(const UnicodeString& url, bool isRedirect)
{
    std::lock_guard lock(NavigationsMutex);
    // A redirect goes on with the navigation redirected.
    const uint64_t serial =
        isRedirect && !Navigations.empty() ? Navigations.back().Serial : ++NavigationSerial;
    Navigations.push_back({url, serial});
    // The 17th mark pushes out the oldest. If that address has no later mark, its failure is then
    // treated as one never seen.
    if (Navigations.size() > kKeptNavigations)
        Navigations.pop_front();
}

bool TChromiumClient::Replaced(const UnicodeString& failedUrl)
{
    std::lock_guard lock(NavigationsMutex);
    // Searched from the newest, so an address asked twice is judged by its latest navigation. With
    // marks A 1, B 2, A 3 and newest serial 3, a failure of A stands and one of B is replaced.
    for (auto it = Navigations.rbegin(); it != Navigations.rend(); ++it)
        if (it->Url == failedUrl)
            return it->Serial != NavigationSerial;
    // Never seen asked: the failure stands.
    return false;
}

void TChromiumClient::OnLoadError(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                  cef_errorcode_t errorCode, const UnicodeString& errorText,
                                  const UnicodeString& failedUrl)
{
    // Once closing has begun, not even the base handlers hear of a failed load.
    if (Closing)
        return;
    if (errorCode != ERR_ABORTED && OwnMainFrame(browser, frame) && Replaced(failedUrl)) {
        // Logged with the code the library gave, because the handlers are told ERR_ABORTED
        // instead.
        LogDebug(GlobalLogger.load(),
                 u"LoadError of a replaced load Url=\"" + AddressLogText(failedUrl) + u"\" " +
                     IntToStr(static_cast<int32_t>(errorCode)) + u" " + errorText,
                 kCEFLogTag);
        TBaseChromiumClient::OnLoadError(browser, frame, ERR_ABORTED, errorText, failedUrl);
        return;
    }
    TBaseChromiumClient::OnLoadError(browser, frame, errorCode, errorText, failedUrl);
    if (errorCode != ERR_ABORTED)
        LogError(GlobalLogger.load(),
                 u"LoadError Url=\"" + AddressLogText(failedUrl) + u"\" " +
                     IntToStr(static_cast<int32_t>(errorCode)) + u" " + errorText,
                 kCEFLogTag);
    UnicodeString title = u"Page failed to load";
    UnicodeString pageText;
    UnicodeString details = FormatNetErrorText(errorCode);
    DoLoadErrorPage(browser, frame, errorCode, errorText, failedUrl, title, pageText, details);
    // FormatNetErrorText always returns some text, so empty details mean that the handler cleared
    // them to suppress the page. Closing is tested again because the handlers called above may
    // have taken long enough for a close to begin.
    if (details.empty() || !frame || Closing)
        return;
    const UnicodeString pageUrl = LoadErrorPageUrl(BuildLoadErrorPage(title, pageText, details));
    {
        // Kept so that a reload of the frame retries the failed address.
        std::lock_guard lock(ErrorPagesMutex);
        // Stored before the frame loads the page, so that a lookup finds the entry as soon as the
        // frame reports the data URL. A later failure in the same frame overwrites it.
        ErrorPages[frame->GetIdentifier()] = {pageUrl, failedUrl};
    }
    frame->LoadUrl(pageUrl);
}

UnicodeString TChromiumClient::FailedUrlShownIn(const TIntf<ICefFrame>& frame)
{
    if (!frame)
        return {};
    const int64_t id = frame->GetIdentifier();
    // Both calls into the frame are made before the lock is taken, so the mutex covers only the
    // map lookup.
    const UnicodeString url = frame->GetUrl();
    std::lock_guard lock(ErrorPagesMutex);
    // A frame that has moved on from its error page (or not reached it yet)
    // shows its own address.
    auto it = ErrorPages.find(id);
    return it != ErrorPages.end() && it->second.PageUrl == url ? it->second.FailedUrl : UnicodeString();
}

void TChromiumClient::DoLoadErrorPage(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                      cef_errorcode_t errorCode, const UnicodeString& errorText,
                                      const UnicodeString& failedUrl, UnicodeString& title,
                                      UnicodeString& pageText, UnicodeString& details)
{
    if (OnLoadErrorPage)
        OnLoadErrorPage(this, browser, frame, errorCode, errorText, failedUrl, title, pageText, details);
}

bool TChromiumClient::DoProcessMessageReceived(const TIntf<ICefBrowser>& browser,
                                               cef_process_id_t sourceProcess,
                                               const TIntf<ICefProcessMessage>& message)
{
    if (OnProcessMessageReceived)
        OnProcessMessageReceived(this, browser, sourceProcess, message);
    return false;
}

// ---------------------------------------------------------------------------
// Error page

namespace {

// The table entry of a code (indexed by the negated code), or nullptr.
const char16_t* NetErrorEntry(const char16_t* const (&table)[kNetErrorSlots], int32_t errorCode)
{
    // Code -105 reads slot 105, and a positive code or one past the last slot has no entry. The
    // 64-bit arithmetic matters for the lowest 32-bit value, whose negation would overflow in 32
    // bits.
    if (errorCode > 0 || static_cast<int64_t>(errorCode) <= -static_cast<int64_t>(kNetErrorSlots))
        return nullptr;
    return table[static_cast<size_t>(-static_cast<int64_t>(errorCode))];
}

} // namespace

UnicodeString GetNetErrorName(int32_t errorCode)
{
    const char16_t* name = NetErrorEntry(kNetErrorNames, errorCode);
    return name ? UnicodeString(name) : UnicodeString();
}

UnicodeString GetNetErrorDescription(int32_t errorCode)
{
    const char16_t* description = NetErrorEntry(kNetErrorDescriptions, errorCode);
    return description ? UnicodeString(description) : UnicodeString();
}

UnicodeString FormatNetErrorText(int32_t errorCode)
{
    UnicodeString text = u"ERROR " + IntToStr(errorCode);
    const UnicodeString name = GetNetErrorName(errorCode);
    // The name alone decides whether the second line is added. Without it the text is just the
    // number, as in "ERROR 5" for the code 5.
    if (!name.empty())
        text += u" (" + name + u")\r\n" + GetNetErrorDescription(errorCode);
    return text;
}

UnicodeString BuildLoadErrorPage(const UnicodeString& title, const UnicodeString& pageText,
                                 const UnicodeString& details)
{
    // HTML shows a bare line break as a space, so the CR LF in the details has to become a break
    // element to keep the description on its own line.
    return u"<html><head><meta charset=\"UTF-8\"><style>h4 {margin: 0}</style><style>p {margin: 0}</style>"
           u"</head><body><h4>" +
           title + u"</h4><p>" + pageText + u"</p><p style=\"margin-top: 10px\">" +
           StrReplaceAll(details, u"\r\n", u"<br/>") + u"</p></body></html>";
}

UnicodeString LoadErrorPageUrl(const UnicodeString& html)
{
    // Base64 keeps characters with a meaning in URLs out of the address; a "#" in the title would
    // otherwise begin the fragment and cut the page short. The declared charset has to match the
    // UTF-8 conversion made here.
    return u"data:text/html;charset=utf-8;base64," + Utf8ToStr(Base64Encode(StrToUtf8(html)));
}
