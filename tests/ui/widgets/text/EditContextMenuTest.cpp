// The edit's context menu: a right click opens it with the rows its state
// allows, each row runs its edit command through the menu's deferred
// action, and the menu lives no longer than the next right click or the
// edit.
#include "tests/ui/widgets/MenuTestSupport.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/Edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qs_test;

namespace {

constexpr TRect kEditBounds{20, 20, 220, 50};
constexpr TPoint kInEdit{60, 35};

// An edit whose owner forbids text actions.
class TLockedEdit : public TEdit
{
    QS_CLASS(TLockedEdit, TEdit)
    using TEdit::TEdit;
    bool AllowsTextActions() override { return false; }
};

class EditContextMenuTest : public SkinnedFormFixture
{
protected:
    template <class T = TEdit> T* AddEdit(const UnicodeString& text)
    {
        T* edit = New<T>(form_).release();
        edit->SetBounds(kEditBounds);
        edit->KeepCaretPosition = true;
        edit->SetText(text);
        return edit;
    }

    // Selects the columns from..to of the first line, the caret at to.
    static void Select(TCustomEdit* edit, int32_t from, int32_t to)
    {
        edit->SetCaretPos(TEditPos{from, 0}, false);
        edit->SetCaretPos(TEditPos{to, 0}, true);
    }

    // A right press and release on the edit; answers the menu it opened.
    TPopupMenu* RightClick(TCustomEdit* edit)
    {
        Move(kInEdit);
        Button(kInEdit, true, 3);
        Button(kInEdit, false, 3);
        return dynamic_cast<TPopupMenu*>(edit->ContextMenu.get());
    }
};

} // namespace

TEST_F(EditContextMenuTest, RowsFollowTheEditsState)
{
    // The captions are the current language's texts ("Cut", "Copy",
    // "Paste", "Delete", "Select All" in English).
    const TMenuRow cut{"CutItem", CurrentText(iCut), "Ctrl+X", true};
    const TMenuRow copy{"CopyItem", CurrentText(iCopy), "Ctrl+C", true};
    const TMenuRow paste{"PasteItem", CurrentText(iPaste), "Ctrl+V", true};
    const TMenuRow del{"DeleteItem", CurrentText(iDelete), "", true};
    const TMenuRow separator{"", "-", "", true};
    const TMenuRow selectAll{"SelectAllItem", CurrentText(iSelectAll), "Ctrl+A", true};
    const auto disabled = [](TMenuRow row) {
        row.Enabled = false;
        return row;
    };
    struct TCase
    {
        const char* Name;
        bool Selection;
        bool ReadOnly;
        bool Password;
        std::vector<TMenuRow> Rows;
    };
    const TCase cases[] = {
        {"no selection",
         false,
         false,
         false,
         {disabled(cut), disabled(copy), paste, disabled(del), separator, selectAll}},
        {"a selection", true, false, false, {cut, copy, paste, del, separator, selectAll}},
        {"read-only", true, true, false, {copy, separator, selectAll}},
        {"read-only without selection", false, true, false, {disabled(copy), separator, selectAll}},
        {"password", true, false, true, {disabled(cut), disabled(copy), paste, del, separator, selectAll}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEdit* edit = AddEdit(u"hello world");
        edit->ReadOnly = c.ReadOnly;
        edit->PasswordMode = c.Password;
        if (c.Selection)
            Select(edit, 0, 5);
        TPopupMenu* menu = RightClick(edit);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(MenuRows(menu), c.Rows);
        ASSERT_NE(menu->OpenForm, nullptr) << "the menu is shown";
        EXPECT_EQ(menu->OpenForm->ParentForm, form_);
        Free(edit);
    }
}

TEST_F(EditContextMenuTest, ChosenRowsRunTheirEditCommands)
{
    struct TCase
    {
        UnicodeString Row;
        UnicodeString Text;
        UnicodeString Clipboard;
        UnicodeString Selected;
    };
    // Each starts on 'hello world' with 'world' selected and 'clip' on the
    // clipboard.
    const TCase cases[] = {
        {u"CutItem", u"hello ", u"world", u""},
        {u"CopyItem", u"hello world", u"world", u"world"},
        {u"PasteItem", u"hello clip", u"clip", u""},
        {u"DeleteItem", u"hello ", u"clip", u""},
        {u"SelectAllItem", u"hello world", u"clip", u"hello world"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(StrToUtf8(c.Row));
        TEdit* edit = AddEdit(u"hello world");
        Select(edit, 6, 11);
        ASSERT_TRUE(ClipboardSetText(u"clip"));
        TPopupMenu* menu = RightClick(edit);
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->OpenForm, nullptr);
        ClickMenuRow(menu->OpenForm, MenuItemNamed(menu, c.Row));
        // The command waits for the 45 ms pool.
        EXPECT_EQ(edit->GetText(), u"hello world");
        ASSERT_NE(menu->DeferredItem, nullptr);
        RunMainLoopUntil([&] { return menu->DeferredItem == nullptr; });
        EXPECT_EQ(edit->GetText(), c.Text);
        EXPECT_EQ(edit->GetSelectedText(), c.Selected);
        EXPECT_EQ(ClipboardGetText(), c.Clipboard);
        Free(edit);
    }
}

TEST_F(EditContextMenuTest, TheMenuLastsUntilTheNextRightClickOrTheEdit)
{
    TEdit* edit = AddEdit(u"hello world");
    TPopupMenu* first = RightClick(edit);
    ASSERT_NE(first, nullptr);
    TPopupMenuForm* firstForm = first->OpenForm;
    ASSERT_NE(firstForm, nullptr);
    TPopupMenu* second = RightClick(edit);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(firstForm->Closed) << "the first menu was freed and its form closed";
    EXPECT_EQ(edit->ContextMenu.get(), second);

    // A row chosen just before the edit goes runs nothing.
    Select(edit, 0, 5);
    ASSERT_TRUE(ClipboardSetText(u"clip"));
    TPopupMenu* third = RightClick(edit);
    ASSERT_NE(third, nullptr);
    ClickMenuRow(third->OpenForm, MenuItemNamed(third, u"CutItem"));
    ASSERT_NE(third->DeferredItem, nullptr);
    Free(edit);
    RunMenuPoolTicks(3);
    EXPECT_EQ(ClipboardGetText(), u"clip");

    // Without text actions the old menu goes and no new one comes.
    TLockedEdit* locked = AddEdit<TLockedEdit>(u"text");
    locked->ContextMenu = New<TPopupMenu>();
    EXPECT_EQ(RightClick(locked), nullptr);
    Free(locked);
    // A left release opens nothing.
    TEdit* plain = AddEdit(u"text");
    Move(kInEdit);
    Button(kInEdit, true, 1);
    Button(kInEdit, false, 1);
    EXPECT_EQ(plain->ContextMenu.get(), nullptr);
}
