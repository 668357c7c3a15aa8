// The names and parameter kinds of the image and colour transformers a skin
// value can call, the reading of their parameters, and the resolution
// variants of image resources. What each transformer does is the skin
// library's; these tables fix the names, their order and their parameters.
#pragma once

#include "base/core/CoreTypes.h"

#include <array>
#include <cstdint>
#include <string_view>

enum TTransformerParamsKind : int32_t {
    tpkNone = 0,
    tpk1Integer = 1, // one integer
    tpk2Integer = 2, // two integers separated by ","
    tpk1Double = 3,  // one number with "." as the decimal separator
};

struct TTransformerParams
{
    int32_t IntParam1 = 0;
    int32_t IntParam2 = 0;
    double DoubleParam = 0;
};

// All three parameters 0.
void InitTransformerParams(TTransformerParams& params);

// Reads the parameter text of a transformer of the kind; False (and the
// params keep what they held) when the text does not fit the kind. tpkNone
// and unknown kinds accept only an empty text. Independent of the C locale
// and the default format settings.
bool ParseTransformerParams(TTransformerParams& params, TTransformerParamsKind kind,
                            std::u16string_view text);

struct TTransformerDescription
{
    // The upper-case name a skin value uses to call the transformer.
    std::u16string_view Name;
    TTransformerParamsKind ParamsKind;
};

enum TImageTransformer : int32_t {
    itActiveToInactive,
    itNormalToActive,
    itNormalToPressed,
    itNormalToActiveDark,
    itNormalToPressedDark,
    itNormalToDisabledDesaturateInv,
    itNormalToDisabledDesaturate,
    itInversion,
    itWindowsBits,
    itMirrorBoth,
    itRotate90CW,
    itNormalToOpacity,
    itDoubleOpacity,
    itMirrorX,
    itMirrorY,
    itMultiplyAlpha,
    itSVGCWRotate,
};
constexpr int kImageTransformerCount = itSVGCWRotate + 1;

enum TColorTransformer : int32_t {
    ctActiveToInactive,
    ctNormalToActive,
    ctNormalToActiveDark,
    ctNormalToPressed,
    ctNormalToDisabledDesaturateInv,
    ctNormalToPressedDark,
    ctInversion,
    ctNormalToOpacity,
};
constexpr int kColorTransformerCount = ctNormalToOpacity + 1;

// One row per value, in the order of the enumeration.
extern const std::array<TTransformerDescription, kImageTransformerCount> ImageTransformerDescriptions;
extern const std::array<TTransformerDescription, kColorTransformerCount> ColorTransformerDescriptions;

// A resolution variant of an image resource: the postfix of its name, its
// scale in percent and whether that scale is a whole multiple.
struct TImagePostfixDescription
{
    std::u16string_view Postfix;
    int32_t Scale;
    int32_t IntegralScale;
};

// In the order the skin library tries them.
extern const std::array<TImagePostfixDescription, 4> ImagePostfixes;
