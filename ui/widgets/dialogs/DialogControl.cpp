/*
 * Gives dialog controls their focus on a left press and runs the life of their advice balloon.
 * ShowAdvice closes an open balloon, creates and fills a new one, and may then change the
 * control's skin; HideAdvice undoes both. The balloon is not owned, so Advice is cleared either by
 * HideAdvice or by AdviceClosed when the balloon goes first. Hiding or destroying the control also
 * ends its advice.
 */
#include "ui/widgets/dialogs/DialogControl.h"

#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/dialogs/AdviceForm.h"
#include "ui/widgets/skins/SkinLibrary.h"

void TDialogControl::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    if (button == mbLeft && IsTabStop() && OwnerForm)
        OwnerForm->SetFocusedElement(this);
}

bool TDialogControl::IsTabStop()
{
    return GetEnabled() && IsShowing();
}

bool TDialogControl::CanFocus()
{
    return true;
}

bool TDialogControl::IsDialogControl()
{
    return true;
}

TSkinClass TDialogControl::GetSkinClass()
{
    return TSkinClass::Of<TDialogControlSkin>();
}

TRect TDialogControl::GetAdviceAnchorRect()
{
    TRect rect = Bounds;
    // Left and right swap in the mirroring, so the width stays positive: in a form 400 wide, 20 to
    // 120 becomes 280 to 380.
    if (OwnerForm && OwnerForm->RightToLeft && IsMirrored()) {
        const int32_t width = OwnerForm->GetWidth();
        rect = TRect{width - Bounds.Right, Bounds.Top, width - Bounds.Left, Bounds.Bottom};
    }
    return rect;
}

TSkinId TDialogControl::AdviceFormSkinId()
{
    TSkinId id = siAdviceForm;
    // The control skin's id replaces the default, and a TSkinLibrary then resolves the result for
    // the balloon's skin class. With another kind of library the id is returned unresolved.
    if (auto* skin = dynamic_cast<TDialogControlSkin*>(Skin))
        id = skin->AdviceFormSkinId;
    if (auto* library = dynamic_cast<TSkinLibrary*>(SkinLibrary))
        id = library->ResolveSkinId(id, TSkinClass::Of<TAdviceFormSkin>());
    return id;
}

void TDialogControl::ShowAdviceText(const UnicodeString& text, int32_t side)
{
    // Stays 0 when there is no library or the id does not lead to a balloon skin.
    TBGRAColor color = 0;
    if (SkinLibrary)
        if (auto* skin = dynamic_cast<TAdviceFormSkin*>(SkinLibrary->GetSkin(AdviceFormSkinId())))
            color = skin->TextColor;
    ShowAdvice(text, color, side);
}

void TDialogControl::ShowAdvice(const UnicodeString& text, TBGRAColor textColor, int32_t side)
{
    if (Advice && (Advice->Text == text || Advice->HtmlText == text) && Advice->TextColor == textColor)
        return;
    // This must come before SkinId is saved: it puts the own skin back, and otherwise the id worn
    // for the previous balloon would be saved as the control's own.
    HideAdvice();
    if (!AdviceSkinApplied) {
        AdviceSkinApplied = true;
        SavedSkinId = SkinId;
    }
    Advice = New<TAdviceForm>(AdviceFormSkinId(), OwnerForm).release();
    Advice->AnchorRect = GetAdviceAnchorRect();
    // Only left and right change places in a mirrored control; above and below stay as asked.
    if (OwnerForm && OwnerForm->RightToLeft && IsMirrored()) {
        if (side == kAdviceLeft)
            side = kAdviceRight;
        else if (side == kAdviceRight)
            side = kAdviceLeft;
    }
    // The side asked for is tried first, then its opposite, then the two sides across.
    switch (side) {
    case kAdviceLeft:
        Advice->SetSidePreference(kAdviceLeft, kAdviceRight, kAdviceBelow, kAdviceAbove);
        break;
    case kAdviceAbove:
        Advice->SetSidePreference(kAdviceAbove, kAdviceBelow, kAdviceRight, kAdviceLeft);
        break;
    case kAdviceRight:
        Advice->SetSidePreference(kAdviceRight, kAdviceLeft, kAdviceBelow, kAdviceAbove);
        break;
    case kAdviceBelow:
        Advice->SetSidePreference(kAdviceBelow, kAdviceAbove, kAdviceRight, kAdviceLeft);
        break;
    default:
        break;
    }
    Advice->ShowForControl(this, 0, text, textColor);
    if (AdviceShownSkinId != kDefaultSkinId)
        SetSkinId(AdviceShownSkinId);
}

void TDialogControl::HideAdvice()
{
    if (AdviceSkinApplied) {
        SetSkinId(SavedSkinId);
        AdviceSkinApplied = false;
    }
    if (TAdviceForm* advice = Advice) {
        // Cleared before Hide and Release, so a nested HideAdvice or AdviceClosed finds no balloon
        // to handle twice.
        Advice = nullptr;
        // The balloon may outlive the control until the forms pass frees
        // it, so it forgets the control now.
        advice->Control = nullptr;
        advice->Hide();
        advice->Release();
    }
}

bool TDialogControl::AdviceContainsPoint(const TPoint& point)
{
    return Advice && Advice->ContainsPoint(point);
}

void TDialogControl::AdviceClosed(TAdviceForm* form)
{
    // A balloon that is no longer the current one must not clear the pointer to its successor.
    if (form == Advice)
        Advice = nullptr;
}

void TDialogControl::BeforeDestruction()
{
    // Done while the control is still whole, since it sets the skin and makes the balloon drop its
    // pointer to the control.
    HideAdvice();
    TVisualElement::BeforeDestruction();
}

void TDialogControl::VisibleChanged()
{
    TVisualElement::VisibleChanged();
    if (!IsShowing())
        HideAdvice();
}

void TDialogControl::FormMoved()
{
    TVisualElement::FormMoved();
    // The anchor is in form coordinates and stays valid when the form moves, so placing the
    // balloon again is enough.
    if (Advice)
        Advice->PlaceNearControl();
}
