// The page requests of the WebKit backend that need the program's answer:
// popups, select lists as popup frames, fullscreen, the file input,
// HTTP authentication, cursor changes and context menus.
#include "WebKitFixture.h"

#include <filesystem>
#include <fstream>
#include <gtk/gtk.h>
#include <unistd.h>

using namespace cefhost;

namespace {

// Each test drives the hooks page with script, mouse or keys and then waits for two traces: the
// callback recorded in State and, where the page reacts, the title its script sets. What the
// client replies is kept in Extras, so a test stores its reply through Answer before the action
// that triggers the question. Recorded events pile up over a test, which is why later steps
// compare counts or search from an index.
class CefWebKitHooks : public CefWebKit
{
protected:
    void SetUp() override
    {
        // Set ahead of the base SetUp, so the flag is already in place while that runs.
        WithExtras = true;
        CefWebKit::SetUp();
    }

    // Returns once the title, the load end and a first paint have all been seen, so that clicks at
    // fixed coordinates meet a page that is laid out. The function returns void because
    // ASSERT_TRUE needs that.
    void OpenHooksPage()
    {
        Open(ServerUrl("/page/hooks"));
        ASSERT_TRUE(Until(
            [&] { return Titled("Hooks page") && State.Find("on_load_end") >= 0 && !State.Paints.empty(); }));
    }

    // Takes a Windows virtual key code and sends the press and the release without a KEYEVENT_CHAR
    // between them, so this serves command keys rather than typed text. get_host hands over a
    // reference, which Drop gives back.
    void Key(int code)
    {
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_key_event_t key{};
        key.windows_key_code = code;
        for (cef_key_event_type_t type : {KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYUP}) {
            key.type = type;
            host->send_key_event(host, &key);
        }
        Drop(host);
    }

    void MoveTo(int x, int y)
    {
        cef_browser_host_t* host = Browser->get_host(Browser);
        cef_mouse_event_t at{x, y, 0};
        host->send_mouse_move_event(host, &at, 0);
        Drop(host);
    }

    // Changes the replies under the mutex that guards State, so a callback that takes the same
    // lock never sees a half-written set, such as a user name without its password.
    template <class F> void Answer(F&& set)
    {
        std::lock_guard lock(State.Mutex);
        set(Extras);
    }
};

TEST_F(CefWebKitHooks, WindowOpenAsksThePopupHandlerAndARefusedPopupMakesNothing)
{
    OpenHooksPage();
    const std::string plain = ServerUrl("/page/plain");
    Answer([](ExtraAnswers& x) { x.RefusePopups = true; });
    // window.open returns null to the script when the popup is refused, and the title carries that
    // result out of the page.
    Run("document.title = 'Refused ' + (window.open('" + plain + "') === null);");
    ASSERT_TRUE(Until([&] { return Titled("Refused true"); })) << Titles();
    EXPECT_GE(State.Find("on_before_popup", plain + " refused"), 0);
    // The one creation is the test's own browser; the refused popup added none.
    EXPECT_EQ(1, State.Count("on_after_created"));

    Answer([](ExtraAnswers& x) { x.RefusePopups = false; });
    Run("window.popup = window.open('" + plain + "'); document.title = 'Opened ' + (window.popup !== null);");
    ASSERT_TRUE(Until([&] { return State.Find("on_after_created", "popup") >= 0; }));
    ASSERT_TRUE(Until([&] { return Titled("Opened true"); })) << Titles();
    // The popup's own page loads in its view.
    ASSERT_TRUE(Until([&] { return Titled("Plain page"); })) << Titles();
    // The refused request was recorded too, so two requests in all leave one for the popup that
    // opened.
    EXPECT_EQ(1, State.Count("on_before_popup") - 1);
}

TEST_F(CefWebKitHooks, SelectListOpensAsPopupFrameWhereAClickChoosesAndEscapeCloses)
{
    OpenHooksPage();
    Click(60, 22);
    ASSERT_TRUE(Until([&] { return State.Find("popup_paint") >= 0; }));
    ASSERT_GE(State.Find("on_popup_show", "1"), 0);
    cef_rect_t rect{};
    {
        // The rectangle is copied out under the lock, and the block ends before the next click and
        // wait, which need the callbacks to go on.
        std::lock_guard lock(State.Mutex);
        rect = Extras.PopupRect;
        // Below the list, three rows, drawn at the view's scale.
        EXPECT_EQ(10, rect.x);
        EXPECT_GE(rect.y, 30);
        EXPECT_EQ(60, rect.height);
        EXPECT_EQ(static_cast<int>(rect.width * State.Scale), Extras.PopupWidth);
        EXPECT_EQ(static_cast<int>(rect.height * State.Scale), Extras.PopupHeight);
        // The selected first row is highlighted, the others not.
        const int w = Extras.PopupWidth;
        // Both samples lie five pixels from the right edge, at pixel rows 5 and 45. With a width
        // of 100 they are indexes 595 and 4595. Rows are 20 units high, so at scale 1 pixel row 45
        // is in the third list row and at scale 2 in the second, never in the highlighted first.
        EXPECT_NE(Extras.PopupPixels[static_cast<size_t>(5 * w + w - 5)],
                  Extras.PopupPixels[static_cast<size_t>(45 * w + w - 5)]);
    }
    // A click on the second row chooses it and closes the list.
    Click(rect.x + 20, rect.y + 30);
    ASSERT_TRUE(Until([&] { return Titled("Selected b"); })) << Titles();
    ASSERT_TRUE(Until([&] { return State.Find("on_popup_show", "0") >= 0; }));

    // Escape closes it again without a change; so does a click outside.
    const int paints = State.Count("popup_paint");
    // The first opening's paint is still in the record, so the wait is for a count above the
    // earlier one.
    Click(60, 22);
    ASSERT_TRUE(Until([&] { return State.Count("popup_paint") > paints; }));
    Key(0x28); // down: the third row
    Key(0x1B);
    // Each opening and each closing adds one event: the first list made 1 and 2, this one 3 and 4,
    // and the list closed by the outside click makes 5 and 6.
    ASSERT_TRUE(Until([&] { return State.Count("on_popup_show") == 4; }));
    Click(60, 22);
    ASSERT_TRUE(Until([&] { return State.Count("on_popup_show") == 5; }));
    Click(350, 250);
    ASSERT_TRUE(Until([&] { return State.Count("on_popup_show") == 6; }));
    // The second row's value must remain although the down key had moved on to the third row
    // before Escape.
    Run("document.title = 'Value ' + document.getElementById('list').value;");
    ASSERT_TRUE(Until([&] { return Titled("Value b"); })) << Titles();
}

TEST_F(CefWebKitHooks, FullscreenEnteredAndLeftByScript)
{
    OpenHooksPage();
    // The listener is added before the request, so the first change already reaches it.
    Run("document.addEventListener('fullscreenchange', function () {"
        "  document.title = 'Fullscreen ' + (document.fullscreenElement !== null); });"
        "document.documentElement.requestFullscreen();");
    ASSERT_TRUE(Until([&] { return State.Find("on_fullscreen_mode_change", "1") >= 0; }));
    ASSERT_TRUE(Until([&] { return Titled("Fullscreen true"); })) << Titles();
    Run("document.exitFullscreen();");
    ASSERT_TRUE(Until([&] { return State.Find("on_fullscreen_mode_change", "0") >= 0; }));
    ASSERT_TRUE(Until([&] { return Titled("Fullscreen false"); })) << Titles();
}

TEST_F(CefWebKitHooks, FileInputGivesItsPatternsAndTheChosenFileOrACancel)
{
    std::string folder = (std::filesystem::temp_directory_path() / "cefstub-files-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so the string must be writable
    // and is read only afterwards.
    ASSERT_NE(nullptr, mkdtemp(folder.data()));
    const std::string file = std::string(folder) + "/pick.txt";
    std::ofstream(file) << "text";
    OpenHooksPage();
    Answer([&](ExtraAnswers& x) { x.Files = {file}; });
    Click(60, 115);
    ASSERT_TRUE(Until([&] { return Titled("File pick.txt"); })) << Titles();
    // The recorded detail is the dialog mode followed by the input's accepted patterns.
    EXPECT_GE(State.Find("on_file_dialog", std::to_string(FILE_DIALOG_OPEN) + " .png .txt"), 0)
        << AllEvents();

    // An empty file list is the reply that cancels the dialog.
    Answer([](ExtraAnswers& x) { x.Files.clear(); });
    Click(60, 115);
    ASSERT_TRUE(Until([&] { return State.Count("on_file_dialog") == 2; }));
    ASSERT_TRUE(Until([&] { return Titled("File cancelled"); })) << Titles();
    std::filesystem::remove_all(folder);
}

TEST_F(CefWebKitHooks, BasicAuthenticationAsksForCredentialsAndACancelShowsTheRefusal)
{
    Open(ServerUrl("/page/plain"));
    ASSERT_TRUE(Until([&] { return State.Find("on_load_end") >= 0; }));
    // Cutting the 17 characters of scheme, host and colon leaves the port, for example 8080, which
    // the callback's detail must contain.
    const std::string port = ServerUrl("").substr(std::string("http://127.0.0.1:").size());
    Answer([](ExtraAnswers& x) { x.CancelAuth = true; });
    Load(ServerUrl("/basic"));
    ASSERT_TRUE(Until([&] { return State.Find("get_auth_credentials") >= 0; })) << AllEvents();
    ASSERT_TRUE(Until([&] { return Titled("Refused"); })) << AllEvents();
    EXPECT_GE(State.Find("get_auth_credentials", "127.0.0.1 " + port + " [Test realm] basic"), 0);

    Answer([](ExtraAnswers& x) {
        x.CancelAuth = false;
        x.User = "quarrow";
        x.Password = "open sesame";
    });
    Load(ServerUrl("/basic?again=1"));
    ASSERT_TRUE(Until([&] { return Titled("Authorized"); })) << Titles();
    // One question for the cancelled load and one for the accepted load; a repeated question after
    // the right credentials would make it three.
    EXPECT_EQ(2, State.Count("get_auth_credentials"));
}

TEST_F(CefWebKitHooks, RightClickGivesTheProgramTheContextMenuAndShowsNoMenuOfItsOwn)
{
    OpenHooksPage();
    const std::string page = ServerUrl("/page/hooks");
    // The page's ground: a page menu without edit commands.
    Click(350, 250, MBT_RIGHT);
    ASSERT_TRUE(Until([&] { return State.Find("on_before_context_menu") >= 0; }));
    EXPECT_GE(State.Find("on_before_context_menu", "type 1 edit 0 " + page + " items 0"), 0);
    // The text field: paste (16) and select all (64).
    Click(100, 175, MBT_RIGHT);
    ASSERT_TRUE(Until([&] { return State.Count("on_before_context_menu") == 2; }));
    // Type 33 is the page flag 1 plus the editable flag 32, and edit 80 is 16 plus 64.
    EXPECT_GE(State.Find("on_before_context_menu", "type 33 edit 80 " + page + " items 0"), 0);
    // No window of WebKit's own menu came up on the display.
    const auto toplevels = [] {
        int shown = 0;
        GList* all = gtk_window_list_toplevels();
        // GTK puts a menu inside a toplevel window of its own, so the window's child is what gets
        // tested. The list belongs to the caller and is freed below, while the widgets in it are
        // not.
        for (GList* it = all; it; it = it->next)
            if (GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(it->data))) &&
                gtk_widget_get_visible(GTK_WIDGET(it->data)))
                ++shown;
        g_list_free(all);
        return shown;
    };
    EXPECT_EQ(toplevels(), 0);
}

TEST_F(CefWebKitHooks, HoveringAPointerElementGivesTheHandCursorAndLeavingItTheDefault)
{
    OpenHooksPage();
    // Starting on the plain ground makes the move onto the element a real change of cursor.
    MoveTo(350, 250);
    MoveTo(250, 30);
    ASSERT_TRUE(Until([&] { return State.Find("on_cursor_change", std::to_string(CT_HAND)) >= 0; }));
    MoveTo(350, 250);
    ASSERT_TRUE(Until([&] {
        const int hand = State.Find("on_cursor_change", std::to_string(CT_HAND));
        // The search starts after the hand event, so a default cursor reported before the hovering
        // does not count as the one for leaving.
        return State.Find("on_cursor_change", std::to_string(CT_POINTER), hand + 1) >= 0;
    }));
}

} // namespace
