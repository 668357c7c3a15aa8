/*
 * Composes a popup's frame and arrow on a transparent image and blends the result over the buffer
 * in one step. The side is chosen and its arrow placed before anything is drawn, so the exception
 * leaves the buffer untouched.
 */
#include "ui/framework/popups/BalloonFrame.h"

#include "base/core/Exceptions.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"

void DrawBalloonFrame(TImage& buffer, const TImage* frame, const TRect& frameMargins,
                      const TRect& balloonMargins, int32_t arrowPosition, const TBalloonArrowImages& arrows)
{
    const TPoint margins1{frameMargins.Left, frameMargins.Top};
    const TPoint margins2{frameMargins.Right, frameMargins.Bottom};
    if (balloonMargins == TRect{}) {
        buffer.DrawScaledRows(frame, margins1, margins2);
        return;
    }
    const int32_t w = buffer.Width();
    const int32_t h = buffer.Height();
    const TRect& m = balloonMargins;
    const TImage* arrow = nullptr;
    TPoint at;
    auto size = [](const TImage* image) {
        return image ? TPoint{image->Width(), image->Height()} : TPoint{};
    };
    if (m.Left > 0) {
        arrow = arrows.Left;
        // Integer division puts an arrow 15 high at position 50 on y = 50 - 7 = 43.
        at = TPoint{0, arrowPosition - size(arrow).Y / 2};
    } else if (m.Top > 0) {
        arrow = arrows.Top;
        at = TPoint{arrowPosition - size(arrow).X / 2, 0};
    } else if (m.Right > 0) {
        arrow = arrows.Right;
        at = TPoint{w - size(arrow).X, arrowPosition - size(arrow).Y / 2};
    } else if (m.Bottom > 0) {
        arrow = arrows.Bottom;
        at = TPoint{arrowPosition - size(arrow).X / 2, h - size(arrow).Y};
    } else {
        // Reached only when some margin is negative and none is positive, since all zeros returned
        // above.
        throw Exception("Unsupported BalloonArrowRect");
    }
    TOwned<TImage> composed = New<TImage>(w, h, u"balloon", 0);
    composed->Fill(0);
    TRect frameRect{0, 0, w, h};
    // With a top margin of 10, a 200 by 100 buffer leaves a frame of 200 by 90 placed at (0, 10).
    // Margins that leave no room skip the frame, and only the arrow step follows.
    DeflateRectByMargins(frameRect, m);
    if (!IsRectEmpty(frameRect)) {
        // The frame is stretched at its own size, then placed.
        TOwned<TImage> framed = New<TImage>(RectWidth(frameRect), RectHeight(frameRect), u"balloon frame", 0);
        framed->Fill(0);
        framed->DrawScaledRows(frame, margins1, margins2);
        composed->DrawImage(TPoint{frameRect.Left, frameRect.Top}, framed.get());
    }
    composed->DrawImageOp(at, arrow, BlendPixel);
    buffer.DrawImageOp(TPoint{0, 0}, composed.get(), BlendPixel);
}
