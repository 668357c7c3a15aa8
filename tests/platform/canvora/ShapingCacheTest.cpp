// The shaper's cache (platform/canvora/CanvoraShaping.h), called in the
// library's internals: a long line pasted into an edit is shaped once for
// all the paints that draw and measure it, and shaping it leaves the small
// texts of the rest of the interface cached.
#include "platform/canvora/CanvoraShaping.h"
#include "tests/platform/canvora/CoreTestFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The longest line a single-line edit keeps (ui/widgets/text/Edit.h).
constexpr size_t kLongLineLetters = 262144;

// 'abcdefghij' repeated to letters letters, the first one given.
std::string LongLine(size_t letters, char first = 'a')
{
    std::string line(letters, ' ');
    for (size_t i = 0; i < letters; ++i)
        line[i] = char(first + i % 10);
    return line;
}

class ShapingCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        font_ = MakeCoreTestFont(14.0f);
        ASSERT_NE(font_, nullptr) << "fonts-dejavu-core is not installed";
    }

    // Shapes through the cache at origin x and answers the first run's
    // first and last glyph positions.
    std::vector<CanvoraPoint> Ends(const std::string& text, float x = 0.0f)
    {
        const auto blob = ShapeTextCached(shaper_, text.data(), text.size(), {x, 0.0f}, *font_, true, true);
        if (blob->Runs.empty())
            return {};
        return {blob->Runs.front().Positions.front(), blob->Runs.back().Positions.back()};
    }

    std::unique_ptr<CanvoraFont> font_;
    CanvoraShaper shaper_;
};

TEST_F(ShapingCacheTest, ALongShapingLeavesTheSmallOnesInPlace)
{
    const std::vector<std::string> small = {"Search", "Library", "Store", "Friends"};
    for (const std::string& text : small)
        Ends(text);
    ASSERT_EQ(shaper_.Shaped.size(), small.size());
    const uint64_t before = shaper_.Shapings;

    Ends(LongLine(kLongLineLetters));
    EXPECT_EQ(shaper_.Shapings, before + 1);
    // The small texts are still answered without shaping them again.
    EXPECT_EQ(shaper_.Shaped.size(), small.size());
    for (const std::string& text : small)
        Ends(text);
    EXPECT_EQ(shaper_.Shapings, before + 1);
    EXPECT_LE(shaper_.ShapedBytes, kShapeCacheBytes);
}

TEST_F(ShapingCacheTest, ALongLineIsShapedOnceForAllThePaintsThatShowIt)
{
    const std::string line = LongLine(kLongLineLetters);
    // Each paint measures the line, draws it scrolled to its end and
    // measures a short text between.
    const float scrolled = -1900000.0f;
    std::vector<CanvoraPoint> first;
    for (int paint = 0; paint < 3; ++paint) {
        const std::vector<CanvoraPoint> measured = Ends(line);
        const std::vector<CanvoraPoint> drawn = Ends(line, scrolled);
        Ends("W");
        ASSERT_EQ(measured.size(), 2u);
        ASSERT_EQ(drawn.size(), 2u);
        // Kept at the origin, the shaping is moved to where it is drawn.
        EXPECT_FLOAT_EQ(drawn[1].X, measured[1].X + scrolled);
        if (first.empty())
            first = measured;
        EXPECT_FLOAT_EQ(measured[1].X, first[1].X);
    }
    // The line and "W", each once.
    EXPECT_EQ(shaper_.Shapings, 2u);
    EXPECT_GT(first[1].X, 1.0e6f);
}

TEST_F(ShapingCacheTest, TheTwoLongLinesUsedLastAreKept)
{
    // Two edits holding long lines repaint in turn: both stay kept.
    const std::string a = LongLine(kLongLineLetters, 'a'), b = LongLine(kLongLineLetters, 'b'),
                      c = LongLine(kLongLineLetters / 2, 'c');
    for (int paint = 0; paint < 2; ++paint) {
        Ends(a);
        Ends(b);
    }
    EXPECT_EQ(shaper_.Shapings, 2u);
    // A third replaces the one used least recently (a); b stays.
    Ends(b);
    Ends(c);
    Ends(b);
    EXPECT_EQ(shaper_.Shapings, 3u);
    Ends(a);
    EXPECT_EQ(shaper_.Shapings, 4u);
    EXPECT_TRUE(shaper_.Shaped.empty());
}

} // namespace
