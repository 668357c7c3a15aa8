/*
 * Places and paints tooltip windows. ShowForElement binds the element, has it render the image,
 * derives the window rectangle from the image size and shows the form; Draw then only blends the
 * stored image.
 */
#include "ui/framework/popups/HintForm.h"

#include "ui/framework/app/Application.h"
#include "ui/framework/app/Monitors.h"
#include "ui/gfx/canvas/PixelOps.h"
#include "ui/gfx/images/Images.h"

namespace {

// Distance between the pointer and a hint below it, at 96 dpi.
constexpr double kHintGap = 20.0;

} // namespace

TPoint HintWindowPosition(TPoint pointer, TPoint size, const TRect& area, int32_t gap)
{
    TPoint p{pointer.X, pointer.Y + gap};
    // With the pointer at y 700, gap 20, height 30 and area bottom 740, 750 is too low, so the
    // hint goes to 700 - 31 = 669 and ends one row short of the pointer.
    if (pointer.Y + gap + size.Y > area.Bottom)
        p.Y = pointer.Y - (size.Y + 1);
    if (p.X + size.X > area.Right)
        p.X = area.Right - size.X;
    return p;
}

bool TBaseHintForm::ShowForElement(TVisualElement* element, TPoint)
{
    if (!element)
        return false;
    HintElement = element;
    return true;
}

void TBaseHintForm::ParentActiveChanged()
{
    TBasePopupForm::ParentActiveChanged();
    if (ParentForm && !ParentForm->Active)
        MarkClosed();
}

bool THintForm::ShowForElement(TVisualElement* element, TPoint pointer)
{
    if (!TBaseHintForm::ShowForElement(element, pointer))
        return false;
    // HintElement is already bound when a missing image makes this return False.
    TOwned<TImage> image(element->CreateHintImage(Skin));
    if (!image)
        return false;
    HintImage = std::move(image);

    TRect area;
    if (ParentForm && ParentForm->IsShadowState()) {
        const TPoint host = Application ? Application->ShadowHostSize : TPoint{};
        // Under a shadow owner the limits are those of the shadow host, starting at (0, 0),
        // instead of a monitor's work area.
        area = TRect{0, 0, host.X, host.Y};
    } else {
        TForm* areaForm = ParentForm ? ParentForm : this;
        area = areaForm->GetMonitorWorkArea(pointer, kMonitorWorkAreaKind, 0);
    }
    const TPoint size{HintImage->Width(), HintImage->Height()};
    const TPoint p = HintWindowPosition(pointer, size, area, ScaleValue(0, kHintGap));
    SetWindowRect(p, TPoint{p.X + size.X, p.Y + size.Y}, false);
    ShowNormal();
    NeedsFullPaint = true;
    return true;
}

void THintForm::Draw()
{
    if (Buffer && HintImage)
        Buffer->DrawImageOp(TPoint{0, 0}, HintImage.get(), BlendPixel);
}
