// Small visual pieces: an element showing one image (unscaled or stretched,
// vector images rendered once per size), a button with a fixed advice
// balloon, and two animated effects drawn only where their targets are
// opaque: a slanted band of light and a fading disc.
#pragma once

#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualEffects.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/controls/Button.h"

#include <cstdint>

class TImageSkin;

class TImageElement : public TVisualElement
{
    QS_CLASS(TImageElement, TVisualElement)

    using TVisualElement::TVisualElement;

    void BeforeDestruction() override;
    void Draw() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;

    // Image when set, else the skin's image at the form's DPI (or nil).
    TImage* GetImage();

    // Shown instead of the skin's image; freed with the element when
    // OwnsImage.
    TImage* Image = nullptr;
    bool OwnsImage = false;
    bool CenterX = false;
    bool CenterY = false;
};

class TScaledImageElement : public TImageElement
{
    QS_CLASS(TScaledImageElement, TImageElement)

    using TImageElement::TImageElement;

    void BeforeDestruction() override;
    void Draw() override;
    virtual int32_t GetSamplingMode();

    // The vector image rendered at the element's size.
    TOwned<TImage> SvgCache;
};

class THintButton : public TButton
{
    QS_CLASS(THintButton, TButton)

    using TButton::TButton;

    void HoverChanged() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void SetAdviceText(const UnicodeString& text);

    UnicodeString AdviceText;
};

class TAnimLightsEffect : public TVisualEffectBase
{
    QS_CLASS(TAnimLightsEffect, TVisualEffectBase)

    using TVisualEffectBase::TVisualEffectBase;

    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Tick() override;
    void DrawTargetEffect(TVisualElement* target, TImage* image) override;
    void EffectRectChanged() override;
    void SetEffectRect(const TRect& rect) override;
    void Start() override;

    // Builds the band image for the effect rect when its size changed.
    void EnsureLightImage();
    void ResetLightPosition();

    TOwned<TImage> LightImage;
    int32_t StepX = -5;
    int32_t StepY = 0;
    int32_t StartOffsetX = 0;
    int32_t StartOffsetY = 0;
    TPoint LightPos;
    int32_t LineCount = 25;
    int32_t BandWidth = 50;
    int32_t PassCount = 0;
    int32_t Passes = 2;
    TBGRAColor LightColor = 0xFFFFFF96u;
    int32_t MaxAlpha = 180;
    float StopFractionRight = 0.0f;
    float StopFractionLeft = 0.0f;

private:
    void BuildLightImage();
};

class TAnimCirclesEffect : public TVisualEffectBase
{
    QS_CLASS(TAnimCirclesEffect, TVisualEffectBase)

    using TVisualEffectBase::TVisualEffectBase;

    void AfterConstruction() override;
    void Tick() override;
    void DrawTargetEffect(TVisualElement* target, TImage* image) override;
    void Start() override;

    int32_t StartRadius = 2;
    int32_t MaxRadius = 100;
    int32_t RadiusStep = 5;
    int32_t Radius = 0;
    TPoint Center;
    TBGRAColor CircleColor = 0xB4FFFFFFu;
};

class TImageElementAutomation : public TVisualElementAutomation
{
    QS_CLASS(TImageElementAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
