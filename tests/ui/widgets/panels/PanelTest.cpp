// Panels in a shown form: clicks and double clicks through the form's
// handlers, the state image and background choice, placed and centred
// images, the children's clip, geometry from the skin and the automation
// classes.
#include "ui/widgets/panels/Panel.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "tests/ui/widgets/PanelTestForm.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/controls/Splitter.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

using TPixel = TBGRAColor;

// Counts the panel's notify events.
struct TPanelEvents : public TObject
{
    void Click(TObject*) { Log.push_back("click"); }
    void DblClick(TObject*) { Log.push_back("double"); }
    void Drawn(TObject*) { Log.push_back("draw"); }
    // Names are kept in the order the events fire, so one comparison checks which events came, how
    // many and in what sequence.
    std::vector<std::string> Log;
};

// Sets the unscaled margins and drops the cached dpi: -1 equals no real dpi, so a rectangle scaled
// before the write is not used again.
void SetRect(TSkinRect& value, double l, double t, double r, double b)
{
    value.Rect = TRectD{l, t, r, b};
    value.CachedDpi = -1;
}

// The panel covers 20 to 119 on both axes, as right and bottom edges are exclusive. The second
// element starts at x = 150, so a point such as (200, 50) is sure to miss the panel.
class PanelTest : public PanelFormFixture
{
protected:
    void SetUp() override
    {
        PanelFormFixture::SetUp();
        panel_ = AddElement<TPanel>(form_);
        panel_->SetBounds(TRect{20, 20, 120, 120});
        other_ = AddAt(form_, TRect{150, 20, 250, 120});
        panel_->OnClick = TNotifyEvent(&events_, &TPanelEvents::Click);
        panel_->OnDblClick = TNotifyEvent(&events_, &TPanelEvents::DblClick);
    }

    // Reads the form's buffer in form coordinates, so it shows the state of the last paint. Call
    // Repaint first after changing a skin.
    TPixel PixelAt(int32_t x, int32_t y) { return form_->Buffer->GetPixel(x, y); }
    // Tests write skin fields directly, so the repaint has to be asked for. UpdateWindow then
    // paints at once, before the pixels are read.
    void Repaint()
    {
        form_->Invalidate();
        form_->UpdateWindow();
    }

    TPanel* panel_ = nullptr;
    TTestElement* other_ = nullptr;
    TPanelEvents events_;
};

} // namespace

// A click needs the left button to go down and come up over the panel. Each of the three other
// cases breaks one part of that and must leave the log empty.
TEST_F(PanelTest, ClicksComeOnlyForPressesThatBeganOnThePanel)
{
    struct TCase
    {
        const char* Name;
        TPoint Press, Release;
        guint Button;
        std::vector<std::string> Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {"press and release on the panel", {50, 50}, {60, 60}, 1, {"click"}},
        {"press elsewhere, release on the panel", {200, 50}, {50, 50}, 1, {}},
        {"press on the panel, release elsewhere", {50, 50}, {200, 50}, 1, {}},
        {"right button", {50, 50}, {50, 50}, 3, {}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // The log is shared by all cases; a click left from the previous one would fail the next
        // comparison.
        events_.Log.clear();
        Move(c.Press);
        Button(c.Press, true, c.Button);
        Move(c.Release);
        Button(c.Release, false, c.Button);
        EXPECT_EQ(events_.Log, c.Expected) << c.Name;
    }
}

// The double click is reported on the press, before the button comes up, and the release that
// follows still counts as a click. An owner that handles both events therefore sees click, double,
// click.
TEST_F(PanelTest, ADoubleClickFiresOnTheSecondPressAndEachReleaseClicks)
{
    const TPoint p{50, 50};
    Move(p);
    Button(p, true);
    EXPECT_TRUE(events_.Log.empty());
    Button(p, false);
    // GDK normally sends a plain second press before this event. Here it comes alone, so the log
    // shows what the double press does by itself.
    Button(p, true, 1, GDK_2BUTTON_PRESS);
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"click", "double"}));
    Button(p, false);
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"click", "double", "click"}));

    events_.Log.clear();
    Button(p, true, 3, GDK_2BUTTON_PRESS);
    Button(p, false, 3);
    EXPECT_TRUE(events_.Log.empty()) << "only the left button double-clicks";
}

// The second panel has the same bounds and is added later, so it would take the press if it could
// be hit. ContainsPoint answers false even for a point inside its bounds.
TEST_F(PanelTest, AHitTransparentPanelLetsPressesThrough)
{
    TPanel* top = AddElement<TPanel>(form_);
    top->SetBounds(TRect{20, 20, 120, 120});
    top->HitTransparent = true;
    Click(TPoint{50, 50});
    EXPECT_EQ(events_.Log, std::vector<std::string>{"click"}) << "the panel below got the click";
    EXPECT_FALSE(top->ContainsPoint(TPoint{50, 50}));
}

// The choice runs in order: the disabled image if the panel is disabled and has one, then the
// inactive image if the form is inactive and has one, then the normal image. A disabled panel
// without its own variant thus shows the inactive image in an inactive form, but the normal one in
// an active form.
TEST_F(PanelTest, TheStateImageFollowsDisabledThenInactive)
{
    AddImage("normal", 4, 4, 0xFF0000FF);
    AddImage("inactive", 4, 4, 0xFF00FF00);
    AddImage("disabled", 4, 4, 0xFFFF0000);
    TPanelSkin* skin = panel_->PanelSkin();
    ASSERT_NE(skin, nullptr);
    skin->PlaceImage = true;

    struct TCase
    {
        const char* Name;
        bool Enabled, Active;
        const char16_t *Inactive, *Disabled;
        TPixel Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {"disabled and inactive, both variants", false, false, u"inactive", u"disabled", 0xFFFF0000},
        {"disabled and inactive, inactive only", false, false, u"inactive", u"",         0xFF00FF00},
        {"disabled and inactive, no variant",    false, false, u"",         u"",         0xFF0000FF},
        {"enabled and inactive",                 true,  false, u"inactive", u"disabled", 0xFF00FF00},
        {"disabled in an active form",           false, true,  u"inactive", u"",         0xFF0000FF},
        {"enabled in an active form",            true,  true,  u"inactive", u"disabled", 0xFF0000FF},
    };
    // clang-format on
    for (const TCase& c : cases) {
        skin->Image.Value = u"normal";
        // Replacing the whole TSkinImage, not just its name, leaves nothing in it from the
        // previous case.
        skin->InactiveImage = TSkinImage{c.Inactive};
        skin->DisabledImage = TSkinImage{c.Disabled};
        panel_->SetEnabled(c.Enabled);
        form_->SetActive(c.Active);
        Repaint();
        // The placed image is 4 x 4 at the panel's corner (20, 20), so it covers 20 to 23 on both
        // axes and this point lies inside it.
        EXPECT_EQ(PixelAt(21, 21), c.Expected) << c.Name;
    }
}

// The top byte of a colour is its alpha. 0x00445566 has none, so the inactive form keeps
// 0xFF112233 instead of painting nothing.
TEST_F(PanelTest, TheBackgroundTakesTheInactiveColourOnlyWhenItHasAlpha)
{
    TPanelSkin* skin = panel_->PanelSkin();
    struct TCase
    {
        const char* Name;
        TBGRAColor Color, InactiveColor;
        bool Active;
        TPixel Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {"active form",                0xFF112233, 0xFF445566, true,  0xFF112233},
        {"inactive form",              0xFF112233, 0xFF445566, false, 0xFF445566},
        {"inactive colour without alpha", 0xFF112233, 0x00445566, false, 0xFF112233},
    };
    // clang-format on
    for (const TCase& c : cases) {
        skin->Color = c.Color;
        skin->InactiveColor = c.InactiveColor;
        form_->SetActive(c.Active);
        Repaint();
        EXPECT_EQ(PixelAt(70, 70), c.Expected) << c.Name;
    }
}

TEST_F(PanelTest, APlacedImageGoesToTheTopMiddleOrBottomAtTheLeftEdge)
{
    AddImage("bar", 5, 4, 0xFF00FF00);
    TPanelSkin* skin = panel_->PanelSkin();
    skin->Image.Value = u"bar";
    skin->PlaceImage = true;
    panel_->SetBounds(TRect{20, 20, 120, 121}); // 101 high: the middle rounds down

    struct TCase
    {
        int32_t Align;
        int32_t Top; // -1: nothing drawn
    };
    // With 4 rows of image in 101, the middle is (101 - 4) div 2 = 48 below the top, and the
    // bottom case starts at 117. An alignment outside 0 to 2 draws no image.
    const TCase cases[] = {{0, 20}, {1, 20 + 48}, {2, 121 - 4}, {3, -1}};
    for (const TCase& c : cases) {
        skin->ImageAlign = c.Align;
        Repaint();
        if (c.Top < 0) {
            // Scanning the left column is enough, because a placed image starts at the left edge.
            for (int32_t y = 20; y < 121; ++y)
                ASSERT_NE(PixelAt(20, y), 0xFF00FF00u) << "align " << c.Align << " drew at " << y;
            continue;
        }
        // Opposite corners must be green and the neighbours above, right and below must not, which
        // pins both the place and the unscaled 5 x 4 size.
        EXPECT_EQ(PixelAt(20, c.Top), 0xFF00FF00u) << "align " << c.Align;
        EXPECT_EQ(PixelAt(24, c.Top + 3), 0xFF00FF00u) << "align " << c.Align;
        EXPECT_NE(PixelAt(20, c.Top - 1), 0xFF00FF00u) << "align " << c.Align;
        EXPECT_NE(PixelAt(25, c.Top), 0xFF00FF00u) << "unscaled, align " << c.Align;
        EXPECT_NE(PixelAt(20, c.Top + 4), 0xFF00FF00u) << "unscaled, align " << c.Align;
    }
}

TEST_F(PanelTest, APlacedImageBlendsOverTheBackground)
{
    AddImage("half", 4, 4, 0x800000FF);
    TPanelSkin* skin = panel_->PanelSkin();
    skin->Color = 0xFFFF0000;
    skin->Image.Value = u"half";
    skin->PlaceImage = true;
    Repaint();
    // Alpha 0x80 over opaque red gives about 128 of blue and 127 of red. The bound of 0x60 (96)
    // leaves room for rounding but fails if either layer is missing.
    const TPixel p = PixelAt(21, 21);
    EXPECT_EQ(ColorAlpha(p), 0xFF);
    EXPECT_GT(ColorByte(p, 0), 0x60) << "blue from the image";
    EXPECT_GT(ColorByte(p, 2), 0x60) << "red from the background";
}

// Without PlaceImage the image is stretched to the panel's bounds. It has a single colour, so the
// pixels prove coverage, not how the parts inside and outside the margins are scaled.
TEST_F(PanelTest, AnUnplacedImageCoversTheWholePanel)
{
    // Stops here if the library can't be had, before pixel checks fail for a less obvious reason.
    ASSERT_TRUE(EnsureImageLibrary());
    AddImage("frame", 6, 6, 0xFF0000FF);
    TPanelSkin* skin = panel_->PanelSkin();
    skin->Image.Value = u"frame";
    SetRect(skin->ImageMargins, 2, 2, 2, 2);
    TPanelEvents events;
    panel_->OnDraw = TNotifyEvent(&events, &TPanelEvents::Drawn);
    Repaint();
    for (TPoint p : {TPoint{20, 20}, TPoint{70, 70}, TPoint{119, 119}})
        EXPECT_EQ(PixelAt(p.X, p.Y), 0xFF0000FFu) << p.X << "," << p.Y;
    EXPECT_NE(PixelAt(120, 70), 0xFF0000FFu);
    EXPECT_EQ(events.Log, std::vector<std::string>{"draw"});
}

TEST_F(PanelTest, AnImagePanelCentresItsImageWithoutBackground)
{
    AddImage("dot", 5, 3, 0xFF00FF00);
    auto* image = AddElement<TImagePanel>(form_);
    image->SetBounds(TRect{130, 130, 150, 151}); // 20 x 21
    // PlaceImage is not set: this class centres the image at its own size anyway.
    image->PanelSkin()->Image.Value = u"dot";
    image->PanelSkin()->Color = 0xFFFF0000;
    Repaint();
    // Left 130 + (20 - 5) div 2 = 137, top 130 + (21 - 3) div 2 = 139.
    EXPECT_EQ(PixelAt(137, 139), 0xFF00FF00u);
    // The image's last pixel: 137 + 5 - 1 and 139 + 3 - 1.
    EXPECT_EQ(PixelAt(141, 141), 0xFF00FF00u);
    EXPECT_NE(PixelAt(136, 139), 0xFF00FF00u);
    EXPECT_NE(PixelAt(137, 138), 0xFF00FF00u);
    EXPECT_NE(PixelAt(131, 131), 0xFFFF0000u) << "an image panel fills no background";
}

TEST_F(PanelTest, ClippedChildrenStayInsideTheInnerRect)
{
    TPanelSkin* skin = panel_->PanelSkin();
    SetRect(skin->InnerMargins, 5, 6, 7, 8);
    panel_->ClipChildren = true;
    TFill* fill = AddElement<TFill>(panel_);
    // Larger than the panel on every side, so each edge seen in the pixels is made by the clip and
    // not by the child.
    fill->SetBounds(TRect{0, 0, 300, 200});
    fill->Colour = 0xFF00FF00;
    Repaint();
    // Inner rect: 25, 26, 113, 112.
    EXPECT_EQ(RectText(panel_->GetInnerRect()), "25,26,113,112");
    // The right and bottom edges are exclusive: 112 and 111 are the last green column and row, 113
    // and 112 the first ones outside.
    EXPECT_EQ(PixelAt(25, 26), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(112, 111), 0xFF00FF00u);
    EXPECT_NE(PixelAt(24, 50), 0xFF00FF00u);
    EXPECT_NE(PixelAt(50, 25), 0xFF00FF00u);
    EXPECT_NE(PixelAt(113, 50), 0xFF00FF00u);
    EXPECT_NE(PixelAt(50, 112), 0xFF00FF00u);
}

// A bar's leading margin is measured from the far edge of the panel. The vertical bar runs from
// 120 - 12 = 108 to 120 - 2 = 118, so it is 10 wide; the horizontal one starts at 120 - 10 = 110.
// The reserve is 12 + 4 = 16, the left margin plus the gap, and is taken from the inner right
// edge: 116 - 16 = 100.
TEST_F(PanelTest, BarRectsAndReserveComeFromTheSkinMargins)
{
    TPanelSkin* skin = panel_->PanelSkin();
    SetRect(skin->InnerMargins, 2, 3, 4, 5);
    SetRect(skin->VScrollBarMargins, 12, 1, 2, 3);
    skin->VScrollBarGap.Value = 4;
    SetRect(skin->HScrollBarMargins, 1, 10, 2, 3);
    EXPECT_EQ(panel_->GetVScrollBarReserve(), 16);
    EXPECT_EQ(RectText(panel_->GetInnerRectLessVScrollBar()), "22,23,100,115");
    EXPECT_EQ(RectText(panel_->GetVScrollBarRect()), "108,21,118,117");
    EXPECT_EQ(RectText(panel_->GetHScrollBarRect()), "21,110,118,117");
    EXPECT_EQ(RectText(panel_->GetBoundsRect()), "22,23,116,115") << "no bar attached";
}

// The visible children span 30,30 to 60,80; the margins widen that to 29,28,63,84. The hidden
// child would stretch it to 200 and is left out. With no children the margins are not added
// either.
TEST_F(PanelTest, ChildrenBoundsWidenByTheContentMarginsWhenThereAreChildren)
{
    TPanelSkin* skin = panel_->PanelSkin();
    SetRect(skin->ContentMargins, 1, 2, 3, 4);
    EXPECT_EQ(RectText(panel_->GetChildrenBoundsRect()), "0,0,0,0") << "no children: empty";
    AddAt(panel_, TRect{30, 30, 40, 40});
    TTestElement* hidden = AddAt(panel_, TRect{0, 0, 200, 200});
    hidden->SetVisible(false);
    AddAt(panel_, TRect{50, 35, 60, 80});
    EXPECT_EQ(RectText(panel_->GetChildrenBoundsRect()), "29,28,63,84");
}

// Children's bounds are stored already scrolled, so a new offset moves them by its difference from
// the old one: 30 - 5 = 25 and 30 - 20 = 10. Setting it again is a difference of zero, and going
// back to 0,0 restores the first places. With no bar attached, the offset is taken as given.
TEST_F(PanelTest, TheScrollOffsetMovesEveryChildAndTheSameOffsetNothing)
{
    TTestElement* a = AddAt(panel_, TRect{30, 30, 40, 40});
    TTestElement* hidden = AddAt(panel_, TRect{50, 50, 60, 60});
    hidden->SetVisible(false);
    // Bounds are in form coordinates at every depth, so a grandchild must be moved as well as its
    // parent.
    TTestElement* grandchild = AddAt(a, TRect{32, 32, 34, 34});
    panel_->SetScrollOffset(TPoint{5, 20});
    EXPECT_EQ(RectText(a->Bounds), "25,10,35,20");
    EXPECT_EQ(RectText(hidden->Bounds), "45,30,55,40") << "hidden children move too";
    EXPECT_EQ(RectText(grandchild->Bounds), "27,12,29,14") << "the whole subtree moves";
    panel_->SetScrollOffset(TPoint{5, 20});
    EXPECT_EQ(RectText(a->Bounds), "25,10,35,20");
    panel_->SetScrollOffset(TPoint{0, 0});
    EXPECT_EQ(RectText(a->Bounds), "30,30,40,40");
}

// Ids follow the order of the GetAutomation calls, not of the elements' creation: the panel was
// made in SetUp, before the button, yet its id comes after the scroll bar's.
TEST_F(PanelTest, EachControlKindAnswersItsOwnAutomationClassWithConsecutiveIds)
{
    TVisualElement* elements[] = {AddElement<TButton>(form_),     AddElement<TLabel>(form_),
                                  AddElement<TScrollBar>(form_),  panel_,
                                  AddElement<TImagePanel>(form_), AddElement<TSplitter>(form_)};
    // Holds a reference to each object, so the plain pointers in the second vector stay valid to
    // the end of the test.
    std::vector<TIntf<IElementAutomation>> held;
    std::vector<TVisualElementAutomation*> made;
    for (TVisualElement* e : elements) {
        held.push_back(e->GetAutomation());
        made.push_back(dynamic_cast<TVisualElementAutomation*>(held.back().Get()));
        ASSERT_NE(made.back(), nullptr);
        EXPECT_EQ(made.back()->Element(), e);
    }
    // The indexes follow the array above; reordering it means changing these checks.
    EXPECT_TRUE(made[0]->Is<TButtonAutomation>());
    EXPECT_TRUE(made[1]->Is<TBaseLabelAutomation>());
    EXPECT_TRUE(made[2]->Is<TScrollBarAutomation>());
    EXPECT_TRUE(made[3]->Is<TPanelAutomation>());
    EXPECT_TRUE(made[4]->Is<TPanelAutomation>()) << "an image panel is a panel";
    EXPECT_TRUE(made[5]->Is<TSplitterAutomation>());
    EXPECT_FALSE(made[5]->Is<TPanelAutomation>());
    for (size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ(made[i]->AutomationId(), made[i - 1]->AutomationId() + 1) << i;
}
