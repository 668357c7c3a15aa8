/*
 * Builds a CEF client from C callback tables and records what the library calls on it. The client
 * hands out handler objects whose callbacks all use one ClientState: events go into its log, and
 * answers such as sizes, redirects, dialog modes and page bodies are read from it under its mutex.
 * A test waits in Until for an event, then checks the log and the gathered data. The state is held
 * by plain pointer, so it must outlive the client and the handlers the library still holds. Object
 * arguments besides self carry a reference, which the callback drops or keeps for the test.
 */
#include "CefStandInClient.h"

#include <cstring>

namespace cefhost {

namespace {

// Needs a live request, so callbacks call this before they drop theirs.
std::string Url(cef_request_t* request)
{
    return TakeUserFree(request->get_url(request));
}

void SetString(const std::string& utf8, cef_string_t* out)
{
    CEFHOST_CALL(cef_string_utf8_to_utf16, utf8.data(), utf8.size(), out);
}

// St gets from the C struct the library passes as self back to the handler, then to its state.
// State starts null and is dereferenced unchecked, so it must be set before the library can call
// the handler.
template <class D, class S> struct Handler : THost<D, S>
{
    ClientState* State = nullptr;
    static ClientState& St(void* self) { return *THost<D, S>::Of(self)->State; }
};

struct LifeSpan : Handler<LifeSpan, cef_life_span_handler_t>
{
    LifeSpan()
    {
        C.on_before_popup = [](cef_life_span_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                               const cef_string_t* url, const cef_string_t*, cef_window_open_disposition_t,
                               int, const cef_popup_features_t*, cef_window_info_t* info,
                               cef_client_t** client, cef_browser_settings_t*, cef_dictionary_value_t**,
                               int*) {
            // Add locks the same non-recursive mutex, so it has to run before the lock below is
            // taken.
            ClientState& s = St(self);
            s.Add("on_before_popup", Utf8(url));
            info->windowless_rendering_enabled = 1;
            std::lock_guard lock(s.Mutex);
            // The slot already holds a counted client. That reference is dropped before the
            // pointer is replaced, and PopupClient gets an extra one for the library, so the
            // test's own reference stays valid.
            if (s.PopupClient) {
                Drop(*client);
                s.PopupClient->base.add_ref(&s.PopupClient->base);
                *client = s.PopupClient;
            }
            Drop(browser);
            Drop(frame);
            // 0 lets the popup open; 1 would block it.
            return 0;
        };
        C.on_after_created = [](cef_life_span_handler_t* self, cef_browser_t* browser) {
            ClientState& s = St(self);
            {
                // The browser is stored before the event is logged, so a test that sees
                // on_after_created also finds it in Browsers. The block ends the lock before Add
                // takes it again.
                std::lock_guard lock(s.Mutex);
                s.Browsers.push_back(browser); // kept until the test releases it
            }
            s.Add("on_after_created", browser->is_popup(browser) ? "popup" : "main");
        };
        C.do_close = [](cef_life_span_handler_t* self, cef_browser_t* browser) {
            St(self).Add("do_close", std::to_string(browser->get_identifier(browser)));
            Drop(browser);
            std::lock_guard lock(St(self).Mutex);
            // In CEF 0 lets the close go on and 1 leaves it to the host. The value is copied out
            // before the lock is released.
            return St(self).DoCloseAnswer;
        };
        C.on_before_close = [](cef_life_span_handler_t* self, cef_browser_t* browser) {
            St(self).Add("on_before_close", std::to_string(browser->get_identifier(browser)));
            Drop(browser);
        };
    }
};

struct Load : Handler<Load, cef_load_handler_t>
{
    Load()
    {
        C.on_loading_state_change = [](cef_load_handler_t* self, cef_browser_t* browser, int loading, int,
                                       int) {
            St(self).Add("on_loading_state_change", std::to_string(loading));
            Drop(browser);
        };
        C.on_load_start = [](cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                             cef_transition_type_t) {
            // The address has to be read before the frame is dropped.
            St(self).Add("on_load_start", TakeUserFree(frame->get_url(frame)));
            Drop(browser);
            Drop(frame);
        };
        C.on_load_end = [](cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame, int status) {
            St(self).Add("on_load_end", std::to_string(status));
            Drop(browser);
            Drop(frame);
        };
        C.on_load_error = [](cef_load_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                             cef_errorcode_t code, const cef_string_t*, const cef_string_t* url) {
            St(self).Add("on_load_error", std::to_string(code) + " " + Utf8(url));
            Drop(browser);
            Drop(frame);
        };
    }
};

struct Display : Handler<Display, cef_display_handler_t>
{
    Display()
    {
        C.on_address_change = [](cef_display_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                                 const cef_string_t* url) {
            St(self).Add("on_address_change", Utf8(url));
            Drop(browser);
            Drop(frame);
        };
        C.on_title_change = [](cef_display_handler_t* self, cef_browser_t* browser,
                               const cef_string_t* title) {
            St(self).Add("on_title_change", Utf8(title));
            Drop(browser);
        };
        C.on_console_message = [](cef_display_handler_t* self, cef_browser_t* browser,
                                  cef_log_severity_t level, const cef_string_t* message,
                                  const cef_string_t* source, int line) {
            St(self).Add("on_console_message", std::to_string(level) + " " + Utf8(message) + " @" +
                                                   Utf8(source) + ":" + std::to_string(line));
            Drop(browser);
            // 0 lets the library go on with its own console output.
            return 0;
        };
        C.on_fullscreen_mode_change = [](cef_display_handler_t* self, cef_browser_t* browser,
                                         int fullscreen) {
            St(self).Add("on_fullscreen_mode_change", std::to_string(fullscreen));
            Drop(browser);
        };
    }
};

struct Render : Handler<Render, cef_render_handler_t>
{
    Render()
    {
        C.get_view_rect = [](cef_render_handler_t* self, cef_browser_t* browser, cef_rect_t* rect) {
            // Locked because a test may change View from another thread while the library asks for
            // it.
            std::lock_guard lock(St(self).Mutex);
            *rect = St(self).View;
            Drop(browser);
        };
        C.get_screen_info = [](cef_render_handler_t* self, cef_browser_t* browser, cef_screen_info_t* info) {
            std::lock_guard lock(St(self).Mutex);
            info->device_scale_factor = St(self).Scale;
            Drop(browser);
            // 1 tells the library that the info was filled in. Only the scale is set; the other
            // fields stay as they came.
            return 1;
        };
        // The pixels belong to the library and last only for this call, so samples, and the whole
        // frame if wanted, are copied out. Width and height must be at least 1 for the samples to
        // lie inside the buffer.
        C.on_paint = [](cef_render_handler_t* self, cef_browser_t* browser, cef_paint_element_type_t type,
                        size_t count, const cef_rect_t* rects, const void* buffer, int width, int height) {
            PaintInfo paint;
            paint.Width = width;
            paint.Height = height;
            paint.Rects.assign(rects, rects + count);
            const auto* pixels = static_cast<const uint32_t*>(buffer);
            paint.First = pixels[0];
            // Rows follow each other without padding. For 300 by 150 the last pixel is index 44999
            // and the centre is 75 * 300 + 150 = 22650. The casts to size_t keep the products from
            // overflowing int.
            paint.Last = pixels[static_cast<size_t>(width) * height - 1];
            paint.Centre = pixels[static_cast<size_t>(height / 2) * width + width / 2];
            {
                std::lock_guard lock(St(self).Mutex);
                St(self).Paints.push_back(paint);
                // Popup widget paints are counted in Paints but must not replace the view's frame.
                // The buffer covers the whole view even when only some rects changed, so assign
                // gives a complete picture.
                if (St(self).KeepFrame && type == PET_VIEW)
                    St(self).Frame.assign(pixels, pixels + static_cast<size_t>(width) * height);
            }
            // Logged after the paint is stored and the lock released, so a test woken by this
            // event finds its PaintInfo.
            St(self).Add("on_paint", std::to_string(width) + "x" + std::to_string(height));
            Drop(browser);
        };
    }
};

// Serves one body from the host's own pages.
struct Resource : Handler<Resource, cef_resource_handler_t>
{
    std::string Body;
    size_t Offset = 0;
    Resource()
    {
        C.open = [](cef_resource_handler_t* self, cef_request_t* request, int* handle,
                    cef_callback_t* callback) {
            ClientState& s = St(self);
            Drop(request);
            {
                // A handle value of 1 lets the request go on at once, while 0 makes the library
                // wait for the callback. In the second case the callback keeps its reference in
                // HeldCallbacks, and the test has to continue and release it.
                std::lock_guard lock(s.Mutex);
                *handle = s.AsyncOpen ? 0 : 1;
                if (s.AsyncOpen)
                    s.HeldCallbacks.push_back(callback);
                else
                    Drop(callback);
            }
            s.Add("open", std::to_string(*handle));
            return 1;
        };
        C.get_response_headers = [](cef_resource_handler_t* self, cef_response_t* response, int64* length,
                                    cef_string_t*) {
            response->set_status(response, 200);
            cef_string_t mime = Text("text/html");
            response->set_mime_type(response, &mime);
            // The string was allocated by Text for this call and remains the host's to free.
            CEFHOST_CALL(cef_string_utf16_clear, &mime);
            *length = static_cast<int64>(Of(self)->Body.size());
            St(self).Add("get_response_headers");
            Drop(response);
        };
        C.read = [](cef_resource_handler_t* self, void* out, int size, int* read,
                    cef_resource_read_callback_t* callback) {
            Resource* r = Of(self);
            // Small pieces, so that reading takes several calls.
            const size_t n = std::min<size_t>({r->Body.size() - r->Offset, static_cast<size_t>(size), 7});
            std::memcpy(out, r->Body.data() + r->Offset, n);
            r->Offset += n;
            *read = static_cast<int>(n);
            St(self).Add("read", std::to_string(n));
            Drop(callback);
            // Returning 0 with nothing read marks the end of the body.
            return n > 0 ? 1 : 0;
        };
    }
};

struct ResourceRequest : Handler<ResourceRequest, cef_resource_request_handler_t>
{
    ResourceRequest()
    {
        C.on_before_resource_load = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                       cef_frame_t* frame, cef_request_t* request, cef_callback_t* callback) {
            ClientState& s = St(self);
            // Read first, because the request is dropped a few lines down and the address is still
            // needed for the log.
            const std::string url = Url(request);
            Drop(browser);
            Drop(frame);
            Drop(request);
            cef_return_value_t answer;
            {
                std::lock_guard lock(s.Mutex);
                // One copy taken under the lock decides both the fate of the callback and the
                // return value, so the two agree even if the test changes BeforeLoad meanwhile.
                answer = s.BeforeLoad;
                if (answer == RV_CONTINUE_ASYNC)
                    s.HeldCallbacks.push_back(callback);
                else
                    Drop(callback);
            }
            s.Add("on_before_resource_load", url);
            return answer;
        };
        C.get_resource_handler = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame, cef_request_t* request) -> cef_resource_handler_t* {
            ClientState& s = St(self);
            const std::string url = Url(request);
            Drop(browser);
            Drop(frame);
            Drop(request);
            std::string body;
            {
                std::lock_guard lock(s.Mutex);
                auto it = s.Served.find(url);
                // Only an exact address match is served. Otherwise null lets the library load the
                // resource its usual way, and no event is logged.
                if (it == s.Served.end())
                    return nullptr;
                body = it->second;
            }
            s.Add("get_resource_handler", url);
            // The reference that comes with new goes to the library through the return value, so
            // there is no Give here and nothing to release later. The body is a copy, so later
            // changes to Served don't touch a running request.
            auto* handler = new Resource;
            handler->State = &s;
            handler->Body = body;
            return &handler->C;
        };
        C.on_resource_redirect = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame, cef_request_t* request, cef_response_t* response,
                                    cef_string_t* newUrl) {
            ClientState& s = St(self);
            // Logs the target the server asked for, before RedirectTo may replace it below.
            s.Add("on_resource_redirect", Url(request) + " -> " + Utf8(newUrl));
            std::string target;
            {
                std::lock_guard lock(s.Mutex);
                target = s.RedirectTo;
            }
            // Writing into newUrl sends the request elsewhere; left alone, the redirect goes on as
            // it was.
            if (!target.empty())
                SetString(target, newUrl);
            Drop(browser);
            Drop(frame);
            Drop(request);
            Drop(response);
        };
        C.on_resource_response = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                    cef_frame_t* frame, cef_request_t* request, cef_response_t* response) {
            St(self).Add("on_resource_response", std::to_string(response->get_status(response)));
            Drop(browser);
            Drop(frame);
            Drop(request);
            Drop(response);
            // 0 lets the response through unchanged; 1 would make the library restart the request.
            return 0;
        };
        C.on_resource_load_complete = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                         cef_frame_t* frame, cef_request_t* request, cef_response_t* response,
                                         cef_urlrequest_status_t status, int64 length) {
            St(self).Add("on_resource_load_complete",
                         Url(request) + " " + std::to_string(status) + " " + std::to_string(length));
            Drop(browser);
            Drop(frame);
            Drop(request);
            Drop(response);
        };
        C.on_protocol_execution = [](cef_resource_request_handler_t* self, cef_browser_t* browser,
                                     cef_frame_t* frame, cef_request_t* request, int*) {
            St(self).Add("on_protocol_execution", Url(request));
            Drop(browser);
            Drop(frame);
            Drop(request);
        };
    }
};

// Holds one reference to Resources for its whole life and gives the library a further one per
// call, so the resource handler can outlive this object while requests are still running.
struct Request : Handler<Request, cef_request_handler_t>
{
    ResourceRequest* Resources = new ResourceRequest;
    Request()
    {
        C.on_before_browse = [](cef_request_handler_t* self, cef_browser_t* browser, cef_frame_t* frame,
                                cef_request_t* request, int, int isRedirect) {
            const std::string url = Url(request);
            St(self).Add("on_before_browse", url + (isRedirect ? " redirect" : ""));
            Drop(browser);
            Drop(frame);
            Drop(request);
            std::lock_guard lock(St(self).Mutex);
            // The conditional applies to the whole "or": either the general switch or a matching
            // address gives 1, which cancels the navigation.
            return St(self).CancelBrowse || url == St(self).CancelBrowseUrl ? 1 : 0;
        };
        C.get_resource_request_handler = [](cef_request_handler_t* self, cef_browser_t* browser,
                                            cef_frame_t* frame, cef_request_t* request, int navigation, int,
                                            const cef_string_t*, int*) {
            St(self).Add("get_resource_request_handler", Url(request) + " " + std::to_string(navigation));
            Drop(browser);
            Drop(frame);
            Drop(request);
            return Of(self)->Resources->Give();
        };
    }
    ~Request() { Resources->Release(); }
};

struct Dialogs : Handler<Dialogs, cef_jsdialog_handler_t>
{
    Dialogs()
    {
        // Hold keeps the callback and returns 1, so the dialog stays open until the test answers
        // and releases it. Suppress returns 0 with the suppress flag set, so no dialog is shown.
        // NotHandled returns 0 with the flag clear, which leaves the dialog to the library.
        C.on_jsdialog = [](cef_jsdialog_handler_t* self, cef_browser_t* browser, const cef_string_t* origin,
                           cef_jsdialog_type_t type, const cef_string_t* message, const cef_string_t* prompt,
                           cef_jsdialog_callback_t* callback, int* suppress) {
            ClientState& s = St(self);
            s.Add("on_jsdialog",
                  std::to_string(type) + " " + Utf8(message) + " " + Utf8(prompt) + " @" + Utf8(origin));
            Drop(browser);
            std::lock_guard lock(s.Mutex);
            if (s.Dialogs == DialogMode::Hold) {
                s.HeldDialogs.push_back(callback);
                return 1;
            }
            *suppress = s.Dialogs == DialogMode::Suppress ? 1 : 0;
            Drop(callback);
            return 0;
        };
    }
};

// Logs under a name chosen by the caller, so several visits can be told apart, though they share
// VisitedText and the latest one wins.
struct Visitor : THost<Visitor, cef_string_visitor_t>
{
    ClientState* State = nullptr;
    std::string Name;
    Visitor()
    {
        C.visit = [](cef_string_visitor_t* self, const cef_string_t* text) {
            Visitor* v = Of(self);
            {
                std::lock_guard lock(v->State->Mutex);
                v->State->VisitedText = Utf8(text);
            }
            // Comes after the text is stored and the lock is gone, so a waiter on the event can
            // read VisitedText.
            v->State->Add(v->Name);
        };
    }
};

} // namespace

// Stays outside the unnamed namespace because the header declares it as an opaque type. Each
// handler is created with one reference owned by the client, and the getters give the library an
// extra one per call.
struct Client : THost<Client, cef_client_t>
{
    ClientState* State;
    LifeSpan* Life = new LifeSpan;
    Load* Loads = new Load;
    Display* Shows = new Display;
    Render* Paints = new Render;
    Request* Requests = new Request;
    Dialogs* Asks = new Dialogs;

    explicit Client(ClientState* state) : State(state)
    {
        // Must be done before the client reaches the library, including the nested resource
        // handler, which has no other way to get its state.
        Life->State = Loads->State = Shows->State = Paints->State = Requests->State = Asks->State = state;
        Requests->Resources->State = state;
        C.get_life_span_handler = [](cef_client_t* self) { return Of(self)->Life->Give(); };
        C.get_load_handler = [](cef_client_t* self) { return Of(self)->Loads->Give(); };
        C.get_display_handler = [](cef_client_t* self) { return Of(self)->Shows->Give(); };
        C.get_render_handler = [](cef_client_t* self) { return Of(self)->Paints->Give(); };
        C.get_request_handler = [](cef_client_t* self) { return Of(self)->Requests->Give(); };
        C.get_jsdialog_handler = [](cef_client_t* self) { return Of(self)->Asks->Give(); };
    }
    // Gives up only the client's own references; a handler the library still holds lives on and
    // keeps using the state.
    ~Client()
    {
        Life->Release();
        Loads->Release();
        Shows->Release();
        Paints->Release();
        Requests->Release();
        Asks->Release();
    }
};

std::string ThreadName()
{
    if (CEFHOST_CALL(cef_currently_on, TID_UI))
        return "UI";
    if (CEFHOST_CALL(cef_currently_on, TID_IO))
        return "IO";
    return "other";
}

// Takes the mutex, so callers must not hold it. The thread name is found here, on the thread that
// delivered the callback.
void ClientState::Add(std::string name, std::string detail)
{
    {
        std::lock_guard lock(Mutex);
        Log.push_back({std::move(name), std::move(detail), ThreadName()});
        Changed.notify_all();
    }
    NotifyPumpWork();
}

bool ClientState::Until(const std::function<bool()>& pred)
{
    // A steady clock keeps the limit of two minutes independent of changes to the system time.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        // Runs before the lock is taken, since callbacks made from the loop work call Add, which
        // needs the mutex.
        if (Pump)
            CEFHOST_CALL(cef_do_message_loop_work);
        std::unique_lock lock(Mutex);
        // The predicate runs with the lock held, so it may use Find and Count but not Events or
        // Add, which would lock again.
        if (pred())
            return true;
        // Waiting releases the lock so that callbacks can log. In pump mode the wait is just 5 ms,
        // because events may depend on this loop doing the library's work; otherwise 100 ms limits
        // how long a change without a notification goes unseen.
        Changed.wait_for(lock, std::chrono::milliseconds(Pump ? 5 : 100));
    }
    return false;
}

// Matches the whole name but only the start of the detail: "2" finds "200", and an empty detail
// fits any event. Passing the last hit plus one finds the next event; -1 means none.
int ClientState::Find(const std::string& name, const std::string& detail, int from) const
{
    for (size_t i = static_cast<size_t>(from); i < Log.size(); ++i)
        if (Log[i].Name == name && Log[i].Detail.compare(0, detail.size(), detail) == 0)
            return static_cast<int>(i);
    return -1;
}

int ClientState::Count(const std::string& name) const
{
    int n = 0;
    for (const Event& e : Log)
        n += e.Name == name ? 1 : 0;
    return n;
}

// Returns a copy, which stays valid while callbacks go on adding events.
std::vector<Event> ClientState::Events() const
{
    std::lock_guard lock(Mutex);
    return Log;
}

// The caller owns the first reference and ends it with Release; Give adds a separate one for the
// library.
Client* NewClient(ClientState* state)
{
    return new Client(state);
}

cef_client_t* Give(Client* client)
{
    return client->Give();
}

void Release(Client* client)
{
    client->Release();
}

// The only reference goes to the caller, who passes it on to the library with the call that takes
// the visitor.
cef_string_visitor_t* NewVisitor(ClientState* state, const char* name)
{
    auto* v = new Visitor;
    v->State = state;
    v->Name = name;
    return &v->C;
}

} // namespace cefhost
