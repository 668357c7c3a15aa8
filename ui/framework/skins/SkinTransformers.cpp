/*
 * Maps the transformer names a skin value can use to the kind of parameter text each one takes,
 * and turns that text into numbers. The two description tables are laid out by TImageTransformer
 * and TColorTransformer, so a row's position is its identity, and its ParamsKind is of the type
 * ParseTransformerParams switches on. A separate table gives the resolution variants of image
 * resources.
 */
#include "ui/framework/skins/SkinTransformers.h"

#include "base/text/FloatText.h"
#include "base/text/FormatSettings.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"

// clang-format off
const std::array<TTransformerDescription, kImageTransformerCount> ImageTransformerDescriptions = {{
    {u"ACTIVETOINACTIVETRANSFORMER",              tpkNone},
    {u"NORMALTOACTIVETRANSFORMER",                tpkNone},
    {u"NORMALTOPRESSEDTRANSFORMER",               tpkNone},
    {u"NORMALTOACTIVEDARKTRANSFORMER",            tpkNone},
    {u"NORMALTOPRESSEDDARKTRANSFORMER",           tpkNone},
    {u"NORMALTODISABLEDDESATURATEINVTRANSFORMER", tpkNone},
    {u"NORMALTODISABLEDDESATURATETRANSFORMER",    tpkNone},
    {u"INVERSIONTRANSFORMER",                     tpkNone},
    {u"WINDOWSBITSTRANSFORMER",                   tpkNone},
    {u"MIRRORBOTHTRANSFORMER",                    tpkNone},
    {u"ROTATE90CWTRANSFORMER",                    tpkNone},
    {u"NORMALTOOPACITYTRANSFORMER",               tpk1Integer},
    {u"DOUBLEOPACITYTRANSFORMER",                 tpkNone},
    {u"MIRRORXTRANSFORMER",                       tpkNone},
    {u"MIRRORYTRANSFORMER",                       tpkNone},
    {u"MULTIPLYALPHATRANSFORMER",                 tpk1Double},
    {u"SVGCWROTATETRANSFORMER",                   tpk2Integer},
}};

// The order is not that of the image table: here active dark comes before pressed, there after it.
// A row left out would still compile, because std::array fills the end with an empty name and
// tpkNone.
const std::array<TTransformerDescription, kColorTransformerCount> ColorTransformerDescriptions = {{
    {u"ACTIVETOINACTIVECOLORTRANSFORMER",              tpkNone},
    {u"NORMALTOACTIVECOLORTRANSFORMER",                tpkNone},
    {u"NORMALTOACTIVEDARKCOLORTRANSFORMER",            tpkNone},
    {u"NORMALTOPRESSEDCOLORTRANSFORMER",               tpkNone},
    {u"NORMALTODISABLEDDESATURATEINVCOLORTRANSFORMER", tpkNone},
    {u"NORMALTOPRESSEDDARKCOLORTRANSFORMER",           tpkNone},
    {u"INVERSIONCOLORTRANSFORMER",                     tpkNone},
    {u"NORMALTOOPACITYCOLORTRANSFORMER",               tpk1Integer},
}};

// Largest scale first. The last column is 1 for 400 and 200, which are 4 and 2 times the base
// size, and 0 for the fractional 1.5 and 1.25.
const std::array<TImagePostfixDescription, 4> ImagePostfixes = {{
    {u"x400", 400, 1},
    {u"x200", 200, 1},
    {u"x150", 150, 0},
    {u"x125", 125, 0},
}};
// clang-format on

void InitTransformerParams(TTransformerParams& params)
{
    params = TTransformerParams{};
}

// Success writes only the members that belong to the kind, so the others keep values from an
// earlier parse unless InitTransformerParams runs in between.
bool ParseTransformerParams(TTransformerParams& params, TTransformerParamsKind kind, std::u16string_view text)
{
    switch (kind) {
    case tpk1Integer: {
        // Parsed into a local first, so that a failure leaves params untouched; the other kinds do
        // the same.
        int32_t value;
        if (!TryStrToInt(text, value))
            return false;
        params.IntParam1 = value;
        return true;
    }
    case tpk2Integer: {
        TUnicodeStringDynArray parts = SplitString(text, u",");
        int32_t first, second;
        // The count is tested first, so parts[1] is not read when it does not exist: "90" and
        // "1,2,3" are refused, "90,12" gives 90 and 12.
        if (parts.size() != 2 || !TryStrToInt(parts[0], first) || !TryStrToInt(parts[1], second))
            return false;
        params.IntParam1 = first;
        params.IntParam2 = second;
        return true;
    }
    case tpk1Double: {
        // Skin texts always write "." whatever the user's settings say.
        static const TFormatSettings pointSettings = [] {
            TFormatSettings fs;
            fs.DecimalSeparator = u'.';
            fs.ThousandSeparator = u',';
            return fs;
        }();
        double value;
        if (!TryStrToFloatFS(text, value, pointSettings))
            return false;
        params.DoubleParam = value;
        return true;
    }
    default:
        return text.empty();
    }
}
