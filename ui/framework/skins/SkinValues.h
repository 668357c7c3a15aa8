// Parsers of the skin value syntax: hexadecimal colours and two-colour
// gradients, filled round rects ("RRECT:"), generated images
// ("CREATEIMAGE:", "IMAGE:"), the ";"-separated parts of a value and the
// parameters of sub-resources and "FILE:" parts.
//
// Colours in text are AARRGGBB with upper-case hexadecimal digits only.
// Colour parsers answer False on bad text and never raise. The round-rect and
// image parsers answer False only when the value is not of their kind; once
// it is, a malformed parameter raises an Exception naming the routine, the
// whole value and the reason.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "ui/framework/skins/SkinBase.h"

#include <cstdint>
#include <string_view>

// True when both characters are hexadecimal digits ("0"-"9", "A"-"F");
// value is 16 * high + low.
bool ParseHexByte(char16_t high, char16_t low, uint8_t& value);
// 8 upper-case hexadecimal digits, alpha first.
UnicodeString ColorToHex(uint32_t color);
// Empty text: True, transparent. Otherwise exactly 8 hexadecimal digits
// (alpha, red, green, blue). The colour starts transparent.
bool TryParseHexColor(std::u16string_view text, uint32_t& color);
// "vgrad-" or "hgrad-" (any case) followed by two hexadecimal colours
// separated by "-" makes a vertical or horizontal gradient; any other text is
// one colour in Color1 (Color2 keeps its value).
bool TryParseSkinColor(std::u16string_view text, TSkinColor& color);

// The value split at every ";": the first part and the others in order.
void SplitSkinValue(std::u16string_view value, UnicodeString& first, TUnicodeStringDynArray& rest);
// When the value begins with the prefix (any case), the rest split at every
// "," into params, and True; otherwise False and no params.
bool SplitSkinParams(std::u16string_view value, std::u16string_view prefix, TUnicodeStringDynArray& params);

// "RRECT:" width "," height "," radius "," fill ["," edge ["," edge width]].
// size is (width, height) in X and Y. False when there is no "RRECT:" prefix.
bool TryParseRoundRect(std::u16string_view value, TPoint& size, int32_t& radius, int32_t& edgeWidth,
                       TSkinColor& fill, TSkinColor& edge);
// "CREATEIMAGE:" or "IMAGE:" fill ["," width "," height ["," radius]]
// (size 1 x 1 unless given; a lone width is ignored), or a bare skin colour
// (size 2 x 2). size is (width, height) in X and Y. False when the value is
// neither.
bool TryParseCreateImage(std::u16string_view value, TSkinColor& fill, TPoint& size, int32_t& radius);
// The parameters of a sub-resource part: first value "," radius "," fill
// ["," edge ["," edge width]]; name says what the first value means and
// appears in the reasons.
void ParseSubResourceParams(std::u16string_view value, std::u16string_view name,
                            const TUnicodeStringDynArray& params, int32_t& firstValue, int32_t& radius,
                            TSkinColor& fill, TSkinColor& edge, int32_t& edgeWidth);
// The parameters of a "FILE:" part: origin x "," origin y "," resource name.
// Answers True (bad parameters raise).
bool ParseImageFile(std::u16string_view value, const TUnicodeStringDynArray& params, TPoint& origin,
                    UnicodeString& resourceName);
