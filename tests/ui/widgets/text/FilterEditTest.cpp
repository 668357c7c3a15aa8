// The filter edit's clear button: when it shows, what clearing does, and the
// room it takes from the text.
#include "ui/widgets/text/FilterEdit.h"
#include "tests/ui/widgets/EditTestForm.h"
#include "ui/widgets/SkinGen.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Every filter edit of the program is made with a filter edit skin; here
// the edit's own default skin is one.
class TSkinnedFilterEdit : public TFilterEdit
{
    QS_CLASS(TSkinnedFilterEdit, TFilterEdit)
    using TFilterEdit::TFilterEdit;
    // The skin class decides whether the edit has a clear button at all: the last test adds a bare
    // TFilterEdit, whose default skin is a plain one, and finds ClearButton null.
    TSkinClass GetSkinClass() override { return TSkinClass::Of<TFilterEditSkin>(); }
};

class FilterEditTest : public EditFormFixture
{
protected:
    // Adds an edit with known button margins and a counted OnClear. It dereferences the filter
    // edit skin, so it works only for an edit whose default skin is of that class.
    TFilterEdit* AddFilterEdit()
    {
        auto* edit = AddEdit<TSkinnedFilterEdit>();
        TSkinRect& margins = edit->FilterEditSkin()->ClearButtonMargins;
        // The right margin differs from the other three, so a placement that took the wrong side
        // would miss the expected bounds.
        margins.Rect = TRectD{3, 3, 5, 3};
        // No real scale is -1, so a result cached for the old margins cannot pass for the new
        // ones.
        margins.CachedDpi = -1;
        // Placed again now that the margins are known.
        edit->SetBounds(kEditRect);
        edit->OnClear = clears_.Handler();
        return edit;
    }

    TNotifyCounter clears_;
};

} // namespace

TEST_F(FilterEditTest, TheButtonShowsWhileThereIsText)
{
    TFilterEdit* edit = AddFilterEdit();
    ASSERT_NE(edit->ClearButton, nullptr);
    EXPECT_FALSE(edit->ClearButton->GetVisible()) << "new";
    // A square inside the right edge, within the margins.
    const int32_t side = kEditRect.Bottom - kEditRect.Top - 6;
    // The 6 in side is the top margin plus the bottom one: an edit 30 high gets a button 24 by 24
    // that ends 5 before the right edge.
    EXPECT_EQ(edit->ClearButton->Bounds, (TRect{kEditRect.Right - 5 - side, kEditRect.Top + 3,
                                                kEditRect.Right - 5, kEditRect.Top + 3 + side}));

    // Keys go to the focused element, so the focus comes before the typing. The three steps change
    // the text by a typed letter, a deletion and a call.
    form_->SetFocusedElement(edit);
    Type("a");
    EXPECT_TRUE(edit->ClearButton->GetVisible()) << "after typing";
    KeyWith(GDK_KEY_BackSpace, 0);
    EXPECT_FALSE(edit->ClearButton->GetVisible()) << "after deleting";
    edit->SetText(u"from the program");
    EXPECT_TRUE(edit->ClearButton->GetVisible()) << "after SetText";
}

TEST_F(FilterEditTest, EscapeClearsEvenAnEmptyEdit)
{
    TFilterEdit* edit = AddFilterEdit();
    form_->SetFocusedElement(edit);
    edit->SetText(u"abc");
    KeyWith(GDK_KEY_Escape, 0);
    EXPECT_EQ(edit->GetText(), u"");
    EXPECT_FALSE(edit->ClearButton->GetVisible());
    EXPECT_EQ(clears_.Count, 1);
    KeyWith(GDK_KEY_Escape, 0);
    // OnClear reports the key press and not a change of the text, so it fires although there was
    // nothing left to remove.
    EXPECT_EQ(clears_.Count, 2) << "again in the empty edit";
}

TEST_F(FilterEditTest, AClickOnTheButtonClearsAndFocusesTheEdit)
{
    TFilterEdit* edit = AddFilterEdit();
    TEdit* other = AddEdit(TRect{20, 100, 220, 130});
    edit->SetText(u"abc");
    // The focus starts in another edit, otherwise the later focus check would hold without the
    // click doing anything.
    form_->SetFocusedElement(other);
    ASSERT_TRUE(edit->ClearButton->GetVisible());
    const TRect b = edit->ClearButton->Bounds;
    ClickFromTo(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2},
                TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
    EXPECT_EQ(edit->GetText(), u"");
    EXPECT_EQ(form_->FocusedElement, edit);
    EXPECT_EQ(clears_.Count, 1);
    EXPECT_FALSE(edit->ClearButton->GetVisible());
}

TEST_F(FilterEditTest, TheTextAreaLeavesRoomForTheButtonShownOrNot)
{
    TFilterEdit* edit = AddFilterEdit();
    TEdit* plain = AddEdit();
    const int32_t buttonWidth = edit->ClearButton->GetWidth();
    ASSERT_GT(buttonWidth, 0);
    TRect expected = plain->GetTextAreaRect();
    // Only the button's own width is taken off, without its margins. The same rectangle is
    // expected in both states, so the text does not shift when the button appears.
    expected.Right -= buttonWidth;
    EXPECT_EQ(edit->GetTextAreaRect(), expected) << "hidden";
    edit->SetText(u"abc");
    EXPECT_EQ(edit->GetTextAreaRect(), expected) << "shown";
}

TEST_F(FilterEditTest, WithAPlainEditSkinThereIsNoButtonButEscapeStillClears)
{
    TFilterEdit* edit = AddEdit<TFilterEdit>();
    edit->OnClear = clears_.Handler();
    TEdit* plain = AddEdit();
    EXPECT_EQ(edit->ClearButton, nullptr);
    // The button would be a child of the edit, so an empty list shows that none was made, not
    // merely that the pointer was left null.
    EXPECT_TRUE(edit->Children.empty());
    EXPECT_EQ(edit->GetTextAreaRect(), plain->GetTextAreaRect());
    form_->SetFocusedElement(edit);
    edit->SetText(u"abc");
    KeyWith(GDK_KEY_Escape, 0);
    EXPECT_EQ(edit->GetText(), u"");
    EXPECT_EQ(clears_.Count, 1);
}
