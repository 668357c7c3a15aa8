// TGauge: a horizontal progress bar over a range of doubles; TAnimatedGauge
// adds a shine that runs along the filled part while the gauge is animated
// and repaints the gauge alone for each frame of it.
#pragma once

#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/gfx/images/Images.h"

#include <cstdint>

class TGaugeSkin;
class TAnimatedGaugeSkin;

class TGauge : public TVisualElement
{
    QS_CLASS(TGauge, TVisualElement)

    using TVisualElement::TVisualElement;

    double Min = 0.0;
    double Max = 0.0;
    double Position = 0.0;
    TNotifyEvent OnClick;

    void Draw() override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    virtual void DoClick();

    // Store the bound and invalidate when it changes; the position is not
    // clamped again.
    void SetMin(double value);
    void SetMax(double value);
    // Clamps to Min, then to Max; a changed value repaints only while the
    // gauge is showing.
    void SetPosition(double value);

    // The bar area: the bounds moved inward by the progress margins.
    TRect GetInnerRect();
    // The filled width in pixels, to the nearest integer (halves to even);
    // 0 unless Max > Min.
    int32_t GetFillWidth();

protected:
    TGaugeSkin* GaugeSkin();
};

class TAnimatedGauge : public TGauge
{
    QS_CLASS(TAnimatedGauge, TGauge)

    using TGauge::TGauge;

    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Draw() override;
    void Tick() override;
    TSkinClass GetSkinClass() override;
    // The element repainted for each new frame.
    virtual TVisualElement* GetTickRepaintElement();

    // The shine image as a white image with its luminance as alpha; made on
    // first use, nil without a shine image.
    TImage* GetShineMask();
    // The frame of the shine out of n frames a pass; the first call starts
    // at 0 and a frame count that runs out starts over.
    uint32_t AdvanceFrame(int64_t frameCount);
    // Frames of one shine pass over a fill of the width; 0 without a usable
    // step.
    int64_t GetShineFrameCount(int32_t fillWidth);

    TOwned<TImage> ShineMask;
    // The pixels of the form under the gauge, put back before an
    // element-only repaint.
    TOwned<TImage> SavedBackground;
    uint32_t LastFrame = 0;
    uint32_t FrameOffset = 0;
    bool Animated = false;

protected:
    TAnimatedGaugeSkin* AnimatedSkin();
    // Whether the skin's frame interval and shine step are both usable.
    bool CanAnimate();
    // The frame interval in milliseconds, 0 when the skin's is not usable.
    int32_t GetFrameInterval();
    uint32_t CurrentFrame();

private:
    void SaveOrRestoreBackground(TImage* buffer);
    void DrawProgress(TImage* buffer, const TRect& inner, const TRect& fill, const TRect& savedClip);
    void DrawShine(TImage* buffer, const TRect& fill);
};

class TGaugeAutomation : public TVisualElementAutomation
{
    QS_CLASS(TGaugeAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
