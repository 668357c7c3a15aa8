/*
 * Tests the rewriting of URLs by ini rules and the helpers that edit, encode and match URLs. The
 * fixture writes a section to a temporary ini file, loads it and builds a rule set from it; Apply
 * then swaps a matching prefix and keeps the rest of the URL. Rules are taken over when the set is
 * built, so the section has to be complete by then. The query and host tests call plain functions
 * and share no state.
 */
#include "services/WebServiceUtil.h"

#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

namespace {

using qs_test::TCapturingLog;

class RewriteUrlsTest : public qs_test::TTempFolderTest
{
protected:
    RewriteUrlsTest() : TTempFolderTest("rewrite") {}

    // Takes the lines below the section header, one "prefix=replacement" each. The ini file stays
    // in ini_, so a test can still write to it after the rules exist; another call replaces both
    // file and ini_.
    TOwned<TRewriteUrls> Rules(const std::string& section, bool log)
    {
        WriteRaw("main.ini", "[RewriteUrls]\n" + section);
        ini_ = New<TUnicodeIniFile>(Name("main.ini"), false, ieAuto, false, false);
        return New<TRewriteUrls>(ini_.get(), u"RewriteUrls", log);
    }

    TOwned<TUnicodeIniFile> ini_;
};

TEST_F(RewriteUrlsTest, FirstRuleInSectionOrderWins)
{
    // The shorter prefix first: it wins over the longer one.
    TOwned<TRewriteUrls> shortFirst =
        Rules("https://a.invalid/=https://s.invalid/\nhttps://a.invalid/api/=https://l.invalid/\n", false);
    EXPECT_EQ(shortFirst->Apply(u"https://a.invalid/api/x"), u"https://s.invalid/api/x");
    // The longer prefix first: it wins where it matches.
    TOwned<TRewriteUrls> longFirst =
        Rules("https://a.invalid/api/=https://l.invalid/\nhttps://a.invalid/=https://s.invalid/\n", false);
    // The prefix with "api/" is cut off whole, leaving only "x" behind the replacement; the
    // shorter rule would have kept "api/x".
    EXPECT_EQ(longFirst->Apply(u"https://a.invalid/api/x"), u"https://l.invalid/x");
    EXPECT_EQ(longFirst->Apply(u"https://a.invalid/web"), u"https://s.invalid/web");
    // Letter case counts; no rule leaves the URL as it is.
    EXPECT_EQ(longFirst->Apply(u"HTTPS://a.invalid/web"), u"HTTPS://a.invalid/web");
}

TEST_F(RewriteUrlsTest, KeyWithEmptyValueIsNoRule)
{
    TOwned<TRewriteUrls> rules =
        Rules("https://a.invalid/=\nhttps://a.invalid/x=https://b.invalid/\n", false);
    ASSERT_EQ(rules->Rules().size(), 1u);
    // Were the empty value taken as a rule, the prefix would be replaced by nothing and only "y"
    // would remain.
    EXPECT_EQ(rules->Apply(u"https://a.invalid/y"), u"https://a.invalid/y");
    // A prefix is plain text and need not end at a path segment: ".../x" matches ".../x1" and
    // leaves "1".
    EXPECT_EQ(rules->Apply(u"https://a.invalid/x1"), u"https://b.invalid/1");
}

TEST_F(RewriteUrlsTest, RulesAreReadOnce)
{
    TOwned<TRewriteUrls> rules = Rules("https://a.invalid/=https://b.invalid/\n", false);
    ini_->WriteString(u"RewriteUrls", u"https://c.invalid/", u"https://d.invalid/");
    EXPECT_EQ(rules->Apply(u"https://c.invalid/"), u"https://c.invalid/");
}

TEST_F(RewriteUrlsTest, EachUrlKeyIsLoggedFiveTimes)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    log->SetDebug(true);
    TOwned<TRewriteUrls> rules = Rules("https://a.invalid/=https://b.invalid/\n", true);
    // The five URLs differ only after the "?", so they all count against the same key and use up
    // its five lines.
    for (int i = 0; i < 5; ++i)
        rules->Apply(u"https://a.invalid/p?n=" + IntToStr(i));
    EXPECT_EQ(
        log->CountStartingWith(ltDebug, "RewriteUrl: https://a.invalid/p?n=0 => https://b.invalid/p?n=0"), 1);
    EXPECT_EQ(log->CountStartingWith(ltDebug, "RewriteUrl:"), 5);
    // The sixth call with the same text up to "?" logs nothing.
    rules->Apply(u"https://a.invalid/p?other=1");
    EXPECT_EQ(log->CountStartingWith(ltDebug, "RewriteUrl:"), 5);
    // An unchanged URL is logged alone; a leading "?" makes the whole URL
    // the key.
    rules->Apply(u"https://z.invalid/");
    rules->Apply(u"?a=1");
    rules->Apply(u"?a=2");
    EXPECT_EQ(log->CountStartingWith(ltDebug, "RewriteUrl: https://z.invalid/"), 1);
    EXPECT_EQ(log->CountStartingWith(ltDebug, "RewriteUrl: ?a="), 2);
}

TEST_F(RewriteUrlsTest, NothingIsLoggedWithLoggingOff)
{
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    // Debug output is on, so the missing lines can only come from the rule set's own flag.
    log->SetDebug(true);
    TOwned<TRewriteUrls> rules = Rules("https://a.invalid/=https://b.invalid/\n", false);
    EXPECT_EQ(rules->Apply(u"https://a.invalid/"), u"https://b.invalid/");
    EXPECT_EQ(log->CountStartingWith(ltDebug, "RewriteUrl:"), 0);
}

TEST(UrlQueryTest, AppendFindSetAndDelete)
{
    // The new pair goes in front of the fragment, after "&" if there is a query and after "?" if
    // not. The value is written as given, without encoding, and an empty URL stays empty.
    EXPECT_EQ(AppendUrlParam(u"a?x=1#f", u"b", u"2"), u"a?x=1&b=2#f");
    EXPECT_EQ(AppendUrlParam(u"a#f", u"b", u"2"), u"a?b=2#f");
    EXPECT_EQ(AppendUrlParam(u"a", u"b", u"2 3"), u"a?b=2 3");
    EXPECT_EQ(AppendUrlParam(u"", u"b", u"2"), u"");

    // Positions count from 1 and point at the first letter of the name; 0 means not found. In
    // "p?y=1&x=2" the x is character 7. A name without "=" is found only at the very end of the
    // URL, and nothing is found after "#" or without a "?".
    struct
    {
        const char16_t* Url;
        long long Position;
    } const finds[] = {
        {u"p?y=1&x=2", 7},  {u"p?y=1&x&z", 0},  {u"x=1", 0},    {u"p?x", 3},   {u"p?y=1#&x=2", 0},
        {u"p?yx=1&x=2", 8}, {u"p?xy=1&x=2", 8}, {u"p?xy=1", 0}, {u"p?x#f", 0},
    };
    for (const auto& c : finds)
        EXPECT_EQ(FindUrlParam(c.Url, u"x"), c.Position) << StrToUtf8(c.Url);

    EXPECT_EQ(SetUrlParam(u"p?x=2&y=1", u"x", u"5", false), u"p?x=5&y=1");
    EXPECT_EQ(SetUrlParam(u"p?y=1&x=2#f", u"x", u"5", false), u"p?y=1&x=5#f");
    // The last argument decides about a missing parameter: false leaves the URL alone, true
    // appends the pair.
    EXPECT_EQ(SetUrlParam(u"p?y=1", u"x", u"5", false), u"p?y=1");
    EXPECT_EQ(SetUrlParam(u"p?y=1", u"x", u"5", true), u"p?y=1&x=5");
    // A parameter whose name starts with the one set is left alone.
    EXPECT_EQ(SetUrlParam(u"p?xy=1", u"x", u"5", true), u"p?xy=1&x=5");

    UnicodeString url = u"p?x=2&y=1#f";
    // Takes a position as FindUrlParam returns it and removes name and value up to the next "&" or
    // "#". The separators stay, hence the "?&" in the result.
    DeleteUrlParamAt(url, 3);
    EXPECT_EQ(url, u"p?&y=1#f");
    url = u"p?y=1&x=2#f";
    DeleteUrlParamAt(url, 7);
    EXPECT_EQ(url, u"p?y=1&#f");
}

TEST(UrlQueryTest, EncodingOfPairsAndForms)
{
    EXPECT_EQ(EncodeQueryPair("a b", "c&d=e"), "a%20b=c%26d%3De");
    EXPECT_EQ(BuildQueryString({{"a", "1"}, {"b", "x y"}}), "a=1&b=x%20y");
    EXPECT_EQ(BuildQueryString({}), "");
    EXPECT_EQ(UrlEncodeForm(u"a b/\u00FC", true), u"a+b%2F%C3%BC");
    EXPECT_EQ(UrlEncodeForm(u"a b/\u00FC", false), u"a%20b%2F%C3%BC");
    EXPECT_EQ(UrlEncodeForm(u"AZaz09-._~", false), u"AZaz09-._~");
    // Input is not checked for existing escapes: the "%" of "%20" is encoded again to "%2520", so
    // a value must be passed unencoded.
    EXPECT_EQ(UrlEncodeForm(u"a+%20 \x7F", true), u"a%2B%2520+%7F");
}

TEST(UrlQueryTest, HostMatchesDomain)
{
    struct
    {
        const char16_t* Url;
        bool Match;
    } const cases[] = {
        {u"https://orvel.invalid/x", true},         // equal
        {u"https://www.orvel.invalid:8080/", true}, // dotted suffix
        {u"https://evilorvel.invalid/", false},     // suffix without a dot
        {u"https://orvel.invalid.evil/", false},    // continues after the domain
        {u"https://ORVEL.invalid/", false},         // letter case counts
        // The host a browser loads, not the text after "://".
        {u"https://\\evil.example\\.orvel.invalid", false},
        {u"https:///evil.example/.orvel.invalid", false},
        {u"https://evil.example\\@orvel.invalid", false},
        {u"https:\\\\www.orvel.invalid", true},
        {u"https://a%2F.orvel.invalid", false}, // not a host a browser loads
        {u"https://a b.orvel.invalid", false},
        {u"file://\\x\\.orvel.invalid", false},
    };
    // Browsers read a backslash in an https URL as a slash, so the host in the first backslash
    // case is evil.example and the domain's name is only part of the path.
    for (const auto& c : cases)
        EXPECT_EQ(UrlHostMatchesDomain(c.Url, u"orvel.invalid"), c.Match) << StrToUtf8(c.Url);
}

} // namespace
