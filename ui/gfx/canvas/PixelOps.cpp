/*
 * Combines a source colour with one destination pixel in place, by blending, inverting or changing
 * its alpha. The operations that PixelOpOfMode returns share one signature, so a drawing loop can
 * choose a function once and call it for each pixel. The tint reads ImageTintColor at the moment
 * of the call, so that global must hold still while an image is drawn.
 */
#include "ui/gfx/canvas/PixelOps.h"

#include <algorithm>

TBGRAColor ImageTintColor = kColorBlack;

namespace {

inline uint8_t ClampByte(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline void SetAlpha(TBGRAColor* d, uint32_t alpha)
{
    *d = WithAlpha(*d, alpha);
}

} // namespace

void BlendPixel(TBGRAColor* destination, TBGRAColor colour)
{
    BlendPixelInline(destination, colour);
}

void BlendPixelOpacity(TBGRAColor* destination, TBGRAColor colour, uint8_t opacity)
{
    if (opacity != 255) {
        // From 128 up the factor is one larger, so that the shift by 8 stays close to a division
        // by 255. Alpha 200 at opacity 128 gives 200 × 129 >> 8 = 100; at opacity 64 it gives 200
        // × 64 >> 8 = 50.
        const uint32_t f = opacity < 128 ? opacity : opacity + 1u;
        colour = WithAlpha(colour, (ColorAlpha(colour) * f) >> 8);
    }
    BlendPixel(destination, colour);
}

void OpaqueBlendPixel(TBGRAColor* destination, TBGRAColor source)
{
    // The alpha is set before the blend, so even a source with alpha 0 leaves the destination
    // opaque.
    SetAlpha(destination, 255);
    BlendPixel(destination, source);
}

void InvertPixel(TBGRAColor* destination, TBGRAColor source)
{
    // The mask spares the alpha byte, and a second call restores the pixel.
    if (ColorAlpha(source) == 255)
        *destination ^= 0x00FFFFFF;
}

void PixelLighten(TBGRAColor* destination, TBGRAColor source)
{
    const TBGRAColor d = *destination;
    uint32_t out[3];
    // The byte wraps instead of clamping: D = 100 and S = 220 give −20, stored as 236.
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<uint8_t>(2 * ColorByte(d, c) - ColorByte(source, c));
    *destination = MakeColor(out[0], out[1], out[2], 255);
}

void PixelInvertAlphaMask(TBGRAColor* destination, TBGRAColor source)
{
    const uint32_t da = ColorAlpha(*destination);
    const uint32_t sa = ColorAlpha(source);
    if (da == 255)
        SetAlpha(destination, 255 - sa);
    else if (da > 0 && sa > 0)
        SetAlpha(destination, (255 - sa) * da / 255);
}

void MaskPixelAlpha(TBGRAColor* destination, TBGRAColor source)
{
    const uint32_t sa = ColorAlpha(source);
    if (sa == 0)
        *destination = 0;
    else
        SetAlpha(destination, std::min<uint32_t>(ColorAlpha(*destination), sa));
}

void PixelCopyAlphaMask(TBGRAColor* destination, TBGRAColor source)
{
    const uint32_t da = ColorAlpha(*destination);
    const uint32_t sa = ColorAlpha(source);
    if (da == 0)
        return;
    // The special cases only save the division and agree with the general quotient, such as 128 ×
    // 64 / 255 = 32.
    if (da == 255)
        SetAlpha(destination, sa);
    else if (sa == 0)
        SetAlpha(destination, 0);
    else if (sa != 255)
        SetAlpha(destination, da * sa / 255);
}

void PixelTint(TBGRAColor* destination, TBGRAColor source)
{
    const uint32_t sa = ColorAlpha(source);
    if (sa == 255)
        return;
    if (sa == 0) {
        *destination = 0;
        return;
    }
    BlendPixel(destination, WithAlpha(ImageTintColor, sa));
    // The final alpha comes last because the blend both reads and rewrites the destination's
    // alpha.
    SetAlpha(destination, ColorByte(source, 1));
}

void SetPixelAlpha(TBGRAColor* destination, TBGRAColor source)
{
    SetAlpha(destination, ColorAlpha(source));
}

void AddToPixel(TBGRAColor* destination, int32_t value)
{
    const TBGRAColor d = *destination;
    *destination = MakeColor(ClampByte(ColorByte(d, 0) + value), ClampByte(ColorByte(d, 1) + value),
                             ClampByte(ColorByte(d, 2) + value), ColorAlpha(d));
}

TPixelOp PixelOpOfMode(int32_t mode)
{
    switch (mode) {
    case 1:
        return BlendPixel;
    case 2:
        return OpaqueBlendPixel;
    case 3:
        return InvertPixel;
    case 4:
        return PixelLighten;
    case 5:
        return PixelInvertAlphaMask;
    case 6:
        return MaskPixelAlpha;
    case 7:
        return PixelCopyAlphaMask;
    case 8:
        return PixelTint;
    // Numbers outside 1..8 also end here, so test the result for nil before calling it.
    default:
        return nullptr;
    }
}
