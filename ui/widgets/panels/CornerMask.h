// The rounded-corner mask of a dialog form. The corner image (`CornersSpecImage`) is a copy
// of the frame image in which each corner square says, per pixel, what
// happens to the window pixel under it when it is drawn with the tint pixel
// operation (mode 8): opaque white keeps the pixel, transparent clears it,
// anything else blends the mask colour over it at the corner pixel's alpha
// and gives it the corner pixel's green as its alpha.
#pragma once

#include "ui/gfx/canvas/PixelOps.h"

#include <cstdint>

class TImage;

// The side of the corner squares in design units.
constexpr int32_t kCornerMaskDesignSize = 10;

// Rewrites one corner pixel P against the reference pixel R (the colour at
// the inner corner of its square) for the mask colour.
TBGRAColor CornerSpecPixel(TBGRAColor pixel, TBGRAColor reference, TBGRAColor maskColor);

// Rewrites the four corner squares (size + 1 pixels a side) of the image
// in place. A mask colour with alpha 0 leaves the image as it is; a corner
// whose square or reference pixel lies outside the image is left alone.
void BuildCornerSpec(TImage* image, int32_t size, TBGRAColor maskColor);
