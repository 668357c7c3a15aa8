/*
 * The tests feed anchors, popup sizes and work areas to the placement functions and compare the
 * window rectangle, the balloon margins and the arrow position with fixed numbers. PopupFitsAt and
 * PopupFitsAtSide are checked first, on position alone. PlacePopup is then run over a table of
 * placement values with a skin built by ArrowSkin, and last with an empty work area, where it has
 * to ask a callback for the monitor.
 */
#include "ui/framework/popups/PopupPlacement.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Arrows above and below are 16 wide and 8 high, those at the sides 8 wide and 16 high. An arrow
// adds its full 8 pixels to the window but only 7 to the balloon margin, so a popup 50 high
// becomes 58 high with a margin of 7. Outer margins are taken off both: with 3 the height is 55
// and the margin 4.
TPopupPlacementSkin ArrowSkin(TRect outer = {})
{
    TPopupPlacementSkin s;
    s.OuterMargins = outer;
    s.TopArrow = {true, 16, 8};
    s.BottomArrow = {true, 16, 8};
    s.LeftArrow = {true, 8, 16};
    s.RightArrow = {true, 8, 16};
    return s;
}

std::string Str(const TRect& r)
{
    // Comparing rectangles as text makes a failed check print their coordinates.
    return StrToUtf8(RectToStr(r));
}

} // namespace

// The popup's top left corner may lie anywhere in X1..X2 and Y1..Y2, and the middle of what the
// area allows is taken. For a range of 20..40 that is 30; for -5..0 it is -2, because -2.5 loses
// its fraction. When forced, a popup 150 wide in an area of 100 starts at 100 - 150 = -50, yet the
// answer is still false.
TEST(PopupPlacementTest, FitsAtTakesTheMiddleAndPullsItIntoTheArea)
{
    struct TCase
    {
        const char* What;
        TRect Area;
        TPoint Size;
        int32_t X1, X2, Y1, Y2;
        bool Force;
        bool Fits;
        TPoint Position; // (-999, -999): left alone
    };
    // clang-format off
    const TCase cases[] = {
        {"middle of the ranges", {0, 0, 100, 100}, {10, 10}, 20, 40, 30, 30, false, true, {30, 30}},
        {"halves truncate toward zero", {-10, -10, 100, 100}, {10, 10}, -5, 0, -5, 0, false, true, {-2, -2}},
        {"range reaching into the area is pulled in", {0, 0, 100, 100}, {10, 10}, -40, 0, 0, 0, false, true, {0, 0}},
        {"too wide, not forced: untouched", {0, 0, 100, 100}, {150, 10}, 0, 0, 0, 0, false, false, {-999, -999}},
        {"below the area, not forced: untouched", {0, 0, 100, 100}, {10, 10}, 0, 0, 95, 95, false, false, {-999, -999}},
        {"forced: the right and bottom edges win", {0, 0, 100, 100}, {150, 120}, 0, 0, 0, 0, true, false, {-50, -20}},
        {"forced and fitting", {0, 0, 100, 100}, {10, 10}, 90, 90, 0, 0, true, true, {90, 0}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        // The marker lies outside the expected positions, so a refused call that wrote to p anyway
        // would show up.
        TPoint p{-999, -999};
        EXPECT_EQ(PopupFitsAt(c.Area, c.Size, c.X1, c.X2, c.Y1, c.Y2, p, c.Force), c.Fits) << c.What;
        EXPECT_EQ(p, c.Position) << c.What << ": " << p.X << "," << p.Y;
    }
    TPoint p{-1, -1};
    EXPECT_TRUE(PopupFitsAtSide({0, 0, 100, 100}, {10, 10}, 5, 6, p, false));
    EXPECT_EQ(p, (TPoint{5, 6}));
}

// Under "1: below fits" the anchor's centre is 420, so a popup 100 wide starts at 420 - 50 = 370
// and the arrow sits at 420 - 370 = 50, measured from the window's left edge. The fit is judged
// without the arrow: at 740 a height of 60 just reaches 800, and the window is then cut there
// instead of growing to 808. Where nothing fits, most placements fall back to the anchor's own top
// left corner without an arrow.
TEST(PopupPlacementTest, PlacementsChooseSideArrowAndMargins)
{
    struct TCase
    {
        const char* What;
        int32_t Placement;
        TRect Area, Anchor;
        TPoint Size;
        bool Arrows;
        TRect Outer;
        TRect Rect, Margins;
        int32_t ArrowPos; // the caller passes 77
    };
    const TRect screen{0, 0, 1000, 800};
    // clang-format off
    const TCase cases[] = {
        {"1: below fits", 1, screen, {400, 100, 440, 120}, {100, 50}, true, {},
         {370, 120, 470, 178}, {0, 7, 0, 0}, 50},
        {"1: near the bottom goes above with the bottom arrow", 1, screen, {400, 780, 440, 790}, {100, 50}, true, {},
         {370, 722, 470, 780}, {0, 0, 0, 7}, 50},
        {"1: no room above or below goes right", 1, {0, 0, 1000, 100}, {400, 20, 440, 80}, {100, 60}, true, {},
         {440, 20, 548, 80}, {7, 0, 0, 0}, 30},
        {"1: then left", 1, {0, 0, 1000, 100}, {950, 20, 1000, 80}, {100, 60}, true, {},
         {842, 20, 950, 80}, {0, 0, 7, 0}, 30},
        {"1: no room anywhere stays at the anchor, no arrow", 1, {0, 0, 100, 100}, {10, 10, 90, 90}, {200, 200}, true, {},
         {10, 10, 210, 210}, {}, 77},
        {"0: right first", 0, screen, {100, 100, 200, 130}, {100, 60}, true, {},
         {200, 85, 308, 145}, {7, 0, 0, 0}, 30},
        {"values above 14 are automatic", 15, screen, {100, 100, 200, 130}, {100, 60}, true, {},
         {200, 85, 308, 145}, {7, 0, 0, 0}, 30},
        {"2: above first", 2, screen, {400, 100, 440, 120}, {100, 50}, true, {},
         {370, 42, 470, 100}, {0, 0, 0, 7}, 50},
        {"3: larger than the area is clamped, right and bottom win", 3, {0, 0, 100, 100}, {40, 40, 60, 50}, {150, 120}, false, {},
         {-50, -20, 100, 100}, {}, 77},
        {"3: anchor at the left edge raises the arrow to its width", 3, screen, {0, 100, 10, 120}, {100, 50}, true, {},
         {0, 120, 100, 178}, {0, 7, 0, 0}, 16},
        {"3: the arrow's room stops at the area's bottom", 3, screen, {400, 700, 440, 740}, {100, 60}, true, {},
         {370, 740, 470, 800}, {0, 7, 0, 0}, 50},
        {"3: outer margins widen the area and shrink the arrow's room", 3, screen, {400, 100, 440, 120}, {100, 50}, true, {3, 3, 3, 3},
         {370, 120, 470, 175}, {0, 4, 0, 0}, 50},
        {"4: does not fit, stays at the anchor", 4, {0, 0, 500, 150}, {400, 100, 440, 120}, {100, 50}, true, {},
         {400, 100, 500, 150}, {}, 77},
        {"without arrow images nothing is reserved", 1, screen, {400, 100, 440, 120}, {100, 50}, false, {},
         {370, 120, 470, 170}, {}, 77},
        {"5: always above, clamped to the top", 5, screen, {400, 20, 440, 40}, {100, 50}, true, {},
         {370, 0, 470, 50}, {}, 77},
        {"7: left of the anchor", 7, screen, {400, 100, 440, 140}, {100, 60}, true, {},
         {292, 90, 400, 150}, {0, 0, 7, 0}, 30},
        {"10: right only when it fits", 10, screen, {950, 100, 990, 140}, {100, 60}, true, {},
         {950, 100, 1050, 160}, {}, 77},
        {"11: first corner, no arrow", 11, screen, {500, 400, 500, 400}, {100, 50}, true, {4, 4, 4, 4},
         {496, 396, 596, 446}, {}, 0},
        {"11: corner that fits near the bottom right", 11, screen, {990, 790, 990, 790}, {100, 50}, true, {4, 4, 4, 4},
         {894, 744, 994, 794}, {}, 0},
        {"11: nothing fits, first corner forced", 11, {0, 0, 50, 50}, {25, 25, 25, 25}, {100, 100}, true, {},
         {-50, -50, 50, 50}, {}, 0},
        {"12: aligned to the anchor's left edge", 12, screen, {100, 100, 200, 130}, {300, 60}, true, {},
         {100, 130, 400, 198}, {0, 7, 0, 0}, 50},
        {"12: then to its right edge", 12, screen, {900, 100, 1000, 130}, {300, 60}, true, {},
         {700, 130, 1000, 198}, {0, 7, 0, 0}, 250},
        {"13: does not fit, stays at the anchor", 13, {0, 0, 500, 500}, {900, 100, 1000, 130}, {300, 60}, true, {},
         {900, 100, 1200, 160}, {}, 77},
        {"14: at the right edge without fitting", 14, {0, 0, 500, 500}, {900, 100, 1000, 130}, {300, 60}, false, {},
         {700, 130, 1000, 190}, {}, 77},
    };
    // clang-format on
    for (const TCase& c : cases) {
        TPopupPlacementSkin skin = ArrowSkin(c.Outer);
        // Default arrows reserve no room, so the window keeps exactly the requested size and the
        // margins stay zero.
        if (!c.Arrows)
            skin.TopArrow = skin.BottomArrow = skin.LeftArrow = skin.RightArrow = TPopupArrow{};
        // Still 77 afterwards means that PlacePopup chose no arrow and left the variable alone;
        // placement 11 is different and writes 0.
        int32_t arrow = 77;
        // The monitor callback can be empty here because each row gives a work area that is not
        // empty.
        TPopupPlacementResult r = PlacePopup(c.Anchor, c.Placement, c.Size, arrow, c.Area, skin, {});
        EXPECT_EQ(Str(r.WindowRect), Str(c.Rect)) << c.What;
        EXPECT_EQ(Str(r.BalloonMargins), Str(c.Margins)) << c.What;
        EXPECT_EQ(arrow, c.ArrowPos) << c.What;
    }
}

// The anchor's centre is (100 + 200) / 2 = 150 and (280 + 290) / 2 = 285. On the monitor of 300
// the popup would end at 290 + 50 = 340 below, so it goes above, to 280 - 50 = 230.
TEST(PopupPlacementTest, EmptyWorkAreaAsksForTheMonitorOfTheAnchorCentre)
{
    std::vector<TPoint> asked;
    auto monitor = [&](TPoint p) {
        asked.push_back(p);
        return TRect{0, 0, 300, 300};
    };
    int32_t arrow = 0;
    // In the asked area the popup does not fit below and goes above.
    TPopupPlacementResult r =
        PlacePopup({100, 280, 200, 290}, 1, {100, 50}, arrow, {}, TPopupPlacementSkin{}, monitor);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (TPoint{150, 285}));
    EXPECT_EQ(Str(r.WindowRect), Str({100, 230, 200, 280}));

    // A given area is used as it is, even one as small as this that does not contain the anchor,
    // and the callback stays unasked.
    asked.clear();
    PlacePopup({100, 280, 200, 290}, 1, {100, 50}, arrow, {0, 0, 10, 10}, TPopupPlacementSkin{}, monitor);
    EXPECT_TRUE(asked.empty());
}
