#include "ui/widgets/panels/CornerMask.h"

#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int32_t ColourDistance(TBGRAColor a, TBGRAColor b)
{
    int32_t sum = 0;
    for (int index = 0; index < 3; ++index)
        sum +=
            std::abs(static_cast<int32_t>(ColorByte(a, index)) - static_cast<int32_t>(ColorByte(b, index)));
    return sum;
}

// How far the pixel is from the reference, 0..254, measured against the
// distance of the mask colour. A mask colour equal to the reference gives
// the largest ratio to any differing pixel instead of dividing by zero.
uint32_t DistanceRatio(int32_t d, int32_t dist)
{
    if (dist == 0)
        return d > 0 ? 254 : 0;
    const double ratio = std::nearbyint(255.0 * d / dist);
    return static_cast<uint32_t>(std::min(ratio, 254.0));
}

} // namespace

TBGRAColor CornerSpecPixel(TBGRAColor pixel, TBGRAColor reference, TBGRAColor maskColor)
{
    if (pixel == reference)
        return kColorWhite;
    const uint32_t alpha = ColorAlpha(pixel);
    if (alpha == 0)
        return 0;
    const uint32_t ratio =
        DistanceRatio(ColourDistance(reference, pixel), ColourDistance(maskColor, reference));
    if (alpha == 255)
        return MakeColor(ColorByte(maskColor, 0), 255, ColorByte(maskColor, 2), ratio);
    const uint32_t newAlpha = std::min({ratio, alpha, 254u});
    return MakeColor(ColorByte(pixel, 0), alpha, ColorByte(pixel, 2), newAlpha);
}

void BuildCornerSpec(TImage* image, int32_t size, TBGRAColor maskColor)
{
    if (image == nullptr || ColorAlpha(maskColor) == 0 || size < 0)
        return;
    const int32_t w = image->Width();
    const int32_t h = image->Height();
    // The square and its reference pixel must lie inside the image.
    if (size >= w || size >= h)
        return;
    struct TCorner
    {
        bool MirrorX;
        bool MirrorY;
    };
    static constexpr TCorner kCorners[4] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const TCorner& corner : kCorners) {
        auto px = [&](int32_t v) { return corner.MirrorX ? w - 1 - v : v; };
        auto py = [&](int32_t v) { return corner.MirrorY ? h - 1 - v : v; };
        const TBGRAColor reference = image->GetPixel(px(size), py(size));
        for (int32_t i = 0; i <= size; ++i) {
            for (int32_t j = 0; j <= size; ++j) {
                TBGRAColor* p = image->PixelAddress(px(j), py(i));
                *p = CornerSpecPixel(*p, reference, maskColor);
            }
        }
    }
}
