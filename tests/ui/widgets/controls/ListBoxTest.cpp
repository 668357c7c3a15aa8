// List boxes with the generated skins on a shown form, fed with synthesized
// events: separators under the keys and the mouse, the scroll bar's range
// and hover skin, hit tests, the wheel, popup selection that follows the
// pointer, row painting and the automation class.
#include "ui/widgets/controls/ListBox.h"

#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// Records the box's events in order.
class TListEvents
{
public:
    // Hooks one recorder to one box at a time: the handlers read box_ when an event fires, so
    // after a second Bind every line shows the newer box's index. The log is not cleared here.
    // OnItemClick exists on popup lists alone, hence the cast.
    void Bind(TListBox* box)
    {
        box->OnChange = TNotifyEvent(this, &TListEvents::Change);
        box->OnSelect = TNotifyEvent(this, &TListEvents::Select);
        box->OnDblClick = TNotifyEvent(this, &TListEvents::DblClick);
        if (auto* popup = dynamic_cast<TPopupListBox*>(box))
            popup->OnItemClick = TNotifyEvent(this, &TListEvents::ItemClick);
        box_ = box;
    }
    // Logs the index as it stands when the event fires, which shows that the box updates ItemIndex
    // before it notifies.
    void Change(TObject*) { Log.push_back("change " + std::to_string(box_->ItemIndex)); }
    void Select(TObject*) { Log.push_back("select " + std::to_string(box_->ItemIndex)); }
    void DblClick(TObject*) { Log.push_back("dblclick " + std::to_string(box_->ItemIndex)); }
    void ItemClick(TObject*) { Log.push_back("itemclick " + std::to_string(box_->ItemIndex)); }

    std::vector<std::string> Log;

private:
    TListBox* box_ = nullptr;
};

// Records the rows OnDrawItem is asked for; answers Handled.
class TDrawRecorder
{
public:
    bool DrawItem(TObject*, int32_t index, const TRect& rect)
    {
        Rows.push_back(std::to_string(index) + ":" + std::to_string(rect.Left) + "," +
                       std::to_string(rect.Top) + "," + std::to_string(rect.Right) + "," +
                       std::to_string(rect.Bottom));
        return Handled;
    }
    std::vector<std::string> Rows;
    bool Handled = true;
};

// The drop-down list skin: rows of 30 px, inner margins (1, 5, 1, 5), the bar
// 10 px wide 2 px from the right edge, the delimiter image as separator.
constexpr TRect kListBoxBounds{10, 10, 210, 210};
// The box's top 10 plus the inner margin 5.
constexpr int32_t kRowsTop = 15;
// Height 200 less the margins 5 and 5: six whole rows of 30 px and a third of a seventh, so
// scrolled lists show partly cut rows.
constexpr int32_t kPage = 190;

// Puts the boxes under a parent that fills the form and counts wheel events, so a notch that a box
// lets through is noticed.
class ListBoxTest : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        parent_ = AddElement<TWheelCounter>(form_);
        parent_->SetBounds(TRect{0, 0, kFormWidth, kFormHeight});
    }

    // Adds a box with the given rows and leaves it ready for events. Binding comes last, so
    // nothing fired during the setup gets into the log. Tests that make several boxes share the
    // one events_ log.
    template <class T = TListBox>
    T* MakeBox(std::vector<std::u16string> rows, TSkinId skin = siComboBoxListBox,
               TRect bounds = kListBoxBounds)
    {
        T* box = AddElement<T>(parent_, skin);
        for (const auto& row : rows)
            box->Items->Add(row);
        box->SetBounds(bounds);
        // The scroll range depends on both the rows and the bounds, so this has to follow the two
        // steps above. Tests that change Items later call it again for the same reason.
        box->UpdateScrollBar();
        events_.Bind(box);
        return box;
    }

    // Makes non-empty rows, so none is a separator until a test clears it. The letters start again
    // at A after 26 rows.
    static std::vector<std::u16string> Numbered(int count)
    {
        std::vector<std::u16string> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back(u"Row " + std::u16string(1, char16_t(u'A' + i % 26)));
        return rows;
    }

    // The centre of a row on the screen while the list is not scrolled.
    static TPoint RowPoint(int32_t row)
    {
        // Row 0 gives y = 15 + 15 = 30 and row 3 gives 15 + 90 + 15 = 120. After scrolling by s px
        // the same point lies on the row at (y - 15 + s) / 30.
        return TPoint{60, kRowsTop + kDropDownRowHeight * row + kDropDownRowHeight / 2};
    }

    void Paint()
    {
        // Tests change fields and skin values directly, so the whole form is marked for repainting
        // before the buffer is read.
        form_->NeedsFullPaint = true;
        form_->PaintBuffer();
    }

    TWheelCounter* parent_ = nullptr;
    TListEvents events_;
};

// A key counts as handled even when the selection cannot move, as with down on the last row.
// Paging adds or subtracts ten and then clamps: 3 + 10 = 13 becomes 11 in a list of 12, and 5 - 10
// becomes 0.
TEST_F(ListBoxTest, KeysStepOverSeparatorsAndClampAtTheEnds)
{
    struct TCase
    {
        const char* Name;
        int RowCount;
        int32_t Start;
        TKeyCommand Key;
        int32_t Expected;
        bool Handled;
    };
    // clang-format off
    const TCase cases[] = {
        {"down skips the separator",      3, 0,  kcDown,     2,  true},
        {"up skips the separator",        3, 2,  kcUp,       0,  true},
        {"up from none selects row 0",    3, -1, kcUp,       0,  true},
        {"down on the last row keeps it", 3, 2,  kcDown,     2,  true},
        {"page down by a page",          20, 3,  kcPageDown, 13, true},
        {"page down clamps to the last", 12, 3,  kcPageDown, 11, true},
        {"page up clamps to the first",  20, 5,  kcPageUp,   0,  true},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::u16string> rows = Numbered(c.RowCount);
        // The three-row cases get a separator in the middle, so a single step has to go from 0 to
        // 2 or back.
        if (c.RowCount == 3)
            rows[1].clear();
        // A page of ten rows: 300 px inside the inner margins.
        TListBox* box = MakeBox(rows, siComboBoxListBox, TRect{10, 10, 210, 320});
        // The paging rows of the table hold for a page of exactly ten rows, so a change in the
        // skin's metrics stops the test here instead of failing in each case.
        ASSERT_EQ(box->GetRowsPerPage(), 10);
        // Writing ItemIndex directly sets the start without the checks, scrolling and events of
        // SetItemIndex. That also allows -1, no selection.
        box->ItemIndex = c.Start;
        events_.Log.clear();
        EXPECT_EQ(box->KeyDown(c.Key), c.Handled);
        EXPECT_EQ(box->ItemIndex, c.Expected);
        const std::vector<std::string> changed{"change " + std::to_string(c.Expected)};
        // A key that leaves the index where it was must not fire OnChange; any other case fires it
        // exactly once, even when a separator is stepped over.
        EXPECT_EQ(events_.Log, c.Start == c.Expected ? std::vector<std::string>{} : changed);
        Free(box);
    }
}

// Ten rows down from 3 is the separator 13. The selection falls back to 12 rather than going on to
// 14, so a page key does not move further than a page.
TEST_F(ListBoxTest, PageDownOntoASeparatorTakesTheRowAbove)
{
    std::vector<std::u16string> rows = Numbered(20);
    rows[13].clear();
    TListBox* box = MakeBox(rows, siComboBoxListBox, TRect{10, 10, 210, 320});
    box->ItemIndex = 3;
    EXPECT_TRUE(box->KeyDown(kcPageDown));
    EXPECT_EQ(box->ItemIndex, 12);
}

TEST_F(ListBoxTest, EnterAndSpaceSelectAndCountAsHandled)
{
    TListBox* box = MakeBox({u"One", u"Two"});
    // This logs a change of its own, which the next line drops so that just the keys' events are
    // compared.
    box->SetItemIndex(1);
    events_.Log.clear();
    EXPECT_TRUE(box->KeyDown(kcEnter));
    EXPECT_TRUE(box->KeyDown(kcSpace));
    // Both keys confirm the row already selected: two selects and no change.
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"select 1", "select 1"}));
}

TEST_F(ListBoxTest, SetItemIndexRefusesSeparatorsAndScrollsEvenWithoutAChange)
{
    std::vector<std::u16string> rows = Numbered(20);
    rows[4].clear();
    TListBox* box = MakeBox(rows);
    box->SetItemIndex(2);
    events_.Log.clear();

    // A refused index is reported by the result, and the old selection stays without an event.
    EXPECT_FALSE(box->SetItemIndex(4));
    EXPECT_EQ(box->ItemIndex, 2);
    EXPECT_TRUE(events_.Log.empty());

    // The same index fires nothing but brings the row into view (whole, at
    // the bottom of the page) ...
    box->ItemIndex = 15;
    box->ScrollBar->SetPosition(0);
    EXPECT_TRUE(box->SetItemIndex(15));
    EXPECT_TRUE(events_.Log.empty());
    // Row 15 ends at 16 * 30 = 480, so a page of 190 px that ends there starts at 290.
    EXPECT_EQ(box->ScrollBar->Position, 16 * kDropDownRowHeight - kPage);
    // ... and to the top when asked, as far as the range allows.
    EXPECT_TRUE(box->SetItemIndex(15, true));
    // Row 15 at the top would need 450, but 20 rows allow at most 600 - 190 = 410.
    EXPECT_EQ(box->ScrollBar->Position, 20 * kDropDownRowHeight - kPage);
    box->ItemIndex = 10;
    EXPECT_TRUE(box->SetItemIndex(10, true));
    // Row 10 starts at 300, which is inside the range of 410, so it really reaches the top.
    EXPECT_EQ(box->ScrollBar->Position, 10 * kDropDownRowHeight);
    EXPECT_TRUE(events_.Log.empty());

    // With separators off an empty row is a row like any other.
    box->EmptyItemsAreSeparators = false;
    EXPECT_TRUE(box->SetItemIndex(4));
    EXPECT_EQ(events_.Log, std::vector<std::string>{"change 4"});
}

TEST_F(ListBoxTest, TheBarShowsOnlyWhileRowsOverflowThePage)
{
    TListBox* box = MakeBox(Numbered(3));
    EXPECT_FALSE(box->ScrollBar->GetVisible());
    // The argument false asks for the rows area less a visible bar, true for the area without
    // regard to it. With the bar hidden both end at 209, the inner margin 1 from the right edge.
    EXPECT_EQ(box->GetItemsRect(false).Right, kListBoxBounds.Right - 1);

    // Seven more rows make ten, 300 px against a page of 190, which leaves a range of 110.
    for (int i = 0; i < 7; ++i)
        box->Items->Add(u"More");
    box->UpdateScrollBar();
    EXPECT_TRUE(box->ScrollBar->GetVisible());
    EXPECT_EQ(box->ScrollBar->PageSize, kPage);
    EXPECT_EQ(box->ScrollBar->Max, 10 * kDropDownRowHeight - kPage);
    // The bar stands 12 px left of the right edge; the rows end at it.
    EXPECT_EQ(box->ScrollBar->Bounds.Left, kListBoxBounds.Right - 12);
    EXPECT_EQ(box->GetItemsRect(false).Right, box->ScrollBar->Bounds.Left);
    EXPECT_EQ(box->GetItemsRect(true).Right, kListBoxBounds.Right - 1);

    // Fewer rows pull the selection back onto the last one, silently.
    box->SetItemIndex(9);
    events_.Log.clear();
    // Two rows take 60 px and fit again, while the selected index 9 now lies past the end and has
    // to become 1.
    while (box->Items->Count() > 2)
        box->Items->Delete(box->Items->Count() - 1);
    box->UpdateScrollBar();
    EXPECT_EQ(box->ItemIndex, 1);
    EXPECT_FALSE(box->ScrollBar->GetVisible());
    EXPECT_TRUE(events_.Log.empty());
}

// The row is the distance below the rows' top plus the scroll position, divided by 30: (5 + 40) /
// 30 = 1 and (189 + 110) / 30 = 9. A point above the rows counts as row 0, but one below them is a
// miss, since 300 / 30 = 10 is past the last index.
TEST_F(ListBoxTest, PointsMapToRowsByTheirHeightAlone)
{
    TListBox* box = MakeBox(Numbered(10));
    struct TCase
    {
        TPoint Point;
        int32_t Scroll;
        int32_t Row;
    };
    // clang-format off
    const TCase cases[] = {
        {{60, 0}, 0, 0},                     // above the first row
        {{60, kRowsTop + 29}, 0, 0},
        {{60, kRowsTop + 30}, 0, 1},
        {{500, kRowsTop + 95}, 0, 3},        // x is not examined
        {{60, kRowsTop + 5}, 40, 1},         // scrolled by 40 px
        {{60, kRowsTop + 300}, 0, -1},       // below the last row
        {{60, kRowsTop + 189}, 110, 9},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Point.Y) + " scrolled " + std::to_string(c.Scroll));
        box->ScrollBar->SetPosition(c.Scroll);
        // A value no case expects, so a miss is seen to write -1 and not just to leave the
        // variable alone.
        int32_t row = 99;
        EXPECT_EQ(box->ItemAtPoint(c.Point, row), c.Row >= 0);
        EXPECT_EQ(row, c.Row);
    }
}

TEST_F(ListBoxTest, AClickOnASeparatorPicksTheNearerRowAndTheUpperOnATie)
{
    // Rows of 137 px (odd): the separator's middle pixel is as far from the
    // row above as from the row below.
    struct TCase
    {
        int32_t Y;
        int32_t Expected;
    };
    // The separator covers y 137 to 273. At 205 the last pixel of the row above (136) and the
    // first of the row below (274) are both 69 px away, and the upper row wins. One pixel lower it
    // is 70 against 68, and row 2 is taken.
    const TCase cases[] = {{137 + 10, 0}, {137 + 130, 2}, {137 + 68, 0}, {137 + 69, 2}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Y);
        TListBox* box = MakeBox({u"Above", u"", u"Below"}, siFoundGamesListBox, TRect{0, 0, 300, 600});
        // Starting from no selection makes an expected 0 a result of the click and not a leftover.
        box->ItemIndex = -1;
        box->SelectAtPoint(TPoint{40, c.Y});
        EXPECT_EQ(box->ItemIndex, c.Expected);
        Free(box);
    }
}

TEST_F(ListBoxTest, ASeparatorRunBeyondTheSearchIsRefused)
{
    // Every row but the first is empty, so a search downwards finds nothing and row 0 is the sole
    // candidate.
    std::vector<std::u16string> rows(20);
    rows[0] = u"First";
    TListBox* box = MakeBox(rows);
    box->ItemIndex = 0;
    events_.Log.clear();
    // Row 19 is 570 px from row 0 and there is nothing below it.
    box->ScrollBar->SetPosition(box->ScrollBar->Max);
    // This is 185 px into the page; with the scroll position of 410 it makes 595, inside row 19,
    // which covers 570 to 599. Row 0 is then more than 400 px away.
    box->SelectAtPoint(TPoint{60, kRowsTop + kPage - 5});
    EXPECT_EQ(box->ItemIndex, 0);
    EXPECT_TRUE(events_.Log.empty());
    // Within 400 px the search finds row 0.
    box->ScrollBar->SetPosition(0);
    box->ItemIndex = -1;
    // The offset is 350, in the separator row 11, about 320 px below row 0. The point lies under
    // the box's bottom edge, which does not matter because SelectAtPoint is called directly and
    // goes by height.
    box->SelectAtPoint(TPoint{60, kRowsTop + 12 * kDropDownRowHeight - 10 - 0});
    EXPECT_EQ(box->ItemIndex, 0);
}

// The selection follows the pointer from the press on, firing OnChange for each new row, while
// OnSelect waits for the release. The mouse capture lasts just as long as MouseSelecting.
TEST_F(ListBoxTest, PressDragAndReleaseSelectAndFireSelectOnce)
{
    TListBox* box = MakeBox(Numbered(5));
    box->ItemIndex = -1;
    Press(RowPoint(0));
    EXPECT_TRUE(box->MouseSelecting);
    EXPECT_EQ(form_->CapturedElement, box);
    Move(RowPoint(3), true);
    EXPECT_EQ(box->ItemIndex, 3);
    Release(RowPoint(3));
    EXPECT_FALSE(box->MouseSelecting);
    EXPECT_EQ(form_->CapturedElement, nullptr);
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"change 0", "change 3", "select 3"}));

    // Hover follows the pointer with the hand cursor over rows only.
    Move(RowPoint(2));
    EXPECT_EQ(box->HoverIndex, 2);
    EXPECT_EQ(box->Cursor, crHandPoint);
    // y = 175 is still inside the box, which ends at 210, but below the fifth row, which ends at
    // 165.
    Move(TPoint{60, kRowsTop + 5 * kDropDownRowHeight + 10});
    EXPECT_EQ(box->HoverIndex, -1);
    EXPECT_EQ(box->Cursor, crDefault);
}

TEST_F(ListBoxTest, APressBelowTheRowsSelectsNothingOnRelease)
{
    TListBox* box = MakeBox(Numbered(3));
    box->SetItemIndex(0);
    events_.Log.clear();
    // Three rows end at y = 105, so this press at 135 hits the box but no row. It starts no
    // selection, and the later move and release over row 2 therefore change nothing.
    Press(TPoint{60, kRowsTop + 4 * kDropDownRowHeight});
    Move(RowPoint(2), true);
    Release(RowPoint(2));
    EXPECT_EQ(box->ItemIndex, 0);
    EXPECT_TRUE(events_.Log.empty());
}

TEST_F(ListBoxTest, ADoubleClickPressFiresDblClickOnTheRow)
{
    TListBox* box = MakeBox(Numbered(3));
    box->ItemIndex = -1;
    Press(RowPoint(1));
    // The box gets the second press directly with the double-click flag. Row 1 is already
    // selected, so there is no second change, and without a release there is no select either.
    box->MouseDown(RowPoint(1), mbLeft, true);
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"change 1", "dblclick 1"}));
}

TEST_F(ListBoxTest, TheWheelNeverReachesTheParent)
{
    // Three rows fit the page and leave nothing to scroll, yet the box must still swallow the
    // notch. With 20 rows it scrolls as well.
    for (int rows : {3, 20}) {
        SCOPED_TRACE(rows);
        TListBox* box = MakeBox(Numbered(rows));
        Wheel(RowPoint(1), GDK_SCROLL_DOWN);
        EXPECT_EQ(parent_->Wheels, 0);
        EXPECT_EQ(box->ScrollBar->Position > 0, rows == 20);
        // The next box takes the same bounds, so this one has to be gone before the next wheel
        // event is sent.
        Free(box);
    }
}

// Unlike a plain list, a popup list selects on a move without a button held, and it selects again
// when the rows scroll under a pointer that stands still.
TEST_F(ListBoxTest, APopupListSelectsUnderAMovingPointerAndAfterAWheelNotch)
{
    auto* box = MakeBox<TPopupListBox>(Numbered(20));
    box->ItemIndex = -1;
    Move(RowPoint(2));
    EXPECT_EQ(box->ItemIndex, 2);
    Move(RowPoint(4));
    EXPECT_EQ(box->ItemIndex, 4);
    // No hover colour or cursor in a popup list.
    EXPECT_EQ(box->Cursor, crDefault);

    Wheel(RowPoint(4), GDK_SCROLL_DOWN);
    const int32_t scrolled = box->ScrollBar->Position;
    // With no scrolling the expected row below would be 4, the one already selected, and the check
    // would prove nothing.
    ASSERT_GT(scrolled, 0);
    // The pointer is 135 px below the rows' top; a scroll of 60 px, for example, would put row
    // (135 + 60) / 30 = 6 under it.
    EXPECT_EQ(box->ItemIndex, (RowPoint(4).Y - kRowsTop + scrolled) / kDropDownRowHeight);

    events_.Log.clear();
    Click(RowPoint(1));
    // The list is still scrolled, so the point of row 1 lies on a later row; its index is read
    // back from the box.
    const std::string row = std::to_string(box->ItemIndex);
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"change " + row, "select " + row, "itemclick " + row}));
}

// The same press below the rows that starts nothing in a plain list counts here: it is enough that
// it falls inside the box, and the row is taken from the release.
TEST_F(ListBoxTest, APopupClickCountsAPressInsideTheBoxBelowTheRows)
{
    auto* box = MakeBox<TPopupListBox>(Numbered(3));
    box->ItemIndex = 0;
    Press(TPoint{60, kRowsTop + 4 * kDropDownRowHeight});
    Release(RowPoint(2));
    EXPECT_EQ(events_.Log, (std::vector<std::string>{"change 2", "select 2", "itemclick 2"}));
}

TEST_F(ListBoxTest, TheBarWearsTheHoverSkinWhileThePointerIsOverIt)
{
    TListBox* box = MakeBox(Numbered(20));
    ASSERT_EQ(box->ScrollBar->SkinId, siScrollbarThin1);
    const TRect bar = box->ScrollBar->Bounds;
    // The middle of the bar. The row point used further down has x = 60, well to the left of the
    // bar at 198.
    Move(TPoint{(bar.Left + bar.Right) / 2, (bar.Top + bar.Bottom) / 2});
    // The skin id is read after a paint in both directions, so the test does not require the
    // change to happen within the mouse event.
    Paint();
    EXPECT_EQ(box->ScrollBar->SkinId, siScrollbarThin2);
    Move(RowPoint(1));
    Paint();
    EXPECT_EQ(box->ScrollBar->SkinId, siScrollbarThin1);
}

TEST_F(ListBoxTest, PaintingAsksOnlyForTheVisibleRowsWithTheirTextRects)
{
    TListBox* box = MakeBox(Numbered(10));
    TDrawRecorder recorder;
    box->OnDrawItem = TDrawItemEvent(&recorder, &TDrawRecorder::DrawItem);
    box->ScrollBar->SetPosition(40);
    Paint();
    // Text margins 10 and 4 inside the rows area (11 .. 198).
    std::vector<std::string> expected;
    // Scrolled by 40 px, row 0 ends at y = 5, above the rows area, and row 8 would start at 215,
    // below its end at 205. Rows 1 and 7 are cut by the edges but are still asked for with their
    // full rects, 5 to 35 and 185 to 215.
    for (int32_t i = 1; i <= 7; ++i) {
        const int32_t y = kRowsTop + kDropDownRowHeight * i - 40;
        expected.push_back(std::to_string(i) + ":21," + std::to_string(y) + ",194," +
                           std::to_string(y + kDropDownRowHeight));
    }
    EXPECT_EQ(recorder.Rows, expected);
}

TEST_F(ListBoxTest, AnEmptyRowDrawsTheSeparatorImageInsteadOfText)
{
    TListBox* box = MakeBox({u"Above", u"", u"Below"});
    TDrawRecorder recorder;
    box->OnDrawItem = TDrawItemEvent(&recorder, &TDrawRecorder::DrawItem);
    box->ItemIndex = -1;
    box->MarkedIndex = -1;
    Paint();
    // The separator row is not offered to OnDrawItem, which leaves the two text rows.
    EXPECT_EQ(recorder.Rows.size(), 2u);
    TImage* buffer = form_->GetBuffer();
    std::vector<TBGRAColor> withSeparator;
    // One column of pixels through the middle row, y 45 to 74, is compared. With no row selected
    // or marked, the separator setting is all that differs between the two paints.
    for (int32_t y = kRowsTop + kDropDownRowHeight; y < kRowsTop + 2 * kDropDownRowHeight; ++y)
        withSeparator.push_back(buffer->GetPixel(100, y));

    box->EmptyItemsAreSeparators = false;
    // The recorder still holds the rows of the first paint, which would be counted again.
    recorder.Rows.clear();
    Paint();
    EXPECT_EQ(recorder.Rows.size(), 3u);
    std::vector<TBGRAColor> plain;
    for (int32_t y = kRowsTop + kDropDownRowHeight; y < kRowsTop + 2 * kDropDownRowHeight; ++y)
        plain.push_back(buffer->GetPixel(100, y));
    EXPECT_NE(withSeparator, plain);
}

TEST_F(ListBoxTest, TheMarkedRowShowsTheCheckImageBesideItsText)
{
    // A 6 x 6 green check; the text rect of row 1 is (21, 45, 205, 75). The
    // image was resolved (as none) before: its cache is dropped.
    struct TCase
    {
        int32_t Position;
        int32_t Left;
    };
    // The left check ends where the text begins, so it starts at 21 - 6 = 15; the right one starts
    // where the text rect ends.
    const TCase cases[] = {{4, 21 - 6}, {kCheckImageRight, 205}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Position);
        TListBox* box = MakeBox({u"One", u"Two", u"Three"});
        TListboxSkin* skin = box->ListboxSkin();
        skin->CheckImage.Value = u"CreateImage:FF00FF00,6,6";
        // Setting Value alone would leave the earlier result in use; -1 makes the next paint
        // resolve the image anew.
        skin->CheckImage.CachedDpi = -1;
        skin->CheckImagePosition = c.Position;
        box->ItemIndex = -1;
        box->MarkedIndex = 1;
        Paint();
        TImage* buffer = form_->GetBuffer();
        // The check is centred in the row: 45 + (30 - 6) / 2 = 57 is its first line and 62 its
        // last.
        EXPECT_EQ(buffer->GetPixel(c.Left, 57), 0xFF00FF00u);
        // The right-hand check is cut at the rows area's edge (209).
        EXPECT_EQ(buffer->GetPixel(c.Left + 3, 62), 0xFF00FF00u);
        EXPECT_NE(buffer->GetPixel(c.Left, 56), 0xFF00FF00u);
        EXPECT_NE(buffer->GetPixel(c.Left + 6, 57), 0xFF00FF00u);
        // No check beside an unmarked row.
        EXPECT_NE(buffer->GetPixel(c.Left, 27), 0xFF00FF00u);
        Free(box);
    }
}

TEST_F(ListBoxTest, ATransparentMaskHidesTheSelectedRowBackground)
{
    // The probed row is empty and, with separators off, draws neither text nor a separator image,
    // so the probe sees the row background alone.
    TListBox* box = MakeBox({u"", u"", u"Three"});
    box->EmptyItemsAreSeparators = false;
    box->ItemIndex = -1;
    box->MarkedIndex = -1;
    TImage* buffer = form_->GetBuffer();
    const TPoint probe{100, kRowsTop + 2};
    Paint();
    const TBGRAColor unselected = buffer->GetPixel(probe.X, probe.Y);
    box->ItemIndex = 0;
    Paint();
    const TBGRAColor selected = buffer->GetPixel(probe.X, probe.Y);
    // The selected background has to differ visibly first, or the comparison after masking would
    // pass without any masking.
    EXPECT_NE(selected, unselected);
    // A wholly transparent mask leaves nothing of the selected background, so the pixel returns to
    // its unselected colour.
    box->ListboxSkin()->SelectedItemMask.Value = u"CreateImage:00000000,8,8";
    box->ListboxSkin()->SelectedItemMask.CachedDpi = -1;
    Paint();
    EXPECT_EQ(buffer->GetPixel(probe.X, probe.Y), unselected);
}

TEST_F(ListBoxTest, ARowHeightBelowOneMeansNoRows)
{
    // The default list box skin has no row height.
    TListBox* box = MakeBox(Numbered(5), kDefaultSkinId);
    int32_t row = 7;
    EXPECT_FALSE(box->ItemAtPoint(TPoint{20, 20}, row));
    EXPECT_EQ(row, -1);
    // The page is never smaller than one row here, although there is no height to divide by.
    EXPECT_EQ(box->GetRowsPerPage(), 1);
    EXPECT_EQ(box->ScrollBar->Max, 0);
    EXPECT_FALSE(box->ScrollBar->GetVisible());
    box->ItemIndex = 1;
    // Moving by keys works on indexes and does not need a row height.
    EXPECT_TRUE(box->KeyDown(kcDown));
    EXPECT_EQ(box->ItemIndex, 2);
    // There is no check after it: the paint just has to finish with a row height that gives no
    // rows.
    Paint();
}

TEST_F(ListBoxTest, ItemTextFitsMeasuresAgainstTheRoomBetweenTheTextMargins)
{
    // Sixty letters would fit into 184 px only at about 3 px each, so the middle row is too wide
    // without depending on exact font metrics.
    TListBox* box = MakeBox({u"Ab", std::u16string(60, u'W'), u"W"});
    // 198 px of rows area (no bar) less the margins 10 and 4.
    ASSERT_EQ(box->GetItemTextWidth(), 184);
    EXPECT_TRUE(box->ItemTextFits(0));
    EXPECT_FALSE(box->ItemTextFits(1));
    EXPECT_TRUE(box->ItemTextFits(2));
}

TEST_F(ListBoxTest, TextColoursFollowSelectionAndAnOpaqueHoverColour)
{
    TListBox* box = MakeBox(Numbered(3));
    TListboxSkin* skin = box->ListboxSkin();
    // Row 1 is both selected and hovered, so the test shows which colour wins: the selected one
    // while the hover colour is transparent, the hover one once its alpha is FF.
    box->ItemIndex = 1;
    box->HoverIndex = 1;
    // The drop-down skin's hover colour is transparent: it does not count.
    EXPECT_EQ(box->GetItemTextColor(1), skin->SelectedItemTextColor);
    EXPECT_EQ(box->GetItemTextColor(0), skin->ItemTextColor);
    skin->HoverItemTextColor = 0xFF102030;
    EXPECT_EQ(box->GetItemTextColor(1), 0xFF102030u);
    EXPECT_EQ(box->GetItemTextColor(2), skin->ItemTextColor);
}

TEST_F(ListBoxTest, NamesAutomationAndTheFoundList)
{
    TListBox* box = MakeBox(Numbered(2));
    box->SetName(u"Games");
    // Naming the box also names its bar, with the suffix Scroller.
    EXPECT_EQ(box->ScrollBar->Name, u"GamesScroller");
    TIntf<IElementAutomation> automation = box->GetAutomation();
    EXPECT_NE(dynamic_cast<TListBoxAutomation*>(automation.Get()), nullptr);

    auto* found = MakeBox<TFoundListBox>(Numbered(2), siFoundGamesListBox);
    EXPECT_FALSE(found->IsTabStop());
    EXPECT_NE(dynamic_cast<TFoundListBoxSkin*>(found->Skin), nullptr);
    // The click test on separators uses this same skin and relies on this height.
    EXPECT_EQ(found->GetItemHeight(), 137);
}

} // namespace
