/*
 * Surrounds the visible pixels of an image with a soft halo in one colour. CreateGlowImage builds
 * a weight table once with MakeGlowKernel, then sums weight times source alpha around each
 * destination pixel and scales the sum to the halo's alpha. BlendColorOver finally lays the source
 * pixel over that halo. The work is done in integers, and no state is kept between calls.
 */
#include "ui/gfx/images/ImageEffects.h"

#include <algorithm>
#include <cmath>

namespace {

// Source pixels this transparent or more add nothing to the halo.
constexpr uint32_t kGlowAlphaFloor = 50;

} // namespace

// Weights fall with distance from the centre; for radius 4 they are 288 at the centre, 160 four
// pixels along an axis and 0 at the far corner. The table holds one quadrant, so it is indexed by
// absolute distances.
TGlowKernel MakeGlowKernel(int32_t radius)
{
    TGlowKernel k;
    k.Radius = std::max(radius, 1);
    const int32_t n = k.Radius + 1;
    k.Weights.assign(static_cast<size_t>(n) * n, 0);
    for (int32_t dy = 0; dy < n; ++dy)
        for (int32_t dx = 0; dx < n; ++dx) {
            const float d =
                static_cast<float>((k.Radius + 1) - std::sqrt(static_cast<long double>(dx * dx + dy * dy)));
            const int32_t w = d > 0 ? static_cast<int32_t>(std::lrint((d / k.Radius * 0.5 + 0.5) * 256)) : 0;
            k.Weights[static_cast<size_t>(dy * n + dx)] = w;
            k.Sum += w;
        }
    k.Norm = std::llrint(static_cast<long double>(k.Sum) * 255 * 1.8L) / 16;
    return k;
}

TBGRAColor BlendColorOver(TBGRAColor top, TBGRAColor bottom)
{
    const uint32_t ta = ColorAlpha(top);
    const uint32_t ba = ColorAlpha(bottom);
    if ((ta == 0 && ba == 0) || ta == 255)
        return top;
    // The result's alpha is at least ta and, after the return above, never zero, so neither the
    // subtraction nor the division can go wrong. Alphas 128 over 100 give 178, with colour shares
    // of 128 and 50.
    const uint32_t d = std::min<uint32_t>(std::max(ta, ba) + std::min(ta, ba) / 2, 255);
    uint32_t c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = (ColorByte(bottom, i) * (d - ta) + ColorByte(top, i) * ta) / d;
    return MakeColor(c[0], c[1], c[2], d);
}

bool CreateGlowImage(const TImage* source, TImage* destination, TPoint offset, int32_t radius,
                     TBGRAColor colour)
{
    const TGlowKernel k = MakeGlowKernel(radius);
    const int32_t r = k.Radius;
    const int32_t sw = source->Width();
    const int32_t sh = source->Height();
    const uint32_t colourAlpha = ColorAlpha(colour);
    const uint32_t norm = static_cast<uint32_t>(std::max<int64_t>(k.Norm, 1));
    for (int32_t y = 0; y < destination->Height(); ++y) {
        TBGRAColor* out = destination->RowAddress(y);
        const int32_t sy = y - offset.Y;
        // The window is cut to the source. Far outside it the loops do not run, and the pixel
        // becomes the halo colour with alpha 0.
        const int32_t py0 = std::max(sy - r, 0);
        const int32_t py1 = std::min(sy + r, sh - 1);
        for (int32_t x = 0; x < destination->Width(); ++x) {
            const int32_t sx = x - offset.X;
            const int32_t px0 = std::max(sx - r, 0);
            const int32_t px1 = std::min(sx + r, sw - 1);
            uint32_t sum = 0;
            for (int32_t py = py0; py <= py1; ++py) {
                const TBGRAColor* row = source->RowAddress(py);
                const int32_t dy = std::abs(py - sy);
                for (int32_t px = px0; px <= px1; ++px) {
                    const uint32_t a = ColorAlpha(row[px]);
                    if (a > kGlowAlphaFloor)
                        sum += static_cast<uint32_t>(k.At(std::abs(px - sx), dy)) * a;
                }
            }
            // Norm already contains the division by 16. For radius 1 it is 31527, so under a lone
            // opaque pixel an opaque colour gives 255 * 6120 / 31527 = 49.
            const uint32_t haloAlpha = std::min<uint32_t>(colourAlpha * (sum / 16) / norm, 255);
            const TBGRAColor halo = WithAlpha(colour, haloAlpha);
            // Faint source pixels, alpha 1 to 50, add nothing to the halo but are still drawn
            // here.
            if (sx >= 0 && sy >= 0 && sx < sw && sy < sh && ColorAlpha(source->GetPixel(sx, sy)) != 0)
                out[x] = BlendColorOver(source->GetPixel(sx, sy), halo);
            else
                out[x] = halo;
        }
    }
    return true;
}
