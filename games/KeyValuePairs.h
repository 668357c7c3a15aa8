// Name/value pairs of a client description (module CommonDrosk): the order
// in which pairs were added is kept; names are matched case-insensitively
// with the fixed locale's collation, values exactly. Plain data; no locking.
#pragma once

#include "base/core/CoreTypes.h"

#include <vector>

struct TKeyValuePair
{
    UnicodeString Name;
    UnicodeString Value;

    bool operator==(const TKeyValuePair&) const = default;
};
using TKeyValuePairDynArray = std::vector<TKeyValuePair>;

// The first pair whose name matches gets the value; without one the pair is
// appended. Answers false only when that first pair already held exactly
// this value.
bool SetKeyValue(TKeyValuePairDynArray& pairs, const UnicodeString& name, const UnicodeString& value);
