// The glow (soft shadow) around an icon: a halo in one colour whose opacity
// grows with the visible source pixels nearby, with the source drawn over it.
#pragma once

#include "ui/gfx/images/Images.h"

#include <vector>

// The weights of a glow of radius r: (r + 1)² entries, row dy, column dx.
struct TGlowKernel
{
    int32_t Radius = 0;
    std::vector<int32_t> Weights;
    int64_t Sum = 0;
    int64_t Norm = 0;
    int32_t At(int32_t dx, int32_t dy) const { return Weights[static_cast<size_t>(dy * (Radius + 1) + dx)]; }
};
TGlowKernel MakeGlowKernel(int32_t radius);

// Fills every pixel of destination (sized by the caller) with the glow of
// source placed at offset; radius at least 1. Clip and mirroring are not
// used. Answers True.
bool CreateGlowImage(const TImage* source, TImage* destination, TPoint offset, int32_t radius,
                     TBGRAColor colour);

// Top over bottom with this unit's blend: the result's alpha is the larger
// alpha plus half the smaller.
TBGRAColor BlendColorOver(TBGRAColor top, TBGRAColor bottom);
