/*
 * Runs the URL functions over tables of input and expected result: splitting a text into parts,
 * joining parts again, and judging hosts, origins and schemes. A parsed path, query and fragment
 * keep their leading mark, while the separators around scheme, user info and port are dropped, and
 * joining relies on that split of duties. Parsing and the host judgement are checked in both the
 * 16-bit and the byte form, with expectations written once and converted to UTF-8.
 */
#include "base/text/UrlUtil.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlUtilTest, ParseSplitsIntoSevenParts)
{
    // User info ends at the last "@" of the authority, so "a@b@host" gives "a@b" and "host". The
    // host then ends at its first ":", brackets or not: "[::1]:80" gives "[" and ":1]:80". A "#"
    // is looked for before a "?", hence "#b?c" stays one fragment. "host:81/x" has no "//" and
    // "host" is no web scheme, so it is read as host and port, whereas "https:a.example" needs no
    // slashes.
    struct Case
    {
        std::u16string text;
        TUnicodeUrlData expected; // Scheme, UserInfo, Host, Port, Path, Query, Fragment
    } cases[] = {
        {u"https://u:p@host.example:8080/a/b?x=1#top",
         {u"https", u"u:p", u"host.example", u"8080", u"/a/b", u"?x=1", u"#top"}},
        {u"host:81/x", {u"", u"", u"host", u"81", u"/x", u"", u""}},
        {u"file:///tmp/x", {u"file", u"", u"/tmp/x", u"", u"", u"", u""}},
        {u"http://a@b@host/p", {u"http", u"a@b", u"host", u"", u"/p", u"", u""}},
        {u"http://[::1]:80/p", {u"http", u"", u"[", u":1]:80", u"/p", u"", u""}},
        {u"http://h?a#b?c", {u"http", u"", u"h", u"", u"", u"?a", u"#b?c"}},
        {u"http://h#b?c", {u"http", u"", u"h", u"", u"", u"", u"#b?c"}},
        {u"#frag", {u"", u"", u"#frag", u"", u"", u"", u""}},
        // After a scheme a "#" or "?" at the start ends an empty authority:
        // no host, whatever follows an "@".
        {u"https://#x@orvel.invalid/", {u"https", u"", u"", u"", u"", u"", u"#x@orvel.invalid/"}},
        {u"https://?x@orvel.invalid/", {u"https", u"", u"", u"", u"", u"?x@orvel.invalid/", u""}},
        {u"https:#x@orvel.invalid", {u"https", u"", u"", u"", u"", u"", u"#x@orvel.invalid"}},
        {u"ws://?x@h#f", {u"ws", u"", u"", u"", u"", u"?x@h", u"#f"}},
        {u"HTTP://Host.Example/Path", {u"HTTP", u"", u"Host.Example", u"", u"/Path", u"", u""}},
        {u"", {}},
        // A backslash ends the authority of http, https, ftp and file URLs,
        // as browsers read them; other schemes keep it in the host.
        {u"http://evil.example\\@good.example/",
         {u"http", u"", u"evil.example", u"", u"\\@good.example/", u"", u""}},
        {u"HTTPS://u@evil.example:1\\x@good.example",
         {u"HTTPS", u"u", u"evil.example", u"1", u"\\x@good.example", u"", u""}},
        {u"ftp://h\\p/q", {u"ftp", u"", u"h", u"", u"\\p/q", u"", u""}},
        {u"file://\\srv\\x", {u"file", u"", u"\\srv\\x", u"", u"", u"", u""}},
        {u"ws://evil.example\\@good.example/",
         {u"ws", u"evil.example\\", u"good.example", u"", u"/", u"", u""}},
        {u"http://h?q=\\@x", {u"http", u"", u"h", u"", u"", u"?q=\\@x", u""}},
        // Every "/" and "\\" after a web scheme's ":" is skipped before the
        // host, as browsers do; the portal schemes are read the same way.
        {u"https://\\a\\.orvel.invalid", {u"https", u"", u"a", u"", u"\\.orvel.invalid", u"", u""}},
        {u"https:///a/.orvel.invalid", {u"https", u"", u"a", u"", u"/.orvel.invalid", u"", u""}},
        {u"https:\\\\a", {u"https", u"", u"a", u"", u"", u"", u""}},
        {u"https://a\\@orvel.invalid", {u"https", u"", u"a", u"", u"\\@orvel.invalid", u"", u""}},
        {u"Http:/\\/u@a:8/p", {u"Http", u"u", u"a", u"8", u"/p", u"", u""}},
        {u"https:a.example?x", {u"https", u"", u"a.example", u"", u"", u"?x", u""}},
        {u"portalhttps://evil.example\\@platform-host/",
         {u"portalhttps", u"", u"evil.example", u"", u"\\@platform-host/", u"", u""}},
        {u"PortalHttp:\\\\evil.example/x", {u"PortalHttp", u"", u"evil.example", u"", u"/x", u"", u""}},
        {u"https://a%2F.orvel.invalid", {u"https", u"", u"a%2F.orvel.invalid", u"", u"", u"", u""}},
        // Other schemes need "//" and keep a leading slash in the host.
        {u"ws:\\\\h", {u"", u"", u"ws", u"\\\\h", u"", u"", u""}},
        {u"ws:///h/p", {u"ws", u"", u"/h/p", u"", u"", u"", u""}},
        // Only scheme characters make a scheme.
        {u"x/y?u=http://good.example", {u"", u"", u"x", u"", u"/y", u"?u=http://good.example", u""}},
        {u"a b://h/p", {u"", u"", u"a b", u"", u"//h/p", u"", u""}},
        {u"1http://h/p", {u"", u"", u"1http", u"", u"//h/p", u"", u""}},
        {u"://h/p", {u"", u"", u"", u"", u"//h/p", u"", u""}},
        {u"svn+ssh.v-2://h/p", {u"svn+ssh.v-2", u"", u"h", u"", u"/p", u"", u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.text));
        TUnicodeUrlData url;
        url.Path = u"stale";
        ParseUrl(c.text, url);
        EXPECT_EQ(url.Scheme, c.expected.Scheme);
        EXPECT_EQ(url.UserInfo, c.expected.UserInfo);
        EXPECT_EQ(url.Host, c.expected.Host);
        EXPECT_EQ(url.Port, c.expected.Port);
        EXPECT_EQ(url.Path, c.expected.Path);
        EXPECT_EQ(url.Query, c.expected.Query);
        EXPECT_EQ(url.Fragment, c.expected.Fragment);

        // The byte form cuts at the same places.
        TUrlData raw;
        ParseUrlRaw(StrToUtf8(c.text), raw);
        EXPECT_EQ(raw.Host, StrToUtf8(c.expected.Host));
        EXPECT_EQ(raw.Port, StrToUtf8(c.expected.Port));
        EXPECT_EQ(raw.Fragment, StrToUtf8(c.expected.Fragment));
    }
}

TEST(UrlUtilTest, ComposeRebuildsParsedText)
{
    for (const char16_t* text :
         {u"https://u:p@host.example:8080/a/b?x=1#top", u"file:///tmp/x", u"host:81/x", u"http://h?a#b?c",
          u"ftp://user@h/", u"http://evil.example\\@good.example/"}) {
        TUnicodeUrlData url;
        ParseUrl(text, url);
        EXPECT_EQ(ComposeUrl(url), text);
    }
}

// A lone scheme gets no "://" and a lone port no ":", since nothing stands on the other side. The
// query brings its own "?", so "81" and "?q" join to "81?q" with nothing added.
TEST(UrlUtilTest, ComposePutsSeparatorsOnlyBetweenNonEmptyParts)
{
    TUnicodeUrlData url;
    url.Scheme = u"https";
    EXPECT_EQ(ComposeUrl(url), u"https");
    url.Host = u"h";
    url.Port = u"8080";
    EXPECT_EQ(ComposeUrl(url), u"https://h:8080");
    url = TUnicodeUrlData{};
    url.Port = u"81";
    url.Query = u"?q";
    EXPECT_EQ(ComposeUrl(url), u"81?q");

    // The object still holds a port and a query here, so being equal to a fresh one shows that
    // they were emptied.
    ClearUnicodeUrlData(url);
    EXPECT_EQ(url, TUnicodeUrlData{});
    // All seven fields are filled, so one that ClearUrlData forgot would show in the comparison.
    TUrlData raw{"a", "b", "c", "d", "e", "f", "g"};
    ClearUrlData(raw);
    EXPECT_EQ(raw, TUrlData{});
}

TEST(UrlUtilTest, HostsNoBrowserLoadsAreNotSound)
{
    struct Case
    {
        // A string object rather than a pointer, because one row has a NUL in the middle: its
        // length of 3 is given explicitly, or the text would end after "a".
        std::u16string host;
        bool sound;
    } cases[] = {
        {u"a.orvel.invalid", true},
        {u"xn--bcher-kva.example", true},
        {u"b\u00fccher.example", true},
        {u"", false},
        {u"\\a\\.orvel.invalid", false},
        {u"a/.orvel.invalid", false},
        {u"a%2F.orvel.invalid", false},
        {u"a .orvel.invalid", false},
        {u"a\t.orvel.invalid", false},
        {u"a\x7F.orvel.invalid", false},
        {std::u16string(u"a\0b", 3), false},
        {u"a\u0085.orvel.invalid", false},
        {u"a\u3000.orvel.invalid", false},
        // Characters forbidden in a host, and those that IDNA maps to one:
        // "evil.example\uFF0F.orvel.invalid" is loaded as evil.example.
        {u"a#b.orvel.invalid", false},
        {u"a|b.orvel.invalid", false},
        {u"evil.example\uFF0F.orvel.invalid", false}, // fullwidth "/"
        {u"evil.c\u2100.orvel.invalid", false},       // "a/c"
        {u"a\uFF03.orvel.invalid", false},            // fullwidth "#"
        {u"a\uFF1F.orvel.invalid", false},            // fullwidth "?"
        {u"a\uFE6B.orvel.invalid", false},            // small "@"
        {u"a\uFF1A1.orvel.invalid", false},           // fullwidth ":"
        {u"a\uFF3C.orvel.invalid", false},            // fullwidth "\\"
        {u"a\uFF05.orvel.invalid", false},            // fullwidth "%"
        {u"\u2474.orvel.invalid", true},              // "(1)"
        {u"a\uFF0Eorvel.invalid", true},              // fullwidth "."
        {u"\uFF21.orvel.invalid", true},              // fullwidth "A"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.host));
        // The explicit view type selects the form under test. In the byte call the temporary
        // string lives until the whole expression ends, so the view into it stays valid.
        EXPECT_EQ(IsSoundUrlHost(std::u16string_view(c.host)), c.sound);
        // The byte form reads UTF-8 and judges the same way.
        EXPECT_EQ(IsSoundUrlHost(std::string_view(StrToUtf8(c.host))), c.sound);
    }
    // Bytes that are not UTF-8 make no host.
    EXPECT_FALSE(IsSoundUrlHost(std::string_view("a\xFF.orvel.invalid")));
}

TEST(UrlUtilTest, OnlyOriginsAsBrowsersWriteThemAreSerialized)
{
    struct Case
    {
        const char* origin;
        bool serialized;
    } cases[] = {
        {"https://dev.orvel.invalid", true},
        {"https://dev.orvel.invalid:8443", true},
        {"http://127.0.0.1:8080", true},
        {"https://xn--bcher-kva.example", true},
        {"https://a_b.example", true},
        {"http://h:443", true},
        {"https://h:80", true},
        {"https://h:65535", true},
        {"https://DEV.orvel.invalid", false},
        {"HTTPS://dev.orvel.invalid", false},
        {"https://dev.orvel.invalid/", false},
        {"https://dev.orvel.invalid:443", false},
        {"https://dev.orvel.invalid:0443", false},
        {"http://h:80", false},
        {"wss://h:443", false},
        {"https://h:", false},
        {"https://h:0", false},
        {"https://h:65536", false},
        {"https://h:99999999999", false},
        {"https://h:8x", false},
        {"https://u@h", false},
        {"https://h/p", false},
        {"https://h?q", false},
        {"https://h#f", false},
        {"https:h", false},
        {"https:///h", false},
        {"https://#x@h", false},
        {"https://b\xC3\xBC"
         "cher.example",
         false},
        {"https://a%2Fb", false},
        {"https://", false},
        {"null", false},
        {"", false},
        {"h", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSerializedOrigin(c.origin), c.serialized) << c.origin;
}

TEST(UrlUtilTest, KnownSchemesAreCaseSensitive)
{
    // ParseUrlRaw keeps the scheme as written, so the comparison sees "HTTP" and not "http".
    // Parsing itself ignores the case of web schemes, so a text can be split as a web URL and
    // still not be known here. "h/x" covers the empty scheme.
    struct Case
    {
        const char* text;
        bool known;
    } cases[] = {
        {"http://h", true},  {"https://h", true},  {"ftp://h", true}, {"file:///x", true},
        {"HTTP://h", false}, {"Https://h", false}, {"ws://h", false}, {"h/x", false},
    };
    for (const auto& c : cases) {
        TUrlData url;
        ParseUrlRaw(c.text, url);
        EXPECT_EQ(IsKnownUrlScheme(url), c.known) << c.text;
    }
}

} // namespace
