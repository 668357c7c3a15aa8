// Combo boxes with the generated skins on a shown form: the button layout,
// the box's keys and completion, the list filling, the drop-down's rows,
// width and placement, choosing and closing.
#include "ui/widgets/controls/ComboBox.h"

#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

// The box inside the form; the form's window is at (100, 50).
constexpr TRect kBoxBounds{10, 10, 210, 40};
// The list box inner margins of the drop-down skin.
constexpr int32_t kListMargins = 10;

class TSelectCounter
{
public:
    void Select(TObject*) { ++Count; }
    int Count = 0;
};

class ComboBoxTest : public SkinnedFormFixture
{
protected:
    TComboBox* MakeBox(std::vector<std::u16string> items, TRect bounds = kBoxBounds)
    {
        TComboBox* box = AddElement<TComboBox>(form_, siComboBox);
        for (const auto& item : items)
            box->Items->Add(item);
        box->SetBounds(bounds);
        box->OnSelect = TNotifyEvent(&selects_, &TSelectCounter::Select);
        form_->SetFocusedElement(box);
        return box;
    }

    static std::vector<std::u16string> Numbered(int count)
    {
        std::vector<std::u16string> items;
        for (int i = 0; i < count; ++i)
            items.push_back(u"Item " + std::u16string(1, char16_t(u'A' + i % 26)));
        return items;
    }

    void MoveForm(int32_t left, int32_t top)
    {
        form_->WindowMoved(TPoint{left, top}, TPoint{left + kFormWidth, top + kFormHeight});
    }

    TSelectCounter selects_;
};

TEST_F(ComboBoxTest, ButtonSitsAtTheRightEndAndTheTextStopsBeforeIt)
{
    TComboBox* box = MakeBox({u"One"});
    ASSERT_NE(box->PopupButton, nullptr);
    EXPECT_TRUE(box->ReserveButtonSpace);
    // Margins (21, 13, 11, 11): 21 and 11 from the right edge, 13 and 11 in.
    const TRect b = box->PopupButton->Bounds;
    EXPECT_EQ(b.Left, 189);
    EXPECT_EQ(b.Right, 199);
    EXPECT_EQ(b.Top, 23);
    EXPECT_EQ(b.Bottom, 29);
    // The padding's 8, the button's 10 and the 4-pixel gap.
    EXPECT_EQ(box->GetTextAreaRect().Right, 210 - 8 - 10 - 4);
    EXPECT_TRUE(box->ReadOnly);
    EXPECT_EQ(box->ItemIndex, -1);
    TIntf<IElementAutomation> automation = box->GetAutomation();
    EXPECT_NE(dynamic_cast<TComboBoxAutomation*>(automation.Get()), nullptr);
}

TEST_F(ComboBoxTest, ReadOnlyKeysStepThroughTheItems)
{
    struct TCase
    {
        const char* Name;
        int ItemCount;
        int32_t Start;
        TKeyCommand Key;
        int32_t Expected;
        std::u16string Text;
        int Selects;
    };
    // clang-format off
    const TCase cases[] = {
        {"down steps",                    3, 0,  kcDown, 1,  u"Item B", 1},
        {"up at the first fires again",   3, 0,  kcUp,   0,  u"Item A", 1},
        {"down at the last fires again",  3, 2,  kcDown, 2,  u"Item C", 1},
        {"up from none takes the first",  3, -1, kcUp,   0,  u"Item A", 1},
        {"down without items empties",    0, -1, kcDown, -1, u"",       1},
        {"delete keeps the item",         3, 1,  kcDelete, 1, u"Item B", 0},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TComboBox* box = MakeBox(Numbered(c.ItemCount));
        box->SetItemIndex(c.Start, false);
        selects_.Count = 0;
        EXPECT_TRUE(box->KeyDown(c.Key));
        EXPECT_EQ(box->ItemIndex, c.Expected);
        EXPECT_EQ(box->GetText(), c.Text);
        EXPECT_EQ(selects_.Count, c.Selects);
        EXPECT_EQ(box->PopupForm, nullptr);
        Free(box);
    }
}

TEST_F(ComboBoxTest, SetItemIndexClampsAndAlwaysNotifies)
{
    TComboBox* box = MakeBox(Numbered(3));
    box->SetItemIndex(7, true);
    EXPECT_EQ(box->ItemIndex, 2);
    EXPECT_EQ(box->GetText(), u"Item C");
    box->SetItemIndex(2, true);
    EXPECT_EQ(selects_.Count, 2);
    box->SetItemIndex(-5, false);
    EXPECT_EQ(box->ItemIndex, -1);
    EXPECT_EQ(box->GetText(), u"");
}

TEST_F(ComboBoxTest, TypingInAReadOnlyPlainBoxChangesNothingAndSpaceOpens)
{
    TComboBox* box = MakeBox(Numbered(3));
    box->SetItemIndex(1, false);
    box->KeyChar(u'x');
    EXPECT_EQ(box->GetText(), u"Item B");
    EXPECT_TRUE(box->KeyDown(kcSpace));
    ASSERT_NE(box->PopupForm, nullptr);
    EXPECT_EQ(box->PopupForm->GetWindowFlags(), wfPopup | wfNoActivate);
}

TEST_F(ComboBoxTest, FindPrefixAndFillListFollowTheMode)
{
    TComboBox* box = MakeBox({u"Apple", u"Apricot", u"Banana", u"grape"});
    EXPECT_EQ(box->FindPrefix(u""), -1);
    EXPECT_EQ(box->FindPrefix(u"apr"), 1);
    EXPECT_EQ(box->FindPrefix(u"GR"), 3);
    EXPECT_EQ(box->FindPrefix(u"Apples"), -1);

    struct TCase
    {
        int32_t Mode;
        std::u16string Text;
        std::vector<std::u16string> Rows;
        int32_t Index;
    };
    // clang-format off
    const TCase cases[] = {
        {0, u"AP", {u"Apple", u"Apricot", u"Banana", u"grape"}, -1},
        {1, u"AP", {u"Apple", u"Apricot", u"grape"},            -1},
        {1, u"an", {u"Banana"},                                 -1},
        {1, u"",   {u"Apple", u"Apricot", u"Banana", u"grape"}, -1},
        {2, u"apr", {u"Apple", u"Apricot", u"Banana", u"grape"}, 1},
        {2, u"x",  {u"Apple", u"Apricot", u"Banana", u"grape"}, -1},
    };
    // clang-format on
    auto list = New<TUnicodeStringList>();
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Mode));
        box->Mode = c.Mode;
        box->SetText(c.Text);
        int32_t index = 99;
        box->FillList(list.get(), index);
        std::vector<std::u16string> rows;
        for (int32_t i = 0; i < list->Count(); ++i)
            rows.push_back(list->Get(i));
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(index, c.Index);
    }
}

TEST_F(ComboBoxTest, ModeTwoCompletesTheTypedPrefix)
{
    TComboBox* box = MakeBox({u"Apple", u"Apricot"});
    box->Mode = 2;
    box->KeyChar(u'a');
    EXPECT_EQ(box->GetText(), u"Apple");
    EXPECT_EQ(box->GetSelectedText(), u"A");
    box->KeyChar(u'p');
    box->KeyChar(u'r');
    EXPECT_EQ(box->GetText(), u"Apricot");
    EXPECT_EQ(box->GetSelectedText(), u"Apr");
    // Nothing starts with "Aprz": the character is dropped.
    box->KeyChar(u'z');
    EXPECT_EQ(box->GetText(), u"Apricot");
    EXPECT_EQ(box->GetSelectedText(), u"Apr");
}

TEST(ComboPopupRowsTest, RowsFromTheItemsOrTheRoom)
{
    struct TCase
    {
        int32_t Available, Items, MaxRows, RowHeight, Margins, Expected;
    };
    // clang-format off
    const TCase cases[] = {
        {0,   3,  25, 30, 10, 3},   // fewer items than rows
        {0,   40, 25, 30, 10, 25},  // capped by the drop-down rows
        {0,   0,  25, 30, 10, 1},   // never below one row when unplaced
        {400, 40, 25, 30, 10, 13},  // the whole rows that fit
        {5,   40, 25, 30, 10, 0},   // a room smaller than the margins
        {0,   3,  25, 0,  10, 0},   // no row height, no rows
    };
    // clang-format on
    for (const TCase& c : cases)
        EXPECT_EQ(ComboPopupRows(c.Available, c.Items, c.MaxRows, c.RowHeight, c.Margins), c.Expected)
            << c.Available << " " << c.Items;
}

TEST(PlaceComboPopupTest, CandidatesInOrderThenTheTallerClamp)
{
    const TRect work{0, 0, 1000, 800};
    auto workAt = [&](TPoint p) { return p.X >= 0 && p.X < 1000 && p.Y >= 0 && p.Y < 800 ? work : TRect{}; };
    struct TCase
    {
        const char* Name;
        TRect Anchor;
        TPoint Size;
        TRect Shadow;
        int32_t Placement;
        TRect Expected;
        bool Fitted;
    };
    // clang-format off
    const TCase cases[] = {
        {"below left",  {100, 100, 300, 130}, {250, 200}, {0, 0, 0, 0}, 0, {100, 130, 350, 330}, true},
        {"below right", {800, 100, 980, 130}, {250, 200}, {0, 0, 0, 0}, 0, {730, 130, 980, 330}, true},
        {"above left",  {100, 700, 300, 730}, {250, 200}, {0, 0, 0, 0}, 0, {100, 500, 350, 700}, true},
        {"above right", {800, 700, 980, 730}, {250, 200}, {0, 0, 0, 0}, 0, {730, 500, 980, 700}, true},
        {"shadow overlaps the anchor", {100, 100, 300, 130}, {250, 200}, {5, 4, 5, 6}, 0, {95, 126, 345, 326}, true},
        {"taller room below wins",  {100, 300, 300, 330}, {250, 600}, {0, 0, 0, 0}, 0, {100, 330, 350, 800}, false},
        {"taller room above wins",  {100, 500, 300, 530}, {250, 600}, {0, 0, 0, 0}, 0, {100, 0, 350, 500}, false},
        {"right aligned below",     {100, 100, 300, 130}, {250, 200}, {0, 0, 0, 0}, 1, {50, 130, 300, 330}, true},
        {"right aligned above",     {100, 700, 300, 730}, {250, 200}, {0, 0, 0, 0}, 1, {50, 500, 300, 700}, true},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TComboPopupPlace place = PlaceComboPopup(c.Anchor, c.Size, c.Shadow, c.Placement, workAt);
        EXPECT_EQ(place.Rect, c.Expected);
        EXPECT_EQ(place.Fitted, c.Fitted);
    }
}

TEST_F(ComboBoxTest, DropDownHeightFollowsItemsAndRows)
{
    struct TCase
    {
        int Items;
        int32_t Rows;
    };
    for (TCase c : {TCase{3, 3}, TCase{40, 25}}) {
        TComboBox* box = MakeBox(Numbered(c.Items));
        box->DropDown();
        ASSERT_NE(box->PopupForm, nullptr);
        EXPECT_EQ(box->PopupForm->GetHeight(), c.Rows * kDropDownRowHeight + kListMargins);
        // Below the box on the screen, never narrower than it.
        EXPECT_EQ(box->PopupForm->Top, kWindowTop + kBoxBounds.Bottom);
        EXPECT_EQ(box->PopupForm->Left, kWindowLeft + kBoxBounds.Left);
        EXPECT_GE(box->PopupForm->GetWidth(), kBoxBounds.Right - kBoxBounds.Left);
        TForm* popup = box->PopupForm;
        Free(popup);
        EXPECT_EQ(box->PopupForm, nullptr);
        Free(box);
    }
}

TEST_F(ComboBoxTest, ListTooTallForTheWorkAreaShowsTheWholeRowsThatFit)
{
    // 1000 - 90 = 910 px below the box would hold 30 rows; 40 items in a
    // form near the bottom leave room for fewer whole rows above or below.
    MoveForm(100, 500);
    TComboBox* box = MakeBox(Numbered(40), TRect{10, 10, 210, 40});
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    // Below: 1000 - 540 = 460 px; above: 510 px, the taller room wins.
    const int32_t h = box->PopupForm->GetHeight();
    EXPECT_EQ((h - kListMargins) % kDropDownRowHeight, 0);
    EXPECT_EQ(h, (510 - kListMargins) / kDropDownRowHeight * kDropDownRowHeight + kListMargins);
    EXPECT_EQ(box->PopupForm->Top + h, 510);
}

TEST_F(ComboBoxTest, NearTheEdgesTheListOpensAboveOrAlignsRight)
{
    MoveForm(100, 900);
    TComboBox* box = MakeBox(Numbered(3));
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    // Its bottom at the box's top.
    EXPECT_EQ(box->PopupForm->Top + box->PopupForm->GetHeight(), 900 + kBoxBounds.Top);
    Free(box);

    MoveForm(1000, 100);
    box = MakeBox({u"A rather long item text that is wider than the box"}, TRect{170, 10, 270, 40});
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    EXPECT_GT(box->PopupForm->GetWidth(), 100);
    EXPECT_EQ(box->PopupForm->Left + box->PopupForm->GetWidth(), 1000 + 270);
}

TEST_F(ComboBoxTest, ChoosingAndClosing)
{
    TComboBox* box = MakeBox(Numbered(5));
    box->SetItemIndex(1, false);
    box->DropDown();
    auto* popup = dynamic_cast<TComboBoxPopupFormListBox*>(box->PopupForm);
    ASSERT_NE(popup, nullptr);
    // The current value is selected and marked.
    EXPECT_EQ(popup->ListBox->ItemIndex, 1);
    EXPECT_EQ(popup->ListBox->MarkedIndex, 1);
    // Down goes to the list, Enter chooses and closes.
    EXPECT_TRUE(popup->PopupKeyDown(kcDown));
    EXPECT_EQ(box->ItemIndex, 1);
    EXPECT_TRUE(popup->PopupKeyDown(kcEnter));
    EXPECT_EQ(box->ItemIndex, 2);
    EXPECT_EQ(selects_.Count, 1);
    EXPECT_TRUE(popup->Closed);
    // Marked closed but not yet gone: a press only closes.
    box->DropDown();
    EXPECT_EQ(box->PopupForm, popup);
    EXPECT_FALSE(popup->PopupKeyDown(kcLeft));
    Free(popup);
    EXPECT_EQ(box->PopupForm, nullptr);
    // The next press opens it again; a press in the owner form closes it
    // without consuming the press; losing the focus releases it.
    box->DropDown();
    popup = dynamic_cast<TComboBoxPopupFormListBox*>(box->PopupForm);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->PopupMouseDown(TPoint{300, 200}, mbLeft, false));
    EXPECT_TRUE(popup->Closed);
    Free(popup);
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    EXPECT_TRUE(box->PopupForm->PopupKeyDown(kcEscape));
    EXPECT_TRUE(box->PopupForm->Closed);
    Free(box->PopupForm);
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    form_->SetFocusedElement(nullptr);
    box->FocusChanged();
    EXPECT_TRUE(box->PopupForm->Closed);
}

} // namespace

namespace {

TEST_F(ComboBoxTest, PressesOnTheBoxAndTheButtonOpenAndClose)
{
    TComboBox* box = MakeBox(Numbered(3));
    const TPoint onBox{50, 25};
    Click(onBox);
    TComboBoxPopupForm* popup = box->PopupForm;
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->Closed);
    // A press while open only closes; the drop-down is still the box's
    // until the framework frees it.
    Click(onBox);
    EXPECT_TRUE(popup->Closed);
    EXPECT_EQ(box->PopupForm, popup);
    TickAt(10);
    EXPECT_EQ(box->PopupForm, nullptr);
    // The next press opens it again, on the button too.
    const TRect b = box->PopupButton->Bounds;
    Press(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
    ASSERT_NE(box->PopupForm, nullptr);
    EXPECT_FALSE(box->PopupForm->Closed);
    EXPECT_EQ(form_->FocusedElement, box);
}

TEST_F(ComboBoxTest, ModeOneListsTheItemsContainingTheTypedText)
{
    TComboBox* box = MakeBox({u"Banana", u"Mango", u"Apple", u"ANANAS"});
    box->ReadOnly = false;
    box->Mode = 1;
    box->DropDown();
    auto* popup = dynamic_cast<TComboBoxPopupFormListBox*>(box->PopupForm);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->ListBox->GetCount(), 4);
    box->KeyChar(u'a');
    box->KeyChar(u'N');
    std::vector<std::u16string> rows;
    for (int32_t i = 0; i < popup->ListBox->GetCount(); ++i)
        rows.push_back(popup->ListBox->Items->Get(i));
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Banana", u"Mango", u"ANANAS"}));
    EXPECT_EQ(popup->GetHeight(), 3 * kDropDownRowHeight + kListMargins);
    // Choosing from the filtered list picks the item by its text.
    popup->ListBox->SetItemIndex(2);
    popup->AcceptSelection();
    EXPECT_EQ(box->ItemIndex, 3);
    EXPECT_EQ(box->GetText(), u"ANANAS");
}

} // namespace

namespace {

TEST_F(ComboBoxTest, AltDownOpensWithoutStepping)
{
    TComboBox* box = MakeBox(Numbered(3));
    box->SetItemIndex(0, false);
    Application->SetShiftState(ssAlt);
    box->KeyDown(kcDown);
    Application->SetShiftState(0);
    EXPECT_NE(box->PopupForm, nullptr);
    EXPECT_EQ(box->ItemIndex, 0);
    EXPECT_EQ(selects_.Count, 0);
}

TEST_F(ComboBoxTest, WheelOverTheOwnerFormScrollsTheOpenList)
{
    TComboBox* box = MakeBox(Numbered(40));
    box->DropDown();
    auto* popup = dynamic_cast<TComboBoxPopupFormListBox*>(box->PopupForm);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->ListBox->ScrollBar->Position, 0);
    // A notch at a point of the owner form that lies over the list on the
    // screen.
    Wheel(TPoint{60, 100}, GDK_SCROLL_DOWN);
    EXPECT_GT(popup->ListBox->ScrollBar->Position, 0);
}

TEST_F(ComboBoxTest, OwnerDeactivationClosesTheList)
{
    TComboBox* box = MakeBox(Numbered(3));
    box->DropDown();
    ASSERT_NE(box->PopupForm, nullptr);
    form_->Active = false;
    box->PopupForm->ParentActiveChanged();
    EXPECT_TRUE(box->PopupForm->Closed);
}

} // namespace

namespace {

TEST_F(ComboBoxTest, TheButtonFollowsTheBoxForHoverAndEnabling)
{
    TComboBox* box = MakeBox(Numbered(3));
    TComboboxPopupButton* button = box->PopupButton;
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->IsMouseOver());
    // The whole read-only box lights the button.
    Move(TPoint{50, 25});
    EXPECT_TRUE(button->IsMouseOver());
    EXPECT_TRUE(box->IsMouseOver());
    // A box with a caret leaves the button to its own hover.
    box->ReadOnly = false;
    EXPECT_FALSE(button->IsMouseOver());
    EXPECT_TRUE(button->GetEnabled());
    box->Enabled = false;
    EXPECT_FALSE(button->GetEnabled());
}

} // namespace
