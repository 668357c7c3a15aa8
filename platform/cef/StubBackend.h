// Where the stand-in's browsers get their pages from. The deterministic
// backend is the core itself (no backend object); another backend lives in a
// module beside the library, chosen at start-up with CEFSTUB_BACKEND, and
// takes over page loads, frames, input, scripts and the UI loop.
#pragma once

#include "StubBrowser.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cefstub {

// A request the program may serve itself.
struct ServedRequest
{
    std::string Url;
    std::string Method = "GET";
    cef_resource_type_t Type = RT_MAIN_FRAME;
    int Transition = TT_EXPLICIT;
    bool Navigation = true;
    // A server redirect: the address redirected from and the redirect's
    // status; the program's resource request handler of that address is
    // told of it (and may change the target) before the target is asked.
    std::string RedirectFrom;
    int RedirectStatus = 0;
    // A scheme the engine cannot load: when the program does not serve it,
    // it goes to on_protocol_execution and is not loaded.
    bool External = false;
};

// The program's answer: Served when its resource handler gave the body;
// Cancelled when it stopped the request (on_before_resource_load).
struct ServedAnswer
{
    bool Served = false;
    bool Cancelled = false;
    // The request went to on_protocol_execution (an external scheme).
    bool External = false;
    // The target the program gave a redirect instead of the server's
    // (empty when it kept it).
    std::string Redirected;
    int Error = 0;
    int Status = 0;
    std::string Url;
    std::string Mime;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
};

// What a right click on a page hit: the library's context-menu parameters
// (the point in view coordinates, the type and edit-state flags, the
// addresses and the selected text).
struct ContextMenuInfo
{
    int X = 0;
    int Y = 0;
    int TypeFlags = 0;
    int EditFlags = 0;
    bool Editable = false;
    std::string PageUrl;
    std::string FrameUrl;
    std::string LinkUrl;
    std::string SelectionText;
};

// What the core lends a backend module: the module has no link to the core's
// symbols, so everything it needs of the core goes through here.
class Core
{
public:
    virtual cef_browser_t* NewBrowser(const BrowserPtr& browser) = 0;
    virtual cef_frame_t* NewFrame(const BrowserPtr& browser) = 0;
    // A main-frame request of the URL (one reference for the receiver).
    virtual cef_request_t* NewRequest(const std::string& url, int transition) = 0;
    // A new reference on the browser's client (nil once closed).
    virtual cef_client_t* ClientOf(const BrowserPtr& browser) = 0;
    virtual void Record(const std::string& event, const std::string& fields) = 0;
    virtual std::string Utf8(const cef_string_t* text) = 0;
    // A JSON string literal of the text (for the event log).
    virtual std::string Quoted(const std::string& text) = 0;
    // Sets a library string (cleared with ClearText).
    virtual void SetText(const std::string& text, cef_string_t* output) = 0;
    virtual void ClearText(cef_string_t* text) = 0;
    // Runs the UI tasks that are due.
    virtual void RunUiTasks() = 0;
    // Milliseconds until the next UI task is due (0 when one is); -1 when
    // none is queued.
    virtual int64_t NextUiTaskMs() = 0;
    // A popup browser of the client (taken over), made on the UI thread:
    // the backend's view is created for it before this returns. A new
    // reference for the caller.
    virtual cef_browser_t* CreatePopup(const cef_window_info_t& info, cef_client_t* client,
                                       const std::string& url, cef_dictionary_value_t* extraInfo) = 0;
    // Puts the request through the program's resource request handler and
    // resource handler on the IO thread; `done` runs on the UI thread.
    virtual void FetchServed(const BrowserPtr& browser, const ServedRequest& request,
                             std::function<void(ServedAnswer)> done) = 0;
    // Tells the program's resource request handler of a response that the
    // backend's engine loaded itself (UI thread).
    virtual void ResponseSeen(const BrowserPtr& browser, const ServedRequest& request, int status,
                              const std::string& mime) = 0;
    // The library's string lists.
    virtual cef_string_list_t NewList(const std::vector<std::string>& items) = 0;
    virtual std::vector<std::string> ListItems(cef_string_list_t list) = 0;
    virtual void FreeList(cef_string_list_t list) = 0;
    // Gives a right click to the context-menu handler's
    // on_before_context_menu with an empty menu model (UI thread); the
    // backend's engine shows no menu of its own.
    virtual void ContextMenu(const BrowserPtr& browser, const ContextMenuInfo& info) = 0;

protected:
    ~Core() = default;
};

struct BackendSettings
{
    std::string CachePath;
    std::string UserDataPath;
    std::string UserAgent;
    bool MultiThreaded = false;
};

class Backend
{
public:
    virtual ~Backend() = default;

    virtual bool Initialize(const BackendSettings& settings) = 0;
    virtual void Shutdown() = 0;
    // One pass of the loop without blocking.
    virtual void LoopWork() = 0;
    // Runs the loop until Quit.
    virtual void RunLoop() = 0;
    virtual void Quit() = 0;
    // Runs the UI tasks after `delayMs` from the loop (the task queue's signal).
    virtual void WakeAfter(int64_t delayMs) = 0;

    // The page view of a browser (UI thread): made at creation, dropped at close.
    virtual void CreateView(const BrowserPtr& browser, const std::string& url) = 0;
    virtual void DestroyView(const BrowserPtr& browser) = 0;
    virtual void Load(const BrowserPtr& browser, const std::string& url) = 0;
    // Goes back (-1) or forward (1) in the view's history, when it can; the
    // backend keeps EngineCanGoBack and EngineCanGoForward of the browser.
    virtual void GoBy(const BrowserPtr& browser, int by) = 0;
    virtual void Resize(const BrowserPtr& browser) = 0;
    // Gives the whole current frame to on_paint.
    virtual void Invalidate(const BrowserPtr& browser) = 0;
    // The host hid the browser (or showed it again): a hidden browser's page
    // draws no frames.
    virtual void SetHidden(const BrowserPtr&, bool) {}
    virtual void MouseClick(const BrowserPtr& browser, const cef_mouse_event_t& event,
                            cef_mouse_button_type_t button, bool up, int clickCount) = 0;
    virtual void MouseMove(const BrowserPtr& browser, const cef_mouse_event_t& event, bool leave) = 0;
    virtual void MouseWheel(const BrowserPtr& browser, const cef_mouse_event_t& event, int dx, int dy) = 0;
    virtual void Key(const BrowserPtr& browser, const cef_key_event_t& event) = 0;
    virtual void Focus(const BrowserPtr& browser, bool focus) = 0;
    virtual void RunScript(const BrowserPtr& browser, const std::string& code) = 0;
    // The cookie store of the pages (answers on the UI thread); false when
    // the URL is not one. Both take over the reference they are given.
    virtual bool VisitCookies(const std::string& url, bool includeHttpOnly,
                              cef_cookie_visitor_t* visitor) = 0;
    virtual bool SetCookie(const std::string& url, const cef_cookie_t& cookie,
                           cef_set_cookie_callback_t* callback) = 0;
    // Gives the main frame's outer HTML (`source`) or inner text to the visitor,
    // whose reference it takes over.
    virtual void Visit(const BrowserPtr& browser, cef_string_visitor_t* visitor, bool source) = 0;
};

// The module's one entry: a new backend over the core.
using BackendFactory = Backend* (*)(Core* core);
#define CEFSTUB_BACKEND_FACTORY "cefstub_create_backend"

// The backend chosen at start-up; nil for the deterministic one.
Backend* ActiveBackend();
// Reads CEFSTUB_BACKEND and loads the module it names. False (after one line
// on standard error) when the name is unknown or the module does not load.
bool SelectBackend();
// Whether CEFSTUB_BACKEND names the module backend.
bool ModuleBackendWanted();
// Drops the backend at shutdown.
void DropBackend();
// Core::ContextMenu (StubContextMenus.cpp).
void ContextMenu(const BrowserPtr& browser, const ContextMenuInfo& info);

} // namespace cefstub
