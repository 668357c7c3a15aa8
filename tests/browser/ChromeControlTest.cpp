// The browser element in a real form on the test display, against the
// browser-library stand-in: creation, geometry, frames in the back buffer,
// popups, mouse, keys, focus, the hidden page and the detach that releases
// a browser thread waiting for the main thread.
#include "browser/ChromeControl.h"
#include "CEFTestSupport.h"
#include "ChromeControlView.h"
#include "browser/CEFRecords.h"
#include "tests/ui/framework/FormTestEnvironment.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace qs_test;

namespace {

constexpr TBGRAColor kFormBack = 0xFF336699u;

// An element whose right clicks go to the page when the test says so.
class TRightClickControl : public TChromeControl
{
    QS_CLASS(TRightClickControl, TChromeControl)
    using TChromeControl::TChromeControl;

    bool PassRightClickToPage() override { return PassRight; }
    bool PassRight = false;
};

class ChromeControlTest : public TCefStartedTest
{
protected:
    void SetUp() override
    {
        environment_.Start();
        environment_.Skin->BackgroundColor = kFormBack;
        TTestOptions options;
        options.UsesScreenResolution = true;
        app_ = CreateApplication<TFormTestApplication>(options);
        TCefStartedTest::SetUp();
        if (HasFatalFailure())
            return;
        form_ = New<TForm>(kSharedFormSkin, nullptr).release();
        const TPoint size{400, 300};
        form_->SetWindowPlacement(nullptr, &size);
        form_->ApplyDPI(96, false);
        control_ = New<TRightClickControl>(form_).release();
        control_->SetBounds(TRect{10, 20, 310, 220});
    }

    void TearDown() override
    {
        // The forms and their elements go first; each element closes its
        // browser while the library is still there.
        if (Application)
            FinalizeApplication();
        TCefStartedTest::TearDown();
        environment_.Stop();
    }

    // The library's work and the browser main-thread events.
    template <class F> bool PumpUntil(F done) { return LoopUntil(done, CEFMainThreadFireEvents); }

    TBGRAColor ViewPixel(int x, int y) { return ViewPixelOf(control_, x, y); }

    // Loads a page of the stand-in and waits until its frame is in the view
    // image; answers the page's colour.
    TBGRAColor ShowPage(const char* url, const char* html)
    {
        const TBGRAColor colour = LoadStandInPage(control_, url, html);
        EXPECT_TRUE(PumpUntil([&] { return ViewPixel(150, 100) == colour; })) << url;
        return colour;
    }

    void PaintForm()
    {
        form_->Invalidate();
        form_->UpdateWindow();
    }

    // The host calls of that name in the stand-in's log.
    static std::vector<std::string> Inputs(const std::string& call) { return HostCalls(EventLog(), call); }

    TFormTestEnvironment environment_;
    TFormTestApplication* app_ = nullptr;
    TForm* form_ = nullptr;
    TRightClickControl* control_ = nullptr;
};

// The tests that need a browser thread of their own.
class ChromeControlThreadTest : public ChromeControlTest
{
};

} // namespace

TEST_P(ChromeControlTest, CreatesOneWindowlessBrowserUnderItsHostWindow)
{
    ASSERT_NE(control_->HostWindowXid, 0u);
    ASSERT_TRUE(control_->CreateBrowser());
    ASSERT_TRUE(control_->ChromiumClient->Browser);
    EXPECT_FALSE(control_->CreateBrowser()) << "a second call makes nothing";
    EXPECT_EQ(CountEvents("create_browser"), 1);
    EXPECT_NE(
        EventLog().find("\"windowless\":1,\"parent_window\":" + std::to_string(control_->HostWindowXid)),
        std::string::npos);

    // Every new browser, popups too, gets the same window info and an
    // opaque white background.
    for (bool popup : {false, true}) {
        TOwned<TCefWindowInfoWrap> info = TCefWindowInfoWrap::Create();
        TOwned<TCefBrowserSettingsWrap> settings = TCefBrowserSettingsWrap::Create();
        TIntf<ICefRequestContext> context;
        control_->DoBeforePopup(control_->ChromiumClient.get(), popup, info.get(), settings.get(), context);
        EXPECT_EQ(info->Record()->windowless_rendering_enabled, 1);
        EXPECT_EQ(info->Record()->parent_window, control_->HostWindowXid);
        EXPECT_EQ(settings->Record()->background_color, 0xFFFFFFFFu);
    }
}

TEST_P(ChromeControlTest, GeometryIsAnnouncedInViewUnits)
{
    ASSERT_TRUE(control_->CreateBrowser());
    EXPECT_EQ(control_->ViewRect.width, 300);
    EXPECT_EQ(control_->ViewRect.height, 200);
    ASSERT_TRUE(PumpUntil([] { return CountEvents("paint") > 0; }));
    EXPECT_NE(EventLog().find("\"width\":300,\"height\":200"), std::string::npos);

    // A 0-wide element is announced as 4 wide; the browser paints that.
    ClearEventLog();
    control_->SetBounds(TRect{10, 20, 10, 220});
    EXPECT_EQ(control_->ViewRect.width, 4);
    EXPECT_EQ(Inputs("was_resized").size(), 1u);
    ASSERT_TRUE(PumpUntil([] { return CountEvents("paint") > 0; }));
    EXPECT_NE(EventLog().find("\"width\":4,\"height\":200"), std::string::npos);

    // At 144 dpi the view shrinks to 96-dpi units (rounded up) and the
    // browser is told the scale; screen points come back in pixels.
    control_->SetBounds(TRect{10, 20, 311, 220});
    form_->ApplyDPI(144, false);
    const TRect b = control_->Bounds;
    EXPECT_EQ(control_->ViewRect.width,
              (b.Right - b.Left) * 96 / 144 + ((b.Right - b.Left) * 96 % 144 ? 1 : 0));
    EXPECT_FLOAT_EQ(control_->ScreenInfo.device_scale_factor, 1.5f);
    EXPECT_EQ(control_->ScreenInfo.depth, 24);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(control_->DoGetScreenPoint(nullptr, nullptr, 7, 10, x, y));
    EXPECT_EQ(x, form_->Left + 10);
    EXPECT_EQ(y, form_->Top + 15);

    // A move of the form only tells the browser that a move started.
    ClearEventLog();
    control_->FormMoved();
    EXPECT_EQ(Inputs("notify_move_or_resize_started").size(), 1u);
    EXPECT_TRUE(Inputs("was_resized").empty());
}

TEST_P(ChromeControlTest, FramesAreCopiedOrBlendedIntoTheBackBuffer)
{
    form_->ShowNormal();
    ASSERT_TRUE(control_->CreateBrowser());
    const TBGRAColor page = ShowPage("https://opaque.example/", "<p>opaque</p>");
    PaintForm();
    const TImage* buffer = form_->Buffer.get();
    EXPECT_EQ(buffer->GetPixel(10, 20), page);
    EXPECT_EQ(buffer->GetPixel(309, 219), page);
    EXPECT_EQ(buffer->GetPixel(9, 20), kFormBack) << "outside the element";
    EXPECT_EQ(buffer->GetPixel(310, 219), kFormBack);

    // One transparent tested corner: the frame is blended and the form
    // shows through that pixel.
    const TBGRAColor corner =
        ShowPage("https://corner.example/", "<!-- paint: transparent-corner -->\n<p>corner</p>");
    PaintForm();
    EXPECT_EQ(buffer->GetPixel(309, 219), kFormBack);
    EXPECT_EQ(buffer->GetPixel(160, 120), corner);

    // Copied unblended, the transparent pixel would replace the form's.
    control_->CheckOpaque = false;
    PaintForm();
    EXPECT_EQ(buffer->GetPixel(309, 219), kFormBack) << "blending stays on without the test";
}

TEST_P(ChromeControlTest, PopupIsDrawnAtItsRectangleUntilHidden)
{
    form_->ShowNormal();
    ASSERT_TRUE(control_->CreateBrowser());
    const TBGRAColor page = ShowPage("https://select.example/", "<p>select</p>");

    const TBGRAColor popup = 0xFF10C020u;
    std::vector<uint32_t> pixels(30 * 15, popup);
    control_->OnPopupShow(nullptr, nullptr, true);
    control_->OnPopupSize(nullptr, nullptr, cef_rect_t{20, 10, 30, 15});
    control_->OnPaint(nullptr, nullptr, PET_POPUP, {}, pixels.data(), 30, 15);
    PaintForm();
    const TImage* buffer = form_->Buffer.get();
    EXPECT_EQ(buffer->GetPixel(10 + 20, 20 + 10), popup);
    EXPECT_EQ(buffer->GetPixel(10 + 49, 20 + 24), popup);
    EXPECT_EQ(buffer->GetPixel(10 + 50, 20 + 25), page);
    EXPECT_EQ(buffer->GetPixel(10 + 19, 20 + 10), page);

    ClearEventLog();
    control_->OnPopupShow(nullptr, nullptr, false);
    EXPECT_EQ(control_->PopupImage->Width(), 0);
    EXPECT_EQ(control_->PopupRect.width, 0);
    EXPECT_EQ(Inputs("invalidate").size(), 1u) << "the view is painted again";
    PaintForm();
    EXPECT_EQ(buffer->GetPixel(10 + 20, 20 + 10), page);
}

TEST_P(ChromeControlTest, ResizeFramesOfTheOldSizeAreDropped)
{
    // No browser: only the frames given here arrive.
    control_->SetBounds(TRect{10, 20, 410, 320});
    ASSERT_TRUE(control_->ResizePending);
    struct TFrame
    {
        int Width, Height;
        TBGRAColor Colour;
        bool Taken;
    };
    // clang-format off
    const std::vector<TFrame> frames = {
        {300, 200, 0xFF000001u, false}, {395, 300, 0xFF000002u, false}, {400, 305, 0xFF000003u, false},
        {404, 296, 0xFF000004u, true},
        // Once the pending resize ended every frame is taken.
        {300, 200, 0xFF000005u, true},
    };
    // clang-format on
    TBGRAColor shown = 0;
    for (const TFrame& f : frames) {
        SCOPED_TRACE(std::to_string(f.Width) + "x" + std::to_string(f.Height));
        std::vector<uint32_t> pixels(f.Width * f.Height, f.Colour);
        control_->OnPaint(nullptr, nullptr, PET_VIEW, {}, pixels.data(), f.Width, f.Height);
        if (f.Taken)
            shown = f.Colour;
        EXPECT_EQ(ViewPixel(0, 0), shown);
        EXPECT_EQ(control_->ResizePending, shown == 0);
    }
}

TEST_P(ChromeControlTest, ClicksReachThePageByButton)
{
    form_->ShowNormal();
    ASSERT_TRUE(control_->CreateBrowser());
    struct TClickCase
    {
        const char* Name;
        bool PassRight;
        TMouseButton Button;
        bool Double;
        const char* Sent; // the press as the host saw it; nil: none
    };
    // clang-format off
    const std::vector<TClickCase> cases = {
        {"left", false, mbLeft, false, ",\"x\":5,\"y\":2,\"modifiers\":16,\"button\":0,\"mouse_up\":0,\"click_count\":1"},
        {"left double", false, mbLeft, true, ",\"x\":5,\"y\":2,\"modifiers\":16,\"button\":0,\"mouse_up\":0,\"click_count\":2"},
        {"middle", false, mbMiddle, false, ",\"x\":5,\"y\":2,\"modifiers\":32,\"button\":1,\"mouse_up\":0,\"click_count\":1"},
        {"right kept", false, mbRight, false, nullptr},
        {"right passed", true, mbRight, false, ",\"x\":5,\"y\":2,\"modifiers\":64,\"button\":2,\"mouse_up\":0,\"click_count\":1"},
    };
    // clang-format on
    for (const TClickCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearEventLog();
        control_->PassRight = c.PassRight;
        control_->MouseDown(TPoint{15, 22}, c.Button, c.Double);
        const std::vector<std::string> sent = Inputs("send_mouse_click_event");
        if (c.Sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], c.Sent);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        form_->SetMouseCapture(nullptr);
    }
    // The left press focuses and captures even when right clicks stay home.
    form_->SetFocusedElement(nullptr);
    control_->MouseDown(TPoint{15, 22}, mbLeft, false);
    EXPECT_EQ(form_->FocusedElement, control_);
    EXPECT_EQ(form_->CapturedElement, control_);

    // The wheel: vertical 1 is -40, horizontal -2 is +80.
    ClearEventLog();
    control_->MouseWheel(TPoint{15, 22}, false, 1);
    control_->MouseWheel(TPoint{15, 22}, true, -2);
    const std::vector<std::string> wheel = Inputs("send_mouse_wheel_event");
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_NE(wheel[0].find("\"delta_x\":0,\"delta_y\":-40"), std::string::npos) << wheel[0];
    EXPECT_NE(wheel[1].find("\"delta_x\":80,\"delta_y\":0"), std::string::npos) << wheel[1];
}

TEST_P(ChromeControlTest, LeavesOnlyWithoutAHeldButton)
{
    ASSERT_TRUE(control_->CreateBrowser());
    form_->SetHoveredElement(control_);
    control_->MouseDown(TPoint{15, 22}, mbLeft, false);
    ClearEventLog();
    auto leaves = [] {
        int count = 0;
        for (const std::string& move : Inputs("send_mouse_move_event"))
            count += move.find("\"mouse_leave\":1") != std::string::npos;
        return count;
    };

    // Out of the element with the left button held: no leave yet.
    control_->MouseMove(TPoint{350, 250}, mbLeft);
    form_->SetHoveredElement(nullptr);
    EXPECT_EQ(leaves(), 0);
    // The release outside ends the capture and then leaves.
    control_->MouseUp(TPoint{350, 250}, mbLeft);
    EXPECT_EQ(form_->CapturedElement, nullptr);
    EXPECT_EQ(control_->PressedButton, 0);
    EXPECT_EQ(Inputs("send_mouse_click_event").size(), 1u);
    EXPECT_EQ(leaves(), 1);

    // Hover going with no button pressed leaves at once.
    ClearEventLog();
    form_->SetHoveredElement(control_);
    control_->MouseMove(TPoint{15, 22}, mbNone);
    form_->SetHoveredElement(nullptr);
    EXPECT_EQ(leaves(), 1);
}

TEST_P(ChromeControlTest, AHiddenPageShowsThePlaceholderAndTakesNoInput)
{
    form_->ShowNormal();
    ASSERT_TRUE(control_->CreateBrowser());
    ShowPage("https://hidden.example/", "<p>hidden</p>");
    auto* skin = dynamic_cast<TChromeControlSkin*>(control_->Skin);
    ASSERT_NE(skin, nullptr);
    skin->BackgroundColor = 0xFF202020u;
    control_->PageHidden = true;
    PaintForm();
    EXPECT_EQ(form_->Buffer->GetPixel(160, 120), 0xFF202020u);

    form_->SetMouseCapture(control_);
    ClearEventLog();
    control_->MouseMove(TPoint{15, 22}, mbNone);
    control_->MouseDown(TPoint{15, 22}, mbLeft, false);
    control_->MouseWheel(TPoint{15, 22}, false, 1);
    control_->MouseUp(TPoint{15, 22}, mbLeft);
    EXPECT_EQ(CountEvents("input"), 0);
    EXPECT_EQ(form_->CapturedElement, nullptr) << "the release still ends the capture";
}

TEST_P(ChromeControlTest, F5ReloadsTheMainFrameAndFocusFollowsTheElement)
{
    ASSERT_TRUE(control_->CreateBrowser());
    ShowPage("https://reload.example/", "<p>reload</p>");
    ClearEventLog();
    EXPECT_TRUE(control_->KeyDown(kcF5));
    EXPECT_NE(EventLog().find("\"event\":\"load_url\",\"thread\":"), std::string::npos);
    EXPECT_NE(EventLog().find("\"url\":\"https://reload.example/\""), std::string::npos);

    ClearEventLog();
    form_->SetFocusedElement(control_);
    form_->SetFocusedElement(nullptr);
    const std::vector<std::string> focus = Inputs("set_focus");
    ASSERT_EQ(focus.size(), 2u);
    EXPECT_EQ(focus[0], ",\"focus\":1");
    EXPECT_EQ(focus[1], ",\"focus\":0");
}

TEST_P(ChromeControlTest, F5AfterAFailedLoadRetriesTheFailedAddress)
{
    ASSERT_TRUE(control_->CreateBrowser());
    const char* url = "https://down.example/";
    auto setError = StandInHook<void (*)(const char*, int)>("cefstub_set_load_error");
    setError(url, -105);
    control_->ChromiumClient->LoadURL(Utf8ToStr(url));
    // The frame shows the error page under its data URL, but stands for the
    // address that failed.
    auto frameUrl = [&] {
        TIntf<ICefFrame> frame;
        control_->GetMainFrame(frame);
        return frame ? frame->GetUrl() : UnicodeString();
    };
    ASSERT_TRUE(PumpUntil([&] { return frameUrl().starts_with(u"data:text/html"); }));
    UnicodeString shown;
    control_->GetMainFrameUrl(shown);
    EXPECT_EQ(shown, Utf8ToStr(url));

    // The address answers now: F5 loads it and its page is drawn.
    setError(url, 0);
    const TBGRAColor colour = LoadStandInPageColour(url, "<p>back</p>");
    ClearEventLog();
    EXPECT_TRUE(control_->KeyDown(kcF5));
    const std::string log = EventLog();
    const size_t load = log.find("\"event\":\"load_url\"");
    ASSERT_NE(load, std::string::npos);
    EXPECT_EQ(Occurrences(log, "\"event\":\"load_url\""), 1);
    EXPECT_NE(log.substr(load, log.find('}', load) - load).find(",\"url\":\"https://down.example/\""),
              std::string::npos)
        << log;
    EXPECT_TRUE(PumpUntil([&] { return ViewPixel(150, 100) == colour; }));
    control_->GetMainFrameUrl(shown);
    EXPECT_EQ(shown, Utf8ToStr(url)) << "an ordinary page answers its own address";
}

TEST_P(ChromeControlTest, AutomationVisibilityAndDragsGoToTheHost)
{
    // With the automation option the browser is made accessible, and a
    // hidden form hides the view.
    app_->AutomationEnabled = true;
    ASSERT_TRUE(control_->CreateBrowser());
    EXPECT_EQ(Inputs("set_accessibility_state"), std::vector<std::string>{",\"state\":1"});
    EXPECT_EQ(Inputs("was_hidden"), std::vector<std::string>{",\"hidden\":1"}) << "the form is not shown yet";
    TIntf<IElementAutomation> automation = control_->GetAutomation();
    ASSERT_TRUE(automation);
    EXPECT_TRUE(dynamic_cast<TChromeControlAutomation*>(automation.Get()));

    ClearEventLog();
    form_->ShowNormal();
    const std::vector<std::string> shown = Inputs("was_hidden");
    ASSERT_FALSE(shown.empty()) << "showing the form shows the view";
    for (const std::string& call : shown)
        EXPECT_EQ(call, ",\"hidden\":0");
    ClearEventLog();
    control_->SetVisible(false);
    EXPECT_EQ(Inputs("was_hidden"), std::vector<std::string>{",\"hidden\":1"});

    // A drag started in the page ends at once; no native drag begins.
    ClearEventLog();
    EXPECT_TRUE(control_->StartDragging(nullptr, nullptr, nullptr, DRAG_OPERATION_COPY, 1, 1));
    EXPECT_EQ(Inputs("drag_source_system_drag_ended").size(), 1u);

    // The form's activation moves the host focus while the element has the
    // form's focus; the form ticks the element.
    EXPECT_NE(std::find(form_->TickElements.begin(), form_->TickElements.end(), control_),
              form_->TickElements.end());
    control_->SetVisible(true);
    form_->SetFocusedElement(control_);
    ClearEventLog();
    form_->Active = true;
    control_->Tick();
    control_->Tick();
    form_->Active = false;
    control_->Tick();
    EXPECT_EQ(Inputs("set_focus"), (std::vector<std::string>{",\"focus\":1", ",\"focus\":0"}));
}

TEST_P(ChromeControlTest, ViewImagesResetToAColourOrToNothing)
{
    std::vector<uint32_t> pixels(300 * 200, 0xFF102030u);
    control_->OnPaint(nullptr, nullptr, PET_VIEW, {}, pixels.data(), 300, 200);
    control_->OnPaint(nullptr, nullptr, PET_POPUP, {}, pixels.data(), 30, 20);
    control_->ResetViewImages(0xFFFFFFFFu);
    EXPECT_EQ(ViewPixel(299, 199), 0xFFFFFFFFu);
    EXPECT_EQ(control_->PopupImage->GetPixel(29, 19), 0xFFFFFFFFu);
    control_->ResetViewImages(0);
    EXPECT_EQ(control_->ViewImage->Width(), 0);
    EXPECT_EQ(control_->PopupImage->Height(), 0);
}

TEST_P(ChromeControlThreadTest, DetachReleasesAWaitingBrowserThread)
{
    ASSERT_TRUE(control_->CreateBrowser());
    // Shared with the events, which may be freed after the test's body.
    struct TOrder
    {
        std::mutex Mutex;
        std::vector<std::string> Steps;
        std::atomic<int> WaitersDone{0};
        void Note(const std::string& step)
        {
            std::lock_guard lock(Mutex);
            Steps.push_back(step);
        }
        std::vector<std::string> Take()
        {
            std::lock_guard lock(Mutex);
            return Steps;
        }
    };
    auto order = std::make_shared<TOrder>();
    struct TWork : TChromeControl::TMainThreadSyncThreadEvent
    {
        TWork(TChromeControl* control, std::shared_ptr<TOrder> order)
            : TMainThreadSyncThreadEvent(control), Order(std::move(order))
        {
        }
        ~TWork() override { Order->Note("event freed"); }
        void ExecuteInMainThread() override { Order->Note("work ran"); }
        std::shared_ptr<TOrder> Order;
    };
    TChromeControl* control = control_;
    auto waitOnUIThread = [order, control](const std::string& name) {
        CefContainer()->PostUIThreadEvent(New<TCEFUIThreadEvent>(
            [order, control, name](TChromiumClient*, TCEFEvent*) {
                order->Note(name + " waits");
                control->RunMainThreadSyncEvent(New<TWork>(control, order));
                order->Note(name + " returned");
                ++order->WaitersDone;
            },
            control->ChromiumClient.get(), nullptr, nullptr, nullptr));
    };
    const auto pending = [control] {
        TCriticalSectionGuard guard(control->Lock.get());
        return control->PendingSyncEvents;
    };

    // The main thread never runs the event: only the detach can release
    // the waiter.
    waitOnUIThread("first");
    ASSERT_TRUE(WaitUntil([&] { return pending() == 1; }));
    control->DetachFromBrowser();
    order->Note("detach returned");
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(control->SyncState, 2);
    EXPECT_EQ(order->Take(), (std::vector<std::string>{"first waits", "first returned", "detach returned"}));

    // A request after the detach began is freed unrun and returns at once.
    waitOnUIThread("second");
    ASSERT_TRUE(WaitUntil([&] { return order->WaitersDone == 2; }));
    EXPECT_EQ(order->Take(), (std::vector<std::string>{"first waits", "first returned", "detach returned",
                                                       "second waits", "event freed", "second returned"}));
}

TEST_P(ChromeControlThreadTest, AsyncWorkRunsOnTheMainThreadUntilTheDetach)
{
    ASSERT_TRUE(control_->CreateBrowser());
    struct TSteps
    {
        std::mutex Mutex;
        std::vector<std::string> Done;
        std::atomic<int> Posted{0};
        void Note(const std::string& step)
        {
            std::lock_guard lock(Mutex);
            Done.push_back(step);
        }
        std::vector<std::string> Take()
        {
            std::lock_guard lock(Mutex);
            return Done;
        }
    };
    auto steps = std::make_shared<TSteps>();
    struct TAsync : TChromeControl::TMainThreadAsyncThreadEvent
    {
        TAsync(TChromeControl* control, std::shared_ptr<TSteps> steps, std::string name)
            : TMainThreadAsyncThreadEvent(control), Steps(std::move(steps)), Name(std::move(name))
        {
        }
        void ExecuteInMainThread() override
        {
            Steps->Note(Name + (CurrentThreadId() == MainThreadId() ? " ran on main" : " ran elsewhere"));
            if (Name == "raising")
                throw Exception("async work failed");
        }
        std::shared_ptr<TSteps> Steps;
        std::string Name;
    };
    TChromeControl* control = control_;
    auto postFromUIThread = [steps, control](const std::string& name) {
        CefContainer()->PostUIThreadEvent(New<TCEFUIThreadEvent>(
            [steps, control, name](TChromiumClient*, TCEFEvent*) {
                control->RunMainThreadAsyncEvent(New<TAsync>(control, steps, name));
                ++steps->Posted;
            },
            control->ChromiumClient.get(), nullptr, nullptr, nullptr));
    };

    // On the main thread the work runs at once; its exception is logged.
    control->RunMainThreadAsyncEvent(New<TAsync>(control, steps, "raising"));
    EXPECT_EQ(steps->Take(), std::vector<std::string>{"raising ran on main"});
    EXPECT_EQ(environment_.Log->TextsAt(ltException),
              std::vector<std::string>{"TMainThreadAsyncThreadEvent async work failed"});

    // From a browser thread it waits for the main thread's event pass.
    postFromUIThread("posted");
    ASSERT_TRUE(PumpUntil([&] { return steps->Posted == 1 && steps->Take().size() == 2; }));
    EXPECT_EQ(steps->Take().back(), "posted ran on main");

    // After the detach a request is dropped unrun.
    control->DetachFromBrowser();
    postFromUIThread("late");
    ASSERT_TRUE(PumpUntil([&] { return steps->Posted == 2; }));
    CEFMainThreadFireEvents();
    EXPECT_EQ(steps->Take().size(), 2u);
}

TEST_P(ChromeControlThreadTest, FramesFromABrowserThreadReachTheFormWhileItPaints)
{
    form_->ShowNormal();
    ASSERT_TRUE(control_->CreateBrowser());
    // The stand-in's own first frame is in, and the browser is quiet.
    ASSERT_TRUE(PumpUntil([&] { return ViewPixel(150, 100) != 0; }));
    PaintForm();
    // A browser thread delivers frames while the main thread runs the
    // element's events and paints the form whenever it was asked to; the
    // form is never invalidated here, so only repaint requests draw.
    constexpr int kFrames = 300;
    constexpr int kWidth = 300, kHeight = 200; // the element's size at 96 dpi
    std::atomic<bool> done{false};
    TChromeControl* control = control_;
    std::thread browserThread([&done, control] {
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        for (uint32_t i = 1; i <= kFrames; ++i) {
            std::fill(pixels.begin(), pixels.end(), 0xFF000000u | i);
            control->OnPaint(nullptr, nullptr, PET_VIEW, {}, pixels.data(), kWidth, kHeight);
        }
        done = true;
    });
    int paints = 0;
    while (!done) {
        CEFMainThreadFireEvents();
        form_->UpdateWindow();
        ++paints;
    }
    browserThread.join();
    CEFMainThreadFireEvents();
    form_->UpdateWindow();
    EXPECT_GT(paints, 0);
    EXPECT_EQ(form_->Buffer->GetPixel(160, 120), 0xFF000000u | kFrames) << "the newest frame is drawn";
}

INSTANTIATE_TEST_SUITE_P(Loops, ChromeControlTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MultiThreaded" : "MainThread";
                         });
INSTANTIATE_TEST_SUITE_P(Loops, ChromeControlThreadTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "MultiThreaded"; });
