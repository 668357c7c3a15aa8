// From the CurlUtil unit: the (name, value) parameters of a request and the
// parsing of a received query.
#pragma once
#include "base/core/CoreTypes.h"
#include <string_view>
#include <vector>

// One (name, value) pair of a request's parameters.
struct TQueryParam
{
    RawByteString Name;
    RawByteString Value;
    bool operator==(const TQueryParam&) const = default;
};
// In insertion order.
using TQueryParamDynArray = std::vector<TQueryParam>;

void AddQueryParam(TQueryParamDynArray& list, const RawByteString& name, const RawByteString& value);
// The value converted to UTF-8.
void AddQueryParamWide(TQueryParamDynArray& list, const RawByteString& name, std::u16string_view value);
void ClearQueryParams(TQueryParamDynArray& list);

// The pairs of a received query: its first character (the "?") is dropped,
// the rest split at every "&"; an item splits at its first "=" when one
// occurs after its first character, else it is a name with an empty value.
// Items with an empty name are skipped; nothing is percent-decoded.
void ParseRawQueryParams(std::string_view query, TRawByteStringKeyValues& result);
void ParseQueryParams(std::u16string_view query, TUnicodeStringKeyValues& result);
