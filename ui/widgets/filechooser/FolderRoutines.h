// Routines the folder and file choosers share: quoting of typed names, the
// check of a folder chosen for an installation with its localized messages,
// and the size an image takes when fitted into a box.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"

#include <cstdint>

class TImage;

// Removes one leading and one trailing double quote when present.
void StripQuotes(UnicodeString& s);
// S enclosed in double quotes.
UnicodeString AddQuotes(const UnicodeString& s);

// Checks a folder typed or chosen for an installation. Path is normalized in
// place (trimmed, runs of "/" collapsed, every part trimmed) before anything
// else. Answers True when the folder can take the installation; otherwise
// False with the localized reason in message: forbidden characters, a missing
// folder (when createMissing is False), a system folder, or a folder that
// cannot be written or created. With createMissing the folders made to test
// a missing folder are removed again before the answer. probeFlags go to the
// write test (1 a probe file, 2 a probe folder). Never raises by itself.
bool ValidateInstallFolder(UnicodeString& path, UnicodeString& message, bool createMissing,
                           uint32_t probeFlags);

// The size (X width, Y height) of a width × height image fitted into the box
// with its proportions kept, enlarged at most twice and never beyond the
// box; the image's own size when either side is 0.
TPoint FitImageSize(int32_t width, int32_t height, const TPoint& box);
// The same for an image; (0, 0) for nil.
TPoint FitImageSize(TImage* image, const TPoint& box);
