#include "base/text/UrlUtil.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlUtilTest, ParseSplitsIntoSevenParts)
{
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

    ClearUnicodeUrlData(url);
    EXPECT_EQ(url, TUnicodeUrlData{});
    TUrlData raw{"a", "b", "c", "d", "e", "f", "g"};
    ClearUrlData(raw);
    EXPECT_EQ(raw, TUrlData{});
}

TEST(UrlUtilTest, HostsNoBrowserLoadsAreNotSound)
{
    struct Case
    {
        std::u16string host;
        bool sound;
    } cases[] = {
        {u"a.orvel.invalid", true},          {u"xn--bcher-kva.example", true},
        {u"b\u00fccher.example", true},      {u"", false},
        {u"\\a\\.orvel.invalid", false},     {u"a/.orvel.invalid", false},
        {u"a%2F.orvel.invalid", false},      {u"a .orvel.invalid", false},
        {u"a\t.orvel.invalid", false},       {u"a\x7F.orvel.invalid", false},
        {std::u16string(u"a\0b", 3), false}, {u"a\u0085.orvel.invalid", false},
        {u"a\u3000.orvel.invalid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.host));
        EXPECT_EQ(IsSoundUrlHost(std::u16string_view(c.host)), c.sound);
        // The byte form judges the ASCII characters the same way.
        if (c.host.find_first_of(u"\u0085\u3000") == std::u16string::npos) {
            EXPECT_EQ(IsSoundUrlHost(std::string_view(StrToUtf8(c.host))), c.sound);
        }
    }
}

TEST(UrlUtilTest, KnownSchemesAreCaseSensitive)
{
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
