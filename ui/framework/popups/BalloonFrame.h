// The frame of a popup with a balloon arrow: the frame image stretched over
// the window less the room kept for the arrow, and the arrow image of that
// side pointing out of it.
#pragma once

#include "base/core/GeometryUtil.h"

#include <cstdint>

class TImage;

// The arrow images by the side of the window they sit on; nil when the skin
// has none.
struct TBalloonArrowImages
{
    TImage* Left = nullptr;
    TImage* Top = nullptr;
    TImage* Right = nullptr;
    TImage* Bottom = nullptr;
};

// Draws the frame (its fixed borders frameMargins) and the arrow into the
// buffer. With balloon margins all 0 the frame covers the whole buffer.
// Otherwise the arrow goes on the first side (left, top, right, bottom)
// whose margin is above 0, centred on arrowPosition along that edge, and
// frame and arrow are blended over the buffer; with no margin above 0 it
// raises "Unsupported BalloonArrowRect" and the buffer is left alone.
void DrawBalloonFrame(TImage& buffer, const TImage* frame, const TRect& frameMargins,
                      const TRect& balloonMargins, int32_t arrowPosition, const TBalloonArrowImages& arrows);
