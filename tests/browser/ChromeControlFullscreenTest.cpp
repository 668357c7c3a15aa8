// The browser element's keys, cursor changes, select-list popup and page
// fullscreen in a form of the real skin library, driven by the stand-in's
// page scripts: the fullscreen form and its control, leaving fullscreen
// through the page, the cursor table and its de-duplication, the popup frame
// of a select list, and real key presses from xdotool reaching the page (on
// an X server of their own, where no other test takes the focus).
#include "browser/ChromeControlFullscreen.h"

#include "ChromeControlView.h"
#include "StandInPageFixture.h"
#include "tests/ui/framework/PrivateDisplay.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/CursorTable.h"
#include "ui/gfx/images/Images.h"

#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

// An element that records the cursor changes left to it.
class TCursorRecordingControl : public TChromeControl
{
    QS_CLASS(TCursorRecordingControl, TChromeControl)
    using TChromeControl::TChromeControl;

    bool DoCursorChange(cef_cursor_handle_t cursor, cef_cursor_type_t type) override
    {
        Changes.push_back({cursor, type});
        return TChromeControl::DoCursorChange(cursor, type);
    }
    std::vector<std::pair<cef_cursor_handle_t, int>> Changes;
};

// Native cursor handles that no application cursor has.
constexpr cef_cursor_handle_t kForeignCursor = 0x7ff0001;

class ChromeControlFullscreenTest : public StandInPageFixture, public ::testing::WithParamInterface<bool>
{
protected:
    bool MultiThreadedLoop() const override { return GetParam(); }

    void SetUp() override
    {
        StandInPageFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A plain form, hidden until a test shows it.
        form_->SetFormState(fsHidden);
        form_->Name = u"Main";
        form_->SetWindowRect(TPoint{100, 50}, TPoint{500, 350}, true);
        form_->ApplyDPI(96, false);
        control_ = New<TCursorRecordingControl>(form_).release();
        control_->Name = u"Browser";
        control_->SetBounds(TRect{10, 20, 310, 220});
    }

    void TearDown() override
    {
        // The forms and their elements go before the library.
        if (Application)
            FinalizeApplication();
        StandInPageFixture::TearDown();
    }

    template <class F> bool PumpUntil(F done) { return RunUntil(done); }

    TBGRAColor ViewPixel(int x, int y) { return ViewPixelOf(control_, x, y); }

    // Shows the form, makes the browser and loads a page; answers its colour.
    TBGRAColor ShowPage(const char* url)
    {
        form_->ShowNormal();
        EXPECT_TRUE(control_->CreateBrowser());
        const TBGRAColor colour = LoadStandInPage(control_, url, "<p>page</p>");
        EXPECT_TRUE(PumpUntil([&] { return ViewPixel(150, 100) == colour; })) << url;
        return colour;
    }

    // Runs page-script lines in the main frame.
    void RunScript(const char16_t* code)
    {
        TIntf<ICefFrame> frame;
        control_->GetMainFrame(frame);
        ASSERT_TRUE(frame);
        frame->ExecuteJavaScript(code, u"about:blank", 0);
    }

    // The host calls of that name in the stand-in's log.
    static std::vector<std::string> Inputs(const std::string& call) { return HostCalls(EventLog(), call); }

    // The open forms with the fullscreen window flags.
    static int FullscreenForms()
    {
        int count = 0;
        for (TForm* form : Application->Forms)
            if (!form->Closed && form->GetWindowFlags() == kFullscreenFormWindowFlags)
                ++count;
        return count;
    }

    TCursorRecordingControl* control_ = nullptr;
};

} // namespace

TEST_P(ChromeControlFullscreenTest, FullscreenAskedTwiceOpensOneExpandedForm)
{
    ShowPage("https://video.example/direct");
    control_->SetFullscreen(true);
    TChromeControl::TFullscreenChromeForm* fullscreen = control_->FullscreenForm;
    ASSERT_NE(fullscreen, nullptr);
    control_->SetFullscreen(true);
    EXPECT_EQ(control_->FullscreenForm, fullscreen);
    EXPECT_EQ(1, FullscreenForms());

    EXPECT_EQ(fullscreen->GetWindowFlags(), 0x2000u);
    EXPECT_EQ(fullscreen->GetFrameMode(), 1);
    EXPECT_EQ(fullscreen->ParentForm, form_);
    EXPECT_EQ(fullscreen->FormState, fsExpanded);
    EXPECT_EQ(fullscreen->Name, u"FullscreenForm_Main");
    TChromeControl::TFullscreenChromeControl* target = fullscreen->FullscreenControl;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Name, u"FullscreenControl_Browser");
    EXPECT_EQ(target->Owner, control_);
    EXPECT_EQ(fullscreen->FocusedElement, target);
    EXPECT_EQ(control_->GetTarget(), target);
    EXPECT_EQ(target->Bounds, (TRect{0, 0, fullscreen->GetWidth(), fullscreen->GetHeight()}));
    EXPECT_TRUE(target->IsTabStop());
    EXPECT_FALSE(target->ReleasesFocusOnOutsideClick());

    // Leaving closes the form (freed by the forms pass later).
    control_->SetFullscreen(false);
    EXPECT_EQ(control_->FullscreenForm, nullptr);
    EXPECT_TRUE(fullscreen->Closed);
    EXPECT_EQ(target->Owner, nullptr);
    EXPECT_EQ(control_->GetTarget(), control_);
    EXPECT_EQ(0, FullscreenForms());
    EXPECT_FALSE(control_->CloseFullscreenForm());
}

TEST_P(ChromeControlFullscreenTest, PageFullscreenIsDrawnInItsFormAndLeftThroughThePage)
{
    const TBGRAColor page = ShowPage("https://video.example/");
    RunScript(u"document.documentElement.requestFullscreen()");
    ASSERT_TRUE(PumpUntil([&] { return control_->FullscreenForm != nullptr; }));
    TChromeControl::TFullscreenChromeForm* fullscreen = control_->FullscreenForm;
    TChromeControl::TFullscreenChromeControl* target = fullscreen->FullscreenControl;
    EXPECT_EQ(1, FullscreenForms());

    // The view takes the fullscreen control's size, and its frames are drawn
    // into the fullscreen form.
    ASSERT_TRUE(PumpUntil([&] {
        TCriticalSectionGuard guard(control_->Lock.get());
        return control_->ViewImage->Width() == target->GetWidth() && !control_->ResizePending;
    }));
    EXPECT_EQ(control_->ViewRect.width, target->GetWidth());
    fullscreen->Invalidate();
    fullscreen->UpdateWindow();
    EXPECT_EQ(fullscreen->Buffer->GetPixel(target->GetWidth() - 5, target->GetHeight() - 5), page);

    // Input of the fullscreen control reaches the page in its coordinates.
    ClearEventLog();
    target->MouseMove(TPoint{40, 30}, mbNone);
    ASSERT_EQ(Inputs("send_mouse_move_event").size(), 1u);
    EXPECT_NE(Inputs("send_mouse_move_event")[0].find("\"x\":40,\"y\":30"), std::string::npos)
        << Inputs("send_mouse_move_event")[0];

    // Escape in the fullscreen form leaves through the page; the form closes
    // when the page reports the change (and is freed by the forms pass).
    fullscreen->HandleKeyDown(kcEscape);
    ASSERT_TRUE(PumpUntil([&] { return control_->FullscreenForm == nullptr; }));
    EXPECT_EQ(1, CountInLog("document.exitFullscreen()"));
    EXPECT_EQ(1, CountInLog("\"fullscreen\":0"));
    EXPECT_EQ(0, FullscreenForms());
    EXPECT_EQ(control_->GetTarget(), control_);
    EXPECT_EQ(control_->ViewRect.width, 300);
}

TEST_P(ChromeControlFullscreenTest, MovesOfTheFormLeaveAndTheElementTakesTheFormAlong)
{
    ShowPage("https://video.example/move");
    RunScript(u"document.documentElement.requestFullscreen()");
    ASSERT_TRUE(PumpUntil([&] { return control_->FullscreenForm != nullptr; }));
    form_->WindowMoved(TPoint{120, 60}, TPoint{520, 360});
    ASSERT_TRUE(PumpUntil([&] { return control_->FullscreenForm == nullptr; }));
    EXPECT_EQ(0, FullscreenForms());

    RunScript(u"document.documentElement.requestFullscreen()");
    ASSERT_TRUE(PumpUntil([&] { return control_->FullscreenForm != nullptr; }));
    TChromeControl::TFullscreenChromeForm* fullscreen = control_->FullscreenForm;
    TChromeControl::TFullscreenChromeControl* target = fullscreen->FullscreenControl;
    Free(control_);
    control_ = nullptr;
    EXPECT_TRUE(fullscreen->Closed);
    EXPECT_EQ(target->Owner, nullptr);
    // Unlinked, the control is a plain element.
    target->MouseMove(TPoint{1, 1}, mbNone);
    target->Draw();
}

TEST_P(ChromeControlFullscreenTest, FullscreenIsRefusedForAShadowForm)
{
    log_->SetDebug(true);
    form_->SetFormState(fsShadowActVisible);
    control_->SetFullscreen(true);
    EXPECT_EQ(control_->FullscreenForm, nullptr);
    EXPECT_EQ(0, FullscreenForms());
    EXPECT_EQ(1, LoggedCount(ltDebug, "Fullscreen supports only non shadow form"));
    EXPECT_FALSE(control_->CloseFullscreenForm());
}

TEST_P(ChromeControlFullscreenTest, CursorChangesFollowTheTableOncePerChange)
{
    // The fallbacks of the browser's cursor types.
    const std::vector<std::pair<int32_t, TCursor>> table = {
        {37, crNone},    {39, crZoomIn},  {40, crZoomOut},  {41, crOpenHand}, {42, crClosedHand},
        {0, crNoChange}, {2, crNoChange}, {38, crNoChange}, {43, crNoChange},
    };
    for (const auto& [type, cursor] : table)
        EXPECT_EQ(cursor, BrowserCursorFallback(type)) << type;

    ShowPage("https://cursor.example/");
    const unsigned long ibeam = Application->Cursors().Entry(crIBeam).XCursor;
    ASSERT_NE(ibeam, 0u) << "the test display has the text cursor";
    // The application's cursor of the same native cursor wins over the type.
    RunScript((u"cefstub.setCursor(41, " + Utf8ToStr(std::to_string(ibeam)) + u")").c_str());
    ASSERT_TRUE(PumpUntil([] { return Application->PendingCursor() == crIBeam; }));
    // A foreign cursor of a type with a fallback shows the fallback.
    RunScript((u"cefstub.setCursor(39, " + Utf8ToStr(std::to_string(kForeignCursor)) + u")").c_str());
    ASSERT_TRUE(PumpUntil([] { return Application->PendingCursor() == crZoomIn; }));
    EXPECT_TRUE(control_->Changes.empty());

    // Neither: left to DoCursorChange, once for the same cursor twice.
    const std::u16string foreign =
        u"cefstub.setCursor(2, " + Utf8ToStr(std::to_string(kForeignCursor)) + u")";
    RunScript((foreign + u"\n" + foreign + u"\ndocument.title = \"cursors\"").c_str());
    ASSERT_TRUE(
        PumpUntil([&] { return CountInLog("\"title\":\"cursors\"") == 1 && !control_->Changes.empty(); }));
    ASSERT_TRUE(PumpUntil([] { return CountInLog("\"on_cursor_change\"") == 4; }));
    CEFMainThreadFireEvents();
    ASSERT_EQ(control_->Changes.size(), 1u);
    EXPECT_EQ(control_->Changes[0].first, kForeignCursor);
    EXPECT_EQ(control_->Changes[0].second, 2);
    EXPECT_EQ(Application->PendingCursor(), crZoomIn);
    EXPECT_EQ(0, CountInLog("\"handled\":1"));

    // Lines with arguments that are not numbers are not run.
    RunScript(u"cefstub.setCursor(37)\ncefstub.setCursor(37, x)\ncefstub.showSelectList(1, 2, 3)");
    ASSERT_TRUE(PumpUntil([] { return CountInLog("\"script_ignored\"") == 3; }));
    EXPECT_EQ(4, CountInLog("\"on_cursor_change\""));
    EXPECT_EQ(0, CountInLog("\"on_popup_show\""));

    // Nothing while the page is hidden.
    control_->PageHidden = true;
    RunScript(u"cefstub.setCursor(37, 5)\ndocument.title = \"hidden\"");
    ASSERT_TRUE(PumpUntil([] { return CountInLog("\"title\":\"hidden\"") == 1; }));
    CEFMainThreadFireEvents();
    EXPECT_EQ(Application->PendingCursor(), crZoomIn);
    EXPECT_EQ(control_->LastCursorType, 2);
}

TEST_P(ChromeControlFullscreenTest, SelectListPopupIsDrawnAtItsRectangleAndRemovedOnHide)
{
    const TBGRAColor page = ShowPage("https://select.example/");
    const TBGRAColor popup = 0xFF3366CCu;
    RunScript(u"cefstub.showSelectList(20, 10, 30, 15)");
    ASSERT_TRUE(PumpUntil([&] {
        TCriticalSectionGuard guard(control_->Lock.get());
        return control_->PopupShown && control_->PopupImage->Width() == 30;
    }));
    EXPECT_EQ(control_->PopupRect.x, 20);
    EXPECT_EQ(control_->PopupRect.height, 15);
    form_->Invalidate();
    form_->UpdateWindow();
    const TImage* buffer = form_->Buffer.get();
    EXPECT_EQ(buffer->GetPixel(10 + 20, 20 + 10), popup);
    EXPECT_EQ(buffer->GetPixel(10 + 49, 20 + 24), popup);
    EXPECT_EQ(buffer->GetPixel(10 + 50, 20 + 25), page);
    EXPECT_EQ(buffer->GetPixel(10 + 19, 20 + 10), page);

    RunScript(u"cefstub.hideSelectList()");
    ASSERT_TRUE(PumpUntil([&] {
        TCriticalSectionGuard guard(control_->Lock.get());
        return !control_->PopupShown;
    }));
    EXPECT_EQ(control_->PopupImage->Width(), 0);
    form_->Invalidate();
    form_->UpdateWindow();
    EXPECT_EQ(buffer->GetPixel(10 + 20, 20 + 10), page);
}

// Real key presses go through the X server's input focus, which other tests
// on a shared display may take at any time: the presses run in a child copy
// of the program on an X server of its own.
TEST_P(ChromeControlFullscreenTest, RealKeyPressesReachThePageWithTheirCodes)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const std::string loop = MultiThreadedLoop() ? "MultiThreaded" : "External";
    EXPECT_TRUE(RunChildOnPrivateDisplay("*ChromeControlFullscreenKeysChild.*" + loop));
}

namespace {

// The key checks of the child on its own display; nothing elsewhere.
class ChromeControlFullscreenKeysChild : public ChromeControlFullscreenTest
{
protected:
    void SetUp() override
    {
        if (!IsChild())
            GTEST_SKIP() << "runs on a private display only";
        ChromeControlFullscreenTest::SetUp();
    }
    void TearDown() override
    {
        if (IsChild())
            ChromeControlFullscreenTest::TearDown();
    }
};

} // namespace

TEST_P(ChromeControlFullscreenKeysChild, RealKeyPressesReachThePageWithTheirCodes)
{
    ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0);
    ShowPage("https://keys.example/");
    form_->SetFocusedElement(control_);
    GdkWindow* window = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        window = gtk_widget_get_window(GTK_WIDGET(form_->Window));
        return window && gdk_window_is_viewable(window);
    })) << "the window is not mapped";
    const std::string xid = std::to_string(gdk_x11_window_get_xid(window));
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + xid).c_str()), 0);
    ClearEventLog();
    ASSERT_EQ(std::system("xdotool key a ctrl+a Return"), 0);
    ASSERT_TRUE(PumpUntil([] { return Inputs("send_key_event").size() >= 8; }));
    const std::vector<std::string> keys = Inputs("send_key_event");
    auto has = [&](const std::string& text) {
        for (const std::string& key : keys)
            if (key.find(text) != std::string::npos)
                return true;
        return false;
    };
    // "a": raw key down and char with the character, then key up.
    EXPECT_TRUE(
        has("\"type\":0,\"modifiers\":0,\"windows_key_code\":65,\"native_key_code\":38,\"is_system_key\":0,"
            "\"character\":97,\"unmodified_character\":97"));
    EXPECT_TRUE(has("\"type\":3,\"modifiers\":0,\"windows_key_code\":65,\"native_key_code\":38"));
    EXPECT_TRUE(has("\"type\":2,\"modifiers\":0,\"windows_key_code\":65"));
    // Ctrl+A: character 1.
    EXPECT_TRUE(has("\"type\":3,\"modifiers\":4,\"windows_key_code\":65,\"native_key_code\":38,"
                    "\"is_system_key\":0,\"character\":1,\"unmodified_character\":97"));
    // The Control key itself.
    EXPECT_TRUE(has("\"windows_key_code\":17"));
    // Return: 13.
    EXPECT_TRUE(has("\"type\":3,\"modifiers\":0,\"windows_key_code\":13,\"native_key_code\":36,"
                    "\"is_system_key\":0,\"character\":13,\"unmodified_character\":13"));
    NotePassed();
}

INSTANTIATE_TEST_SUITE_P(Loops, ChromeControlFullscreenTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MultiThreaded") : std::string("External");
                         });

INSTANTIATE_TEST_SUITE_P(Loops, ChromeControlFullscreenKeysChild, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MultiThreaded") : std::string("External");
                         });
