/*
 * Checks three related jobs: matching names against file masks, the parser and matcher for single
 * mask elements, and natural ordering of names with numbers in them. Hand-written tables fix the
 * rules. After that, MatchesFileMask is compared with two separate matchers: a recursive one that
 * shares none of its code, and a backtracking walk built on ParsePatternElem and MatchPatternElem.
 * Both are given the name with the same "." appended as the rules demand, so a change to that rule
 * has to be made in each of them. Random inputs use fixed seeds, so a failure comes back on the
 * next run.
 */
#include "base/io/FileMasks.h"
#include "base/text/LocaleUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct MaskCase
{
    const char16_t* mask;
    const char16_t* name;
    // When set, wildcards may not skip "/" or "\", unless their run begins with "**".
    bool noSlash;
    bool caseSensitive;
    bool matches;
};

TEST(FileMasksTest, MaskCases)
{
    // The appended "." decides several rows: "abc" is tested as "abc.", so "a?c" leaves one
    // character over and fails while "a?c." fits. The empty name becomes ".", which "*" takes. An
    // empty mask matches nothing, not even the empty name.
    const MaskCase cases[] = {
        // Case sensitivity.
        {u"*.txt", u"Notes.TXT", false, false, true},
        {u"*.txt", u"Notes.TXT", false, true, false},
        {u"*.TXT", u"notes.txt", false, false, true},
        {u"ÉTÉ*", u"été.doc", false, false, true}, // locale lower case, not ASCII only
        // Names without extension are matched with a "." appended.
        {u"*.*", u"README", false, true, true},
        {u"*.*", u"dir.d/README", false, true, true}, // a "." before the last "/" is no extension
        {u"a?c", u"abc", false, true, false},
        {u"a?c.", u"abc", false, true, true},
        {u"*", u"anything.at.all", false, true, true},
        {u"*", u"", false, true, true},
        {u"", u"abc.txt", false, true, false},
        {u"", u"", false, true, false},
        // "?" takes exactly one character.
        {u"a?c.txt", u"abc.txt", false, true, true},
        {u"a?c.txt", u"ac.txt", false, true, false},
        {u"a?c.txt", u"abbc.txt", false, true, false},
        {u"??*.txt", u"a.txt", false, true, false},
        {u"??*.txt", u"ab.txt", false, true, true},
        // The literal is found again further on when the first try fails.
        {u"*a*b.txt", u"xaybab.txt", false, true, true},
        {u"*.tar.gz", u"a.tar.b.tar.gz", false, true, true},
        {u"*.gz", u"a.gz.txt", false, true, false},
        // Slashes.
        {u"a/*.txt", u"a/b/c.txt", true, true, false},
        {u"a/**.txt", u"a/b/c.txt", true, true, true},
        {u"a/*.txt", u"a/b/c.txt", false, true, true},
        {u"a/*.txt", u"a/b\\c.txt", true, true, false},
        {u"a/?.txt", u"a//.txt", true, true, false},
        {u"*/c.txt", u"a/b/c.txt", true, true, false},
        {u"**/c.txt", u"a/b/c.txt", true, true, true},
        {u"*/*/c.txt", u"a/b/c.txt", true, true, true},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(MatchesFileMask(c.mask, c.name, c.noSlash, c.caseSensitive), c.matches)
            << StrToUtf8(c.mask) << " / " << StrToUtf8(c.name) << " noSlash=" << c.noSlash
            << " caseSensitive=" << c.caseSensitive;
}

TEST(FileMasksTest, ParseElements)
{
    TPatternElem e;
    // Positions count from 1. The first element "**?x" takes characters 1 to 4 and leaves pos at
    // 5; the second, "?*yz", leaves it at 9, one past the end of the eight characters.
    int32_t pos = 1;
    ParsePatternElem(e, u"**?x?*yz", pos);
    EXPECT_TRUE(e.AnyDepth);
    EXPECT_EQ(e.MinChars, 1);
    EXPECT_EQ(e.MaxChars, kAnyChars);
    EXPECT_EQ(e.Literal, u"x");
    EXPECT_EQ(pos, 5);
    // The same element is filled again on purpose: AnyDepth was true from the first parse and must
    // be cleared by the second.
    ParsePatternElem(e, u"**?x?*yz", pos);
    EXPECT_FALSE(e.AnyDepth);
    EXPECT_EQ(e.MinChars, 1);
    EXPECT_EQ(e.MaxChars, kAnyChars); // "*" after "?" still lifts the maximum
    EXPECT_EQ(e.Literal, u"yz");
    EXPECT_EQ(pos, 9);

    pos = 1;
    ParsePatternElem(e, u"??ab", pos);
    // Without a "*" the run has a fixed width, so minimum and maximum are both the number of "?".
    EXPECT_EQ(e.MinChars, 2);
    EXPECT_EQ(e.MaxChars, 2);
    EXPECT_EQ(e.Literal, u"ab");
}

TEST(FileMasksTest, RetryAtSameStartSkipsOneMore)
{
    TPatternElem e;
    int32_t pos = 1;
    ParsePatternElem(e, u"*b", pos);
    // Each retry at the same start skips one more character and takes the
    // first "b" from there, until none is left.
    std::vector<int32_t> ends;
    for (;;) {
        // A successful match moves pos behind the literal, so it is set back to make the next call
        // a retry. The element itself remembers how far it has skipped.
        pos = 1;
        if (!MatchPatternElem(u"abab", e, pos, false))
            break;
        EXPECT_EQ(e.MatchStart, 1);
        // The length covers the skipped characters as well as the literal.
        EXPECT_EQ(e.MatchLength, pos - 1);
        ends.push_back(pos);
    }
    // Skipping 0 or 1 characters finds the "b" at 2 and ends at 3; skipping 2 or 3 finds the one
    // at 4 and ends at 5. Skipping 4 leaves nothing to find, which ends the loop.
    EXPECT_EQ(ends, (std::vector<int32_t>{3, 3, 5, 5}));
    pos = 3; // another start begins afresh
    ASSERT_TRUE(MatchPatternElem(u"abab", e, pos, false));
    EXPECT_EQ(e.MatchStart, 3);
    EXPECT_EQ(e.Skip, 0);
    EXPECT_EQ(pos, 5);
}

// A plain recursive matcher with the same rules, to check the backtracking
// walk against.
bool ReferenceMatch(const std::u16string& m, size_t mi, const std::u16string& n, size_t ni, bool noSlash)
{
    // The mask has to cover the whole name; a match of just its beginning does not count.
    if (mi == m.size())
        return ni == n.size();
    if (m[mi] != u'*' && m[mi] != u'?')
        return ni < n.size() && m[mi] == n[ni] && ReferenceMatch(m, mi + 1, n, ni + 1, noSlash);
    // Only the first two characters of the run are looked at, so "**?" crosses slashes but "?**"
    // and "*?*" do not.
    const bool anyDepth = mi + 1 < m.size() && m[mi] == u'*' && m[mi + 1] == u'*';
    size_t minChars = 0;
    bool unbounded = false;
    size_t end = mi;
    // The whole run of wildcards is taken as one, whatever its order: "?*?" means at least two
    // characters with no upper limit.
    for (; end < m.size() && (m[end] == u'*' || m[end] == u'?'); ++end)
        m[end] == u'*' ? unbounded = true : ++minChars;
    const size_t maxChars = unbounded ? n.size() : minChars;
    for (size_t k = 0; k <= maxChars && ni + k <= n.size(); ++k) {
        // Character k - 1 is the last one skipped.
        if (noSlash && !anyDepth && k > 0 && (n[ni + k - 1] == u'/' || n[ni + k - 1] == u'\\'))
            break;
        // The minimum is tested after the slash check, so a "?" is kept from taking a slash as
        // well.
        if (k >= minChars && ReferenceMatch(m, end, n, ni + k, noSlash))
            return true;
    }
    return false;
}

TEST(FileMasksTest, AgreesWithReferenceOnGeneratedMasks)
{
    std::mt19937 rng(12345);
    const std::u16string maskChars = u"ab*?/.";
    const std::u16string nameChars = u"ab/.";
    auto make = [&](const std::u16string& alphabet, size_t maxLen) {
        // Lengths start at 0, so empty masks and names are drawn too.
        std::u16string s(std::uniform_int_distribution<size_t>(0, maxLen)(rng), u' ');
        for (char16_t& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        return s;
    };
    int matched = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string mask = make(maskChars, 6);
        const std::u16string name = make(nameChars, 7);
        const bool noSlash = (i & 1) != 0;
        std::u16string tested = name;
        // "a.b" stays as it is, "a.b/a" becomes "a.b/a." because the last hit is the slash, and ""
        // becomes ".".
        const size_t last = tested.find_last_of(u"./");
        if (last == std::u16string::npos || tested[last] != u'.')
            tested += u'.';
        const bool expected = !mask.empty() && ReferenceMatch(mask, 0, tested, 0, noSlash);
        matched += expected;
        // ASSERT stops at the first difference, so one broken rule does not print thousands of
        // failures.
        ASSERT_EQ(MatchesFileMask(mask, name, noSlash, true), expected)
            << StrToUtf8(mask) << " / " << StrToUtf8(name) << " noSlash=" << noSlash;
    }
    EXPECT_GT(matched, 500); // the generated table exercises matches, not only misses
}

// The backtracking walk that MatchesFileMask used before it matched in one
// pass per element: same preparation of mask and name, then elements are
// retried with one more skipped character until the name is used up.
bool BacktrackingMatch(std::u16string_view mask, std::u16string_view name, bool noSlash, bool caseSensitive)
{
    std::u16string m(mask), n(name);
    if (!caseSensitive) {
        m = UnicodeLowerCase(m);
        n = UnicodeLowerCase(n);
    }
    // Only "/" ends the search for an extension here; a "\" does not, although wildcards treat
    // both as slashes.
    const size_t dot = n.find_last_of(u"./");
    if (dot == std::u16string::npos || n[dot] != u'.')
        n += u'.';
    std::vector<TPatternElem> elems;
    // The loop relies on each parse moving pos forward; it ends when pos is one past the last
    // character.
    for (int32_t pos = 1; pos <= static_cast<int32_t>(m.size());) {
        elems.emplace_back();
        ParsePatternElem(elems.back(), m, pos);
    }
    if (elems.empty())
        return false;
    const int32_t last = static_cast<int32_t>(elems.size()) - 1;
    // The position just behind the last character, counted from 1: 5 for "abc.".
    const int32_t whole = static_cast<int32_t>(n.size()) + 1;
    int32_t i = 0, pos = 1;
    for (;;) {
        if (i > last) {
            if (pos == whole)
                return true;
            if (pos > whole)
                return false;
            // All elements fit but part of the name is left, so the last one is retried from its
            // own MatchStart, which makes it skip one more character. "*.gz" on "a.gz.gz" first
            // ends at 5, and again at 5, before the third try reaches 8, the end.
            i = last;
            pos = elems[static_cast<size_t>(i)].MatchStart;
        } else if (MatchPatternElem(n, elems[static_cast<size_t>(i)], pos, noSlash)) {
            ++i;
        } else {
            // The first element has no predecessor that could hand it another start, so its
            // failure is final. Otherwise the element before it is retried from where it began.
            if (i == 0)
                return false;
            --i;
            pos = elems[static_cast<size_t>(i)].MatchStart;
        }
    }
}

TEST(FileMasksTest, SameAnswersAsTheBacktrackingWalk)
{
    // Every mask against every name, both slash modes and both case modes.
    const char16_t* masks[] = {
        u"*",        u"*.*",      u"*.txt",   u"*.TXT",    u"a?c",      u"a?c.",     u"a?c.txt",   u"??*.txt",
        u"*a*b.txt", u"*.tar.gz", u"a/*.txt", u"a/**.txt", u"*/c.txt",  u"**/c.txt", u"*/*/c.txt", u"?",
        u"*?",       u"?*?",      u"**",      u"***a",     u"*a*a*a*b", u"a*",       u"*a",        u"*.",
        u".*",       u"*/",       u"**/*",    u"a??",      u"a*?*c",    u"*b?",      u"x",         u"ÉTÉ*",
        u"*\\*",     u"a/?.txt",  u"*a?",     u"?.?",      u"*.*.*",    u"**.txt",   u"a/**",      u"*ab*ab*",
    };
    const char16_t* names[] = {
        u"",          u"a",          u"abc",          u"abc.txt",        u"ac.txt",   u"abbc.txt",
        u"Notes.TXT", u"README",     u"dir.d/README", u"a.tar.b.tar.gz", u"a.gz.txt", u"xaybab.txt",
        u"a/b/c.txt", u"a/b\\c.txt", u"a//.txt",      u"c.txt",          u"/c.txt",   u"a/",
        u"aaab",      u"abab.ab",    u"été.doc",      u".hidden",        u"a.b.c",    u"\\x\\y",
        u"abababab",  u"a/b",        u"..",           u"ÉTÉ.DOC",
    };
    int matched = 0, total = 0;
    // 40 masks, 28 names and four mode pairs give 4480 comparisons.
    for (const char16_t* mask : masks)
        for (const char16_t* name : names)
            for (bool noSlash : {false, true})
                for (bool caseSensitive : {false, true}) {
                    const bool expected = BacktrackingMatch(mask, name, noSlash, caseSensitive);
                    matched += expected;
                    ++total;
                    EXPECT_EQ(MatchesFileMask(mask, name, noSlash, caseSensitive), expected)
                        << StrToUtf8(mask) << " / " << StrToUtf8(name) << " noSlash=" << noSlash
                        << " caseSensitive=" << caseSensitive;
                }
    // Without this, two matchers that both refuse everything would agree and pass.
    EXPECT_GT(matched, total / 10);

    // Generated masks and names over a small alphabet find the corners.
    std::mt19937 rng(4711);
    auto make = [&](std::u16string_view alphabet, size_t maxLen) {
        std::u16string s(std::uniform_int_distribution<size_t>(0, maxLen)(rng), u' ');
        for (char16_t& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        // The letters differ in case between mask and name, so "aB." fits "Ab" only when case is
        // ignored.
        const std::u16string mask = make(u"aB*?/.\\", 8);
        const std::u16string name = make(u"Ab/.\\", 9);
        // The two low bits of i run through all four mode pairs every four rounds.
        const bool noSlash = (i & 1) != 0, caseSensitive = (i & 2) != 0;
        ASSERT_EQ(MatchesFileMask(mask, name, noSlash, caseSensitive),
                  BacktrackingMatch(mask, name, noSlash, caseSensitive))
            << StrToUtf8(mask) << " / " << StrToUtf8(name) << " noSlash=" << noSlash
            << " caseSensitive=" << caseSensitive;
    }
}

TEST(FileMasksTest, ManyStarsOnALongNameFinish)
{
    // The backtracking walk took seconds at 500 characters and grows with
    // the fourth power of the length; this must answer at once.
    const std::u16string as(4000, u'a');
    EXPECT_FALSE(MatchesFileMask(u"*a*a*a*b", as, false, true));
    EXPECT_TRUE(MatchesFileMask(u"*a*a*a*b", as + u".b", false, true));
    // The last "*" would have to cross the "/" to reach the "b".
    EXPECT_FALSE(MatchesFileMask(u"*a*a*a*b", as + u"/.b", true, true));
    // "**" frees only its own element. The "*" before "b" is still stopped by the slash, while in
    // the next mask the "**" stands right there and gets across.
    EXPECT_FALSE(MatchesFileMask(u"**a*a*a*b", as + u"/.b", true, true));
    EXPECT_TRUE(MatchesFileMask(u"*a*a*a**b", as + u"/.b", true, true));
    EXPECT_FALSE(MatchesFileMask(u"?*?*?*?*?*?*?*?*x", as, true, false));
}

int Sign(int v)
{
    // Gives -1, 0 or 1, so tests depend on the sign of a comparison and not on its size.
    return (v > 0) - (v < 0);
}

TEST(FileMasksTest, NaturalOrderCases)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int sign;
    };
    // Digit runs compare by value, so 2 comes before 10. Equal values are still ordered: the one
    // with more leading zeros comes later, as with "x1" and "x01".
    const Case cases[] = {
        {u"file2", u"file10", -1},
        {u"x1", u"x01", -1},
        {u"x01", u"x1", 1},
        {u"a", u"ab", -1},
        {u"same7name", u"same7name", 0},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"007", u"7", 1},
        {u"a10b2", u"a10b10", -1},
        {u"a9", u"a10", -1},
        {u"a", u"B", -1},   // locale collation, not code units
        {u"9a", u"a9", -1}, // digits collate before letters
        {u"v1.10", u"v1.9", 1},
        {u"99999999999999999999", u"100000000000000000000", -1}, // beyond 64 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sign(CompareNatural(c.a, c.b)), c.sign) << StrToUtf8(c.a) << " vs " << StrToUtf8(c.b);

    std::vector<std::u16string> names = {u"file10", u"file2", u"file1", u"file02", u"file20", u"file"};
    // std::sort does not keep the order of equal items, so "file2" before "file02" has to come
    // from the comparison itself.
    std::sort(names.begin(), names.end(),
              [](const std::u16string& x, const std::u16string& y) { return CompareNatural(x, y) < 0; });
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"file", u"file1", u"file2", u"file02", u"file10", u"file20"}));
}

TEST(FileMasksTest, NaturalOrderIsAntisymmetric)
{
    std::mt19937 rng(777);
    const std::u16string alphabet = u"aB0019x.";
    std::vector<std::u16string> table;
    for (int i = 0; i < 300; ++i) {
        std::u16string s(std::uniform_int_distribution<size_t>(0, 6)(rng), u' ');
        for (char16_t& c : s)
            c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        table.push_back(s);
    }
    for (const auto& a : table) {
        EXPECT_EQ(CompareNatural(a, a), 0) << StrToUtf8(a);
        for (const auto& b : table) {
            const int ab = Sign(CompareNatural(a, b));
            ASSERT_EQ(ab, -Sign(CompareNatural(b, a))) << StrToUtf8(a) << " vs " << StrToUtf8(b);
            // The table may hold the same string twice, and only such pairs may compare as 0.
            // Strings that differ just in case or in leading zeros must still be told apart.
            if (a != b) {
                ASSERT_NE(ab, 0) << StrToUtf8(a) << " vs " << StrToUtf8(b);
            }
        }
    }
}

TEST(FileMasksTest, NaturalRunsAndPadding)
{
    bool digits = false;
    int32_t next = 0;
    UnicodeString run;
    ASSERT_TRUE(NextNaturalRun(u"ab12c", 1, digits, next, run));
    EXPECT_FALSE(digits);
    EXPECT_EQ(run, u"ab");
    EXPECT_EQ(next, 3);
    // next is both the start and the output here, so the start has to be read before next is
    // written.
    ASSERT_TRUE(NextNaturalRun(u"ab12c", next, digits, next, run));
    EXPECT_TRUE(digits);
    EXPECT_EQ(run, u"12");
    EXPECT_EQ(next, 5);
    // Position 6 is just past the five characters, where no run is left.
    EXPECT_FALSE(NextNaturalRun(u"ab12c", 6, digits, next, run));

    // The width is a minimum: longer text is returned uncut, and empty text becomes all zeros.
    EXPECT_EQ(PadLeftWithZeros(u"7", 3), u"007");
    EXPECT_EQ(PadLeftWithZeros(u"1234", 3), u"1234");
    EXPECT_EQ(PadLeftWithZeros(u"", 2), u"00");
}

} // namespace
