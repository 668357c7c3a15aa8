/*
 * Rewrites URLs by prefix rules and edits their query parts as plain text. The rules are read once
 * from a settings section, and a URL is matched against them in order until one fits. Query edits
 * rest on one search that gives a 1-based position or 0, which the replacing and deleting helpers
 * turn back into an index. The coding helpers escape names and values separately from these edits,
 * which insert text exactly as given.
 */
#include "services/WebServiceUtil.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/text/EncodingUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"

#include <cstdint>

UnicodeString WebServiceLogDir;

namespace {

// Each URL key is logged when first seen and four more times.
constexpr intptr_t kMaxRepeatedLogs = 3;

// The position (0-based) of the first "&" or "#" from the index, or the
// length.
size_t ParamEnd(std::u16string_view url, size_t from)
{
    const size_t end = url.find_first_of(u"&#", from);
    return end == std::u16string_view::npos ? url.size() : end;
}

} // namespace

TRewriteUrls::TRewriteUrls(TUnicodeIniFile* ini, const UnicodeString& section, bool log) : log_(log)
{
    seen_ = New<TUnicodeStringList>();
    seen_->SetSorted(true);
    TOwned<TUnicodeStringList> keys = New<TUnicodeStringList>();
    ini->ReadSection(section, keys.get());
    for (int32_t i = 0; i < keys->Count(); ++i) {
        const UnicodeString& key = keys->Get(i);
        // An empty key would be a prefix of every URL and so hide all rules after it.
        if (key.empty())
            continue;
        UnicodeString value = ini->ReadString(section, key, u"");
        if (!value.empty())
            rules_.emplace_back(key, std::move(value));
    }
}

UnicodeString TRewriteUrls::Apply(const UnicodeString& url)
{
    UnicodeString result = url;
    for (const auto& [prefix, replacement] : rules_)
        if (url.starts_with(prefix)) {
            result = replacement + url.substr(prefix.size());
            break;
        }
    if (log_)
        LogApply(url, result);
    return result;
}

UnicodeString TRewriteUrls::ApplyKeepingTls(const UnicodeString& url)
{
    UnicodeString result = Apply(url);
    if (url.starts_with(u"https://") && result.starts_with(u"http://"))
        return url;
    return result;
}

void TRewriteUrls::LogApply(const UnicodeString& url, const UnicodeString& result)
{
    const size_t mark = url.find(u'?');
    const UnicodeString key = mark != UnicodeString::npos && mark > 0 ? url.substr(0, mark + 1) : url;
    int32_t index;
    if (!seen_->Find(key, index))
        seen_->AddPointer(key, nullptr);
    else {
        // The pointer slot holds a plain number, never an address to follow. First sight stores
        // null, which reads back as 0; the next four calls find 0, 1, 2 and 3 and log, and from
        // then on the stored 4 returns early.
        const auto count = reinterpret_cast<intptr_t>(seen_->GetPointer(index));
        if (count > kMaxRepeatedLogs)
            return;
        // The sorted list keeps its strings; the count lives in the object
        // slot.
        seen_->Delete(index);
        seen_->AddPointer(key, reinterpret_cast<void*>(count + 1));
    }
    LogDebug(GlobalLogger, AddressLogText(result != url ? url + u" => " + result : url), u"RewriteUrl:");
}

UnicodeString AppendUrlParam(const UnicodeString& url, std::u16string_view name, std::u16string_view value)
{
    if (url.empty())
        return url;
    const size_t hash = url.find(u'#');
    const UnicodeString part = url.substr(0, hash);
    const UnicodeString fragment = hash == UnicodeString::npos ? UnicodeString() : url.substr(hash);
    const char16_t* separator = part.find(u'?') == UnicodeString::npos ? u"?" : u"&";
    return part + separator + UnicodeString(name) + u"=" + UnicodeString(value) + fragment;
}

long long FindUrlParam(std::u16string_view url, std::u16string_view name)
{
    if (name.empty())
        return 0;
    const std::u16string_view query = url.substr(0, std::min(url.find(u'#'), url.size()));
    for (size_t at = query.find(name, 1); at != std::u16string_view::npos; at = query.find(name, at + 1)) {
        const char16_t before = query[at - 1];
        if (before != u'?' && before != u'&')
            continue;
        // A longer name that starts with this one is another parameter.
        const size_t after = at + name.size();
        // Tested against the whole URL, not the cut query, so a bare name directly before "#" is
        // refused too.
        if (after < url.size() && url[after] != u'=')
            continue;
        return static_cast<long long>(at) + 1;
    }
    return 0;
}

void DeleteUrlParamAt(UnicodeString& url, long long position)
{
    // The 0 that FindUrlParam gives for a missing parameter ends here, leaving the URL unchanged.
    if (position < 1 || static_cast<size_t>(position) > url.size())
        return;
    const size_t from = static_cast<size_t>(position - 1);
    // The signs on both sides stay: deleting at position 2 of "?a=1&b=2" leaves "?&b=2".
    url.erase(from, ParamEnd(url, from) - from);
}

UnicodeString SetUrlParam(const UnicodeString& url, std::u16string_view name, std::u16string_view value,
                          bool append)
{
    const long long position = FindUrlParam(url, name);
    if (position == 0)
        return append ? AppendUrlParam(url, name, value) : url;
    UnicodeString result = url;
    const size_t from = static_cast<size_t>(position - 1);
    // Name, "=" and old value are replaced together, up to but not including the next "&" or "#".
    // Only the first match changes; later duplicates keep their values.
    result.replace(from, ParamEnd(result, from) - from, UnicodeString(name) + u"=" + UnicodeString(value));
    return result;
}

RawByteString EncodeQueryPair(std::string_view name, std::string_view value)
{
    return UrlEncode(name) + "=" + UrlEncode(value);
}

RawByteString BuildQueryString(const TRawByteStringKeyValues& pairs)
{
    RawByteString result;
    for (const TRawByteStringKeyValue& pair : pairs) {
        // Each coded pair holds at least its "=", so the result is empty only before the first
        // pair, even when a name and value are both empty.
        if (!result.empty())
            result += '&';
        result += EncodeQueryPair(pair.Key, pair.Value);
    }
    return result;
}

UnicodeString UrlEncodeForm(std::u16string_view text, bool spaceAsPlus)
{
    // Every printable byte but the unreserved ones; the others are escaped
    // anyway.
    static const TCharSet escape = [] {
        TCharSet set;
        for (int b = 33; b <= 127; ++b)
            set.set(static_cast<size_t>(b));
        for (const char c :
             std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"))
            set.reset(static_cast<uint8_t>(c));
        return set;
    }();
    // The set includes "%" and "+", so those in the text are escaped themselves and cannot be
    // confused with a coded blank: "a+b c" becomes "a%2Bb%20c", then "a%2Bb+c" with spaceAsPlus.
    RawByteString result = UrlEncodeChars(StrToUtf8(text), escape);
    // Every "%" of the result starts an escape, so "%20" is a blank.
    if (spaceAsPlus)
        result = StrReplaceAllRaw(result, "%20", "+");
    return Utf8ToStr(result);
}

bool UrlHostMatchesDomain(std::u16string_view url, std::u16string_view domain)
{
    TUnicodeUrlData data;
    ParseUrl(url, data);
    if (!IsSoundUrlHost(data.Host))
        return false;
    const size_t at = data.Host.find(domain);
    if (domain.empty() || at == UnicodeString::npos || at + domain.size() != data.Host.size())
        return false;
    // The dot keeps a longer name with the same ending out: for "example.com", "api.example.com"
    // matches but "badexample.com" does not. Testing for 0 first also keeps the index from running
    // below the start.
    return at == 0 || data.Host[at - 1] == u'.';
}
