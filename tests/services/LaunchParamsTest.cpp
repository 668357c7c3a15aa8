/*
 * Checks how launch links are parsed, built and written to the log, and how installer file names
 * are read. Parse fills Command, GameId and Text of a TLaunchParams, and GetParam and
 * UrlDecodeParam then work on what it left there. BuildLaunchUrl goes the other way, so its links
 * are parsed back and compared. LaunchLinkLogText and ParseInstallerName take plain text and need
 * no parsed link.
 */
#include "services/LaunchParams.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct TParseCase
{
    const char16_t* Url;
    bool Accepted;
    TLaunchCommand Command;
    // The link writes the two numbers in the reverse order of the fields: "12.34" is expected as
    // {34, 12}. A lone number goes into the first field, so "5" gives {5, 0}.
    TGameId GameId;
    // What follows the id. The "/" that ends the id is dropped while a "?" stays, hence "a=1&b"
    // from "12.34/a=1&b" but "?source=x" from "12.34?source=x".
    const char16_t* Text;
};

// clang-format off
const TParseCase kParseCases[] = {
    {u"orvelplay://play/12.34?source=x",          true,  lcPlay,      {34, 12}, u"?source=x"},
    {u"orvelplay://play/12.34/a=1&b",             true,  lcPlay,      {34, 12}, u"a=1&b"},
    {u"orvelplay://PLAY/5",                       true,  lcPlay,      {5, 0},   u""},
    {u"orvelplay://authcode/?code=Q",             true,  lcAuthCode,  {0, 0},   u"?code=Q"},
    // The command text "authcode?code=q" is no command.
    {u"orvelplay://authcode?code=Q",              false, lcNone,      {0, 0},   u""},
    {u"orvelplay://urlhttps///a/b",               true,  lcUrlHttps,  {0, 0},   u"a/b"},
    // The blank sits before the scheme.
    {u" orvelplay://URLHTTP/a",                   false, lcNone,      {0, 0},   u""},
    {u"orvelplay://URLHTTP/a",                    true,  lcUrlHttp,   {0, 0},   u"a"},
    // Blanks and control characters are trimmed before the slashes go.
    {u"orvelplay://urlhttps \t//example.invalid/x\r\n", true, lcUrlHttps, {0, 0}, u"example.invalid/x"},
    {u"orvelplay://OpenExternalBrowser/https://e.invalid/?q=1", true, lcOpenExternalBrowser, {0, 0},
     u"https://e.invalid/?q=1"},
    // Schemes match only as registered, letter case included.
    {u"OrvelPlay://play/1",                       false, lcNone,      {0, 0},   u""},
    {u"tamselgames://show/3.4",                   false, lcNone,      {0, 0},   u""},
    {u"://play/1",                                false, lcNone,      {0, 0},   u""},
    {u"orvelplay:/play/1",                        false, lcNone,      {0, 0},   u""},
    {u"orvelplay://play",                         true,  lcPlay,      {0, 0},   u""},
    {u"orvelplay://play/",                        true,  lcPlay,      {0, 0},   u""},
    // One pair of surrounding quotes is dropped; the older schemes work alike.
    {u"\"dedavudezuz://show/3.4\"",               true,  lcShow,      {4, 3},   u""},
    {u"darovurivaro://showanddownload/7",         true,  lcShowAndDownload, {7, 0}, u""},
    {u"orvelplay://play_now/1.2",                 true,  lcPlayNow,   {2, 1},   u""},
    {u"orvelplay://play_now_or_download/1.2",     true,  lcPlayNowOrDownload, {2, 1}, u""},
    {u"orvelplay://registered/",                  true,  lcRegistered, {0, 0},  u""},
    {u"orvelplay://demandbrowserform/0.0?x",      true,  lcDemandBrowserForm, {0, 0}, u"?x"},
    // The id is percent-decoded; a part that is not a number reads as 0.
    {u"orvelplay://show/12%2E34",                 true,  lcShow,      {34, 12}, u""},
    {u"orvelplay://show/ab.7",                    true,  lcShow,      {7, 0},   u""},
    // The id's first "/" ends it even when a "?" comes earlier.
    {u"orvelplay://show/1?x/y",                   true,  lcShow,      {0, 0},   u"y"},
    {u"orvelplay://unknown/1.2",                  false, lcNone,      {2, 1},   u""},
};
// clang-format on

TEST(LaunchParamsTest, ParsesEveryRowOfTheUrlTable)
{
    for (const TParseCase& c : kParseCases) {
        SCOPED_TRACE(testing::Message() << std::string(c.Url, c.Url + std::u16string_view(c.Url).size()));
        TLaunchParams params;
        params.Clear();
        EXPECT_EQ(params.Parse(c.Url), c.Accepted);
        EXPECT_EQ(params.Command, c.Command);
        EXPECT_EQ(params.GameId, c.GameId);
        EXPECT_EQ(params.Text, c.Text);
    }
}

TEST(LaunchParamsTest, ParametersReadAsAQueryWithoutDecoding)
{
    TLaunchParams params;
    ASSERT_TRUE(params.Parse(u"orvelplay://play/12.34?source=x"));
    EXPECT_EQ(params.GetParam(), (TUnicodeStringKeyValues{{u"source", u"x"}}));

    params.Clear();
    // The pieces between "&" give four pairs: "b" has no "=" and gets an empty value, the empty
    // piece inside "&&" vanishes, and "=c" stays whole as a key because nothing stands before its
    // "=".
    ASSERT_TRUE(params.Parse(u"orvelplay://play/12.34/a=1&b&&=c&d=e%20f"));
    EXPECT_EQ(params.GetParam(),
              (TUnicodeStringKeyValues{{u"a", u"1"}, {u"b", u""}, {u"=c", u""}, {u"d", u"e%20f"}}));
    // Decoding works on the whole Text, not on the pairs, so the empty piece survives and "%20"
    // alone changes.
    EXPECT_EQ(UrlDecodeParam(params), u"a=1&b&&=c&d=e f");

    params.Clear();
    EXPECT_TRUE(params.GetParam().empty());
    EXPECT_EQ(params.GameId, ZeroGameId);
    EXPECT_EQ(params.Command, lcNone);
}

TEST(LaunchParamsTest, UrlDecodeReadsUtf8)
{
    TLaunchParams params;
    // "%C3%BC" is two bytes of UTF-8 that together make the one character U+00FC, so they cannot
    // be converted singly. "%zz" holds no hex digits and passes through unchanged.
    ASSERT_TRUE(params.Parse(u"orvelplay://urlhttps/e.invalid/%C3%BC%zz"));
    EXPECT_EQ(UrlDecodeParam(params), u"e.invalid/\u00FC%zz");
}

// A sign-in link as the browser hands it to the program carries the
// authorization code; the log must never show it, in whatever form the
// link comes. Other links and arguments are shown whole.
TEST(LaunchParamsTest, LogTextDropsTheCodeOfEverySignInLink)
{
    // clang-format off
    const struct
    {
        // Keys match in either letter case, but only where a key can begin: "zipcode=1" and
        // "gamestate=1" stay because a letter stands before "code" and "state", while "&", "?",
        // ";" and a single quote let a key begin.
        const char16_t* Text;
        // In a recognised authcode link everything from the first "?" is cut, a closing quote
        // included. Elsewhere the value turns into "***" up to the next "&", "#", "?", quote or
        // the end, so "CODE=SECRET#f" becomes "CODE=***#f".
        const char16_t* Shown;
    } cases[] = {
        {u"orvelplay://authcode/?code=SECRET&state=S",       u"orvelplay://authcode/"},
        {u"orvelplay://AuthCode/?state=S&code=SECRET",       u"orvelplay://AuthCode/"},
        // Quoted, as a desktop entry may pass it, and in an older scheme.
        {u"\"orvelplay://authcode/?code=SECRET\"",           u"\"orvelplay://authcode/"},
        {u"dedavudezuz://authcode/?code=SECRET",             u"dedavudezuz://authcode/"},
        // Links that do not parse as a command keep no code either.
        {u"orvelplay://authcode?code=SECRET",                u"orvelplay://authcode"},
        {u"OrvelPlay://authcode/?code=SECRET",               u"OrvelPlay://authcode/"},
        {u"authcode/?code=SECRET",                           u"authcode/"},
        // Without a "?" before it the code stands in what is kept: masked.
        {u"orvelplay://authcode&code=SECRET&state=S",        u"orvelplay://authcode&code=***&state=***"},
        {u"orvelplay://authcode/x&code=SECRET",              u"orvelplay://authcode/x&code=***"},
        {u"orvelplay://authcode/;code=SECRET",               u"orvelplay://authcode/;code=***"},
        {u"ORVELPLAY://AUTHCODE&CODE=SECRET",                u"ORVELPLAY://AUTHCODE&CODE=***"},
        {u"authcode/;code=SECRET?state=S",                   u"authcode/;code=***"},
        // Written another way, the link does not run but its code is live:
        // every "code=" value is masked, and the state it is checked against.
        {u"orvelplay:///authcode/?code=SECRET&state=S",      u"orvelplay:///authcode/?code=***&state=***"},
        {u"orvelplay:// authcode/?code=SECRET",              u"orvelplay:// authcode/?code=***"},
        {u"orvelplay://\\authcode/?x=1&CODE=SECRET#f",       u"orvelplay://\\authcode/?x=1&CODE=***#f"},
        {u"\"orvelplay:///authcode/?code=SECRET\" -x",        u"\"orvelplay:///authcode/?code=***\" -x"},
        {u"https://e.invalid/?code=SECRET&code=SECRET",      u"https://e.invalid/?code=***&code=***"},
        // Other commands and plain arguments stay whole.
        {u"orvelplay://show/0.42?utm_source=x",              u"orvelplay://show/0.42?utm_source=x"},
        {u"-clearcache",                                     u"-clearcache"},
        {u"https://e.invalid/?zipcode=1&code",               u"https://e.invalid/?zipcode=1&code"},
        {u"https://e.invalid/login/?lang=en&State=SECRET",   u"https://e.invalid/login/?lang=en&State=***"},
        {u"https://e.invalid/?gamestate=1&x='code=SECRET'",  u"https://e.invalid/?gamestate=1&x='code=***'"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.Text, c.Text + std::u16string_view(c.Text).size()));
        const UnicodeString shown = LaunchLinkLogText(c.Text);
        EXPECT_EQ(shown, c.Shown);
        // Does not depend on the Shown column, so a slip in a row cannot let the code through
        // unnoticed.
        EXPECT_EQ(shown.find(u"SECRET"), UnicodeString::npos);
    }
}

TEST(LaunchParamsTest, BuiltUrlsParseBack)
{
    EXPECT_EQ(BuildLaunchUrl(lcPlayNow, TGameId{1177, 13}), u"orvelplay://play_now/13.1177");
    // Steps through the enum values as integers, so lcAuthCode to lcRegistered has to be an
    // unbroken run of commands that have a link name.
    for (int command = lcAuthCode; command <= lcRegistered; ++command) {
        // Two different numbers, so swapped fields would show: a command value of 2 gives {14, 2},
        // written as "2.14".
        const TGameId id{command * 7, command};
        TLaunchParams params;
        ASSERT_TRUE(params.Parse(BuildLaunchUrl(static_cast<TLaunchCommand>(command), id)));
        EXPECT_EQ(params.Command, command);
        EXPECT_EQ(params.GameId, id);
    }
}

TEST(LaunchParamsTest, RandomAndEncodedTextNeverRaises)
{
    // The fixed seed gives the same links in every run, so a failure can be repeated.
    std::mt19937 random(38);
    // Characters that steer the parser, plus the surrogates 0xD800 and 0xDFFF. These are drawn one
    // at a time and can land unpaired, as malformed UTF-16.
    const std::u16string_view alphabet = u"orvelplay:/?&=%.%_09aZ \"\t\u00FC\xD800\xDFFF";
    const UnicodeString prefixes[] = {u"", u"orvelplay://", u"orvelplay://play/", u"orvelplay://urlhttp"};
    for (int round = 0; round < 2000; ++round) {
        // The four beginnings take turns, 500 rounds each, since purely random text would hardly
        // get past the scheme. The last one ends right after a command name, so the next character
        // decides: "/" ends the name, "a" spoils it.
        UnicodeString url = prefixes[round % 4];
        const size_t length = random() % 24;
        for (size_t i = 0; i < length; ++i)
            url += alphabet[random() % alphabet.size()];
        TLaunchParams params;
        params.Clear();
        bool accepted = false;
        EXPECT_NO_THROW({
            accepted = params.Parse(url);
            params.GetParam();
            UrlDecodeParam(params);
        });
        // Ties both answers of Parse together for arbitrary text: true exactly when Command is
        // something other than lcNone.
        EXPECT_EQ(accepted, params.Command != lcNone);
    }
}

// One installer path and what is expected from it. The part after the first "_" is read as an id
// or as a ticket; no row yields both.
struct TInstallerCase
{
    const char16_t* Path;
    // The file name without folder, ".dmg" and outer blanks, cut at the first "_". ".DMG" counts
    // too, but the ending has to belong to the file itself: "/a/b.dmg/QuarrowShowcase.tar" gives
    // an empty name.
    const char16_t* Name;
    // "_105_7" gives {7, 105} and a lone "_12_" gives {0, 12}. Links differ: there a lone number
    // lands in the first field.
    TGameId GameId;
    // Filled when 32 ASCII letters and digits follow the "_"; a " (1)" after them does not matter.
    // A run of 31, or one broken by "-" or a non-ASCII letter, leaves it empty, and the id stays
    // {0, 0} too.
    const char16_t* Ticket;
};

// clang-format off
const TInstallerCase kInstallerCases[] = {
    {u"/Users/x/Downloads/QuarrowShowcase_105_7.dmg", u"QuarrowShowcase",     {7, 105}, u""},
    {u"QuarrowShowcaseBeta.DMG",                      u"QuarrowShowcaseBeta", {0, 0},   u""},
    {u"QuarrowShowcase.tar.gz",                       u"",                    {0, 0},   u""},
    {u"/a/b.dmg/QuarrowShowcase.tar",                 u"",                    {0, 0},   u""},
    {u" QuarrowShowcaseAlpha .dmg",                   u"QuarrowShowcaseAlpha", {0, 0},  u""},
    // The walk ends at the second "_" or at any other character.
    {u"Q_105_7_9.dmg",                                u"Q",                   {7, 105}, u""},
    {u"Q_105_7 (1).dmg",                              u"Q",                   {7, 105}, u""},
    {u"Q_12_.dmg",                                    u"Q",                   {0, 12},  u""},
    {u"Q_Ab3dEf7hIj1lMn0pQr5tUv9xYz2bCdEf.dmg",         u"Q",                   {0, 0},
     u"Ab3dEf7hIj1lMn0pQr5tUv9xYz2bCdEf"},
    {u"Q_0123456789abcdefABCDEF0123456789.dmg",       u"Q",                   {0, 0},
     u"0123456789abcdefABCDEF0123456789"},
    {u"Q_0123456789abcdefABCDEF0123456789 (1).dmg",   u"Q",                   {0, 0},
     u"0123456789abcdefABCDEF0123456789"},
    {u"Q_0123456789abcdefABCDEF012345678.dmg",        u"Q",                   {0, 0},   u""},
    {u"Q_0123456789abcdefABCDEF01234-678.dmg",        u"Q",                   {0, 0},   u""},
    {u"Q_0123456789abcdefABCDEF01234\u00FC678.dmg",   u"Q",                   {0, 0},   u""},
};
// clang-format on

TEST(LaunchParamsTest, ReadsInstallerNames)
{
    for (const TInstallerCase& c : kInstallerCases) {
        SCOPED_TRACE(testing::Message() << std::string(c.Path, c.Path + std::u16string_view(c.Path).size()));
        // The outputs start with old values, so rows that expect empty text or {0, 0} show that
        // ParseInstallerName overwrites all three, also when the path is no ".dmg".
        UnicodeString name = u"old", ticket = u"old";
        TGameId id{1, 1};
        ParseInstallerName(c.Path, name, id, ticket);
        EXPECT_EQ(name, c.Name);
        EXPECT_EQ(id, c.GameId);
        EXPECT_EQ(ticket, c.Ticket);
    }
}

} // namespace
