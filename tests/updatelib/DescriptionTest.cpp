// The version description: each line's class and value, and whole
// descriptions with their version pair and patch names.
#include "updatelib/Container.h"
#include "updatelib/DescriptionLine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Kind = EDescriptionLine;

// A line's number is the low 32 bits of its leading decimal, once that value has been held within
// the 64-bit range. "4294967297" is 2^32 + 1 and gives 1, while twenty nines are held at 2^63 - 1,
// whose low 32 bits are all ones, so -1. Only a non-zero result makes a line a Number; zero leaves
// it a Name, even where digits were read. The cases with a control byte after the text has begun
// are Unusable, yet leading tabs are skipped as blanks.
TEST(DescriptionLine, ClassAndValueOfEachLine)
{
    struct Case
    {
        std::string Line;
        Kind Expected;
        int32_t Number;
    } cases[] = {
        {"", Kind::Empty, 0},
        {"7", Kind::Number, 7},
        {" 7", Kind::Number, 7},
        {"\t\v\f 7", Kind::Number, 7},
        {"+7", Kind::Number, 7},
        {"7abc", Kind::Number, 7},
        {"-3", Kind::Number, -3},
        {"2b", Kind::Number, 2},
        {"2147483647", Kind::Number, 2147483647},
        {"2147483648", Kind::Number, INT32_MIN},
        {"4294967295", Kind::Number, -1},
        {"4294967297", Kind::Number, 1},
        // Beyond the 64-bit range the value is held at its limit.
        {"99999999999999999999", Kind::Number, -1},
        {"0", Kind::Name, 0},
        {"00", Kind::Name, 0},
        {"-0", Kind::Name, 0},
        {"+", Kind::Name, 0},
        {"- 3", Kind::Name, 0},
        {"4294967296", Kind::Name, 0},            // low 32 bits are 0
        {"-99999999999999999999", Kind::Name, 0}, // held at the lowest value
        {"\xEF\xBB\xBF"
         "5",
         Kind::Name, 0}, // a byte-order mark is not a blank
        {"update.bpa  ", Kind::Name, 0},
        {"http://host/p 1.bpa", Kind::Name, 0},
        {"   ", Kind::Name, 0},
        {std::string("p\0q", 3), Kind::Unusable, 0},
        {"p\tq", Kind::Unusable, 0},
        {"p\x7Fq", Kind::Unusable, 0},
        {"caf\xC3\xA9", Kind::Name, 0},
    };
    for (const Case& c : cases) {
        // PrintToString escapes control bytes and goes past an embedded NUL, so the trace shows
        // the whole line.
        SCOPED_TRACE(testing::PrintToString(c.Line));
        SDescriptionLine line = ClassifyDescriptionLine(c.Line);
        EXPECT_EQ(line.Kind, c.Expected);
        EXPECT_EQ(line.Number, c.Number);
    }
}

// strtol is the yardstick for the reader beneath the classification, before the cut to 32 bits.
// The texts step over both ends of a 64-bit long: 9223372036854775808 is one too many and must
// answer 9223372036854775807. Text without leading digits answers 0.
TEST(DescriptionLine, ReadsLikeStrtolInTheCLocale)
{
    for (const char* text : {"12", "  -45x", "+0009", "9223372036854775807", "9223372036854775808",
                             "-9223372036854775808", "-9223372036854775809", "", "x1", "\n\r 3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadLeadingDecimal(text), std::strtol(text, nullptr, 10));
    }
}

// Each test gets its own Container, but the cases looped inside one test share it, so a result
// must be read before the next Fill.
class DescriptionFill : public ::testing::Test
{
protected:
    bool Fill(const std::string& text)
    {
        CByteBuffer buffer;
        EXPECT_TRUE(buffer.SetSize(uint32_t(text.size())));
        // An empty buffer may have no storage, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (!text.empty())
            std::memcpy(buffer.Data(), text.data(), text.size());
        // Without this, numbers and patches of the previous case could count towards this one.
        Container.Descriptions.Clear();
        return Container.Descriptions.Fill(buffer);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& patch : Container.Descriptions.Patches)
            names.push_back(patch->Name);
        return names;
    }

    CContainer Container;
};

TEST_F(DescriptionFill, VersionPairAndPatchesInOrder)
{
    struct Case
    {
        std::string Text;
        int32_t Major, Minor;
        std::vector<std::string> Names;
    } cases[] = {
        {"5\r\n7\r\np1\r\np2", 7, 5, {"p1", "p2"}},    {"12", 12, 0, {}},     {"p0\n1\n2\n3\r", 3, 2, {"p0"}},
        {"\n\n4\r\rlast.bpa \n", 4, 0, {"last.bpa "}}, {"0\n6", 6, 0, {"0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        ASSERT_TRUE(Fill(c.Text));
        EXPECT_EQ(Container.Descriptions.VerInfo.Major, c.Major);
        EXPECT_EQ(Container.Descriptions.VerInfo.Minor, c.Minor);
        EXPECT_EQ(Names(), c.Names);
        EXPECT_EQ(Container.Descriptions.HasPatches(), !c.Names.empty());
    }
    // The further numbers stay; the two taken are removed.
    ASSERT_TRUE(Fill("1\n2\n3\n4"));
    // 4 went to Major and 3 to Minor, which leaves the earlier two in their order.
    EXPECT_EQ(Container.Descriptions.Numbers, (std::vector<int32_t>{1, 2}));
}

// Two reasons to refuse are covered: no line that counts as a number (zeros are names), or one
// unusable line, which spoils the description even though a valid 3 precedes it.
TEST_F(DescriptionFill, UnusableDescriptions)
{
    // The explicit length 4 keeps the trailing NUL in the text; built from the bare literal, the
    // string would end at "p".
    for (std::string text : {std::string(), std::string("p1\np2"), std::string("\r\n"), std::string("0\n00"),
                             std::string("3\np\0", 4), std::string("3\np\x01x")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(Fill(text));
    }
}

// A patch counts as empty by the size of its Data alone, so one unwritten byte is enough to move
// on to the next. ReleaseData makes the patches empty again but keeps their entries, so the walk
// restarts at the first.
TEST_F(DescriptionFill, NextEmptyPatchFollowsDescriptionOrder)
{
    ASSERT_TRUE(Fill("1\na\nb"));
    CPatchDescriptions& d = Container.Descriptions;
    ASSERT_EQ(d.GetNextEmptyPatch(), d.Patches[0].get());
    ASSERT_TRUE(d.Patches[0]->Data.SetSize(1));
    EXPECT_EQ(d.GetNextEmptyPatch(), d.Patches[1].get());
    ASSERT_TRUE(d.Patches[1]->Data.SetSize(1));
    EXPECT_EQ(d.GetNextEmptyPatch(), nullptr);
    d.ReleaseData();
    EXPECT_EQ(d.GetNextEmptyPatch(), d.Patches[0].get());
}

} // namespace
