// Helpers that the configuration and every web-service client share: the URL
// rewrite rules of the settings file, reading and editing the query part of
// a URL, and the folder of the per-client web-service logs.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <string_view>
#include <utility>
#include <vector>

class TUnicodeIniFile;

// URL prefix rewrite rules, read once from one section of a settings file:
// each key that is not empty and has a value is a prefix, its value the
// replacement. Used on the main thread only.
class TRewriteUrls : public TObject
{
    QS_CLASS(TRewriteUrls, TObject)

    TRewriteUrls(TUnicodeIniFile* ini, const UnicodeString& section, bool log);
    TRewriteUrls(const TRewriteUrls&) = delete;
    TRewriteUrls& operator=(const TRewriteUrls&) = delete;

    // The URL with the first rule (in section order) whose prefix starts it
    // exactly replaced; the URL itself when none does. With logging on, each
    // URL key (the text up to its first "?") is logged at most five times.
    UnicodeString Apply(const UnicodeString& url);
    // Apply, except that a rule never takes an https URL to plain http: the
    // URL is then kept. For addresses libcurl fetches.
    UnicodeString ApplyKeepingTls(const UnicodeString& url);

    const std::vector<std::pair<UnicodeString, UnicodeString>>& Rules() const { return rules_; }

private:
    void LogApply(const UnicodeString& url, const UnicodeString& result);

    std::vector<std::pair<UnicodeString, UnicodeString>> rules_;
    TOwned<TUnicodeStringList> seen_;
    bool log_;
};

// The folder (with a trailing "/") of the per-client web-service logs; empty
// means the program folder. Set once at start-up.
extern UnicodeString WebServiceLogDir;

// "?" or "&", name, "=", value inserted before the fragment; nothing is
// coded. An empty URL stays empty.
UnicodeString AppendUrlParam(const UnicodeString& url, std::u16string_view name, std::u16string_view value);
// The 1-based position of the parameter's name in the query, or 0. It must
// follow "?" or "&" (never at position 1) and be followed by "=" or the end
// of the URL: a bare name ("&x&") does not count, nor a longer name that
// starts with it. The search ends at the fragment.
long long FindUrlParam(std::u16string_view url, std::u16string_view name);
// Deletes from the position up to the next "&" or "#", or to the end.
void DeleteUrlParamAt(UnicodeString& url, long long position);
// Replaces the value of a parameter that FindUrlParam finds; otherwise
// appends it when append is set, else leaves the URL as it is.
UnicodeString SetUrlParam(const UnicodeString& url, std::u16string_view name, std::u16string_view value,
                          bool append);
// UrlEncode of the name, "=", UrlEncode of the value.
RawByteString EncodeQueryPair(std::string_view name, std::string_view value);
// The coded pairs joined with "&".
RawByteString BuildQueryString(const TRawByteStringKeyValues& pairs);
// The UTF-8 bytes with all but A-Z, a-z, 0-9, "-", ".", "_", "~" as "%XX";
// a blank becomes "+" when spaceAsPlus is set.
UnicodeString UrlEncodeForm(std::u16string_view text, bool spaceAsPlus);
// True when the URL's host is the domain or ends with "." and the domain
// (letter case counts); false for a host IsSoundUrlHost refuses.
bool UrlHostMatchesDomain(std::u16string_view url, std::u16string_view domain);
