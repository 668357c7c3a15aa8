// Browsers: creation on the UI thread, the browser, host and frame objects,
// the close sequence, the host's input calls (recorded with their arguments)
// and off-screen paints.
#include "StubBackend.h"

#include <cmath>
#include <map>

namespace cefstub {

namespace {

// Keeps the shared state of the open browsers and wraps it in the reference-counted C objects that
// the program calls. A registry maps ids to states, and browser, host and frame objects point to a
// state, so many wrappers may stand for one browser. Calls are mostly logged first; page work then
// moves to the UI thread and goes to the active backend or, without one, to the core's own
// navigation, script and paint code. CreateBrowser registers a browser, CloseBrowser runs the
// close callbacks and removes it, and LetGo drops the references it held.
std::mutex RegistryMutex;
// Callers hold RegistryMutex while they use the map, since this function does not lock. An entry
// keeps its browser's state alive until CloseBrowser or DropOpenBrowsers removes it.
std::map<int, BrowserPtr>& Registry()
{
    static std::map<int, BrowserPtr> registry;
    return registry;
}
// Guarded by RegistryMutex. CreateBrowser raises it before use, so the first id is 1 and a closed
// browser's id is not given out again.
int LastBrowserId = 0;

// One C struct with its reference count and its browser. C has to stay the first member: the
// program holds the address of C, and Of casts that same address back to the whole object.
template <class S> struct Object
{
    S C;
    std::atomic<int> Refs{1};
    BrowserPtr B;
    static Object* Of(void* self) { return reinterpret_cast<Object*>(self); }
    static const BrowserPtr& Browser(void* self) { return Of(self)->B; }
};

using BrowserObject = Object<cef_browser_t>;
using HostObject = Object<cef_browser_host_t>;
using FrameObject = Object<cef_frame_t>;

// The object starts with one reference, which belongs to whoever receives the pointer. Its copy of
// the BrowserPtr keeps the state alive after a close, so a program that still holds a wrapper can
// ask is_valid and get 0.
template <class S> Object<S>* NewObject(const BrowserPtr& browser)
{
    auto* object = new Object<S>;
    TRefCounted<Object<S>, S>::Init(object);
    object->B = browser;
    return object;
}

std::string BrowserField(const BrowserPtr& b)
{
    return "\"browser\":" + std::to_string(b->Id);
}

// Records a host call that the tests read back.
void RecordInput(void* self, const char* call, const std::string& fields = {})
{
    // The fields are ready-made JSON members without a leading comma. For browser 1, was_resized
    // logs "browser":1,"call":"was_resized", and set_focus adds ,"focus":1 to its own line.
    Record("input", BrowserField(HostObject::Browser(self)) + ",\"call\":" + JsonQuoted(call) +
                        (fields.empty() ? "" : "," + fields));
}

// A null event is logged as "x":null with no other members, so the log still shows that the call
// was made.
std::string MouseFields(const cef_mouse_event_t* e)
{
    if (!e)
        return "\"x\":null";
    return "\"x\":" + Num(e->x) + ",\"y\":" + Num(e->y) + ",\"modifiers\":" + Num(e->modifiers);
}

// A browser that has begun to close already counts as not open. So is_valid gives 0 and Paint does
// nothing from the moment CloseBrowser sets Closing, even while the close callbacks are still
// running.
bool IsOpen(const BrowserPtr& b)
{
    std::lock_guard lock(b->Mutex);
    return !b->Closing && !b->Closed;
}

// Runs the job on the UI thread: at once when already there.
void OnUi(std::function<void()> job)
{
    // On the UI thread the job has finished when this returns; elsewhere it runs after the caller
    // has moved on. A job must therefore own what it uses, which is why callers copy the
    // BrowserPtr and the event structs into it.
    if (UiThread().IsCurrent())
        job();
    else
        UiThread().Post(std::move(job));
}

// Marks the browser closed and releases every program reference it holds,
// outside its lock.
void LetGo(const BrowserPtr& b)
{
    // The view goes first, while the browser still has its client, so the backend can reach the
    // client during DestroyView.
    if (Backend* backend = ActiveBackend())
        backend->DestroyView(b);
    // These are declared before the lock guard on purpose. Locals are destroyed in reverse order,
    // so the mutex is unlocked first and the references are released after it. A release can run
    // program code that calls a getter, and that getter would want the same mutex.
    THeld<cef_client_t> client;
    THeld<cef_dictionary_value_t> extra;
    THeld<cef_request_context_t> context;
    std::deque<Step> steps;
    std::lock_guard lock(b->Mutex);
    b->Closed = true;
    client = std::move(b->Client);
    extra = std::move(b->ExtraInfo);
    context = std::move(b->Context);
    steps.swap(b->Steps);
}

// Runs the close sequence once per browser, on the UI thread. A second call, also one made from
// inside do_close, stops at the Closing flag. The lock covers only the flags, since the callbacks
// may call the browser's getters, which lock too.
void CloseBrowser(const BrowserPtr& b, bool force)
{
    {
        std::lock_guard lock(b->Mutex);
        if (b->Closing || b->Closed)
            return;
        b->Closing = true;
    }
    // One handler reference serves both callbacks. It is given up before LetGo, so it does not
    // outlast the browser's own reference on the client.
    auto life = HandlerOf<&cef_client_t::get_life_span_handler>(b);
    int handled = 0;
    Record("do_close", BrowserField(b) + ",\"force\":" + (force ? "1" : "0"));
    if (life && life->do_close)
        handled = life->do_close(life.Get(), NewBrowser(b));
    // Without a window of its own the browser goes whatever do_close answers.
    Record("on_before_close", BrowserField(b) + ",\"do_close\":" + Num(handled));
    if (life && life->on_before_close)
        life->on_before_close(life.Get(), NewBrowser(b));
    life.Reset();
    {
        // The entry goes only after on_before_close, so FindBrowser still finds the browser by its
        // id during that callback.
        std::lock_guard lock(RegistryMutex);
        Registry().erase(b->Id);
    }
    LetGo(b);
}

void FillBrowser(BrowserObject* o)
{
    CEFSTUB_FILL_ZERO(cef_browser_t, o->C);
    auto& c = o->C;
    c.is_valid = [](cef_browser_t* self) { return IsOpen(BrowserObject::Browser(self)) ? 1 : 0; };
    c.get_host = [](cef_browser_t* self) { return NewHost(BrowserObject::Browser(self)); };
    c.can_go_back = [](cef_browser_t* self) {
        const BrowserPtr& b = BrowserObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        // With a backend the engine has its own history and the backend keeps this flag current;
        // the core's History list is used only without one.
        if (ActiveBackend())
            return b->EngineCanGoBack ? 1 : 0;
        return b->HistoryPosition() > 0 ? 1 : 0;
    };
    c.can_go_forward = [](cef_browser_t* self) {
        const BrowserPtr& b = BrowserObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        if (ActiveBackend())
            return b->EngineCanGoForward ? 1 : 0;
        // With three entries, position 1 gives 2 < 3 and so 1, while position 2 gives 3 < 3 and so
        // 0.
        return b->HistoryPosition() + 1 < b->History.size() ? 1 : 0;
    };
    // The history position moves only with a navigation that goes ahead.
    auto move = [](cef_browser_t* self, int by) {
        BrowserPtr b = BrowserObject::Browser(self);
        // The task asks for the backend again when it runs, because the backend may have been
        // dropped since the task was queued.
        if (ActiveBackend())
            return OnUi([b, by] {
                if (Backend* backend = ActiveBackend())
                    backend->GoBy(b, by);
            });
        size_t entry;
        {
            std::lock_guard lock(b->Mutex);
            // Signed arithmetic is needed here: going back from position 0 has to give -1, which
            // the next check rejects, while an unsigned value would wrap to a huge index.
            const long long to = static_cast<long long>(b->HistoryPosition()) + by;
            if (to < 0 || to >= static_cast<long long>(b->History.size()))
                return;
            entry = static_cast<size_t>(to);
        }
        OnUi([b, entry] { NavigateHistory(b, entry); });
    };
    // The slots are plain function pointers, so their lambdas cannot capture anything. A static
    // copy can be used without a capture; it has no state of its own, so all browsers can share
    // it.
    static decltype(move) moveBy = move;
    c.go_back = [](cef_browser_t* self) { moveBy(self, -1); };
    c.go_forward = [](cef_browser_t* self) { moveBy(self, 1); };
    c.is_loading = [](cef_browser_t* self) {
        const BrowserPtr& b = BrowserObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->Loading ? 1 : 0;
    };
    // Both reloads navigate again; the log tells them apart.
    static constexpr auto reload = [](cef_browser_t* self, const char* call) {
        // The URL is copied under the lock and used after it. A browser without a URL logs the
        // reload but does not navigate.
        BrowserPtr b = BrowserObject::Browser(self);
        std::string url;
        {
            std::lock_guard lock(b->Mutex);
            url = b->Url;
        }
        Record(call, BrowserField(b));
        if (!url.empty())
            OnUi([b, url] { Navigate(b, url, TT_RELOAD); });
    };
    c.reload = [](cef_browser_t* self) { reload(self, "reload"); };
    c.reload_ignore_cache = [](cef_browser_t* self) { reload(self, "reload_ignore_cache"); };
    c.stop_load = [](cef_browser_t* self) {
        Record("stop_load", BrowserField(BrowserObject::Browser(self)));
    };
    c.get_identifier = [](cef_browser_t* self) { return BrowserObject::Browser(self)->Id; };
    c.is_same = [](cef_browser_t* self, cef_browser_t* that) {
        // The holder takes over the reference passed in with that browser. Two wrappers of one
        // browser have different addresses, so the states behind them are compared; null or a
        // foreign browser object gives 0.
        THeld<cef_browser_t> other(that);
        const bool same = other && StateOf(other.Get()) == BrowserObject::Browser(self);
        return same ? 1 : 0;
    };
    c.is_popup = [](cef_browser_t* self) { return BrowserObject::Browser(self)->Popup ? 1 : 0; };
    c.has_document = [](cef_browser_t* self) {
        const BrowserPtr& b = BrowserObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->Url.empty() ? 0 : 1;
    };
    c.get_main_frame = [](cef_browser_t* self) { return NewFrame(BrowserObject::Browser(self)); };
    c.get_focused_frame = [](cef_browser_t* self) { return NewFrame(BrowserObject::Browser(self)); };
    c.get_frame_byident = [](cef_browser_t* self, int64 id) -> cef_frame_t* {
        const BrowserPtr& b = BrowserObject::Browser(self);
        // The single frame uses its browser's id as its identifier, the same number that the
        // frame's get_identifier returns.
        return id == b->Id ? NewFrame(b) : nullptr;
    };
    c.get_frame = [](cef_browser_t* self, const cef_string_t* name) -> cef_frame_t* {
        return Utf8(name).empty() ? NewFrame(BrowserObject::Browser(self)) : nullptr;
    };
    c.get_frame_count = [](cef_browser_t*) { return size_t{1}; };
    c.get_frame_identifiers = [](cef_browser_t* self, size_t* count, int64* ids) {
        // On entry count is the room in ids, on return the number written: room for 5 comes back
        // as 1, while no room or a null array comes back as 0.
        if (count && *count >= 1 && ids) {
            ids[0] = BrowserObject::Browser(self)->Id;
            *count = 1;
        } else if (count) {
            *count = 0;
        }
    };
    c.get_frame_names = [](cef_browser_t*, cef_string_list_t names) {
        // The main frame's name is empty, so the list gets one empty entry, which agrees with
        // get_frame_count.
        cef_string_t empty{};
        cef_string_list_append(names, &empty);
    };
}

void FillHost(HostObject* o)
{
    CEFSTUB_FILL_ZERO(cef_browser_host_t, o->C);
    auto& c = o->C;
    c.get_browser = [](cef_browser_host_t* self) { return NewBrowser(HostObject::Browser(self)); };
    c.close_browser = [](cef_browser_host_t* self, int force) {
        BrowserPtr b = HostObject::Browser(self);
        Record("close_browser", BrowserField(b) + ",\"force\":" + Num(force));
        OnUi([b, force] { CloseBrowser(b, force != 0); });
    };
    c.try_close_browser = [](cef_browser_host_t* self) {
        BrowserPtr b = HostObject::Browser(self);
        Record("try_close_browser", BrowserField(b));
        // This call has to answer at once, so it does not post: off the UI thread it returns 0 and
        // closes nothing. On the UI thread the close is complete when it returns 1.
        if (!UiThread().IsCurrent())
            return 0;
        CloseBrowser(b, false);
        return 1;
    };
    c.set_focus = [](cef_browser_host_t* self, int focus) {
        const BrowserPtr& b = HostObject::Browser(self);
        {
            std::lock_guard lock(b->Mutex);
            b->Focused = focus != 0;
        }
        RecordInput(self, "set_focus", "\"focus\":" + Num(focus));
        if (Backend* backend = ActiveBackend()) {
            // The task holds its own BrowserPtr, because the program may release this host object
            // before the task runs.
            BrowserPtr held = b;
            OnUi([backend, held, focus] { backend->Focus(held, focus != 0); });
        }
    };
    c.get_client = [](cef_browser_host_t* self) { return HostObject::Browser(self)->ClientRef().Take(); };
    c.get_request_context = [](cef_browser_host_t* self) {
        const BrowserPtr& b = HostObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->Context.Give();
    };
    c.get_zoom_level = [](cef_browser_host_t* self) {
        const BrowserPtr& b = HostObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->Zoom;
    };
    c.set_zoom_level = [](cef_browser_host_t* self, double level) {
        const BrowserPtr& b = HostObject::Browser(self);
        {
            std::lock_guard lock(b->Mutex);
            b->Zoom = level;
        }
        // Logged in thousandths, so the text does not depend on how a double is printed: 0.5
        // becomes 500e-3, which is still a valid JSON number.
        RecordInput(self, "set_zoom_level", "\"level\":" + Num(std::llround(level * 1000)) + "e-3");
    };
    c.is_window_rendering_disabled = [](cef_browser_host_t*) { return 1; };
    c.was_resized = [](cef_browser_host_t* self) {
        RecordInput(self, "was_resized");
        BrowserPtr b = HostObject::Browser(self);
        if (Backend* backend = ActiveBackend())
            return OnUi([backend, b] { backend->Resize(b); });
        // The whole frame is painted, because after a change of size the browser's DirtyRects
        // would not cover the new area.
        OnUi([b] { Paint(b, true); });
    };
    c.was_hidden = [](cef_browser_host_t* self, int hidden) {
        RecordInput(self, "was_hidden", "\"hidden\":" + Num(hidden));
        BrowserPtr b = HostObject::Browser(self);
        // Without a backend the hidden state is only logged, and Paint does not look at it.
        if (Backend* backend = ActiveBackend())
            OnUi([backend, b, hidden] { backend->SetHidden(b, hidden != 0); });
    };
    c.notify_screen_info_changed = [](cef_browser_host_t* self) {
        RecordInput(self, "notify_screen_info_changed");
        BrowserPtr b = HostObject::Browser(self);
        // The scale may have changed: the page view is sized again.
        if (Backend* backend = ActiveBackend())
            return OnUi([backend, b] { backend->Resize(b); });
        OnUi([b] { Paint(b, true); });
    };
    c.invalidate = [](cef_browser_host_t* self, cef_paint_element_type_t type) {
        RecordInput(self, "invalidate", "\"element\":" + Num(type));
        BrowserPtr b = HostObject::Browser(self);
        // Other element types, such as a popup widget, are logged but cause no paint.
        if (type != PET_VIEW)
            return;
        if (Backend* backend = ActiveBackend())
            return OnUi([backend, b] { backend->Invalidate(b); });
        // Unlike a resize, this reports the browser's DirtyRects when it has some; Paint falls
        // back to the whole frame when it has none.
        OnUi([b] { Paint(b, false); });
    };
    c.send_key_event = [](cef_browser_host_t* self, const cef_key_event_t* e) {
        // A null event is logged without key fields, and the backend hears nothing of it.
        if (!e)
            return RecordInput(self, "send_key_event");
        RecordInput(self, "send_key_event",
                    "\"type\":" + Num(e->type) + ",\"modifiers\":" + Num(e->modifiers) +
                        ",\"windows_key_code\":" + Num(e->windows_key_code) + ",\"native_key_code\":" +
                        Num(e->native_key_code) + ",\"is_system_key\":" + Num(e->is_system_key) +
                        ",\"character\":" + Num(e->character) +
                        ",\"unmodified_character\":" + Num(e->unmodified_character));
        if (Backend* backend = ActiveBackend()) {
            BrowserPtr b = HostObject::Browser(self);
            // The event belongs to the caller and may be gone once this call returns, so the task
            // carries a copy. The mouse calls below do the same.
            const cef_key_event_t key = *e;
            OnUi([backend, b, key] { backend->Key(b, key); });
        }
    };
    c.send_mouse_click_event = [](cef_browser_host_t* self, const cef_mouse_event_t* e,
                                  cef_mouse_button_type_t button, int mouseUp, int clickCount) {
        RecordInput(self, "send_mouse_click_event",
                    MouseFields(e) + ",\"button\":" + Num(button) + ",\"mouse_up\":" + Num(mouseUp) +
                        ",\"click_count\":" + Num(clickCount));
        // The backend is told only of a real event; a null one ends with the log line above.
        if (Backend* backend = ActiveBackend(); backend && e) {
            BrowserPtr b = HostObject::Browser(self);
            const cef_mouse_event_t mouse = *e;
            OnUi([=] { backend->MouseClick(b, mouse, button, mouseUp != 0, clickCount); });
        }
    };
    c.send_mouse_move_event = [](cef_browser_host_t* self, const cef_mouse_event_t* e, int mouseLeave) {
        RecordInput(self, "send_mouse_move_event", MouseFields(e) + ",\"mouse_leave\":" + Num(mouseLeave));
        if (Backend* backend = ActiveBackend(); backend && e) {
            BrowserPtr b = HostObject::Browser(self);
            const cef_mouse_event_t mouse = *e;
            OnUi([=] { backend->MouseMove(b, mouse, mouseLeave != 0); });
        }
    };
    c.send_mouse_wheel_event = [](cef_browser_host_t* self, const cef_mouse_event_t* e, int dx, int dy) {
        RecordInput(self, "send_mouse_wheel_event",
                    MouseFields(e) + ",\"delta_x\":" + Num(dx) + ",\"delta_y\":" + Num(dy));
        if (Backend* backend = ActiveBackend(); backend && e) {
            BrowserPtr b = HostObject::Browser(self);
            const cef_mouse_event_t mouse = *e;
            OnUi([=] { backend->MouseWheel(b, mouse, dx, dy); });
        }
    };
    c.send_capture_lost_event = [](cef_browser_host_t* self) {
        RecordInput(self, "send_capture_lost_event");
    };
    c.notify_move_or_resize_started = [](cef_browser_host_t* self) {
        RecordInput(self, "notify_move_or_resize_started");
    };
    c.get_windowless_frame_rate = [](cef_browser_host_t* self) {
        const BrowserPtr& b = HostObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->FrameRate;
    };
    c.set_windowless_frame_rate = [](cef_browser_host_t* self, int rate) {
        const BrowserPtr& b = HostObject::Browser(self);
        {
            std::lock_guard lock(b->Mutex);
            // The stored rate is kept within 1 to 60, so 0 becomes 1 and 120 becomes 60. The log
            // line shows the rate as asked for, not the stored one.
            b->FrameRate = rate < 1 ? 1 : (rate > 60 ? 60 : rate);
        }
        RecordInput(self, "set_windowless_frame_rate", "\"rate\":" + Num(rate));
    };
    c.drag_source_ended_at = [](cef_browser_host_t* self, int x, int y, cef_drag_operations_mask_t op) {
        RecordInput(self, "drag_source_ended_at",
                    "\"x\":" + Num(x) + ",\"y\":" + Num(y) + ",\"operation\":" + Num(op));
    };
    c.drag_source_system_drag_ended = [](cef_browser_host_t* self) {
        RecordInput(self, "drag_source_system_drag_ended");
    };
    c.set_accessibility_state = [](cef_browser_host_t* self, cef_state_t state) {
        RecordInput(self, "set_accessibility_state", "\"state\":" + Num(state));
    };
    c.set_audio_muted = [](cef_browser_host_t* self, int muted) {
        RecordInput(self, "set_audio_muted", "\"muted\":" + Num(muted));
    };
}

void FillFrame(FrameObject* o)
{
    CEFSTUB_FILL_ZERO(cef_frame_t, o->C);
    auto& c = o->C;
    c.is_valid = [](cef_frame_t* self) { return IsOpen(FrameObject::Browser(self)) ? 1 : 0; };
    auto command = [](cef_frame_t* self, const char* name) {
        Record("frame_command",
               BrowserField(FrameObject::Browser(self)) + ",\"command\":" + JsonQuoted(name));
    };
    static decltype(command) frameCommand = command;
    c.undo = [](cef_frame_t* self) { frameCommand(self, "undo"); };
    c.redo = [](cef_frame_t* self) { frameCommand(self, "redo"); };
    c.cut = [](cef_frame_t* self) { frameCommand(self, "cut"); };
    c.copy = [](cef_frame_t* self) { frameCommand(self, "copy"); };
    c.paste = [](cef_frame_t* self) { frameCommand(self, "paste"); };
    c.del = [](cef_frame_t* self) { frameCommand(self, "del"); };
    c.select_all = [](cef_frame_t* self) { frameCommand(self, "select_all"); };
    c.get_source = [](cef_frame_t* self, cef_string_visitor_t* visitor) {
        // The holder sits behind a shared pointer because a lambda's captures are const, and the
        // task has to change the holder when it gives the reference away. If the task is dropped
        // without running, the holder goes with it.
        auto held = std::make_shared<THeld<cef_string_visitor_t>>(visitor);
        BrowserPtr b = FrameObject::Browser(self);
        // Posted even when already on the UI thread, unlike OnUi, so the visitor is not called
        // from inside get_source.
        UiThread().Post([b, held] {
            if (Backend* backend = ActiveBackend())
                return backend->Visit(b, held->Take(), true);
            // VisitPage only borrows the visitor, so the reference is released here; the backend's
            // Visit takes it over instead.
            VisitPage(b, held->Get(), true);
            held->Reset();
        });
    };
    c.get_text = [](cef_frame_t* self, cef_string_visitor_t* visitor) {
        auto held = std::make_shared<THeld<cef_string_visitor_t>>(visitor);
        BrowserPtr b = FrameObject::Browser(self);
        UiThread().Post([b, held] {
            if (Backend* backend = ActiveBackend())
                return backend->Visit(b, held->Take(), false);
            VisitPage(b, held->Get(), false);
            held->Reset();
        });
    };
    c.load_request = [](cef_frame_t* self, cef_request_t* request) {
        // The request's reference passes to this call, and the holder releases it on the early
        // return too. A null request, or one without get_url, is not logged.
        THeld<cef_request_t> held(request);
        if (!held || !held->get_url)
            return;
        cef_string_userfree_t text = held->get_url(held.Get());
        const std::string url = Utf8(text);
        // get_url hands over a string that the receiver must free; its text has been copied into
        // url by now.
        cef_string_userfree_utf16_free(text);
        BrowserPtr b = FrameObject::Browser(self);
        Record("load_request", BrowserField(b) + ",\"url\":" + JsonQuoted(url));
        OnUi([b, url] { Navigate(b, url, TT_EXPLICIT); });
    };
    c.load_url = [](cef_frame_t* self, const cef_string_t* text) {
        const std::string url = Utf8(text);
        BrowserPtr b = FrameObject::Browser(self);
        Record("load_url", BrowserField(b) + ",\"url\":" + JsonQuoted(url));
        OnUi([b, url] { Navigate(b, url, TT_EXPLICIT); });
    };
    c.execute_java_script = [](cef_frame_t* self, const cef_string_t* code, const cef_string_t* scriptUrl,
                               int startLine) {
        BrowserPtr b = FrameObject::Browser(self);
        const std::string text = Utf8(code);
        const std::string source = Utf8(scriptUrl);
        Record("execute_java_script", BrowserField(b) + ",\"code\":" + JsonQuoted(text) +
                                          ",\"url\":" + JsonQuoted(source) + ",\"line\":" + Num(startLine));
        // Posted even on the UI thread, so the script does not run inside this call. Scripts sent
        // one after another are queued in that order.
        UiThread().Post([b, text, source, startLine] {
            // The backend gets the code alone; the script's URL and start line go to the log and
            // to the core's own script queue.
            if (Backend* backend = ActiveBackend())
                return backend->RunScript(b, text);
            QueueScript(b, text, source, startLine);
            RunSteps(b);
        });
    };
    c.is_main = [](cef_frame_t*) { return 1; };
    c.is_focused = [](cef_frame_t* self) {
        const BrowserPtr& b = FrameObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return b->Focused ? 1 : 0;
    };
    c.get_name = [](cef_frame_t*) { return UserFreeText({}); };
    c.get_identifier = [](cef_frame_t* self) { return int64{FrameObject::Browser(self)->Id}; };
    c.get_url = [](cef_frame_t* self) {
        const BrowserPtr& b = FrameObject::Browser(self);
        std::lock_guard lock(b->Mutex);
        return UserFreeText(b->Url);
    };
    c.get_browser = [](cef_frame_t* self) { return NewBrowser(FrameObject::Browser(self)); };
}

// The page colour: opaque, from a hash of the URL (B, G, R, A in memory).
uint32_t PageColour(const std::string& url)
{
    // Each byte is mixed in by an exclusive or and a multiplication that wraps at 32 bits, so the
    // same URL gives the same colour in each run and tests can compute it in advance.
    uint32_t hash = 2166136261u;
    for (unsigned char ch : url)
        hash = (hash ^ ch) * 16777619u;
    // The top byte is replaced by full opacity. The URL "a" hashes to 0xE40C292C, so its colour is
    // 0xFF0C292C, which lies in little-endian memory as 2C 29 0C FF.
    return (hash & 0x00FFFFFFu) | 0xFF000000u;
}

} // namespace

// Gives the same text as BrowserField, but can be used from outside this file.
std::string Field(const BrowserPtr& b)
{
    return "\"browser\":" + Num(b->Id);
}

// An index past the end gives an empty string, so callers need not check how many arguments there
// are.
std::string Arg(const std::vector<std::string>& args, size_t i)
{
    return i < args.size() ? args[i] : std::string();
}

// The copy is made under the lock and holds its own reference, so the client stays alive for the
// caller even if LetGo runs right after. Once the browser is closed the result is empty.
THeld<cef_client_t> BrowserState::ClientRef()
{
    std::lock_guard lock(Mutex);
    return Client;
}

// Each call makes a new wrapper with one reference for the receiver. That is why a fresh one is
// made for each callback argument: the program releases what it is given.
cef_browser_t* NewBrowser(const BrowserPtr& browser)
{
    auto* o = NewObject<cef_browser_t>(browser);
    FillBrowser(o);
    return &o->C;
}

cef_browser_host_t* NewHost(const BrowserPtr& browser)
{
    auto* o = NewObject<cef_browser_host_t>(browser);
    FillHost(o);
    return &o->C;
}

cef_frame_t* NewFrame(const BrowserPtr& browser)
{
    auto* o = NewObject<cef_frame_t>(browser);
    FillFrame(o);
    return &o->C;
}

// Gives the state behind a browser object, or an empty pointer for null. It does not consume the
// caller's reference; is_same releases its argument through its own holder.
BrowserPtr StateOf(cef_browser_t* browser)
{
    // Only our own browsers come back here; the release slot tells them apart.
    if (!browser || browser->base.release != &TRefCounted<BrowserObject, cef_browser_t>::Release)
        return {};
    return BrowserObject::Browser(browser);
}

// Returns a copy of the pointer, so the state outlives the lock even if the browser is closed
// meanwhile. An id that is unknown or already closed gives an empty pointer.
BrowserPtr FindBrowser(int id)
{
    std::lock_guard lock(RegistryMutex);
    auto it = Registry().find(id);
    return it == Registry().end() ? BrowserPtr() : it->second;
}

// Takes over the three references and returns a new one on the browser. It calls on_after_created
// and the backend's CreateView directly, so it has to run on the UI thread; both entry points
// below see to that.
cef_browser_t* CreateBrowser(const cef_window_info_t* windowInfo, THeld<cef_client_t> client,
                             const std::string& url, THeld<cef_dictionary_value_t> extraInfo,
                             THeld<cef_request_context_t> context, bool popup)
{
    auto b = std::make_shared<BrowserState>();
    b->Popup = popup;
    b->Client = std::move(client);
    b->ExtraInfo = std::move(extraInfo);
    b->Context = std::move(context);
    {
        // The browser is registered before the first callback, so its id can already be looked up
        // during on_after_created.
        std::lock_guard lock(RegistryMutex);
        b->Id = ++LastBrowserId;
        Registry()[b->Id] = b;
    }
    Record(
        "create_browser",
        BrowserField(b) + ",\"url\":" + JsonQuoted(url) + ",\"popup\":" + (popup ? "1" : "0") +
            ",\"windowless\":" + Num(windowInfo ? windowInfo->windowless_rendering_enabled : 0) +
            ",\"parent_window\":" + Num(windowInfo ? static_cast<long long>(windowInfo->parent_window) : 0));
    // The program hears of the browser before its view exists and before the creating call
    // returns, so on_after_created is its first chance to keep a reference.
    if (auto life = HandlerOf<&cef_client_t::get_life_span_handler>(b); life && life->on_after_created) {
        Record("on_after_created", BrowserField(b));
        life->on_after_created(life.Get(), NewBrowser(b));
    }
    // The page view is there before the creation returns (on the UI
    // thread), so that a load asked for right after it finds it.
    if (Backend* backend = ActiveBackend()) {
        backend->CreateView(b, url);
        return NewBrowser(b);
    }
    // The first frame follows the creation, then the page (if any).
    UiThread().Post([b, url] {
        // Paint comes before Navigate, so the first frame normally shows the colour of the empty
        // address and not that of the page.
        Paint(b, true);
        if (!url.empty())
            Navigate(b, url, TT_EXPLICIT);
    });
    return NewBrowser(b);
}

int DropOpenBrowsers()
{
    // The map is emptied under the lock and the browsers are let go after it, since releasing
    // program references may lead back to FindBrowser. The program gets neither do_close nor
    // on_before_close here. LetGo destroys views only while a backend is active, so this has to
    // come before DropBackend.
    std::map<int, BrowserPtr> open;
    {
        std::lock_guard lock(RegistryMutex);
        open.swap(Registry());
    }
    for (auto& [id, b] : open)
        LetGo(b);
    return static_cast<int>(open.size());
}

// Draws a frame in one colour and gives it to the render handler. It does nothing once a close has
// begun or when get_view_rect or on_paint is missing. The buffer covers the full view either way;
// whole decides only which rectangles are reported as changed.
void Paint(const BrowserPtr& b, bool whole)
{
    if (!IsOpen(b))
        return;
    auto render = HandlerOf<&cef_client_t::get_render_handler>(b);
    if (!render || !render->get_view_rect || !render->on_paint)
        return;
    cef_rect_t view{};
    render->get_view_rect(render.Get(), NewBrowser(b), &view);
    cef_screen_info_t screen{};
    float scale = 1;
    // The scale stays 1 when the program has no get_screen_info, when that returns 0, or when it
    // reports a factor that is not positive.
    if (render->get_screen_info && render->get_screen_info(render.Get(), NewBrowser(b), &screen) &&
        screen.device_scale_factor > 0)
        scale = screen.device_scale_factor;
    // The view is in logical units and the frame in pixels: 101 by 50 at scale 1.5 gives 151.5 and
    // 75, rounded to 152 by 75.
    const int width = static_cast<int>(std::lround(view.width * scale));
    const int height = static_cast<int>(std::lround(view.height * scale));
    if (width <= 0 || height <= 0) {
        Record("paint_skipped", BrowserField(b) + ",\"width\":" + Num(width) + ",\"height\":" + Num(height));
        return;
    }
    std::string url;
    bool corner = false;
    std::vector<PaintRect> dirty;
    {
        // What the frame needs is copied in one go, so URL and rectangles belong together, and the
        // lock is free again before on_paint runs program code.
        std::lock_guard lock(b->Mutex);
        url = b->Url;
        corner = b->TransparentCorner;
        dirty = b->DirtyRects;
    }
    const uint32_t colour = PageColour(url);
    // One 32-bit value per pixel, row after row without padding. The cast comes before the
    // multiplication, so the size is not computed in int, where a large frame could overflow.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
    // The last pixel is the bottom right one; zero makes it fully transparent, which gives the
    // program a frame that is not opaque throughout.
    if (corner)
        pixels.back() = 0;
    std::vector<cef_rect_t> rects;
    if (!whole)
        for (const PaintRect& r : dirty) {
            // Scaled to pixels and clipped to the frame.
            const int x0 = std::max(0, static_cast<int>(std::floor(r.X * scale)));
            // Near edges round down and far edges up, so a partly touched pixel counts as changed.
            // At scale 1.5, Y 1 and Height 3 run from floor(1.5) = 1 to ceil(6.0) = 6, five rows.
            const int y0 = std::max(0, static_cast<int>(std::floor(r.Y * scale)));
            const int x1 = std::min(width, static_cast<int>(std::ceil((r.X + r.Width) * scale)));
            const int y1 = std::min(height, static_cast<int>(std::ceil((r.Y + r.Height) * scale)));
            if (x1 > x0 && y1 > y0)
                rects.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    // Covers a whole paint, a browser without DirtyRects, and rectangles that all lie outside the
    // frame, so on_paint gets at least one rectangle.
    if (rects.empty())
        rects.push_back({0, 0, width, height});
    std::string rectsJson;
    for (const cef_rect_t& r : rects)
        rectsJson += std::string(rectsJson.empty() ? "" : ",") + "[" + Num(r.x) + "," + Num(r.y) + "," +
                     Num(r.width) + "," + Num(r.height) + "]";
    Record("paint", BrowserField(b) + ",\"width\":" + Num(width) + ",\"height\":" + Num(height) +
                        ",\"colour\":" + Num(colour) + ",\"dirty\":[" + rectsJson + "]");
    // The rectangles and pixels are locals of this function, so a program that wants the frame
    // later has to copy it before on_paint returns.
    render->on_paint(render.Get(), NewBrowser(b), PET_VIEW, rects.size(), rects.data(), pixels.data(), width,
                     height);
}

} // namespace cefstub

using namespace cefstub;

extern "C" {

cef_browser_t* cef_browser_host_create_browser_sync(const cef_window_info_t* windowInfo, cef_client_t* client,
                                                    const cef_string_t* url, const cef_browser_settings_t*,
                                                    cef_dictionary_value_t* extra_info,
                                                    cef_request_context_t* request_context)
{
    // The references are taken over before the thread check, so the refused call below releases
    // them as well.
    THeld<cef_client_t> heldClient(client);
    THeld<cef_dictionary_value_t> extra(extra_info);
    THeld<cef_request_context_t> context(request_context);
    // A browser cannot be made at once from another thread, so the call is logged with result 0
    // and returns null without making one.
    if (!UiThread().IsCurrent()) {
        Record("create_browser_sync", "\"result\":0");
        return nullptr;
    }
    return CreateBrowser(windowInfo, std::move(heldClient), Utf8(url), std::move(extra), std::move(context),
                         false);
}

int cef_browser_host_create_browser(const cef_window_info_t* windowInfo, cef_client_t* client,
                                    const cef_string_t* url, const cef_browser_settings_t*,
                                    cef_dictionary_value_t* extra_info,
                                    cef_request_context_t* request_context)
{
    // The shared pointers let the const captures of the task below still be moved from when it
    // runs. If the task is not accepted, the references are released with it.
    auto heldClient = std::make_shared<THeld<cef_client_t>>(client);
    auto extra = std::make_shared<THeld<cef_dictionary_value_t>>(extra_info);
    auto context = std::make_shared<THeld<cef_request_context_t>>(request_context);
    cef_window_info_t info{};
    if (windowInfo) {
        info = *windowInfo;
        // The struct copy is shallow, so window_name would still point to the caller's text, which
        // may be gone when the task runs. CreateBrowser does not read it.
        info.window_name = {};
    }
    const std::string text = Utf8(url);
    return UiThread().Post([=] {
        // This runs after the program's call has returned, so the 1 it got says only that the task
        // was queued; the browser itself arrives through on_after_created.
        cef_browser_t* browser =
            CreateBrowser(&info, std::move(*heldClient), text, std::move(*extra), std::move(*context), false);
        // Nobody receives the pointer here, so the reference that CreateBrowser returned is
        // released. The registry keeps the browser alive.
        browser->base.release(&browser->base);
    })
               ? 1
               : 0;
}

// Gives the colour that Paint fills a frame with for this URL, so a caller can check pixels
// against it. A null URL is treated as an empty one.
uint32_t cefstub_paint_colour(const char* url)
{
    return PageColour(url ? url : "");
}

} // extern "C"
