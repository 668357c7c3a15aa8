/*
 * Turns the text of skin values into colours, sizes, radii and edge widths. A value is first cut
 * at ";" or, after a prefix, at ","; the pieces then go through the shared helpers, which read
 * integers, a fill colour and an optional edge in that order. The helpers hand back a reason text,
 * empty on success, and the public parsers turn a reason into an Exception. Outputs are written as
 * parsing proceeds, so after an exception they may be partly filled.
 */
#include "ui/framework/skins/SkinValues.h"

#include "base/core/Exceptions.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

#include <initializer_list>

namespace {

// Upper-case digits only: a colour written in lower case is invalid.
int UpperHexDigit(char16_t c)
{
    return c >= u'a' && c <= u'f' ? -1 : HexDigitValue(c);
}

// Builds, for example, "TryParseRoundRect failed, RRECT:a,2,3,FF000000: invalid width, a". With an
// empty reason the message ends after the value.
[[noreturn]] void RaiseParseError(const char16_t* routine, std::u16string_view value,
                                  std::u16string_view reason)
{
    UnicodeString message = UnicodeString(routine) + u" failed, " + UnicodeString(value);
    if (!reason.empty())
        message += u": " + UnicodeString(reason);
    throw Exception(message);
}

// The optional edge colour and edge width after the fill, at params[index]
// and params[index + 1]; answers the reason of a failure, "" on success.
UnicodeString ParseEdge(const TUnicodeStringDynArray& params, size_t index, TSkinColor& edge,
                        int32_t& edgeWidth)
{
    // Both outputs are reset before reading, so an edge that is left out does not keep what the
    // caller's variables held.
    InitSkinColor(edge);
    edgeWidth = 0;
    if (params.size() > index && !TryParseSkinColor(params[index], edge))
        return u"invalid edgecolor, " + params[index];
    if (params.size() > index + 1 && !TryStrToInt(params[index + 1], edgeWidth))
        return u"invalid edgewidth, " + params[index + 1];
    return {};
}

// Integer parameters in order, each with the name its reason uses; then the
// fill colour and the optional edge. Answers the reason of the first failure.
UnicodeString ParseShapeParams(const TUnicodeStringDynArray& params,
                               std::initializer_list<std::u16string_view> names,
                               std::initializer_list<int32_t*> values, TSkinColor& fill, TSkinColor& edge,
                               int32_t& edgeWidth)
{
    // The callers have already checked the count: params needs one entry more than names, for the
    // fill, so 4 for the three names of a round rect and 3 for the two of a sub-resource. names
    // and values must be equally long, since both are walked with one loop.
    size_t i = 0;
    auto value = values.begin();
    for (std::u16string_view name : names) {
        if (!TryStrToInt(params[i], **value))
            return u"invalid " + UnicodeString(name) + u", " + params[i];
        ++i;
        ++value;
    }
    if (!TryParseSkinColor(params[i], fill))
        return u"invalid fillcolor, " + params[i];
    // i now stands at the fill, so the edge starts one further on: index 4 for a round rect, 3 for
    // a sub-resource.
    return ParseEdge(params, i + 1, edge, edgeWidth);
}

} // namespace

// value is written only when both digits are valid. "8" and "0" give 8 * 16 + 0 = 128.
bool ParseHexByte(char16_t high, char16_t low, uint8_t& value)
{
    int h = UpperHexDigit(high);
    int l = UpperHexDigit(low);
    if (h < 0 || l < 0)
        return false;
    value = static_cast<uint8_t>(h * 16 + l);
    return true;
}

UnicodeString ColorToHex(uint32_t color)
{
    return IntToHex(color, 8);
}

bool TryParseHexColor(std::u16string_view text, uint32_t& color)
{
    // Cleared before any check, so bad text leaves the colour at 0 as well.
    color = 0;
    if (text.empty())
        return true;
    if (text.size() != 8)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < 8; i += 2) {
        uint8_t byte;
        if (!ParseHexByte(text[i], text[i + 1], byte))
            return false;
        // Each pair is pushed in from the right: "80FF0000" grows from 80 to 80FF, 80FF00 and
        // 80FF0000, which leaves alpha in the top byte.
        value = value << 8 | byte;
    }
    color = value;
    return true;
}

bool TryParseSkinColor(std::u16string_view text, TSkinColor& color)
{
    UnicodeString rest;
    int32_t kind = kSkinColorPlain;
    if (TryCutPrefix(u"vgrad-", text, rest, false))
        kind = kSkinColorVerticalGradient;
    else if (TryCutPrefix(u"hgrad-", text, rest, false))
        kind = kSkinColorHorizontalGradient;
    // Stored before the colours are checked, so a False answer can still have changed Kind.
    color.Kind = kind;
    if (kind == kSkinColorPlain)
        return TryParseHexColor(text, color.Color1);
    UnicodeString first, second;
    SplitPair(rest, u"-", first, second);
    // A bad first colour stops here and leaves Color2 as it was.
    return TryParseHexColor(first, color.Color1) && TryParseHexColor(second, color.Color2);
}

void SplitSkinValue(std::u16string_view value, UnicodeString& first, TUnicodeStringDynArray& rest)
{
    TUnicodeStringDynArray parts = SplitString(value, u";");
    // Relies on SplitString answering at least one part, for an empty value too.
    first = parts.front();
    rest.assign(parts.begin() + 1, parts.end());
}

bool SplitSkinParams(std::u16string_view value, std::u16string_view prefix, TUnicodeStringDynArray& params)
{
    // Cleared up front so that a missing prefix cannot leave parameters of an earlier value
    // behind.
    params.clear();
    UnicodeString rest;
    if (!TryCutPrefix(prefix, value, rest, false))
        return false;
    params = SplitString(rest, u",");
    return true;
}

bool TryParseRoundRect(std::u16string_view value, TPoint& size, int32_t& radius, int32_t& edgeWidth,
                       TSkinColor& fill, TSkinColor& edge)
{
    TUnicodeStringDynArray params;
    if (!SplitSkinParams(value, u"RRECT:", params))
        return false;
    // Without the prefix the outputs have not been touched. From here on the value counts as a
    // round rect, and any reason raises. "RRECT:20,10,3,FF000000" gives size (20, 10), radius 3,
    // and an edge reset by ParseEdge with width 0.
    UnicodeString reason;
    if (params.size() < 4)
        reason = u"round rect must have at least 4 params (width,heigth,r,fillcolor[,edgecolor[,edgewidth]])";
    else
        reason = ParseShapeParams(params, {u"width", u"height", u"r"}, {&size.X, &size.Y, &radius}, fill,
                                  edge, edgeWidth);
    if (!reason.empty())
        RaiseParseError(u"TryParseRoundRect", value, reason);
    return true;
}

bool TryParseCreateImage(std::u16string_view value, TSkinColor& fill, TPoint& size, int32_t& radius)
{
    InitSkinColor(fill);
    size = TPoint{1, 1};
    radius = 0;
    UnicodeString rest;
    if (TryCutPrefix(u"CREATEIMAGE:", value, rest, false) || TryCutPrefix(u"IMAGE:", value, rest, false)) {
        TUnicodeStringDynArray parts = SplitString(rest, u",");
        bool ok = TryParseSkinColor(parts[0], fill);
        // Width and height are read only as a pair, so with two parts the second is not even
        // checked for being a number. The radius needs a fourth part.
        if (ok && parts.size() > 2)
            ok = TryStrToInt(parts[1], size.X) && TryStrToInt(parts[2], size.Y);
        if (ok && parts.size() > 3)
            ok = TryStrToInt(parts[3], radius);
        if (!ok)
            RaiseParseError(u"TryParseCreateImage", value, {});
        return true;
    }
    // A bare value that is no colour is no error, only not an image, so it answers False with size
    // 1 x 1. Empty text is a valid transparent colour and therefore ends as a 2 x 2 image.
    if (!TryParseSkinColor(value, fill))
        return false;
    size = TPoint{2, 2};
    return true;
}

void ParseSubResourceParams(std::u16string_view value, std::u16string_view name,
                            const TUnicodeStringDynArray& params, int32_t& firstValue, int32_t& radius,
                            TSkinColor& fill, TSkinColor& edge, int32_t& edgeWidth)
{
    UnicodeString reason;
    // value is used only for the message; the numbers come from params, which the caller has
    // already split.
    if (params.size() < 3)
        reason =
            u"must have at least 3 params (" + UnicodeString(name) + u",r,fillcolor[,edgecolor[,edgewidth]])";
    else
        reason = ParseShapeParams(params, {name, u"r"}, {&firstValue, &radius}, fill, edge, edgeWidth);
    if (!reason.empty())
        RaiseParseError(u"ParseSubResourceParams", value, reason);
}

bool ParseImageFile(std::u16string_view value, const TUnicodeStringDynArray& params, TPoint& origin,
                    UnicodeString& resourceName)
{
    // The checks run in order and stop at the first failure, so params[0] and params[1] are read
    // only once three entries are known to exist. Entries after the third are ignored.
    UnicodeString reason;
    if (params.size() < 3)
        reason = u"FILE must have at least 3 params (originX,originY,resourcename";
    else if (!TryStrToInt(params[0], origin.X))
        reason = u"invalid originX, " + params[0];
    else if (!TryStrToInt(params[1], origin.Y))
        reason = u"invalid originY, " + params[1];
    if (!reason.empty())
        RaiseParseError(u"ParseImageFile", value, reason);
    // Reached only when both origins are valid; the name itself is not checked.
    resourceName = params[2];
    return true;
}
