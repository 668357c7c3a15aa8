// The browser client of one browser element: it owns one browser of the
// library, creates and closes it on the library's UI thread, loads URLs into
// it, turns its handler callbacks into events (TBaseChromiumClient) and
// shows a generated page in a frame whose load failed.
//
// Its events fire on whatever library thread called; handlers must not touch
// the launcher's windows directly. Creation and closing block a caller on
// another thread until the UI thread is done; on the main thread that wait
// keeps firing the browser main-thread events.
//
// A main-frame load that a newer navigation of the frame replaced (the
// owner's LoadURL, or a navigation the library asked the request handler
// about, after the failed load's own) ends as the library ends a replaced
// load, whatever code the library gave: its handlers are told ERR_ABORTED
// (-3) and no error page loads over the newer navigation. A failure of the
// latest navigation (or of one the client never saw asked) keeps its code
// and shows the error page.
#pragma once

#include "base/core/Methods.h"
#include "browser/CEFClientBase.h"
#include "browser/CEFRecords.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

class TChromiumClient : public TBaseChromiumClient
{
    QS_CLASS(TChromiumClient, TBaseChromiumClient)

    // Fills the browser parameters of a new browser (is-popup false, the
    // request context used) or of a popup (its window info and settings as
    // the library passed them; the request context is not used).
    using TGetBrowserParamsEvent =
        TMethodPtr<void(TChromiumClient* client, bool isPopup, TCefWindowInfoWrap* windowInfo,
                        TCefBrowserSettingsWrap* settings, TIntf<ICefRequestContext>& requestContext)>;
    // May change the title, page text and details of the error page; empty
    // details show no page.
    using TLoadErrorPageEvent = TMethodPtr<void(
        TChromiumClient* client, const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
        cef_errorcode_t errorCode, const UnicodeString& errorText, const UnicodeString& failedUrl,
        UnicodeString& title, UnicodeString& pageText, UnicodeString& details)>;
    // Its answer is not passed on: the library is always told false.
    using TProcessMessageReceivedEvent =
        TMethodPtr<bool(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                        cef_process_id_t sourceProcess, const TIntf<ICefProcessMessage>& message)>;
    // May hold the close back (can-fire false) while the element still has
    // work of this browser in flight; asked on the UI thread.
    using TCanCloseEvent = TMethodPtr<void(bool& canFire)>;

    TChromiumClient();
    void BeforeDestruction() override;

    // Creates the browser once, on the library's UI thread, with the URL.
    // The element binds its events first.
    void CreateBrowser(const UnicodeString& url);
    // Loads the URL in the main frame; nothing while closing or without a
    // browser.
    void LoadURL(const UnicodeString& url);
    // Frees, unfired, the queued main-thread events bound to this client.
    void RemovePendingEvents();
    // The address whose failed load the frame's error page stands for, while
    // the frame still shows that page (its URL is the page's data URL);
    // otherwise empty. Any thread.
    UnicodeString FailedUrlShownIn(const TIntf<ICefFrame>& frame);

    bool OnBeforePopup(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                       const UnicodeString& targetUrl, const UnicodeString& targetFrameName,
                       cef_window_open_disposition_t targetDisposition, bool userGesture,
                       const cef_popup_features_t& popupFeatures, TCefWindowInfoWrap* windowInfo,
                       TIntf<ICefClient>& client, TCefBrowserSettingsWrap* settings,
                       TIntf<ICefDictionaryValue>& extraInfo, bool& noJavascriptAccess) override;
    void OnBeforeClose(const TIntf<ICefBrowser>& browser) override;
    // Notes each main-frame navigation (UI thread) before the base answers.
    bool OnBeforeBrowse(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                        const TIntf<ICefRequest>& request, bool userGesture, bool isRedirect) override;
    void OnLoadError(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                     cef_errorcode_t errorCode, const UnicodeString& errorText,
                     const UnicodeString& failedUrl) override;

    virtual void DoLoadErrorPage(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                 cef_errorcode_t errorCode, const UnicodeString& errorText,
                                 const UnicodeString& failedUrl, UnicodeString& title,
                                 UnicodeString& pageText, UnicodeString& details);
    // Fires OnProcessMessageReceived; always answers false.
    virtual bool DoProcessMessageReceived(const TIntf<ICefBrowser>& browser, cef_process_id_t sourceProcess,
                                          const TIntf<ICefProcessMessage>& message);

    // The library browser: nil until created and again after closing.
    TIntf<ICefBrowser> Browser;
    // Set when the library reports that the browser is about to close.
    std::atomic<bool> Closed{false};
    // The library client object (a TCefClientExImp), made with the client.
    TIntf<ICefClient> Client;
    // The URL last passed to LoadURL.
    UnicodeString Url;
    // Set when the client starts closing; loads and error pages stop.
    std::atomic<bool> Closing{false};

    TGetBrowserParamsEvent OnGetBrowserParams;
    TLoadErrorPageEvent OnLoadErrorPage;
    TProcessMessageReceivedEvent OnProcessMessageReceived;
    TCanCloseEvent OnCanClose;

private:
    // The error page last shown in a frame and the address that failed.
    struct TShownErrorPage
    {
        UnicodeString PageUrl;
        UnicodeString FailedUrl;
    };
    std::mutex ErrorPagesMutex;
    // By frame identifier; written on the UI thread, read on any.
    std::map<int64_t, TShownErrorPage> ErrorPages;

    // An address the main frame was asked to navigate to and the serial of
    // its navigation (a redirect's address keeps the serial of the
    // navigation redirected).
    struct TNavigationMark
    {
        UnicodeString Url;
        uint64_t Serial = 0;
    };
    // The main frame's navigations seen last, newest last; a few are kept.
    static constexpr size_t kKeptNavigations = 16;
    // The main frame of this client's browser (a popup's is not); UI thread.
    bool OwnMainFrame(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame) const;
    // Notes a navigation seen by the request handler (UI thread).
    void NoteNavigation(const UnicodeString& url, bool isRedirect);
    // Whether a newer navigation of the main frame replaced the one whose
    // load of the address failed (any thread).
    bool Replaced(const UnicodeString& failedUrl);
    std::mutex NavigationsMutex;
    std::deque<TNavigationMark> Navigations;
    // The serial of the newest navigation asked (by LoadURL or seen).
    uint64_t NavigationSerial = 0;
};

// "ERROR " and the code in decimal; for a code with an entry in the
// network-error table followed by " (", its name, ")", CR LF and its
// description: "ERROR -105 (NAME_NOT_RESOLVED)\r\nThe host name could not be
// resolved.".
UnicodeString FormatNetErrorText(int32_t errorCode);
// The name of a network error code without its "ERR_" prefix ("ABORTED" for
// -3), or empty for a code outside 0 to -811 and one without an entry.
UnicodeString GetNetErrorName(int32_t errorCode);
// The description of a network error code, lines separated by CR LF; empty
// where GetNetErrorName is.
UnicodeString GetNetErrorDescription(int32_t errorCode);

// The HTML of the error page: the title, the page text and the details with
// each CR LF as "<br/>", all inserted as they are.
UnicodeString BuildLoadErrorPage(const UnicodeString& title, const UnicodeString& pageText,
                                 const UnicodeString& details);
// The data URL under which a frame shows the page: its UTF-8 bytes in Base64.
UnicodeString LoadErrorPageUrl(const UnicodeString& html);
