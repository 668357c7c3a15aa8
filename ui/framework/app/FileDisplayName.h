// The name the desktop shows for a file (GIO's display name), which may
// differ from the name on disk when that is not valid UTF-8. Any thread.
#pragma once

#include "base/core/CoreTypes.h"

// The GIO display name of the file; empty when it cannot be read.
UnicodeString GetFileDisplayName(const UnicodeString& path);
