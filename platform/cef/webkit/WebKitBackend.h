// The WebKitGTK backend of the stand-in: one web context and website data
// manager per start-up, one off-screen web view per browser, and the UI
// tasks run from the GTK main loop (which is always the main thread).
#pragma once

#include "platform/cef/StubBackend.h"

#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace cefstub::webkit {

class WebKitBackend;

// A key event sent to the page: WebKit hands back the ones the page did
// not handle.
struct SentKey
{
    guint32 Time;
    guint KeyVal;
    bool Release;
    cef_key_event_t Event;
};

// One browser's page view: the web view inside its off-screen window (which
// draws into an image of the frame's layout), the copy of the frame made
// only when that image's size is not the frame's, and the state of the load
// under way.
struct View
{
    WebKitBackend* Owner = nullptr;
    BrowserPtr B;
    GtkWidget* Window = nullptr;
    WebKitWebView* Web = nullptr;
    std::vector<uint8_t> Pixels;
    // The frame's size in device pixels; device pixels per view unit, and
    // per unit of GDK's window (a whole number).
    int Width = 0, Height = 0;
    double Scale = 1;
    int WindowScale = 0;
    bool LoadFailed = false;
    // Hidden by the host: its window is unmapped and let go of (WebKit sees
    // the page hidden and draws nothing), and no frame goes to on_paint.
    bool Hidden = false;
    // Between the start and the end of a load.
    bool InLoad = false;
    // Frames of a committed main-frame load are held back (none goes to
    // on_paint, so the host keeps the last page painted, as the library
    // does) until the page has painted content: the page script's report
    // of its first contentful paint makes the next damage give the whole
    // frame; a load's failure gives it at once. A load that ends before
    // that report keeps the hold a while longer (WebKit may not have drawn
    // the page into the window yet, which then still shows the last one or
    // the white of an empty document): the report, or PaintFallback's
    // timeout for a page that never paints content, ends it. A new view
    // holds its frames too: before its first page WebKit paints an empty
    // document in its own white, where the library, windowless over a
    // transparent ground, leaves the host's ground showing.
    enum class PaintHold { Off, Held, Content };
    PaintHold Painting = PaintHold::Held;
    // The GLib source that ends a hold a loaded page kept (0: none).
    guint PaintFallback = 0;
    // The address of a load asked for and not yet started: WebKit shows it
    // at once, the library only once the page is committed.
    std::string PendingUri;
    bool WasFullscreen = false;
    // The main-frame navigation decided last is a reload.
    bool Reloading = false;
    // A back or forward navigation the program asked for. WebKit moves its
    // history's position before the navigation is decided and back after a
    // cancel or a failed load, so the browser keeps its answers of going
    // back and forward from before while the navigation is decided and
    // loads, and after a cancel or failure until WebKit's history changes
    // again (the position put back).
    enum class HistoryHold { Off, Deciding, Loading, Restoring };
    HistoryHold Hold = HistoryHold::Off;
    // A back (-1) or forward (1) move asked for before WebKit has put its
    // position back: made once it has.
    int DeferredMove = 0;
    // The cursor type told last.
    int CursorType = CT_POINTER;
    // The select list shown in the popup frame (nil when none).
    struct OptionMenu* Menu = nullptr;
    // Main-frame navigations held while the program is asked to serve them:
    // the serial of the one whose answer counts (a newer navigation moves it
    // on), the address held (empty once answered or replaced), and the
    // address of the page shown from the program's answer.
    int ServedSerial = 0;
    std::string HeldUri;
    std::string ServedUri;
    // The address of the main-frame navigation decided last (a redirect's
    // origin), and the redirects the program changed since the last commit.
    std::string NavigationUri;
    int ProgramRedirects = 0;
    // The address of a redirect stopped by the backend: WebKit's failure of
    // its load is not told.
    std::string StoppedUri;
    // The address of a navigation the program cancelled during a load:
    // WebKit's failure of that load is told as the library's abort with it.
    std::string CancelledUri;
    // Dialogs reported by the page script and not yet raised, oldest first:
    // the raising frame's address and the message.
    std::deque<std::pair<std::string, std::string>> DialogReports;
    // The view's key, known to the report script in our world only: its
    // posts carry it, forged ones do not.
    std::string ReportKey;
    std::deque<SentKey> SentKeys;
};

class WebKitBackend final : public Backend
{
public:
    explicit WebKitBackend(Core* core) : TheCore(core) {}
    ~WebKitBackend() override;

    bool Initialize(const BackendSettings& settings) override;
    void Shutdown() override;
    void LoopWork() override;
    void RunLoop() override;
    void Quit() override;
    void WakeAfter(int64_t delayMs) override;
    // Runs the due UI tasks (from the loop's source for them).
    void RunUiTasks();

    void CreateView(const BrowserPtr& browser, const std::string& url) override;
    void DestroyView(const BrowserPtr& browser) override;
    void Load(const BrowserPtr& browser, const std::string& url) override;
    void GoBy(const BrowserPtr& browser, int by) override;
    void Resize(const BrowserPtr& browser) override;
    void Invalidate(const BrowserPtr& browser) override;
    void SetHidden(const BrowserPtr& browser, bool hidden) override;
    void MouseClick(const BrowserPtr& browser, const cef_mouse_event_t& event, cef_mouse_button_type_t button,
                    bool up, int clickCount) override;
    void MouseMove(const BrowserPtr& browser, const cef_mouse_event_t& event, bool leave) override;
    void MouseWheel(const BrowserPtr& browser, const cef_mouse_event_t& event, int dx, int dy) override;
    void Key(const BrowserPtr& browser, const cef_key_event_t& event) override;
    void Focus(const BrowserPtr& browser, bool focus) override;
    void RunScript(const BrowserPtr& browser, const std::string& code) override;
    void Visit(const BrowserPtr& browser, cef_string_visitor_t* visitor, bool source) override;
    bool VisitCookies(const std::string& url, bool includeHttpOnly, cef_cookie_visitor_t* visitor) override;
    bool SetCookie(const std::string& url, const cef_cookie_t& cookie,
                   cef_set_cookie_callback_t* callback) override;

    Core& C() { return *TheCore; }

private:
    Core* TheCore;
    BackendSettings Settings;
    WebKitWebsiteDataManager* DataManager = nullptr;
    WebKitWebContext* Context = nullptr;
    GMainLoop* Loop = nullptr;
    // The loop's source of the UI tasks, its ready time set under the lock.
    GSource* UiTasks = nullptr;
    // The dispatch of the default main context the last loop work was
    // called from: its source and the context's time then (LoopWork).
    GSource* LoopWorkSource = nullptr;
    gint64 LoopWorkTime = 0;
    std::mutex WakeMutex;
    // Web views of closed pages that were in fullscreen (never finalized).
    std::vector<WebKitWebView*> Closed;
    // The cookie file of the persistent store; empty when nothing is kept.
    std::string CookieFile;
    // A page was opened or a cookie set: the store may hold cookies that
    // only WebKit's network process knows.
    bool CookiesMayExist = false;
};

// A handler of the browser's client (empty without a client or a slot).
template <auto Getter> auto HandlerOf(View* view)
{
    using H = std::remove_pointer_t<decltype((std::declval<cef_client_t*>()->*Getter)(nullptr))>;
    THeld<cef_client_t> client(view->Owner->C().ClientOf(view->B));
    if (!client || !(client.Get()->*Getter))
        return THeld<H>();
    return THeld<H>((client.Get()->*Getter)(client.Get()));
}

inline std::string BrowserField(View* view)
{
    return "\"browser\":" + std::to_string(view->B->Id);
}

// A library string for the length of a call.
struct Text
{
    Text(Core& core, const std::string& text) : C(core) { C.SetText(text, &S); }
    ~Text() { C.ClearText(&S); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    Core& C;
    cef_string_t S{};
};

// The view of an open browser (nil otherwise).
View* ViewOf(const BrowserPtr& browser);
// Connects the off-screen window's damage and the keys the page left.
void ConnectWindowSignals(View* view);
// Connects the web view's signals to the browser's handlers.
void ConnectPageSignals(View* view);
// Connects the requests that need the program's answer: popups, fullscreen,
// the file chooser, authentication, cursors and select lists.
void ConnectDialogSignals(View* view);
void ConnectPopupSignals(View* view);
void ConnectOptionMenuSignals(View* view);
// Hands the key events the page did not handle to the keyboard handler.
void WatchUnhandledKeys(View* view);
// Follows the cursor WebKit sets on the realized view (or stops).
void WatchCursor(View* view, bool watch);
// After a mouse event: tells the render handler's cursor when it changed.
void CheckCursor(View* view);
// Mouse and key input for the open select list; true when it took the event.
bool OptionMenuMouse(View* view, int x, int y, bool press, bool release);
bool OptionMenuKey(View* view, guint keyval);
// Closes the select list (at close or when the page goes).
void CloseOptionMenu(View* view);
// The view a popup's page view is made related to (set while the core
// creates a popup browser for WebKit's "create").
extern WebKitWebView* PopupOpener;
// The page view made for that popup.
extern View* CreatedPopup;

// The scheme of the program's own sub-resources, and the web view's key of
// its View.
inline constexpr const char* ServedScheme = "cefres";
inline constexpr const char* ViewKey = "cefstub-view";
// Registers that scheme and the web-process extension that uses it.
void RegisterServedScheme(WebKitWebContext* context);
// Holds a main-frame navigation while the program's resource handlers are
// asked for it (true); shows their answer or lets WebKit load it.
// A server redirect names the address redirected from and its status.
bool ServeNavigation(View* view, WebKitPolicyDecision* decision, const std::string& url,
                     const std::string& method, int transition, const std::string& redirectFrom,
                     int redirectStatus);
// Tells the load handler of a failed load of the address.
void ReportLoadError(View* view, const std::string& url, int code, const std::string& text);
// A newer main-frame navigation replaces the one held while the program
// serves it: the held one's answer is dropped when it comes, and it ends as
// the library ends a replaced load, aborted (ERR_ABORTED) with its address.
void ReplaceHeldNavigation(View* view);
// Keeps the browser's answers of whether it can go back and forward with
// WebKit's history, unless a back or forward navigation holds them.
void KeepHistory(View* view);
// Tells the program's resource request handler of a response WebKit loaded.
void ResponseDecided(View* view, WebKitResponsePolicyDecision* decision);

// Reads the area of the off-screen window back into the frame and gives it
// to on_paint.
void PaintArea(View* view, const GdkRectangle& area);
// Keeps the frames of a page whose load ended before it painted content held
// until its report of that paint, or a second after the load's end.
void HoldPaintAfterLoad(View* view);
// Drops the pending end of such a hold (a new load, the view's end).
void CancelPaintFallback(View* view);
// Reads the view size from the render handler and sizes the web view.
void SizeView(View* view);
// The library's load error code of a WebKit load failure: a load stopped by
// a policy decision (a newer navigation, a cancel) is aborted (-3).
int LoadErrorCode(const GError* error);
// The core the module was made with.
Core& ModuleCore();
// A JSON string literal of the text.
std::string JsonQuotedText(const std::string& text);

} // namespace cefstub::webkit
