// Scroll bars with the generated skins on a shown form: the range and its
// events, the roller length, end buttons and the track, clicks on the parts,
// paging while the body is held, dragging the roller, the wheel, a DPI change,
// realign moves and the automation class.
#include "ui/widgets/controls/ScrollBar.h"

#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Records the bar's events with the position and the roller's top edge at
// the time, so the order against the layout shows.
class TBarEvents
{
public:
    // Attach after the range is set up, or the set-up moves land in the log too. Both handlers
    // point at this object, so it has to outlive the bar's last event.
    void Bind(TScrollBar* bar)
    {
        bar_ = bar;
        bar->OnChange = TNotifyEvent(this, &TBarEvents::Change);
        bar->OnChangeEnd = TNotifyEvent(this, &TBarEvents::ChangeEnd);
    }
    void Change(TObject* sender) { Record("change", sender); }
    void ChangeEnd(TObject* sender) { Record("end", sender); }

    std::vector<std::string> Log;

private:
    void Record(const char* what, TObject* sender)
    {
        // An entry reads like "change 60 roller 134": the position the bar already reports, then
        // the top edge the roller still has at that moment. A sender other than the bound bar adds
        // a marker, which makes a comparison with the expected text fail.
        Log.push_back(std::string(what) + (sender == bar_ ? "" : " (foreign sender)") + " " +
                      std::to_string(bar_->Position) + " roller " + std::to_string(bar_->Roller->Bounds.Top));
    }
    TScrollBar* bar_ = nullptr;
};

// The parent of the bars: records the wheel events that reach it.
class TWheelRecorder : public TTestElement
{
    QS_CLASS(TWheelRecorder, TTestElement)
    using TTestElement::TTestElement;

    // Counts the event and does not call the inherited handler. A count of zero therefore means
    // the bar, or whatever sits above this element, kept the event to itself.
    void MouseWheel(const TPoint&, bool, int32_t) override { ++Wheels; }
    int Wheels = 0;
};

// Hands every wheel event it gets to its bar.
class TWheelForwarder : public TTestElement
{
    QS_CLASS(TWheelForwarder, TTestElement)
    using TTestElement::TTestElement;

    // Does not call the inherited handler, so the event is not passed on to the parent from here.
    // Set Bar before sending a wheel event.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override
    {
        TScrollBar::ForwardWheel(Bar, point, horizontal, delta);
    }
    TScrollBar* Bar = nullptr;
};

// Halves are cut to whole pixels, so an odd size leans to the left and top: {10, 250, 25, 265}
// gives (17, 257).
TPoint Center(const TRect& r)
{
    return TPoint{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
}

class ScrollBarTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first because the parent is added to its form_. The parent
        // then covers the whole form, so a wheel event that a bar lets through is counted wherever
        // the bar lies.
        SkinnedFormFixture::SetUp();
        parent_ = AddElement<TWheelRecorder>(form_);
        parent_->SetBounds(TRect{0, 0, kFormWidth, kFormHeight});
    }

    // The owning handle is released, so the caller gets a plain pointer to a bar made under
    // parent_. Loops free their bar at the end of a case because the next one often takes the same
    // rectangle.
    template <class T = TScrollBar> T* MakeBar(TSkinId skin, const TRect& bounds)
    {
        T* bar = New<T>(parent_, skin).release();
        bar->SetBounds(bounds);
        return bar;
    }
    // Range, page and position in the order owners set them.
    static void SetRange(TScrollBar* bar, int32_t min, int32_t max, int32_t page, int32_t position)
    {
        // The position goes last because it is clamped to the range in force: 500 would not
        // survive against a smaller maximum. Raising the minimum can move the position by itself,
        // which the final call then overrides.
        bar->SetMax(max);
        bar->SetMin(min);
        bar->SetPageSize(page);
        bar->SetPosition(position);
    }

    TWheelRecorder* parent_ = nullptr;
};

} // namespace

// A real move fires OnChange and OnChangeEnd once each, so the expected event count is 2 for a
// move and 0 otherwise. What counts is the clamped value, not the requested one.
TEST_F(ScrollBarTest, SetPositionClampsToTheRangeAndFiresOnlyOnAChange)
{
    struct TCase
    {
        const char* What;
        int32_t Min, Max, Start, Value;
        int32_t Position;
        size_t Events;
    };
    // In an inverted range the minimum wins over the maximum. With 10 and 5, the requests 7, 100
    // and -3 all end at 10, which is where the bar already stands, so no event fires.
    const TCase cases[] = {
        {"above the maximum", 0, 100, 50, 150, 100, 2},
        {"below the minimum", 0, 100, 50, -5, 0, 2},
        {"the same value again", 0, 100, 50, 50, 50, 0},
        {"inside the range", 0, 100, 50, 70, 70, 2},
        {"inverted range, value between", 10, 5, 10, 7, 10, 0},
        {"inverted range, value above", 10, 5, 10, 100, 10, 0},
        {"inverted range, value below", 10, 5, 10, -3, 10, 0},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = MakeBar(siScrollbar, TRect{10, 10, 24, 210});
        SetRange(bar, c.Min, c.Max, 20, c.Start);
        // Stops the test if the start value was not reached, since the event counts below depend
        // on whether the request differs from it.
        ASSERT_EQ(bar->Position, c.Start) << c.What;
        TBarEvents events;
        events.Bind(bar);
        bar->SetPosition(c.Value);
        EXPECT_EQ(bar->Position, c.Position) << c.What;
        EXPECT_EQ(events.Log.size(), c.Events) << c.What;
        // Frees the bar while the recorder is still in scope, and clears the rectangle for the
        // next case.
        Free(bar);
    }
}

// Fixes the order handlers can rely on: in OnChange the position is new but the roller still has
// its old place, and in OnChangeEnd the layout has caught up. Code that reads the roller's bounds
// belongs in the second one.
TEST_F(ScrollBarTest, ChangeFiresBeforeThePartsMoveAndChangeEndAfter)
{
    TScrollBar* bar = MakeBar(siScrollbar, TRect{10, 10, 24, 210});
    SetRange(bar, 0, 100, 20, 80);
    const int32_t rollerAt80 = bar->Roller->Bounds.Top;
    TBarEvents events;
    events.Bind(bar);

    // A maximum below the position moves it, with both events.
    bar->SetMax(60);
    // At 80 of 100 there was still travel left below the roller. At 60 of 60 it sits at the end of
    // the track, and it is longer too, since the page of 20 is now a larger share.
    const int32_t rollerAt60 = bar->Roller->Bounds.Top;
    EXPECT_NE(rollerAt60, rollerAt80) << "60 is the end of the new range";
    EXPECT_EQ(events.Log, (std::vector<std::string>{"change 60 roller " + std::to_string(rollerAt80),
                                                    "end 60 roller " + std::to_string(rollerAt60)}));

    // A minimum above the position raises it silently; the roller stays.
    events.Log.clear();
    // The maximum is still 60, so this also inverts the range, and the position ends at 70, above
    // Max. A handler hears nothing of this change, unlike the one made by SetMax.
    bar->SetMin(70);
    EXPECT_EQ(bar->Position, 70);
    EXPECT_TRUE(events.Log.empty());
    EXPECT_EQ(bar->Roller->Bounds.Top, rollerAt60);
}

TEST_F(ScrollBarTest, RollerLengthFollowsThePageWithANinePixelMinimum)
{
    // The generated thin bars have no end buttons: the track is the bar's
    // height and one pixel more at each end.
    struct TCase
    {
        const char* What;
        int32_t Height, Min, Max, Page;
        int32_t Roller;
        double PixelsPerUnit;
    };
    // The roller is page / (page + range) of the track, but at least 9 pixels, and a unit is the
    // free track divided by the range. No page: (200 - 9) / 100 = 1.91. Page 50 over range 50: 100
    // pixels, and (200 - 100) / 50 = 2. Page 1000 over 100000: under one pixel, raised to 9, and
    // (100 - 9) / 100000 = 0.00091. With an empty range, or a 7-pixel track that is shorter than
    // the roller, the scale falls back to 1.
    const TCase cases[] = {
        {"no page", 198, 0, 100, 0, 9, 1.91},
        {"empty range and no page", 198, 0, 0, 0, 9, 1.0},
        {"page as large as the range on a 200-pixel track", 198, 0, 100, 100, 100, 1.0},
        {"page of 1000 over 100000 on a 100-pixel track", 98, 0, 100000, 1000, 9, 0.00091},
        {"half the track free for a range of 50", 198, 0, 50, 50, 100, 2.0},
        {"a track too short for the roller", 5, 0, 100, 50, 9, 1.0},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = MakeBar(siScrollbarThin1, TRect{10, 20, 19, 20 + c.Height});
        SetRange(bar, c.Min, c.Max, c.Page, c.Min);
        EXPECT_EQ(bar->GetRollerLength(), c.Roller) << c.What;
        // The element takes the computed length even where the bar is shorter: in the last case
        // the roller is 9 pixels on a bar of 5.
        EXPECT_EQ(bar->Roller->GetHeight(), c.Roller) << c.What;
        EXPECT_NEAR(bar->GetPixelsPerUnit(), c.PixelsPerUnit, 1e-9) << c.What;
        Free(bar);
    }
}

TEST_F(ScrollBarTest, EndButtonsAreSquareAndTheTrackOverlapsThemByAPixel)
{
    struct TCase
    {
        const char* What;
        bool Horizontal;
        TSkinId Skin;
        TRect Bounds;
        TRect Min, Max, Body;
        int32_t TrackStart, TrackEnd;
    };
    // The skin decides about end buttons, not the direction: siHScrollbar gives them to a vertical
    // bar as well. Their side equals the bar's thickness of 15, the body takes what lies between,
    // and the track reaches one pixel into each button, so a body of 25 to 195 has a track of 24
    // to 196.
    const TCase cases[] = {
        {"vertical, no end buttons",
         false,
         siScrollbar,
         {10, 20, 24, 220},
         {},
         {},
         {10, 20, 24, 220},
         19,
         221},
        {"horizontal with icon buttons",
         true,
         siHScrollbar,
         {10, 250, 210, 265},
         {10, 250, 25, 265},
         {195, 250, 210, 265},
         {25, 250, 195, 265},
         24,
         196},
        {"vertical with icon buttons",
         false,
         siHScrollbar,
         {300, 20, 315, 220},
         {300, 20, 315, 35},
         {300, 205, 315, 220},
         {300, 35, 315, 205},
         34,
         206},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(c.Skin, c.Bounds) : MakeBar(c.Skin, c.Bounds);
        SetRange(bar, 0, 100, 10, 50);
        // A case without buttons leaves its Min rectangle empty, so a right edge of 0 marks it. A
        // new case with buttons must not have a first button that ends at 0.
        const bool buttons = c.Min.Right != 0;
        ASSERT_EQ(bar->MinButton != nullptr, buttons) << c.What;
        ASSERT_EQ(bar->MaxButton != nullptr, buttons) << c.What;
        if (buttons) {
            EXPECT_EQ(bar->MinButton->Bounds, c.Min) << c.What;
            EXPECT_EQ(bar->MaxButton->Bounds, c.Max) << c.What;
        }
        EXPECT_EQ(bar->Body->Bounds, c.Body) << c.What;
        EXPECT_EQ(bar->GetTrackStart(), c.TrackStart) << c.What;
        EXPECT_EQ(bar->GetTrackEnd(), c.TrackEnd) << c.What;
        // The roller spans the bar across its axis, and lies over the body.
        const TRect roller = bar->Roller->Bounds;
        if (c.Horizontal)
            EXPECT_EQ((TPoint{roller.Top, roller.Bottom}), (TPoint{c.Bounds.Top, c.Bounds.Bottom})) << c.What;
        else
            EXPECT_EQ((TPoint{roller.Left, roller.Right}), (TPoint{c.Bounds.Left, c.Bounds.Right})) << c.What;
        // The child order matters because the parts overlap: the roller has to stay last to lie
        // over the body, so parts added later must not go behind it in the list.
        EXPECT_EQ(bar->Children.back(), bar->Roller) << c.What;
        EXPECT_EQ(bar->Children.front(), bar->Body) << c.What;
        Free(bar);
    }
}

// At an end the vertical bar disables the button that could not move it further. The horizontal
// bar leaves both enabled at the same positions.
TEST_F(ScrollBarTest, OnlyTheVerticalBarDisablesItsEndButtonsAtTheEnds)
{
    struct TCase
    {
        const char* What;
        bool Horizontal;
        int32_t Position;
        bool MinEnabled, MaxEnabled;
    };
    const TCase cases[] = {
        {"vertical at the minimum", false, 0, false, true},
        {"vertical inside", false, 40, true, true},
        {"vertical at the maximum", false, 100, true, false},
        {"horizontal at the minimum", true, 0, true, true},
        {"horizontal at the maximum", true, 100, true, true},
    };
    for (const TCase& c : cases) {
        // Both directions use siHScrollbar because siScrollbar creates no end buttons, and the
        // checks below dereference them.
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(siHScrollbar, TRect{10, 250, 210, 265})
                                       : MakeBar(siHScrollbar, TRect{300, 20, 315, 220});
        // Starts at 50, so that going to 0 or 100 is a real move and the button state has to be
        // updated by it.
        SetRange(bar, 0, 100, 10, 50);
        bar->SetPosition(c.Position);
        EXPECT_EQ(bar->MinButton->GetEnabled(), c.MinEnabled) << c.What;
        EXPECT_EQ(bar->MaxButton->GetEnabled(), c.MaxEnabled) << c.What;
        Free(bar);
    }
}

TEST_F(ScrollBarTest, EndButtonClicksStepBySmallChange)
{
    THScrollBar* bar = MakeBar<THScrollBar>(siHScrollbar, TRect{10, 250, 210, 265});
    SetRange(bar, 0, 100, 10, 50);
    bar->SetSmallChange(7);
    // One step up gives 50 + 7 = 57, and the two clicks below give 57 - 14 = 43. The odd step of 7
    // keeps the result apart from a page of 10.
    Click(Center(bar->MaxButton->Bounds));
    EXPECT_EQ(bar->Position, 57);
    Click(Center(bar->MinButton->Bounds));
    Click(Center(bar->MinButton->Bounds));
    EXPECT_EQ(bar->Position, 43);
}

// With LargeChange at 0 a click on the body does not page. It sets the position in proportion to
// the body: a quarter of 200 pixels over the range 100 to 300 is 100 + 0.25 × 200 = 150.
TEST_F(ScrollBarTest, BodyClickWithoutLargeChangeJumpsToThePointersPlace)
{
    struct TCase
    {
        const char* What;
        bool Horizontal;
        double Fraction; // along the body
        int32_t Position;
    };
    // Range 100..300 over a body of 200 pixels.
    const TCase cases[] = {
        {"vertical, a quarter down", false, 0.25, 150},
        {"vertical, three quarters down", false, 0.75, 250},
        {"horizontal, a quarter along", true, 0.25, 150},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(siScrollbar, TRect{10, 250, 210, 264})
                                       : MakeBar(siScrollbar, TRect{300, 20, 314, 220});
        // Page 0 and position 100 leave a 9-pixel roller at the start of the track, so the clicks
        // at 50 and 150 pixels hit the body and not the roller.
        SetRange(bar, 100, 300, 0, 100);
        bar->SetLargeChange(0);
        // Beside the roller, at the fraction of the body.
        const TRect body = bar->Body->Bounds;
        const int32_t along = static_cast<int32_t>(c.Fraction * 200);
        const TPoint at =
            c.Horizontal ? TPoint{body.Left + along, body.Top + 5} : TPoint{body.Left + 5, body.Top + along};
        Click(at);
        EXPECT_EQ(bar->Position, c.Position) << c.What;
        Free(bar);
    }
    // A body without length has no proportion: the position stays.
    TScrollBar* flat = MakeBar(siScrollbar, TRect{300, 20, 314, 20});
    // Starts at 120, which is neither end of the range, so a jump to the minimum or the maximum
    // would show.
    SetRange(flat, 100, 300, 0, 120);
    // Called directly because a bar with no height offers no point to click. The proportion would
    // divide by the body's length, which is 0 here.
    flat->SetPositionFromPoint(TPoint{305, 20});
    EXPECT_EQ(flat->Position, 120);
}

// A press on the body pages at once, waits 350 ms and then repeats while held, until the roller
// lies under the pointer.
TEST_F(ScrollBarTest, AHeldBodyPagesTowardsThePointerAndStopsUnderIt)
{
    TScrollBar* bar = MakeBar(siScrollbar, TRect{300, 0, 314, 200});
    SetRange(bar, 0, 200, 20, 0);
    bar->SetLargeChange(20);
    const TPoint pointer{305, 150};
    // Sets the clock before the press, so the ticks at 349 and 350 fall just before and right on
    // the end of the repeat delay.
    TickAt(0);
    Press(pointer);
    EXPECT_EQ(bar->Position, 20) << "a click at the press";
    TickAt(349);
    EXPECT_EQ(bar->Position, 20) << "no repeat before the delay";
    TickAt(350);
    EXPECT_EQ(bar->Position, 40) << "the first repeat";

    std::vector<int32_t> seen{bar->Position};
    // Ticks in steps of 16 ms, far longer than needed: the roller is about 18 pixels long and a
    // unit about 0.92 pixels, so at 140 it still ends above the pointer at 150, and at 160 it
    // covers it. That is six pages on from 40.
    for (int64_t ms = 366; ms <= 3000; ms += 16) {
        TickAt(ms);
        // Ticks that move nothing are left out, so the loop below compares real moves and a double
        // page within one tick would show as 40.
        if (bar->Position != seen.back())
            seen.push_back(bar->Position);
    }
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i] - seen[i - 1], 20) << "one page per repeat";
    const TRect roller = bar->Roller->Bounds;
    EXPECT_LE(roller.Top, pointer.Y);
    EXPECT_GE(roller.Bottom, pointer.Y);
    // The limit is what tells stopping under the pointer from running on to the maximum of 200.
    EXPECT_LT(bar->Position, bar->Max) << "stopped under the pointer, not at the end";
    Release(pointer);
}

TEST_F(ScrollBarTest, DraggingTheRollerFollowsThePointerFromTheGrabPoint)
{
    // Two pixels per unit: a 200-pixel track, a 100-pixel roller, range 50.
    struct TCase
    {
        const char* What;
        bool Horizontal;
        std::vector<int32_t> Moves; // offsets from the press
        int32_t Position;
    };
    // The position follows from the total offset since the press: 10 + 50 / 2 = 35, however many
    // moves lead there. Odd offsets such as 11 would drift if each move were rounded and added up.
    // Overshooting is clamped without shifting the grab point, so 160 and then 50 gives 35 again,
    // and -60 gives 10 - 30, held at 0.
    const TCase cases[] = {
        {"one move of 50", false, {50}, 35},
        {"many small moves", false, {3, 11, 19, 26, 38, 44, 50}, 35},
        {"past the end and back", false, {90, 160, 50}, 35},
        {"up beyond the start", false, {-10, -60}, 0},
        {"horizontal, many moves", true, {7, 21, 33, 50}, 35},
    };
    for (const TCase& c : cases) {
        // The horizontal skin's end buttons take 14 pixels of track each.
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(siHScrollbar, TRect{10, 250, 238, 265})
                                       : MakeBar(siScrollbarThin1, TRect{300, 20, 309, 218});
        SetRange(bar, 0, 50, 50, 10);
        // The expected positions hold at exactly two pixels per unit. The 228-pixel horizontal bar
        // gets there too: 228 - 2 × 14 leaves a track of 200.
        ASSERT_DOUBLE_EQ(bar->GetPixelsPerUnit(), 2.0) << c.What;
        const TPoint grab = Center(bar->Roller->Bounds);
        Press(grab);
        EXPECT_TRUE(bar->IsRollerDown()) << c.What;
        EXPECT_EQ(bar->Position, 10) << c.What << ": the press does not move it";
        TPoint at = grab;
        for (int32_t offset : c.Moves) {
            at = c.Horizontal ? TPoint{grab.X + offset, grab.Y} : TPoint{grab.X, grab.Y + offset};
            Move(at, true);
        }
        EXPECT_EQ(bar->Position, c.Position) << c.What;
        Release(at);
        EXPECT_FALSE(bar->IsRollerDown()) << c.What;
        EXPECT_EQ(form_->CapturedElement, nullptr) << c.What;
        // Goes back to the grab point, where a drag still in progress would set the position to 10
        // again. No case expects 10, so a leftover drag cannot pass unnoticed.
        Move(grab);
        EXPECT_EQ(bar->Position, c.Position) << c.What << ": moves after the release";
        Free(bar);
    }
}

TEST_F(ScrollBarTest, WheelNotchesMoveTheBarAndNeverReachItsParent)
{
    struct TCase
    {
        const char* What;
        bool Horizontal, AcceptVertical;
        int32_t WheelStep;
        GdkScrollDirection Direction;
        int32_t Moved;
    };
    // A WheelStep of 0 takes the form's step of 30, and any other value replaces it. A notch
    // across the bar's axis moves nothing unless a horizontal bar accepts vertical ones, yet it
    // still must not reach the parent.
    const TCase cases[] = {
        {"vertical, down, the form's step", false, false, 0, GDK_SCROLL_DOWN, 30},
        {"vertical, up", false, false, 0, GDK_SCROLL_UP, -30},
        {"vertical, own step", false, false, 7, GDK_SCROLL_DOWN, 7},
        {"vertical, horizontal notch ignored", false, false, 0, GDK_SCROLL_RIGHT, 0},
        {"horizontal, right", true, false, 0, GDK_SCROLL_RIGHT, 30},
        {"horizontal, left", true, false, 0, GDK_SCROLL_LEFT, -30},
        {"horizontal, vertical notch ignored", true, false, 0, GDK_SCROLL_DOWN, 0},
        {"horizontal accepting vertical, down", true, true, 0, GDK_SCROLL_DOWN, 30},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(siHScrollbar, TRect{10, 250, 210, 265})
                                       : MakeBar(siScrollbar, TRect{300, 20, 314, 220});
        // The setting exists on the horizontal class, so the cast skips vertical bars.
        if (auto* horizontal = dynamic_cast<THScrollBar*>(bar))
            horizontal->AcceptVerticalWheel = c.AcceptVertical;
        bar->WheelStep = c.WheelStep;
        // Starts in the middle, leaving room for two notches either way and keeping the roller
        // clear of the probe point at the body's top left corner.
        SetRange(bar, 0, 1000, 100, 500);
        // The parent is shared by all cases, so its count starts afresh here.
        parent_->Wheels = 0;
        // Over the body and over the roller: the parts pass the event up.
        Wheel(TPoint{bar->Body->Bounds.Left + 2, bar->Body->Bounds.Top + 2}, c.Direction);
        // The centre is read again after the first notch, since that one may have moved the
        // roller. Two notches add up, as in 500 + 2 × 30 = 560.
        Wheel(Center(bar->Roller->Bounds), c.Direction);
        EXPECT_EQ(bar->Position, 500 + 2 * c.Moved) << c.What;
        EXPECT_EQ(parent_->Wheels, 0) << c.What;
        Free(bar);
    }
}

TEST_F(ScrollBarTest, ForwardedWheelEventsScrollTheBar)
{
    TScrollBar* bar = MakeBar(siScrollbar, TRect{300, 20, 314, 220});
    SetRange(bar, 0, 1000, 100, 0);
    // The content lies beside the bar and is a child of parent_, so the pointer never touches the
    // bar, and an event the content did not keep could be counted by the parent.
    TWheelForwarder* content = AddElement<TWheelForwarder>(parent_);
    content->SetBounds(TRect{10, 20, 290, 220});
    content->Bar = bar;
    Wheel(TPoint{100, 100}, GDK_SCROLL_DOWN);
    Wheel(TPoint{100, 100}, GDK_SCROLL_DOWN);
    EXPECT_EQ(bar->Position, 60);
    EXPECT_EQ(parent_->Wheels, 0);
}

// Going to 144 dpi scales by 1.5: thickness 14 to 21, position 40 to 60, maximum 100 to 150.
// WheelStep scales as well, 10 to 15, while SmallChange, LargeChange and PageSize keep their
// numbers. Handlers are not told, although the position has a new value.
TEST_F(ScrollBarTest, ADpiChangeRescalesTheRangeAndPositionButNotTheSteps)
{
    TScrollBar* bar = MakeBar(siScrollbar, TRect{300, 20, 314, 220});
    SetRange(bar, 0, 100, 50, 40);
    bar->SetSmallChange(10);
    bar->SetLargeChange(48);
    bar->WheelStep = 10;
    TBarEvents events;
    events.Bind(bar);
    EXPECT_EQ(bar->GetThickness(), 14);

    form_->ApplyDPI(144, false);
    EXPECT_EQ(bar->GetThickness(), 21) << "the skin's thickness at the new DPI";
    EXPECT_EQ(bar->Position, 60);
    EXPECT_EQ(bar->Max, 150);
    EXPECT_EQ(bar->WheelStep, 15);
    EXPECT_EQ(bar->SmallChange, 10);
    EXPECT_EQ(bar->LargeChange, 48);
    EXPECT_EQ(bar->PageSize, 50);
    EXPECT_TRUE(events.Log.empty());

    // Laid out as a bar given these values at the new DPI.
    TScrollBar* fresh = MakeBar(siScrollbar, bar->Bounds);
    // The page stays at 50 here because the rescaled bar kept it. Equal bounds show that the old
    // bar was laid out again from its new values and not just stretched.
    SetRange(fresh, 0, 150, 50, 60);
    EXPECT_EQ(bar->Roller->Bounds, fresh->Roller->Bounds);
    EXPECT_EQ(bar->Body->Bounds, fresh->Body->Bounds);
}

TEST_F(ScrollBarTest, RelativeMovesAreIgnoredDuringARealign)
{
    TScrollBar* bar = MakeBar(siScrollbar, TRect{300, 20, 314, 220});
    form_->BeginRealign();
    // A relative move between BeginRealign and EndRealign is dropped, not put off: the bounds are
    // unchanged after the realign ends. The same call outside it moves the bar and its parts by
    // 30.
    bar->MoveBy(0, 30);
    form_->EndRealign();
    EXPECT_EQ(bar->Bounds, (TRect{300, 20, 314, 220}));
    bar->MoveBy(0, 30);
    EXPECT_EQ(bar->Bounds, (TRect{300, 50, 314, 250}));
    EXPECT_EQ(bar->Body->Bounds.Top, 50);
}

TEST_F(ScrollBarTest, TheGripIconShowsOnlyOnARollerLongerThanTwiceTheIcon)
{
    // The bars below borrow this image through a plain pointer, so it is declared outside the loop
    // and outlives them.
    TOwned<TImage> grip = New<TImage>(6, 6, u"grip", 0);
    struct TCase
    {
        const char* What;
        bool Horizontal;
        int32_t Page; // sets the roller length over a range of 100
        int32_t Length;
        bool Shown;
    };
    // Tracks of 200 pixels: roller = page / (page + 100) × 200.
    const TCase cases[] = {
        {"vertical, 11 pixels", false, 6, 11, false},
        {"vertical, 13 pixels", false, 7, 13, true},
        {"horizontal, 11 pixels", true, 6, 11, false},
        {"horizontal, 13 pixels", true, 7, 13, true},
    };
    for (const TCase& c : cases) {
        TScrollBar* bar = c.Horizontal ? MakeBar<THScrollBar>(siScrollbar, TRect{10, 250, 208, 264})
                                       : MakeBar(siScrollbar, TRect{300, 20, 314, 218});
        // The icon is set before the range, so the roller is laid out with the icon's size known.
        // Twice the 6-pixel icon is 12: a roller of 6 / 106 × 200 = 11 hides it, and one of 7 /
        // 107 × 200 = 13 shows it.
        bar->Roller->NormalIcon = grip.get();
        SetRange(bar, 0, 100, c.Page, 0);
        const TRect roller = bar->Roller->Bounds;
        ASSERT_EQ(c.Horizontal ? roller.Right - roller.Left : roller.Bottom - roller.Top, c.Length) << c.What;
        EXPECT_EQ(bar->Roller->ShowIcon, c.Shown) << c.What;
        Free(bar);
    }
}

TEST_F(ScrollBarTest, BarsAnswerTheirOwnAutomationClass)
{
    TScrollBar* vertical = MakeBar(siScrollbar, TRect{300, 20, 314, 220});
    vertical->SetName(u"VerticalScroller");
    THScrollBar* horizontal = MakeBar<THScrollBar>(siHScrollbar, TRect{10, 250, 210, 265});
    // The interfaces are kept in variables because the casts below yield plain pointers into the
    // same objects.
    TIntf<IElementAutomation> first = vertical->GetAutomation();
    TIntf<IElementAutomation> second = horizontal->GetAutomation();
    auto* a = dynamic_cast<TScrollBarAutomation*>(first.Get());
    auto* b = dynamic_cast<TScrollBarAutomation*>(second.Get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetName(), u"VerticalScroller");
    // Expects consecutive ids with the vertical bar's first. It is both created and asked first,
    // so keep that order when adding elements to this test.
    EXPECT_EQ(b->AutomationId(), a->AutomationId() + 1);
    EXPECT_EQ(a->Element(), vertical);
}
