// List boxes. TListBox is the skinned list of text rows: one row per string
// of Items, one selected row (ItemIndex), rows of equal height, a vertical
// scroll bar at the right edge, mouse and keyboard selection. Rows with an
// empty text are unselectable separators while EmptyItemsAreSeparators is
// on. TPopupListBox is the variant of drop-down and popup windows: the
// selection follows the pointer and a click chooses. TFoundListBox is a
// popup list box that is never a tab stop and wears its own skin kind.
//
// Owners fill Items directly, then call UpdateScrollBar (and SetItemIndex
// for a selection). A skin row height below 1 means no rows at all: no row
// is ever hit, a page holds one row and the bar has nothing to scroll.
//
// Geometry is in pixels at the owner form's DPI. Main thread only.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/widgets/dialogs/DialogControl.h"

#include <cstdint>

class TListboxSkin;
class TScrollBar;

// Draws one row itself; True when the row counts as drawn.
using TDrawItemEvent = TMethodPtr<bool(TObject* Sender, int32_t Index, const TRect& Rect)>;

// How far SelectAtPoint looks above and below a separator for a row.
constexpr int32_t kListBoxSeparatorSearch = 400;
// CheckImagePosition value that puts the check image right of the text.
constexpr int32_t kCheckImageRight = 5;

class TListBox : public TDialogControl
{
    QS_CLASS(TListBox, TDialogControl)

    explicit TListBox(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Fields ----
    // Child of the box; owned through the element tree.
    TScrollBar* ScrollBar = nullptr;
    // SetItemIndex changed ItemIndex.
    TNotifyEvent OnChange;
    // A left release over a row whose press began here, Enter, Space.
    TNotifyEvent OnSelect;
    // A left double-click press on a row.
    TNotifyEvent OnDblClick;
    // Row texts with one attached object each (never read, never freed).
    TOwned<TUnicodeStringList> Items;
    // Negative for none.
    int32_t ItemIndex = 0;
    // A left press began on a row; the box holds the mouse capture.
    bool MouseSelecting = false;
    TDrawItemEvent OnDrawItem;
    bool EmptyItemsAreSeparators = true;
    // Edges of the row background being painted, set just before DrawItem.
    int32_t ItemLeft = 0;
    int32_t ItemRight = 0;
    // Painted with MarkedItemImage and the check image.
    int32_t MarkedIndex = 0;
    // Row under the pointer, −1 for none.
    int32_t HoverIndex = 0;

    // ---- Virtual operations ----
    // Fires OnSelect.
    virtual void DoSelect();
    // One row's check image and text.
    virtual void DrawItem(int32_t index, const TRect& rect);
    // The bar's OnChange: repaints.
    virtual void ScrollBarChanged(TObject* sender);
    // Room for a row's text between the text margins.
    virtual int32_t GetItemTextWidth();
    // Extra indent of a row background; 0 here.
    virtual int32_t GetItemIndent(int32_t index);
    virtual TOwned<TUnicodeStringList> CreateItems();
    // Clamps ItemIndex to the rows, sets the bar's page and range and shows
    // the bar exactly while there is something to scroll.
    virtual void UpdateScrollBar();
    // The row's text fits GetItemTextWidth in the row font.
    virtual bool ItemTextFits(int32_t index);
    virtual TBGRAColor GetItemTextColor(int32_t index);
    // The row at the point by its y alone; a point above the rows gives row
    // 0. False (and −1) below the last row.
    virtual bool ItemAtPoint(const TPoint& point, int32_t& index);

    // ---- Overrides ----
    // The bar is named after the box with "Scroller" appended.
    void SetName(const UnicodeString& name) override;
    void Draw() override;
    // Swaps the bar to the hover skin while it is hovered or dragged.
    void ChildHoverChanged(TVisualElement* element) override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    // Ends at the scroll bar, which consumes it even while hidden.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    // Up, Down, PageUp and PageDown answer whether the last selection tried
    // was taken; Enter and Space select and answer True.
    bool KeyDown(TKeyCommand command) override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    // Inside GetBoundsRect, mirrored across a right-to-left form for a
    // mirrored box.
    bool ContainsPoint(const TPoint& point) override;
    // Places the bar along the right edge and sets its page.
    void SetBounds(const TRect& rect) override;
    // The bounds less InnerMargins.
    TRect GetBoundsRect() override;

    // ---- Selection and geometry ----
    // Refuses (False, nothing changes) a new index on a separator row; else
    // stores it, updates the bar, scrolls it into view and fires OnChange
    // when it changed.
    bool SetItemIndex(int32_t index, bool toTop = false);
    // Selects the row at the point, or for a separator the nearest
    // selectable row within kListBoxSeparatorSearch pixels.
    void SelectAtPoint(const TPoint& point);
    // The least scrolling that shows the selected row whole, or the row at
    // the top.
    void ScrollToItem(bool toTop);
    // The rows area: up to the bar's left edge while it shows, unless full.
    TRect GetItemsRect(bool full);
    // Whole rows of the page, at least 1.
    int32_t GetRowsPerPage();
    bool IsItemSelectable(int32_t index);
    // The row height at the form's DPI.
    int32_t GetItemHeight();
    int32_t GetCount() const { return Items ? Items->Count() : 0; }
    TListboxSkin* ListboxSkin();

protected:
    // The row under the point, −1 for none.
    int32_t RowAt(const TPoint& point);

private:
    // Tries the rows of the steps in turn until one is taken; answers the
    // last result.
    template <class F> bool TrySteps(int32_t first, int32_t last, F target);
    // The background of the state, falling back to BackgroundImage.
    TImage* GetBackgroundImage();
    void DrawRow(TImage* buffer, int32_t index, const TRect& r, int32_t rowRight, int32_t h, int32_t dh);
};

class TPopupListBox : public TListBox
{
    QS_CLASS(TPopupListBox, TListBox)
    using TListBox::TListBox;

    // After OnSelect when a row is clicked.
    TNotifyEvent OnItemClick;
    // Form coordinates of the last pointer event.
    TPoint LastMousePoint;

    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    // The row that ends up under the pointer becomes the selection.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
};

class TFoundListBox : public TPopupListBox
{
    QS_CLASS(TFoundListBox, TPopupListBox)
    using TPopupListBox::TPopupListBox;

    bool IsTabStop() override { return false; }
    TSkinClass GetSkinClass() override;
};

class TListBoxAutomation : public TVisualElementAutomation
{
    QS_CLASS(TListBoxAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
