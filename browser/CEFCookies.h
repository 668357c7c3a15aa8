// The launcher's cookie record, in which cookies travel between its own HTTP
// calls and the embedded browser's cookie store, and the parser of one
// "Set-Cookie" response header value; and the bridge between that record and
// the browser library's global cookie store.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "browser/CEFUtil.h"

#include <cstdint>
#include <optional>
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
// is converted to local time; one that does not parse gives 0. A text with
// a control character other than HTAB (CR, LF, NUL...) gives an empty
// record, as RFC 6265 refuses it.
void ParseSetCookie(TCookieData& cookie, std::string_view header);

// ---------------------------------------------------------------------------
// The browser's cookie store

class TCEFEvent;
class TCefCookieWrap;

// Called with the cookie whenever the browser refuses a set or reports it
// failed; empty until the application installs its handler.
using TSetCefCookieFailedProc = void (*)(const TCookieData& cookie);
extern TSetCefCookieFailedProc OnSetCefCookieFailed;

// What became of a cookie write: written (or nothing to write), refused or
// failed by the browser, or no answer from the browser in time (inside the
// library's loop work none can come): the caller may try again later.
enum class TCefCookieWrite {
    Done,
    Failed,
    NoAnswer,
};

// Writes the cookie for the URL into the browser's store unless a cookie of
// the same name and value is there; an empty value deletes every cookie of
// that name instead. The name is matched as a file mask when `nameMask` is
// set, else exactly in any letter case. Waits up to `waitMs` for each answer
// of the browser; refused on the library's IO thread ("Wrong cookie thread
// usage"). A refusal or failure calls the failure handler; a missing answer
// does not (logged as "Cookie <name> not written: no answer").
TCefCookieWrite SetCefCookie(const UnicodeString& url, const TCookieData& cookie, bool nameMask,
                             uint32_t waitMs = kCEFPumpingWaitMs);
// The cookies of the URL whose names match the cookie's name, in the
// browser's order. Waits up to `waitMs` for the browser; refused on the IO
// thread. Empty when the browser did not answer (see WaitCEFEventPumping);
// TryGetCefCookies tells that apart from having no such cookie (nothing).
TCookieDataDynArray GetCefCookies(const UnicodeString& url, const TCookieData& cookie, bool nameMask);
std::optional<TCookieDataDynArray> TryGetCefCookies(const UnicodeString& url, const TCookieData& cookie,
                                                    bool nameMask, uint32_t waitMs = kCEFPumpingWaitMs);

// Local date-time and the library's base time (microseconds since 1601 UTC);
// 0 when a conversion fails (logged).
int64_t DateTimeToCefBaseTime(TDateTime value);
TDateTime CefBaseTimeToDateTime(int64_t value);
// A new library cookie from the record, and the record of a library cookie.
TOwned<TCefCookieWrap> CookieDataToCefCookie(const TCookieData& cookie);
void CefCookieToCookieData(const TCefCookieWrap& source, TCookieData& cookie);
