/*
 * Joins a combo box to a drop-down window holding a folder tree. CreatePopupForm passes the
 * current Folder to InitTree; a choice in the tree comes back through TreeSelected and
 * AcceptSelection into SetFolder, which updates the list, the text and the listener. InitTree
 * navigates the tree only if Build has already made it; otherwise it just records StartPath.
 */
#include "ui/widgets/filechooser/FolderTreeComboBox.h"

#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/filechooser/FolderTree.h"

#include <algorithm>

UnicodeString FolderComboText(const UnicodeString& path)
{
    // The trailing delimiter has to go first, or the last component would be empty: "/srv/data/"
    // becomes "/srv/data" and shows "data".
    const UnicodeString folder = ExcludeTrailingPathDelimiter(path);
    UnicodeString text = ExtractFileName(folder);
    if (text.empty())
        text = folder;
    return text;
}

// ---- TFolderTreeComboBox ----

void TFolderTreeComboBox::SetFolder(const UnicodeString& path)
{
    Folder = path;
    // The list keeps every folder visited; a known one trades places with
    // the first item, nothing else moves.
    const int32_t index = Items->IndexOf(path);
    // With the list a, b, c, setting c gives c, b, a; a path not yet listed goes to the end.
    if (index == -1)
        Items->Add(path);
    else if (index > 0)
        Items->Exchange(index, 0);
    SetText(FolderComboText(path));
    // Runs last, so the handler already finds the new Folder, list and text.
    if (OnFolderChanged)
        OnFolderChanged(this);
}

TComboBoxPopupForm* TFolderTreeComboBox::CreatePopupForm()
{
    if (ListDropDown)
        return TComboBox::CreatePopupForm();
    TComboBoxSkin* skin = ComboSkin();
    TFolderTreePopupForm* form =
        New<TFolderTreePopupForm>(skin ? skin->PopupFormSkinId : kDefaultSkinId, this).release();
    form->InitTree(Folder);
    return form;
}

// ---- TFolderTreePopupForm ----

TFolderTreePopupForm::TFolderTreePopupForm(TSkinId skinId, TFolderTreeComboBox* combo)
    : TComboBoxPopupForm(skinId, combo)
{
}

TFolderTreeComboBox* TFolderTreePopupForm::FolderCombo()
{
    return dynamic_cast<TFolderTreeComboBox*>(Combo);
}

void TFolderTreePopupForm::Build()
{
    TComboBoxPopupForm::Build();
    const double comboWidth = Combo ? Combo->GetWidth96() : 0;
    // A combo 250 wide gets a window of 400, one 520 wide gets 520; no combo counts as 0.
    const double width = comboWidth > kFolderTreePopupMinWidth96 ? comboWidth : kFolderTreePopupMinWidth96;
    const TPoint size = FormSizeForClient(width, kFolderTreePopupClientHeight96);
    SetWindowPlacement(nullptr, &size);
    Tree = New<TFolderTreeView>(this, siFolderTree).release();
    Tree->SetBounds(GetBoundsRect());
    Tree->AnchorSides(nullptr, 0, 0, 1, 1);
    Tree->OnSelect = TNotifyEvent(this, &TFolderTreePopupForm::TreeSelected);
    SetFocusedElement(Tree);
}

int32_t TFolderTreePopupForm::CalcHeight(int32_t available)
{
    return std::min(available, kFolderTreePopupMaxHeight);
}

void TFolderTreePopupForm::InitTree(const UnicodeString& folder)
{
    StartPath = folder;
    TruncateToValidPath(StartPath);
    // For "/" the tree receives "", which NavigateTo reads as one empty first part and turns back
    // into "/".
    if (Tree)
        Tree->Init(UnicodeString(), ExcludeTrailingPathDelimiter(StartPath), kFolderTreePopupRootFlags);
}

void TFolderTreePopupForm::TreeSelected(TObject*)
{
    AcceptSelection();
}

void TFolderTreePopupForm::AcceptSelection()
{
    if (TFolderTreeComboBox* combo = FolderCombo())
        combo->SetFolder(Tree ? Tree->GetSelectedPath() : UnicodeString());
    // After SetFolder, so OnFolderChanged has run before the window is marked closed.
    MarkClosed();
}

void TFolderTreePopupForm::RefreshList()
{
    if (Tree)
        Tree->Rebuild();
}
