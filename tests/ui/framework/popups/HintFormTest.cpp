// Hint forms and the application's hint display: placement beside the
// pointer, the hover delay and the hide time on a stepped clock, closing with
// the owner, and the hover change of the hinted element.
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/FormFixture.h"
#include "tests/ui/framework/SteppedClock.h"

#include "base/time/ProcessClock.h"
#include "ui/framework/popups/HintForm.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace qs_test;

namespace {

// An element whose hint renders to an image of a set size (none when 0) and
// whose hint forms use the test form skin.
class THintedElement : public TTestElement
{
    QS_CLASS(THintedElement, TTestElement)
    using TTestElement::TTestElement;

    TImage* CreateHintImage(TSkin*) override
    {
        if (!HasHint() || ImageSize.X <= 0 || ImageSize.Y <= 0)
            return nullptr;
        TOwned<TImage> image = New<TImage>(ImageSize.X, ImageSize.Y, u"hint", 0);
        image->Fill(0xFF336699);
        return image.release();
    }
    THintForm* CreateHintForm(TForm* ownerForm) override
    {
        ++FormsMade;
        TOwned<THintForm> form = New<THintForm>(kSharedFormSkin, ownerForm);
        form->SetName(u"_" + ownerForm->Name);
        return form.release();
    }

    TPoint ImageSize{60, 20};
    int FormsMade = 0;
};

// A popup kind whose skin has a top arrow (and only that).
class TArrowPopup : public TBasePopupForm
{
    QS_CLASS(TArrowPopup, TBasePopupForm)
    using TBasePopupForm::TBasePopupForm;

    TBalloonArrowImages GetBalloonArrowImages() override { return TBalloonArrowImages{nullptr, Top.get()}; }

    TOwned<TImage> Top = [] {
        TOwned<TImage> image = New<TImage>(16, 8, u"arrow", 0);
        image->Fill(0xFF0000FF);
        return image;
    }();
};

class HintFormTest : public FormFixture
{
protected:
    void SetUp() override
    {
        SteppedClockMs() = 1000;
        SetProcessClockSource(&SteppedClockSource);
        UpdateProcessClock();
        FormFixture::SetUp();
        form_ = MakeForm<TForm>(nullptr, u"Main");
        form_->ShowNormal();
        form_->WindowMoved(TPoint{100, 50}, TPoint{500, 350});
        element_ = AddElement<THintedElement>(form_);
        element_->SetBounds(TRect{10, 10, 110, 40});
        element_->Hint = u"tip";
    }
    void TearDown() override
    {
        FormFixture::TearDown();
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
    }

    // Steps the clock to the given offset from the start and runs a tick.
    void TickAt(int64_t ms)
    {
        SteppedClockMs() = 1000 + ms;
        UpdateProcessClock();
        // The tests name the hinted element themselves while the pointer of
        // the shared display rests elsewhere: the form tick's hover update,
        // which follows that pointer, is left out.
        form_->NeedsHoverUpdate = false;
        app_->Tick(true);
    }

    bool HintVisible() const { return app_->HintForm && app_->HintForm->Visible; }

    TForm* form_ = nullptr;
    THintedElement* element_ = nullptr;
};

} // namespace

TEST(HintPlacementTest, BelowThePointerElseAboveAndInsideTheRightEdge)
{
    struct TCase
    {
        const char* What;
        TPoint Pointer, Size;
        TPoint Position;
    };
    const TRect area{0, 0, 1280, 1000};
    // clang-format off
    const TCase cases[] = {
        {"below by the gap", {100, 100}, {60, 20}, {100, 120}},
        {"ending on the bottom edge still below", {100, 960}, {60, 20}, {100, 980}},
        {"one pixel past the bottom goes above, one higher than its height", {100, 961}, {60, 20}, {100, 940}},
        {"at the right edge shifted left", {1250, 100}, {60, 20}, {1220, 120}},
        {"bottom right corner", {1279, 999}, {60, 20}, {1220, 978}},
        {"left and top edges are not tested", {-30, -50}, {60, 20}, {-30, -30}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        const TPoint p = HintWindowPosition(c.Pointer, c.Size, area, 20);
        EXPECT_EQ(p, c.Position) << c.What << ": " << p.X << "," << p.Y;
    }
}

TEST_F(HintFormTest, ShowForElementPlacesTheRenderedHintInTheOwnersWorkArea)
{
    TOwned<THintForm> hint(element_->CreateHintForm(form_));
    EXPECT_EQ(hint->Name, u"_Main");
    EXPECT_EQ(hint->GetWindowFlags(), wfPopup | wfNoActivate | wfNoTransient);
    EXPECT_FALSE(hint->ShowForElement(nullptr, TPoint{10, 10}));

    // The test monitor's work area is (0, 0, 1280, 1000).
    ASSERT_TRUE(hint->ShowForElement(element_, TPoint{1270, 990}));
    EXPECT_EQ(hint->HintElement, element_);
    ASSERT_TRUE(hint->HintImage);
    EXPECT_EQ(hint->GetWindowRect(), (TRect{1220, 969, 1280, 989}));
    EXPECT_TRUE(hint->Visible);
    EXPECT_TRUE(hint->NeedsFullPaint);

    TImage* shown = hint->HintImage.get();
    element_->ImageSize = TPoint{0, 0};
    EXPECT_FALSE(hint->ShowForElement(element_, TPoint{10, 10})) << "a hint that renders to nothing";
    EXPECT_EQ(hint->HintImage.get(), shown) << "the previous image stays";
}

TEST_F(HintFormTest, DrawBlendsTheHintImageOverTheBuffer)
{
    TOwned<THintForm> hint(element_->CreateHintForm(form_));
    ASSERT_TRUE(hint->ShowForElement(element_, TPoint{100, 100}));
    ASSERT_TRUE(hint->Buffer);
    hint->Buffer->Fill(0xFF000000);
    hint->Draw();
    EXPECT_EQ(hint->Buffer->GetPixel(5, 5), 0xFF336699u);
}

TEST_F(HintFormTest, HintShowsAfterTheDelayHidesAfterItsTimeAndWaitsForAnotherElement)
{
    // The pointer rests over a child without a hint of its own: the nearest
    // ancestor with a hint is shown.
    THintedElement* inner = AddElement<THintedElement>(element_);
    inner->SetBounds(TRect{20, 15, 40, 30});
    app_->HintedElement = inner;
    app_->RestartHoverTimer();

    TickAt(119);
    EXPECT_EQ(app_->HintForm, nullptr) << "before the hover delay";
    TickAt(120);
    ASSERT_TRUE(HintVisible());
    EXPECT_EQ(app_->HintForm->HintElement, element_);
    EXPECT_EQ(app_->HintForm->ParentForm, form_);
    EXPECT_EQ(app_->HoverStartTime, 0);
    EXPECT_EQ(app_->HintShownTime, kSteppedClockBaseMs + 1120);

    TickAt(120 + 19999);
    EXPECT_TRUE(HintVisible());
    TickAt(120 + 20000);
    EXPECT_FALSE(HintVisible()) << "hidden 20,000 ms after it was shown";
    EXPECT_EQ(app_->HintForm->GetWidth(), 0);
    EXPECT_EQ(app_->HintedElement, inner) << "the element stays the hinted one";
    TickAt(60000);
    EXPECT_FALSE(HintVisible()) << "not back while the hovered element is the same";

    // Another element: the old hint form goes and a new one shows its hint.
    THintedElement* other = AddElement<THintedElement>(form_);
    other->SetBounds(TRect{200, 10, 300, 40});
    other->Hint = u"other";
    THintForm* first = app_->HintForm;
    app_->HintedElement = other;
    app_->RestartHoverTimer();
    TickAt(60120);
    ASSERT_TRUE(HintVisible());
    EXPECT_NE(app_->HintForm, first);
    EXPECT_EQ(app_->HintForm->HintElement, other);
    EXPECT_EQ(other->FormsMade, 1);

    app_->HideHint(false);
    EXPECT_FALSE(HintVisible());
    EXPECT_EQ(app_->HintedElement, nullptr);
    EXPECT_EQ(app_->HintShownTime, 0);
}

TEST_F(HintFormTest, ElementWithoutAHintHidesTheShownOne)
{
    app_->HintedElement = element_;
    app_->ShowHint();
    ASSERT_TRUE(HintVisible());
    element_->Hint.clear();
    app_->HintedElement = element_;
    app_->ShowHint();
    EXPECT_FALSE(HintVisible());
    EXPECT_EQ(app_->HintedElement, nullptr);
}

TEST_F(HintFormTest, HintFormClosesWhenItsOwnerDeactivates)
{
    form_->SetActive(true);
    app_->HintedElement = element_;
    app_->ShowHint();
    ASSERT_TRUE(HintVisible());
    THintForm* hint = app_->HintForm;
    form_->SetActive(true);
    EXPECT_FALSE(hint->Closed) << "no change of the owner's state";
    form_->SetActive(false);
    EXPECT_TRUE(hint->Closed);
    TickAt(10);
    EXPECT_EQ(app_->HintForm, nullptr) << "freed by the forms pass";
}

TEST_F(HintFormTest, MinimizedOrHiddenOwnerTakesItsHintAlongAndShowsNoNewOne)
{
    int64_t at = 0;
    for (const TFormState state : {fsMinimized, fsHidden}) {
        SCOPED_TRACE(state);
        at += 10000;
        TickAt(at);
        form_->ShowNormal();
        app_->HintedElement = element_;
        app_->ShowHint();
        ASSERT_TRUE(HintVisible());
        GtkWidget* window = GTK_WIDGET(app_->HintForm->Window);
        ASSERT_TRUE(gtk_widget_get_visible(window));
        // The window goes (its minimize button was the hinted element, say):
        // the hint's window goes with it.
        form_->SetFormState(state);
        EXPECT_FALSE(HintVisible());
        EXPECT_FALSE(gtk_widget_get_visible(window));
        EXPECT_EQ(app_->HintedElement, nullptr);
        // The pointer still rests where the element was: the hover comes
        // back, the delay passes, and still no hint shows.
        app_->HintedElement = element_;
        app_->RestartHoverTimer();
        TickAt(at + 1000);
        EXPECT_FALSE(HintVisible());
        EXPECT_FALSE(gtk_widget_get_visible(window));
        // Shown again, the window's hint is back after the delay.
        form_->ShowNormal();
        app_->HintedElement = element_;
        app_->RestartHoverTimer();
        TickAt(at + 1200);
        EXPECT_TRUE(HintVisible());
        app_->HideHint(false);
    }
}

TEST_F(HintFormTest, HoverChangeOfTheHintedElementHidesAnotherElementsHint)
{
    THintedElement* other = AddElement<THintedElement>(form_);
    other->Hint = u"other";
    element_->Cursor = crNoChange;
    app_->SetCursorShape(crHandPoint);
    element_->HoverChanged();
    EXPECT_EQ(app_->PendingCursor(), crHandPoint) << "not the hinted element: nothing";

    app_->HintedElement = element_;
    app_->ShowHint();
    ASSERT_TRUE(HintVisible());
    element_->HoverChanged();
    EXPECT_EQ(app_->HintedElement, element_) << "its own hint stays";
    EXPECT_TRUE(HintVisible());
    EXPECT_EQ(app_->PendingCursor(), crArrow) << "reset to the arrow";

    app_->HintForm->HintElement = other;
    element_->HoverChanged();
    EXPECT_EQ(app_->HintedElement, nullptr) << "another element's hint is hidden";
    EXPECT_FALSE(HintVisible());
}

TEST_F(HintFormTest, PopupFormPlacesInTheWorkAreaAndKeepsItsBalloonFields)
{
    TOwned<TBasePopupForm> popup = New<TBasePopupForm>(kSharedFormSkin, form_);
    popup->BalloonArrowPos = 9;
    popup->BalloonMargins = TRect{1, 1, 1, 1};
    // The work area ends at 1000 (the monitor at 1024): no room below.
    const TRect r = popup->PlaceAt(TRect{400, 990, 440, 1000}, ppBelowThenAbove, TPoint{100, 50}, form_);
    EXPECT_EQ(r, (TRect{370, 940, 470, 990}));
    EXPECT_EQ(popup->BalloonMargins, TRect{}) << "reset by each placement";
    EXPECT_EQ(popup->BalloonArrowPos, 9) << "no arrow images in the form skin";
}

TEST_F(HintFormTest, PopupWithAnArrowImageReservesAndDrawsIt)
{
    TOwned<TArrowPopup> popup = New<TArrowPopup>(kSharedFormSkin, form_);
    const TRect r = popup->PlaceAt(TRect{400, 100, 440, 120}, ppBelowCentred, TPoint{100, 50}, form_);
    EXPECT_EQ(r, (TRect{370, 120, 470, 178}));
    EXPECT_EQ(popup->BalloonMargins, (TRect{0, 7, 0, 0}));
    EXPECT_EQ(popup->BalloonArrowPos, 50);

    popup->SetWindowRect(TPoint{r.Left, r.Top}, TPoint{r.Right, r.Bottom}, false);
    popup->ShowNormal();
    ASSERT_TRUE(popup->Buffer);
    popup->Buffer->Fill(0);
    popup->DrawBalloonArrow();
    EXPECT_EQ(popup->Buffer->GetPixel(50, 0), 0xFF0000FFu) << "the arrow above the anchor's centre";
    EXPECT_EQ(popup->Buffer->GetPixel(10, 0), 0u) << "room beside the arrow stays clear";

    // A placement beside the anchor has no arrow image on that side.
    popup->PlaceAt(TRect{400, 100, 440, 140}, ppRight, TPoint{100, 60}, form_);
    EXPECT_EQ(popup->BalloonMargins, TRect{});
    popup->BalloonMargins = TRect{0, 0, -1, 0};
    EXPECT_THROW(popup->DrawBalloonArrow(), Exception);
}
