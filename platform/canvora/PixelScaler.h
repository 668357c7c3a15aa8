// Resampling of one pixmap into another (CanvoraPixmapScalePixels) and the
// sampling objects that choose the filter.
#pragma once

#include "interfaces/canvora/CanvoraApi.h"

struct CanvoraSamplingOptions
{
    enum TKind { skNearest, skLinear, skCubic };
    TKind Kind = skNearest;
    // When shrinking, every source pixel counts (what a mipmap gives):
    // linear sampling averages the area each result pixel covers, cubic
    // sampling widens its filter to the scale. Plain linear sampling without
    // a mipmap mode keeps its two taps.
    bool Widen = false;
    // Cubic coefficients (Mitchell-Netravali B and C).
    float B = 1.0f / 3.0f;
    float C = 1.0f / 3.0f;
};

CanvoraSamplingOptions* CreateNormalSampling(int32_t filter, int32_t mipmap);
CanvoraSamplingOptions* CreateCubicSampling(int32_t kind);

// Answers False for a nil or unusable descriptor (no pixels, a side outside
// 1 .. kCanvoraMaxSide, an unknown format code) or a nil sampling object.
bool ScalePixels(const CanvoraPixmap* src, const CanvoraPixmap* dst, const CanvoraSamplingOptions* sampling);
