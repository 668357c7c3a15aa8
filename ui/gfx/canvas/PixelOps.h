// The program's pixel type, its named colours, the straight-alpha "over"
// blend and the per-pixel operations that image drawing applies.
//
// A TBGRAColor is one pixel: bytes B, G, R, A in memory, read as the
// little-endian number 0xAARRGGBB. Alpha is straight (colour bytes are not
// multiplied by it); 0 is transparent, 255 opaque.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/StraightAlphaOver.h"

#include <vector>

using TBGRAColor = uint32_t;
using TColorDynArray = std::vector<TBGRAColor>;

constexpr TBGRAColor kColorTransparent = 0;
constexpr TBGRAColor kColorBlack = 0xFF000000;
constexpr TBGRAColor kColorRed = 0xFFFF0000;
constexpr TBGRAColor kColorGreen = 0xFF00FF00;
constexpr TBGRAColor kColorBlue = 0xFF0000FF;
constexpr TBGRAColor kColorYellow = 0xFFFFFF00;
constexpr TBGRAColor kColorWhite = 0xFFFFFFFF;
constexpr TBGRAColor kColorGrey = 0xFF808080;
constexpr TBGRAColor kColorSilver = 0xFFC0C0C0;
constexpr TBGRAColor kColorPurple = 0xFF800080;
constexpr TBGRAColor kColorOrange = 0xFFF49C20;

constexpr uint8_t ColorAlpha(TBGRAColor c)
{
    return static_cast<uint8_t>(c >> 24);
}
constexpr uint8_t ColorByte(TBGRAColor c, int index)
{
    return static_cast<uint8_t>(c >> (index * 8));
}
constexpr TBGRAColor MakeColor(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return b | (g << 8) | (r << 16) | (a << 24);
}
constexpr TBGRAColor WithAlpha(TBGRAColor c, uint32_t alpha)
{
    return (c & 0x00FFFFFF) | (alpha << 24);
}

// Pixel operations: change the destination pixel in place from a source
// colour. The two wider forms receive a user pointer, and the destination's
// x and y.
using TPixelOp = void (*)(TBGRAColor* destination, TBGRAColor source);
using TPixelOpUser = void (*)(TBGRAColor* destination, TBGRAColor source, void* user);
using TPixelOpXY = void (*)(TBGRAColor* destination, TBGRAColor source, int32_t x, int32_t y, void* user);

// x div 255 for 0 <= x <= 65534 (every product of two bytes), without a
// division.
constexpr uint32_t DivBy255(uint32_t x)
{
    return (x + 1 + (x >> 8)) >> 8;
}

// Draws colour over the destination with straight alpha, in exact integer
// steps (alpha 255 or an empty destination replace it; alpha 0 does
// nothing): StraightOverPixel, which the drawing library shares.
inline void BlendPixelInline(TBGRAColor* destination, TBGRAColor colour)
{
    *destination = StraightOverPixel(*destination, colour);
}
void BlendPixel(TBGRAColor* destination, TBGRAColor colour);
// Scales the colour's alpha by opacity (0..255), then BlendPixel.
void BlendPixelOpacity(TBGRAColor* destination, TBGRAColor colour, uint8_t opacity);

// Destination alpha := 255, then BlendPixel.
void OpaqueBlendPixel(TBGRAColor* destination, TBGRAColor source);
// An opaque source inverts the destination's colour bytes; others do nothing.
void InvertPixel(TBGRAColor* destination, TBGRAColor source);
// Destination opaque; each colour byte := low byte of 2 × D − S.
void PixelLighten(TBGRAColor* destination, TBGRAColor source);
// Cuts the source's alpha out of the destination's.
void PixelInvertAlphaMask(TBGRAColor* destination, TBGRAColor source);
// A transparent source clears the destination; otherwise alpha := min.
void MaskPixelAlpha(TBGRAColor* destination, TBGRAColor source);
// Multiplies the destination's alpha by the source's.
void PixelCopyAlphaMask(TBGRAColor* destination, TBGRAColor source);
// Blends ImageTintColor with the source's alpha, then alpha := source green.
void PixelTint(TBGRAColor* destination, TBGRAColor source);
// Destination alpha := source alpha.
void SetPixelAlpha(TBGRAColor* destination, TBGRAColor source);
// Each colour byte += value, clamped to 0..255.
void AddToPixel(TBGRAColor* destination, int32_t value);
// The premultiplied form of one straight-alpha pixel: each colour byte ×
// alpha div 255.
constexpr TBGRAColor PremultiplyPixel(TBGRAColor colour)
{
    const uint32_t a = colour >> 24;
    if (a == 0)
        return 0;
    if (a == 255)
        return colour;
    return DivBy255((colour & 0xFF) * a) | DivBy255(((colour >> 8) & 0xFF) * a) << 8 |
           DivBy255(((colour >> 16) & 0xFF) * a) << 16 | a << 24;
}

// The colour PixelTint blends (mode 8 of DrawImageMode); set before drawing.
extern TBGRAColor ImageTintColor;

// The operation of a DrawImageMode number (1..8), nil for a plain copy.
TPixelOp PixelOpOfMode(int32_t mode);
