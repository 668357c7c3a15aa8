// Grids: the four drawing regions, grid lines, cell drawing and column
// fitting.
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/Grid.h"
#include "ui/widgets/panels/ClipRestore.h"

#include <algorithm>

// Works out the visible range of cells once and hands it to DrawRegions and then DrawGridLines, so
// the lines lie over the cell backgrounds. b is the grid less its visible bars; d is the scrolling
// part of b, right of the fixed columns and below the fixed rows. Nothing is drawn while a fixed
// count exceeds its total, because the loops over the fixed columns index ColWidths up to
// FixedCols without a check of their own.
void TGrid::Draw()
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    if (!buffer || !OwnerForm || FixedRows > RowCount || FixedCols > ColCount)
        return;
    const TRect b = GetBoundsRect();
    const TRect d{b.Left + GetFixedColsWidth(), b.Top + GetFixedRowsHeight(), b.Right, b.Bottom};
    TGridCell first = CellAtPoint(TPoint{d.Left, d.Top}, true);
    // Without data rows the clamped hit would name a fixed row. Starting at FixedRows leaves the
    // data loops empty: with 2 rows, both fixed, first.Row is 2 while last.Row is at most 1.
    if (RowCount <= FixedRows)
        first.Row = FixedRows;
    if (ColCount <= FixedCols)
        first.Col = FixedCols;
    // A part of −1 stands for no cell; as the start of a column loop it would index ColWidths out
    // of range.
    first.Row = std::max(0, first.Row);
    first.Col = std::max(0, first.Col);
    const TGridCell last = CellAtPoint(TPoint{b.Right, b.Bottom}, true);
    // Both calls below replace the buffer's clip and leave it changed, so the clip from before is
    // held here until Draw returns.
    TClipRestore restore(buffer, buffer->ClipRect());
    DrawRegions(buffer, b, d, first, last);
    DrawGridLines(buffer, b, d, first, last);
}

// Each region has its own clip, since a partly scrolled cell starts above or left of the data area
// and would otherwise paint over the headers. first and last are inclusive, so a last part below
// its first part skips the loop.
void TGrid::DrawRegions(TImage* buffer, const TRect& b, const TRect& d, const TGridCell& first,
                        const TGridCell& last)
{
    // Corner: the fixed rows of the fixed columns, laid out from B's top-left.
    buffer->SetClipToRect(b);
    int32_t x = b.Left;
    for (int32_t c = 0; c < FixedCols; ++c) {
        const int32_t w = ColWidths[size_t(c)];
        for (int32_t r = 0; r < FixedRows; ++r) {
            const int32_t y = b.Top + r * RowHeight;
            DrawFixedCell(c, r, TRect{x, y, x + w, y + RowHeight});
        }
        x += w;
    }
    // Fixed rows over the visible columns.
    buffer->SetClipToRect(TRect{d.Left, b.Top, b.Right, d.Top});
    for (int32_t r = 0; r < FixedRows; ++r)
        for (int32_t c = first.Col; c <= last.Col; ++c)
            DrawFixedCell(c, r, CellRect(c, r));
    // Fixed columns beside the visible rows.
    buffer->SetClipToRect(TRect{b.Left, d.Top, b.Right, b.Bottom});
    for (int32_t c = 0; c < FixedCols; ++c)
        for (int32_t r = first.Row; r <= last.Row; ++r)
            DrawFixedCell(c, r, CellRect(c, r));
    // Data cells, laid out from the first visible one.
    buffer->SetClipToRect(d);
    // The origin can lie outside d. With one fixed row, RowHeight 20 and a vertical offset of 30,
    // row 2 is the first visible one and starts 10 pixels below the top, half hidden by the
    // header; the clip cuts that half off.
    const TRect origin = CellRect(first.Col, first.Row);
    int32_t y = origin.Top;
    for (int32_t r = first.Row; r <= last.Row; ++r) {
        int32_t cx = origin.Left;
        for (int32_t c = first.Col; c <= last.Col; ++c) {
            const int32_t w = ColWidths[size_t(c)];
            DrawCell(c, r, TRect{cx, y, cx + w, y + RowHeight});
            cx += w;
        }
        y += RowHeight;
    }
}

void TGrid::DrawGridLines(TImage* buffer, const TRect& b, const TRect& d, const TGridCell& first,
                          const TGridCell& last)
{
    TGridSkin* skin = GetGridSkin();
    if (!skin)
        return;
    const TBGRAColor color = skin->GridLineColor;
    buffer->SetClipToRect(b);
    TCanvas* canvas = buffer->GetCanvas();
    // Vertical lines stop at the last row when the rows do not fill the grid: 5 rows of 20 from
    // top 0 give maxY 100 and lines that end at 99. The sum is 64-bit because RowCount × RowHeight
    // can exceed 32 bits.
    const int64_t rowsBottom = b.Top + int64_t(RowCount) * RowHeight - GetVScrollOffset();
    const int32_t maxY = static_cast<int32_t>(std::min<int64_t>(b.Bottom, rowsBottom));
    const TRect lastRect = CellRect(last.Col, last.Row);
    const int32_t maxX = std::min(b.Right, lastRect.Right);
    // Lines sit on the last pixel of each column and row.
    int64_t x = b.Left + int64_t(GetFixedColsWidth()) - GetHScrollOffset();
    // Starts at FixedCols and not at first.Col, because x needs the widths of the columns scrolled
    // out of view too. Lines that fall behind the fixed columns are skipped, and the first one
    // past the right edge ends the loop.
    for (int32_t c = FixedCols; c <= last.Col; ++c) {
        x += ColWidths[size_t(c)];
        if (x - 1 >= b.Right)
            break;
        if (x - 1 >= d.Left)
            canvas->DrawVLine(static_cast<int32_t>(x - 1), b.Top, maxY - 1, color);
    }
    x = b.Left;
    for (int32_t c = 0; c < FixedCols; ++c) {
        x += ColWidths[size_t(c)];
        canvas->DrawVLine(static_cast<int32_t>(x - 1), b.Top, maxY - 1, color);
    }
    for (int32_t r = std::max(first.Row, FixedRows); r <= last.Row; ++r) {
        // The last pixel of row r: with Bounds.Top 0, RowHeight 20 and offset 30, row 2 covers 10
        // to 29 and its line is at 29.
        const int64_t y = Bounds.Top + (int64_t(r) + 1) * RowHeight - GetVScrollOffset() - 1;
        if (y >= b.Bottom)
            break;
        if (y >= d.Top)
            canvas->DrawHLine(b.Left, static_cast<int32_t>(y), maxX - 1, color);
    }
    for (int32_t r = 0; r < FixedRows; ++r)
        canvas->DrawHLine(b.Left, b.Top + (r + 1) * RowHeight - 1, maxX - 1, color);
}

void TGrid::DrawFixedCell(int32_t col, int32_t row, const TRect& rect)
{
    UnicodeString text;
    GetFixedCellText(text, col, row);
    DrawCellContent(col, row, rect, text, GetFixedCellSkin(col, row), true);
}

void TGrid::DrawCell(int32_t col, int32_t row, const TRect& rect)
{
    UnicodeString text;
    GetCellText(text, col, row);
    DrawCellContent(col, row, rect, text, GetDataCellSkin(col, row, IsCellSelected(col, row)), false);
}

void TGrid::DrawCellContent(int32_t col, int32_t, const TRect& rect, const UnicodeString& text,
                            TGridCellSkin* cellSkin, bool fixed)
{
    TImage* buffer = Host() ? Host()->GetBuffer() : nullptr;
    TGridSkin* skin = GetGridSkin();
    if (!buffer || !OwnerForm || !cellSkin)
        return;
    if (TImage* background = OwnerForm->GetScaledImage(cellSkin->BackgroundImage))
        buffer->DrawImageAt(rect, background, 0, false);
    // Fixed cells take TextFormat whatever their column's flags say; a data column without an
    // entry in ColumnFlags falls back to AltTextFormat.
    const bool mainFormat = fixed || (col >= 0 && size_t(col) < ColumnFlags.size() &&
                                      (ColumnFlags[size_t(col)] & kGridColumnTextFormat));
    TRect textRect = rect;
    if (skin)
        DeflateRectByMargins(textRect, OwnerForm->GetScaledRect(skin->CellMargins));
    if (TDrawingFont* font = OwnerForm->GetScaledFont(cellSkin->Font))
        font->DrawText(buffer, textRect, cellSkin->TextColor, text,
                       mainFormat ? cellSkin->TextFormat : cellSkin->AltTextFormat);
}

// Replaces the widths of the columns one by one with the widest text found, asking for the text of
// every row. The cost therefore grows with RowCount, and the first call asks for each text twice.
void TGrid::AutoFitColumns()
{
    TGridSkin* skin = GetGridSkin();
    if (!OwnerForm)
        return;
    auto cellText = [this](int32_t c, int32_t r) {
        UnicodeString text;
        if (c < FixedCols || r < FixedRows)
            GetFixedCellText(text, c, r);
        else
            GetCellText(text, c, r);
        return text;
    };
    int32_t fitEnd = 0;
    if (!TextMeasured) {
        // Prepares the font with every text of the grid at once; the width
        // itself is not needed.
        UnicodeString all;
        for (int32_t c = 0; c < ColCount; ++c)
            for (int32_t r = 0; r < RowCount; ++r)
                all += cellText(c, r);
        if (ColCount > 0 && RowCount > 0)
            if (TDrawingFont* font = OwnerForm->GetScaledFont(GetFixedCellSkin(0, 0)->Font))
                font->MeasureWidth(all, kNoMeasureLimit, fitEnd);
        TextMeasured = true;
    }
    const TRect margins = skin ? OwnerForm->GetScaledRect(skin->CellMargins) : TRect{};
    const int32_t pad = margins.Left + margins.Right;
    for (int32_t c = 0; c < ColCount && size_t(c) < ColWidths.size(); ++c) {
        // Starting from the minimum makes it a floor: with margins of 4 + 4, a widest text of 30
        // gives 38 and so 50, while one of 70 gives 78.
        int32_t width = kGridMinAutoFitWidth;
        for (int32_t r = 0; r < RowCount; ++r) {
            TDrawingFont* font = OwnerForm->GetScaledFont(GetFixedCellSkin(c, r)->Font);
            if (font)
                width = std::max(width, font->MeasureWidth(cellText(c, r), kNoMeasureLimit, fitEnd) + pad);
        }
        ColWidths[size_t(c)] = width;
    }
    // The total width has changed, so the bars need new ranges.
    UpdateScrollRanges();
}
