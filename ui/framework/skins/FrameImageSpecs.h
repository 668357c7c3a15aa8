// The texts of frame images built from round-rect values of a form skin, and
// the nine-patch margins the built images have. The skin library turns the
// texts into pixels; the form caches the image in the value and writes the
// margins into its frame margins (as unscaled pixels).
//
// Horizontal frames have rounded left and right parts (hint windows,
// buttons); vertical frames a top band in one colour over a bottom part in
// another (form frames). Radii and sizes are design values scaled by the
// given scale function with the rounding mode of their record.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>
#include <functional>

// (rounding mode, design value) -> pixels at the form's DPI.
using TFrameScale = std::function<int32_t(int32_t mode, double value)>;

struct TFrameImageSpec
{
    // The skin value text of the image; empty when the radii leave nothing to
    // build (the skin library then raises for the empty value).
    UnicodeString Text;
    // The image's fixed borders in pixels (left, top, right, bottom).
    TRect Margins;
};

// Raises "Skin parameter is not valid, " + the radii text when top or bottom
// radii are set together with left or right ones (and not all four equal).
TFrameImageSpec BuildFrameImageSpec(const TFrameScale& scale, TBGRAColor fill, TBGRAColor edge,
                                    const TSkinRect& radii, const TSkinSize& edgeWidth);
// Raises "Skin parameter is not valid, " + the radii text when left or right
// radii are set (and not all four equal).
TFrameImageSpec BuildFrameImageVerticalSpec(const TFrameScale& scale, TBGRAColor topColor,
                                            TBGRAColor bottomColor, const TSkinRect& radii,
                                            const TSkinSize& bandHeight);

// The margins record a built image leaves in a skin rect: the pixel margins,
// rounding 0, unscaled, and an empty cache.
void StoreBuiltFrameMargins(TSkinRect& target, const TRect& margins);

// The transformer a form skin in frame mode 2 adds to its normal frames.
constexpr char16_t kWindowsBitsTransformer[] = u"WINDOWSBITSTRANSFORMER";
// Appends "|" and the transformer to a non-empty value text and empties the
// value's cache; scale and rounding modes stay.
void CopySkinImageValue(TSkinImage& value);
