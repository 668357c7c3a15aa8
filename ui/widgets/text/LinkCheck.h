// The check every link address passes before a label hands it to the
// desktop. Addresses can carry text from outside (formatted arguments, game
// data), so by default only web and mail addresses are let through; an
// application installs its own policy with SetLinkCheck.
#pragma once

#include "base/core/CoreTypes.h"

#include <string_view>

// Answers True when the address may be opened.
using TLinkCheckProc = bool (*)(const UnicodeString& url);

// The scheme of an address: the text before the first ':' when it starts
// with a letter and holds only letters, digits, '+', '-' and '.'; empty
// otherwise.
UnicodeString LinkScheme(std::u16string_view url);
// The default policy: the schemes http, https and mailto, in any case.
bool DefaultLinkCheck(const UnicodeString& url);
// Installs a policy (nil restores the default) and answers the previous one.
TLinkCheckProc SetLinkCheck(TLinkCheckProc check);
// Runs the installed policy.
bool IsLinkAllowed(const UnicodeString& url);
