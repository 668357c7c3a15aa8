/*
 * Draws images and two animated effects into the host's back buffer; the drawing methods return
 * early when there is no host or buffer. The image elements take their picture from GetImage,
 * which prefers the element's own image to the skin's. For the effects, Start sets the opening
 * position or radius and registers with the owner form, Tick moves that state on and asks for a
 * repaint, and DrawTargetEffect paints the current state over one target, with the target's image
 * as the mask. Ticking and drawing share only fields, so a draw between two ticks repeats the same
 * picture.
 */
#include "ui/widgets/panels/ImageElements.h"

#include "base/text/Utf.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/VectorImages.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/panels/ClipRestore.h"

#include <algorithm>
#include <cmath>

namespace {

// The sampling mode of stretched raster images.
constexpr int32_t kScaledSamplingMode = 2;
// The target alpha above which each effect shows.
constexpr uint8_t kLightsThreshold = 100;
constexpr uint8_t kCirclesThreshold = 10;

// Nil for an element without a host, so callers test the result before drawing.
TImage* BackBuffer(TVisualElement* element)
{
    return element->Host() ? element->Host()->GetBuffer() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- image element

TSkinClass TImageElement::GetSkinClass()
{
    return TSkinClass::Of<TImageSkin>();
}

TIntf<IElementAutomation> TImageElement::GetAutomation()
{
    return NewIntf<TImageElementAutomation>(this);
}

void TImageElement::BeforeDestruction()
{
    if (OwnsImage)
        Free(Image);
    // Cleared even when the image belongs to someone else, so that nothing run by the inherited
    // teardown can reach a freed image through it.
    Image = nullptr;
    TVisualElement::BeforeDestruction();
}

TImage* TImageElement::GetImage()
{
    if (Image)
        return Image;
    // The cast gives nil both for no skin and for a skin of another class; either way, as without
    // a form, there is no image and Draw paints nothing.
    auto* skin = dynamic_cast<TImageSkin*>(Skin);
    return skin && OwnerForm ? OwnerForm->GetScaledImage(skin->Image) : nullptr;
}

void TImageElement::Draw()
{
    TImage* buffer = BackBuffer(this);
    TImage* image = GetImage();
    if (!buffer || !image)
        return;
    // Integer division rounds toward zero, as the centring needs.
    TPoint at{Bounds.Left, Bounds.Top};
    // The two halves are rounded separately, the image's upwards: an image 5 wide in an element 11
    // wide lands at 5 - 3 = 2, where (11 - 5) / 2 would give 3.
    if (CenterX)
        at.X = Bounds.Left + GetWidth() / 2 - (image->Width() + 1) / 2;
    if (CenterY)
        at.Y = Bounds.Top + GetHeight() / 2 - (image->Height() + 1) / 2;
    buffer->DrawImageOp(at, image, BlendPixel);
}

// ---------------------------------------------------------------- scaled image element

void TScaledImageElement::BeforeDestruction()
{
    SvgCache.reset();
    TImageElement::BeforeDestruction();
}

int32_t TScaledImageElement::GetSamplingMode()
{
    return kScaledSamplingMode;
}

void TScaledImageElement::Draw()
{
    TImage* buffer = BackBuffer(this);
    TImage* image = GetImage();
    if (!buffer || !image)
        return;
    auto* svg = dynamic_cast<TImageWithSvg*>(image);
    if (!svg) {
        buffer->DrawImageScaled(image, image->Bounds(), Bounds, GetSamplingMode(), false);
        return;
    }
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    // The rendering is kept from paint to paint and is good for one width and height; a resize
    // drops it here and the next step renders it afresh.
    if (SvgCache && (SvgCache->Width() != w || SvgCache->Height() != h))
        SvgCache.reset();
    // Each axis gets its own scale, so the aspect ratio is not kept: a 24 x 24 document in a 48 x
    // 36 element is rendered at 2.0 by 1.5. The result already has the element's size and is
    // blended unscaled below.
    if (!SvgCache) {
        SvgCache = New<TImage>(w, h, u"SvgCache", 0);
        // A document without a size cannot be scaled: the cache stays empty.
        if (svg->SvgWidth > 0 && svg->SvgHeight > 0)
            svg->RenderSvg(SvgCache.get(), TPointD{0, 0}, static_cast<float>(w) / svg->SvgWidth,
                           static_cast<float>(h) / svg->SvgHeight);
    }
    buffer->DrawImageOp(TPoint{Bounds.Left, Bounds.Top}, SvgCache.get(), BlendPixel);
}

// ---------------------------------------------------------------- hint button

void THintButton::SetAdviceText(const UnicodeString& text)
{
    // Only stored: a balloon already on screen is not touched, and the next mouse move shows the
    // new text.
    AdviceText = text;
}

void THintButton::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TButton::MouseMove(point, buttons);
    if (!AdviceText.empty())
        ShowAdviceText(AdviceText, kAdviceBelow);
}

// Runs on entering as well as on leaving; after an entry the next MouseMove brings the balloon up.
void THintButton::HoverChanged()
{
    TButton::HoverChanged();
    if (IsAdviceShown())
        HideAdvice();
}

// ---------------------------------------------------------------- lights

void TAnimLightsEffect::AfterConstruction()
{
    TVisualEffectBase::AfterConstruction();
    LightImage = New<TImage>(0, 0, Utf8ToStr(ClassName()) + u".Image", 0);
}

void TAnimLightsEffect::BeforeDestruction()
{
    LightImage.reset();
    TVisualEffectBase::BeforeDestruction();
}

void TAnimLightsEffect::EffectRectChanged()
{
    BuildLightImage();
}

void TAnimLightsEffect::EnsureLightImage()
{
    if (!LightImage || LightImage->Width() == 0)
        BuildLightImage();
}

void TAnimLightsEffect::BuildLightImage()
{
    if (!LightImage)
        LightImage = New<TImage>(0, 0, Utf8ToStr(ClassName()) + u".Image", 0);
    const int32_t h = RectHeight(EffectRect);
    const int32_t w = BandWidth + h / 2;
    if (LightImage->Width() == w && LightImage->Height() == h)
        return;
    LightImage->SetSize(w, h);
    LightImage->Fill(kColorTransparent);
    if (w <= 0 || h <= 0)
        return;
    TCanvas* canvas = LightImage->GetCanvas();
    const int32_t x0 = w - 1 - BandWidth;
    for (int32_t i = 0; i < LineCount; ++i) {
        // With fewer than two lines there is no gradient to spread: every
        // line is at full strength.
        const int32_t alpha = LineCount < 2 ? MaxAlpha : i * MaxAlpha / (LineCount - 1);
        const TBGRAColor colour = WithAlpha(LightColor, static_cast<uint32_t>(std::clamp(alpha, 0, 255)));
        canvas->DrawLineRaw(x0 + i, 0, i, h - 1, 1, colour);
        // In a band of odd width the middle line is its own mirror image and is drawn once.
        const int32_t mirrored = x0 + BandWidth - 1 - i;
        if (mirrored != x0 + i)
            canvas->DrawLineRaw(mirrored, 0, BandWidth - 1 - i, h - 1, 1, colour);
    }
}

// LightPos is the top left corner of the band image. A light moving left starts at the right edge,
// any other at the left edge; StartOffsetX is added with its sign unchanged in both cases.
void TAnimLightsEffect::ResetLightPosition()
{
    LightPos.X = (StepX < 0 ? EffectRect.Right : EffectRect.Left) + StartOffsetX;
    LightPos.Y = EffectRect.Top + StartOffsetY;
}

void TAnimLightsEffect::Start()
{
    if (Targets.empty())
        return;
    EffectRect = GetTargetsRect();
    // The empty size makes EnsureLightImage rebuild the band for the new EffectRect on the next
    // tick or draw. LightImage must exist by now, so AfterConstruction has to come before Start.
    LightImage->SetSize(0, 0);
    ResetLightPosition();
    PassCount = 0;
    TVisualEffectBase::Start();
    if (OwnerForm)
        OwnerForm->AddVisualEffect(this);
}

// The shift is measured from the current EffectRect, which must still hold the old rect: a Left
// going from 100 to 130 moves the light 30 to the right.
void TAnimLightsEffect::SetEffectRect(const TRect& rect)
{
    // The light travels with its targets.
    LightPos.X += rect.Left - EffectRect.Left;
    LightPos.Y += rect.Top - EffectRect.Top;
    if (OwnerForm)
        OwnerForm->AddVisualEffect(this);
}

void TAnimLightsEffect::Tick()
{
    EnsureLightImage();
    const TPoint previous = LightPos;
    LightPos.X += StepX;
    LightPos.Y += StepY;
    // Only the horizontal position ends a pass. With StopFractionLeft 0 a light moving left is out
    // once its whole width has passed the left edge; with 0.25 and a width of 100 it is out once x
    // is more than 75 beyond that edge.
    const double w = LightImage->Width();
    const double x = LightPos.X;
    bool outLeft = false;
    bool outRight = false;
    if (StepX < 0)
        outLeft = EffectRect.Left > x + w * (1.0 - StopFractionLeft);
    else
        outRight = EffectRect.Right <= x - w * StopFractionRight;
    // With a stop fraction set the light does not finish its pass but rests at the last position
    // before the limit, and the effect keeps ticking.
    if ((StopFractionLeft != 0.0f && outLeft) || (StopFractionRight != 0.0f && outRight)) {
        LightPos = previous;
    } else if (outLeft || outRight) {
        ++PassCount;
        if (PassCount >= Passes)
            Stop();
        else
            ResetLightPosition();
    }
    Invalidate();
}

void TAnimLightsEffect::DrawTargetEffect(TVisualElement* target, TImage* image)
{
    TImage* buffer = BackBuffer(this);
    if (!image || !buffer)
        return;
    EnsureLightImage();
    const TRect& bounds = target->Bounds;
    // SetClipRect returns the clip it replaces, which the guard puts back on every way out, also
    // when the drawing raises.
    TClipRestore restore(buffer, buffer->SetClipRect(bounds));
    const TPoint zero{0, 0};
    buffer->DrawNineMasked(LightPos, TPoint{LightImage->Width(), LightImage->Height()}, zero, zero,
                           LightImage.get(), image, bounds, zero, zero, kLightsThreshold);
}

// ---------------------------------------------------------------- circles

void TAnimCirclesEffect::AfterConstruction()
{
    TVisualEffectBase::AfterConstruction();
}

// The centre is read from the pointer once, so the disc stays where it began when the pointer
// moves on.
void TAnimCirclesEffect::Start()
{
    Radius = StartRadius;
    Center = OwnerForm ? OwnerForm->GetPointerPos() : TPoint{};
    TVisualEffectBase::Start();
    if (OwnerForm)
        OwnerForm->AddVisualEffect(this);
}

void TAnimCirclesEffect::Tick()
{
    TVisualEffectBase::Tick();
    // With the defaults the radius runs 2, 7, 12 up to 97; the next step gives 102, which is over
    // 100 and stops the effect.
    Radius += RadiusStep;
    if (Radius > MaxRadius)
        Stop();
    else
        Invalidate();
}

void TAnimCirclesEffect::DrawTargetEffect(TVisualElement* target, TImage* image)
{
    TImage* buffer = BackBuffer(this);
    if (!buffer || !image || Radius < 1)
        return;
    const TRect square{Center.X - Radius, Center.Y - Radius, Center.X + Radius, Center.Y + Radius};
    TRect common;
    // Only the yes or no of the overlap counts; a target the disc does not reach is left before an
    // image is allocated.
    if (!IntersectRect(common, square, target->Bounds))
        return;
    TClipRestore restore(buffer, buffer->SetClipRect(target->Bounds));
    TOwned<TImage> disc = New<TImage>(2 * Radius, 2 * Radius, u"CircleImage", 0);
    TCanvas canvas(disc.get());
    // The test also keeps the division below from a zero divisor; with equal radii nothing is
    // painted on the disc.
    if (MaxRadius > StartRadius) {
        const int64_t scale =
            std::lround(256.0 * (MaxRadius - Radius) / static_cast<double>(MaxRadius - StartRadius));
        // The disc fades as it grows: with the defaults alpha is 180 at radius 2, and at radius 52
        // the scale is 125, giving 180 * 125 / 256 = 87.
        const int64_t alpha = static_cast<int64_t>(ColorAlpha(CircleColor)) * scale / 256;
        canvas.SetAntiAlias(true);
        canvas.SetColor(WithAlpha(CircleColor, static_cast<uint32_t>(std::clamp<int64_t>(alpha, 0, 255))));
        canvas.Ellipse(true, 0.0f, 0.0f, static_cast<float>(disc->Width()),
                       static_cast<float>(disc->Height()));
    }
    const TPoint zero{0, 0};
    buffer->DrawNineMasked(TPoint{square.Left, square.Top}, TPoint{disc->Width(), disc->Height()}, zero, zero,
                           disc.get(), image, target->Bounds, zero, zero, kCirclesThreshold);
}
