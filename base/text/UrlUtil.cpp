#include "base/text/UrlUtil.h"

#include "base/text/TextUtil.h"

#include <cstdint>
#include <type_traits>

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
    // A "#" or "?" in the first position is not split off. The fragment is
    // cut first, so a "?" inside it stays there.
    p = rest.find(Char('#'));
    if (p != Str::npos && p > 0) {
        url.Fragment = rest.substr(p);
        rest.erase(p);
    }
    p = rest.find(Char('?'));
    if (p != Str::npos && p > 0) {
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

template <class Str> bool IsSoundHostT(const Str& host)
{
    if (host.empty())
        return false;
    for (auto c : host) {
        const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<decltype(c)>>(c));
        if (u <= 0x20 || u == 0x7F || c == '\\' || c == '/' || c == '%')
            return false;
        // The C1 controls and the Unicode blanks a browser refuses too.
        if (sizeof(c) > 1 &&
            ((u >= 0x80 && u <= 0xA0) || u == 0x1680 || (u >= 0x2000 && u <= 0x200B) || u == 0x2028 ||
             u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF))
            return false;
    }
    return true;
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
    return IsSoundHostT(host);
}

bool IsSoundUrlHost(std::u16string_view host)
{
    return IsSoundHostT(host);
}

bool IsKnownUrlScheme(const TUrlData& url)
{
    return url.Scheme == "http" || url.Scheme == "https" || url.Scheme == "ftp" || url.Scheme == "file";
}
