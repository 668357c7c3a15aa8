// Context and drop-down menus: a TPopupMenu holds TMenuItem entries
// (caption, action, shortcut text, check mark, icon skin, submenu). The
// application opens a menu in a popup-menu form (PopupMenuForm.h); choosing
// a row closes the menu forms and runs the item's action on a later tick of
// the 45 ms timer pool, never inside the click. Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"

#include <cstdint>

class TForm;
class TList;
class TMenuItem;
class TMenuItemElement;
class TPopupMenu;
class TPopupMenuForm;
class TSkin;
class TTimerPool;
class TVisualElement;
enum TSkinId : int32_t;

using TMenuItemEvent = TMethodPtr<void(TMenuItem* Sender)>;
using TPopupMenuEvent = TMethodPtr<void(TPopupMenu* Sender)>;
// A row class: made with the row's parent and the form's skin id.
using TMenuItemElementClass = TClassOf<TMenuItemElement, TVisualElement*, TSkinId>;

class TMenuItem : public TObject
{
    QS_CLASS(TMenuItem, TObject)

    // Inserts the item into the menu at index (-1 appends). A skin id other
    // than 0 takes the skin library's shared item skin of that id; 0 makes a
    // private item skin.
    TMenuItem(TPopupMenu* menu, const UnicodeString& caption, const TMenuItemEvent& onClick,
              TSkinId skinId = static_cast<TSkinId>(0), const UnicodeString& shortcutText = {},
              int32_t index = -1);
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;
    // Names the item after its class and the menu's new item number.
    void AfterConstruction() override;
    // Frees the submenu, leaves the menu, frees a private skin.
    void BeforeDestruction() override;

    TPopupMenu* Menu = nullptr;
    UnicodeString Caption;
    TMenuItemEvent OnClick;
    // Owned; set by the submenu's constructor.
    TPopupMenu* Submenu = nullptr;
    bool Visible = true;
    bool Enabled = true;
    UnicodeString ShortcutText;
    bool Checked = false;
    // Free for the creator: a text and a number.
    UnicodeString Tag;
    int32_t IntTag = 0;
    UnicodeString Name;
    // Its image is the row's icon.
    TSkin* Skin = nullptr;

    virtual UnicodeString GetCaption() { return Caption; }
    virtual bool IsEnabled() { return Enabled; }
    // The caption is exactly "-".
    bool IsSeparator() const { return Caption == u"-"; }

private:
    TSkinId skinId_;
    int32_t index_;
};

class TPopupMenu : public TObject
{
    QS_CLASS(TPopupMenu, TObject)

    // With an owner item, this menu becomes the item's submenu. The menu
    // joins the application's popup-menu list.
    explicit TPopupMenu(TMenuItem* ownerItem = nullptr);
    TPopupMenu(const TPopupMenu&) = delete;
    TPopupMenu& operator=(const TPopupMenu&) = delete;
    void AfterConstruction() override;
    // Closes the menu, drops a waiting action, leaves the application's list
    // and frees the items.
    void BeforeDestruction() override;

    // The rows of the menu (TMenuItem, owned), in display order.
    TList* Items = nullptr;
    TMenuItem* OwnerItem = nullptr;
    // Called when the menu's form has been made, before its rows are built.
    TPopupMenuEvent OnPopup;
    // Called when the menu's form goes away.
    TPopupMenuEvent OnClose;
    // The item whose action waits for the 45 ms pool.
    TMenuItem* DeferredItem = nullptr;
    // 0 means the default popup-menu form skin.
    TSkinId FormSkinId = static_cast<TSkinId>(0);
    UnicodeString Name;
    int32_t ItemCounter = 0;
    bool PoppingUp = false;
    // Not owned; nil when closed.
    TPopupMenuForm* OpenForm = nullptr;

    // The class of the rows this menu's forms make.
    virtual TMenuItemElementClass GetItemElementClass();
    // Whether the waiting action may run now.
    virtual bool CanRunItemAction() { return true; }
    // With an open form: OnClose, the form lets go of the menu, no open form.
    // An exception is logged, never raised.
    virtual void DoClose();
    // May widen the measured row width before the form is sized.
    virtual void AdjustWidth(int32_t& width) { (void)width; }

    // Frees the items, the last first.
    void Clear();
    // Releases the open form, then DoClose.
    void ClosePopup();
    // The item's action runs on a later tick of the 45 ms pool.
    void RunItemDeferred(TMenuItem* item);
    // False when the menu is already popping up; else sets the flag.
    bool BeginPopup();
    void EndPopup() { PoppingUp = false; }
    // Visible items that are not separators.
    int32_t CountVisibleItems() const;
    bool HasPopupForm() const { return OpenForm != nullptr; }
    TMenuItem* GetItem(int32_t index) const;
    int32_t GetItemCount() const;
    // Sets the form skin id.
    void SetTag(TSkinId skinId) { FormSkinId = skinId; }

private:
    void PoolTick(TTimerPool* pool);
};

// The first form of the application that is not closed, is a popup-menu
// form and shows the menu; nil when none.
TPopupMenuForm* FindPopupMenuForm(TPopupMenu* menu);
