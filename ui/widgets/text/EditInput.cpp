// The edit's reactions to the user: key commands, typed characters, mouse
// presses, drags and double-clicks, the clipboard commands, select all,
// the context menu and the single-level undo.
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormThreadEvents.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/text/Clipboard.h"
#include "ui/widgets/text/Edit.h"

#include <optional>

namespace {

// A pasted TAB becomes this.
constexpr char16_t kTabReplacement[] = u"  ";

// The insertion of a paste, run only when the edit is still in its form's
// tree once the clipboard has answered (the wait runs a nested main loop in
// which the form may be released and freed).
class TEditPasteInsert : public TVisualElementThreadEvent
{
    QS_CLASS(TEditPasteInsert, TVisualElementThreadEvent)

    using TVisualElementThreadEvent::TVisualElementThreadEvent;

    void FireForElement() override
    {
        // The cast holds because PasteFromClipboard, which creates this event, passes its own edit
        // as the element; an event of this class must not be made for another kind of element.
        auto* edit = static_cast<TCustomEdit*>(Element);
        const TEditPos n = edit->InsertText(Text);
        edit->SetCaretPos(n, false);
    }

    // Empty while the clipboard is awaited; PasteFromClipboard fills it just before firing.
    UnicodeString Text;
};

bool IsMoveCommand(TKeyCommand k)
{
    switch (k) {
    case kcUp:
    case kcDown:
    case kcLeft:
    case kcRight:
    case kcWordLeft:
    case kcWordRight:
    case kcHome:
    case kcEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

// Each case either carries out its command or puts the wanted caret position in n; the lines after
// the switch then move the caret in one place. An empty n means that the caret stays or that the
// called command has already placed it. Keys handled here return true, the rest get the base
// class's answer.
bool TCustomEdit::KeyDown(TKeyCommand k)
{
    const bool shift = Application && (Application->GetShiftState() & ssShift) != 0;
    std::optional<TEditPos> n;
    bool extend = false;
    // A copy, so that the deletions below work from the position at entry whatever the edit calls
    // do to CaretPos.
    const TEditPos caret = CaretPos;
    switch (k) {
    case kcUp:
    case kcDown:
    case kcPageUp:
    case kcPageDown:
        // In a single-line edit n stays empty and extend false: Up and Down then only drop the
        // selection at the end of the method, and the page keys change nothing.
        if (IsMultiLine()) {
            n = MultiLineKey(k);
            extend = shift;
        }
        break;
    case kcLeft:
        if (!Chars->IsAtStart(caret))
            n = Chars->PrevPos(caret);
        extend = shift;
        break;
    case kcWordLeft:
        if (!Chars->IsAtStart(caret))
            n = Chars->WordLeft(caret);
        extend = shift;
        break;
    case kcRight:
        if (!Chars->IsAtEnd(caret))
            n = Chars->NextPos(caret);
        extend = shift;
        break;
    case kcWordRight:
        if (!Chars->IsAtEnd(caret))
            n = Chars->WordRight(caret);
        extend = shift;
        break;
    case kcHome:
        n = TEditPos{0, caret.Y};
        extend = shift;
        break;
    case kcEnd:
        // Columns count UTF-16 units, so the end of the line "abc" is column 3, after its last
        // unit.
        n = TEditPos{static_cast<int32_t>(Chars->GetRawLine(caret.Y).size()), caret.Y};
        extend = shift;
        break;
    case kcCut:
        CutToClipboard();
        break;
    case kcCopy:
    case kcCtrlInsert:
        CopyToClipboard();
        break;
    case kcPaste:
    case kcShiftInsert:
        PasteFromClipboard();
        break;
    case kcUndo:
        n = UndoLast();
        break;
    case kcSelectAll:
        SelectAll();
        break;
    case kcBackSpace:
        // An empty insertion is how this class deletes the selected text. Without a selection, the
        // character between the previous position and the caret goes, and the caret follows to its
        // start.
        if (HasSelection()) {
            n = InsertText(UnicodeString());
            ResetSelection();
        } else if (!Chars->IsAtStart(caret)) {
            n = Chars->PrevPos(caret);
            DeleteRange(*n, caret);
        }
        DoChange(true);
        break;
    case kcCtrlBackSpace:
        if (HasSelection()) {
            SelFrom = Chars->WordLeft(caret);
            SelTo = Chars->PrevPos(GetSelEnd());
            n = InsertText(UnicodeString());
            ResetSelection();
        } else {
            n = Chars->WordLeft(caret);
            DeleteRange(*n, caret);
        }
        DoChange(true);
        break;
    // With no selection n stays empty, since the text removed lies after the caret.
    case kcDelete:
        if (HasSelection())
            n = InsertText(UnicodeString());
        else if (!Chars->IsAtEnd(caret))
            DeleteRange(caret, Chars->NextPos(caret));
        ResetSelection();
        DoChange(true);
        break;
    case kcCtrlDelete:
        if (HasSelection()) {
            n = InsertText(UnicodeString());
        } else if (!Chars->IsAtEnd(caret)) {
            DeleteRange(caret, Chars->WordRight(caret));
            n = caret;
        }
        ResetSelection();
        DoChange(true);
        break;
    case kcEnter:
        // A multi-line edit takes Enter as a line break, and neither OnEnter nor the base class
        // hears of it.
        if (IsMultiLine()) {
            n = InsertText(u"\r\n");
            break;
        }
        // The edit is used again after the handler returns, so a handler must not free it.
        if (OnEnter)
            OnEnter(this);
        return TDialogControl::KeyDown(k);
    default:
        return TDialogControl::KeyDown(k);
    }
    // A movement key without Shift that cannot move still drops the selection: Left at the very
    // start leaves n empty and ends in ResetSelection. With Shift held the selection is kept.
    if (n && !(*n == CaretPos))
        SetCaretPos(*n, extend);
    else if (!extend && IsMoveCommand(k))
        ResetSelection();
    return true;
}

void TCustomEdit::KeyChar(char16_t character)
{
    TDialogControl::KeyChar(character);
    const TEditPos n = InsertText(UnicodeString(1, character));
    SetCaretPos(n, false);
}

// ---------------------------------------------------------------- mouse

void TCustomEdit::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TDialogControl::MouseDown(point, button, doubleClick);
    if (button != mbLeft || NoMouseSelection)
        return;
    // Capture keeps the drag coming here when the pointer leaves the edit; MouseUp gives it back.
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
    const TEditPos p = PosFromPoint(point);
    // Both ends start at the press. MouseMove then shifts only SelTo, so SelFrom is the anchor and
    // may lie after SelTo: a press at column 5 dragged to column 2 gives 5 and 2.
    SelFrom = p;
    SelTo = p;
    MouseSelecting = true;
    SetCaretPos(p, true);
    // Must follow SetCaretPos, as SelectWord looks for the word around CaretPos.
    if (doubleClick)
        SelectWord();
    Invalidate();
}

void TCustomEdit::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TDialogControl::MouseMove(point, buttons);
    if (!MouseSelecting)
        return;
    const TEditPos p = PosFromPoint(point);
    SelTo = p;
    SetCaretPos(p, true);
}

void TCustomEdit::MouseUp(const TPoint& point, TMouseButton button)
{
    TDialogControl::MouseUp(point, button);
    // Released only when held by this edit, so that another element's capture is not ended.
    if (OwnerForm && OwnerForm->CapturedElement == this)
        OwnerForm->SetMouseCapture(nullptr);
    if (button == mbLeft) {
        MouseSelecting = false;
        Invalidate();
    } else if (button == mbRight && OwnerForm && OwnerForm->MouseDownTarget == this) {
        // The menu opens only when the press was on this edit too, not when the button was merely
        // released over it.
        PopupContextMenu(point);
    }
}

// ---------------------------------------------------------------- selection commands

void TCustomEdit::SelectWord()
{
    // One step forward before going back a word, so that a caret right before a word's first
    // letter finds that word and not the one before it. The end is found by the mirrored steps.
    SelFrom = Chars->WordLeft(Chars->NextPos(CaretPos));
    SelTo = Chars->WordRight(Chars->PrevPos(CaretPos));
    Invalidate();
}

void TCustomEdit::SelectAll()
{
    if (!AllowsTextActions())
        return;
    const int32_t last = Chars->GetLineCount() - 1;
    SelTo = TEditPos{static_cast<int32_t>(Chars->GetRawLine(last).size()), last};
    SetCaretPos(SelTo, true);
    // Set last, so that it holds whatever start SetCaretPos leaves.
    SelFrom = TEditPos{0, 0};
}

// ---------------------------------------------------------------- clipboard

void TCustomEdit::CopyToClipboard()
{
    // A password never reaches the clipboard.
    if (!AllowsTextActions() || !HasSelection() || PasswordMode)
        return;
    ClipboardSetText(GetSelectedText());
}

void TCustomEdit::CutToClipboard()
{
    // In password mode nothing is cut at all: the text also stays in the edit.
    if (!AllowsTextActions() || !HasSelection() || PasswordMode)
        return;
    ClipboardSetText(GetSelectedText());
    const TEditPos n = InsertText(UnicodeString());
    SetCaretPos(n, false);
}

void TCustomEdit::PasteFromClipboard()
{
    if (!AllowsTextActions())
        return;
    // Taken before the wait: the edit is only touched again when the form
    // and the edit with these serials are still there.
    TOwned<TEditPasteInsert> insert = New<TEditPasteInsert>(this);
    // This and the limit are read before the wait for the same reason: from the clipboard call on,
    // the method works with locals only.
    const bool multiLine = IsMultiLine();
    // Characters beyond the length limit would be cut when inserted (a tab
    // widens, so no more of them are needed).
    const int32_t limit = EffectiveMaxLength();
    // A limit of zero or less means no limit.
    UnicodeString s = ClipboardGetText(limit > 0 ? size_t(limit) : SIZE_MAX);
    if (!multiLine) {
        // A single-line edit takes only the first line: "a\r\nb" pastes "a", and text that begins
        // with a line break pastes nothing.
        s = s.substr(0, s.find(u'\r'));
        s = s.substr(0, s.find(u'\n'));
    }
    if (s.find(u'\t') != UnicodeString::npos) {
        UnicodeString spaced;
        spaced.reserve(s.size() + s.size() / 8);
        for (char16_t ch : s)
            if (ch == u'\t')
                spaced += kTabReplacement;
            else
                spaced.push_back(ch);
        s = std::move(spaced);
    }
    // Nothing to paste leaves the selection as it is, where an empty insertion would delete it.
    if (s.empty())
        return;
    insert->Text = std::move(s);
    int32_t action = 0;
    insert->Fire(action);
}

// Does not ask for a selection itself: the menu enables its row only when there is one.
void TCustomEdit::DeleteSelectionItem()
{
    if (!AllowsTextActions())
        return;
    const TEditPos n = InsertText(UnicodeString());
    SetCaretPos(n, false);
}

// ---------------------------------------------------------------- undo

TEditPos TCustomEdit::UndoLast()
{
    if (Undo.IsDeletion) {
        const TEditPos p = Undo.DeletePos;
        CaretPos = p;
        CaretMoved = true;
        // An empty selection at the old place, so that the insertion replaces nothing.
        SelFrom = SelTo = p;
        const UnicodeString text = Undo.DeletedText;
        const TEditPos r = InsertText(text);
        SelTo = r;
        // The record is rewritten only after InsertText, so that these values are the ones that
        // stay.
        Undo.IsDeletion = false;
        Undo.InsertStart = Undo.DeletePos;
        Undo.InsertEnd = r;
        DoChange(true);
        return r;
    }
    const UnicodeString t = Chars->GetRange(Undo.InsertStart, Undo.InsertEnd);
    // Saved before DeleteRange, after which the text can no longer be read from the lines.
    Undo.DeletedText = t;
    if (t.empty())
        return TEditPos{0, 0};
    DeleteRange(Undo.InsertStart, Undo.InsertEnd);
    const TEditPos p = Undo.InsertStart;
    Undo.DeletePos = p;
    Undo.IsDeletion = true;
    SelFrom = SelTo = p;
    DoChange(true);
    return p;
}

// ---------------------------------------------------------------- context menu

namespace {

// When a context menu row is enabled. A password never reaches the
// clipboard, so the rows that put text there stay disabled in one.
enum class TRowEnabled { Always, WithSelection, WithSelectionNoPassword };

// One row of the edit's context menu; a nil name is the separator.
struct TContextRow
{
    // Also the key by which ContextMenuItemClick finds the row, so names must differ.
    const char16_t* Name;
    TI18N Caption;
    // Only shown as text beside the caption; the key itself is handled in KeyDown.
    TKeyCommand Shortcut;
    void (TCustomEdit::*Action)();
    // Rows with false are left out of a read-only edit's menu, not greyed: Copy, the separator and
    // Select All remain.
    bool InReadOnly;
    TRowEnabled Enabled;
};

// clang-format off
constexpr TContextRow kContextRows[] = {
    {u"CutItem",       iCut,       kcCut,       &TCustomEdit::CutToClipboard,      false, TRowEnabled::WithSelectionNoPassword},
    {u"CopyItem",      iCopy,      kcCopy,      &TCustomEdit::CopyToClipboard,     true,  TRowEnabled::WithSelectionNoPassword},
    {u"PasteItem",     iPaste,     kcPaste,     &TCustomEdit::PasteFromClipboard,  false, TRowEnabled::Always},
    {u"DeleteItem",    iDelete,    kcNone,      &TCustomEdit::DeleteSelectionItem, false, TRowEnabled::WithSelection},
    {nullptr,          iCut,       kcNone,      nullptr,                           true,  TRowEnabled::Always},
    {u"SelectAllItem", iSelectAll, kcSelectAll, &TCustomEdit::SelectAll,           true,  TRowEnabled::Always},
};
// clang-format on

} // namespace

void TCustomEdit::PopupContextMenu(const TPoint& point)
{
    ContextMenu.reset();
    if (!AllowsTextActions() || !OwnerForm)
        return;
    TOwned<TPopupMenu> menu = New<TPopupMenu>();
    for (const TContextRow& row : kContextRows) {
        if (ReadOnly && !row.InReadOnly)
            continue;
        if (!row.Name) {
            New<TMenuItem>(menu.get(), u"-", TMenuItemEvent()).release();
            continue;
        }
        TMenuItem* item = New<TMenuItem>(menu.get(), GetI18NString(row.Caption),
                                         TMenuItemEvent(this, &TCustomEdit::ContextMenuItemClick),
                                         static_cast<TSkinId>(0), KeyCommandShortcutText(row.Shortcut))
                              .release();
        item->Name = row.Name;
        // In a password edit with a selection, Delete is enabled while Cut and Copy are not.
        item->Enabled =
            row.Enabled == TRowEnabled::Always ||
            (HasSelection() && !(row.Enabled == TRowEnabled::WithSelectionNoPassword && PasswordMode));
    }
    // Taken before the move, which leaves menu empty. The member then keeps the menu alive after
    // this method returns, until the next popup replaces it.
    TPopupMenu* shown = menu.get();
    ContextMenu = std::move(menu);
    Application->PopupMenuAt(OwnerForm, shown, TRect{point.X, point.Y, point.X, point.Y}, 0);
}

void TCustomEdit::ContextMenuItemClick(TMenuItem* item)
{
    for (const TContextRow& row : kContextRows)
        if (row.Name && item->Name == row.Name) {
            (this->*row.Action)();
            // Nothing may follow the action: a paste waits in a nested loop, in which the edit may
            // be freed.
            return;
        }
}
