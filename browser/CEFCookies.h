// The launcher's cookie record, in which cookies travel between its own HTTP
// calls and the embedded browser's cookie store, and the parser of one
// "Set-Cookie" response header value. Nothing here touches the browser
// library.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>
#include <vector>

struct TCookieData
{
    RawByteString Name;  // UTF-8; also the name pattern of look-ups
    RawByteString Value; // UTF-8; empty means "delete" when writing
    // Local date-time of the expiry; 0 for none.
    TDateTime Expires = 0;
    RawByteString Path;
    RawByteString Domain; // empty for a host-only cookie
    bool HttpOnly = false;
    bool Secure = false;

    bool operator==(const TCookieData&) const = default;
};
using TCookieDataDynArray = std::vector<TCookieData>;

void ClearCookieData(TCookieData& cookie);

// Fills the record from the text after "Set-Cookie: ": the first part gives
// name and value; Expires, Path, Domain and the bare flags Secure and
// HttpOnly (any letter case) are read, other attributes ignored. The expiry
// is converted to local time; one that does not parse gives 0.
void ParseSetCookie(TCookieData& cookie, std::string_view header);
