// Effects drawn over other elements of a form: the base of animated effects
// that keep a picture of each target element, and the blurred-area element.
#pragma once

#include "ui/framework/elements/VisualElement.h"
#include "ui/framework/skins/SkinBase.h"
#include "ui/gfx/images/Images.h"

class TCanvas;

// The skin classes of the effect kinds, installed by the skin library.
struct TEffectSkinBinding
{
    TSkinClass EffectSkinClass;
    TSkinClass BlurSkinClass;
};

// Installs the binding and answers the previous one.
TEffectSkinBinding SetEffectSkinBinding(const TEffectSkinBinding& binding);
const TEffectSkinBinding& EffectSkinBinding();

// An invisible, hit-transparent element that draws an effect for each of its
// target elements while it runs. The targets are not owned; the picture of
// each target (rendered on its own by RenderTargets) is.
class TVisualEffectBase : public TVisualElement
{
    QS_CLASS(TVisualEffectBase, TVisualElement)

    using TVisualElement::TVisualElement;
    ~TVisualEffectBase() override;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    TVisualElementDynArray Targets;
    // One per target; nil until the target was rendered.
    TImageDynArray TargetImages;
    // The union of the targets' bounds at the last Draw (form pixels).
    TRect EffectRect;

    // Draws the effect for one target; image is nil when the target was
    // never rendered.
    virtual void DrawTargetEffect(TVisualElement* target, TImage* image) = 0;
    virtual void EffectRectChanged();
    // Called with the new union rect before it is stored.
    virtual void SetEffectRect(const TRect& rect);
    virtual bool IsTargetDrawable(TVisualElement* target);
    virtual void Start();
    virtual void Stop();

    TSkinClass GetSkinClass() override;
    bool ContainsPoint(const TPoint& point) override;
    void VisibleChanged() override;
    void Draw() override;

    void SetTargets(const TVisualElementDynArray& elements);
    void FreeTargetImages();
    // The first target's bounds (visible or not) united with those of each
    // further visible target; empty without targets.
    TRect GetTargetsRect();
    // Repaints the effect and, over their parents, its visible targets. Hides
    // the element's own Invalidate: an effect has nothing to repaint in full.
    void Invalidate();
    // Paints each target alone into the canvas's image, keeps a copy of its
    // pixels and clears them, so the following pass starts there from nothing.
    void RenderTargets(TCanvas* canvas);
};

// The element kind of a blurred area; it draws nothing of its own.
class TBlurControl : public TVisualElement
{
    QS_CLASS(TBlurControl, TVisualElement)

    using TVisualElement::TVisualElement;

    TSkinClass GetSkinClass() override;
    // A new image (owned by the caller) masking the blurred area, or nil.
    virtual TOwned<TImage> CreateBlurMask();
};
