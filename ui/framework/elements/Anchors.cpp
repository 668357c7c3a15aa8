/*
 * Keeps the sides of an element attached to points on other elements. Update stores each side's
 * pixel offset from its anchor point, ComputeRect turns the stored offsets back into a rect, and
 * Rescale carries them over a DPI change.
 */
#include "ui/framework/elements/Anchors.h"

#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/elements/VisualElement.h"

#include <cmath>

bool TAnchors::ComputeRect(TVisualElement* element, TRect& rect, bool forced)
{
    rect = element->Bounds;
    if (!forced)
        for (const TAnchor& side : Sides)
            if (side.Source && side.Source->RealignPending)
                return false;
    for (int32_t i = 0; i < kAnchorSideCount; ++i) {
        const TAnchor& side = Sides[i];
        if (!side.Source)
            continue;
        // A source from 0 to 200 with fraction 0.5 and offset 10 puts the side at 90.
        const int32_t value = InterpolateSide(side.Source->Bounds, i, side.Fraction) - side.Offset;
        if (GetRectSide(rect, i) != value)
            SetRectSide(rect, i, value);
    }
    return true;
}

void TAnchors::Update(TVisualElement* element)
{
    for (int32_t i = 0; i < kAnchorSideCount; ++i) {
        TAnchor& side = Sides[i];
        if (side.Source)
            side.Offset =
                InterpolateSide(side.Source->Bounds, i, side.Fraction) - GetRectSide(element->Bounds, i);
    }
}

void TAnchors::Rescale(int32_t oldDpi, TElementHost* host)
{
    for (TAnchor& side : Sides) {
        // An offset of 30 at 144 DPI is 20 design units; with an old DPI of 0 the offset is taken
        // as design units already.
        const double design = oldDpi != 0 ? static_cast<double>(side.Offset) * 96.0 / oldDpi : side.Offset;
        side.Offset = host ? host->ScaleValue(0, design) : static_cast<int32_t>(std::nearbyint(design));
    }
}
