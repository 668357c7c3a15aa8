/*
 * Masks or collects sign-in secrets in address text with one left-to-right scan. The scan reports
 * each value's start and end to a callback, so the masked text and the list of secrets rest on the
 * same matches.
 */
#include "base/debug/AddressLogText.h"

#include "base/text/TextUtil.h"

#include <functional>

namespace {

// The keys whose values are secrets of the sign-in.
constexpr std::u16string_view kSecretKeys[] = {u"code=", u"state="};

bool IsKeyCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
           c == u'-' || c == u'.';
}

bool EndsValue(char16_t c)
{
    return c == u'&' || c == u'#' || c == u'"' || c == u'\'' || c <= u' ';
}

// The length of the secret key starting at the position, or 0.
size_t SecretKeyAt(std::u16string_view text, size_t at)
{
    // A key character just before means this is the tail of a longer key.
    if (at > 0 && IsKeyCharacter(text[at - 1]))
        return 0;
    for (std::u16string_view key : kSecretKeys)
        if (StrStartsWith(key, text.substr(at), false))
            return key.size();
    return 0;
}

// Calls found with the start and end of every secret value, in order.
void ForEachSecretValue(std::u16string_view text, const std::function<void(size_t, size_t)>& found)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t key = SecretKeyAt(text, at);
        if (key == 0) {
            ++at;
            continue;
        }
        const size_t start = at + key;
        size_t end = start;
        while (end < text.size() && !EndsValue(text[end]))
            ++end;
        found(start, end);
        // Resuming after the value keeps keys inside it from matching: "code=state=x" gives one
        // value, "state=x".
        at = end;
    }
}

} // namespace

UnicodeString AddressLogText(std::u16string_view text)
{
    UnicodeString result;
    size_t from = 0;
    ForEachSecretValue(text, [&](size_t start, size_t end) {
        // The copied stretch includes the key: "a?code=1&b" reports 7 and 8, giving
        // "a?code=***&b".
        result.append(text.substr(from, start - from));
        result += kMaskedAddressValue;
        from = end;
    });
    result.append(text.substr(from));
    return result;
}

TUnicodeStringDynArray AddressSecretValues(std::u16string_view text)
{
    TUnicodeStringDynArray values;
    ForEachSecretValue(text, [&](size_t start, size_t end) {
        // "code=&" has start equal to end; it adds nothing here, though AddressLogText still
        // writes the mask.
        if (end > start)
            values.emplace_back(text.substr(start, end - start));
    });
    return values;
}
