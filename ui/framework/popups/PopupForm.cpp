/*
 * Works out where a popup window goes and draws its frame with the arrow. PlaceAt picks a monitor
 * work area and hands it to PlacePopupIn, which feeds PlacePopup with the values of
 * GetPlacementSkin and stores the resulting margins in the form. DrawBalloonArrow reads the
 * balloon fields, so placement has to come before drawing.
 */
#include "ui/framework/popups/PopupForm.h"

#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/gfx/images/Images.h"

namespace {

bool StrictlyOverlaps(const TRect& a, const TRect& b)
{
    // Rects that only share an edge do not overlap: an area ending at x 1920 and an anchor
    // starting at 1920 give false. A zero-width anchor strictly inside the area does overlap.
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TPopupArrow ArrowOf(const TImage* image)
{
    return image ? TPopupArrow{true, image->Width(), image->Height()} : TPopupArrow{};
}

} // namespace

TPopupPlacementSkin TBasePopupForm::GetPlacementSkin()
{
    TPopupPlacementSkin skin;
    if (auto* formSkin = dynamic_cast<TFormSkin*>(Skin))
        skin.OuterMargins = GetScaledRect(formSkin->ShadowMargins);
    const TBalloonArrowImages arrows = GetBalloonArrowImages();
    skin.TopArrow = ArrowOf(arrows.Top);
    skin.BottomArrow = ArrowOf(arrows.Bottom);
    skin.LeftArrow = ArrowOf(arrows.Left);
    skin.RightArrow = ArrowOf(arrows.Right);
    return skin;
}

void TBasePopupForm::DrawBalloonArrow()
{
    if (!Buffer)
        return;
    TFormSkin& values = GetFormSkin();
    TImage* frame = Active ? GetScaledImage(values.ActiveFrameImage) : nullptr;
    // Reached for an inactive form and for a skin without an active frame.
    if (!frame)
        frame = GetScaledImage(values.FrameImage);
    DrawBalloonFrame(*Buffer, frame, GetScaledRect(values.FrameImageMargins), BalloonMargins, BalloonArrowPos,
                     GetBalloonArrowImages());
}

TRect TBasePopupForm::PlaceAt(const TRect& anchor, int32_t placement, TPoint size, TForm* ownerForm)
{
    TForm* areaForm = ownerForm ? ownerForm : this;
    const bool shadow = ownerForm && ownerForm->IsShadowState();
    const TPoint pointer = Application ? Application->GetPointerPosition(shadow) : TPoint{};
    TRect area = areaForm->GetMonitorWorkArea(pointer, kMonitorWorkAreaKind, 0);
    // With the pointer on a monitor spanning 0 to 1920 and the anchor at 2000 to 2100, the first
    // area is dropped and the anchor's centre decides.
    if (!StrictlyOverlaps(area, anchor))
        area = areaForm->GetMonitorWorkArea(CenterPoint(anchor), kMonitorWorkAreaKind, 0);
    return PlacePopupIn(anchor, placement, size, area);
}

TRect TBasePopupForm::PlacePopupIn(const TRect& anchor, int32_t placement, TPoint size, const TRect& workArea)
{
    const TPopupPlacementResult result =
        PlacePopup(anchor, placement, size, BalloonArrowPos, workArea, GetPlacementSkin(),
                   [this](TPoint p) { return GetMonitorWorkArea(p, kMonitorWorkAreaKind, 0); });
    BalloonMargins = result.BalloonMargins;
    return result.WindowRect;
}
