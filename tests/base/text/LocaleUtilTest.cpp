#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleUtilTest, UpperAndLowerCaseMapNonAsciiLetters)
{
    EXPECT_EQ(UnicodeUpperCase(u"привет, ёж"), u"ПРИВЕТ, ЁЖ");
    EXPECT_EQ(UnicodeUpperCase(u"éàüß"), u"ÉÀÜß"); // ß has no one-letter upper case
    EXPECT_EQ(UnicodeLowerCase(u"ÇA ÉTÉ"), u"ça été");
    // Characters outside the basic plane survive the round trip through UCS-4.
    EXPECT_EQ(UnicodeUpperCase(u"a\U0001F600b"), u"A\U0001F600B");
}

TEST(LocaleUtilTest, CompareTextIgnoresCaseOnly)
{
    EXPECT_EQ(UnicodeCompareText(u"Ёлка", u"ёЛКА"), 0);
    EXPECT_EQ(UnicodeCompareText(u"Straße", u"STRASSE") == 0, false);
    EXPECT_NE(UnicodeCompareText(u"abc", u"abd"), 0);
    EXPECT_TRUE(UnicodeSameText(u"Éclair", u"éCLAIR"));
    EXPECT_EQ(CompareUnicodeString(u"ABC", u"abc", kCompareIgnoreCase), 0);
    EXPECT_NE(CompareUnicodeString(u"ABC", u"abc", 0), 0);
}

TEST(LocaleUtilTest, CompareStrOrdersByCollationNotCodeUnits)
{
    // 'B' (66) sorts before 'a' (97) by code unit; the locale puts a first.
    EXPECT_GT(std::u16string(u"a").compare(u"B"), 0);
    EXPECT_LT(UnicodeCompareStr(u"a", u"B"), 0);
    EXPECT_LT(UnicodeCompareStr(u"é", u"f"), 0); // accented e sorts with e
    EXPECT_LT(CollateCompareStr(u"a", u"B"), 0);
    EXPECT_LT(LocaleCompareStr("apple", "Banana"), 0);
}

TEST(LocaleUtilDeathTest, MissingLocaleExitsWithCodeOneAndMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FinalizeFixedLocale();
            InitFixedLocale("xx_NO.NOSUCH");
        },
        ::testing::ExitedWithCode(1),
        "^Unable to use locale en_US\\.UTF-8\\. Please check if \"locales\" package installed\\.\n$");
}

TEST(UtfTest, InvalidBytesSurviveRoundTrip)
{
    const std::string cases[] = {
        std::string("\xFF\xFE", 2),         // never valid
        std::string("a\xC0\x80z", 4),       // overlong NUL
        std::string("\xED\xA0\x80", 3),     // encoded surrogate
        std::string("\xE2\x82", 2),         // cut-off sequence
        std::string("\xF4\x90\x80\x80", 4), // above U+10FFFF
        std::string("ok\xD0\xBF\x80", 5),   // stray continuation after a valid letter
    };
    for (const auto& bytes : cases) {
        UnicodeString wide = Utf8ToStr(bytes);
        EXPECT_EQ(StrToUtf8(wide), bytes);
    }
    EXPECT_EQ(Utf8ToStr("\xFF"), std::u16string(1, char16_t(0xDCFF)));
}

TEST(UtfTest, SurrogatesAndValidText)
{
    EXPECT_EQ(StrToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(StrToUtf8(u"\U0001F600").size(), 4u);
    EXPECT_EQ(Utf8ToStr("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf8ToStr("Привет"), u"Привет");
    // A lone surrogate that is not an escaped byte becomes U+FFFD.
    EXPECT_EQ(StrToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(StrToUcs4(std::u16string{char16_t(0xD800), u'a'}), (std::u32string{0xD800, U'a'}));
}

TEST(UtfTest, CutLengthNeverSplitsACharacter)
{
    struct TCase
    {
        std::string Text;
        size_t Limit, Length;
    } cases[] = {
        {"abc", 5, 3},                   // shorter than the limit
        {"ab\xD0\xBFz", 3, 2},           // inside a two-byte letter
        {"ab\xD0\xBFz", 4, 4},           // right after it
        {"a\xF0\x9F\x98\x80", 4, 1},     // inside a four-byte one
        {"\xF0\x9F\x98\x80", 2, 0},      // nothing whole fits
        {"a\x80\x80\x80\x80\x80", 4, 4}, // stray bytes are cut anywhere
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Utf8CutLength(c.Text, c.Limit), c.Length) << c.Text << " " << c.Limit;
        EXPECT_EQ(StrToUtf8(CutToUtf8Bytes(Utf8ToStr(c.Text), c.Limit)), c.Text.substr(0, c.Length));
    }
}

// Text of every kind placed at each distance from the start and the end of
// ASCII runs, so that a character falls at every place of the blocks that
// ASCII is copied in.
TEST(UtfTest, AsciiRunsAroundOtherCharacters)
{
    struct Piece
    {
        std::u16string wide;
        std::string utf8;
    };
    const Piece pieces[] = {
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u00FF", "\xC3\xBF"},
        {u"\u0100", "\xC4\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xDC85)), "\x85"},         // an escaped byte
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"}, // a lone surrogate
    };
    constexpr size_t kLongestRun = 19; // two blocks and some
    for (const Piece& piece : pieces)
        for (size_t before = 0; before <= kLongestRun; ++before)
            for (size_t after = 0; after <= kLongestRun; ++after) {
                SCOPED_TRACE(testing::Message() << piece.utf8 << " " << before << " " << after);
                const std::u16string wide =
                    std::u16string(before, u'a') + piece.wide + std::u16string(after, u'z');
                const std::string utf8 = std::string(before, 'a') + piece.utf8 + std::string(after, 'z');
                std::string appended = "head:";
                AppendUtf8(appended, wide);
                ASSERT_EQ(appended, "head:" + utf8);
                if (piece.wide[0] != 0xD800) {
                    UnicodeString back = u"head:";
                    AppendUtf16(back, utf8);
                    ASSERT_EQ(back, u"head:" + wide);
                }
            }
}

} // namespace
