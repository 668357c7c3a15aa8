// The form's side of visual effects: the effects waiting for their targets
// to be rendered, and that rendering before a full paint pass.
#include "ui/framework/elements/VisualEffects.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>

void TForm::AddVisualEffect(TVisualEffectBase* effect)
{
    if (std::find(PendingEffects.begin(), PendingEffects.end(), effect) == PendingEffects.end())
        PendingEffects.push_back(effect);
}

void TForm::RemoveVisualEffect(TVisualEffectBase* effect)
{
    const auto it = std::find(PendingEffects.begin(), PendingEffects.end(), effect);
    if (it != PendingEffects.end())
        PendingEffects.erase(it);
}

void TForm::PaintVisualEffects()
{
    if (!Buffer)
        return;
    const TRect savedClip = Buffer->ClipRect();
    {
        TOwned<TCanvas> canvas = New<TCanvas>(Buffer.get());
        // The list is taken first, so an effect that fails to render is not
        // retried at every pass.
        std::vector<TVisualEffectBase*> effects;
        effects.swap(PendingEffects);
        for (TVisualEffectBase* effect : effects)
            effect->RenderTargets(canvas.get());
    }
    Buffer->SetClipToRect(savedClip);
}
