/*
 * Turns font texts into TRasterFontParams and back, and reduces those parameters to the style
 * values used for typefaces. Parsing accepts digits and style letters in any order, while writing
 * uses one fixed order, so equal parameters give the same text and that text can serve as a cache
 * key.
 */
#include "ui/gfx/text/FontSpec.h"

#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

#include <algorithm>

namespace {

// Percentages below this are the old line-height form.
constexpr int32_t kMinLineHeightPercent = 50;
constexpr int32_t kMaxFontSize = 65535;

} // namespace

TRasterFontParams ParseFontSpec(const UnicodeString& text)
{
    TRasterFontParams params;
    const TUnicodeStringDynArray parts = SplitString(text, u"_");
    if (parts.empty())
        return params;
    params.Family = parts[0];
    if (parts.size() > 1) {
        UnicodeString sizeText;
        for (char16_t c : parts[1]) {
            switch (c) {
            case u'a':
                params.AltEdging = true;
                break;
            case u'b':
                params.Bold = true;
                break;
            case u'i':
                params.Italic = true;
                break;
            case u'u':
                params.Underline = true;
                break;
            case u'w':
                params.FlagW = true;
                break;
            default:
                // Digits are gathered wherever they stand, so "1b6" gives bold and size 16; a
                // minus sign is dropped like other unknown characters.
                if (c >= u'0' && c <= u'9')
                    sizeText += c;
                break;
            }
        }
        // Clamped before the cast narrows it: 70000 becomes 65535, where the cast alone would wrap
        // it to 4464.
        params.Size = uint16_t(std::clamp(StrToIntDef(sizeText, 0), 0, kMaxFontSize));
    }
    if (parts.size() > 2 && !parts[2].empty()) {
        params.LineHeightPercent = StrToIntDef(parts[2], 0);
        // A third part that is not a number arrives here as 0 and is logged too; an empty one, as
        // in "Arial_14_", was skipped above without a log entry.
        if (params.LineHeightPercent < kMinLineHeightPercent) {
            LogError(GlobalLogger, u"[the value ignored] obsolete font line height format used in " + text);
            params.LineHeightPercent = 0;
        }
    }
    return params;
}

UnicodeString FontSpecToString(const TRasterFontParams& params)
{
    UnicodeString text = params.Family + u"_" + IntToStr(params.Size);
    if (params.Bold)
        text += u'b';
    if (params.Italic)
        text += u'i';
    if (params.Underline)
        text += u'u';
    if (params.FlagW)
        text += u'w';
    if (params.AltEdging)
        text += u'a';
    if (params.LineHeightPercent != 0)
        text += u"_" + IntToStr(params.LineHeightPercent);
    return text;
}

TFontStyle FontStyleOf(const TRasterFontParams& params)
{
    return {uint8_t(params.Bold), uint8_t(params.Italic), uint8_t(params.Underline)};
}

int32_t StyleToIndex(const TFontStyle& style)
{
    // Underline takes no part, so the result stays within 0 to 3 and can index four lists.
    return (style.Bold ? 1 : 0) + (style.Italic ? 2 : 0);
}

void ClearFontStyle(TFontStyle& style)
{
    style = {};
}
