/*
 * Lets the user browse folders and pick one or more file names, then hands the result to the
 * caller's events. The path combo holds the current folder, and the back, up, tree, list and
 * typed-folder routes all end in SetFolder. The combo's change event leads to FolderChanged, which
 * moves the tree and has ReloadFiles list the folder under the current filter and update the
 * history. Close reports the folder, lets AcceptOk refuse an OK and then answers OnResult;
 * BeforeDestruction answers if Close never did. The child controls must exist before a request is
 * applied.
 */
#include "ui/widgets/filechooser/FileChooseForm.h"

#include "base/io/FileUtil.h"
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/popups/PopupMenu.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/controls/ComboBox.h"
#include "ui/widgets/controls/PopupMenuButton.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FileChooseListing.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/filechooser/FolderTreeComboBox.h"
#include "ui/widgets/text/Edit.h"

namespace {

// The user's documents folder, or where it is missing the nearest folder
// above it that exists (the home); empty when the system names none.
UnicodeString DocumentsOrAbove()
{
    UnicodeString folder = GetKnownPath(kpkDocuments);
    // A lone "/" is left as it is, since cutting its delimiter would leave nothing.
    if (folder.size() > 1)
        folder = ExcludeTrailingPathDelimiter(folder);
    while (!folder.empty() && !UnicodeDirectoryExists(folder)) {
        const UnicodeString above = ExtractFileDir(folder);
        // Stops at the top, where there is no folder above or the root answers itself; without
        // this the loop would not end.
        if (above.empty() || above == folder)
            break;
        folder = above;
    }
    return folder;
}

// A row's position in kViewModes is its mode number, so the rows must stand in the order of the vm
// constants.
struct TViewModeRow
{
    TI18N Text;
    int32_t ItemSkin;
};

// clang-format off
const TViewModeRow kViewModes[kViewModeCount] = {
    {iViewModeList,   siFileListListMenuItem},
    {iViewModeMedium, siFileListMediumMenuItem},
    {iViewModeLarge,  siFileListLargeMenuItem},
};
// clang-format on

const TViewModeRow& ViewModeRow(int32_t viewMode)
{
    // A mode of -1 or 3 takes the medium icons' row instead of reading outside the table.
    return kViewModes[viewMode >= 0 && viewMode < kViewModeCount ? viewMode : vmMediumIcons];
}

// The name as it stands when it starts with "/", else under the folder.
UnicodeString MakeAbsolute(const UnicodeString& folder, const UnicodeString& name)
{
    if (!name.empty() && name[0] == u'/')
        return name;
    return IncludeTrailingPathDelimiter(folder) + name;
}

} // namespace

TI18N ViewModeTextId(int32_t viewMode)
{
    return ViewModeRow(viewMode).Text;
}

TSkinId ViewModeItemSkinId(int32_t viewMode)
{
    return static_cast<TSkinId>(ViewModeRow(viewMode).ItemSkin);
}

TFileChooseForm* ShowFileChooseForm(const TFileChooseOptions& request, TForm* parentForm)
{
    const bool locked = parentForm != nullptr;
    TForm* owner = TForm::GetLockRootForm(parentForm, locked);
    TFileChooseForm* form = New<TFileChooseForm>(static_cast<TSkinId>(siFileChoose), owner).release();
    // The smart pointer has already given the form up, so a failure while applying the request or
    // showing must release it here: the caller never receives the pointer.
    try {
        form->ApplyOptions(request);
        form->ShowModalOrLocked(TFormCloseEvent(), locked);
        form->Activate();
    } catch (...) {
        form->Release();
        throw;
    }
    return form;
}

TFileChooseForm::TFileChooseForm(TSkinId skinId, TForm* owner) : TDialogForm(skinId, owner) {}

uint32_t TFileChooseForm::GetWindowFlags()
{
    return TDialogForm::GetWindowFlags() | wfEscapeCloses | wfEnterCloses;
}

TSkinClass TFileChooseForm::GetSkinClass()
{
    return TSkinClass::Of<TFileChooseFormSkin>();
}

TFileChooseFormSkin* TFileChooseForm::ChooseSkin()
{
    auto* skin = dynamic_cast<TFileChooseFormSkin*>(Skin);
    // Build takes the skins of all child controls from this object, so a skin of another class is
    // reported here by name instead of being used through a null pointer.
    if (skin == nullptr)
        throw Exception(U(ClassName()) + u" has no file chooser skin");
    return skin;
}

UnicodeString TFileChooseForm::CurrentFolder()
{
    // The combo is the only holder of the current folder. Before Build has made it, the answer is
    // empty.
    return PathCombo ? PathCombo->Folder : UnicodeString();
}

void TFileChooseForm::SetFolder(const UnicodeString& folder)
{
    PathCombo->SetFolder(folder);
}

void TFileChooseForm::ApplyOptions(const TFileChooseOptions& request)
{
    OnResult = request.OnResult;
    OnFileExists = request.OnFileExists;
    OnFolder = request.OnFolder;
    Flags = request.Flags;
    SetCaption(request.Caption);
    FilesView->MultiSelect = (Flags & fcfMultiSelect) != 0;

    // Names, masks and combo items are filled in step, so one index serves all three. This comes
    // before SetFolder because the listing reads the filter combo.
    FilterNames.clear();
    FilterMasks.clear();
    FilterCombo->Items->Clear();
    for (const UnicodeString& filter : request.Filters) {
        UnicodeString name;
        TUnicodeStringDynArray masks;
        ParseFileFilter(filter, name, masks);
        FilterNames.push_back(name);
        FilterMasks.push_back(std::move(masks));
        FilterCombo->Items->Add(name);
    }
    FilterCombo->SetItemIndex(request.FilterIndex, false);

    UnicodeString path = request.FileName;
    // The documents folder is a folder even where it is missing.
    const bool documents = path.empty();
    if (documents)
        path = DocumentsOrAbove();
    if (documents || (!path.empty() && path.back() == u'/') || UnicodeDirectoryExists(path)) {
        SetFolder(path);
        NameEdit->SetText(UnicodeString());
    } else {
        // "/docs/a.txt" has its last slash at 5, which gives the folder "/docs" and the name
        // "a.txt".
        const size_t slash = path.rfind(u'/');
        const UnicodeString folder = slash == UnicodeString::npos ? UnicodeString() : path.substr(0, slash);
        const UnicodeString name = slash == UnicodeString::npos ? path : path.substr(slash + 1);
        SetFolder(folder);
        NameEdit->SetText(name);
        // The name can be selected only once SetFolder has listed the folder that holds it.
        FilesView->SelectByName(name);
    }
    SetFocusedElement(NameEdit);
}

void TFileChooseForm::FolderChanged(TObject*)
{
    // The tree is initialised with the first folder it is shown and only navigated after that.
    if (ShowTree && Tree) {
        if (Tree->Initialized)
            Tree->NavigateTo(CurrentFolder());
        else
            Tree->Init(UnicodeString(), CurrentFolder(), 0);
    }
    ReloadFiles();
}

void TFileChooseForm::ReloadFiles()
{
    // The chosen filter's masks while the box shows its name; typed text is
    // taken as masks.
    TUnicodeStringDynArray masks;
    const int32_t index = FilterCombo->ItemIndex;
    const UnicodeString text = FilterCombo->GetText();
    // With the filter "Images|*.png,*.jpg" chosen and "Images" in the box, the two masks apply;
    // after typing "*.txt" the text differs from the name and is split into masks itself. An empty
    // text lists every file, as MatchesAnyFileMask takes an empty mask list or a single empty mask
    // as a match.
    if (index >= 0 && index < static_cast<int32_t>(FilterMasks.size()) && text == FilterNames[index])
        masks = FilterMasks[index];
    else
        masks = SplitString(text, u",");

    const UnicodeString folder = CurrentFolder();
    // Going back drops the folder being left, so the one now shown is already last and must not be
    // pushed again.
    if (GoingBack) {
        if (!History.empty())
            History.pop_back();
        GoingBack = false;
    } else
        History.push_back(folder);

    TOwned<TUnicodeStringList> list(ListChooserFolder(IncludeTrailingPathDelimiter(folder), masks));
    // The view's states are kept only when the same folder is listed again, as after a filter
    // change. Trailing delimiters are cut so that "/docs" and "/docs/" count as one folder.
    const bool keepStates =
        UnicodeSameText(ExcludeTrailingPathDelimiter(folder), ExcludeTrailingPathDelimiter(LastListedFolder));
    FilesView->SetItems(std::move(list), keepStates, IncludeTrailingPathDelimiter(folder));
    LastListedFolder = folder;
}

void TFileChooseForm::FilterChanged(TObject*)
{
    const int32_t index = FilterCombo->ItemIndex;
    // While a new dialog's filters are being filled no folder is set yet; listing then would put
    // an empty entry into the history.
    if (index < 0 || index >= static_cast<int32_t>(FilterMasks.size()) || CurrentFolder().empty())
        return;
    ReloadFiles();
}

void TFileChooseForm::BackClicked(TObject*)
{
    // The last entry is the current folder, so going back takes at least two.
    if (History.size() < 2)
        return;
    // Must be set before SetFolder, because the reload that follows reads it. From A, B, C this
    // shows B, and ReloadFiles drops C to leave A, B.
    GoingBack = true;
    SetFolder(History[History.size() - 2]);
}

void TFileChooseForm::UpClicked(TObject*)
{
    // The trailing delimiter is cut first; otherwise "/a/b/" would end in an empty name and going
    // up would stay in place.
    SetFolder(ExtractFilePath(ExcludeTrailingPathDelimiter(CurrentFolder())));
}

void TFileChooseForm::TreeSelected(TObject*)
{
    SetFolder(Tree->GetSelectedPath());
}

void TFileChooseForm::PathComboSelected(TObject*)
{
    const int32_t index = PathCombo->ItemIndex;
    if (index >= 0 && index < PathCombo->Items->Count())
        SetFolder(PathCombo->Items->Get(index));
}

void TFileChooseForm::OpenSelectedFolder(TObject*)
{
    const UnicodeString name = FilesView->GetSelectedFolderName();
    if (name.empty())
        return;
    const UnicodeString path = MakeAbsolute(CurrentFolder(), name);
    // The folder may have disappeared since it was listed; then the current one stays.
    if (UnicodeDirectoryExists(path))
        SetFolder(path);
}

void TFileChooseForm::FilesSelectionChanged(TObject*)
{
    const UnicodeString names = FilesView->GetSelectedNames(false);
    // A selection that yields no names leaves the edit alone, so a typed name is not wiped.
    if (!names.empty())
        NameEdit->SetText(names);
}

TUnicodeStringDynArray TFileChooseForm::GetFileNames()
{
    // Several names stand quoted side by side. For "a.txt" "b.txt" the outer quotes go first, and
    // splitting the rest at quote, space, quote gives a.txt and b.txt. A single name without
    // quotes passes through whole.
    UnicodeString text = NameEdit->GetText();
    if (!text.empty() && text.front() == u'"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == u'"')
        text.pop_back();
    TUnicodeStringDynArray names = SplitString(text, u"\" \"");
    const UnicodeString folder = CurrentFolder();
    for (UnicodeString& name : names)
        if (!name.empty())
            name = MakeAbsolute(folder, name);
    return names;
}

bool TFileChooseForm::AcceptOk()
{
    const UnicodeString folder = CurrentFolder();
    // Focus decides what OK means: in the edit a typed folder is entered, elsewhere a selected
    // folder is opened. Both keep the dialog open.
    if (FocusedElement == NameEdit) {
        const UnicodeString typed = NameEdit->GetText();
        const UnicodeString path = MakeAbsolute(folder, typed);
        // Without the test for empty text, the path would be the current folder itself and OK
        // would merely enter it again.
        if (!typed.empty() && UnicodeDirectoryExists(path)) {
            SetFolder(path);
            return false;
        }
    } else if (FilesView->IsSelectedCellFolder()) {
        OpenSelectedFolder(nullptr);
        return false;
    }

    const TUnicodeStringDynArray names = GetFileNames();
    if (names.empty() || names.front().empty())
        return false;
    // Here names that do not exist pass unasked, as for saving; the first existing one that
    // OnFileExists does not answer with mrOk ends the check.
    if ((Flags & fcfConfirmExisting) != 0) {
        for (const UnicodeString& name : names)
            if (UnicodeFileExists(name) && OnFileExists && OnFileExists(this, name) != mrOk)
                return false;
        return true;
    }
    for (const UnicodeString& name : names)
        if (!UnicodeFileExists(name)) {
            // Locked over the dialog, as the dialog itself is over its parent.
            ShowOkForm(GetI18NString(iAppTitle), FormatI18NString(iFileMustExist, {name}), UnicodeString(),
                       TFormCloseEvent(), this, true);
            return false;
        }
    return true;
}

void TFileChooseForm::Close(int32_t modalResult)
{
    // Runs before the OK checks, so it also fires for an OK that is then refused.
    if (OnFolder)
        OnFolder(modalResult, CurrentFolder());
    if (modalResult == mrOk && !AcceptOk())
        return;
    // The event is taken out first, so that it runs once whatever it does.
    if (TFileChooseResultEvent onResult = std::move(OnResult)) {
        // A moved-from std::function has an unspecified state, so it is emptied explicitly;
        // BeforeDestruction then finds nothing left to answer.
        OnResult = nullptr;
        onResult(modalResult, GetFileNames(), FilterCombo->ItemIndex);
    }
    TDialogForm::Close(modalResult);
}

void TFileChooseForm::BeforeDestruction()
{
    if (TFileChooseResultEvent onResult = std::move(OnResult)) {
        OnResult = nullptr;
        // The combo is null if the form goes away before Build made it; the filter index is then
        // -1.
        onResult(mrCancel, TUnicodeStringDynArray(), FilterCombo ? FilterCombo->ItemIndex : -1);
    }
    TDialogForm::BeforeDestruction();
}

void TFileChooseForm::SetViewMode(int32_t viewMode)
{
    ViewMode = viewMode >= 0 && viewMode < kViewModeCount ? viewMode : vmMediumIcons;
    ApplyViewMode();
}

void TFileChooseForm::ApplyViewMode()
{
    // No mode is passed along: the view gets it from its host through GetFilesViewMode, so
    // ViewMode must be set before this call.
    FilesView->ApplyViewMode();
    ViewModeButton->Hint = GetI18NString(iViewMode) + u": " + GetI18NString(ViewModeTextId(ViewMode));
    ViewModeButton->Invalidate();
}

void TFileChooseForm::ViewModeMenuPopup(TPopupMenu* sender)
{
    // The rows are made once with the menu: freeing a row closes an open
    // menu, and this runs when the menu's form is already open.
    for (int32_t i = 0; i < sender->GetItemCount(); ++i)
        sender->GetItem(i)->Checked = StrToIntDef(sender->GetItem(i)->Tag, -1) == ViewMode;
}

void TFileChooseForm::ViewModeMenuClosed(TPopupMenu*)
{
    // The button is a toggle and stays down while its menu is open, so it is raised here.
    if (ViewModeButton)
        ViewModeButton->SetDown(false);
}

void TFileChooseForm::ViewModeItemClicked(TMenuItem* sender)
{
    // A tag that is not a number falls back to the medium icons.
    SetViewMode(StrToIntDef(sender->Tag, vmMediumIcons));
}
