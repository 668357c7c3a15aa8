// The text of a link or a page address as a log line may hold it. Every log
// line that writes an address (a command link, a page's URL, a failed load)
// passes it through here first, so that no sign-in secret reaches the log.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// The shown form of a masked value.
inline constexpr std::u16string_view kMaskedAddressValue = u"***";

// The text with the value of every "code=" pair (a sign-in code) and every
// "state=" pair (the login page's state, which a sign-in code is checked
// against) replaced by kMaskedAddressValue. Keys count in any letter case
// and only whole (the "code=" of "zipcode=" is kept); a value runs to the
// next "&", "#", quote, blank or control character. Decided on the text
// alone, so that an address that does not parse keeps its secrets too. Any
// thread.
UnicodeString AddressLogText(std::u16string_view text);
// The non-empty values AddressLogText masks, in order: a request that sends
// an address gives them to its traffic log as secrets.
TUnicodeStringDynArray AddressSecretValues(std::u16string_view text);
