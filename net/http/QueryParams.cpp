/*
 * Collects the parameters of a request in a list and splits a received query into key and value
 * pairs. The byte and UTF-16 parsers share one template, so both follow the same rules.
 */
#include "net/http/QueryParams.h"

#include "base/text/Utf.h"

void AddQueryParam(TQueryParamDynArray& list, const RawByteString& name, const RawByteString& value)
{
    list.push_back({name, value});
}

void AddQueryParamWide(TQueryParamDynArray& list, const RawByteString& name, std::u16string_view value)
{
    AddQueryParam(list, name, StrToUtf8(value));
}

void ClearQueryParams(TQueryParamDynArray& list)
{
    list.clear();
}

namespace {

template <class S, class KV>
void ParseQueryParamsT(std::basic_string_view<typename S::value_type> query, std::vector<KV>& result)
{
    using Char = typename S::value_type;
    result.clear();
    if (query.empty())
        return;
    // The first character goes unchecked, so callers must pass the query with its "?". For
    // "?a=1&&b" the pairs are (a, 1) and (b, empty).
    query.remove_prefix(1);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find(Char('&'), start);
        if (end == query.npos)
            end = query.size();
        const auto item = query.substr(start, end - start);
        // The search starts at the second character, so a leading "=" belongs to the name: "=x=1"
        // gives the name "=x" and the value "1".
        const size_t equals = item.empty() ? item.npos : item.find(Char('='), 1);
        KV pair;
        if (equals == item.npos)
            pair.Key = S(item);
        else {
            pair.Key = S(item.substr(0, equals));
            pair.Value = S(item.substr(equals + 1));
        }
        if (!pair.Key.empty())
            result.push_back(std::move(pair));
        // After the last item this is one past the size, which ends the loop; a trailing "&" only
        // yields one more empty item, which is skipped.
        start = end + 1;
    }
}

} // namespace

void ParseRawQueryParams(std::string_view query, TRawByteStringKeyValues& result)
{
    ParseQueryParamsT<RawByteString>(query, result);
}

void ParseQueryParams(std::u16string_view query, TUnicodeStringKeyValues& result)
{
    ParseQueryParamsT<UnicodeString>(query, result);
}
