/*
 * Allows or refuses a link by its scheme, unless an installed check decides instead. The check
 * sits in an atomic pointer, and null there stands for DefaultLinkCheck.
 */
#include "ui/widgets/text/LinkCheck.h"

#include "base/text/TextUtil.h"

#include <atomic>

namespace {

std::atomic<TLinkCheckProc> installedCheck{nullptr};

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsSchemeChar(char16_t c)
{
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

} // namespace

UnicodeString LinkScheme(std::u16string_view url)
{
    const size_t colon = url.find(u':');
    if (colon == std::u16string_view::npos || colon == 0 || !IsAsciiLetter(url[0]))
        return {};
    for (size_t i = 1; i < colon; ++i)
        if (!IsSchemeChar(url[i]))
            return {};
    // For "mailto:x" the colon is at index 6, so the first six units are returned, in their
    // original case.
    return UnicodeString(url.substr(0, colon));
}

bool DefaultLinkCheck(const UnicodeString& url)
{
    const UnicodeString scheme = AsciiLowerCase(LinkScheme(url));
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

TLinkCheckProc SetLinkCheck(TLinkCheckProc check)
{
    TLinkCheckProc previous = installedCheck.exchange(check);
    // The result is never null, so a caller can hand it back later to restore the check.
    return previous ? previous : &DefaultLinkCheck;
}

bool IsLinkAllowed(const UnicodeString& url)
{
    // Loaded once, so the pointer tested is the one called.
    const TLinkCheckProc check = installedCheck.load();
    return check ? check(url) : DefaultLinkCheck(url);
}
