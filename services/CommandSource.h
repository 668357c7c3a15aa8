// Where a protocol command came from: the number that travels with every
// command to TApplication::ProcessCommand, and its name in the log.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>

enum TCommandSource : int32_t {
    // Run directly, without a queued event (the main window's debug popup).
    csUnknown = 0,
    // The launcher's own URL opening, its browser elements and their
    // popups, a page's request for the desktop's browser.
    csBrowser = 1,
    // A second copy of the program handing its command over.
    csInterprocess = 2,
    csHistory = 3,
    csBalloon = 4,
    csShadowBalloon = 5,
    // The local web service's play and show methods.
    csDetector = 6,
    // The command line's command, once the services run.
    csCommandLine = 7,
    // The login controller's download-ticket command; logged as "8".
    csDownloadTicket = 8,
};

// The log name of a source ("Unknown" … "CommandLine" for 0 to 7); any
// other value as its decimal number.
UnicodeString CommandSourceToStr(int32_t source);
