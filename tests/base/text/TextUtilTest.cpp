/*
 * Checks the string helpers for splitting, joining, searching, replacing, trimming and hex
 * decoding, mostly by direct calls with literal inputs. Many helpers come in a UTF-16 form and a
 * byte string form with Raw in its name, and the tests sample both. Output strings are often
 * reused between calls, so several checks also show whether a failed call clears its output or
 * leaves it as it was.
 */
#include "base/text/TextUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(TextUtilTest, SplitStringKeepsEmptyPieces)
{
    struct Case
    {
        // A text with n delimiters gives n + 1 pieces, so an empty text gives one empty piece. An
        // empty delimiter matches nowhere and leaves the text whole.
        std::u16string s, delim;
        TUnicodeStringDynArray expected;
    } cases[] = {
        {u"", u",", {u""}},       {u",a,", u",", {u"", u"a", u""}},        {u"a,,b", u",", {u"a", u"", u"b"}},
        {u"abc", u",", {u"abc"}}, {u"a::b::c", u"::", {u"a", u"b", u"c"}}, {u"abc", u"", {u"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.s, c.delim), c.expected) << std::string(c.s.begin(), c.s.end());
    EXPECT_EQ(SplitStringRaw("x;y", ";"), (TRawByteStringDynArray{"x", "y"}));
    EXPECT_EQ(JoinStrings({u"a", u"", u"b"}, u", "), u"a, , b");
    EXPECT_EQ(JoinStringsRaw({}, ","), "");
}

TEST(TextUtilTest, SplitOffHeadAndTail)
{
    UnicodeString s = u"http://host/x", head;
    EXPECT_TRUE(SplitOffHead(u"://", head, s));
    EXPECT_EQ(head, u"http");
    EXPECT_EQ(s, u"host/x");

    s = u"no scheme here";
    // The old content of head shows what a miss does: head is cleared, while s keeps its text.
    head = u"stale";
    EXPECT_FALSE(SplitOffHead(u"://", head, s));
    EXPECT_EQ(head, u"");
    EXPECT_EQ(s, u"no scheme here");

    UnicodeString path = u"a/b/c", tail;
    // The last argument chooses the delimiter: true splits at the last one, false at the first.
    EXPECT_TRUE(SplitOffTail(u"/", path, tail, true));
    EXPECT_EQ(path, u"a/b");
    EXPECT_EQ(tail, u"c");
    path = u"a/b/c";
    EXPECT_TRUE(SplitOffTail(u"/", path, tail, false));
    EXPECT_EQ(path, u"a");
    EXPECT_EQ(tail, u"b/c");

    RawByteString raw = "k=v=w", key;
    EXPECT_TRUE(SplitOffHeadRaw("=", key, raw, true));
    EXPECT_EQ(key, "k=v");
    EXPECT_EQ(raw, "w");

    UnicodeString left, right;
    // Without a delimiter the whole text goes to the left part and the right part is empty.
    EXPECT_FALSE(SplitAtDelimiter(u"abc", u"=", left, right));
    EXPECT_EQ(left, u"abc");
    EXPECT_EQ(right, u"");
    SplitPair(u"a=b=c", u"=", left, right);
    EXPECT_EQ(left, u"a");
    EXPECT_EQ(right, u"b=c");
}

TEST(TextUtilTest, ConcatNonEmpty)
{
    EXPECT_EQ(ConcatNonEmpty(u"", u"b", u":"), u"b");
    EXPECT_EQ(ConcatNonEmpty(u"a", u"", u":"), u"a");
    EXPECT_EQ(ConcatNonEmpty(u"a", u"b", u":"), u"a:b");
    EXPECT_EQ(ConcatNonEmptyRaw("", "", ":"), "");
}

TEST(TextUtilTest, PosFromAndLastPosFrom)
{
    // Positions count from 1 and 0 means not found. An empty search text is not found at any of
    // these offsets.
    for (long long offset : {-1LL, 0LL, 1LL, 2LL, 10LL}) {
        EXPECT_EQ(PosFrom(u"", u"abc", offset), 0);
        EXPECT_EQ(PosFromRaw("", "abc", offset), 0);
    }
    EXPECT_EQ(PosFrom(u"ab", u"abab", 1), 1);
    EXPECT_EQ(PosFrom(u"ab", u"abab", 2), 3);
    // Offset 0 lies before the first position and finds nothing; it is not moved up to 1.
    EXPECT_EQ(PosFrom(u"ab", u"abab", 0), 0);
    EXPECT_EQ(PosFrom(u"ab", u"abab", 4), 0);
    // Searching backwards, a negative or too large offset means the end of the text. Offset 2
    // below rules out the match starting at 3 and leaves the one at 1.
    EXPECT_EQ(LastPosFrom(u"ab", u"abab", -1), 3);
    EXPECT_EQ(LastPosFrom(u"ab", u"abab", 100), 3);
    EXPECT_EQ(LastPosFrom(u"ab", u"abab", 2), 1);
    EXPECT_EQ(LastPosFrom(u"x", u"abab"), 0);
    EXPECT_EQ(LastPosFromRaw("b", "abab"), 4);
}

TEST(TextUtilTest, PrefixesAndSuffixes)
{
    UnicodeString rest;
    // The first flag makes the comparison case-sensitive, the second trims the blanks around the
    // rest.
    EXPECT_TRUE(TryCutPrefix(u"--type=", u"--type= gpu ", rest, true, true));
    EXPECT_EQ(rest, u"gpu");
    EXPECT_FALSE(TryCutPrefix(u"--TYPE=", u"--type=gpu", rest, true));
    EXPECT_EQ(rest, u"");
    // Ignoring case has to work beyond ASCII, here for Cyrillic letters.
    EXPECT_TRUE(TryCutPrefix(u"ПРИ", u"привет", rest, false));
    EXPECT_EQ(rest, u"вет");
    EXPECT_TRUE(StrEndsWith(u".PNG", u"logo.png", false));
    EXPECT_FALSE(StrEndsWith(u".PNG", u"logo.png", true));
    EXPECT_TRUE(StrStartsWithRaw("ab", "abc"));
    EXPECT_FALSE(StrStartsWithRaw("abcd", "abc"));

    UnicodeString s = u"name.tmp";
    EXPECT_TRUE(CutSuffix(u".tmp", s));
    EXPECT_EQ(s, u"name");
    // This form edits its argument in place, so a miss must leave it unchanged.
    EXPECT_FALSE(CutPrefix(u"x", s));
    EXPECT_EQ(s, u"name");
}

TEST(TextUtilTest, StrReplaceAll)
{
    // Here true ignores case, the reverse of the flag of StrEndsWith, where false does.
    EXPECT_EQ(StrReplaceAll(u"Hello HELLO", u"hello", u"x", true), u"x x");
    EXPECT_EQ(StrReplaceAll(u"Hello HELLO", u"hello", u"x", false), u"Hello HELLO");
    // Matches are taken from the left without overlap: the first two letters become b and the
    // third stays.
    EXPECT_EQ(StrReplaceAll(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(StrReplaceAll(u"Keep CASE here", u"case", u"x", true), u"Keep x here");
    EXPECT_EQ(StrReplaceAll(u"abc", u"", u"x"), u"abc");
    // The replacement is not searched again.
    EXPECT_EQ(StrReplaceAllRaw("a.b", ".", ".."), "a..b");
}

TEST(TextUtilTest, CaseAndCleaning)
{
    EXPECT_EQ(AsciiUpperCase(u"abzäя"), u"ABZäя");
    // The bytes C3 84 are one non-ASCII letter in UTF-8 and must pass through unchanged.
    EXPECT_EQ(AsciiLowerCaseRaw("ABC\xC3\x84"), "abc\xC3\x84");
    EXPECT_EQ(CollapseSpaces(u"a   b  "), u"a b ");
    EXPECT_EQ(CollapseSpaces(u"a\t\tb"), u"a\t\tb");
    // The explicit length is needed, because a string built from the bare literal would already
    // end at the NUL.
    RawByteString s("abc\0def", 7);
    TruncateAtNul(s);
    EXPECT_EQ(s, "abc");
    const char buf[8] = {'x', 'y', 0, 'z'};
    EXPECT_EQ(TruncateBufferAtNul(buf, sizeof buf), "xy");
}

TEST(TextUtilTest, HexToBin)
{
    uint8_t buf[8] = {};
    // Decoding stops at the first bad pair: 4G yields no byte, and the valid 41 after it is not
    // reached.
    EXPECT_EQ(HexToBinW(u"4G41", buf, 5), 0u);
    EXPECT_EQ(HexToBinW(u"41", buf, 5), 1u);
    EXPECT_EQ(buf[0], 0x41);
    // Seven digits make three bytes; the single digit left over is dropped.
    EXPECT_EQ(HexToBinRaw("00ffA0b", buf, 8), 3u);
    EXPECT_EQ(buf[1], 0xFF);
    EXPECT_EQ(buf[2], 0xA0);
    // The last argument is the room in the buffer in bytes, so the third byte is not written.
    EXPECT_EQ(HexToBinRaw("010203", buf, 2), 2u);
}

TEST(TextUtilTest, CharSetsAndSmallRoutines)
{
    TCharSet set = MakeCharSet("/\\\xE9");
    EXPECT_TRUE(BitInSet('/', set));
    EXPECT_FALSE(BitInSet('a', set));
    EXPECT_TRUE(WideCharInSet(0xE9, set));
    // The low byte of 0x1E9 is 0xE9, which is in the set, so cutting the character to a byte would
    // give a false match.
    EXPECT_FALSE(WideCharInSet(0x1E9, set));
    EXPECT_EQ(PointerToHex(reinterpret_cast<void*>(0xABCULL)), "0000000000000ABC");
    TRawByteStringDynArray arr;
    AddToRawStrArray("a", arr);
    // Replaces the content: the "a" added before must be gone.
    SetRawStrArray(arr, {"x", "y"});
    EXPECT_EQ(arr, (TRawByteStringDynArray{"x", "y"}));
}

TEST(TextUtilTest, LineBreaks)
{
    for (char16_t c : {u'\0', u'\n', u'\v', u'\f', u'\r', u'\u2028', u'\u2029'})
        EXPECT_TRUE(IsLineBreak(c)) << static_cast<int>(c);
    // U+0085 does not count as a line break here, and U+2027 and U+202A are the direct neighbours
    // of the two separators that do.
    for (char16_t c : {u'\t', u' ', u'a', u'\u0085', u'\u2027', u'\u202A'})
        EXPECT_FALSE(IsLineBreak(c)) << static_cast<int>(c);
}

} // namespace
