// The fixture of the WebKit backend's tests: the stand-in started with the
// backend and the external pump, one windowless browser of the conformance
// host's client (optionally extended), and the host's calls the tests use.
#pragma once

#include "WebKitTestClient.h"
#include "WebKitTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace cefhost {

// B, G, R, A in memory, read as one little-endian value.
constexpr uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return b | (g << 8) | (r << 16) | (static_cast<uint32_t>(a) << 24);
}

class CefWebKit : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("CEFSTUB_BACKEND", "webkit", 1);
        cef_settings_t settings{};
        settings.size = sizeof(settings);
        settings.windowless_rendering_enabled = 1;
        settings.external_message_pump = 1;
        App = new PumpApp;
        ASSERT_EQ(1, CEFHOST_CALL(cef_initialize, nullptr, &settings, App->Give(), nullptr));
        ASSERT_TRUE(App->Handler->Initialized.Wait(true));
    }

    void TearDown() override
    {
        if (Browser) {
            cef_browser_host_t* host = Browser->get_host(Browser);
            host->close_browser(host, 0);
            Drop(host);
            EXPECT_TRUE(State.Until([&] { return State.Find("on_before_close") >= 0; }));
            for (cef_browser_t* b : State.Browsers)
                Drop(b);
            Drop(Browser);
        }
        CEFHOST_CALL(cef_shutdown);
        EXPECT_EQ(0, HeldReferences());
        EXPECT_EQ(0, LiveObjects());
        if (TheClient)
            Release(TheClient);
        App->Release();
        EXPECT_EQ(0, HostLive);
        Entry<void (*)()>("cefstub_clear_event_log")();
        unsetenv("CEFSTUB_BACKEND");
    }

    void Open(const std::string& url)
    {
        State.View = {0, 0, 400, 300};
        State.Scale = OpenScale;
        TheClient = NewClient(&State);
        // The client the browser gets: the conformance host's, or that one
        // with the page requests the WebKit backend adds.
        cef_client_t* given = Give(TheClient);
        if (WithExtras) {
            Release(TheClient);
            given = NewExtendedClient(TheClient, &State, &Extras);
        }
        cef_window_info_t info{};
        info.windowless_rendering_enabled = 1;
        cef_browser_settings_t settings{};
        settings.size = sizeof(settings);
        cef_string_t text = Text(url);
        Browser = CEFHOST_CALL(cef_browser_host_create_browser_sync, &info, given, &text, &settings, nullptr,
                               nullptr);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        ASSERT_NE(nullptr, Browser);
    }

    bool Until(const std::function<bool()>& pred) { return State.Until(pred); }

    // Opens the page, waits for it to load and paint, and gives the view the
    // keyboard focus.
    void OpenFocused(const std::string& url)
    {
        Open(url);
        ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0 && !State.Paints.empty(); }));
        cef_browser_host_t* host = Browser->get_host(Browser);
        host->set_focus(host, 1);
        Drop(host);
    }

    bool Titled(const std::string& title) { return State.Find("on_title_change", title) >= 0; }

    // The titles seen, for failure messages.
    std::string Titles()
    {
        std::string list;
        for (const Event& e : State.Events())
            if (e.Name == "on_title_change")
                list += "[" + e.Detail + "] ";
        return list;
    }

    // Every event seen but frames, for failure messages.
    std::string AllEvents()
    {
        std::string list;
        for (const Event& e : State.Events())
            if (e.Name != "on_paint")
                list += e.Name + "[" + e.Detail + "] ";
        return list;
    }

    void Run(const std::string& code)
    {
        cef_frame_t* frame = Browser->get_main_frame(Browser);
        cef_string_t text = Text(code);
        cef_string_t none{};
        frame->execute_java_script(frame, &text, &none, 1);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        Drop(frame);
    }

    void Load(const std::string& url)
    {
        cef_frame_t* frame = Browser->get_main_frame(Browser);
        cef_string_t text = Text(url);
        frame->load_url(frame, &text);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        Drop(frame);
    }

    // The page's text as get_text gives it.
    std::string PageText()
    {
        const int before = State.Count("text");
        cef_frame_t* frame = Browser->get_main_frame(Browser);
        frame->get_text(frame, NewVisitor(&State, "text"));
        Drop(frame);
        EXPECT_TRUE(Until([&] { return State.Count("text") > before; }));
        std::lock_guard lock(State.Mutex);
        return State.VisitedText;
    }

    void Click(int x, int y, cef_mouse_button_type_t button = MBT_LEFT)
    {
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_mouse_event_t at{x, y, 0};
        host->send_mouse_move_event(host, &at, 0);
        host->send_mouse_click_event(host, &at, button, 0, 1);
        host->send_mouse_click_event(host, &at, button, 1, 1);
        Drop(host);
    }

    void Type(char16 ch)
    {
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_key_event_t key{};
        key.windows_key_code = ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
        key.character = key.unmodified_character = ch;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_CHAR, KEYEVENT_KEYUP}) {
            key.type = type;
            host->send_key_event(host, &key);
        }
        Drop(host);
    }

    // Answers the dialog held first and forgets it.
    void Answer(int success, const std::string& input)
    {
        cef_jsdialog_callback_t* callback = nullptr;
        {
            std::lock_guard lock(State.Mutex);
            callback = State.HeldDialogs.front();
            State.HeldDialogs.erase(State.HeldDialogs.begin());
        }
        cef_string_t text = Text(input);
        callback->cont(callback, success, &text);
        CEFHOST_CALL(cef_string_utf16_clear, &text);
        Drop(callback);
    }

    // A key's press and release without a character.
    void Press(int code, uint32 modifiers = 0)
    {
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_key_event_t key{};
        key.windows_key_code = code;
        key.modifiers = modifiers;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP}) {
            key.type = type;
            host->send_key_event(host, &key);
        }
        Drop(host);
    }

    // The title told last; under the state's lock (inside Until).
    std::string LastTitle()
    {
        int last = -1;
        for (int i = State.Find("on_title_change"); i >= 0; i = State.Find("on_title_change", "", i + 1))
            last = i;
        return last < 0 ? std::string() : State.At(last).Detail;
    }

    bool WithExtras = false;
    // The device scale the browser opens with.
    float OpenScale = 1;
    ExtraAnswers Extras;
    PumpApp* App = nullptr;
    ClientState State{true};
    Client* TheClient = nullptr;
    cef_browser_t* Browser = nullptr;
};

struct CookieDone : THost<CookieDone, cef_set_cookie_callback_t>
{
    Signal Done;
    std::atomic<int> Success{-1};
    CookieDone()
    {
        C.on_complete = [](cef_set_cookie_callback_t* self, int success) {
            Of(self)->Success = success;
            Of(self)->Done.Set();
        };
    }
};

struct CookieNames : THost<CookieNames, cef_cookie_visitor_t>
{
    // Where the visits go, and what is told when the library lets go.
    static inline std::vector<std::string>* Names = nullptr;
    static inline Signal* Released = nullptr;
    CookieNames()
    {
        C.visit = [](cef_cookie_visitor_t*, const cef_cookie_t* cookie, int, int, int*) {
            Names->push_back(Utf8(&cookie->name) + "=" + Utf8(&cookie->value) +
                             (cookie->httponly ? " httponly" : ""));
            return 1;
        };
    }
    ~CookieNames()
    {
        if (Released)
            Released->Set();
    }

    // The cookies the manager holds for the address, as "name=value" with
    // " httponly" where set, in the order visited; empty when the visit
    // could not start.
    static std::vector<std::string> Visit(cef_cookie_manager_t* manager, const cef_string_t* where)
    {
        Signal released;
        std::vector<std::string> seen;
        Released = &released;
        Names = &seen;
        auto* names = new CookieNames;
        const bool started = manager->visit_url_cookies(manager, where, 1, names->Give()) == 1;
        names->Release();
        const bool ended = released.Wait(true);
        Released = nullptr;
        Names = nullptr;
        EXPECT_TRUE(started);
        EXPECT_TRUE(ended);
        return seen;
    }
};

} // namespace cefhost
