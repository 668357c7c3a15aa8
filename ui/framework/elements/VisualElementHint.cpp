// The element's hint rendered for a hint form: the skin's frame stretched
// under the text, the text wrapped at the skin's maximum width.
#include "ui/framework/SkinKinds.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"

#include <cstdint>

namespace {

// Measured text is never cut by height.
constexpr int32_t kNoHeightLimit = 2147483647;

} // namespace

TImage* TVisualElement::CreateHintImage(TSkin* hintSkin)
{
    const UnicodeString text = GetHint();
    if (text.empty())
        return nullptr;
    TForm* form = OwnerForm;
    auto* skin = dynamic_cast<THintFormSkin*>(hintSkin);
    if (!form || !skin)
        return nullptr;
    THintFormSkin& hint = *skin;
    TFormSkin& frame = *skin;

    TDrawingFont* font = form->GetScaledFont(hint.Font);
    if (!font)
        return nullptr;
    const int32_t maxWidth = form->GetScaledSize(hint.MaxWidth);
    int32_t fitEnd = 0;
    const TPoint textSize = font->MeasureAny(text, fitEnd, hint.TextFormat, maxWidth, kNoHeightLimit);
    if (textSize.X <= 0 || textSize.Y <= 0)
        return nullptr;

    const TRect margins = form->GetScaledRect(frame.ClientMargins);
    TOwned<TImage> image = New<TImage>(textSize.X + margins.Left + margins.Right,
                                       textSize.Y + margins.Top + margins.Bottom, u"hint", 0);

    // The skin's image, else one built from the inactive look: its lower
    // colour fills it and the outline colour edges it. A built frame writes
    // its fixed borders into FrameImageMargins, so they are read after it.
    TImage* back = form->BuildFrameImage(frame.FrameImage, frame.FrameImageMargins, frame.FrameBodyColor,
                                         frame.InactiveBorderColor, frame.CornerRadii, frame.BorderWidth);
    if (back) {
        const TRect borders = form->GetScaledRect(frame.FrameImageMargins);
        image->DrawNineAt(image->Bounds(), TPoint{borders.Left, borders.Top},
                          TPoint{borders.Right, borders.Bottom}, back, false);
    }

    image->SetMirrored(form->RightToLeft);
    const TRect textRect{margins.Left, margins.Top, margins.Left + textSize.X, margins.Top + textSize.Y};
    font->DrawText(image.get(), textRect, hint.TextColor, text, hint.TextFormat);
    return image.release();
}
