// The launcher's own "open file" dialog: a folder tree on the left, the
// files of the current folder on the right, a path combo with the recent
// folders, back and up buttons, a view-mode menu button, the file-name edit
// and the file-type filter. The caller fills a request record and calls
// ShowFileChooseForm; the dialog answers through the request's events and
// frees itself after it closed.
#pragma once

#include "base/core/CoreTypes.h"
#include "texts/I18N.h"
#include "ui/widgets/dialogs/DialogForm.h"
#include "ui/widgets/filechooser/FolderFilesView.h"

#include <cstdint>
#include <functional>
#include <vector>

class TButton;
class TComboBox;
class TEdit;
class TFileChooseForm;
class TFolderTreeComboBox;
class TFolderTreeView;
class TLabel;
class TMenuItem;
class TPanel;
class TPopupMenu;
class TSplitter;
class TViewModeButton;

// Request flags.
constexpr int32_t fcfMultiSelect = 1;     // several files may be chosen
constexpr int32_t fcfConfirmExisting = 2; // existing files go through OnFileExists instead of being required

// View modes of the files view (TFileChooseForm::ViewMode).
constexpr int32_t vmList = kFilesViewList;
constexpr int32_t vmMediumIcons = kFilesViewMedium;
constexpr int32_t vmLargeIcons = kFilesViewLarge;
constexpr int32_t kViewModeCount = 3;

// The menu text (I18N id) and the menu item skin of a view mode; a mode
// outside the table answers those of the medium icons.
TI18N ViewModeTextId(int32_t viewMode);
TSkinId ViewModeItemSkinId(int32_t viewMode);

// Fired once when the dialog closes: the modal result, the chosen names made
// absolute (the edit's names also for results other than OK) and the
// filter's item index.
using TFileChooseResultEvent =
    std::function<void(int32_t modalResult, const TUnicodeStringDynArray& fileNames, int32_t filterIndex)>;
// With fcfConfirmExisting: asked for every chosen file that exists; any
// answer but mrOk (2) keeps the dialog open.
using TFileExistsFunc = std::function<int32_t(TFileChooseForm* dialog, const UnicodeString& fileName)>;
// Fired first on every close: the modal result and the current folder.
using TFileChooseFolderEvent = std::function<void(int32_t modalResult, const UnicodeString& folder)>;

// A request, filled by the caller and read once by ApplyOptions.
struct TFileChooseOptions
{
    UnicodeString Caption;
    // A folder (ends with "/" or exists as a folder) or a file path; empty
    // means the user's documents folder, or where that is missing the
    // nearest folder above it that exists (the home), with no name.
    UnicodeString FileName;
    // Each "display name|mask,mask,..."; a text without "|" is a name
    // without masks.
    TUnicodeStringDynArray Filters;
    int32_t FilterIndex = 0;
    int32_t Flags = 0;
    TFileChooseResultEvent OnResult;
    TFileExistsFunc OnFileExists;
    TFileChooseFolderEvent OnFolder;
};

// Creates the dialog with skin siFileChoose owned by the parent, applies the
// request and shows it as the parent's lock form (a nil parent: as a
// non-blocking modal form), then activates it. Returns at once with the
// dialog, which frees itself after it closed.
TFileChooseForm* ShowFileChooseForm(const TFileChooseOptions& request, TForm* parentForm);

class TFileChooseForm : public TDialogForm, public TFilesViewHost
{
    QS_CLASS(TFileChooseForm, TDialogForm)

    // The dialog's own skin is siFileChoose.
    TFileChooseForm(TSkinId skinId, TForm* owner);

    // ---- Fields ----
    // The folder tree pane is shown (always here).
    bool ShowTree = true;
    // Children (the element tree frees them).
    TFolderTreeComboBox* PathCombo = nullptr;
    TFolderTreeView* Tree = nullptr;
    TSplitter* Splitter = nullptr;
    TPanel* MainPanel = nullptr;
    TPanel* FilesPanel = nullptr;
    TFolderFilesView* FilesView = nullptr;
    TEdit* NameEdit = nullptr;
    TButton* BackButton = nullptr;
    TButton* UpButton = nullptr;
    TViewModeButton* ViewModeButton = nullptr;
    TComboBox* FilterCombo = nullptr;
    TButton* OkButton = nullptr;
    TButton* CancelButton = nullptr;
    TLabel* FileNameLabel = nullptr;
    TLabel* FileMaskLabel = nullptr;
    // The view-mode button's menu (the button does not own it): one row
    // per mode, made with the form; its popup checks the current mode.
    TOwned<TPopupMenu> ViewModeMenu;
    // The next listing comes from the back button.
    bool GoingBack = false;
    // Display name and masks per filter, from the request.
    TUnicodeStringDynArray FilterNames;
    std::vector<TUnicodeStringDynArray> FilterMasks;
    // Copied from the request.
    TFileChooseResultEvent OnResult;
    TFileExistsFunc OnFileExists;
    TFileChooseFolderEvent OnFolder;
    int32_t Flags = 0;
    // Folders listed, the last is the current one.
    TUnicodeStringDynArray History;
    // The folder of the previous listing.
    UnicodeString LastListedFolder;
    // vmList, vmMediumIcons or vmLargeIcons.
    int32_t ViewMode = vmMediumIcons;

    // ---- Overrides ----
    // Escape closes with mrCancel and Enter with mrOk.
    uint32_t GetWindowFlags() override;
    bool IsResizable() override { return true; }
    uint32_t GetCaptionButtons() override { return cbClose; }
    void Build() override;
    TSkinClass GetSkinClass() override;
    // The files view's layout follows ViewMode.
    int32_t GetFilesViewMode() override { return ViewMode; }
    // OnFolder, then the OK checks (which may keep the dialog open), then
    // OnResult exactly once and the close.
    void Close(int32_t modalResult) override;
    // A dialog freed without having closed (its owner went away) answers
    // OnResult with mrCancel and no names, so no request is left waiting.
    void BeforeDestruction() override;

    // ---- Operations ----
    TFileChooseFormSkin* ChooseSkin();
    void ApplyOptions(const TFileChooseOptions& request);
    // The edit's names made absolute against the current folder; empty
    // parts stay empty.
    TUnicodeStringDynArray GetFileNames();
    // Lists the current folder under the filter's masks into the files view
    // and keeps the history.
    void ReloadFiles();
    // The files view takes the mode and the button's hint names it.
    void ApplyViewMode();
    void SetViewMode(int32_t viewMode);
    // The current folder, as last given to the path combo.
    UnicodeString CurrentFolder();
    // SetFolder of the path combo: the one way the folder changes.
    void SetFolder(const UnicodeString& folder);

    // ---- Handlers ----
    void FolderChanged(TObject* sender);
    void FilterChanged(TObject* sender);
    void BackClicked(TObject* sender);
    void UpClicked(TObject* sender);
    void TreeSelected(TObject* sender);
    void PathComboSelected(TObject* sender);
    // The first selected folder of the files view becomes the current one.
    void OpenSelectedFolder(TObject* sender);
    void FilesSelectionChanged(TObject* sender);
    void FilesCellSelected(TObject* sender, const TGridCell& cell);
    void ViewModeMenuPopup(TPopupMenu* sender);
    void ViewModeMenuClosed(TPopupMenu* sender);
    void ViewModeItemClicked(TMenuItem* sender);

private:
    // The OK checks; False keeps the dialog open.
    bool AcceptOk();
    bool closing_ = false;
};
