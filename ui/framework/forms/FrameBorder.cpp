/*
 * Visits each border pixel of an image once and rewrites it according to its alpha. The clearing
 * pass and the drawing pass share this walk, and pixels whose alpha is neither opaque nor the
 * marker pass through both unchanged.
 */
#include "ui/framework/forms/FrameBorder.h"

#include "ui/gfx/images/Images.h"

namespace {

constexpr uint8_t kOpaque = 255;
// The rows between the top and bottom rows have side pixels from this height.
constexpr int32_t kMinHeightWithSides = 3;

template <typename F> void ForEachRingPixel(TImage* buffer, F&& f)
{
    const int32_t w = buffer->Width();
    const int32_t h = buffer->Height();
    if (w <= 0 || h <= 0 || buffer->GetPixels() == nullptr)
        return;
    for (int32_t x = 0; x < w; ++x)
        f(buffer->PixelAddress(x, 0));
    if (h > 1)
        for (int32_t x = 0; x < w; ++x)
            f(buffer->PixelAddress(x, h - 1));
    if (h >= kMinHeightWithSides)
        for (int32_t y = 1; y < h - 1; ++y) {
            f(buffer->PixelAddress(0, y));
            // In an image one pixel wide both sides are the same pixel. A second visit would find
            // a mark already turned back to opaque and blend the colour over it.
            if (w > 1)
                f(buffer->PixelAddress(w - 1, y));
        }
}

} // namespace

void ClearFrameBorderRing(TImage* buffer)
{
    ForEachRingPixel(buffer, [](TBGRAColor* p) {
        if (ColorAlpha(*p) == kOpaque)
            *p = WithAlpha(*p, kRingMarkAlpha);
    });
}

void DrawFrameBorderRing(TImage* buffer, TBGRAColor color)
{
    ForEachRingPixel(buffer, [color](TBGRAColor* p) {
        if (ColorAlpha(*p) == kRingMarkAlpha)
            *p = WithAlpha(*p, kOpaque);
        else if (ColorAlpha(*p) == kOpaque)
            BlendPixel(p, color);
    });
}
