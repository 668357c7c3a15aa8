// Font texts: the short texts that name a font ("Arial_14", "PT Sans_16bu",
// "Roboto_12_120"): the family, "_", the pixel size followed by the style
// letters b, i, u, w, a of the set flags in that order, and, when the line
// height percentage is not 0, "_" and that percentage.
#pragma once

#include "base/core/CoreTypes.h"

#include <cstdint>

struct TRasterFontParams
{
    UnicodeString Family;
    uint16_t Size = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    // Kept in the parsed record and its text; no effect on fonts or drawing.
    bool FlagW = false;
    // The font's edging code is 1 instead of 2.
    bool AltEdging = false;
    // 0, or a percentage (at least 50) applied to the font's line height.
    int32_t LineHeightPercent = 0;
};

// Reads a font text. Unknown style letters are ignored and a size that is not a
// number is 0. A percentage below 50 is an old form: it is logged ("[the
// value ignored] obsolete font line height format used in " + text) and
// read as 0.
TRasterFontParams ParseFontSpec(const UnicodeString& text);
UnicodeString FontSpecToString(const TRasterFontParams& params);

// A font style as the typeface search takes it: bold, italic, underline.
struct TFontStyle
{
    uint8_t Bold = 0;
    uint8_t Italic = 0;
    uint8_t Underline = 0;
};

TFontStyle FontStyleOf(const TRasterFontParams& params);
// 0 regular, 1 bold, 2 italic, 3 bold italic.
int32_t StyleToIndex(const TFontStyle& style);
// Clears bold, italic and underline.
void ClearFontStyle(TFontStyle& style);
