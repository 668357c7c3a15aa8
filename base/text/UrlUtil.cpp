#include "base/text/UrlUtil.h"

#include "base/text/TextUtil.h"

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

// Browsers read "\" as "/" in these schemes (in any letter case), so it ends
// the authority there too.
template <class Str> bool BackslashEndsAuthority(const Str& scheme)
{
    if (scheme.size() < 3 || scheme.size() > 5)
        return false;
    char lower[6] = {};
    for (size_t i = 0; i < scheme.size(); ++i) {
        auto c = scheme[i];
        lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    std::string_view s(lower, scheme.size());
    return s == "http" || s == "https" || s == "ftp" || s == "file";
}

template <class Str, class Url> void ParseUrlT(typename Str::const_pointer begin, size_t length, Url& url)
{
    using Char = typename Str::value_type;
    static constexpr Char kSchemeEnd[] = {':', '/', '/', 0};
    url = Url{};
    Str rest(begin, length);

    // Text before "://" that is not a scheme (x/y?u=http://h) leaves the
    // whole text without one.
    size_t p = rest.find(kSchemeEnd);
    if (p != Str::npos && IsSchemeText(rest.substr(0, p))) {
        url.Scheme = rest.substr(0, p);
        rest.erase(0, p + 3);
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
    p = BackslashEndsAuthority(url.Scheme) ? rest.find_first_of(kSlashes) : rest.find(Char('/'));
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

bool IsKnownUrlScheme(const TUrlData& url)
{
    return url.Scheme == "http" || url.Scheme == "https" || url.Scheme == "ftp" || url.Scheme == "file";
}
