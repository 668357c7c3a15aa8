// The straight-alpha "over" blend of the program's pixels, one pixel at a
// time, shared by the program's pixel loops and the drawing library so that
// both give the same bytes; the row routines are in StraightAlphaOverRows.h
// (kept apart: the vector intrinsics' headers are large, and most users of
// this one blend a pixel at a time).
//
// A pixel is one 32-bit word 0xAARRGGBB (bytes B, G, R, A in memory) with
// straight alpha. StraightOverPixel is the formula. Header only, no state:
// callable from any thread on pixels the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

// Reciprocals for dividing by 1..255: n div d = (n × kOverReciprocals[d])
// shr 24 for every n below 65536 (each is 2^24 div d rounded up, so the
// error n × (m × d − 2^24) stays below 2^24).
struct TOverReciprocals
{
    uint32_t Values[256];
    constexpr TOverReciprocals() : Values()
    {
        for (uint32_t d = 1; d < 256; ++d)
            Values[d] = ((1u << 24) + d - 1) / d;
    }
};
inline constexpr TOverReciprocals kOverReciprocals;

// Colour over destination, in exact integer steps: alpha 255 or an empty
// destination give the colour, alpha 0 the destination. Otherwise weights
// are the alphas scaled to 256 (a + a shr 7), the result alpha is
// min(255, da × (256 − wa) shr 8 + wa) and each colour byte
// (s × wa + (d × (256 − wa) shr 8) × wd) div that alpha, at most 255.
inline uint32_t StraightOverPixel(uint32_t destination, uint32_t colour)
{
    const uint32_t sa = colour >> 24;
    const uint32_t da = destination >> 24;
    if (sa == 255 || da == 0)
        return colour;
    if (sa == 0)
        return destination;
    const uint32_t wa = sa + (sa >> 7);
    const uint32_t wd = da + (da >> 7);
    const uint32_t keep = 256 - wa;
    uint32_t ra = ((da * keep) >> 8) + wa;
    if (ra > 255)
        ra = 255;
    const uint64_t m = kOverReciprocals.Values[ra];
    uint32_t out = ra << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t t = (((destination >> shift) & 0xFF) * keep) >> 8;
        const uint32_t n = ((colour >> shift) & 0xFF) * wa + t * wd;
        const uint32_t byte = (n >> 8) < ra ? static_cast<uint32_t>((n * m) >> 24) : 255;
        out |= byte << shift;
    }
    return out;
}

// The pixel of an opaque picture (whose alpha bytes do not count): colour
// alpha 0 leaves it as it is, otherwise StraightOverPixel over it taken as
// opaque, alpha 255.
inline uint32_t StraightOverOpaquePixel(uint32_t destination, uint32_t colour)
{
    if ((colour >> 24) == 0)
        return destination;
    return StraightOverPixel(destination | 0xFF000000u, colour) | 0xFF000000u;
}

// Glyph coverage: colour (straight) at coverage c (0..255) scales the
// colour's alpha to a = alpha × c div 255 rounded (c itself when alpha is
// 255). Over an opaque pixel (alpha 255, or any pixel of an opaque picture)
// each colour byte is (colour × a + pixel × (255 − a)) / 255 rounded and
// alpha 255; over an empty pixel of a picture with alpha, the colour at a;
// otherwise StraightOverPixel. a = 0 leaves the pixel.
inline uint32_t CoverageAlpha(uint32_t colourAlpha, uint32_t coverage)
{
    return colourAlpha == 255 ? coverage : (colourAlpha * coverage + 127) / 255;
}

inline uint32_t CoverageOverOpaqueRgb(uint32_t destination, uint32_t rgb, uint32_t a)
{
    const uint32_t inverse = 255 - a;
    uint32_t rb = (rgb & 0x00FF00FFu) * a + (destination & 0x00FF00FFu) * inverse + 0x00800080u;
    uint32_t g = (rgb & 0x0000FF00u) * a + (destination & 0x0000FF00u) * inverse + 0x00008000u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    g = ((g + ((g >> 8) & 0x0000FF00u)) >> 8) & 0x0000FF00u;
    return 0xFF000000u | rb | g;
}

inline uint32_t CoverageOverPixel(uint32_t destination, uint32_t colour, uint32_t coverage,
                                  bool destinationOpaque)
{
    const uint32_t a = CoverageAlpha(colour >> 24, coverage);
    const uint32_t rgb = colour & 0x00FFFFFFu;
    const uint32_t da = destination >> 24;
    if (a == 0)
        return destination;
    if (a == 255 || (!destinationOpaque && da == 0))
        return a << 24 | rgb;
    if (destinationOpaque || da == 255)
        return CoverageOverOpaqueRgb(destination, rgb, a);
    return StraightOverPixel(destination, a << 24 | rgb);
}
