// The attribute rules that the game description scheme's Validate checks
// (module BigGameScheme). A rule names one attribute: kSchemeRequired wants
// it present, kSchemeInteger wants its value, when present, to be a decimal
// 64-bit integer (TryStrToInt64). Attributes are found by exact name; when
// an element repeats one, the last counts. Pure functions; any thread.
#pragma once

#include "base/formats/NodeModel.h"

#include <cstdint>
#include <span>

enum : uint8_t {
    kSchemeNoRule = 0,
    kSchemeRequired = 1,
    kSchemeInteger = 2,
};

struct TSchemeAttrRule
{
    const char16_t* Name;
    uint8_t Rule;
};

// True when every rule holds for the node's attributes; stops at the first
// one that does not.
bool ValidateSchemeAttrs(const TNOMNode& node, std::span<const TSchemeAttrRule> rules);
