// The window of an open popup menu: a popup form beside its anchor whose
// rows (TMenuItemElement) sit in a rows panel, with a vertical scroll bar
// when the menu is taller than the room on screen. Submenus open in further
// menu forms beside their row; the forms of one menu form a chain from the
// top menu form (no parent menu form) to the deepest open submenu form.
#pragma once

#include "ui/framework/popups/PopupForm.h"
#include "ui/framework/popups/PopupMenuBinding.h"

#include <cstdint>

class TMenuItemElement;
class TPopupMenu;

// The skin id of popup-menu forms whose menu names none.
constexpr TSkinId kPopupMenuFormSkinId = static_cast<TSkinId>(192);

class TPopupMenuForm : public TBasePopupForm
{
    QS_CLASS(TPopupMenuForm, TBasePopupForm)

    // The anchor is in the owner form's coordinates (a point is an empty
    // rect). With matchAnchorWidth the form is at least as wide as the
    // anchor. The form builds its rows and shows itself in
    // AfterConstruction; a menu without visible items that are not
    // separators leaves it empty and unshown.
    TPopupMenuForm(TSkinId skinId, TForm* ownerForm, TPopupMenu* menu, int32_t placement, const TRect& anchor,
                   bool matchAnchorWidth);
    void AfterConstruction() override;
    // The menu's DoClose, then the form leaves its parent menu form.
    void BeforeDestruction() override;

    // For a submenu form: the menu form of the parent menu.
    TPopupMenuForm* ParentMenuForm = nullptr;
    // The open submenu's form.
    TPopupMenuForm* ChildMenuForm = nullptr;
    TPopupMenu* Menu = nullptr;
    // When the submenu's row lost the focus (ms, 0 none); the form closes
    // 650 ms later.
    int64_t CloseTime = 0;
    // The rows' container; a child of the form.
    TVisualElement* RowsPanel = nullptr;

    // The form's popup-menu skin; raises without one.
    TPopupMenuFormSkin& GetMenuSkin();
    // The row's action: its submenu for an item without OnClick, else the
    // chain closes and the item's action waits for the 45 ms pool.
    void ActivateRow(TMenuItemElement* row);
    // Opens the row's submenu beside the row unless it is open already.
    void OpenSubmenu(TMenuItemElement* row);
    // Marks the top menu form of the chain closed; its submenu forms go
    // with it.
    void CloseChain();
    // The menu lets go of the form before the forms pass frees it: the rows
    // forget their items (which may be freed next) and the window hides.
    void ForgetMenu();
    // Up, Down, Enter and Escape; False for other commands.
    bool HandleMenuKey(TKeyCommand command);

    TSkinClass GetSkinClass() override;
    TBalloonArrowImages GetBalloonArrowImages() override;
    void Draw() override;
    TRect GetBoundsRect() override;
    int32_t GetWindowHitCode(const TPoint& point) override;
    uint32_t GetWindowFlags() override;
    bool CanReceiveInput() override { return true; }
    void SetActive(bool active) override;
    void ParentActiveChanged() override;
    void TickEffects() override;
    bool KeyDown(TKeyCommand command) override;
    bool PopupKeyDown(TKeyCommand command) override;
    bool PopupKeyChar(char16_t) override { return true; }
    bool PopupMouseMove(const TPoint&, TMouseButton) override { return ParentMenuForm == nullptr; }
    bool PopupMouseDown(const TPoint&, TMouseButton, bool) override;
    bool IsPopupForm() override { return true; }

private:
    void BuildMenu();
    // Adds the rows; answers the widest measured width.
    int32_t AddRows(TPopupMenuFormSkin& skin);
    // The room for the content above or below the anchor (screen pixels).
    int32_t RoomAround(const TRect& screenAnchor);
    // The form's chain (child links, parent links) holds an active form.
    bool ChildChainActive() const;
    bool ParentChainActive() const;

    int32_t placement_;
    TRect anchor_;
    bool matchAnchorWidth_;
};
