// How a form reaches the values of its skin. The form skin kind is
// generated with the widgets, above the framework, so the widgets install a
// binding at start: the skin class forms use and a routine that answers the
// addresses of a form skin's values.
#pragma once

#include "base/core/RootObject.h"
#include "ui/framework/PixelOps.h"
#include "ui/framework/SkinBase.h"
#include "ui/framework/TextFormat.h"

#include <cstdint>

class TIconImage;
class TImage;

// Addresses of the values of one form skin object (all set, or the routine
// answers False).
struct TFormSkinValues
{
    TSkinRect* FrameMargins = nullptr;
    TSkinRect* ClientMargins = nullptr;
    TSkinRect* ShadowMargins = nullptr;
    TSkinImage* InactiveFrameImage = nullptr;
    TSkinImage* ActiveFrameImage = nullptr;
    TSkinImage* InactiveMaximizedFrameImage = nullptr;
    TSkinImage* ActiveMaximizedFrameImage = nullptr;
    TSkinImage* InactiveBackgroundImage = nullptr;
    TSkinImage* ActiveBackgroundImage = nullptr;
    TSkinSize* CaptionHeight = nullptr;
    TSkinImage* HitMapImage = nullptr;
    TSkinRect* HitMapMargins = nullptr;
    TSkinSize* ResizeBorderWidth = nullptr;
    TSkinSize* CornerSize = nullptr;
    TSkinRect* CornerRadii = nullptr;
    TSkinSize* OutlineWidth = nullptr;
    TBGRAColor* BorderColor = nullptr;
    int32_t* FrameMode = nullptr;
    TBGRAColor* BackColor = nullptr;
    TBGRAColor* InactiveBackColor = nullptr;
    TBGRAColor* CaptionColor = nullptr;
    TBGRAColor* InactiveCaptionColor = nullptr;
    // Built frames: the upper (caption band) and lower colours of each look.
    TBGRAColor* InactiveFrameTopColor = nullptr;
    TBGRAColor* ActiveFrameTopColor = nullptr;
    TBGRAColor* InactiveFrameBottomColor = nullptr;
    TBGRAColor* ActiveFrameBottomColor = nullptr;
    TBGRAColor* InactiveOutlineColor = nullptr;
    TBGRAColor* ActiveOutlineColor = nullptr;
};

// Addresses of the text values of a hint form skin (all set, or the routine
// answers False).
struct THintSkinValues
{
    TSkinFont* Font = nullptr;
    // The widest a hint's text may be before it wraps.
    TSkinSize* MaxWidth = nullptr;
    TTextDrawFormat* TextFormat = nullptr;
    TBGRAColor* TextColor = nullptr;
};

struct TFormSkinBinding
{
    // The skin class of forms.
    TSkinClass SkinClass;
    // False when the skin is not a form skin.
    bool (*GetValues)(TSkin* skin, TFormSkinValues& values) = nullptr;
    // A copy of the largest frame of an icon set (nil when it has none); the
    // window icon is made from it.
    TOwned<TImage> (*LargestIconImage)(TIconImage* icon) = nullptr;
    // False when the skin is not a hint form skin.
    bool (*GetHintValues)(TSkin* skin, THintSkinValues& values) = nullptr;
};

// Installs the binding and answers the previous one.
TFormSkinBinding SetFormSkinBinding(const TFormSkinBinding& binding);
const TFormSkinBinding& FormSkinBinding();
