/*
 * Checks one element against a table of rules; an absent attribute breaks only a required rule,
 * since the integer test needs a value.
 */
#include "games/BigGameSchemeRules.h"

bool ValidateSchemeAttrs(const TNOMNode& node, std::span<const TSchemeAttrRule> rules)
{
    for (const TSchemeAttrRule& rule : rules) {
        const TNOMAttr* attr = node.FindAttr(rule.Name);
        if (attr == nullptr) {
            if (rule.Rule & kSchemeRequired)
                return false;
        } else if ((rule.Rule & kSchemeInteger) && !attr->IsInt64())
            return false;
    }
    return true;
}
