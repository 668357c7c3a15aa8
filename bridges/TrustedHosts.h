// The launcher's trusted web hosts: host suffixes with the level at which
// they are trusted (10 most trusted, then 20 and 30). Level 10 holds the
// platform's domains of services/PlatformSettings.h with their development
// forms; levels 20 and 30 are neutral placeholders under ".invalid" that a
// release build replaces. No suffix occurs twice, and no entry is a dotted
// suffix of an entry of another level (so a listed sub-domain is never
// decided by a shorter, more trusted suffix).
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>
#include <vector>

inline constexpr int32_t kTrustPlatform = 10;
inline constexpr int32_t kTrustPartner = 20;
inline constexpr int32_t kTrustKnown = 30;

struct TTrustedHost
{
    UnicodeString Suffix;
    int32_t Level = kTrustKnown;
};
using TTrustedHostDynArray = std::vector<TTrustedHost>;

// Level 10, then 20, then 30.
const TTrustedHostDynArray& BuiltInTrustedHosts();
