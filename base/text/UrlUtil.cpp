#include "base/text/UrlUtil.h"

#include "base/text/TextUtil.h"
#include "base/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <glib.h>

namespace {

// A letter, then letters, digits, "+", "-" or ".".
template <class Str> bool IsSchemeText(const Str& s)
{
    auto letter = [](auto c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !letter(s[0]))
        return false;
    for (auto c : s)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The schemes whose authority browsers read leniently (in any letter case):
// a "\" ends it as "/" does, and for the web schemes every "/" and "\"
// after "scheme:" is skipped before it. The portal schemes are opened as
// https and http and are read the same way.
enum class TSchemeKind { Other, File, Web };

template <class Str> TSchemeKind SchemeKind(const Str& scheme)
{
    constexpr size_t kLongest = 11; // "portalhttps"
    if (scheme.size() < 3 || scheme.size() > kLongest)
        return TSchemeKind::Other;
    char lower[kLongest] = {};
    for (size_t i = 0; i < scheme.size(); ++i) {
        auto c = scheme[i];
        lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    const std::string_view s(lower, scheme.size());
    if (s == "file")
        return TSchemeKind::File;
    if (s == "http" || s == "https" || s == "ftp" || s == "portalhttp" || s == "portalhttps")
        return TSchemeKind::Web;
    return TSchemeKind::Other;
}

template <class Str, class Url> void ParseUrlT(typename Str::const_pointer begin, size_t length, Url& url)
{
    using Char = typename Str::value_type;
    url = Url{};
    Str rest(begin, length);

    // The scheme is the text before the first ":" when it is made of scheme
    // characters and "//" follows; a web scheme needs no "//" (https:\\h
    // and https:h are read as https://h). Text before "://" that is not a
    // scheme (x/y?u=http://h) leaves the whole text without one.
    size_t p = rest.find(Char(':'));
    if (p != Str::npos && IsSchemeText(rest.substr(0, p))) {
        const TSchemeKind kind = SchemeKind(rest.substr(0, p));
        if (kind == TSchemeKind::Web) {
            url.Scheme = rest.substr(0, p);
            size_t hostStart = p + 1;
            while (hostStart < rest.size() && (rest[hostStart] == '/' || rest[hostStart] == '\\'))
                ++hostStart;
            rest.erase(0, hostStart);
        } else if (rest.size() >= p + 3 && rest[p + 1] == '/' && rest[p + 2] == '/') {
            url.Scheme = rest.substr(0, p);
            rest.erase(0, p + 3);
        }
    }
    // Without a scheme a "#" or "?" in the first position is not split off.
    // After a scheme it ends an empty authority, as in a browser
    // (https://#x@h/ has no host, not the host h). The fragment is cut
    // first, so a "?" inside it stays there.
    const size_t firstCut = url.Scheme.empty() ? 1 : 0;
    p = rest.find(Char('#'));
    if (p != Str::npos && p >= firstCut) {
        url.Fragment = rest.substr(p);
        rest.erase(p);
    }
    p = rest.find(Char('?'));
    if (p != Str::npos && p >= firstCut) {
        url.Query = rest.substr(p);
        rest.erase(p);
    }
    static constexpr Char kSlashes[] = {'/', '\\', 0};
    p = SchemeKind(url.Scheme) != TSchemeKind::Other ? rest.find_first_of(kSlashes) : rest.find(Char('/'));
    if (p == Str::npos || p == 0) {
        url.Host = std::move(rest);
    } else {
        url.Host = rest.substr(0, p);
        url.Path = rest.substr(p);
    }
    p = url.Host.rfind(Char('@'));
    if (p != Str::npos) {
        url.UserInfo = url.Host.substr(0, p);
        url.Host.erase(0, p + 1);
    }
    p = url.Host.find(Char(':'));
    if (p != Str::npos) {
        url.Port = url.Host.substr(p + 1);
        url.Host.erase(p);
    }
}

// The forbidden host code points of the URL standard (a browser refuses a
// host holding one) with "%" and the C0 controls; the blank and the
// controls are refused before.
bool IsForbiddenHostAscii(uint32_t c)
{
    constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
    return c <= 0x20 || c == 0x7F ||
           (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos);
}

// A host with characters beyond ASCII is what a browser makes of it by
// IDNA: each character mapped by compatibility (NFKC), so U+FF0F becomes
// "/" and U+2100 "a/c". Unsound when that form holds a forbidden host
// character, or when the text is not well-formed.
bool IsSoundMappedHost(const RawByteString& utf8)
{
    gchar* mapped = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFKC);
    if (!mapped)
        return false;
    bool sound = true;
    for (const char* c = mapped; *c && sound; ++c)
        sound = !IsForbiddenHostAscii(static_cast<unsigned char>(*c));
    g_free(mapped);
    return sound;
}

bool IsSoundHost16(std::u16string_view host)
{
    if (host.empty())
        return false;
    bool ascii = true;
    for (char16_t c : host) {
        const uint32_t u = c;
        if (IsForbiddenHostAscii(u))
            return false;
        // The C1 controls and the Unicode blanks a browser refuses too.
        if ((u >= 0x80 && u <= 0xA0) || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x2028 ||
            u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF)
            return false;
        ascii = ascii && u < 0x80;
    }
    return ascii || IsSoundMappedHost(StrToUtf8(host));
}

} // namespace

void ClearUrlData(TUrlData& url)
{
    url = TUrlData{};
}

void ClearUnicodeUrlData(TUnicodeUrlData& url)
{
    url = TUnicodeUrlData{};
}

void ParseUrlRaw(std::string_view s, TUrlData& url)
{
    ParseUrlT<RawByteString>(s.data(), s.size(), url);
}

void ParseUrl(std::u16string_view s, TUnicodeUrlData& url)
{
    ParseUrlT<UnicodeString>(s.data(), s.size(), url);
}

UnicodeString ComposeUrl(const TUnicodeUrlData& url)
{
    UnicodeString a = ConcatNonEmpty(url.UserInfo, url.Host, u"@");
    a = ConcatNonEmpty(a, url.Port, u":");
    a = ConcatNonEmpty(url.Scheme, a, u"://");
    return a + url.Path + url.Query + url.Fragment;
}

bool IsSoundUrlHost(std::string_view host)
{
    for (char c : host)
        if (static_cast<unsigned char>(c) >= 0x80)
            return IsSoundHost16(Utf8ToStr(host));
    return IsSoundHost16(UnicodeString(host.begin(), host.end()));
}

bool IsSoundUrlHost(std::u16string_view host)
{
    return IsSoundHost16(host);
}

bool IsSerializedOrigin(std::string_view origin)
{
    TUrlData url;
    ParseUrlRaw(origin, url);
    auto lowerScheme = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    auto lowerHost = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    };
    if (url.Scheme.empty() || !std::all_of(url.Scheme.begin(), url.Scheme.end(), lowerScheme) ||
        url.Host.empty() || !std::all_of(url.Host.begin(), url.Host.end(), lowerHost) ||
        !url.UserInfo.empty() || !url.Path.empty() || !url.Query.empty() || !url.Fragment.empty())
        return false;
    // Written back, the parts must give the text itself ("https:h" or
    // "https:///h" are not written so).
    const RawByteString port = url.Port.empty() ? RawByteString() : ":" + url.Port;
    if (origin != url.Scheme + "://" + url.Host + port)
        return false;
    if (origin.find(':', url.Scheme.size() + 3) == std::string_view::npos)
        return true;
    // A port: 1 to 65535, no leading zero, not the scheme's default.
    uint32_t value = 0;
    for (char c : url.Port) {
        if (c < '0' || c > '9' || value > 65535)
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    const uint32_t defaultPort = url.Scheme == "https" || url.Scheme == "wss" ? 443
                                 : url.Scheme == "http" || url.Scheme == "ws" ? 80
                                 : url.Scheme == "ftp"                        ? 21
                                                                              : 0;
    return !url.Port.empty() && url.Port[0] != '0' && value <= 65535 && value != defaultPort;
}

bool IsKnownUrlScheme(const TUrlData& url)
{
    return url.Scheme == "http" || url.Scheme == "https" || url.Scheme == "ftp" || url.Scheme == "file";
}
