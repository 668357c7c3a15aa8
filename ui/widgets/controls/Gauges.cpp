/*
 * Draws a progress bar from skin images; the animated variant adds a shine driven by the process
 * clock. The setters store values and invalidate, and both Draw methods then ask GetFillWidth how
 * much of GetInnerRect is filled. Tick never draws: it compares CurrentFrame with LastFrame and
 * requests a repaint, and the Draw that follows moves LastFrame and FrameOffset on through
 * AdvanceFrame. An element-only repaint first puts back background pixels that an earlier full
 * paint saved. Without a buffer or a skin of the expected class nothing is drawn.
 */
#include "ui/widgets/controls/Gauges.h"

#include "base/time/ProcessClock.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/skins/ScaledSkinValues.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/panels/ClipRestore.h"
#include "ui/widgets/panels/ImageMasks.h"

#include <algorithm>
#include <cmath>

namespace {

TPoint Margins1(const TRect& m)
{
    return TPoint{m.Left, m.Top};
}

TPoint Margins2(const TRect& m)
{
    return TPoint{m.Right, m.Bottom};
}

} // namespace

// ---------------------------------------------------------------- gauge

TGaugeSkin* TGauge::GaugeSkin()
{
    // Null when there is no skin or it is of another class, so callers have to test the result.
    return dynamic_cast<TGaugeSkin*>(Skin);
}

TSkinClass TGauge::GetSkinClass()
{
    return TSkinClass::Of<TGaugeSkin>();
}

TIntf<IElementAutomation> TGauge::GetAutomation()
{
    return NewIntf<TGaugeAutomation>(this);
}

void TGauge::SetMin(double value)
{
    if (value == Min)
        return;
    Min = value;
    Invalidate();
}

void TGauge::SetMax(double value)
{
    if (value == Max)
        return;
    Max = value;
    Invalidate();
}

void TGauge::SetPosition(double value)
{
    // With both bounds at their initial 0, a position of 50 is stored as 0, so the range has to be
    // set first. If Min is above Max, Max wins: for Min 10 and Max 5, a value of 0 becomes 10 and
    // then 5.
    if (value < Min)
        value = Min;
    if (value > Max)
        value = Max;
    if (value == Position)
        return;
    Position = value;
    if (IsShowing())
        Invalidate();
}

TRect TGauge::GetInnerRect()
{
    TRect r = Bounds;
    // The margins are scaled for the owning form before use; without a gauge skin the bar fills
    // the whole bounds.
    if (TGaugeSkin* skin = GaugeSkin())
        DeflateRectByMargins(r, ScaledRect(OwnerForm, skin->ProgressMargins));
    return r;
}

int32_t TGauge::GetFillWidth()
{
    // Written so that NaN in any of the values fails the test.
    if (!(Max > Min))
        return 0;
    const TRect inner = GetInnerRect();
    // An inner width of 200 with Min 0, Max 100 and Position 25 gives 50. A NaN position makes w
    // NaN, which fails the next test and ends as 0.
    const double w = static_cast<double>(RectWidth(inner)) * (Position - Min) / (Max - Min);
    // A position outside the range (a bound moved past it) can ask for any
    // width; the drawing never needs more than the int32 range.
    if (!(w > -2.0e9))
        return w < 0 ? -2000000000 : 0;
    if (w > 2.0e9)
        return 2000000000;
    return static_cast<int32_t>(std::nearbyint(w));
}

void TGauge::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TGaugeSkin* skin = GaugeSkin();
    if (!buffer || !skin)
        return;
    if (TImage* background = ScaledImage(OwnerForm, skin->BackgroundImage)) {
        const TRect m = ScaledRect(OwnerForm, skin->BackgroundImageMargins);
        buffer->DrawNineAt(Bounds, Margins1(m), Margins2(m), background, false);
    }
    const int32_t w = GetFillWidth();
    if (w <= 0)
        return;
    const TRect inner = GetInnerRect();
    // The progress image is laid out over the whole inner area and the clip cuts it at the fill,
    // so the image does not stretch as the position grows and its right end shows only when the
    // bar is full.
    const TRect saved = buffer->SetClipRect(TRect{inner.Left, inner.Top, inner.Left + w, inner.Bottom});
    TClipRestore restore(buffer, saved);
    if (TImage* progress = ScaledImage(OwnerForm, skin->ProgressImage)) {
        const TRect m = ScaledRect(OwnerForm, skin->ProgressImageMargins);
        buffer->DrawNineAt(inner, Margins1(m), Margins2(m), progress, false);
    }
}

void TGauge::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    // The click fires on the press, not on the release, and only for the left button inside the
    // element.
    if (button == mbLeft && HitTest(point))
        DoClick();
}

void TGauge::DoClick()
{
    if (OnClick)
        OnClick(this);
}

// ---------------------------------------------------------------- animated gauge

TAnimatedGaugeSkin* TAnimatedGauge::AnimatedSkin()
{
    return dynamic_cast<TAnimatedGaugeSkin*>(Skin);
}

TSkinClass TAnimatedGauge::GetSkinClass()
{
    return TSkinClass::Of<TAnimatedGaugeSkin>();
}

void TAnimatedGauge::AfterConstruction()
{
    TGauge::AfterConstruction();
    // Draw uses this image without a null test, so it has to exist before the first paint. It
    // starts at 0 by 0 and SaveOrRestoreBackground gives it the gauge's size.
    SavedBackground = New<TImage>(0, 0, u"BackgroundImage", 0);
    // A frame interval or step below 1 would divide by zero: such a skin
    // never ticks.
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    if (skin && ScaledImage(OwnerForm, skin->ShineMaskImage) && CanAnimate())
        StartTicking();
}

void TAnimatedGauge::BeforeDestruction()
{
    ShineMask.reset();
    SavedBackground.reset();
    TGauge::BeforeDestruction();
}

TVisualElement* TAnimatedGauge::GetTickRepaintElement()
{
    return this;
}

bool TAnimatedGauge::CanAnimate()
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    // The step is tested after scaling, because a small step can scale down to 0 and
    // GetShineFrameCount divides by the scaled value.
    return skin && GetFrameInterval() > 0 && ScaledSize(OwnerForm, skin->ShineStep) > 0;
}

int32_t TAnimatedGauge::GetFrameInterval()
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    return skin && skin->FrameInterval > 0 ? skin->FrameInterval : 0;
}

uint32_t TAnimatedGauge::CurrentFrame()
{
    const int32_t interval = GetFrameInterval();
    // Returning LastFrame makes the elapsed count zero: Tick sees no new frame and AdvanceFrame
    // keeps its offset.
    if (interval <= 0)
        return LastFrame;
    // The clock is cut to 32 bits, so the frame number falls back to 0 after 2^32 ms, about 49.7
    // days.
    return static_cast<uint32_t>(ProcessClockMs()) / static_cast<uint32_t>(interval);
}

uint32_t TAnimatedGauge::AdvanceFrame(int64_t frameCount)
{
    const uint32_t frame = CurrentFrame();
    // Elapsed frames are added to the old offset, so late paints skip frames and the speed stays
    // the same. With LastFrame 100, FrameOffset 5 and frame 102 the offset is 7; in a pass of 7
    // frames that restarts at 0. A backward jump of the clock wraps to a huge unsigned value,
    // which normally restarts the pass too.
    uint32_t offset = frame - LastFrame + FrameOffset;
    if (static_cast<int64_t>(offset) >= frameCount)
        offset = 0;
    FrameOffset = offset;
    LastFrame = frame;
    return offset;
}

int64_t TAnimatedGauge::GetShineFrameCount(int32_t fillWidth)
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    if (!skin)
        return 0;
    const int64_t step = ScaledSize(OwnerForm, skin->ShineStep);
    if (step < 1)
        return 0;
    // The pass covers the lead-in, the fill and the lead-out: 20 + 100 + 30 with a step of 10
    // gives 15 frames, numbered 0 to 14. The sum is 64-bit so that a very wide fill cannot
    // overflow it.
    const int64_t span = static_cast<int64_t>(ScaledSize(OwnerForm, skin->ShineLeadIn)) + fillWidth +
                         ScaledSize(OwnerForm, skin->ShineLeadOut);
    return span / step;
}

TImage* TAnimatedGauge::GetShineMask()
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    TImage* shine = skin ? ScaledImage(OwnerForm, skin->ShineImage) : nullptr;
    if (!shine)
        return nullptr;
    if (!ShineMask) {
        ShineMask = New<TImage>(0, 0, u"IAnimBack", 0);
        // The conversion works on a copy, so the image obtained from the skin keeps its colours.
        ShineMask->CopyFrom(shine);
        LuminanceToAlphaMask(ShineMask.get());
    }
    return ShineMask.get();
}

void TAnimatedGauge::Tick()
{
    if (!Animated || !IsShowing() || !CanAnimate())
        return;
    // Ticks may come faster than frames; only a changed frame number is worth a repaint.
    if (CurrentFrame() == LastFrame)
        return;
    // A descendant may name another element here, or return null to have the whole form repainted.
    if (TVisualElement* element = GetTickRepaintElement())
        element->RequestRepaint(kRepaintElement);
    else if (OwnerForm)
        OwnerForm->Invalidate();
}

void TAnimatedGauge::SaveOrRestoreBackground(TImage* buffer)
{
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    if (SavedBackground->Width() != w || SavedBackground->Height() != h)
        SavedBackground->SetSize(w, h);
    // In a partial paint the buffer still holds the last frame of this gauge. The saved pixels are
    // valid only if a full paint at the same size came before.
    if (Host()->GetPartialPaint()) {
        // The previous frame disappears under the pixels that were there.
        buffer->DrawImage(TPoint{Bounds.Left, Bounds.Top}, SavedBackground.get());
        return;
    }
    // A mirrored gauge is drawn at the mirror image of its bounds.
    int32_t left = Bounds.Left;
    // In a form 800 wide, bounds from 100 to 300 are read from 500 to 700.
    if (Host()->GetRightToLeft() && IsMirrored())
        left = Host()->GetFormWidth() - Bounds.Right;
    SavedBackground->CropFrom(buffer, TRect{left, Bounds.Top, left + w, Bounds.Top + h});
}

void TAnimatedGauge::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    if (!buffer || !skin)
        return;
    // This has to come before any drawing: in a full paint the buffer still shows what lies under
    // the gauge, and a later copy would contain the gauge itself.
    SaveOrRestoreBackground(buffer);

    const TRect saved = buffer->ClipRect();
    TClipRestore restore(buffer, saved);
    if (TImage* background = ScaledImage(OwnerForm, skin->BackgroundImage)) {
        const TRect m = ScaledRect(OwnerForm, skin->BackgroundImageMargins);
        buffer->DrawNineAt(Bounds, Margins1(m), Margins2(m), background, false);
    }
    // The fill stays empty when the range is empty, and DrawShine still receives it.
    TRect fill{0, 0, 0, 0};
    if (Max > Min) {
        const TRect inner = GetInnerRect();
        fill = TRect{inner.Left, inner.Top, inner.Left + GetFillWidth(), inner.Bottom};
        DrawProgress(buffer, inner, fill, saved);
    }
    if (Animated && ScaledImage(OwnerForm, skin->ShineImage))
        DrawShine(buffer, fill);
}

void TAnimatedGauge::DrawProgress(TImage* buffer, const TRect& inner, const TRect& fill,
                                  const TRect& savedClip)
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    TImage* progress = ScaledImage(OwnerForm, skin->ProgressImage);
    if (!progress)
        return;
    buffer->SetClipRect(fill);
    const TRect m = ScaledRect(OwnerForm, skin->ProgressImageMargins);
    // Never narrower than both end caps, so that a short bar keeps its
    // rounded ends; the clip cuts it to the fill.
    const int32_t width = std::max(RectWidth(fill), m.Left + m.Right);
    // With end caps of 8 pixels each and a fill of 5, the image is drawn 16 wide and the clip
    // shows its first 5 pixels.
    const TPoint at{inner.Left, inner.Top};
    const TPoint size{width, RectHeight(inner)};
    if (ScaledImage(OwnerForm, skin->ShineMaskImage)) {
        const TRect mm = ScaledRect(OwnerForm, skin->ProgressMaskMargins);
        buffer->DrawNineMasked(at, size, Margins1(m), Margins2(m), progress,
                               ScaledImage(OwnerForm, skin->ProgressMaskImage), Bounds, Margins1(mm),
                               Margins2(mm), 0);
    } else {
        buffer->DrawNineAt(TRect{at.X, at.Y, at.X + size.X, at.Y + size.Y}, Margins1(m), Margins2(m),
                           progress, false);
    }
    // Ends the clip to the fill, so that the shine can start from the caller's clip.
    buffer->SetClipToRect(savedClip);
}

void TAnimatedGauge::DrawShine(TImage* buffer, const TRect& fill)
{
    TAnimatedGaugeSkin* skin = AnimatedSkin();
    const int64_t frames = GetShineFrameCount(RectWidth(fill));
    TImage* shine = GetShineMask();
    TImage* progress = ScaledImage(OwnerForm, skin->ProgressImage);
    // Without a usable step there is no shine.
    if (frames <= 0 || !shine || !progress)
        return;
    const int32_t step = ScaledSize(OwnerForm, skin->ShineStep);
    // Called once per paint: it records the current frame in LastFrame, which keeps Tick quiet
    // until the next one.
    const int64_t k = AdvanceFrame(frames);
    TRect a = fill;
    // Frame 0 starts a lead-in's width before the fill. With a lead-in of 20 and a step of 10,
    // frame 3 puts the shine 10 pixels inside it.
    a.Left = static_cast<int32_t>(fill.Left + k * step - ScaledSize(OwnerForm, skin->ShineLeadIn));
    a.Right = a.Left + shine->Width();
    buffer->SetClipRect(Bounds);

    const TRect pm = ScaledRect(OwnerForm, skin->ProgressImageMargins);
    const TPoint zero{0, 0};
    const TPoint at{a.Left, a.Top};
    const TPoint size{RectWidth(a), RectHeight(a)};
    TImage* shineMask = ScaledImage(OwnerForm, skin->ShineMaskImage);
    if (!shineMask) {
        // The progress image, laid over the fill, serves as the mask, so the shine shows only
        // where the bar has pixels.
        buffer->DrawNineMasked(at, size, zero, zero, shine, progress, fill, Margins1(pm), Margins2(pm), 0);
        return;
    }
    // An empty fill cannot give an image size. The frame has already advanced, so the pass goes on
    // meanwhile.
    if (RectWidth(fill) <= 0 || RectHeight(fill) <= 0)
        return;
    // The bar's shape cut by the shine mask, in the fill's coordinates.
    TOwned<TImage> shape = New<TImage>(RectWidth(fill), RectHeight(fill), u"GaugeShineShape", 0);
    const TRect sm = ScaledRect(OwnerForm, skin->ShineMaskMargins);
    TRect maskRect = Bounds;
    // The shape's origin is the fill's corner. Bounds starting at 100 and a fill starting at 104
    // put the mask at -4.
    OffsetRect(maskRect, -fill.Left, -fill.Top);
    shape->DrawNineMasked(zero, TPoint{shape->Width(), shape->Height()}, Margins1(pm), Margins2(pm), progress,
                          shineMask, maskRect, Margins1(sm), Margins2(sm), 0);
    // The shape already has the fill's exact size, so it is used with zero margins, and it is
    // freed on return.
    buffer->DrawNineMasked(at, size, zero, zero, shine, shape.get(), fill, zero, zero, 0);
}
