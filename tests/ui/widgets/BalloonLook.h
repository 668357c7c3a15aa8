// What a user sees of a shown advice balloon: it is painted into its back
// buffer without an error line, it is at least as wide as its text, its body
// is opaque and its text is drawn in the balloon's text colour.
#pragma once

#include "tests/ui/gfx/ImageTestSupport.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/dialogs/AdviceForm.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qs_test {

inline void ExpectVisibleBalloon(TAdviceForm* advice)
{
    ASSERT_NE(advice, nullptr);
    TLogCapture log;
    advice->NeedsFullPaint = true;
    advice->Invalidate();
    advice->PaintBuffer();
    EXPECT_FALSE(log.Contains("Unsupported BalloonArrowRect"));
    for (const std::string& line : log.Lines())
        ADD_FAILURE() << "logged while painting: " << line;
    ASSERT_NE(advice->Buffer, nullptr);
    const TImage& buffer = *advice->Buffer;
    EXPECT_GT(advice->TextSize.X, 0);
    EXPECT_GE(buffer.Width(), advice->TextSize.X);
    EXPECT_GT(buffer.Height(), advice->TextSize.Y);
    // The body (inside the arrow's side) is opaque, and some of its pixels
    // are near the text colour: the text is there and can be read.
    TRect body{0, 0, buffer.Width(), buffer.Height()};
    DeflateRectByMargins(body, advice->ArrowInsets);
    int32_t opaque = 0;
    int32_t textLike = 0;
    for (int32_t y = body.Top; y < body.Bottom; ++y) {
        for (int32_t x = body.Left; x < body.Right; ++x) {
            const TBGRAColor p = buffer.GetPixel(x, y);
            opaque += ColorAlpha(p) == 255;
            int32_t distance = 0;
            for (int32_t i = 0; i < 3; ++i)
                distance += std::abs(ColorByte(p, i) - ColorByte(advice->TextColor, i));
            textLike += ColorAlpha(p) == 255 && distance < 60;
        }
    }
    const int32_t area = RectWidth(body) * RectHeight(body);
    EXPECT_GT(opaque, area * 9 / 10) << "of " << area;
    EXPECT_GT(textLike, 10);
    EXPECT_NE(ColorAlpha(advice->TextColor), 0);
}

} // namespace qs_test
