/*
 * Opens and closes a popup menu from a button and paints the button to match. No shown flag is
 * kept: the menu itself is asked for its form each time, so clicks and painting go by the menu's
 * present state. The view-mode button adds an icon on top of this painting, chosen by the file
 * chooser it sits in.
 */
#include "ui/widgets/controls/PopupMenuButton.h"

#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/framework/skins/CustomSkinLibrary.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/filechooser/FileChooseForm.h"

// ---- TPopupMenuButton ----

bool TPopupMenuButton::IsMenuShown() const
{
    return PopupMenu && PopupMenu->HasPopupForm();
}

TImage* TPopupMenuButton::GetStateImage(int32_t kind)
{
    if (IsDown() || IsMenuShown()) {
        TButtonSkin* s = ButtonSkin();
        if (TImage* image = GetSkinImage(s->DownImage, s->DownFillColor, s->DownEdgeColor))
            return image;
    }
    return TButton::GetStateImage(kind);
}

void TPopupMenuButton::Click()
{
    if (PopupMenu)
        SetMenuShown(!PopupMenu->HasPopupForm());
}

void TPopupMenuButton::SetMenuShown(bool show)
{
    if (!PopupMenu || PopupMenu->HasPopupForm() == show)
        return;
    if (!show) {
        PopupMenu->ClosePopup();
        return;
    }
    // A False here ends the attempt before another menu is closed or a form is made. After a True
    // both ways out must reach EndPopup, so the catch block calls it too before passing the
    // exception on.
    if (!PopupMenu->BeginPopup())
        return;
    try {
        // Done before the new form exists, so this call cannot close the menu being opened.
        if (Application)
            Application->ClosePopupMenus();
        // Submenus opened later from this menu wear the menu-form skin too.
        for (int32_t i = 0; i < PopupMenu->GetItemCount(); ++i)
            if (TPopupMenu* submenu = PopupMenu->GetItem(i)->Submenu)
                submenu->SetTag(siPopupMenuForm);
        // The form belongs to the application's forms from here on.
        New<TPopupMenuForm>(siPopupMenuForm, OwnerForm, PopupMenu, kMenuButtonPlacement, Bounds, false)
            .release();
        if (Application)
            Application->HideHint(false);
    } catch (...) {
        PopupMenu->EndPopup();
        throw;
    }
    PopupMenu->EndPopup();
    Invalidate();
}

// ---- TViewModeButton ----

TFileChooseForm* TViewModeButton::GetChooseForm()
{
    for (TVisualElement* e = Parent; e; e = e->Parent)
        if (auto* form = dynamic_cast<TFileChooseForm*>(e))
            return form;
    return nullptr;
}

int32_t TViewModeButton::GetViewMode()
{
    TFileChooseForm* form = GetChooseForm();
    return form ? form->ViewMode : -1;
}

void TViewModeButton::Draw()
{
    TPopupMenuButton::Draw();
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    const int32_t mode = GetViewMode();
    if (!buffer || !OwnerForm || mode < 0 || !SkinLibrary)
        return;
    // A skin of another class gives null here, and the button then stays without a mode icon.
    auto* itemSkin = dynamic_cast<TMenuItemSkin*>(SkinLibrary->GetSkin(ViewModeItemSkinId(mode)));
    TImage* image = itemSkin ? OwnerForm->GetScaledImage(itemSkin->Image) : nullptr;
    if (!image)
        return;
    TButtonSkin* s = ButtonSkin();
    TRect r = Bounds;
    DeflateRectByMargins(r, OwnerForm->GetScaledRect(s->TextMargins));
    // The button's own icon and its spacing come off the right side, and the mode icon is centred
    // in the rest. A rect from 10 to 110 with spacing 4 and an icon 16 wide ends at 90, so cx is
    // 50.
    if (TImage* icon = GetIcon())
        r.Right -= OwnerForm->GetScaledSize(s->IconSpacing) + icon->Width();
    // Integer halves truncate toward zero.
    const int32_t cx = r.Left + (r.Right - r.Left) / 2;
    const int32_t cy = r.Top + (r.Bottom - r.Top) / 2;
    buffer->DrawImageOp(TPoint{cx - image->Width() / 2, cy - image->Height() / 2}, image, BlendPixel);
}
