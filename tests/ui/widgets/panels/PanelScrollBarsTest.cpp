// The scroll bars a panel manages: their ranges from the children, their
// places and visibility (the horizontal bar needed only because of the
// vertical one), scrolling by the bars and the wheel, clamped offsets, and
// the empty range after the children are gone.
#include "tests/ui/widgets/PanelTestForm.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/panels/Panel.h"

#include <gtest/gtest.h>

#include <string>

using namespace qs_test;

namespace {

std::string RangeText(const TScrollBar* bar)
{
    return std::to_string(bar->Min) + ".." + std::to_string(bar->Max) + " page " +
           std::to_string(bar->PageSize) + " at " + std::to_string(bar->Position);
}

struct TVisibilityCounter : public TObject
{
    void Changed(TObject*) { ++Count; }
    int Count = 0;
};

// A 100 x 100 panel at (20, 20) with no inner margins; its vertical bar is
// the right 10 pixels, its horizontal bar the bottom 10. The bars are the
// form's children, as owners make them.
class PanelScrollBarsTest : public PanelFormFixture
{
protected:
    void SetUp() override
    {
        PanelFormFixture::SetUp();
        panel_ = AddElement<TPanel>(form_);
        panel_->SetBounds(TRect{20, 20, 120, 120});
        TPanelSkin* skin = panel_->PanelSkin();
        skin->VScrollBarMargins.Rect = TRectD{10, 0, 0, 0};
        skin->VScrollBarGap.Value = 2;
        skin->HScrollBarMargins.Rect = TRectD{0, 10, 0, 0};
        v_ = AddElement<TScrollBar>(form_);
        h_ = AddElement<THScrollBar>(form_);
        panel_->OnScrollBarsVisibilityChanged = TNotifyEvent(&visibility_, &TVisibilityCounter::Changed);
    }

    TTestElement* Child(TRect bounds) { return AddAt(panel_, bounds); }

    TPanel* panel_ = nullptr;
    TScrollBar* v_ = nullptr;
    THScrollBar* h_ = nullptr;
    TVisibilityCounter visibility_;
};

} // namespace

TEST_F(PanelScrollBarsTest, ChildrenTallerThanThePanelGetAVerticalRange)
{
    TTestElement* child = Child(TRect{20, 20, 100, 170}); // 50 taller
    TTestElement* other = Child(TRect{30, 100, 40, 110});
    panel_->SetScrollBars(nullptr, v_, false);

    EXPECT_EQ(v_->Name, u"VerticalScroller");
    EXPECT_TRUE(v_->Visible);
    EXPECT_EQ(RangeText(v_), "20..70 page 100 at 20") << "the minimum is the children's top";
    EXPECT_EQ(v_->SmallChange, 10);
    EXPECT_EQ(v_->LargeChange, 98);
    EXPECT_EQ(RectText(v_->Bounds), "110,20,120,120");
    EXPECT_EQ(RectText(panel_->GetBoundsRect()), "20,20,108,120")
        << "the children's rect leaves the bar's room";

    v_->SetPosition(70);
    EXPECT_EQ(panel_->ScrollOffset.Y, 70);
    EXPECT_EQ(RectText(child->Bounds), "20,-30,100,120") << "moved up by 50 at the maximum";
    EXPECT_EQ(RectText(other->Bounds), "30,50,40,60");

    // Laying out again at the maximum keeps the content where it is.
    panel_->UpdateScrollBars();
    EXPECT_EQ(RangeText(v_), "20..70 page 100 at 70");
    EXPECT_EQ(RectText(child->Bounds), "20,-30,100,120");

    v_->SetPosition(20);
    EXPECT_EQ(RectText(child->Bounds), "20,20,100,170") << "the minimum shows the laid-out place";
}

TEST_F(PanelScrollBarsTest, TheWheelOverThePanelScrollsTheVerticalBarOnly)
{
    TTestElement* child = Child(TRect{20, 20, 100, 220});
    // Were the panel to pass the wheel to it, this bar would scroll.
    h_->AcceptVerticalWheel = true;
    panel_->SetScrollBars(h_, v_, false);
    ASSERT_FALSE(h_->Visible);
    const TPoint over{50, 50}; // over the child: the wheel passes up to the panel
    Move(over);
    Wheel(over, 1);
    EXPECT_EQ(v_->Position, 20 + 30) << "one notch at 96 dpi";
    EXPECT_EQ(child->Bounds.Top, 20 - 30);
    Wheel(over, 10);
    EXPECT_EQ(v_->Position, v_->Max);
    EXPECT_EQ(child->Bounds.Bottom, 120) << "the content's bottom at the panel's bottom";
    EXPECT_EQ(h_->Position, h_->Min);

    // Without a vertical bar the wheel goes on to the parent, not to the
    // horizontal bar.
    panel_->DestroyChildren();
    Child(TRect{20, 20, 300, 90});
    panel_->SetScrollBars(h_, nullptr, false);
    ASSERT_TRUE(h_->Visible);
    const int32_t before = h_->Position;
    Wheel(over, 1);
    EXPECT_EQ(h_->Position, before);
}

TEST_F(PanelScrollBarsTest, VisibilityOfTheBarsFollowsTheContent)
{
    struct TCase
    {
        const char* Name;
        int32_t Width, Height;
        bool Always;
        bool V, H;
    };
    // The client is 100 x 100; each bar takes 10 pixels from the other's
    // extent.
    // clang-format off
    const TCase cases[] = {
        {"fits",                             100, 100, false, false, false},
        {"fits, always shown",               100, 100, true,  true,  true},
        {"taller",                           100, 101, false, true,  true},
        {"taller, fits beside the bar",       90, 150, false, true,  false},
        {"wider",                            101,  90, false, false, true},
        {"wider, taller than above the bar", 150,  95, false, true,  true},
        {"wide only for the vertical bar",    95, 150, false, true,  true},
    };
    // clang-format on
    for (const TCase& c : cases) {
        panel_->DestroyChildren();
        Child(TRect{20, 20, 20 + c.Width, 20 + c.Height});
        panel_->SetScrollBars(h_, v_, c.Always);
        EXPECT_EQ(v_->Visible, c.V) << c.Name;
        EXPECT_EQ(h_->Visible, c.H) << c.Name;
    }
}

TEST_F(PanelScrollBarsTest, AHorizontalBarNeededForTheVerticalOneShortensBoth)
{
    Child(TRect{20, 20, 115, 170}); // 95 wide: fits, but not beside the bar
    panel_->SetScrollBars(h_, v_, false);
    ASSERT_TRUE(v_->Visible && h_->Visible);
    EXPECT_EQ(h_->Name, u"HorizontalScroller");
    EXPECT_EQ(RectText(v_->Bounds), "110,20,120,110") << "ends the horizontal bar's height above it";
    EXPECT_EQ(RectText(h_->Bounds), "20,110,110,120");
    EXPECT_EQ(RangeText(v_), "20..80 page 90 at 20");
    // The horizontal maximum is the content's right edge itself.
    EXPECT_EQ(RangeText(h_), "20..115 page 90 at 20");
    EXPECT_EQ(h_->LargeChange, 88);
    EXPECT_EQ(v_->LargeChange, 88);
}

TEST_F(PanelScrollBarsTest, FittingChildrenHideTheBarUnlessAlwaysShown)
{
    Child(TRect{20, 20, 100, 170});
    panel_->SetScrollBars(nullptr, v_, false);
    EXPECT_TRUE(v_->Visible);
    EXPECT_EQ(visibility_.Count, 0) << "a new bar is shown already";

    panel_->DestroyChildren();
    Child(TRect{20, 30, 100, 80});
    panel_->UpdateScrollBars();
    EXPECT_FALSE(v_->Visible);
    EXPECT_EQ(visibility_.Count, 1);
    EXPECT_EQ(RectText(panel_->GetBoundsRect()), "20,20,120,120") << "a hidden bar leaves no room";

    panel_->SetScrollBars(nullptr, v_, true);
    EXPECT_TRUE(v_->Visible);
    EXPECT_EQ(visibility_.Count, 2);
    EXPECT_EQ(v_->Max, v_->Min);

    panel_->SetVisible(false);
    EXPECT_FALSE(v_->Visible) << "a hidden panel hides its bars";
    EXPECT_EQ(visibility_.Count, 3);
}

TEST_F(PanelScrollBarsTest, AnOffsetBeyondTheRangeIsClampedAndTheChildrenFollow)
{
    TTestElement* child = Child(TRect{20, 20, 100, 170});
    panel_->SetScrollBars(nullptr, v_, false);
    panel_->SetScrollOffset(TPoint{0, 500});
    EXPECT_EQ(v_->Position, 70);
    EXPECT_EQ(panel_->ScrollOffset.Y, 70);
    EXPECT_EQ(child->Bounds.Top, -30);

    panel_->SetScrollOffset(TPoint{0, -100});
    EXPECT_EQ(panel_->ScrollOffset.Y, 20);
    EXPECT_EQ(child->Bounds.Top, 20);
}

TEST_F(PanelScrollBarsTest, RemovingEveryChildEmptiesBothRanges)
{
    Child(TRect{20, 20, 300, 300});
    panel_->SetScrollBars(h_, v_, false);
    h_->SetPosition(50);
    v_->SetPosition(60);
    ASSERT_GT(v_->Max, 0);
    panel_->DestroyChildren();
    EXPECT_TRUE(panel_->Children.empty());
    EXPECT_EQ(RangeText(v_), "0..0 page 90 at 0");
    EXPECT_EQ(h_->Min, 0);
    EXPECT_EQ(h_->Max, 0);
    EXPECT_EQ(h_->Position, 0);

    panel_->UpdateScrollBars();
    EXPECT_EQ(panel_->ScrollOffset, (TPoint{0, 0})) << "empty content resets the offset";
    EXPECT_FALSE(v_->Visible);
    EXPECT_FALSE(h_->Visible);
}

TEST_F(PanelScrollBarsTest, ABarOutlivesItsPanel)
{
    Child(TRect{20, 20, 100, 170});
    panel_->SetScrollBars(h_, v_, false);
    Free(panel_);
    EXPECT_EQ(form_->Children, (TVisualElementDynArray{v_, h_})) << "the bars are not freed with the panel";
    // The bars no longer call the freed panel (ASan would catch it).
    EXPECT_FALSE(v_->OnChange);
    EXPECT_FALSE(v_->OnChangeEnd);
    v_->SetMax(500);
    v_->SetPosition(300);
    EXPECT_EQ(v_->Position, 300);
}

TEST_F(PanelScrollBarsTest, BarsSetTwiceNeverCallTheFreedPanel)
{
    Child(TRect{20, 20, 100, 170});
    panel_->SetScrollBars(h_, v_, false);
    TScrollBar* v2 = AddElement<TScrollBar>(form_);
    panel_->SetScrollBars(nullptr, v2, false);
    ASSERT_TRUE(v2->Visible);
    Free(panel_);
    // Every bar the panel ever had is still there and moves without calling
    // it (AddressSanitizer would catch a call).
    EXPECT_EQ(form_->Children, (TVisualElementDynArray{v_, h_, v2}));
    for (TScrollBar* bar : {static_cast<TScrollBar*>(h_), v_, v2}) {
        bar->SetMax(600);
        bar->SetPosition(400);
        EXPECT_EQ(bar->Position, 400);
    }
}

TEST_F(PanelScrollBarsTest, AnOwnerBindingOnTheBarIsKeptWhenThePanelGoes)
{
    panel_->SetScrollBars(nullptr, v_, false);
    TVisibilityCounter owner;
    v_->OnChange = TNotifyEvent(&owner, &TVisibilityCounter::Changed);
    Free(panel_);
    ASSERT_TRUE(v_->OnChange);
    v_->SetMax(10);
    v_->SetPosition(5);
    EXPECT_EQ(owner.Count, 1);
}

TEST_F(PanelScrollBarsTest, ADpiChangeRescalesTheOffsetWithTheBar)
{
    TTestElement* child = Child(TRect{20, 20, 100, 170});
    panel_->SetScrollBars(nullptr, v_, false);
    v_->SetPosition(70);
    form_->ApplyDPI(144, false);
    EXPECT_EQ(panel_->ScrollOffset.Y, 105);
    EXPECT_EQ(v_->Position, 105);
    // Children and offset moved alike: scrolling back to the minimum shows
    // the child at its rescaled place.
    v_->SetPosition(v_->Min);
    EXPECT_EQ(child->Bounds.Top, 30);
}

TEST_F(PanelScrollBarsTest, ClippedChildrenLeaveTheVerticalBarsRoom)
{
    panel_->ClipChildren = true;
    TFill* fill = AddElement<TFill>(panel_);
    fill->SetBounds(TRect{20, 20, 120, 300});
    fill->Colour = 0xFF00FF00;
    panel_->SetScrollBars(nullptr, v_, false);
    ASSERT_TRUE(v_->Visible);
    form_->Invalidate();
    form_->UpdateWindow();
    // The reserve is the bar's 10 pixels and a gap of 2.
    EXPECT_EQ(form_->Buffer->GetPixel(107, 50), 0xFF00FF00u);
    EXPECT_NE(form_->Buffer->GetPixel(108, 50), 0xFF00FF00u);
    EXPECT_NE(form_->Buffer->GetPixel(50, 120), 0xFF00FF00u);
}
