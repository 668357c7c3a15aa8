/*
 * Draws effects over a set of target elements, using a picture kept of each target. SetTargets
 * prepares one empty picture slot per target, RenderTargets paints the targets and fills the
 * slots, and Draw hands each drawable target with its picture to DrawTargetEffect. Start and Stop
 * only change visibility; the visibility change is what starts or stops ticking. The skin classes
 * come from an installed binding, and asking for one that is not set raises an exception.
 */
#include "ui/framework/elements/VisualEffects.h"

#include "base/core/Exceptions.h"
#include "ui/framework/app/InstalledBinding.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"

#include <algorithm>
#include <string>

namespace {

TSkinClass BoundSkinClass(TSkinClass skinClass, const char* kind)
{
    if (!skinClass)
        throw Exception(std::string("No ") + kind + " skin class is installed");
    return skinClass;
}

} // namespace

TEffectSkinBinding SetEffectSkinBinding(const TEffectSkinBinding& binding)
{
    return InstallBinding(binding);
}

const TEffectSkinBinding& EffectSkinBinding()
{
    return InstalledBinding<TEffectSkinBinding>();
}

// ---------------------------------------------------------------- effect base

TVisualEffectBase::~TVisualEffectBase() = default;

void TVisualEffectBase::AfterConstruction()
{
    TVisualElement::AfterConstruction();
    Targets.clear();
    HitTransparent = true;
    ClipChildren = false;
    // A new effect is hidden and does not tick until started.
    SetVisible(false);
}

void TVisualEffectBase::BeforeDestruction()
{
    // The effect leaves its form and frees the pictures it owns before the base class tears the
    // element down.
    if (OwnerForm)
        OwnerForm->RemoveVisualEffect(this);
    FreeTargetImages();
    TVisualElement::BeforeDestruction();
}

TSkinClass TVisualEffectBase::GetSkinClass()
{
    return BoundSkinClass(EffectSkinBinding().EffectSkinClass, "visual effect");
}

void TVisualEffectBase::EffectRectChanged() {}
void TVisualEffectBase::SetEffectRect(const TRect&) {}

bool TVisualEffectBase::IsTargetDrawable(TVisualElement* target)
{
    return target->Visible && target->GetEnabled();
}

void TVisualEffectBase::Start()
{
    SetVisible(true);
}

void TVisualEffectBase::Stop()
{
    SetVisible(false);
}

bool TVisualEffectBase::ContainsPoint(const TPoint&)
{
    return false;
}

void TVisualEffectBase::VisibleChanged()
{
    TVisualElement::VisibleChanged();
    if (Visible)
        StartTicking();
    else
        StopTicking();
}

void TVisualEffectBase::SetTargets(const TVisualElementDynArray& elements)
{
    // The old pictures are freed while the list still holds them, as assign would only drop the
    // pointers. One nil entry per target keeps both lists the same length, which RenderTargets and
    // Draw rely on when they index them together.
    FreeTargetImages();
    Targets = elements;
    TargetImages.assign(Targets.size(), nullptr);
}

void TVisualEffectBase::FreeTargetImages()
{
    for (TImage*& image : TargetImages) {
        Free(image);
        // Cleared so that no freed picture reaches a later Draw, and RenderTargets creates a new
        // one.
        image = nullptr;
    }
}

TRect TVisualEffectBase::GetTargetsRect()
{
    if (Targets.empty())
        return TRect{};
    TRect rect = Targets[0]->Bounds;
    for (size_t i = 1; i < Targets.size(); ++i) {
        const TVisualElement* target = Targets[i];
        if (!target->Visible)
            continue;
        const TRect& b = target->Bounds;
        rect.Left = std::min(rect.Left, b.Left);
        rect.Top = std::min(rect.Top, b.Top);
        rect.Right = std::max(rect.Right, b.Right);
        rect.Bottom = std::max(rect.Bottom, b.Bottom);
    }
    if (IsRectEmpty(rect))
        return TRect{};
    return rect;
}

void TVisualEffectBase::Invalidate()
{
    RequestRepaint(kRepaintElement);
    for (TVisualElement* target : Targets) {
        if (target->Visible)
            target->RequestRepaint(kRepaintOverParent);
    }
}

void TVisualEffectBase::RenderTargets(TCanvas* canvas)
{
    TImage* buffer = canvas->Image();
    for (size_t i = 0; i < Targets.size(); ++i) {
        TVisualElement* target = Targets[i];
        const TRect bounds = target->Bounds;
        buffer->SetClipToRect(bounds);
        target->Paint();
        TImage*& image = TargetImages[i];
        // A picture is kept from pass to pass and resized only when the target's size has changed.
        if (!image)
            image = New<TImage>(target->GetWidth(), target->GetHeight(), Name, 0).release();
        else if (image->Width() != target->GetWidth() || image->Height() != target->GetHeight())
            image->SetSize(target->GetWidth(), target->GetHeight());
        // The negative offset brings the target's corner to the picture's origin: for a target at
        // 40, 25 the buffer is drawn at -40, -25.
        image->DrawImage(TPoint{-bounds.Left, -bounds.Top}, buffer);
        canvas->FillRect(bounds, kColorTransparent, true);
    }
}

void TVisualEffectBase::Draw()
{
    const TRect rect = GetTargetsRect();
    if (IsRectEmpty(rect))
        return;
    // SetEffectRect runs while EffectRect still holds the old union, EffectRectChanged after the
    // new one is stored. Neither is called while the union stays the same.
    if (rect != EffectRect) {
        SetEffectRect(rect);
        EffectRect = rect;
        EffectRectChanged();
    }
    for (size_t i = 0; i < Targets.size(); ++i) {
        if (IsTargetDrawable(Targets[i]))
            DrawTargetEffect(Targets[i], TargetImages[i]);
    }
}

// ---------------------------------------------------------------- blur control

TSkinClass TBlurControl::GetSkinClass()
{
    return BoundSkinClass(EffectSkinBinding().BlurSkinClass, "blur control");
}

TOwned<TImage> TBlurControl::CreateBlurMask()
{
    return nullptr;
}
