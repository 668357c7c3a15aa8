// The base of popup windows that appear beside an anchor: it places the
// window inside the work area of a monitor and keeps room for a balloon
// arrow pointing at the anchor when the skin has arrow images.
#pragma once

#include "ui/framework/Form.h"
#include "ui/framework/PopupPlacement.h"

class TBasePopupForm : public TForm
{
    QS_CLASS(TBasePopupForm, TForm)
    using TForm::TForm;

    // Room kept inside the window for the arrow on one side (all 0 without).
    TRect BalloonMargins;
    // The arrow's centre along its edge, from the window's left (top or
    // bottom arrow) or top (left or right arrow) edge.
    int32_t BalloonArrowPos = 0;

    // The skin values the placement reads, at the form's DPI. The base has
    // the form skin's shadow margins and no arrows; popup kinds whose skin
    // has arrow images answer them.
    virtual TPopupPlacementSkin GetPlacementSkin();

    // The window rect for the anchor (screen pixels) in the work area of the
    // monitor under the pointer, or of the monitor holding the anchor's
    // centre when that area does not overlap the anchor. Sets the balloon
    // fields.
    TRect PlaceAt(const TRect& anchor, int32_t placement, TPoint size, TForm* ownerForm);
    // PlacePopup with this form's skin; an all-zero work area means the
    // monitor holding the anchor's centre.
    TRect PlacePopupIn(const TRect& anchor, int32_t placement, TPoint size, const TRect& workArea);
};
