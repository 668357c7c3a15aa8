/*
 * Builds a client that stands between the browser and an inner client: some handler calls are
 * passed on, and the rest are recorded as events or answered from values the test has set.
 * NewExtendedClient ties the parts together; each handler getter of Extended then wraps the inner
 * handler in an Over, returns it as it is, or gives out a handler of its own. They share one
 * ClientState and one ExtraAnswers by plain pointer, so both must outlive the client, and the
 * answers are accessed under the state's mutex. A handler slot that does not pass its call on
 * drops the reference-counted arguments itself.
 */
#include "WebKitTestClient.h"

namespace cefhost {

namespace {

// A handler S over the inner client's handler of the same kind: the slots
// the inner one fills are forwarded, the others are this one's own.
template <class S> struct Over : THost<Over<S>, S>
{
    // Owned: it takes over the reference the inner client's getter returned, and the destructor
    // gives it back.
    S* Inner = nullptr;
    ClientState* State = nullptr;
    ExtraAnswers* Answers = nullptr;
    ~Over()
    {
        if (Inner)
            Inner->base.release(&Inner->base);
    }
    // Gets from the C struct the library passes to the object around it. The callbacks are plain
    // functions that capture nothing, so this is how they reach Inner, State and Answers.
    static Over* From(S* self) { return THost<Over<S>, S>::Of(self); }
};

// Forwards slot `field` to the inner handler.
#define CEFHOST_FORWARD(field)                                                                               \
    if (h->Inner->field)                                                                                     \
        h->C.field = [](auto* self, auto... args) {                                                          \
            auto* in = Over<std::remove_pointer_t<decltype(self)>>::From(self)->Inner;                       \
            return in->field(in, args...);                                                                   \
        };

// Takes over the caller's reference to inner, which must not be null because CEFHOST_FORWARD reads
// its slots. The new object's first reference goes to whoever receives &h->C, so the builders
// below do not call Give.
template <class S> Over<S>* NewOver(S* inner, ClientState* state, ExtraAnswers* answers)
{
    auto* h = new Over<S>;
    h->Inner = inner;
    h->State = state;
    h->Answers = answers;
    return h;
}

cef_life_span_handler_t* OverLifeSpan(cef_life_span_handler_t* inner, ClientState* s, ExtraAnswers* x)
{
    auto* h = NewOver(inner, s, x);
    // A slot the inner handler leaves null is not touched here either. The macro needs the wrapper
    // to be named h, and the arguments travel on with their references, so a forwarded slot must
    // not drop them.
    CEFHOST_FORWARD(on_after_created)
    CEFHOST_FORWARD(do_close)
    CEFHOST_FORWARD(on_before_close)
    h->C.on_before_popup =
        [](cef_life_span_handler_t* self, cef_browser_t* browser, cef_frame_t* frame, const cef_string_t* url,
           const cef_string_t* name, cef_window_open_disposition_t disposition, int gesture,
           const cef_popup_features_t* features, cef_window_info_t* info, cef_client_t** client,
           cef_browser_settings_t* settings, cef_dictionary_value_t** extra, int* noScript) {
            auto* o = Over<cef_life_span_handler_t>::From(self);
            bool refuse = false;
            {
                // The flag is copied so that neither the recording nor the inner handler's call
                // runs with the mutex held.
                std::lock_guard lock(o->State->Mutex);
                refuse = o->Answers->RefusePopups;
            }
            if (refuse) {
                o->State->Add("on_before_popup", Utf8(url) + " refused");
                // A refusal ends the call here, so both references are dropped, and 1 tells the
                // library not to create the popup. On the other path they go on to the inner
                // handler.
                Drop(browser);
                Drop(frame);
                return 1;
            }
            return o->Inner->on_before_popup(o->Inner, browser, frame, url, name, disposition, gesture,
                                             features, info, client, settings, extra, noScript);
        };
    return &h->C;
}

cef_display_handler_t* OverDisplay(cef_display_handler_t* inner, ClientState* s, ExtraAnswers* x)
{
    auto* h = NewOver(inner, s, x);
    CEFHOST_FORWARD(on_address_change)
    CEFHOST_FORWARD(on_title_change)
    CEFHOST_FORWARD(on_console_message)
    CEFHOST_FORWARD(on_fullscreen_mode_change)
    h->C.on_cursor_change = [](cef_display_handler_t* self, cef_browser_t* browser, cef_cursor_handle_t,
                               cef_cursor_type_t type, const cef_cursor_info_t*) {
        // The cursor is recorded as its enum number alone; returning 0 leaves the change to the
        // library's default handling.
        Over<cef_display_handler_t>::From(self)->State->Add("on_cursor_change", std::to_string(type));
        Drop(browser);
        return 0;
    };
    return &h->C;
}

cef_render_handler_t* OverRender(cef_render_handler_t* inner, ClientState* s, ExtraAnswers* x)
{
    auto* h = NewOver(inner, s, x);
    CEFHOST_FORWARD(get_view_rect)
    CEFHOST_FORWARD(get_screen_info)
    h->C.on_paint = [](cef_render_handler_t* self, cef_browser_t* browser, cef_paint_element_type_t type,
                       size_t count, const cef_rect_t* rects, const void* buffer, int width, int height) {
        auto* o = Over<cef_render_handler_t>::From(self);
        // View frames take the inner handler's path, browser reference included, so only popup
        // frames reach the code below.
        if (type == PET_VIEW)
            return o->Inner->on_paint(o->Inner, browser, type, count, rects, buffer, width, height);
        {
            std::lock_guard lock(o->State->Mutex);
            const auto* pixels = static_cast<const uint32_t*>(buffer);
            // Copied so that a test can read the frame after the callback has returned. Rows
            // follow each other, so the pixel at (x, y) is entry y * width + x: a 100 by 20 frame
            // gives 2000 entries, with (3, 2) at 203. The cast makes the product a size_t and not
            // an int.
            o->Answers->PopupPixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
            o->Answers->PopupWidth = width;
            o->Answers->PopupHeight = height;
        }
        // Added only after the pixels and the size are stored, so a test that waits for this event
        // finds the frame already there.
        o->State->Add("popup_paint", std::to_string(width) + "x" + std::to_string(height));
        Drop(browser);
    };
    h->C.on_popup_show = [](cef_render_handler_t* self, cef_browser_t* browser, int show) {
        Over<cef_render_handler_t>::From(self)->State->Add("on_popup_show", std::to_string(show));
        Drop(browser);
    };
    h->C.on_popup_size = [](cef_render_handler_t* self, cef_browser_t* browser, const cef_rect_t* rect) {
        auto* o = Over<cef_render_handler_t>::From(self);
        {
            // The same order as in on_paint: first the rectangle, then the event. A popup of 100
            // by 50 at 10, 20 is recorded as "10,20 100x50".
            std::lock_guard lock(o->State->Mutex);
            o->Answers->PopupRect = *rect;
        }
        o->State->Add("on_popup_size", std::to_string(rect->x) + "," + std::to_string(rect->y) + " " +
                                           std::to_string(rect->width) + "x" + std::to_string(rect->height));
        Drop(browser);
    };
    return &h->C;
}

cef_request_handler_t* OverRequest(cef_request_handler_t* inner, ClientState* s, ExtraAnswers* x)
{
    auto* h = NewOver(inner, s, x);
    CEFHOST_FORWARD(on_before_browse)
    CEFHOST_FORWARD(get_resource_request_handler)
    // Answered at once from the answers set.
    h->C.get_auth_credentials = [](cef_request_handler_t* self, cef_browser_t* browser, const cef_string_t*,
                                   int proxy, const cef_string_t* host, int port, const cef_string_t* realm,
                                   const cef_string_t* scheme, cef_auth_callback_t* callback) {
        auto* o = Over<cef_request_handler_t>::From(self);
        // Host localhost, port 8080, realm area and scheme basic are recorded as "localhost 8080
        // [area] basic", with " proxy" added when a proxy asks.
        o->State->Add("get_auth_credentials", Utf8(host) + " " + std::to_string(port) + " [" + Utf8(realm) +
                                                  "] " + Utf8(scheme) + (proxy ? " proxy" : ""));
        // A copy taken under the lock gives one consistent set of cancel flag, user and password,
        // and lets the callback run with the mutex free.
        ExtraAnswers answers;
        {
            std::lock_guard lock(o->State->Mutex);
            answers = *o->Answers;
        }
        // Either cancel or cont is called, before the method returns. The two strings belong to
        // this method, so they are cleared once cont is back.
        if (answers.CancelAuth) {
            callback->cancel(callback);
        } else {
            cef_string_t user = Text(answers.User);
            cef_string_t password = Text(answers.Password);
            callback->cont(callback, &user, &password);
            CEFHOST_CALL(cef_string_utf16_clear, &user);
            CEFHOST_CALL(cef_string_utf16_clear, &password);
        }
        Drop(callback);
        Drop(browser);
        return 1;
    };
    return &h->C;
}

// Serves file dialogs from Answers->Files with nothing shown: the request is recorded, the files
// are turned into a string list, and the callback is run before on_file_dialog returns.
struct Dialog : THost<Dialog, cef_dialog_handler_t>
{
    ClientState* State = nullptr;
    ExtraAnswers* Answers = nullptr;
    Dialog()
    {
        C.on_file_dialog = [](cef_dialog_handler_t* self, cef_browser_t* browser, cef_file_dialog_mode_t mode,
                              const cef_string_t*, const cef_string_t*, cef_string_list_t filters,
                              cef_file_dialog_callback_t* callback) {
            Dialog* d = Of(self);
            std::string list;
            for (size_t i = 0, n = CEFHOST_CALL(cef_string_list_size, filters); i < n; ++i) {
                cef_string_t item{};
                CEFHOST_CALL(cef_string_list_value, filters, i, &item);
                list += " " + Utf8(&item);
                CEFHOST_CALL(cef_string_utf16_clear, &item);
            }
            d->State->Add("on_file_dialog", std::to_string(mode) + list);
            std::vector<std::string> files;
            {
                std::lock_guard lock(d->State->Mutex);
                files = d->Answers->Files;
            }
            // With no files set the callback gets an empty list, not null. Appending copies the
            // text, so it can be cleared at once; the list stays this method's own and is freed
            // after cont.
            cef_string_list_t chosen = CEFHOST_CALL(cef_string_list_alloc);
            for (const std::string& f : files) {
                cef_string_t text = Text(f);
                CEFHOST_CALL(cef_string_list_append, chosen, &text);
                CEFHOST_CALL(cef_string_utf16_clear, &text);
            }
            callback->cont(callback, chosen);
            CEFHOST_CALL(cef_string_list_free, chosen);
            Drop(callback);
            Drop(browser);
            // Returning 1 keeps the library from opening a dialog of its own.
            return 1;
        };
    }
};

// Records the key events before and after the page (handling none).
struct Keys : THost<Keys, cef_keyboard_handler_t>
{
    ClientState* State = nullptr;
    Keys()
    {
        C.on_pre_key_event = [](cef_keyboard_handler_t* self, cef_browser_t* browser,
                                const cef_key_event_t* e, cef_event_handle_t, int*) {
            // Event type and key code are written as numbers: a raw key down with code 65 reads "0
            // 65".
            Of(self)->State->Add("on_pre_key_event",
                                 std::to_string(e->type) + " " + std::to_string(e->windows_key_code));
            Drop(browser);
            // 0 marks the key as not handled, so it still goes on to the page.
            return 0;
        };
        C.on_key_event = [](cef_keyboard_handler_t* self, cef_browser_t* browser, const cef_key_event_t* e,
                            cef_event_handle_t) {
            Of(self)->State->Add("on_key_event",
                                 std::to_string(e->type) + " " + std::to_string(e->windows_key_code));
            Drop(browser);
            return 0;
        };
    }
};

// Records each context menu the page asks for: its type and edit-state
// flags, the page address and the items of the model it came with.
struct Menus : THost<Menus, cef_context_menu_handler_t>
{
    ClientState* State = nullptr;
    Menus()
    {
        C.on_before_context_menu = [](cef_context_menu_handler_t* self, cef_browser_t* browser,
                                      cef_frame_t* frame, cef_context_menu_params_t* params,
                                      cef_menu_model_t* model) {
            // The values are read before the references are dropped below. The page address comes
            // as a string the caller has to free, hence TakeUserFree. The model is only counted,
            // so the menu stays as it came.
            Of(self)->State->Add("on_before_context_menu",
                                 "type " + std::to_string(params->get_type_flags(params)) + " edit " +
                                     std::to_string(params->get_edit_state_flags(params)) + " " +
                                     TakeUserFree(params->get_page_url(params)) + " items " +
                                     std::to_string(model->get_count(model)));
            Drop(params);
            Drop(model);
            Drop(frame);
            Drop(browser);
        };
    }
};

// The client handed to the browser. Its Over wrappers are made anew on each getter call and so
// keep nothing between calls; the dialog, keyboard and menu handlers are made once, and each
// getter call gives out a further reference.
struct Extended : THost<Extended, cef_client_t>
{
    Client* Inner = nullptr;
    // The same client as Inner, in the form its getters are called through; the two pointers share
    // one counted reference.
    cef_client_t* InnerC = nullptr;
    ClientState* State = nullptr;
    ExtraAnswers* Answers = nullptr;
    // Each of these three starts with a reference held by this client, which the destructor
    // releases.
    Dialog* Dialogs = new Dialog;
    Keys* Keyboard = new Keys;
    Menus* ContextMenus = new Menus;

    Extended()
    {
        C.get_context_menu_handler = [](cef_client_t* self) { return Of(self)->ContextMenus->Give(); };
        C.get_keyboard_handler = [](cef_client_t* self) { return Of(self)->Keyboard->Give(); };
        C.get_life_span_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            // The reference the inner getter returns passes straight into the wrapper, so nothing
            // is dropped here.
            return OverLifeSpan(e->InnerC->get_life_span_handler(e->InnerC), e->State, e->Answers);
        };
        C.get_display_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            return OverDisplay(e->InnerC->get_display_handler(e->InnerC), e->State, e->Answers);
        };
        C.get_render_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            return OverRender(e->InnerC->get_render_handler(e->InnerC), e->State, e->Answers);
        };
        C.get_request_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            return OverRequest(e->InnerC->get_request_handler(e->InnerC), e->State, e->Answers);
        };
        // Load events and script dialogs get nothing added, so the inner client's handlers are
        // returned unwrapped.
        C.get_load_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            return e->InnerC->get_load_handler(e->InnerC);
        };
        C.get_jsdialog_handler = [](cef_client_t* self) {
            Extended* e = Of(self);
            return e->InnerC->get_jsdialog_handler(e->InnerC);
        };
        C.get_dialog_handler = [](cef_client_t* self) { return Of(self)->Dialogs->Give(); };
    }
    ~Extended()
    {
        Dialogs->Release();
        Keyboard->Release();
        ContextMenus->Release();
        // The qualified name is needed: a plain Release would find the member function this class
        // inherits, not the one that takes a Client.
        cefhost::Release(Inner);
    }
};

} // namespace

// The caller keeps its own reference to inner and still has to release it, as the fixture does in
// TearDown. The result carries its first reference, which passes to the caller; Open hands it on
// to the browser.
cef_client_t* NewExtendedClient(Client* inner, ClientState* state, ExtraAnswers* answers)
{
    auto* e = new Extended;
    e->InnerC = Give(inner);
    e->Inner = inner;
    // Give took one reference for the pointer kept; Release in the
    // destructor gives it back.
    e->State = state;
    e->Answers = answers;
    // Extended creates these handlers without their state. They use it unchecked, so it has to be
    // in place before the client is returned.
    e->Dialogs->State = state;
    e->Dialogs->Answers = answers;
    e->Keyboard->State = state;
    e->ContextMenus->State = state;
    return &e->C;
}

} // namespace cefhost

#undef CEFHOST_FORWARD
