/*
 * Keeps menus, their items, their open form and one waiting action linked, and takes the links
 * apart in a safe order. Items put themselves into the menu's list after construction and take
 * themselves out before destruction, and an owner item and its submenu point at each other.
 * ClosePopup releases the form and DoClose cuts the links between form and menu. RunItemDeferred
 * stores an item that PoolTick runs later, so an item that goes away has to be cleared from there
 * too.
 */
#include "ui/framework/popups/PopupMenu.h"

#include "base/containers/Lists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/popups/MenuItemElement.h"
#include "ui/framework/popups/PopupMenuBinding.h"
#include "ui/framework/popups/PopupMenuForm.h"
#include "ui/framework/skins/CustomSkinLibrary.h"

#include <string>

TMenuItem::TMenuItem(TPopupMenu* menu, const UnicodeString& caption, const TMenuItemEvent& onClick,
                     TSkinId skinId, const UnicodeString& shortcutText, int32_t index)
    : Menu(menu), Caption(caption), OnClick(onClick), ShortcutText(shortcutText), skinId_(skinId),
      index_(index)
{
}

void TMenuItem::AfterConstruction()
{
    TObject::AfterConstruction();
    const TSkinClass itemSkinClass = TSkinClass::Of<TMenuItemSkin>();
    if (skinId_ != 0) {
        TSkin* skin = SkinLibrary ? SkinLibrary->GetSkin(skinId_) : nullptr;
        if (!skin || !skin->InheritsFrom(itemSkinClass.Info()))
            throw Exception(Utf8ToStr(ClassName()) + u" needs a menu item skin, skin id " +
                            Utf8ToStr(std::to_string(skinId_)));
        Skin = skin;
    } else {
        // This skin belongs to the item alone: BeforeDestruction frees a skin whose Shared() is
        // false and only lets go of a shared one.
        Skin = itemSkinClass.Create(false).release();
    }
    // Freeing an item does not lower the counter, so after three items are made and one is freed
    // the next still gets number 4.
    ++Menu->ItemCounter;
    Name = Utf8ToStr(ClassName()) + Utf8ToStr(std::to_string(Menu->ItemCounter));
    if (index_ < 0)
        Menu->Items->Add(this);
    else
        Menu->Items->Insert(index_, this);
}

void TMenuItem::BeforeDestruction()
{
    if (Submenu) {
        // Both links are cut before the free, so the submenu's own BeforeDestruction does not
        // reach back into this item.
        TPopupMenu* submenu = Submenu;
        Submenu = nullptr;
        submenu->OwnerItem = nullptr;
        Free(submenu);
    }
    if (Menu) {
        // An open form must not show a freed item.
        if (Menu->OpenForm)
            Menu->ClosePopup();
        Menu->Items->Remove(this);
        // A waiting action of a freed item has nothing left to run.
        if (Menu->DeferredItem == this)
            Menu->DeferredItem = nullptr;
    }
    if (Skin && !Skin->Shared())
        Free(Skin);
    Skin = nullptr;
    TObject::BeforeDestruction();
}

TPopupMenu::TPopupMenu(TMenuItem* ownerItem) : OwnerItem(ownerItem) {}

void TPopupMenu::AfterConstruction()
{
    TObject::AfterConstruction();
    Items = New<TList>().release();
    if (OwnerItem)
        OwnerItem->Submenu = this;
    if (Application && Application->PopupMenus())
        Application->PopupMenus()->Add(this);
}

void TPopupMenu::BeforeDestruction()
{
    // Closing comes first, so OnClose still finds the menu with its items.
    ClosePopup();
    if (TTimerPool* pool = GetTimerPool45())
        pool->Unsubscribe(this);
    DeferredItem = nullptr;
    if (Application && Application->PopupMenus())
        Application->PopupMenus()->Remove(this);
    if (OwnerItem && OwnerItem->Submenu == this)
        OwnerItem->Submenu = nullptr;
    // Items must still exist here, because each freed item removes itself from the list.
    Clear();
    FreeAndNil(Items);
    TObject::BeforeDestruction();
}

TMenuItemElementClass TPopupMenu::GetItemElementClass()
{
    return TMenuItemElementClass::Of<TMenuItemElement>();
}

void TPopupMenu::DoClose()
{
    if (!OpenForm)
        return;
    // OpenForm stays set while OnClose runs; the local keeps the form for the steps after the
    // handler.
    TPopupMenuForm* form = OpenForm;
    try {
        if (OnClose)
            OnClose(this);
    } catch (const std::exception& e) {
        LogException(GlobalLogger.load(), &e, Utf8ToStr(ClassName()));
    }
    // The links go even when the handler failed: the form must not keep a
    // menu or items that may be freed next.
    if (form->Menu == this)
        form->ForgetMenu();
    OpenForm = nullptr;
}

void TPopupMenu::Clear()
{
    // The loop ends because an item's BeforeDestruction takes it out of Items; an item that stayed
    // listed would be freed again.
    while (Items->Count() > 0) {
        auto* item = static_cast<TMenuItem*>(Items->Last());
        Free(item);
    }
}

void TPopupMenu::ClosePopup()
{
    if (OpenForm)
        OpenForm->Release();
    // If Release has already led to DoClose, this call finds no open form and returns.
    DoClose();
}

void TPopupMenu::RunItemDeferred(TMenuItem* item)
{
    // Only one action can wait: a second call before the tick replaces the first item.
    DeferredItem = item;
    if (TTimerPool* pool = GetTimerPool45())
        pool->Subscribe(this, TTimerPoolCallback(this, &TPopupMenu::PoolTick));
}

void TPopupMenu::PoolTick(TTimerPool* pool)
{
    // The subscription stays, so the question is asked again on the next tick.
    if (!CanRunItemAction())
        return;
    // The subscription and the waiting item are cleared before the action runs, so it runs once
    // and may itself queue another item without losing it.
    pool->Unsubscribe(this);
    TMenuItem* item = DeferredItem;
    DeferredItem = nullptr;
    if (item && item->OnClick)
        item->OnClick(item);
}

bool TPopupMenu::BeginPopup()
{
    if (PoppingUp)
        return false;
    PoppingUp = true;
    return true;
}

int32_t TPopupMenu::CountVisibleItems() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < Items->Count(); ++i) {
        auto* item = static_cast<TMenuItem*>(Items->Get(i));
        // BuildMenu makes no rows when the count is 0, so a menu holding only separators is not
        // shown.
        if (item->Visible && !item->IsSeparator())
            ++count;
    }
    return count;
}

TMenuItem* TPopupMenu::GetItem(int32_t index) const
{
    return static_cast<TMenuItem*>(Items->Get(index));
}

int32_t TPopupMenu::GetItemCount() const
{
    return Items->Count();
}

TPopupMenuForm* FindPopupMenuForm(TPopupMenu* menu)
{
    if (!Application)
        return nullptr;
    for (TForm* form : Application->Forms) {
        // A closed form can still be listed and still point at the menu.
        if (form->Closed)
            continue;
        auto* menuForm = dynamic_cast<TPopupMenuForm*>(form);
        if (menuForm && menuForm->Menu == menu)
            return menuForm;
    }
    return nullptr;
}
