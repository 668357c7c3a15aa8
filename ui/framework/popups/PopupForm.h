// The base of popup windows that appear beside an anchor: it places the
// window inside the work area of a monitor and keeps room for a balloon
// arrow pointing at the anchor when the skin has arrow images.
#pragma once

#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/BalloonFrame.h"
#include "ui/framework/popups/PopupPlacement.h"

class TBasePopupForm : public TForm
{
    QS_CLASS(TBasePopupForm, TForm)
    using TForm::TForm;

    // Room kept inside the window for the arrow on one side (all 0 without).
    TRect BalloonMargins;
    // The arrow's centre along its edge, from the window's left (top or
    // bottom arrow) or top (left or right arrow) edge.
    int32_t BalloonArrowPos = 0;

    // The balloon arrow images at the form's DPI; none in the base. Popup
    // kinds whose skin has arrow images answer them.
    virtual TBalloonArrowImages GetBalloonArrowImages() { return {}; }
    // The skin values the placement reads, at the form's DPI: the form
    // skin's shadow margins and the sizes of the arrow images.
    virtual TPopupPlacementSkin GetPlacementSkin();
    // Draws the frame (the active one while the form is active and the skin
    // has it) and the arrow into the back buffer.
    void DrawBalloonArrow();

    // The window rect for the anchor (screen pixels) in the work area of the
    // monitor under the pointer, or of the monitor holding the anchor's
    // centre when that area does not overlap the anchor. Sets the balloon
    // fields.
    TRect PlaceAt(const TRect& anchor, int32_t placement, TPoint size, TForm* ownerForm);
    // PlacePopup with this form's skin; an all-zero work area means the
    // monitor holding the anchor's centre.
    TRect PlacePopupIn(const TRect& anchor, int32_t placement, TPoint size, const TRect& workArea);
};
