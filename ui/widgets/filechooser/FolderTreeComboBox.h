// The path combo of the file chooser: a combo box that shows the current
// folder's name and keeps every folder visited in its list. Its drop-down is
// the plain item list of the combo box, or (ListDropDown False) a window
// holding a folder tree that picks the folder. Main thread only.
#pragma once

#include "base/core/Methods.h"
#include "ui/widgets/controls/ComboBox.h"

#include <cstdint>

class TFolderTreeView;

// The tree drop-down: at least this wide and this high a client area
// (96-dpi units), never taller than kFolderTreePopupMaxHeight pixels.
constexpr double kFolderTreePopupMinWidth96 = 400;
constexpr double kFolderTreePopupClientHeight96 = 590;
constexpr int32_t kFolderTreePopupMaxHeight = 500;
// The root flags the drop-down's tree starts with (no expansion on arrival).
constexpr uint32_t kFolderTreePopupRootFlags = 1;

// What the combo shows for a folder path: its last component without the
// trailing "/"; when that is empty, the path without its trailing "/" (so
// "/" shows an empty text).
UnicodeString FolderComboText(const UnicodeString& path);

class TFolderTreeComboBox : public TComboBox
{
    QS_CLASS(TFolderTreeComboBox, TComboBox)

    using TComboBox::TComboBox;

    // The current folder, exactly as last given to SetFolder.
    UnicodeString Folder;
    // Fired by every SetFolder, also for the current folder again.
    TNotifyEvent OnFolderChanged;
    // True: the drop-down is the plain list of the items; False: the folder
    // tree drop-down.
    bool ListDropDown = false;

    // The one way the current folder changes: the path joins the list (a
    // known path changes places with the first item), the box shows its
    // name and OnFolderChanged runs.
    void SetFolder(const UnicodeString& path);

    TComboBoxPopupForm* CreatePopupForm() override;
};

class TFolderTreePopupForm : public TComboBoxPopupForm
{
    QS_CLASS(TFolderTreePopupForm, TComboBoxPopupForm)

    TFolderTreePopupForm(TSkinId skinId, TFolderTreeComboBox* combo);

    // A child element of the window; it follows the window's size.
    TFolderTreeView* Tree = nullptr;
    // The folder the tree was opened at, cut to its valid part.
    UnicodeString StartPath;

    void Build() override;
    // The smaller of available and kFolderTreePopupMaxHeight.
    int32_t CalcHeight(int32_t available) override;
    // The tree's selected path becomes the combo's folder; the window is
    // marked closed. The combo's ItemIndex stays.
    void AcceptSelection() override;
    // The tree's rows are built again.
    void RefreshList() override;
    // The tree keeps its own selection: nothing to do.
    void SyncSelection() override {}

    // Opens the tree at the folder (its valid part).
    void InitTree(const UnicodeString& folder);
    // The tree's OnSelect.
    void TreeSelected(TObject* sender);

    TFolderTreeComboBox* FolderCombo();
};
