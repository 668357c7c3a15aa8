#include "ui/gfx/text/TextFormat.h"

#include <gtest/gtest.h>

namespace {

// "a", then U+1F600 as a surrogate pair, then "b": units 1, 2-3, 4.
const std::u16string kPairText = u"a\xD83D\xDE00"
                                 u"b";

struct CharStepCase
{
    std::u16string text;
    int32_t index;
    int32_t next;
    int32_t prev;
};

TEST(TextFormatTest, CharIndexStepsOverSurrogatePairs)
{
    const CharStepCase cases[] = {
        {kPairText, 1, 2, 0},        // plain character; nothing before it
        {kPairText, 2, 4, 1},        // high surrogate starts a pair
        {kPairText, 3, 4, 2},        // inside a pair: steps by one
        {kPairText, 4, 5, 2},        // before "b" stands the whole pair
        {kPairText, 5, 6, 4},        // past the end: by one either way
        {kPairText, 0, 1, -1},       // before the text
        {kPairText, 7, 8, 6},        // beyond the text
        {u"\xD83D", 1, 2, 0},        // lone high surrogate at the end
        {u"x\xDE00\xD83D", 4, 5, 3}, // low before high is no pair
        {u"", 1, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " length " << c.text.size());
        EXPECT_EQ(NextCharIndex(c.text, c.index), c.next);
        EXPECT_EQ(PrevCharIndex(c.text, c.index), c.prev);
    }
}

TEST(TextFormatTest, FlagBitsFollowDeclarationOrder)
{
    EXPECT_EQ(TextDrawBit(tdfAlignTop), 1);
    EXPECT_EQ(TextDrawBit(tdfAlignHCenter), 32);
    EXPECT_EQ(TextDrawBit(tdfStrikethrough), 512);
    const TTextDrawFormat format = TextDrawBit(tdfSingleLine) | TextDrawBit(tdfEndEllipsis);
    EXPECT_TRUE(HasTextDrawFlag(format, tdfEndEllipsis));
    EXPECT_FALSE(HasTextDrawFlag(format, tdfAlignLeft));
}

} // namespace
