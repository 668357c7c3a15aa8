// The application's popup menus: opening a menu beside an anchor and
// closing or freeing every live one.
#include "base/containers/Lists.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/framework/popups/PopupMenuForm.h"

void TApplication::PopupMenuAt(TForm* ownerForm, TPopupMenu* menu, const TRect& anchorRect, int32_t placement)
{
    if (!menu->BeginPopup())
        return;
    try {
        const TSkinId skinId = menu->FormSkinId != 0 ? menu->FormSkinId : kPopupMenuFormSkinId;
        // The form belongs to the forms list from here on.
        New<TPopupMenuForm>(skinId, ownerForm, menu, placement, anchorRect, false).release();
        HideHint(false);
    } catch (...) {
        menu->EndPopup();
        throw;
    }
    menu->EndPopup();
}

void TApplication::ClosePopupMenus()
{
    if (!popupMenus_)
        return;
    for (int32_t i = 0; i < popupMenus_->Count(); ++i)
        static_cast<TPopupMenu*>(popupMenus_->Get(i))->ClosePopup();
}

void TApplication::FreePopupMenus()
{
    if (!popupMenus_)
        return;
    // A menu freed here also frees its items' submenus, which leave the list
    // themselves.
    while (popupMenus_->Count() > 0)
        Free(static_cast<TPopupMenu*>(popupMenus_->Last()));
}
