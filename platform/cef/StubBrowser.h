// The stand-in's browsers: one state per browser shared by the browser, host
// and frame objects it hands out, the references it holds on the program's
// client and its handlers, page loads through the IO thread, off-screen
// paints and the line-based page scripts.
#pragma once

#include "StubThreads.h"

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace cefstub {

struct BrowserState;
using BrowserPtr = std::shared_ptr<BrowserState>;

// One step of a browser's page work on the UI thread; answers false when it
// waits (for a dialog answer or a fetch) and is resumed later.
using Step = std::function<bool()>;

// A rectangle of the paint directives, in view coordinates.
struct PaintRect
{
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct BrowserState
{
    int Id = 0;
    bool Popup = false;

    // Guards everything below.
    std::mutex Mutex;
    THeld<cef_client_t> Client;
    THeld<cef_dictionary_value_t> ExtraInfo;
    THeld<cef_request_context_t> Context;
    bool Closing = false;
    bool Closed = false;
    bool Loading = false;
    bool Fullscreen = false;
    bool Focused = false;
    uint64_t LoadSerial = 0;
    std::string Url;
    std::string Title;
    std::string Source;
    std::string Text;
    // The pages gone through and the one shown. A back or forward
    // navigation the program lets go ahead names its entry in
    // PendingHistoryIndex; the entry becomes the current one when its page
    // commits and is dropped when the load fails or another navigation
    // starts, so a cancelled one leaves the history where it was.
    std::vector<std::string> History;
    size_t HistoryIndex = 0;
    std::optional<size_t> PendingHistoryIndex;
    // A module backend's engine keeps the history itself: whether it can go
    // back and forward, as it told last.
    bool EngineCanGoBack = false;
    bool EngineCanGoForward = false;
    bool TransparentCorner = false;
    std::vector<PaintRect> DirtyRects;
    std::set<std::string> PageFunctions;
    double Zoom = 0;
    int FrameRate = 30;

    // UI thread only: the page work queued and whether it waits.
    std::deque<Step> Steps;
    bool Waiting = false;
    // UI thread only: the backend's page view (owned by the backend).
    void* View = nullptr;

    // A new reference on the client, empty once closed.
    THeld<cef_client_t> ClientRef();
    // The history entry that back and forward count from (under the lock).
    size_t HistoryPosition() const { return PendingHistoryIndex.value_or(HistoryIndex); }
};

// New objects over the state, one reference each for the receiver.
cef_browser_t* NewBrowser(const BrowserPtr& browser);
cef_browser_host_t* NewHost(const BrowserPtr& browser);
cef_frame_t* NewFrame(const BrowserPtr& browser);
BrowserPtr StateOf(cef_browser_t* browser);

// A handler of the browser's client (empty without a client or a slot).
template <auto Getter> auto HandlerOf(const BrowserPtr& browser)
{
    using H = std::remove_pointer_t<decltype((std::declval<cef_client_t*>()->*Getter)(nullptr))>;
    THeld<cef_client_t> client = browser->ClientRef();
    if (!client || !(client.Get()->*Getter))
        return THeld<H>();
    return THeld<H>((client.Get()->*Getter)(client.Get()));
}

// The browser that the id names (empty when closed or unknown).
BrowserPtr FindBrowser(int id);
// Creates a browser on the UI thread; a new reference for the caller.
cef_browser_t* CreateBrowser(const cef_window_info_t* windowInfo, THeld<cef_client_t> client,
                             const std::string& url, THeld<cef_dictionary_value_t> extraInfo,
                             THeld<cef_request_context_t> context, bool popup);
// Releases the program references of browsers still open (at shutdown);
// answers how many there were.
int DropOpenBrowsers();

// Paints the view: the whole frame, or the page's dirty rectangles.
void Paint(const BrowserPtr& browser, bool whole);

// Starts a navigation of the main frame (UI thread).
void Navigate(const BrowserPtr& browser, const std::string& url, int transition);
// Starts a navigation to the history entry (UI thread); nothing when there
// is no such entry.
void NavigateHistory(const BrowserPtr& browser, size_t entry);
// Runs queued page steps until one waits (UI thread).
void RunSteps(const BrowserPtr& browser);
// Queues script lines from `source` (first line `line`) behind the work queued.
// Lines of a sub-frame carry its address as `frameUrl`: their dialogs have
// that origin; empty for the main frame, whose dialogs have the page's.
void QueueScript(const BrowserPtr& browser, const std::string& code, const std::string& source, int line,
                 const std::string& frameUrl = {});
// Puts the browser's main-frame text and source into the visitor (UI thread).
void VisitPage(const BrowserPtr& browser, cef_string_visitor_t* visitor, bool source);

// The event-log field naming the browser: "browser":<id>.
std::string Field(const BrowserPtr& b);
// The i-th argument of a page script's call; empty past the last.
std::string Arg(const std::vector<std::string>& args, size_t i);

// Whether a registered custom scheme or a built-in one.
bool IsKnownScheme(const std::string& scheme);
void AddCustomScheme(const std::string& scheme);

} // namespace cefstub
