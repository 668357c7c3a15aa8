/*
 * Paints a panel's background into the host's buffer: the image if set, otherwise the colour,
 * otherwise the base panel's own drawing. Centered takes precedence over StretchCached, which
 * keeps a scaled copy between draws; with neither, the image is drawn into the bounds directly.
 */
#include "ui/widgets/panels/BackPanel.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

TBackPanel::~TBackPanel() = default;

void TBackPanel::BeforeDestruction()
{
    TPanel::BeforeDestruction();
    ScaledImage.reset();
}

void TBackPanel::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer) {
        TPanel::Draw();
        return;
    }
    const TRect& r = Bounds;
    if (BackImage) {
        if (Centered) {
            // In a panel from 0 to 300 an image 100 wide starts at 100, or at 200 with AlignRight;
            // one 400 wide starts at -50 and overhangs both sides.
            const int32_t x = AlignRight ? r.Right - BackImage->Width()
                                         : r.Left + ((r.Right - r.Left) - BackImage->Width()) / 2;
            const int32_t y = r.Top + ((r.Bottom - r.Top) - BackImage->Height()) / 2;
            buffer->DrawImageOp(TPoint{x, y}, BackImage, BlendPixel);
        } else if (StretchCached) {
            if (!ScaledImage)
                ScaledImage = New<TImage>(0, 0, u"TBackPanel", 0);
            // A new copy starts at 0 by 0, so the first draw of a panel with a size scales it.
            if (ScaledImage->Width() != GetWidth() || ScaledImage->Height() != GetHeight()) {
                ScaledImage->SetSize(GetWidth(), GetHeight());
                ScaledImage->ScaleFrom(BackImage, Sampling);
            }
            if (Opaque)
                buffer->DrawImage(TPoint{r.Left, r.Top}, ScaledImage.get());
            else
                buffer->DrawImageOp(TPoint{r.Left, r.Top}, ScaledImage.get(), BlendPixel);
        } else {
            buffer->DrawImageAt(r, BackImage, Sampling, Opaque);
        }
    } else if (BackColor != 0) {
        buffer->GetCanvas()->FillRect(r, BackColor);
    } else {
        TPanel::Draw();
    }
}
