// One character of a game as the platform lists it and the configuration
// keeps it per game and user.
#pragma once

#include "base/core/CoreTypes.h"

#include <vector>

struct TPersInfo
{
    UnicodeString Id;
    UnicodeString Title;
    bool operator==(const TPersInfo&) const = default;
};
using TPersInfoDynArray = std::vector<TPersInfo>;
