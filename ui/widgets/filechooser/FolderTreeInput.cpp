// The folder tree view's mouse, keys, wheel and the "Open in explorer" menu.
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/controls/ScrollBar.h"
#include "ui/widgets/filechooser/FolderTree.h"

void TFolderTreeView::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    // A click first commits a running edit. When the name is refused the edit stays open and the
    // click is dropped.
    if (!EndEdit(true))
        return;
    int32_t row = -1;
    const bool onText = ItemAtPoint(point, row);
    if (button == mbLeft) {
        if (onText && doubleClick) {
            GetItem(row)->Toggle();
            Rebuild();
            return;
        }
        const int32_t h = GetItemHeight();
        if (!onText && h >= 1) {
            // The expand-box cell left of the text toggles without selecting.
            const TRect r = GetItemsRect(false);
            const int64_t y = int64_t(point.Y) + (ScrollBar ? ScrollBar->Position : 0) - r.Top;
            // The row is worked out in scrolled content: 15 pixels below the top, scrolled by 50
            // with rows of 20, gives 65 / 20 = row 3. A negative y needs its own case, because -5
            // / 20 truncates to 0 and would hit the first row.
            const int64_t cellRow = y >= 0 ? y / h : -1;
            if (cellRow >= 0 && cellRow < GetCount()) {
                const int32_t indent = GetItemIndent(static_cast<int32_t>(cellRow));
                // The cell is one level indent wide and ends where the text indent starts, the
                // same place where DrawItem puts the box: indent 36 and level indent 16 cover x 20
                // to 35.
                if (point.X >= r.Left + indent - LevelIndentPx() && point.X < r.Left + indent) {
                    GetItem(static_cast<int32_t>(cellRow))->Toggle();
                    Rebuild();
                    return;
                }
            }
        }
    } else if (button == mbRight && onText) {
        // SelectItem sets ItemIndex without calling OnChange itself, so the event is raised here,
        // and just when the row really changed.
        const int32_t previous = ItemIndex;
        SelectItem(GetItem(row), false);
        if (ItemIndex != previous && OnChange)
            OnChange(this);
        PopupFolderMenu(point, row);
    }
    TListBox::MouseDown(point, button, doubleClick);
}

void TFolderTreeView::PopupFolderMenu(const TPoint& point, int32_t row)
{
    TTreeItem* item = GetItem(row);
    if (!item)
        return;
    if (!PopupMenu) {
        PopupMenu = New<TPopupMenu>();
        PopupMenu->Name = u"DirPopupMenu";
    }
    PopupMenu->Clear();
    TMenuItem* open = New<TMenuItem>(PopupMenu.get(), GetI18NString(iOpenInExplorer),
                                     TMenuItemEvent(this, &TFolderTreeView::OpenInExplorerClick))
                          .release();
    // The menu is refilled for each right-click; the path travels in Tag, so the click handler
    // needs no row index.
    open->Tag = item->GetPath();
    if (Application && OwnerForm)
        Application->PopupMenuAt(OwnerForm, PopupMenu.get(), TRect{point.X, point.Y, point.X, point.Y}, 0);
}

void TFolderTreeView::OpenInExplorerClick(TMenuItem* item)
{
    if (!item || !Application)
        return;
    // The folder that holds the row's folder, shown by the desktop.
    const UnicodeString& path = item->Tag;
    const size_t slash = path.rfind(u'/');
    // "/srv/data" opens "/srv"; "/srv" has its slash at 0 and opens "/".
    const UnicodeString folder =
        slash == UnicodeString::npos || slash == 0 ? UnicodeString(u"/") : path.substr(0, slash);
    Application->OpenUrl(folder, true);
}

void TFolderTreeView::KeyChar(char16_t character)
{
    TTreeItem* item = GetItem(ItemIndex);
    if (character != u' ' && character != u'+' && character != u'-') {
        TListBox::KeyChar(character);
        return;
    }
    // The three tree keys are consumed even when no row is selected.
    if (!item)
        return;
    if (character == u' ')
        item->Toggle();
    else if (character == u'+')
        item->Expand();
    else
        item->Collapse();
    Rebuild();
}

void TFolderTreeView::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    // The edit lies at a fixed place over its row, so the wheel does not scroll the rows away
    // beneath it.
    if (Edit && Edit->Visible)
        return;
    TListBox::MouseWheel(point, horizontal, delta);
}

void TFolderTreeView::ScrollBarChanged(TObject* sender)
{
    // Scrolling commits a running edit first; if the name is refused, the list's own handling is
    // skipped.
    if (EndEdit(true))
        TListBox::ScrollBarChanged(sender);
}
