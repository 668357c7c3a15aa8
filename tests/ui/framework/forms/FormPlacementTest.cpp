// Where forms land: back into the work area after the monitors change, with
// the transparent shadow border allowed outside it, and no larger than a
// back buffer can be, whatever the window manager or a caller asks for.
#include "tests/ui/framework/FormFixture.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/forms/FormScaling.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace qs_test;

namespace {

// One monitor whose size the test changes.
class TChangingMonitor : public TMonitorSource
{
public:
    std::vector<TMonitorInfo> GetMonitors() override { return {TMonitorInfo{Area, Area}}; }
    TRect Area{0, 0, 1280, 1024};
};

class FormPlacementTest : public FormFixture
{
protected:
    TForm* FormAt(TPoint position, TPoint size)
    {
        TForm* form = MakeForm();
        form->SetWindowPlacement(&position, &size);
        return form;
    }
};

TEST_F(FormPlacementTest, OpenFormsComeBackIntoTheWorkAreaAtTheTickAfterAMonitorChange)
{
    TChangingMonitor monitor;
    SetMonitorSource(&monitor);
    app_->UpdateMonitors();
    TForm* open = FormAt(TPoint{1000, 100}, TPoint{200, 100});
    open->ShowNormal();
    TForm* closed = FormAt(TPoint{1000, 100}, TPoint{200, 100});
    closed->ShowNormal();
    closed->Release();
    // Held in use, so the forms pass of the tick does not free it.
    TFormInUse keepClosed(closed);
    TForm* shadow = FormAt(TPoint{1000, 100}, TPoint{200, 100});
    shadow->SetFormState(fsShadowActVisible);
    app_->ShadowHostSize = TPoint{2000, 2000};

    monitor.Area = TRect{0, 0, 800, 600};
    app_->InvalidateMonitors();
    EXPECT_EQ(open->GetWindowRect(), (TRect{1000, 100, 1200, 200})) << "nothing moves before the tick";
    app_->Tick(true);

    EXPECT_TRUE(app_->MonitorsValid());
    EXPECT_EQ(open->GetWindowRect(), (TRect{600, 100, 800, 200}));
    // The window itself goes there.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(open->Window));
    int x = -1, y = -1;
    // An upper bound for a loaded machine, not a timing check.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((x != 600 || y != 100) && std::chrono::steady_clock::now() < limit) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        gdk_window_get_origin(window, &x, &y);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(closed->GetWindowRect(), (TRect{1000, 100, 1200, 200}));
    EXPECT_EQ(shadow->GetWindowRect(), (TRect{1000, 100, 1200, 200}));
    SetMonitorSource(&monitors_);
}

TEST_F(FormPlacementTest, TheShadowBorderMayLieOutsideTheWorkArea)
{
    // The fixture's monitor: work area (0, 0, 1280, 1000).
    shared_->ShadowMargins.Rect = TRectD{10, 10, 10, 10};
    struct TCase
    {
        const char* Name;
        TPoint Position, Placed;
    };
    const TCase cases[] = {
        {"the shadow past the top-left corner", {-10, -10}, {-10, -10}},
        {"more than the shadow past the left edge", {-30, 5}, {-10, 5}},
        {"the shadow past the bottom-right corner", {1090, 910}, {1090, 910}},
        {"more than the shadow past it", {1200, 950}, {1090, 910}},
    };
    for (const TCase& c : cases) {
        TForm* form = FormAt(c.Position, TPoint{200, 100});
        form->PlaceDefault();
        EXPECT_EQ(form->GetWindowRect(), (TRect{c.Placed.X, c.Placed.Y, c.Placed.X + 200, c.Placed.Y + 100}))
            << c.Name;
    }

    // Centred on a form larger than the work area: it takes the work area
    // and the shadow border around it.
    TForm* large = MakeForm();
    large->CenterOn(TPoint{1400, 1100}, nullptr, cmMonitor, 1);
    EXPECT_EQ(large->GetWindowRect(), (TRect{-10, -10, 1290, 1010}));

    // In a shadow state the area is the shadow host's, with the shadow;
    // while the host has no size yet the form stays as it is.
    TForm* shadow = FormAt(TPoint{700, 500}, TPoint{200, 100});
    shadow->SetFormState(fsShadowActVisible);
    shadow->PlaceDefault();
    EXPECT_EQ(shadow->GetWindowRect(), (TRect{700, 500, 900, 600}));
    app_->ShadowHostSize = TPoint{640, 480};
    shadow->PlaceDefault();
    EXPECT_EQ(shadow->GetWindowRect(), (TRect{450, 390, 650, 490}));
}

TEST_F(FormPlacementTest, AFormStaysWithinWhatItsBackBufferCanHoldAndKeepsPainting)
{
    shared_->BackgroundColor = 0xFF336699;
    struct TCase
    {
        const char* Name;
        TPoint Start;
        std::function<void(TForm*)> Change;
        TPoint Size;
        int ErrorLines;
    };
    const TCase cases[] = {
        {"the window manager makes it span three 8K screens",
         {300, 200},
         [](TForm* f) {
             f->WindowMoved(TPoint{0, 0}, TPoint{23040, 4320});
         },
         {kMaxFormSide, 4320},
         1},
        {"the same size reported again",
         {300, 200},
         [](TForm* f) {
             f->WindowMoved(TPoint{0, 0}, TPoint{23040, 4320});
             f->WindowMoved(TPoint{0, 0}, TPoint{23040, 4320});
         },
         {kMaxFormSide, 4320},
         1},
        {"moved and resized past the limit",
         {300, 200},
         [](TForm* f) {
             f->MoveResizeWindow(TRect{0, 0, 16384, 16384});
         },
         {kMaxFormSide, kMaxFormSide},
         1},
        {"placed past the limit",
         {300, 200},
         [](TForm* f) {
             const TPoint size{9000, 100};
             f->SetWindowPlacement(nullptr, &size);
         },
         {kMaxFormSide, 100},
         1},
        {"a DPI of 2400", {300, 200}, [](TForm* f) { f->ApplyDPI(2400, false); }, {2400, 1600}, 1},
        {"a DPI that makes it too large",
         {1200, 1100},
         [](TForm* f) { f->ApplyDPI(768, false); },
         {kMaxFormSide, kMaxFormSide},
         1},
    };
    for (const TCase& c : cases) {
        TForm* form = FormAt(TPoint{0, 0}, c.Start);
        form->Dpi = 96;
        form->ShowNormal();
        form->UpdateWindow();
        if (app_->ScreenDpi() == 0 && std::string(c.Name).find("DPI") != std::string::npos)
            continue; // the display reports no DPI: ApplyDPI refuses
        const int before = LoggedCount(ltError, "beyond");
        c.Change(form); // raises nothing
        EXPECT_EQ(form->GetSize(), c.Size) << c.Name;
        EXPECT_EQ(LoggedCount(ltError, "beyond") - before, c.ErrorLines) << c.Name;
        ASSERT_TRUE(form->Buffer) << c.Name;
        EXPECT_EQ(form->Buffer->Width(), c.Size.X) << c.Name;
        EXPECT_EQ(form->Buffer->Height(), c.Size.Y) << c.Name;
        // It keeps painting, up to its far corner.
        form->Invalidate();
        form->UpdateWindow();
        EXPECT_EQ(form->Buffer->GetPixel(c.Size.X - 2, c.Size.Y - 2), 0xFF336699u) << c.Name;
        Free(form);
    }
}

} // namespace
