// The one-pixel border ring of a form's back buffer: the top row, the bottom
// row and (for heights of 3 or more) the first and last column of the rows
// between. The ring is kept in the border colour without blending it twice:
// before painting, opaque ring pixels are marked (alpha 1); after painting,
// pixels still marked were not repainted and get their alpha back, while
// pixels that are opaque again were repainted and get the colour blended
// over them.
#pragma once

#include "ui/gfx/canvas/PixelOps.h"

class TImage;

// The marker alpha of a ring pixel waiting to be repainted.
constexpr uint8_t kRingMarkAlpha = 1;

void ClearFrameBorderRing(TImage* buffer);
void DrawFrameBorderRing(TImage* buffer, TBGRAColor color);
