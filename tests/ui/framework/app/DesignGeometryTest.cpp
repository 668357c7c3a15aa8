/*
 * Checks comparison, text and arithmetic of points and rectangles held as doubles, and the
 * consistency of the cursor table. The rectangle test carries one rectangle through deflate, move
 * and inflate, so each expected text depends on the steps before it.
 */
#include "ui/gfx/canvas/DesignGeometry.h"
#include "ui/framework/app/Cursors.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(DesignGeometryTest, SameValueUsesAStrictTolerance)
{
    struct TCase
    {
        double A, B;
        bool Same;
    };
    const TCase cases[] = {
        {0, 0.0001, false}, // the tolerance itself is not equal
        {1.0, 1.00009, true}, {0, 0.00009, true}, {0, 0.0002, false}, {-0.00005, 0.00004, true},
    };
    for (const TCase& c : cases) {
        // Compared in both orders, since a test on the signed difference would accept one of them
        // wrongly.
        EXPECT_EQ(SameValueD(c.A, c.B), c.Same) << c.A << " vs " << c.B;
        EXPECT_EQ(SameValueD(c.B, c.A), c.Same) << c.B << " vs " << c.A;
    }
    EXPECT_TRUE(PointDEquals(TPointD{1, 2}, 1.00009, 1.99995));
    EXPECT_FALSE(PointDEquals(TPointD{1, 2}, 1, 2.0001));
}

TEST(DesignGeometryTest, RectOperationsAndText)
{
    EXPECT_EQ(StrToUtf8(RectDToText(TRectD{1, 2, 3.5, 4})), "1,2,3.5,4");
    EXPECT_EQ(StrToUtf8(PointDToText(TPointD{-0.25, 1E20})), "-0.25,1E20");

    TRectD r{0, 0, 10, 10};
    // The margins move each edge inwards: left 0 + 1, top 0 + 2, right 10 - 3 = 7, bottom 10 - 4 =
    // 6.
    RectDDeflate(r, TRectD{1, 2, 3, 4});
    EXPECT_EQ(StrToUtf8(RectDToText(r)), "1,2,7,6");
    EXPECT_DOUBLE_EQ(RectDWidth(r), 6);
    EXPECT_DOUBLE_EQ(RectDHeight(r), 4);

    // Moves the top left corner and keeps the size of 6 by 4, so the right edge is -1 + 6 = 5.
    RectDMoveTo(r, -1, 0.5);
    EXPECT_EQ(StrToUtf8(RectDToText(r)), "-1,0.5,5,4.5");
    TPointD center = RectDCenter(r);
    EXPECT_TRUE(PointDEquals(center, 2, 2.5));

    // Large margins turn a rect inside out; nothing is clamped.
    RectDInflate(r, -4, -3, -4, -3);
    // The left edge goes to -1 + 4 = 3 and the right to 5 - 4 = 1, hence the width of -2.
    EXPECT_EQ(StrToUtf8(RectDToText(r)), "3,3.5,1,1.5");
    EXPECT_DOUBLE_EQ(RectDWidth(r), -2);
}

TEST(CursorsTest, EveryCursorButTheTwoMarkersIsMadeOneWay)
{
    EXPECT_EQ(kCursorCount, 29);
    std::set<std::string> names;
    for (int i = 0; i < kCursorCount; ++i) {
        const TCursorDefinition& d = CursorDefinitions[i];
        if (i == crDefault || i == crNoChange) {
            EXPECT_EQ(d.Name, nullptr) << i;
            EXPECT_EQ(d.CursorType, kNoCursorType) << i;
            continue;
        }
        // The two conditions must differ, so a cursor has either a name or a type, never both or
        // neither.
        EXPECT_NE(d.Name == nullptr, d.CursorType == kNoCursorType) << "cursor " << i;
        if (d.Name)
            names.insert(d.Name);
    }
    // crDrag and crMultiDrag share "copy"; every other name is its own.
    EXPECT_EQ(names.size(), 14u);
    EXPECT_STREQ(CursorDefinitions[crHandPoint].Name, "pointer");
    EXPECT_EQ(CursorDefinitions[crNone].CursorType, -2);
    EXPECT_EQ(CursorDefinitions[crCrossMC].CursorType, 34);
}
