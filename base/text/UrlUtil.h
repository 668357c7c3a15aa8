// A lenient splitter of URL text into seven parts, and the reverse
// composition. Nothing is decoded, validated or converted: the text is only
// cut at its separators, so that callers can compare hosts, look at the
// scheme, add query parameters or rebuild a URL.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// The parts of a URL as byte strings. Path, Query and Fragment keep their
// leading "/", "?" and "#"; the other parts hold no separator. A missing
// part is empty.
struct TUrlData
{
    RawByteString Scheme;   // before the first "://"
    RawByteString UserInfo; // the authority before its last "@"
    RawByteString Host;     // the authority without user info and port
    RawByteString Port;     // after the first ":" of host and port, as text
    RawByteString Path;     // from the first "/" after the authority
    RawByteString Query;    // from "?" to the fragment
    RawByteString Fragment; // from "#" to the end

    bool operator==(const TUrlData&) const = default;
};

// The same seven parts as UTF-16 text.
struct TUnicodeUrlData
{
    UnicodeString Scheme;
    UnicodeString UserInfo;
    UnicodeString Host;
    UnicodeString Port;
    UnicodeString Path;
    UnicodeString Query;
    UnicodeString Fragment;

    bool operator==(const TUnicodeUrlData&) const = default;
};

void ClearUrlData(TUrlData& url);
void ClearUnicodeUrlData(TUnicodeUrlData& url);

// Split S into its parts; never fail. The letter case is kept, no default
// port is supplied, and a bracketed IPv6 host is not recognised (the host
// ends at its first ":"). The text before the first "://" is the scheme only
// when it is made of scheme characters (a letter, then letters, digits, "+",
// "-" or "."); otherwise the text has no scheme. The host is read as
// browsers read it: for http, https, ftp, portalhttp and portalhttps (in any
// letter case) every "/" and "\" after "scheme:" is skipped, so that
// "https:\\h", "https:///h" and "https:h" all have the host h; for those
// and file a "\" ends the authority as "/" does, and the path starts with
// it. A file URL keeps the text after "file://" that starts with "/" as its
// host (file:///tmp/x has the host /tmp/x). After a scheme a "#" or "?"
// right at the start of the authority ends it: the host is empty
// (https://#x@h/ has the fragment "#x@h/" and no host, as in a browser);
// without a scheme such a text is the host ("#frag").
//
// The splitter does not judge the host; a caller that trusts or loads it
// asks IsSoundUrlHost first.
void ParseUrlRaw(std::string_view s, TUrlData& url);
void ParseUrl(std::u16string_view s, TUnicodeUrlData& url);

// Scheme "://" user info "@" host ":" port, then path, query and fragment;
// each separator stands only between two non-empty parts.
UnicodeString ComposeUrl(const TUnicodeUrlData& url);

// False for a host no browser loads as written: an empty one, one that
// holds a blank, a control character (C0 or C1), a Unicode blank, "%" or a
// character the URL standard forbids in a host ("#", "/", ":", "<", ">",
// "?", "@", "[", "\", "]", "^", "|"), or one beyond ASCII that is not
// well-formed or whose characters IDNA maps to such a character (its
// compatibility form, NFKC: U+FF0F is "/", U+2100 is "a/c"). The byte form
// reads the bytes as UTF-8.
bool IsSoundUrlHost(std::string_view host);
bool IsSoundUrlHost(std::u16string_view host);

// Whether the text is an origin as a browser writes it in an Origin header:
// a lower-case scheme, "://", a host of lower-case ASCII letters, digits,
// "-", "." and "_" (a browser writes every other host in punycode) and,
// only when it is not the scheme's default (443 for https and wss, 80 for
// http and ws, 21 for ftp), ":" and a port of 1 to 65535 without a leading
// zero; no user info, path, query or fragment, not even a "/". So
// "https://a.example" and "https://a.example:8443" are origins;
// "https://A.example", "https://a.example/", "https://a.example:443" and
// "https://a.example:0443" are not. "null" is not.
bool IsSerializedOrigin(std::string_view origin);

// True when Scheme is exactly "http", "https", "ftp" or "file"
// (case-sensitive).
bool IsKnownUrlScheme(const TUrlData& url);
