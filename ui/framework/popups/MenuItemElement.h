// A row of a popup-menu form: one menu item (icon, check mark, caption,
// shortcut text, submenu arrow), a separator item, or an automatic
// separator row put between two adjacent items. Rows read the values of
// their form's skin.
#pragma once

#include "ui/framework/SkinKinds.h"
#include "ui/framework/elements/VisualElement.h"

#include <cstdint>

class TImage;
class TMenuItem;
class TPopupMenuForm;

class TMenuItemElement : public TVisualElement
{
    QS_CLASS(TMenuItemElement, TVisualElement)

    // Made with the parent and the form's skin id; InitForItem or
    // InitSeparator (the two ways of making a row) follow at once.
    TMenuItemElement(TVisualElement* parent, TSkinId skinId);
    void BeforeDestruction() override;

    // Nil for an automatic separator row.
    TMenuItem* Item = nullptr;
    int32_t MeasuredWidth = 0;
    int32_t RowHeight = 0;
    // When the row took the focus (ms, 0 none).
    int64_t FocusTime = 0;
    // Composes the row background; owned.
    TImage* RowImage = nullptr;
    // Set for automatic separator rows.
    bool SeparatorRow = false;

    // Binds the item and measures the row.
    virtual void InitForItem(TMenuItem* item);
    // An automatic separator row as tall as the row separator image.
    virtual void InitSeparator();

    // No item, or a separator item.
    bool IsSeparatorRow() const;
    // The form this row belongs to (nil outside one).
    TPopupMenuForm* MenuForm() const;
    // The row is its form's focused element.
    bool HasFormFocus() const;

    TSkinClass GetSkinClass() override;
    void Draw() override;
    TCursor GetCursor() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void FocusChanged() override;
    void Tick() override;
    TIntf<IElementAutomation> GetAutomation() override;

protected:
    // The popup-menu skin of the row (the form's); raises without one.
    TPopupMenuFormSkin& MenuSkin();
    void DrawSeparator(TImage* buffer, TPopupMenuFormSkin& values);
};
