// The URL-opening policy: whether the launcher may open a URL outside its
// own windows (the desktop's browser, or as a protocol command). It accepts
// the registered custom schemes, accepts web URLs whose host the detector
// bridge trusts at the asked level, refuses everything else, and reports
// refusals and doubtful cases as statistics events. No debug flag switches
// it off. Never raises for bad input. Main thread (the events go to the
// handler on the calling thread).
//
// Statistics (event id, game id, five tags, the URL as text, which the
// sender's event masks as AddressLogText does; the fourth tag is the asked
// level, the third and fifth 0 unless said):
// - 1229, empty game id, tags tag1 and tag2: a line break (HasLineBreak)
//   anywhere in the URL; refused, nothing parsed;
// - 1087, empty game id, tags tag1 and tag2: a scheme that is neither web
//   ("https", "http", "portalhttps", "portalhttp", with their letter case)
//   nor registered; refused. A scheme beginning with "bank" in any case is
//   refused without an event (Message line "Skip bank* protocol");
// - 1362, the given game id, first tags 0: a web URL of a form service
//   (IsFormServiceUrl); does not change the answer;
// - 1088, the given game id, tags tag1, tag2 and (flags bit 0): a web URL
//   whose host is not trusted at the level (without a bridge no host is);
//   the answer is flags bit 0, or false when the host is one no browser
//   loads as written (IsSoundUrlHost: empty, or holding "\", "/", "%", a
//   blank or a control character), which is never trusted.
// A registered scheme (not web) and a trusted web URL are answered true.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "bridges/DetectorBridge.h"

#include <cstdint>
#include <string_view>

inline constexpr int32_t kStatUrlLineBreak = 1229;
inline constexpr int32_t kStatUrlUnknownScheme = 1087;
inline constexpr int32_t kStatUrlUntrusted = 1088;
inline constexpr int32_t kStatUrlFormService = 1362;
// flags bit 0: an untrusted web URL is allowed anyway.
inline constexpr int32_t kUrlAllowUntrusted = 1;

bool CheckUrlOpenAllowed(const UnicodeString& url, int32_t level, int32_t flags, const TGameId& gameId,
                         const TProtocolDescDynArray& schemes, TBaseDetectorBridge* bridge,
                         const TSendStatEvent& sendStatEvent, uint64_t tag1, uint64_t tag2);
// NUL, LF, VT, FF, CR, U+2028 or U+2029 anywhere in the text.
bool HasLineBreak(std::u16string_view text);
// A URL of at least 7 characters that holds one of the form-service
// patterns after its first character (letter case counts).
bool IsFormServiceUrl(std::u16string_view url);
