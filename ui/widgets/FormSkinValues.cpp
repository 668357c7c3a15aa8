/*
 * Lets the framework's forms and hints work with the generated skin classes through a table of
 * functions. The value functions check the skin's class and then fill a structure with pointers
 * into the skin object itself. Nothing is copied, so the pointers are good only as long as that
 * skin lives.
 */
#include "ui/widgets/FormSkinValues.h"

#include "ui/framework/Images.h"
#include "ui/widgets/IconImage.h"
#include "ui/widgets/SkinGen.h"

namespace {

// The caller owns the returned image; a null icon gives an empty owner.
TOwned<TImage> LargestIconImage(TIconImage* icon)
{
    return icon ? icon->GetLargestImage() : TOwned<TImage>();
}

} // namespace

bool GetFormSkinValues(TSkin* skin, TFormSkinValues& v)
{
    // The cast gives null for a null skin as well as for another skin class. In both cases v is
    // left as it was, so callers must test the result before using it.
    auto* s = dynamic_cast<TFormSkin*>(skin);
    if (!s)
        return false;
    v.FrameMargins = &s->FrameImageMargins;
    v.ClientMargins = &s->ClientMargins;
    v.ShadowMargins = &s->ShadowMargins;
    // For the frame and background images the skin field without a prefix is the inactive state's,
    // and the Active one is its counterpart.
    v.InactiveFrameImage = &s->FrameImage;
    v.ActiveFrameImage = &s->ActiveFrameImage;
    v.InactiveMaximizedFrameImage = &s->MaximizedFrameImage;
    v.ActiveMaximizedFrameImage = &s->ActiveMaximizedFrameImage;
    v.InactiveBackgroundImage = &s->BackgroundImage;
    v.ActiveBackgroundImage = &s->ActiveBackgroundImage;
    v.CaptionHeight = &s->CaptionHeight;
    v.HitMapImage = &s->HitTestImage;
    // The hit map takes its margins from ResizeCornerSizes, while CornerSize below takes
    // ResizeCornerLength; the two are easy to swap.
    v.HitMapMargins = &s->ResizeCornerSizes;
    v.ResizeBorderWidth = &s->ResizeBorderWidth;
    v.CornerSize = &s->ResizeCornerLength;
    v.CornerRadii = &s->CornerRadii;
    v.OutlineWidth = &s->BorderWidth;
    v.BorderColor = &s->OuterBorderColor;
    v.FrameMode = &s->FrameMode;
    // Here the field without a prefix pairs with an Inactive one, the reverse of the images above.
    v.BackColor = &s->BackgroundColor;
    v.InactiveBackColor = &s->InactiveBackgroundColor;
    v.CaptionColor = &s->CaptionTextColor;
    v.InactiveCaptionColor = &s->CaptionTextColorInactive;
    v.InactiveFrameTopColor = &s->FrameCaptionColor;
    v.ActiveFrameTopColor = &s->ActiveFrameCaptionColor;
    v.InactiveFrameBottomColor = &s->FrameBodyColor;
    v.ActiveFrameBottomColor = &s->ActiveFrameBodyColor;
    v.InactiveOutlineColor = &s->InactiveBorderColor;
    v.ActiveOutlineColor = &s->ActiveBorderColor;
    return true;
}

bool GetHintSkinValues(TSkin* skin, THintSkinValues& v)
{
    auto* s = dynamic_cast<THintFormSkin*>(skin);
    // An ordinary form skin that is no THintFormSkin ends here, with v unchanged.
    if (!s)
        return false;
    v.Font = &s->Font;
    v.MaxWidth = &s->MaxWidth;
    v.TextFormat = &s->TextFormat;
    v.TextColor = &s->TextColor;
    return true;
}

void InstallFormSkinBinding()
{
    TFormSkinBinding binding;
    binding.SkinClass = TSkinClass::Of<TFormSkin>();
    binding.GetValues = GetFormSkinValues;
    binding.LargestIconImage = LargestIconImage;
    binding.GetHintValues = GetHintSkinValues;
    SetFormSkinBinding(binding);
}
