// The files view on a skinned form: layout of the three modes, marks under
// plain, Shift and Ctrl clicks, flow-order keyboard moves, selection by
// name, the selected-names text, the listing's flags and the double click.
#include "ui/widgets/filechooser/FolderFilesView.h"

#include "tests/ui/widgets/FilesViewFixture.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

class FolderFilesViewTest : public FilesViewFixture
{
protected:
    static TListingEntries Files(int count)
    {
        TListingEntries entries;
        for (int i = 0; i < count; ++i)
            entries.push_back({"f" + std::to_string(i) + ".txt", false});
        return entries;
    }

    // The marked item indexes.
    static std::vector<int32_t> Marked(TFolderFilesView* view)
    {
        std::vector<int32_t> marked;
        for (int32_t i = 0; i < view->ItemCount(); ++i)
            if (view->GetItemFlags(i) & kFileItemSelected)
                marked.push_back(i);
        return marked;
    }

    void ClickItem(TFolderFilesView* view, int32_t index, TShiftState shift)
    {
        const TGridCell cell = view->IndexToCell(index);
        const TRect r = view->CellRect(cell.Col, cell.Row);
        Application->SetShiftState(shift);
        Click(TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
        Application->SetShiftState(0);
    }

    static TGridCell Selected(TFolderFilesView* view)
    {
        return TGridCell{view->SelectedCol, view->SelectedCellRow};
    }
};

TEST_F(FolderFilesViewTest, EmptyFolderGivesOneListColumnAndNoIconRows)
{
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    List(view, {});
    EXPECT_EQ(view->ColCount, 1);
    EXPECT_EQ(view->RowCount, 300 / 24);
    for (int32_t mode : {kFilesViewMedium, kFilesViewLarge}) {
        SetMode(view, mode);
        EXPECT_EQ(view->RowCount, 0) << mode;
        EXPECT_GE(view->ColCount, 1) << mode;
    }
    int32_t index;
    EXPECT_FALSE(view->CellToIndex(0, 0, index));
}

TEST_F(FolderFilesViewTest, LayoutOfTheModesAtNinetySixDpi)
{
    // 400 wide: (400 + (116 - 100) / 2) / 116 = 3 medium columns, also
    // beside the vertical bar. Large icons: (400 + 10) / 200 = 2 columns
    // of 4 rows need the bar, and beside it only 1 column fits.
    TFolderFilesView* view = MakeView(kFilesViewMedium, TRect{0, 0, 400, 300});
    List(view, Files(7));
    EXPECT_EQ(view->ThumbnailSize, (TPoint{100, 75}));
    EXPECT_EQ(view->RowHeight, 110);
    EXPECT_EQ(view->ColCount, 3);
    EXPECT_EQ(view->RowCount, 3);
    EXPECT_TRUE(view->VScrollBar != nullptr);
    EXPECT_TRUE(view->HScrollBar == nullptr);
    SetMode(view, kFilesViewLarge);
    EXPECT_EQ(view->ThumbnailSize, (TPoint{180, 135}));
    EXPECT_EQ(view->ColCount, 1);
    EXPECT_EQ(view->RowCount, 7);
    SetMode(view, kFilesViewList);
    EXPECT_TRUE(view->HScrollBar != nullptr);
    EXPECT_TRUE(view->VScrollBar == nullptr);
    EXPECT_EQ(view->GetFirstColWidth(), 270);
    // Item 3 of medium icons sits at (0, 1); in list mode index = column ·
    // RowCount + row.
    SetMode(view, kFilesViewMedium);
    int32_t index;
    ASSERT_TRUE(view->CellToIndex(0, 1, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(view->CellToIndex(1, 2, index)); // past the 7th item
}

TEST_F(FolderFilesViewTest, ShiftClicksSelectRangesFromOneAnchorAndAPlainClickStartsOver)
{
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    view->MultiSelect = true;
    List(view, Files(10));
    ClickItem(view, 3, 0);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{3}));
    ClickItem(view, 6, ssShift);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(view->RangeAnchor, 3);
    // The second Shift-click ranges from the same start, not from item 6.
    ClickItem(view, 1, ssShift);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{1, 2, 3}));
    ClickItem(view, 8, ssCtrl);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{1, 2, 3, 8}));
    ClickItem(view, 2, ssCtrl);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{1, 3, 8}));
    EXPECT_EQ(view->RangeAnchor, -1);
    ClickItem(view, 5, 0);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{5}));
    ClickItem(view, 7, ssShift);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(view->GetSelectedNames(false), u"\"f5.txt\" \"f6.txt\" \"f7.txt\"");

    // Without multi-selection a Shift-click moves the single mark.
    view->MultiSelect = false;
    List(view, Files(10));
    ClickItem(view, 0, 0);
    ClickItem(view, 4, ssShift);
    EXPECT_EQ(Marked(view), (std::vector<int32_t>{4}));
    EXPECT_EQ(view->GetSelectedNames(false), u"f4.txt");
}

TEST_F(FolderFilesViewTest, KeysMoveInFlowOrderAcrossListColumns)
{
    // 95 pixels: 3 rows of 24 also once the horizontal bar takes its room.
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 95});
    List(view, Files(7));
    ASSERT_EQ(view->RowCount, 3);
    ASSERT_EQ(view->ColCount, 3);
    struct TStep
    {
        TKeyCommand Key;
        TGridCell Expected;
    };
    view->SetSelectedCell(0, 2);
    // clang-format off
    const TStep steps[] = {
        {kcDown, {1, 0}},  // past the last row: the next column's first row
        {kcUp, {0, 2}},    // before the first row: the previous column's last row
        {kcRight, {1, 2}},
        {kcRight, {2, 0}}, // (2, 2) holds no item: up to the one that does
        {kcDown, {2, 0}},  // (2, 1) holds none and the last column ends the flow
        {kcHome, {2, 0}},  // Home and End do nothing
        {kcEnd, {2, 0}},
    };
    // clang-format on
    for (const TStep& step : steps) {
        view->KeyDown(step.Key);
        EXPECT_EQ(Selected(view), step.Expected) << step.Key;
    }
    view->SetSelectedCell(0, 0);
    view->KeyDown(kcUp);
    EXPECT_EQ(Selected(view), (TGridCell{0, 0}));
    view->KeyDown(kcLeft);
    EXPECT_EQ(Selected(view), (TGridCell{0, 0}));
}

TEST_F(FolderFilesViewTest, SelectByNameInMediumIconsSelectsTheCellThatShowsTheItem)
{
    TFolderFilesView* view = MakeView(kFilesViewMedium, TRect{0, 0, 400, 300});
    List(view, Files(8));
    ASSERT_EQ(view->ColCount, 3);
    view->SelectByName(u"f5.txt");
    EXPECT_EQ(Selected(view), (TGridCell{2, 1}));
    UnicodeString text;
    view->GetCellText(text, 2, 1);
    EXPECT_EQ(text, u"f5.txt");
    EXPECT_TRUE(view->IsCellSelected(2, 1));
    EXPECT_EQ(view->GetSelectedNames(false), u"f5.txt");
    // No such name (the match is exact): nothing changes.
    view->SelectByName(u"F5.TXT");
    EXPECT_EQ(Selected(view), (TGridCell{2, 1}));
    // The same item in list mode: column = index div rows.
    SetMode(view, kFilesViewList);
    view->SelectByName(u"f5.txt");
    const int32_t rows = view->RowCount;
    EXPECT_EQ(Selected(view), (TGridCell{5 / rows, 5 % rows}));
}

TEST_F(FolderFilesViewTest, SelectedNamesLeaveOutFoldersUnlessAsked)
{
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    view->MultiSelect = true;
    List(view, {{"docs", true}, {"a b.txt", false}, {"c.txt", false}});
    ClickItem(view, 0, 0);
    ClickItem(view, 2, ssShift);
    EXPECT_EQ(view->GetSelectedNames(false), u"\"a b.txt\" \"c.txt\"");
    EXPECT_EQ(view->GetSelectedNames(true), u"\"docs\" \"a b.txt\" \"c.txt\"");
    EXPECT_EQ(view->GetSelectedFolderName(), u"docs");
    EXPECT_FALSE(view->IsSelectedCellFolder());
    ClickItem(view, 0, 0);
    EXPECT_TRUE(view->IsSelectedCellFolder());
    EXPECT_EQ(view->GetSelectedNames(false), u"");
    EXPECT_EQ(view->GetSelectedNames(true), u"docs");
}

TEST_F(FolderFilesViewTest, ListingFlagsImagesBySizeAndKeepsStatesByName)
{
    WritePng(Path("small.png"), 4, 4);
    WriteSparse(Path("big.png"), 31u * 1000 * 1000);
    WriteSparse(Path("edge.jpg"), uintmax_t(kMaxThumbnailFileBytes));
    WriteBytes(Path("notes.txt"), "x");
    std::filesystem::create_directory(Path("pics.png"));
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    view->MultiSelect = true;
    const TListingEntries entries = {{"pics.png", true},
                                     {"big.png", false},
                                     {"edge.jpg", false},
                                     {"notes.txt", false},
                                     {"small.png", false}};
    List(view, entries);
    EXPECT_EQ(view->GetItemFlags(0), kFileItemFolder);
    EXPECT_EQ(view->GetItemFlags(1), 0u); // 31 MB: never a thumbnail
    EXPECT_EQ(view->GetItemFlags(2), kFileItemImage);
    EXPECT_EQ(view->GetItemFlags(3), 0u);
    EXPECT_EQ(view->GetItemFlags(4), kFileItemImage);

    ClickItem(view, 3, 0);
    ClickItem(view, 4, ssCtrl);
    // The next listing keeps the marks of the names it still has, takes the
    // folder flag from the new list and does not move the grid's selection.
    const TGridCell before = Selected(view);
    List(view, {{"notes.txt", true}, {"small.png", false}, {"new.txt", false}}, true);
    EXPECT_EQ(view->GetItemFlags(0), kFileItemFolder | kFileItemSelected);
    EXPECT_EQ(view->GetItemFlags(1), kFileItemImage | kFileItemSelected);
    EXPECT_EQ(view->GetItemFlags(2), 0u);
    EXPECT_EQ(Selected(view), before);
    EXPECT_EQ(view->RangeAnchor, -1);
    // Names in their old places and names moved behind a new one both keep
    // their marks.
    List(view, {{"notes.txt", true}, {"a.txt", false}, {"small.png", false}, {"new.txt", false}}, true);
    EXPECT_EQ(view->GetItemFlags(0), kFileItemFolder | kFileItemSelected);
    EXPECT_EQ(view->GetItemFlags(1), 0u);
    EXPECT_EQ(view->GetItemFlags(2), kFileItemImage | kFileItemSelected);
    EXPECT_EQ(view->GetItemFlags(3), 0u);
    // Without keepStates the marks go.
    List(view, {{"notes.txt", false}, {"small.png", false}});
    EXPECT_EQ(view->GetItemFlags(0), 0u);
    EXPECT_EQ(view->GetItemFlags(1), kFileItemImage);
}

TEST_F(FolderFilesViewTest, DoubleClickConfirmsAFileAndOpensAFolder)
{
    TFolderFilesView* view = MakeView(kFilesViewList, TRect{0, 0, 400, 300});
    List(view, {{"sub", true}, {"a.txt", false}});
    std::vector<int32_t> closes;
    form_->OnClose = [&](TForm*, int32_t& result) {
        closes.push_back(result);
        result = 0; // keep the form open
    };
    int opened = 0;
    struct TOpenCounter
    {
        int* Count;
        void Open(TObject*) { ++*Count; }
    } counter{&opened};
    view->OnOpenFolder = TNotifyEvent(&counter, &TOpenCounter::Open);

    const TRect file = view->CellRect(0, 1);
    view->MouseDown(TPoint{file.Left + 5, file.Top + 5}, mbLeft, true);
    EXPECT_EQ(closes, (std::vector<int32_t>{kFilesViewConfirmResult}));
    EXPECT_EQ(opened, 0);
    const TRect folder = view->CellRect(0, 0);
    view->MouseDown(TPoint{folder.Left + 5, folder.Top + 5}, mbLeft, true);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closes.size(), 1u);
    // A right double click is no confirmation.
    view->MouseDown(TPoint{file.Left + 5, file.Top + 5}, mbRight, true);
    EXPECT_EQ(closes.size(), 1u);
    form_->OnClose = nullptr;
}

TEST_F(FolderFilesViewTest, WithoutAHostTheViewShowsMediumIcons)
{
    TFolderFilesView* view = New<TFolderFilesView>(form_, siFolderFilesView).release();
    view->SetBounds(TRect{0, 0, 400, 300});
    view->ApplyViewMode();
    EXPECT_EQ(view->GetViewMode(), kFilesViewMedium);
    EXPECT_EQ(view->ThumbnailSize, (TPoint{100, 75}));
}

} // namespace
