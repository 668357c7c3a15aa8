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
// host (file:///tmp/x has the host /tmp/x).
//
// The splitter does not judge the host; a caller that trusts or loads it
// asks IsSoundUrlHost first.
void ParseUrlRaw(std::string_view s, TUrlData& url);
void ParseUrl(std::u16string_view s, TUnicodeUrlData& url);

// Scheme "://" user info "@" host ":" port, then path, query and fragment;
// each separator stands only between two non-empty parts.
UnicodeString ComposeUrl(const TUnicodeUrlData& url);

// False for a host no browser loads as written: an empty one, or one that
// holds "\", "/", "%", a blank or a control character (in the UTF-16 form
// also the C1 controls and the Unicode blanks).
bool IsSoundUrlHost(std::string_view host);
bool IsSoundUrlHost(std::u16string_view host);

// True when Scheme is exactly "http", "https", "ftp" or "file"
// (case-sensitive).
bool IsKnownUrlScheme(const TUrlData& url);
