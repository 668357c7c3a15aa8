// DejaVu Sans (fonts-dejavu-core) as a font of the library's internals, for
// the tests that call them without the exported entries.
#pragma once

#include "platform/canvora/CanvoraText.h"

#include <memory>

inline constexpr char kCoreTestFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font at size pixels with subpixel positioning, as the program makes
// its fonts; nil when the file is missing.
inline std::unique_ptr<CanvoraFont> MakeCoreTestFont(float size)
{
    std::unique_ptr<CanvoraFont> font = MakeFont(FaceSourceFromFile(kCoreTestFontPath, 0), size);
    if (font)
        font->Subpixel = 1;
    return font;
}
