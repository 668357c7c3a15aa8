// Grids. TGrid is an owner-data grid: it keeps no cell texts but asks two
// abstract operations for them. Fixed (header) rows at the top and fixed
// columns at the left never scroll; the data area scrolls under up to two
// bars the grid makes itself as siblings (children of its own parent).
// Either whole rows (RowSelect) or single cells (CellSelect) are selected
// with the mouse and the keys. Cells wear TGridCellSkin skins named by the
// grid skin: one for fixed cells, one for normal and one for selected data
// cells.
//
// Coordinates: every row is RowHeight high. Fixed row r starts at
// top + r × RowHeight, a scrolling row at top + r × RowHeight less the
// vertical offset; column c starts at left plus the widths of columns
// 0..c−1, less the horizontal offset for c ≥ FixedCols. The offsets are the
// bars' positions (0 without the bar). A RowHeight below 1 (a grid without
// a row height in its skin) has no rows to hit and pages of one row.
//
// Owners set the columns (SetColCount), RowCount, the fixed counts and the
// selection mode, then attach bars with SetScrollBarClasses. Geometry is in
// pixels at the owner form's DPI. Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/widgets/SkinGen.h"

#include <cstdint>
#include <vector>

class TScrollBar;

// A cell as a (column, row) pair; −1 parts mean none.
struct TGridCell
{
    int32_t Col = -1;
    int32_t Row = -1;
    bool operator==(const TGridCell&) const = default;
};

// The mouse button of a cell press and whether it was a double click.
struct TGridMouseButton
{
    TMouseButton Button = mbNone;
    bool DoubleClick = false;
};

// (sender, cell, button) after a press on a cell.
using TGridCellClickEvent =
    TMethodPtr<void(TObject* Sender, const TGridCell& Cell, const TGridMouseButton& Button)>;
// (sender, cell as SelectedCol and SelectedCellRow) after every selection.
using TGridSelectionEvent = TMethodPtr<void(TObject* Sender, const TGridCell& Cell)>;

// Makes a scroll bar (parent, skin id); an empty class is no bar.
using TScrollBarClass = TClassOf<TScrollBar, TVisualElement*, TSkinId>;

// ColumnFlags bit: the column's data cells use the cell skin's TextFormat
// (otherwise its AltTextFormat).
constexpr int32_t kGridColumnTextFormat = 16;
// The widest column AutoFitColumns leaves narrower than this, in pixels.
constexpr int32_t kGridMinAutoFitWidth = 50;
// A selection step that reaches the first or last data row or column.
constexpr int32_t kGridFarStep = 536870911;

class TGrid : public TVisualElement
{
    QS_CLASS(TGrid, TVisualElement)

    explicit TGrid(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Fields ----
    int32_t ColCount = 0;
    int32_t RowCount = 0;
    // A press on a data cell, after the selection.
    TGridCellClickEvent OnCellClick;
    // A press on a fixed cell (the selection is kept).
    TGridCellClickEvent OnFixedCellClick;
    TGridSelectionEvent OnSelectionChanged;
    // Row mode selection; −1 for none.
    int32_t SelectedRow = -1;
    // Cell mode selection (row mode keeps them on its row's first data cell).
    int32_t SelectedCol = -1;
    int32_t SelectedCellRow = -1;
    // Siblings of the grid (children of its parent), or nil; the grid frees
    // them when it replaces them.
    TScrollBar* HScrollBar = nullptr;
    TScrollBar* VScrollBar = nullptr;
    bool RowSelect = false;
    bool CellSelect = false;
    bool AlwaysShowScrollBars = false;
    // The cell skin of the ids that are 0: the kind's default values.
    TOwned<TGridCellSkin> DefaultCellSkin;
    // AutoFitColumns prepared the font with every text of the grid.
    bool TextMeasured = false;
    // One width in pixels per column.
    std::vector<int32_t> ColWidths;
    int32_t FixedCols = 0;
    int32_t FixedRows = 0;
    // Pixels; the skin's RowHeight at the form's DPI, set once at
    // construction.
    int32_t RowHeight = 0;
    // One set of kGridColumn* bits per column.
    std::vector<int32_t> ColumnFlags;

    // ---- New virtual operations ----
    virtual void GetFixedCellText(UnicodeString& text, int32_t col, int32_t row) = 0;
    virtual void GetCellText(UnicodeString& text, int32_t col, int32_t row) = 0;
    // Moves the selection of the mode by the steps, kept to the data cells.
    virtual void MoveSelection(int32_t dCol, int32_t dRow);
    virtual bool IsCellSelected(int32_t col, int32_t row);
    // The copy key command; nothing here.
    virtual void CopySelection();
    // A data cell: text, skin (selected or not) and DrawCellContent.
    virtual void DrawCell(int32_t col, int32_t row, const TRect& rect);
    virtual void DrawFixedCell(int32_t col, int32_t row, const TRect& rect);
    // count columns of the width (the skin's DefaultColWidth when width < 0)
    // with the skin's DefaultColumnFlags.
    virtual void SetColCount(int32_t count, int32_t width);
    virtual void SetRowCount(int32_t count);
    // Every column as wide as its widest text plus the cell margins, at
    // least kGridMinAutoFitWidth.
    virtual void AutoFitColumns();
    // Walks back from the cell (up its column, then the previous column from
    // its last row) to the first cell IsCellValid accepts; False past (0, 0).
    virtual bool FindSelectableCell(TGridCell& cell);
    virtual bool IsCellValid(const TGridCell& cell);
    virtual void SetSelectedCell(int32_t col, int32_t row);
    virtual void SelectRow(int32_t row);
    // The skin of FixedCellSkinId (DefaultCellSkin for 0); raises
    // EInvalidOperation when that skin is not a TGridCellSkin.
    virtual TGridCellSkin* GetFixedCellSkin(int32_t col, int32_t row);
    // The skin of SelectedCellSkinId or NormalCellSkinId (DefaultCellSkin
    // for 0).
    virtual TGridCellSkin* GetDataCellSkin(int32_t col, int32_t row, bool selected);

    // ---- Overrides ----
    void Draw() override;
    // Horizontal: to HScrollBar, else to the parent. Vertical: to
    // VScrollBar, else to HScrollBar, else nowhere.
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    // Arrows, Home, End, PageUp and PageDown (no modifier or Shift alone)
    // move the selection; the copy command calls CopySelection. Then the
    // inherited handling, whose answer is returned.
    bool KeyDown(TKeyCommand command) override;
    bool IsTabStop() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    void SetBounds(const TRect& rect) override;
    // Bounds less the visible bars (right edge at the vertical bar, bottom
    // edge at the horizontal bar).
    TRect GetBoundsRect() override;
    // Every button selects; only the left one focuses.
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;

    // ---- Columns and bars ----
    void SetAllColWidths(int32_t width);
    // ColWidths[0], or 1 without columns.
    int32_t GetFirstColWidth() const;
    // Frees both bars and makes one of each given class (an empty class is
    // none) as a child of the grid's parent, then attaches them.
    void SetScrollBarClasses(const TScrollBarClass& hClass, TSkinId hSkinId, const TScrollBarClass& vClass,
                             TSkinId vSkinId, bool alwaysShow);
    // Places the bars along the bottom and right edges, anchors them to the
    // grid and sets their ranges.
    void AttachScrollBars(TScrollBar* hScrollBar, TScrollBar* vScrollBar, bool alwaysShow);
    // Page, range and steps of both bars, and their visibility.
    void UpdateScrollRanges();

    // ---- Geometry ----
    // The cell at a form point. Parts past the last row or column are
    // RowCount − 1 or ColCount − 1 with clamp, else −1.
    TGridCell CellAtPoint(const TPoint& point, bool clamp);
    // (−1, −1, −1, −1) for a cell outside the grid.
    TRect CellRect(int32_t col, int32_t row);
    int32_t GetFixedColsWidth() const;
    int32_t GetFixedRowsHeight() const;
    int32_t GetHScrollOffset() const;
    int32_t GetVScrollOffset() const;
    // Whole data rows of the height, at least 1.
    int32_t GetPageRows();
    // Scrolls the selected cell (or row) into view, fires OnSelectionChanged
    // and repaints the form.
    void ScrollToSelection();
    TGridSkin* GetGridSkin();

protected:
    // Background image, then the text in the skin's colour inside the cell
    // margins.
    void DrawCellContent(int32_t col, int32_t row, const TRect& rect, const UnicodeString& text,
                         TGridCellSkin* cellSkin, bool fixed);
    // The bars' OnChange: repaints the form.
    void ScrollBarChanged(TObject* sender);

private:
    // The cell skin of the id: DefaultCellSkin for 0, else the library's.
    TGridCellSkin* CellSkinOf(TSkinId id);
    void FreeScrollBars();
    void DrawRegions(TImage* buffer, const TRect& b, const TRect& d, const TGridCell& first,
                     const TGridCell& last);
    void DrawGridLines(TImage* buffer, const TRect& b, const TRect& d, const TGridCell& first,
                       const TGridCell& last);
    void FireCellClick(const TGridCellClickEvent& event, const TGridCell& cell, TMouseButton button,
                       bool doubleClick);
};

class TGridAutomation : public TVisualElementAutomation
{
    QS_CLASS(TGridAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
