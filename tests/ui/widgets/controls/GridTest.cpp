// Grids with the generated skins on a shown form, fed with synthesized
// events: hit tests with and without clamping, the bars' places and ranges,
// selection moves in both modes, presses on fixed and data cells, the wheel,
// column fitting, keeping the selection in view, painting only the visible
// cells, the cell skins and the automation class.
#include "ui/widgets/controls/Grid.h"

#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/BufferPixels.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/framework/elements/Anchors.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace qs_test;

namespace {

std::string CellText(const TGridCell& c)
{
    return std::to_string(c.Col) + "," + std::to_string(c.Row);
}

// The grid of the tests: fixed cells read "H<col>,<row>", data cells
// "<col>,<row>" unless Texts names them. Records what it draws and the
// events it fires.
class TTestGrid : public TGrid
{
    QS_CLASS(TTestGrid, TGrid)
    using TGrid::TGrid;

    void GetFixedCellText(UnicodeString& text, int32_t col, int32_t row) override
    {
        text = u"H" + Name16(col, row);
    }
    void GetCellText(UnicodeString& text, int32_t col, int32_t row) override
    {
        text = col == LongTextCol && row == LongTextRow ? LongText : Name16(col, row);
    }
    void DrawCell(int32_t col, int32_t row, const TRect& rect) override
    {
        Drawn.push_back("d" + CellText({col, row}) + "@" + std::to_string(rect.Left) + "," +
                        std::to_string(rect.Top));
        TGrid::DrawCell(col, row, rect);
    }
    void DrawFixedCell(int32_t col, int32_t row, const TRect& rect) override
    {
        Drawn.push_back("f" + CellText({col, row}) + "@" + std::to_string(rect.Left) + "," +
                        std::to_string(rect.Top));
        TGrid::DrawFixedCell(col, row, rect);
    }
    bool IsCellValid(const TGridCell& cell) override { return Invalid.count({cell.Col, cell.Row}) == 0; }
    void CopySelection() override { ++Copies; }

    void Clicked(TObject*, const TGridCell& cell, const TGridMouseButton& button)
    {
        Log.push_back("click " + CellText(cell) + " b" + std::to_string(button.Button) +
                      (button.DoubleClick ? " double" : ""));
    }
    void FixedClicked(TObject*, const TGridCell& cell, const TGridMouseButton& button)
    {
        Log.push_back("fixed " + CellText(cell) + " b" + std::to_string(button.Button));
    }
    void Selected(TObject*, const TGridCell& cell) { Log.push_back("selected " + CellText(cell)); }

    static UnicodeString Name16(int32_t col, int32_t row)
    {
        const std::string s = CellText({col, row});
        return UnicodeString(s.begin(), s.end());
    }

    std::vector<std::string> Drawn;
    std::vector<std::string> Log;
    std::set<std::pair<int32_t, int32_t>> Invalid;
    int32_t LongTextCol = -1;
    int32_t LongTextRow = -1;
    UnicodeString LongText;
    int Copies = 0;
};

// The horizontal bar skin is 15 px thick, the vertical one 14 px.
constexpr int32_t kHThickness = 15;
constexpr int32_t kVThickness = 14;
constexpr int32_t kRow = 20;
constexpr int32_t kCol = 60;

struct TGridSetup
{
    int32_t Cols = 4;
    int32_t Rows = 11;
    int32_t FixedCols = 1;
    int32_t FixedRows = 1;
    bool HBar = true;
    bool VBar = true;
    TRect Bounds{10, 10, 210, 125};
    bool CellSelect = true;
};

class GridTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        parent_ = AddElement<TWheelCounter>(form_);
        parent_->SetBounds(TRect{0, 0, kFormWidth, kFormHeight});
    }

    TTestGrid* MakeGrid(const TGridSetup& s)
    {
        auto* grid = AddElement<TTestGrid>(parent_, siFolderFilesView);
        grid->RowHeight = kRow;
        grid->SetBounds(s.Bounds);
        grid->FixedCols = s.FixedCols;
        grid->FixedRows = s.FixedRows;
        grid->SetColCount(s.Cols, kCol);
        grid->SetRowCount(s.Rows);
        grid->CellSelect = s.CellSelect;
        grid->RowSelect = !s.CellSelect;
        grid->SetScrollBarClasses(
            s.HBar ? TScrollBarClass::Of<THScrollBar>() : TScrollBarClass(), siHScrollbar,
            s.VBar ? TScrollBarClass::Of<TScrollBar>() : TScrollBarClass(), siScrollbar, false);
        grid->OnCellClick = TGridCellClickEvent(grid, &TTestGrid::Clicked);
        grid->OnFixedCellClick = TGridCellClickEvent(grid, &TTestGrid::FixedClicked);
        grid->OnSelectionChanged = TGridSelectionEvent(grid, &TTestGrid::Selected);
        return grid;
    }

    void Paint()
    {
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
    }

    TWheelCounter* parent_ = nullptr;
};

TEST_F(GridTest, ConstructionTakesTheSkinRowHeightAndStartsWithoutSelection)
{
    auto* grid = AddElement<TTestGrid>(parent_, siFolderFilesView);
    EXPECT_EQ(grid->RowHeight, 24);
    EXPECT_EQ(grid->SelectedRow, -1);
    EXPECT_EQ(grid->SelectedCol, -1);
    EXPECT_EQ(grid->SelectedCellRow, -1);
    EXPECT_EQ(grid->GetFirstColWidth(), 1);
    // A negative width takes the skin's default width; every column gets
    // the skin's flags.
    grid->SetColCount(3, -1);
    EXPECT_EQ(grid->ColWidths, (std::vector<int32_t>{270, 270, 270}));
    EXPECT_EQ(grid->ColumnFlags, (std::vector<int32_t>{16, 16, 16}));
    EXPECT_EQ(grid->GetFirstColWidth(), 270);
    grid->SetAllColWidths(40);
    EXPECT_EQ(grid->ColWidths, (std::vector<int32_t>{40, 40, 40}));
    EXPECT_FALSE(grid->IsTabStop());
    grid->RowSelect = true;
    EXPECT_TRUE(grid->IsTabStop());
}

TEST_F(GridTest, CellAtPointClampsRowsAndShiftsOnlyScrollingColumns)
{
    // 4 columns of 60 px (1 fixed), 3 rows of 20 px (1 fixed) in a grid
    // 200 × 115 at (10, 10), scrolled right by one column.
    TGridSetup s;
    s.Rows = 3;
    TTestGrid* grid = MakeGrid(s);
    ASSERT_TRUE(grid->HScrollBar->GetVisible());
    grid->HScrollBar->SetPosition(kCol);
    ASSERT_EQ(grid->GetHScrollOffset(), kCol);
    struct TCase
    {
        const char* Name;
        TPoint Point;
        bool Clamp;
        TGridCell Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {"fixed cell in the corner",         {15, 15},  false, {0, 0}},
        {"fixed column, not shifted",        {60, 35},  false, {0, 1}},
        {"right of the fixed column",        {80, 35},  false, {2, 1}},
        {"last row",                         {80, 55},  false, {2, 2}},
        {"below the last row",               {80, 100}, false, {2, -1}},
        {"below the last row, clamped",      {80, 100}, true,  {2, 2}},
        {"past the last column",             {300, 35}, false, {-1, 1}},
        {"past the last column, clamped",    {300, 35}, true,  {3, 1}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CellText(grid->CellAtPoint(c.Point, c.Clamp)), CellText(c.Expected));
    }
    // The vertical offset moves the scrolling rows only.
    TGridSetup tall;
    tall.Rows = 30;
    TTestGrid* scrolled = MakeGrid(tall);
    scrolled->VScrollBar->SetPosition(3 * kRow);
    EXPECT_EQ(CellText(scrolled->CellAtPoint(TPoint{80, 15}, false)), "1,0");
    EXPECT_EQ(CellText(scrolled->CellAtPoint(TPoint{80, 35}, false)), "1,4");
    EXPECT_EQ(scrolled->CellRect(1, 4).Top, 30);
    EXPECT_EQ(scrolled->CellRect(1, 0).Top, 10);
    EXPECT_EQ(scrolled->CellRect(4, 0).Top, -1);
}

TEST_F(GridTest, ARowHeightBelowOneMeansNoRowsAndPagesOfOneRow)
{
    // The default grid skin has no row height.
    auto* grid = AddElement<TTestGrid>(parent_);
    ASSERT_EQ(grid->RowHeight, 0);
    grid->SetBounds(TRect{10, 10, 210, 125});
    grid->SetColCount(2, kCol);
    grid->SetRowCount(5);
    grid->CellSelect = true;
    for (bool clamp : {false, true})
        EXPECT_EQ(grid->CellAtPoint(TPoint{20, 20}, clamp).Row, -1);
    EXPECT_EQ(grid->GetPageRows(), 1);
    grid->SetScrollBarClasses(TScrollBarClass(), kDefaultSkinId, TScrollBarClass::Of<TScrollBar>(),
                              siScrollbar, false);
    EXPECT_EQ(grid->VScrollBar->Max, 0);
    grid->SetSelectedCell(0, 0);
    grid->KeyDown(kcPageDown);
    EXPECT_EQ(grid->SelectedCellRow, 1);
    // No row reaches into the grid, so no data cell is drawn.
    grid->Drawn.clear();
    Paint();
    EXPECT_TRUE(grid->Drawn.empty());
}

TEST_F(GridTest, BarsSitAlongTheEdgesWithThePageAndRangeOfTheData)
{
    // 10 data rows of 20 px, no fixed rows, a 15 px horizontal bar and a
    // height of 115.
    TGridSetup s;
    s.Rows = 10;
    s.FixedRows = 0;
    TTestGrid* grid = MakeGrid(s);
    TScrollBar* v = grid->VScrollBar;
    TScrollBar* h = grid->HScrollBar;
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(v->Parent, parent_);
    EXPECT_EQ(v->PageSize, 100);
    EXPECT_EQ(v->Max, 100);
    EXPECT_EQ(v->LargeChange, 100);
    EXPECT_EQ(v->SmallChange, kRow);
    // 3 scrolling columns (180 px) beside the fixed one, the vertical bar's
    // 14 px counted in.
    EXPECT_EQ(h->PageSize, 200 - kCol - kVThickness);
    EXPECT_EQ(h->Max, 3 * kCol + kVThickness - h->PageSize);
    EXPECT_EQ(h->Bounds, (TRect{10, 125 - kHThickness, 210 - kVThickness, 125}));
    EXPECT_EQ(v->Bounds, (TRect{210 - kVThickness, 10, 210, 125 - kHThickness}));
    EXPECT_TRUE(v->GetVisible());
    EXPECT_TRUE(h->GetVisible());
    EXPECT_EQ(grid->GetBoundsRect(), (TRect{10, 10, 210 - kVThickness, 125 - kHThickness}));
    // The bars follow the grid through their anchors.
    ASSERT_NE(h->Anchors, nullptr);
    EXPECT_EQ(h->Anchors->Sides[asLeft].Source, grid);
    EXPECT_EQ(v->Anchors->Sides[asBottom].Source, grid);
    EXPECT_FALSE(dynamic_cast<THScrollBar*>(h)->AcceptVerticalWheel);

    // Rows that fit hide the vertical bar, unless the bars always show.
    grid->SetRowCount(3);
    EXPECT_FALSE(v->GetVisible());
    EXPECT_EQ(grid->GetBoundsRect().Right, 210);
    grid->AttachScrollBars(h, v, true);
    EXPECT_TRUE(v->GetVisible());

    // New classes replace (and free) the old bars.
    const size_t before = parent_->Children.size();
    grid->SetScrollBarClasses(TScrollBarClass::Of<THScrollBar>(), siHScrollbar, TScrollBarClass(),
                              kDefaultSkinId, false);
    EXPECT_EQ(parent_->Children.size(), before - 1);
    EXPECT_EQ(grid->VScrollBar, nullptr);
    EXPECT_TRUE(dynamic_cast<THScrollBar*>(grid->HScrollBar)->AcceptVerticalWheel);

    // A grid freed on its own takes its bars along (they are anchored to
    // it); a parent freeing its children frees the bars first.
    Free(grid);
    EXPECT_EQ(parent_->Children.size(), before - 3);
}

TEST_F(GridTest, MoveSelectionStopsAtTheDataEdgesAndHomeAndEndJumpThere)
{
    struct TCase
    {
        const char* Name;
        bool CellMode;
        TGridCell Start;
        TKeyCommand Key;
        TGridCell Expected;
    };
    // 4 columns (1 fixed) and 11 rows (1 fixed): data cells (1..3, 1..10).
    // clang-format off
    const TCase cases[] = {
        {"up at the first data row",      true,  {2, 1},  kcUp,       {2, 1}},
        {"left at the first data column", true,  {1, 4},  kcLeft,     {1, 4}},
        {"right at the last column",      true,  {3, 4},  kcRight,    {3, 4}},
        {"down at the last row",          true,  {2, 10}, kcDown,     {2, 10}},
        {"down one row",                  true,  {2, 4},  kcDown,     {2, 5}},
        {"home",                          true,  {3, 9},  kcHome,     {1, 1}},
        {"end",                           true,  {1, 2},  kcEnd,      {3, 10}},
        {"page down by the page rows",    true,  {1, 1},  kcPageDown, {1, 5}},
        {"page up clamps",                true,  {1, 3},  kcPageUp,   {1, 1}},
        {"row mode: up at the first row", false, {1, 1},  kcUp,       {1, 1}},
        {"row mode: end",                 false, {1, 2},  kcEnd,      {1, 10}},
        {"row mode: home",                false, {1, 7},  kcHome,     {1, 1}},
        {"row mode: left keeps the row",  false, {1, 7},  kcLeft,     {1, 7}},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGridSetup s;
        s.CellSelect = c.CellMode;
        TTestGrid* grid = MakeGrid(s);
        // 115 px hold 5 rows, one of them fixed.
        ASSERT_EQ(grid->GetPageRows(), 4);
        if (c.CellMode)
            grid->SetSelectedCell(c.Start.Col, c.Start.Row);
        else
            grid->SelectRow(c.Start.Row);
        grid->Log.clear();
        grid->KeyDown(c.Key);
        const int32_t row = c.CellMode ? grid->SelectedCellRow : grid->SelectedRow;
        EXPECT_EQ(CellText({grid->SelectedCol, row}), CellText(c.Expected));
        // The event fires on every move, a move that changes nothing too.
        EXPECT_EQ(grid->Log, std::vector<std::string>{"selected " + CellText(c.Expected)});
    }
}

TEST_F(GridTest, KeysMoveOnlyWithoutModifiersOrWithShiftAloneAndCopyAlways)
{
    TTestGrid* grid = MakeGrid(TGridSetup{});
    grid->SetSelectedCell(1, 1);
    app_->SetShiftState(ssCtrl);
    grid->KeyDown(kcDown);
    EXPECT_EQ(grid->SelectedCellRow, 1);
    grid->KeyDown(kcCopy);
    EXPECT_EQ(grid->Copies, 1);
    app_->SetShiftState(ssShift);
    grid->KeyDown(kcDown);
    EXPECT_EQ(grid->SelectedCellRow, 2);
    app_->SetShiftState(0);
}

TEST_F(GridTest, PressesSelectDataCellsAndReportFixedOnes)
{
    TTestGrid* grid = MakeGrid(TGridSetup{});
    grid->SetSelectedCell(2, 3);
    grid->Log.clear();

    // A fixed cell (the header row) keeps the selection.
    Click(TPoint{80, 15});
    EXPECT_EQ(grid->Log, std::vector<std::string>{"fixed 1,0 b1"});
    EXPECT_EQ(CellText({grid->SelectedCol, grid->SelectedCellRow}), "2,3");
    EXPECT_EQ(form_->FocusedElement, grid);

    // Every button selects; only the left one focuses.
    form_->SetFocusedElement(nullptr);
    grid->Log.clear();
    Button(TPoint{140, 55}, true, 3);
    Button(TPoint{140, 55}, false, 3);
    EXPECT_EQ(grid->Log, (std::vector<std::string>{"selected 2,2", "click 2,2 b2"}));
    EXPECT_EQ(form_->FocusedElement, nullptr);
    Click(TPoint{80, 35});
    EXPECT_EQ(CellText({grid->SelectedCol, grid->SelectedCellRow}), "1,1");
    EXPECT_EQ(form_->FocusedElement, grid);

    // The button record carries the double-click flag.
    grid->Log.clear();
    grid->MouseDown(TPoint{140, 55}, mbLeft, true);
    EXPECT_EQ(grid->Log, (std::vector<std::string>{"selected 2,2", "click 2,2 b1 double"}));

    // Below the last row nothing happens.
    grid->SetRowCount(3);
    grid->Log.clear();
    Click(TPoint{80, 100});
    EXPECT_TRUE(grid->Log.empty());
}

TEST_F(GridTest, APressOnAnEmptyCellTakesTheLastValidCellBeforeIt)
{
    struct TCase
    {
        const char* Name;
        std::set<std::pair<int32_t, int32_t>> Invalid;
        std::string Expected;
    };
    // The press lands on data cell (2, 3); 3 columns (1 fixed), 5 rows
    // (1 fixed).
    const TCase cases[] = {
        {"valid itself", {}, "2,3"},
        {"walks up the column", {{2, 3}, {2, 2}}, "2,1"},
        {"goes on in the previous column's last row", {{2, 3}, {2, 2}, {2, 1}, {2, 0}}, "1,4"},
        {"none before it", {}, "-1,-1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGridSetup s;
        s.Cols = 3;
        s.Rows = 5;
        TTestGrid* grid = MakeGrid(s);
        grid->Invalid = c.Invalid;
        if (c.Expected == "-1,-1")
            for (int32_t col = 0; col <= 2; ++col)
                for (int32_t row = 0; row < 5; ++row)
                    grid->Invalid.insert({col, row});
        grid->SetSelectedCell(1, 1);
        Click(TPoint{140, 75});
        EXPECT_EQ(CellText({grid->SelectedCol, grid->SelectedCellRow}), c.Expected);
        Free(grid);
    }
}

TEST_F(GridTest, TheWheelGoesToTheBarsAndAVerticalOneScrollsALoneHorizontalBar)
{
    TGridSetup onlyH;
    onlyH.VBar = false;
    onlyH.Cols = 8;
    TTestGrid* grid = MakeGrid(onlyH);
    ASSERT_EQ(grid->VScrollBar, nullptr);
    Wheel(TPoint{100, 50}, GDK_SCROLL_DOWN);
    EXPECT_GT(grid->HScrollBar->Position, 0);
    EXPECT_EQ(parent_->Wheels, 0);
    Free(grid->HScrollBar);
    grid->HScrollBar = nullptr;

    // Without bars a horizontal wheel reaches the parent, a vertical one
    // goes nowhere.
    TGridSetup none;
    none.HBar = none.VBar = false;
    TTestGrid* bare = MakeGrid(none);
    bare->MouseWheel(TPoint{100, 50}, true, 1);
    EXPECT_EQ(parent_->Wheels, 1);
    bare->MouseWheel(TPoint{100, 50}, false, 1);
    EXPECT_EQ(parent_->Wheels, 1);
    Free(bare);
    Free(grid);

    // With both bars the vertical wheel scrolls the rows.
    TGridSetup both;
    both.Rows = 40;
    both.Cols = 8;
    TTestGrid* full = MakeGrid(both);
    Wheel(TPoint{100, 50}, GDK_SCROLL_DOWN);
    EXPECT_GT(full->VScrollBar->Position, 0);
    EXPECT_EQ(full->HScrollBar->Position, 0);
}

TEST_F(GridTest, AutoFitColumnsTakesTheWidestTextPlusMarginsAndAtLeast50)
{
    TGridSetup s;
    s.Cols = 3;
    s.Rows = 3;
    TTestGrid* grid = MakeGrid(s);
    grid->LongTextCol = 2;
    grid->LongTextRow = 2;
    grid->LongText = u"A rather long file name for the third column.txt";
    grid->AutoFitColumns();
    EXPECT_TRUE(grid->TextMeasured);
    EXPECT_EQ(grid->ColWidths[0], kGridMinAutoFitWidth);
    EXPECT_EQ(grid->ColWidths[1], kGridMinAutoFitWidth);
    // Measured with the fixed cell skin's font; the margins are 3 + 3.
    auto* cellSkin = grid->GetFixedCellSkin(2, 2);
    TDrawingFont* font = form_->GetScaledFont(cellSkin->Font);
    ASSERT_NE(font, nullptr);
    int32_t fitEnd = 0;
    const int32_t width = font->MeasureWidth(grid->LongText, 1 << 30, fitEnd);
    ASSERT_GT(width + 6, kGridMinAutoFitWidth);
    EXPECT_EQ(grid->ColWidths[2], width + 6);
    // The scroll range follows the new widths.
    EXPECT_EQ(grid->HScrollBar->Max, 50 + width + 6 + kVThickness - grid->HScrollBar->PageSize);
}

TEST_F(GridTest, KeyboardMovesKeepTheSelectedRowInsideTheDataArea)
{
    TGridSetup s;
    s.Rows = 60;
    s.Cols = 8;
    TTestGrid* grid = MakeGrid(s);
    grid->SetSelectedCell(1, 1);
    const std::vector<TKeyCommand> keys{kcDown,     kcDown,  kcDown,  kcDown,   kcDown,  kcPageDown,
                                        kcPageDown, kcRight, kcRight, kcRight,  kcRight, kcRight,
                                        kcRight,    kcEnd,   kcUp,    kcPageUp, kcHome};
    for (TKeyCommand key : keys) {
        SCOPED_TRACE(key);
        grid->KeyDown(key);
        const TRect r = grid->CellRect(grid->SelectedCol, grid->SelectedCellRow);
        const TRect data = grid->GetBoundsRect();
        EXPECT_GE(r.Top, data.Top + kRow);
        EXPECT_LE(r.Bottom, data.Bottom);
        EXPECT_GE(r.Left, data.Left + kCol);
        EXPECT_LE(r.Right, grid->Bounds.Right);
    }
    EXPECT_EQ(grid->VScrollBar->Position, 0);
    EXPECT_EQ(grid->HScrollBar->Position, 0);

    // Row mode moves only the vertical bar and keeps the first data column.
    TGridSetup rows = s;
    rows.CellSelect = false;
    TTestGrid* list = MakeGrid(rows);
    list->HScrollBar->SetPosition(30);
    list->SelectRow(30);
    EXPECT_EQ(list->SelectedCol, 1);
    EXPECT_EQ(list->SelectedCellRow, 30);
    EXPECT_EQ(list->HScrollBar->Position, 30);
    EXPECT_EQ(list->CellRect(1, 30).Bottom, list->GetBoundsRect().Bottom);
}

TEST_F(GridTest, PaintingDrawsOnlyTheVisibleCellsOfTheFourRegions)
{
    TGridSetup s;
    s.Rows = 40;
    s.Cols = 8;
    TTestGrid* grid = MakeGrid(s);
    grid->VScrollBar->SetPosition(2 * kRow + 5);
    grid->HScrollBar->SetPosition(kCol + 10);
    grid->Drawn.clear();
    Paint();
    const std::vector<std::string>& d = grid->Drawn;
    auto has = [&](const std::string& s) { return std::find(d.begin(), d.end(), s) != d.end(); };
    // The corner is laid out from the top-left.
    EXPECT_TRUE(has("f0,0@10,10"));
    // Fixed row cells follow the horizontal offset, fixed column cells the
    // vertical one.
    EXPECT_TRUE(has("f2,0@60,10"));
    EXPECT_TRUE(has("f0,3@10,25"));
    // The first data cell is the one at the data area's top-left.
    EXPECT_TRUE(has("d2,3@60,25"));
    EXPECT_FALSE(has("d1,3@0,25"));
    EXPECT_FALSE(has("d2,2@60,5"));
    // The cell's text reached the back buffer: its pixels are not all alike.
    const std::vector<TBGRAColor> pixels = RectPixels(form_->GetBuffer(), TRect{70, 26, 119, 44});
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), pixels.front()), std::ptrdiff_t(pixels.size()));
    // Nothing past the bottom-right corner of the visible area.
    for (const std::string& cell : d) {
        const size_t at = cell.find('@');
        const int32_t row = std::stoi(cell.substr(cell.find(',') + 1, at - cell.find(',') - 1));
        EXPECT_LE(row, 8) << cell;
    }
    // Fewer rows than fixed rows draw nothing.
    grid->FixedRows = 41;
    grid->Drawn.clear();
    Paint();
    EXPECT_TRUE(grid->Drawn.empty());
}

TEST_F(GridTest, GridLinesEndAtTheLastRowAndColumnAndFollowTheScroll)
{
    // 4 columns of 60 px (1 fixed), 3 rows of 20 px (1 fixed) at (10, 10),
    // no bars: the rows end at y 70, the columns at x 250 (past the grid's
    // right edge at 210).
    TGridSetup s;
    s.Rows = 3;
    s.HBar = s.VBar = false;
    TTestGrid* grid = MakeGrid(s);
    constexpr TBGRAColor kLine = 0xFFFF0000;
    grid->GetGridSkin()->GridLineColor = kLine;
    Paint();
    TImage* buffer = form_->GetBuffer();
    struct TCase
    {
        const char* Name;
        TPoint Point;
        bool Line;
    };
    // clang-format off
    const TCase cases[] = {
        {"right edge of the fixed column", {69, 40},  true},
        {"right edge of column 1",         {129, 40}, true},
        {"right edge of column 2",         {189, 40}, true},
        {"inside column 1",                {100, 40}, false},
        {"bottom of the fixed row",        {100, 29}, true},
        {"bottom of data row 1",           {100, 49}, true},
        {"bottom of the last row",         {100, 69}, true},
        {"no column line below the rows",  {129, 80}, false},
        {"no row line outside the grid",   {215, 69}, false},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(buffer->GetPixel(c.Point.X, c.Point.Y) == kLine, c.Line);
    }
}

TEST_F(GridTest, CellSkinsComeFromTheGridSkinAndAWrongKindRaises)
{
    TTestGrid* grid = MakeGrid(TGridSetup{});
    EXPECT_EQ(grid->GetDataCellSkin(1, 1, true)->BackgroundImage.Value, u"SelectedDataCell.png");
    EXPECT_EQ(grid->GetDataCellSkin(1, 1, false)->TextColor, 0xFF333333u);
    EXPECT_EQ(grid->GetFixedCellSkin(0, 0)->TextColor, 0xFF111111u);
    EXPECT_TRUE(grid->IsCellSelected(1, 1) == false);
    grid->SetSelectedCell(1, 1);
    EXPECT_TRUE(grid->IsCellSelected(1, 1));

    TGridSkin* skin = grid->GetGridSkin();
    const TSkinId saved = skin->FixedCellSkinId;
    skin->FixedCellSkinId = siHScrollbar;
    EXPECT_THROW(grid->GetFixedCellSkin(0, 0), EInvalidOperation);
    skin->FixedCellSkinId = kDefaultSkinId;
    EXPECT_EQ(grid->GetFixedCellSkin(0, 0), grid->DefaultCellSkin.get());
    skin->FixedCellSkinId = saved;
}

TEST_F(GridTest, AGridAnswersAGridAutomation)
{
    TTestGrid* grid = MakeGrid(TGridSetup{});
    grid->SetName(u"Files");
    TIntf<IElementAutomation> automation = grid->GetAutomation();
    auto* object = dynamic_cast<TGridAutomation*>(automation.Get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetName(), u"Files");
    EXPECT_EQ(object->Element(), grid);
}

} // namespace
