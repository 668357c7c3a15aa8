// Grids: columns, bars, geometry, selection, keys and mouse.
#include "ui/widgets/controls/Grid.h"

#include "base/core/Exceptions.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinLibrary.h"

#include <algorithm>
#include <limits>

namespace {

int32_t ClampToInt32(int64_t value)
{
    // Sums and products are made in 64 bits and saturate here instead of wrapping: 3000000000
    // becomes 2147483647.
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t BarThickness(TScrollBar* bar)
{
    // A missing bar counts as 0 thick, so the layout code needs no separate case for it.
    return bar ? bar->GetThickness() : 0;
}

// value + step kept between low and high (high wins when they cross).
int32_t StepWithin(int32_t value, int32_t step, int32_t low, int32_t high)
{
    // The sum is 64-bit because a very large step would overflow int32. A value of -1 with step 1,
    // low 1 and high 9 gives 1. In an empty grid high is -1, so the result is -1, no selection.
    const int64_t v = std::max<int64_t>(int64_t(value) + step, low);
    return ClampToInt32(std::min<int64_t>(v, high));
}

} // namespace

TGrid::TGrid(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

void TGrid::AfterConstruction()
{
    DefaultCellSkin = New<TGridCellSkin>(false);
    // Row -1 means no selection; a later Down key moves from there to the first row below the
    // fixed ones.
    SelectedRow = -1;
    SelectedCol = -1;
    SelectedCellRow = -1;
    TVisualElement::AfterConstruction();
    TGridSkin* skin = GetGridSkin();
    // Stays 0 without a skin or a form. Code that divides by the row height has to test for that
    // first, as CellAtPoint and GetPageRows do.
    RowHeight = skin && OwnerForm ? OwnerForm->GetScaledSize(skin->RowHeight) : 0;
}

void TGrid::BeforeDestruction()
{
    // The bars are looked up among the parent's children, so this runs before the base class tears
    // the element down.
    FreeScrollBars();
    DefaultCellSkin.reset();
    TVisualElement::BeforeDestruction();
}

TSkinClass TGrid::GetSkinClass()
{
    return TSkinClass::Of<TGridSkin>();
}

TGridSkin* TGrid::GetGridSkin()
{
    return dynamic_cast<TGridSkin*>(Skin);
}

TIntf<IElementAutomation> TGrid::GetAutomation()
{
    return NewIntf<TGridAutomation>(this);
}

bool TGrid::IsTabStop()
{
    // A grid with neither selection mode has nothing for the keys to move, so it takes no focus;
    // MouseDown uses the same test.
    return GetVisible() && GetEnabled() && (RowSelect || CellSelect);
}

// ---------------------------------------------------------------- skins

TGridCellSkin* TGrid::CellSkinOf(TSkinId id)
{
    // The default id and a missing library both give the grid's own skin. For other ids the result
    // is never null: an unknown skin or one of another class raises the exception below.
    if (id == kDefaultSkinId || !SkinLibrary)
        return DefaultCellSkin.get();
    TSkin* skin = SkinLibrary->GetSkin(id);
    auto* cellSkin = dynamic_cast<TGridCellSkin*>(skin);
    if (!cellSkin)
        throw EInvalidOperation("Invalid class typecast");
    return cellSkin;
}

TGridCellSkin* TGrid::GetFixedCellSkin(int32_t, int32_t)
{
    // The cell's position is ignored: all fixed cells share one skin here.
    TGridSkin* skin = GetGridSkin();
    return CellSkinOf(skin ? skin->FixedCellSkinId : kDefaultSkinId);
}

TGridCellSkin* TGrid::GetDataCellSkin(int32_t, int32_t, bool selected)
{
    TGridSkin* skin = GetGridSkin();
    if (!skin)
        return DefaultCellSkin.get();
    return CellSkinOf(selected ? skin->SelectedCellSkinId : skin->NormalCellSkinId);
}

// ---------------------------------------------------------------- columns

void TGrid::SetColCount(int32_t count, int32_t width)
{
    TGridSkin* skin = GetGridSkin();
    const int32_t n = std::max(0, count);
    // A negative width asks for the skin's default column width, scaled for the form.
    if (width < 0)
        width = skin && OwnerForm ? OwnerForm->GetScaledSize(skin->DefaultColWidth) : 0;
    // Widths and flags are rewritten for every column, so earlier settings for single columns are
    // lost. Both arrays get the same length as ColCount, and a negative count gives an empty grid.
    ColWidths.assign(static_cast<size_t>(n), width);
    ColumnFlags.assign(static_cast<size_t>(n), skin ? skin->DefaultColumnFlags : kGridColumnTextFormat);
    ColCount = n;
    UpdateScrollRanges();
}

void TGrid::SetRowCount(int32_t count)
{
    // The selection is not adjusted. A selected row past the new end stays stored, and
    // ScrollToSelection does not scroll to it.
    RowCount = count;
    UpdateScrollRanges();
}

void TGrid::SetAllColWidths(int32_t width)
{
    std::fill(ColWidths.begin(), ColWidths.end(), width);
    UpdateScrollRanges();
}

int32_t TGrid::GetFirstColWidth() const
{
    return ColWidths.empty() ? 1 : ColWidths[0];
}

// ---------------------------------------------------------------- bars

void TGrid::FreeScrollBars()
{
    // The bars belong to the parent's children; a parent that is freeing its
    // children may have freed them already (it takes each one out first).
    for (TScrollBar** bar : {&HScrollBar, &VScrollBar}) {
        // The field is cleared before the bar is freed, so code that runs during the freeing finds
        // no bar.
        TScrollBar* b = *bar;
        *bar = nullptr;
        if (!b || !Parent)
            continue;
        const TVisualElementDynArray& siblings = Parent->Children;
        // The search compares pointers only and does not touch the bar, which may already be gone.
        if (std::find(siblings.begin(), siblings.end(), b) != siblings.end())
            Free(b);
    }
}

void TGrid::SetScrollBarClasses(const TScrollBarClass& hClass, TSkinId hSkinId, const TScrollBarClass& vClass,
                                TSkinId vSkinId, bool alwaysShow)
{
    // The old bars go first. If neither class yields a bar, the grid is left without bars.
    FreeScrollBars();
    // Ownership passes from the created pointer to the parent's children; the grid keeps a plain
    // pointer.
    TScrollBar* h = hClass && Parent ? hClass.Create(Parent, hSkinId).release() : nullptr;
    TScrollBar* v = vClass && Parent ? vClass.Create(Parent, vSkinId).release() : nullptr;
    if (h || v)
        AttachScrollBars(h, v, alwaysShow);
}

void TGrid::AttachScrollBars(TScrollBar* hScrollBar, TScrollBar* vScrollBar, bool alwaysShow)
{
    HScrollBar = hScrollBar;
    VScrollBar = vScrollBar;
    AlwaysShowScrollBars = alwaysShow;
    const int32_t hT = BarThickness(HScrollBar);
    const int32_t vT = BarThickness(VScrollBar);
    const TRect b = Bounds;
    if (HScrollBar) {
        // Each bar stops short of the other one's thickness, leaving the corner free. In a 200 by
        // 100 grid at the origin with bars 16 thick, this one covers 0,84 to 184,100 and the
        // vertical one 184,0 to 200,84.
        HScrollBar->SetBounds(TRect{b.Left, b.Bottom - hT, b.Right - vT, b.Bottom});
        HScrollBar->SetAnchor(this, kAnchorLeft, 0.0f);
        // Top and bottom are both tied to the grid's lower edge, so the bar moves with that edge
        // and does not grow taller; only its length follows the grid.
        HScrollBar->SetAnchor(this, kAnchorRight | kAnchorTop | kAnchorBottom, 1.0f);
        HScrollBar->OnChange = TNotifyEvent(this, &TGrid::ScrollBarChanged);
    }
    if (VScrollBar) {
        VScrollBar->SetBounds(TRect{b.Right - vT, b.Top, b.Right, b.Bottom - hT});
        VScrollBar->SetAnchor(this, kAnchorTop, 0.0f);
        VScrollBar->SetAnchor(this, kAnchorBottom | kAnchorLeft | kAnchorRight, 1.0f);
        VScrollBar->OnChange = TNotifyEvent(this, &TGrid::ScrollBarChanged);
    }
    UpdateAnchors();
    // Matches MouseWheel, which hands vertical turns to the horizontal bar when it is the only
    // one.
    if (auto* h = dynamic_cast<THScrollBar*>(HScrollBar); h && !VScrollBar)
        h->AcceptVerticalWheel = true;
    UpdateScrollRanges();
}

void TGrid::ScrollBarChanged(TObject*)
{
    // Nothing has to be copied from the bar: the geometry methods read its Position each time, so
    // a repaint is enough.
    if (OwnerForm)
        OwnerForm->Invalidate();
}

void TGrid::UpdateScrollRanges()
{
    const int32_t hT = BarThickness(HScrollBar);
    const int32_t vT = BarThickness(VScrollBar);
    if (VScrollBar) {
        const int32_t page = GetHeight() - GetFixedRowsHeight() - hT;
        VScrollBar->SetPageSize(page);
        // Fixed rows do not scroll and are left out of both the page and the content. With height
        // 100, row height 20, 11 rows of which 1 is fixed and no horizontal bar, the page is 80,
        // the content 200 and the maximum 120.
        const int64_t content = (int64_t(RowCount) - FixedRows) * std::max(0, RowHeight);
        VScrollBar->SetMax(ClampToInt32(std::max<int64_t>(0, content - page)));
        VScrollBar->SetLargeChange(page);
        VScrollBar->SetSmallChange(RowHeight);
    }
    if (HScrollBar) {
        int64_t scrollW = 0;
        // Only the columns after the fixed ones scroll, so only their widths count.
        for (int32_t c = std::max(0, FixedCols); c < int32_t(ColWidths.size()); ++c)
            scrollW += ColWidths[size_t(c)];
        const int32_t page = GetWidth() - GetFixedColsWidth() - vT;
        HScrollBar->SetPageSize(page);
        HScrollBar->SetMax(ClampToInt32(std::max<int64_t>(0, scrollW + vT - page)));
        HScrollBar->SetLargeChange(page);
        HScrollBar->SetSmallChange(RowHeight);
    }
    // Runs after the ranges are set, since a bar with nothing to scroll is hidden unless the bars
    // are always shown.
    for (TScrollBar* bar : {VScrollBar, HScrollBar})
        if (bar)
            bar->SetVisible(AlwaysShowScrollBars || bar->Min < bar->Max);
}

void TGrid::SetBounds(const TRect& rect)
{
    // Page sizes and maxima depend on the width and height, so they are computed again once the
    // new bounds are stored.
    TVisualElement::SetBounds(rect);
    UpdateScrollRanges();
}

TRect TGrid::GetBoundsRect()
{
    // Leaves out the strips under visible bars, using the bars' own positions; a hidden bar gives
    // its strip back to the cells.
    TRect r = Bounds;
    if (VScrollBar && VScrollBar->GetVisible())
        r.Right = VScrollBar->Bounds.Left;
    if (HScrollBar && HScrollBar->GetVisible())
        r.Bottom = HScrollBar->Bounds.Top;
    return r;
}

// ---------------------------------------------------------------- geometry

int32_t TGrid::GetFixedColsWidth() const
{
    int64_t w = 0;
    // FixedCols may be larger than the number of columns; the loop then stops at the last real
    // one.
    for (int32_t c = 0; c < FixedCols && c < int32_t(ColWidths.size()); ++c)
        w += ColWidths[size_t(c)];
    return ClampToInt32(w);
}

int32_t TGrid::GetFixedRowsHeight() const
{
    return ClampToInt32(int64_t(std::max(0, FixedRows)) * std::max(0, RowHeight));
}

int32_t TGrid::GetHScrollOffset() const
{
    return HScrollBar ? HScrollBar->Position : 0;
}

int32_t TGrid::GetVScrollOffset() const
{
    return VScrollBar ? VScrollBar->Position : 0;
}

int32_t TGrid::GetPageRows()
{
    // Avoids a division by zero; a page then counts as one row.
    if (RowHeight < 1)
        return 1;
    return std::max(1, GetHeight() / RowHeight) - FixedRows;
}

TGridCell TGrid::CellAtPoint(const TPoint& point, bool clamp)
{
    TGridCell cell;
    const int64_t px = int64_t(point.X) - Bounds.Left;
    const int64_t py = int64_t(point.Y) - Bounds.Top;
    // Without a row height there are no rows to hit.
    if (RowHeight >= 1) {
        const int32_t fixedHeight = GetFixedRowsHeight();
        // Fixed rows ignore the scroll offset. With row height 20, 1 fixed row and an offset of
        // 40, y 50 gives (50 - 20 + 40) / 20 + 1, which is row 4.
        const int64_t row = py < fixedHeight
                                ? py / RowHeight
                                : (py - fixedHeight + GetVScrollOffset()) / RowHeight + FixedRows;
        // Below the last row the clamped form answers the last row, the other form -1.
        if (row >= RowCount)
            cell.Row = clamp ? RowCount - 1 : -1;
        else
            cell.Row = ClampToInt32(row);
    }
    // The offset is added only outside the fixed columns. With widths 50, 60 and 70, 1 fixed
    // column and an offset of 30, x 55 becomes 85 and falls into column 1, which ends at 110.
    const int64_t x = px < GetFixedColsWidth() ? px : px + GetHScrollOffset();
    int64_t sum = 0;
    cell.Col = clamp ? ColCount - 1 : -1;
    for (int32_t c = 0; c < ColCount && c < int32_t(ColWidths.size()); ++c) {
        sum += ColWidths[size_t(c)];
        // The strict comparison gives a point on a boundary to the column on its right, and a
        // point inside the grid never hits a column of zero width.
        if (sum > x) {
            cell.Col = c;
            break;
        }
    }
    return cell;
}

TRect TGrid::CellRect(int32_t col, int32_t row)
{
    // All four edges at -1 mean that there is no such cell; ScrollToSelection tests for this.
    if (col < 0 || col >= ColCount || row < 0 || row >= RowCount || col >= int32_t(ColWidths.size()))
        return TRect{-1, -1, -1, -1};
    int64_t left = Bounds.Left;
    for (int32_t c = 0; c < col; ++c)
        left += ColWidths[size_t(c)];
    // The result is not cut to the visible area. With widths 50 and 60, 1 fixed column and an
    // offset of 30, column 1 starts at 20, partly under the fixed column.
    if (col >= FixedCols)
        left -= GetHScrollOffset();
    int64_t top = Bounds.Top + int64_t(row) * RowHeight;
    if (row >= FixedRows)
        top -= GetVScrollOffset();
    return TRect{ClampToInt32(left), ClampToInt32(top), ClampToInt32(left + ColWidths[size_t(col)]),
                 ClampToInt32(top + RowHeight)};
}

// ---------------------------------------------------------------- selection

bool TGrid::IsCellSelected(int32_t col, int32_t row)
{
    // With both modes on, the row decides and the whole row counts as selected, while
    // MoveSelection puts the cell mode first.
    if (RowSelect)
        return row == SelectedRow;
    if (CellSelect)
        return col == SelectedCol && row == SelectedCellRow;
    return false;
}

void TGrid::CopySelection() {}

bool TGrid::IsCellValid(const TGridCell&)
{
    return true;
}

bool TGrid::FindSelectableCell(TGridCell& cell)
{
    // Walks up the column and then on from the bottom of the column to the left: after column 2,
    // row 0 comes column 1, last row. The walk passes the first cell only if IsCellValid refuses
    // it. On failure the caller's cell keeps its value.
    TGridCell c = cell;
    while (c.Col >= 0 && c.Row >= 0) {
        if (IsCellValid(c)) {
            cell = c;
            return true;
        }
        if (--c.Row < 0) {
            --c.Col;
            c.Row = RowCount - 1;
        }
    }
    return false;
}

void TGrid::MoveSelection(int32_t dCol, int32_t dRow)
{
    if (CellSelect) {
        // The lower limits are the first scrolling row and column, so the keys cannot move the
        // selection into the fixed cells.
        const int32_t row = StepWithin(SelectedCellRow, dRow, FixedRows, RowCount - 1);
        const int32_t col = StepWithin(SelectedCol, dCol, FixedCols, ColCount - 1);
        SetSelectedCell(col, row);
    } else if (RowSelect) {
        SelectRow(StepWithin(SelectedRow, dRow, FixedRows, RowCount - 1));
    }
}

void TGrid::SetSelectedCell(int32_t col, int32_t row)
{
    // The cell is stored unchecked, and -1, -1 clears the selection. SelectedRow is left alone.
    SelectedCol = col;
    SelectedCellRow = row;
    ScrollToSelection();
}

void TGrid::SelectRow(int32_t row)
{
    SelectedRow = row;
    // ScrollToSelection takes its row from SelectedCellRow, so both have to be set. A row of -1
    // clears the selection.
    SelectedCellRow = row;
    ScrollToSelection();
}

void TGrid::ScrollToSelection()
{
    // Pure row mode is the only case treated differently: the column is set to the first scrolling
    // one and nothing scrolls sideways.
    const bool cellMode = CellSelect || !RowSelect;
    if (!cellMode) {
        SelectedCol = FixedCols;
        SelectedCellRow = SelectedRow;
    }
    // Both moves come from the extents before either bar moves. A selection
    // outside the grid (none) scrolls nothing.
    const int32_t row = SelectedCellRow;
    int64_t vDelta = 0;
    if (row >= 0 && row < RowCount) {
        // Fixed rows end at upper. With row height 20, 1 fixed row and an offset of 40 in a grid
        // at 0, row 2 lies at 0, so the delta is -20. If the visible area ends at 100, row 7 ends
        // at 120 and the delta is +20.
        const int64_t top =
            Bounds.Top + int64_t(row) * RowHeight - (row >= FixedRows ? GetVScrollOffset() : 0);
        const int64_t upper = Bounds.Top + int64_t(GetFixedRowsHeight());
        const int64_t lower = GetBoundsRect().Bottom;
        if (top < upper)
            vDelta = top - upper;
        else if (top + RowHeight > lower)
            vDelta = top + RowHeight - lower;
    }
    int64_t hDelta = 0;
    const TRect r = cellMode ? CellRect(SelectedCol, row) : TRect{-1, -1, -1, -1};
    // Both edges are tested because a scrolled cell can really start at -1.
    if (r.Left != -1 || r.Right != -1) {
        const int64_t left = Bounds.Left + int64_t(GetFixedColsWidth());
        if (r.Left < left)
            hDelta = r.Left - left;
        else if (r.Right > Bounds.Right)
            hDelta = int64_t(r.Right) - Bounds.Right;
    }
    if (VScrollBar && vDelta != 0)
        VScrollBar->SetPosition(ClampToInt32(VScrollBar->Position + vDelta));
    if (HScrollBar && hDelta != 0)
        HScrollBar->SetPosition(ClampToInt32(HScrollBar->Position + hDelta));
    // Fires on every call, even if the selection stays the same, so a handler that selects again
    // without a condition recurses. The bars have already moved by then.
    if (OnSelectionChanged)
        OnSelectionChanged(this, TGridCell{SelectedCol, SelectedCellRow});
    if (OwnerForm)
        OwnerForm->Invalidate();
}

// ---------------------------------------------------------------- keys and mouse

bool TGrid::KeyDown(TKeyCommand command)
{
    const TShiftState shift = Application ? Application->GetShiftState() : 0;
    // The keys move the selection only with no modifier or with Shift alone, and Shift does not
    // extend it.
    if (shift == 0 || shift == ssShift) {
        switch (command) {
        case kcUp:
            MoveSelection(0, -1);
            break;
        case kcDown:
            MoveSelection(0, 1);
            break;
        case kcLeft:
            MoveSelection(-1, 0);
            break;
        case kcRight:
            MoveSelection(1, 0);
            break;
        case kcHome:
            // The oversized step is cut by StepWithin, so Home ends at the first scrolling cell
            // and End at the last one. In row mode the column part is ignored.
            MoveSelection(-kGridFarStep, -kGridFarStep);
            break;
        case kcEnd:
            MoveSelection(kGridFarStep, kGridFarStep);
            break;
        case kcPageUp:
            MoveSelection(0, -GetPageRows());
            break;
        case kcPageDown:
            MoveSelection(0, GetPageRows());
            break;
        default:
            break;
        }
    }
    // Stands outside the modifier test, because the usual copy shortcut holds Ctrl.
    if (command == kcCopy)
        CopySelection();
    // The base class receives every command, including those handled above, and its answer is the
    // one returned.
    return TVisualElement::KeyDown(command);
}

void TGrid::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (horizontal) {
        if (HScrollBar)
            TScrollBar::ForwardWheel(HScrollBar, point, horizontal, delta);
        else
            TVisualElement::MouseWheel(point, horizontal, delta);
        return;
    }
    // A vertical turn scrolls sideways when the horizontal bar is the only one.
    if (TScrollBar* bar = VScrollBar ? VScrollBar : HScrollBar)
        TScrollBar::ForwardWheel(bar, point, horizontal, delta);
}

void TGrid::FireCellClick(const TGridCellClickEvent& event, const TGridCell& cell, TMouseButton button,
                          bool doubleClick)
{
    if (event)
        event(this, cell, TGridMouseButton{button, doubleClick});
}

void TGrid::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    // Focus is taken before the cell is looked up, so a click on empty space inside the grid
    // focuses it too.
    if (button == mbLeft && IsTabStop() && OwnerForm)
        OwnerForm->SetFocusedElement(this);
    // Without clamping, a click past the last row or column gives -1 and leaves the selection as
    // it is.
    TGridCell cell = CellAtPoint(point, false);
    if (cell.Col < 0 || cell.Row < 0)
        return;
    if (!FindSelectableCell(cell)) {
        // The click hit a cell, but no cell on the way back from it can be selected, so the
        // selection is cleared.
        if (RowSelect)
            SelectRow(-1);
        if (CellSelect)
            SetSelectedCell(-1, -1);
        return;
    }
    // A click on a fixed cell raises its own event and does not change the selection.
    if (cell.Col < FixedCols || cell.Row < FixedRows) {
        FireCellClick(OnFixedCellClick, cell, button, doubleClick);
        return;
    }
    // The button is not tested, so a right click selects as well. With both modes on, both calls
    // run and each one fires OnSelectionChanged.
    if (CellSelect)
        SetSelectedCell(cell.Col, cell.Row);
    if (RowSelect)
        SelectRow(cell.Row);
    // Comes last, so the handler already sees the new selection.
    FireCellClick(OnCellClick, cell, button, doubleClick);
}
