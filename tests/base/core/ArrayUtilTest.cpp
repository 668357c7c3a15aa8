/*
 * Checks the helpers for integer, string and key/value arrays and for time stamps, then those for
 * points and rectangles, against literal expected results. The tests share no state, but the steps
 * inside one test often build on each other: the helpers change the array or rectangle they are
 * given, so a step added in the middle shifts the values expected later. Searches give a
 * zero-based index, or -1 when nothing matches. Rectangles are written left, top, right, bottom.
 */
#include "base/core/ArrayUtil.h"
#include "base/core/GeometryUtil.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ArrayUtilTest, IntegerArrays)
{
    TIntegerDynArray a;
    EXPECT_EQ(IntArrayIndexOf(a, 1), -1);
    // The second 5 is appended, not merged, so the search for 5 has two candidates and must stop
    // at index 0.
    for (int v : {5, -3, 5, 0})
        IntArrayAdd(a, v);
    EXPECT_EQ(a, (TIntegerDynArray{5, -3, 5, 0}));
    EXPECT_EQ(IntArrayIndexOf(a, 5), 0);
    EXPECT_EQ(IntArrayIndexOf(a, 0), 3);
    EXPECT_EQ(IntArrayIndexOf(a, 7), -1);
    EXPECT_TRUE(IntArrayContains(a, -3));
    EXPECT_FALSE(IntArrayContains(a, 3));
}

TEST(ArrayUtilTest, StringArraysAreExactAndCaseSensitive)
{
    TUnicodeStringDynArray a;
    // Empty strings are stored like others and can be searched for; of the two at indexes 1 and 4
    // the first is found.
    for (const char16_t* s : {u"alpha", u"", u"Beta", u"beta", u""})
        StrArrayAdd(a, s);
    EXPECT_EQ(a.size(), 5u);
    EXPECT_EQ(StrArrayIndexOf(a, u"beta"), 3);
    EXPECT_EQ(StrArrayIndexOf(a, u""), 1);
    EXPECT_EQ(StrArrayIndexOf(a, u"ALPHA"), -1);
    EXPECT_EQ(StrArrayIndexOf(a, u"alph"), -1);
    EXPECT_TRUE(StrArrayContains(a, u"Beta"));
    EXPECT_FALSE(StrArrayContains(a, u"gamma"));

    TRawByteStringDynArray raw;
    RawStrArrayAdd(raw, "x");
    // The length 3 is needed: built from the literal alone, the string would end at the embedded
    // NUL and hold just "a".
    RawStrArrayAdd(raw, std::string("a\0b", 3));
    EXPECT_EQ(raw, (TRawByteStringDynArray{"x", std::string("a\0b", 3)}));
}

TEST(ArrayUtilTest, RemoveEmptyKeepsTheOrder)
{
    struct Case
    {
        TUnicodeStringDynArray in, out;
    };
    // Only zero-length strings count as empty, so the single blank in the last case stays.
    const Case cases[] = {
        {{u"a", u"", u"b", u""}, {u"a", u"b"}},
        {{u"", u"", u""}, {}},
        {{}, {}},
        {{u"", u"c", u" ", u"b", u"a"}, {u"c", u" ", u"b", u"a"}},
    };
    for (const Case& c : cases) {
        TUnicodeStringDynArray a = c.in;
        StrArrayRemoveEmpty(a);
        EXPECT_EQ(a, c.out);
    }
}

TEST(ArrayUtilTest, KeyValuesFindTheFirstExactKey)
{
    TUnicodeStringKeyValues kv;
    KeyValuesAdd(kv, u"Host", u"one");
    KeyValuesAdd(kv, u"Accept", u"*/*");
    KeyValuesAdd(kv, u"Host", u"two");
    ASSERT_EQ(kv.size(), 3u); // a repeated key is appended again
    EXPECT_EQ(KeyValuesIndexOf(kv, u"Host"), 0);
    EXPECT_EQ(kv[2].Value, u"two");
    EXPECT_EQ(KeyValuesIndexOf(kv, u"host"), -1);
    EXPECT_EQ(KeyValuesIndexOf(kv, u"one"), -1); // values are not keys
    EXPECT_EQ(KeyValuesIndexOf({}, u"Host"), -1);

    TRawByteStringKeyValues raw;
    RawKeyValuesAdd(raw, "k", "1");
    RawKeyValuesAdd(raw, "K", "2");
    RawKeyValuesAdd(raw, "K", "3");
    EXPECT_EQ(RawKeyValuesIndexOf(raw, "K"), 1);
    EXPECT_EQ(RawKeyValuesIndexOf(raw, "k"), 0);
    EXPECT_EQ(RawKeyValuesIndexOf(raw, "x"), -1);
}

TEST(ArrayUtilTest, TimeStamps)
{
    EXPECT_TRUE(IsTimeStampUnset(0));
    EXPECT_FALSE(IsTimeStampUnset(1));
    // The operands exceed 32 bits; the result is first minus second and keeps its sign.
    EXPECT_EQ(TimeStampDiff(3877000000000, 3876999999000), 1000);
    EXPECT_EQ(TimeStampDiff(5, 7), -2);
}

TEST(GeometryUtilTest, PointAndRectTexts)
{
    EXPECT_EQ(PointToStr({10, 20}), u"10,20");
    EXPECT_EQ(PointToStr({-10, 20}, 1), u"x=-10,y=20");
    const TRect r{1, 2, 11, 22};
    struct Case
    {
        TRect rect;
        int style;
        const char16_t* expected;
    };
    // Style 1 puts the bottom before the right edge, style 2 gives origin and size, and the
    // unknown style 9 falls back to the text of style 0. Sizes are plain differences: an inverted
    // rectangle gives -5, and INT_MAX - INT_MIN = 4294967295 shows that the subtraction must be
    // wider than int.
    const Case cases[] = {
        {{10, 20, 110, 220}, 0, u"10,20:110,220"},
        {r, 1, u"l=1,t=2,b=22,r=11"},
        {r, 2, u"x=1,y=2,w=10,h=20"},
        {{-5, -6, -1, 0}, 0, u"-5,-6:-1,0"},
        {{-5, -6, -1, 0}, 2, u"x=-5,y=-6,w=4,h=6"},
        {{5, 5, 0, 0}, 2, u"x=5,y=5,w=-5,h=-5"},
        {{INT_MIN, 0, INT_MAX, 0}, 2, u"x=-2147483648,y=0,w=4294967295,h=0"},
        {r, 9, u"1,2:11,22"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectToStr(c.rect, c.style), c.expected) << c.style;
}

TEST(GeometryUtilTest, MarginsMoveEdgesWithoutClamping)
{
    TRect r{10, 20, 110, 220};
    InflateRectByMargins(r, {1, 2, 3, 4});
    EXPECT_EQ(r, (TRect{9, 18, 113, 224}));
    DeflateRectByMargins(r, {1, 2, 3, 4});
    EXPECT_EQ(r, (TRect{10, 20, 110, 220}));
    // The edges cross: 10 + 60 = 70 on the left, 110 - 60 = 50 on the right. They are left that
    // way, and such a rectangle counts as empty.
    DeflateRectByMargins(r, {60, 0, 60, 0});
    EXPECT_EQ(r, (TRect{70, 20, 50, 220}));
    EXPECT_LT(r.Right, r.Left);
    EXPECT_TRUE(IsRectEmpty(r));
}

TEST(GeometryUtilTest, PlainRectOperations)
{
    TRect r{10, 20, 30, 60};
    EXPECT_EQ(RectWidth(r), 20);
    EXPECT_EQ(RectHeight(r), 40);
    EXPECT_EQ(CenterPoint(r), (TPoint{20, 40}));
    EXPECT_EQ(CenterPoint({-3, -3, 0, 0}), (TPoint{-1, -1})); // division toward zero
    // Adding the two edges as int would overflow before the halving.
    EXPECT_EQ(CenterPoint({INT_MAX - 2, 0, INT_MAX, 0}), (TPoint{INT_MAX - 1, 0}));

    struct PtCase
    {
        TPoint p;
        bool inside;
    };
    // Left and top edges belong to the rectangle, right and bottom do not: x = 29 is inside, x =
    // 30 outside.
    const PtCase points[] = {
        {{10, 20}, true}, {{29, 59}, true}, {{30, 20}, false}, {{10, 60}, false}, {{9, 30}, false}};
    for (const PtCase& c : points)
        EXPECT_EQ(PtInRect(r, c.p), c.inside) << c.p.X << "," << c.p.Y;
    EXPECT_FALSE(PtInRect({5, 5, 5, 10}, {5, 5}));

    TRect g = r;
    // A negative amount shrinks that axis: top 20 + 5 = 25, bottom 60 - 5 = 55.
    InflateRect(g, 2, -5);
    EXPECT_EQ(g, (TRect{8, 25, 32, 55}));
    OffsetRect(g, -8, 5);
    EXPECT_EQ(g, (TRect{0, 30, 24, 60}));
    MoveRectTo(g, {100, -1});
    EXPECT_EQ(g, (TRect{100, -1, 124, 29}));
    // Setting a size keeps left and top and moves the opposite edge: 100 + 5 = 105.
    SetRectWidth(g, 5);
    SetRectHeight(g, 0);
    EXPECT_EQ(g, (TRect{100, -1, 105, -1}));
    EXPECT_TRUE(IsRectEmpty(g));
    EXPECT_FALSE(IsRectEmpty(r));
}

TEST(GeometryUtilTest, IntersectRect)
{
    struct Case
    {
        TRect a, b;
        bool overlap;
        TRect expected;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {}}, // touching edges do not overlap
        {{0, 0, 10, 10}, {20, 20, 30, 30}, false, {}},
        {{0, 0, 0, 0}, {0, 0, 10, 10}, false, {}},
    };
    for (const Case& c : cases) {
        // Starting from -1 values shows that a miss overwrites the output with zeros instead of
        // leaving it alone.
        TRect out{-1, -1, -1, -1};
        EXPECT_EQ(IntersectRect(out, c.a, c.b), c.overlap);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(IntersectRect(out, c.b, c.a), c.overlap);
    }
}

} // namespace
