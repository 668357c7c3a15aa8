/*
 * Sets a value by name with a linear search that stops at the first matching name.
 */
#include "games/KeyValuePairs.h"

#include "base/text/LocaleUtil.h"

bool SetKeyValue(TKeyValuePairDynArray& pairs, const UnicodeString& name, const UnicodeString& value)
{
    for (TKeyValuePair& pair : pairs) {
        if (!UnicodeSameText(pair.Name, name))
            continue;
        if (pair.Value == value)
            return false;
        // The pair keeps its place and its own spelling of the name.
        pair.Value = value;
        return true;
    }
    pairs.push_back({name, value});
    return true;
}
