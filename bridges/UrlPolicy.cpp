// The URL-opening policy.
#include "bridges/UrlPolicy.h"

#include "base/debug/BaseDebug.h"
#include "base/text/UrlUtil.h"

namespace {

// Public online-form and survey services: form pages, their short-link
// hosts, and site and script hosts of the same providers (host names as the
// providers publish them).
constexpr std::u16string_view kFormServicePatterns[] = {
    u"docs.google.com/forms",
    u"forms.gle",
    u"forms.office.com",
    u"forms.microsoft.com",
    u"typeform.com",
    u"form.typeform.com",
    u"surveymonkey.com",
    u"jotform.com",
    u"tally.so",
    u"formstack.com",
    u"forms.zohopublic.com",
};

bool IsWebScheme(std::u16string_view scheme)
{
    // Exact comparison: "HTTPS" is not matched here and would have to be a registered scheme.
    return scheme == u"portalhttps" || scheme == u"portalhttp" || scheme == u"https" || scheme == u"http";
}

bool StartsWithBank(std::u16string_view scheme)
{
    constexpr std::u16string_view kBank = u"bank";
    // This keeps scheme[i] in range below: "ban" stops here, while "BankID" passes because only
    // the first four characters are compared, with ASCII capitals lowered.
    if (scheme.size() < kBank.size())
        return false;
    for (size_t i = 0; i < kBank.size(); ++i) {
        const char16_t c = scheme[i];
        const char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        if (lower != kBank[i])
            return false;
    }
    return true;
}

} // namespace

bool HasLineBreak(std::u16string_view text)
{
    for (char16_t c : text)
        if (c == 0 || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x2028 || c == 0x2029)
            return true;
    return false;
}

bool IsFormServiceUrl(std::u16string_view url)
{
    if (url.size() < 7)
        return false;
    for (std::u16string_view pattern : kFormServicePatterns) {
        const size_t at = url.find(pattern, 1);
        if (at != std::u16string_view::npos)
            return true;
    }
    return false;
}

bool CheckUrlOpenAllowed(const UnicodeString& url, int32_t level, int32_t flags, const TGameId& gameId,
                         const TProtocolDescDynArray& schemes, TBaseDetectorBridge* bridge,
                         const TSendStatEvent& sendStatEvent, uint64_t tag1, uint64_t tag2)
{
    // Adds the level and the URL to each event. An empty handler drops the event and leaves the
    // answer unchanged.
    const auto send = [&](int32_t eventId, const TGameId& game, uint64_t a, uint64_t b, uint64_t c) {
        if (sendStatEvent)
            sendStatEvent(eventId, game, a, b, c, static_cast<uint64_t>(level), 0, url);
    };
    // Tested before ParseUrl, so the parser never receives a URL holding one of these characters.
    if (HasLineBreak(url)) {
        send(kStatUrlLineBreak, ZeroGameId, tag1, tag2, 0);
        return false;
    }
    TUnicodeUrlData parts;
    ParseUrl(url, parts);
    const bool web = IsWebScheme(parts.Scheme);
    if (!web && !IsKnownProtocol(schemes, parts.Scheme)) {
        // Reached only for unregistered schemes, so a registered one beginning with "bank" is
        // still accepted.
        if (StartsWithBank(parts.Scheme)) {
            LogMessage(GlobalLogger, u"Skip bank* protocol");
            return false;
        }
        send(kStatUrlUnknownScheme, ZeroGameId, tag1, tag2, 0);
        return false;
    }
    if (!web)
        return true;
    // Does not return, so a form URL on an untrusted host sends two events, this one and
    // kStatUrlUntrusted.
    if (IsFormServiceUrl(url))
        send(kStatUrlFormService, gameId, 0, 0, 0);
    // A host no browser loads as written is neither trusted nor opened.
    const bool soundHost = IsSoundUrlHost(parts.Host);
    // The order matters: the bridge is not asked about an unsound host, and a null bridge falls
    // through to the untrusted case.
    if (soundHost && bridge && bridge->IsTrustedHost(parts.Host, level))
        return true;
    // Only bit 0 counts: with a sound host, flags 3 gives true and an event tag of 1, while flags
    // 2 gives false and 0. An unsound host gives false whatever the flags.
    const bool allow = soundHost && (flags & kUrlAllowUntrusted) != 0;
    send(kStatUrlUntrusted, gameId, tag1, tag2, allow ? 1 : 0);
    return allow;
}
