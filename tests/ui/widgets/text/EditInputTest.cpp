// The edit under the user's hands: key sequences, typing, undo, the
// clipboard commands, Enter, mouse selection, double-clicks and drags.
#include "tests/ui/widgets/EditTestForm.h"
#include "ui/widgets/text/Clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace qs_test;

namespace {

using EditInputTest = EditFormFixture;

// One key of a sequence: a key value with GDK modifier masks, or typed text.
struct TKey
{
    guint KeyVal = 0;
    guint State = 0;
    // When this is set, the replay loop types it and ignores KeyVal and State; when it is null,
    // the key value and its modifiers are sent instead.
    const char* Typed = nullptr;
};

constexpr guint kShift = GDK_SHIFT_MASK;
constexpr guint kCtrl = GDK_CONTROL_MASK;

TKey K(guint keyval, guint state = 0)
{
    return TKey{keyval, state, nullptr};
}
TKey T(const char* text)
{
    return TKey{0, 0, text};
}

// A form that records the key commands reaching it.
class TKeyRecordingForm : public TClientForm
{
    QS_CLASS(TKeyRecordingForm, TClientForm)
    using TClientForm::TClientForm;

    bool FormKeyDown(TKeyCommand command) override
    {
        // Recorded before the base class handles it, so a command counts whatever the base class
        // then answers.
        Commands.push_back(command);
        return TClientForm::FormKeyDown(command);
    }
    std::vector<TKeyCommand> Commands;
};

} // namespace

// Each case replays its keys on a focused edit and compares the text, the caret and the selection
// only after the last key. A step in the middle is therefore checked by a case of its own that
// stops there, as with one undo and two.
TEST_F(EditInputTest, KeySequences)
{
    struct TCase
    {
        const char* Name;
        UnicodeString Text;
        // The column before the first key.
        int32_t Caret;
        std::vector<TKey> Keys;
        // The text with "|" standing at the caret, as Show renders it.
        const char* Expected;
        UnicodeString Selected;
    };
    // One undo takes back a run of like edits: two Backspaces turn "abc" into "a", and a single
    // Ctrl+Z brings back "abc". The second Ctrl+Z reverts that undo, so "a" returns. With nothing
    // to undo, Ctrl+Z still drops the selection and sends the caret to column 0, leaving the text
    // alone.
    const TCase cases[] = {
        {"Shift+Right twice selects",
         u"abcd",
         2,
         {K(GDK_KEY_Right, kShift), K(GDK_KEY_Right, kShift)},
         "abcd|",
         u"cd"},
        {"then Left drops the selection",
         u"abcd",
         2,
         {K(GDK_KEY_Right, kShift), K(GDK_KEY_Right, kShift), K(GDK_KEY_Left)},
         "abc|d",
         u""},
        {"Left at the start", u"ab", 0, {K(GDK_KEY_Left)}, "|ab", u""},
        {"Home and Shift+End", u"abc", 1, {K(GDK_KEY_Home), K(GDK_KEY_End, kShift)}, "abc|", u"abc"},
        {"Ctrl+Left", u"foo bar", 7, {K(GDK_KEY_Left, kCtrl)}, "foo |bar", u""},
        {"two Backspaces and undo",
         u"abc",
         3,
         {K(GDK_KEY_BackSpace), K(GDK_KEY_BackSpace), K(GDK_KEY_z, kCtrl)},
         "abc|",
         u""},
        {"undo twice redoes the deletion",
         u"abc",
         3,
         {K(GDK_KEY_BackSpace), K(GDK_KEY_BackSpace), K(GDK_KEY_z, kCtrl), K(GDK_KEY_z, kCtrl)},
         "a|",
         u""},
        {"typing undone", u"ab", 2, {T("xy"), K(GDK_KEY_z, kCtrl)}, "ab|", u""},
        {"undo without history goes home",
         u"ab",
         1,
         {K(GDK_KEY_Right, kShift), K(GDK_KEY_z, kCtrl)},
         "|ab",
         u""},
        {"Ctrl+Backspace", u"foo bar", 7, {K(GDK_KEY_BackSpace, kCtrl)}, "foo |", u""},
        {"Ctrl+Delete", u"foo bar", 4, {K(GDK_KEY_Delete, kCtrl)}, "foo |", u""},
        {"Ctrl+Backspace over a selection",
         u"hello world",
         6,
         {K(GDK_KEY_End, kShift), K(GDK_KEY_BackSpace, kCtrl)},
         "hello |d",
         u""},
        {"Delete at the end", u"ab", 2, {K(GDK_KEY_Delete)}, "ab|", u""},
        {"Shift+Up clears the selection",
         u"abcd",
         2,
         {K(GDK_KEY_Right, kShift), K(GDK_KEY_Up, kShift)},
         "abc|d",
         u""},
        {"Shift+Down clears the selection",
         u"abcd",
         2,
         {K(GDK_KEY_Right, kShift), K(GDK_KEY_Down, kShift)},
         "abc|d",
         u""},
        {"typed control characters are dropped", u"ab", 1, {T("\t")}, "a|b", u""},
    };
    for (const TCase& c : cases) {
        TEdit* edit = FocusedEdit(c.Text, c.Caret);
        for (const TKey& key : c.Keys) {
            if (key.Typed)
                Type(key.Typed);
            else
                KeyWith(key.KeyVal, key.State);
        }
        EXPECT_EQ(Show(edit), c.Expected) << c.Name;
        EXPECT_EQ(edit->GetSelectedText(), c.Selected) << c.Name;
        // Hidden before the next case asks for its edit, so that the edits of finished cases do
        // not stay visible on the form.
        edit->SetVisible(false);
    }
}

// Pins how many times OnChange fires for one key, not just that it fires. Deleting a selection
// notifies twice, and Backspace at column 0 notifies once although no character goes.
TEST_F(EditInputTest, DeletionsNotifyAsTheyHappen)
{
    struct TCase
    {
        const char* Name;
        bool SelectAll;
        int32_t Caret;
        guint Key;
        int Changes;
    };
    const TCase cases[] = {
        {"Backspace over a selection", true, 0, GDK_KEY_BackSpace, 2},
        {"Delete over a selection", true, 0, GDK_KEY_Delete, 2},
        {"Backspace at the start", false, 0, GDK_KEY_BackSpace, 1},
        {"Backspace of one character", false, 2, GDK_KEY_BackSpace, 1},
    };
    for (const TCase& c : cases) {
        TEdit* edit = FocusedEdit(u"abcd", c.Caret);
        if (c.SelectAll)
            edit->SelectAll();
        TNotifyCounter changes;
        // Attached after the text and the selection are set up, so the count covers the key alone.
        edit->OnChange = changes.Handler();
        KeyWith(c.Key, 0);
        EXPECT_EQ(changes.Count, c.Changes) << c.Name;
        edit->SetVisible(false);
    }
}

// The paste ends at the first line break, whether CR LF or a lone LF, and a TAB turns into two
// blanks: "a\tb" becomes four characters with the caret after them. An empty clipboard leaves the
// edit empty.
TEST_F(EditInputTest, PasteTakesTheFirstLineAndWidensTabs)
{
    struct TCase
    {
        UnicodeString Clipboard;
        const char* Expected;
    };
    const TCase cases[] = {
        {u"one\r\ntwo", "one|"},
        {u"one\ntwo", "one|"},
        {u"a\tb", "a  b|"},
        {u"", "|"},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ClipboardSetText(c.Clipboard));
        TEdit* edit = FocusedEdit(u"", 0);
        KeyWith(GDK_KEY_v, kCtrl);
        EXPECT_EQ(Show(edit), c.Expected) << StrToUtf8(c.Clipboard);
        edit->SetVisible(false);
    }
}

TEST_F(EditInputTest, AHugePasteIsCutAtTheSingleLineLimit)
{
    // One character but two UTF-16 units, which the "pair" case needs for its cut to fall inside a
    // character.
    const UnicodeString emoji = u"\U0001F600";
    struct TCase
    {
        const char* Name;
        UnicodeString Before;
        UnicodeString Clipboard;
        // 0 sets no limit of its own, leaving kSingleLineMaxLength to stop the text.
        int32_t MaxLength;
        // Counted in UTF-16 units, like the caret column it is also compared with.
        size_t Length;
        UnicodeString Tail;
    };
    // In the "pair" case three units of room are left for two emoji of two units each. The first
    // fits, the one unit still free would hold half of the second, and so the text ends one unit
    // short of the limit, on "a" and one emoji.
    const TCase cases[] = {
        // A million TABs: every one becomes two blanks, then the text stops
        // at the limit.
        {"tabs", u"", UnicodeString(size_t(1000000), u'\t'), 0, size_t(kSingleLineMaxLength), u"  "},
        // 10 MB of letters.
        {"letters", u"", UnicodeString(size_t(10) << 20, u'x'), 0, size_t(kSingleLineMaxLength), u"xx"},
        // A smaller MaxLength wins.
        {"max length", u"", UnicodeString(size_t(1000), u'x'), 7, 7, u"xx"},
        // The cut never splits a surrogate pair.
        {"pair", UnicodeString(size_t(kSingleLineMaxLength) - 3, u'a'), emoji + emoji, 0,
         size_t(kSingleLineMaxLength) - 1, u"a" + emoji},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(ClipboardSetText(c.Clipboard));
        // The caret starts at the end, so the paste is appended to Before and the expected tail
        // comes from the clipboard.
        TEdit* edit = FocusedEdit(c.Before, static_cast<int32_t>(c.Before.size()));
        edit->MaxLength = c.MaxLength;
        KeyWith(GDK_KEY_v, kCtrl);
        const UnicodeString text = edit->GetText();
        EXPECT_EQ(text.size(), c.Length) << c.Name;
        EXPECT_EQ(text.substr(text.size() - c.Tail.size()), c.Tail) << c.Name;
        EXPECT_EQ(edit->CaretPos.X, static_cast<int32_t>(c.Length)) << c.Name;
        // It paints (the text's last letters before the caret at the right;
        // blanks leave no ink) and the caret moves.
        form_->Buffer->Fill(0);
        edit->Draw();
        bool ink = false;
        for (int32_t y = kEditRect.Top; y < kEditRect.Bottom && !ink; ++y)
            for (int32_t x = kEditRect.Left; x < kEditRect.Right && !ink; ++x)
                ink = (form_->Buffer->GetPixel(x, y) >> 24) != 0;
        // A pixel counts as ink when its top byte, the alpha, is not zero; the buffer was cleared
        // to 0 before the paint. Only the "tabs" text is all blanks, so it alone must leave no
        // ink.
        EXPECT_EQ(ink, text.find_first_not_of(u' ') != UnicodeString::npos) << c.Name;
        KeyWith(GDK_KEY_Home, 0);
        EXPECT_EQ(edit->CaretPos.X, 0) << c.Name;
        edit->SetVisible(false);
    }
}

// What another program offers as UTF-8 (64 MB here, whose bytes past the
// edit's limit are not UTF-8 at all): the part the edit keeps is pasted,
// converted alone, and the rest never read.
std::string offeredPaste;

// GTK calls this when the clipboard's content is asked for, not when it is offered, so
// offeredPaste must keep its bytes until the clipboard is given something else.
void OfferPaste(GtkClipboard*, GtkSelectionData* data, guint, gpointer)
{
    gtk_selection_data_set(data, gdk_atom_intern_static_string("UTF8_STRING"), 8,
                           reinterpret_cast<const guchar*>(offeredPaste.data()), int(offeredPaste.size()));
}

TEST_F(EditInputTest, OnlyThePartOfAPasteThatIsKeptIsConverted)
{
    // The kept part is one byte longer than its count of units: the limit less one in single-byte
    // letters, then one letter of two bytes that becomes one unit. A cut counted in bytes would
    // split that last letter.
    offeredPaste.assign(size_t(kSingleLineMaxLength) - 1, 'x');
    offeredPaste += "\xC3\xA9"; // the last unit kept, two bytes
    // 0xFF occurs nowhere in valid UTF-8, so converting the whole offer could not give the clean
    // text expected below.
    offeredPaste.append(size_t(64) << 20, '\xFF');
    GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0}};
    ASSERT_TRUE(gtk_clipboard_set_with_data(board, targets, 1, &OfferPaste, nullptr, nullptr));
    TEdit* edit = FocusedEdit(u"", 0);
    KeyWith(GDK_KEY_v, kCtrl);
    const UnicodeString text = edit->GetText();
    EXPECT_EQ(text.size(), size_t(kSingleLineMaxLength));
    // Compared inside EXPECT_TRUE so that a failure does not print two strings as long as the
    // limit.
    EXPECT_TRUE(text == UnicodeString(size_t(kSingleLineMaxLength) - 1, u'x') + u"\u00E9");
    EXPECT_EQ(edit->CaretPos.X, kSingleLineMaxLength);
    // Replaces the offer before its bytes go, so that OfferPaste is not asked for an emptied
    // string. Assigning a new string then lets go of the 64 MB, which clear() could keep as
    // capacity.
    ClipboardSetText(u"");
    offeredPaste = std::string();
}

TEST_F(EditInputTest, AClickOnALongLineLandsOnTheNearestColumn)
{
    // 16,000 ideographs, and 16,000 units of Hebrew words with Latin ones
    // between, scrolled to their middle: a click puts the caret where the
    // prefix measured on its own ends nearest to the click, and the caret
    // is drawn at that prefix's end.
    UnicodeString ideographs, hebrew;
    for (int k = 0; ideographs.size() < 16000; ++k)
        ideographs += char16_t(0x4E00 + k % 500);
    // Three Hebrew words, then a Latin one. Each is five units with its blank, so 3,200 words make
    // exactly 16,000.
    for (int k = 0; hebrew.size() < 16000; ++k)
        hebrew += k % 4 == 3 ? u"word " : u"\u05E9\u05DC\u05D5\u05DD ";
    hebrew.resize(16000);
    for (const UnicodeString& text : {ideographs, hebrew}) {
        TEdit* edit = FocusedEdit(text, 8000);
        // The paint is what scrolls to the caret; without it the click below would fall near the
        // line's start.
        edit->Draw();
        ASSERT_LT(edit->ScrollX, 0) << "scrolled to the caret";
        const int32_t clickX = kEditRect.Left + 77;
        ClickAt(TPoint{clickX, (kEditRect.Top + kEditRect.Bottom) / 2});
        const int32_t column = edit->CaretPos.X;
        EXPECT_NE(column, 8000);
        TDrawingFont* font = edit->GetFont();
        const auto exact = [&](int32_t units) {
            int32_t fitEnd = 0;
            return font->MeasureWidth(text.substr(0, size_t(units)), 1000000, fitEnd);
        };
        // The click as a distance from the line's start. ScrollX is negative here, so subtracting
        // it adds the hidden part: with ScrollX at -5000 and the text area starting at
        // kEditRect.Left, the click lies at 5077.
        const int32_t lineX = clickX - edit->ScrollX - edit->GetTextAreaRect().Left;
        const int64_t distance = std::llabs(int64_t(exact(column)) - lineX);
        // Equal distances pass, since either column is then nearest. In these texts a character is
        // one unit, so the columns one less and one more are whole characters, and the line's
        // scrolled middle has both.
        EXPECT_LE(distance, std::llabs(int64_t(exact(column - 1)) - lineX));
        EXPECT_LE(distance, std::llabs(int64_t(exact(column + 1)) - lineX));
        EXPECT_EQ(edit->CaretPixelX(edit->CaretPos), exact(column));
        edit->SetVisible(false);
    }
}

TEST_F(EditInputTest, CopyAndCutReachTheClipboardExceptFromAPassword)
{
    TEdit* edit = FocusedEdit(u"secret", 0);
    edit->SelectAll();
    // A known content first, so that a copy which does nothing shows up as "before" and not as a
    // leftover.
    ASSERT_TRUE(ClipboardSetText(u"before"));
    KeyWith(GDK_KEY_c, kCtrl);
    EXPECT_EQ(ClipboardGetText(), u"secret");
    KeyWith(GDK_KEY_x, kCtrl);
    EXPECT_EQ(edit->GetText(), u"");

    TEdit* password = FocusedEdit(u"secret", 0);
    password->PasswordMode = true;
    password->SelectAll();
    ASSERT_TRUE(ClipboardSetText(u"before"));
    KeyWith(GDK_KEY_c, kCtrl);
    KeyWith(GDK_KEY_x, kCtrl);
    // Shift+Delete is the other key for cutting; on a password it must neither copy nor delete.
    KeyWith(GDK_KEY_Delete, kShift);
    EXPECT_EQ(ClipboardGetText(), u"before");
    EXPECT_EQ(password->GetText(), u"secret") << "cutting a password does nothing";
    // Paste and delete still work.
    KeyWith(GDK_KEY_v, kCtrl);
    // The refused cuts left the whole text selected, so the paste replaces "secret" instead of
    // adding to it.
    EXPECT_EQ(password->GetText(), u"before");

    // A read-only edit copies when cutting.
    TEdit* readOnly = FocusedEdit(u"fixed", 0);
    readOnly->ReadOnly = true;
    readOnly->SelectAll();
    KeyWith(GDK_KEY_x, kCtrl);
    // The clipboard held "before" until now, so finding "fixed" proves the cut key did copy.
    EXPECT_EQ(ClipboardGetText(), u"fixed");
    EXPECT_EQ(readOnly->GetText(), u"fixed");
}

TEST_F(EditInputTest, EnterFiresOnEnterAndThenReachesTheForm)
{
    auto* form = MakeForm<TKeyRecordingForm>(nullptr, u"KeyForm");
    form->Active = true;
    TEdit* edit = New<TEdit>(form).release();
    edit->SetBounds(kEditRect);
    std::vector<std::string> order;
    struct TRecorder
    {
        std::vector<std::string>* Order;
        TKeyRecordingForm* Form;
        void Entered(TObject*)
        {
            // Notes how many commands the form has recorded at the moment OnEnter fires. 0 here
            // with one command afterwards proves the order: first the event, then the form.
            Order->push_back("OnEnter, form saw " + std::to_string(Form->Commands.size()));
        }
    } recorder{&order, form};
    edit->OnEnter = TNotifyEvent(&recorder, &TRecorder::Entered);
    form->SetFocusedElement(edit);
    TGdkEventOwned e(gdk_event_new(GDK_KEY_PRESS));
    e->key.keyval = GDK_KEY_Return;
    // GDK frees a key event's string together with the event, so it has to be allocated with GLib
    // and not be a literal.
    e->key.string = g_strdup("");
    form->HandleKey(&e->key, true);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "OnEnter, form saw 0");
    ASSERT_EQ(form->Commands.size(), 1u);
    EXPECT_EQ(form->Commands[0], kcEnter);
}

TEST_F(EditInputTest, DoubleClicksSelectTheWordAndItsBlank)
{
    const int32_t y = (kEditRect.Top + kEditRect.Bottom) / 2;
    struct TCase
    {
        const char* Name;
        UnicodeString Prefix;
    };
    // The clicks land at columns 2 and 4 of "foo bar". Column 4 touches "bar", yet the word before
    // it is selected, and the caret stays at the selection's end; in the first case it stays
    // inside the selection.
    const TCase cases[] = {{"inside the word", u"fo"}, {"before the next word", u"foo "}};
    for (const TCase& c : cases) {
        TEdit* edit = FocusedEdit(u"foo bar", 0);
        ClickAt(TPoint{kEditRect.Left + TextWidth(c.Prefix), y});
        // The plain click before it places the caret, as the first half of a real double-click
        // does.
        ClickAt(TPoint{kEditRect.Left + TextWidth(c.Prefix), y}, true);
        EXPECT_EQ(edit->GetSelectedText(), u"foo ") << c.Name;
        EXPECT_EQ(edit->CaretPos.X, static_cast<int32_t>(c.Prefix.size())) << c.Name << ": the caret stays";
        edit->SetVisible(false);
    }
}

TEST_F(EditInputTest, DraggingSelectsAndBeyondTheRightEdgeScrolls)
{
    const int32_t y = (kEditRect.Top + kEditRect.Bottom) / 2;
    TEdit* edit = FocusedEdit(u"the quick brown fox jumps over the lazy dog and keeps running far away", 0);
    // NoMouseSelection: a press neither places the caret nor selects.
    edit->NoMouseSelection = true;
    ClickAt(TPoint{kEditRect.Left + TextWidth(u"the q"), y});
    EXPECT_EQ(edit->CaretPos, (TEditPos{0, 0}));
    edit->NoMouseSelection = false;
    edit->Draw();
    // The positions below are text widths added to the edit's left edge, which holds only while
    // the line is not scrolled.
    ASSERT_EQ(edit->ScrollX, 0);

    Move(kEditRect.Left + TextWidth(u"the "), y);
    // The press anchors the selection at column 4, and the move to column 9 extends it over
    // "quick".
    Press(kEditRect.Left + TextWidth(u"the "), y);
    Move(kEditRect.Left + TextWidth(u"the quick"), y);
    EXPECT_EQ(edit->GetSelectedText(), u"quick");

    // Out past the right edge: the caret goes four characters beyond the
    // visible part, and each paint scrolls after it.
    int32_t previousCaret = edit->CaretPos.X;
    for (int step = 0; step < 3; ++step) {
        // The pointer returns to the same spot each time. The caret still advances because the
        // paint of the step before has moved the visible part.
        Move(kEditRect.Right + 20, y);
        EXPECT_GT(edit->CaretPos.X, previousCaret) << step;
        previousCaret = edit->CaretPos.X;
        edit->Draw();
    }
    EXPECT_LT(edit->ScrollX, 0);
    Release(kEditRect.Right + 20, y);
    EXPECT_FALSE(edit->MouseSelecting);
    // The anchor is still column 4 after the scrolling; only the start is compared, as the end
    // depends on how far the line scrolled.
    EXPECT_EQ(edit->GetSelectedText().substr(0, 6), u"quick ");
}
