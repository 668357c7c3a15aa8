/*
 * Builds the folder dialog and runs its one way out, with the path edit as the place where the
 * result is formed. Build creates the controls and opens the tree, and the first ShowNormal opens
 * it again at whatever path the host has filled in since. An ended in-place tree edit flows back
 * into the path edit. OK, Cancel and the close button all meet in Close, which checks an OK, reads
 * the path, tells the host and only then lets the base class close.
 */
#include "ui/widgets/filechooser/FolderChooseForm.h"

#include "base/io/FileUtil.h"
#include "base/io/PathUtil.h"
#include "base/text/Format.h"
#include "texts/I18N.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/widgets/SkinGen.h"
#include "ui/widgets/controls/Button.h"
#include "ui/widgets/dialogs/MessageForms.h"
#include "ui/widgets/filechooser/FolderRoutines.h"
#include "ui/widgets/filechooser/FolderTree.h"
#include "ui/widgets/text/Edit.h"

namespace {

// The balloon takes its own side preference.
constexpr int32_t kAdviceOwnPreference = -1;

// Gap between the path edit and the tree (96-dpi units).
constexpr double kPathEditGap96 = 10;

} // namespace

TFolderChooseForm::TFolderChooseForm(TSkinId skinId, TForm* owner) : TDialogForm(skinId, owner) {}

TFileChooseFormSkin* TFolderChooseForm::ChooseSkin()
{
    // Null when the form was given a skin of another class; Build then falls back to
    // kDefaultSkinId for every control.
    return dynamic_cast<TFileChooseFormSkin*>(Skin);
}

uint32_t TFolderChooseForm::GetWindowFlags()
{
    return TDialogForm::GetWindowFlags() | wfEscapeCloses | wfEnterCloses;
}

uint32_t TFolderChooseForm::GetCaptionButtons()
{
    return cbClose;
}

void TFolderChooseForm::Build()
{
    CenterOn(FormSizeForClient(kFolderChooseClientWidth96, kFolderChooseClientHeight96), ParentForm, cmParent,
             0);
    SetSizeConstraints(ScalePoint(rmNearestEven, false, kFolderChooseMinWidth96, kFolderChooseMinHeight96),
                       TPoint{0, 0});
    TDialogForm::Build();

    TFileChooseFormSkin* skin = ChooseSkin();
    const TSkinId editSkin = skin ? skin->FileNameEditSkinId : kDefaultSkinId;
    const TSkinId treeSkin = skin ? skin->FolderTreeSkinId : kDefaultSkinId;
    const TSkinId okSkin = skin ? skin->OkButtonSkinId : kDefaultSkinId;
    const TSkinId cancelSkin = skin ? skin->CancelButtonSkinId : kDefaultSkinId;
    // Read after CenterOn has sized the form, because every control is placed from these edges.
    // With edges 0 and 482, Cancel starts at 482 - 112 = 370 and OK at 482 - 224 - 20 = 238.
    const TRectD c = GetBoundsRect96();
    const double rowH = kFolderChooseRowHeight96;
    const double buttonW = kFolderChooseButtonWidth96;
    const double gap = kFolderChooseGap96;

    PathEdit = New<TEdit>(this, editSkin).release();
    PathEdit->SetName(u"PathEdit");
    PathEdit->SetBounds96(TRectD{c.Left, c.Top, c.Right, c.Top + rowH});
    PathEdit->AnchorSides(nullptr, 0, 0, 1, 0);

    // The button row: the fourth at the left edge, the others from the right
    // (third, OK, Cancel).
    const double buttonTop = c.Bottom - rowH;
    // The same anchor on the left and right side keeps a button's width: 1 moves it with the right
    // edge, 0 leaves it at the left.
    auto makeButton = [&](TSkinId id, const UnicodeString& name, double left, float anchor) {
        TButton* button = New<TButton>(this, id).release();
        button->SetName(name);
        button->SetBounds96(TRectD{left, buttonTop, left + buttonW, c.Bottom});
        button->AnchorSides(nullptr, anchor, 1, anchor, 1);
        return button;
    };
    CancelButton = makeButton(cancelSkin, u"CancelButton", c.Right - buttonW, 1);
    CancelButton->SetCaption(GetI18NString(iCancel));
    CancelButton->ModalResult = mrCancel;
    OkButton = makeButton(okSkin, u"OkButton", c.Right - 2 * buttonW - gap, 1);
    OkButton->SetCaption(GetI18NString(iOk));
    OkButton->ModalResult = mrOk;
    ExtraButton = makeButton(okSkin, u"ExtraButton", c.Right - 3 * buttonW - 2 * gap, 1);
    ExtraButton->SetVisible(false);
    LeftButton = makeButton(okSkin, u"LeftButton", c.Left, 0);
    LeftButton->SetVisible(false);

    Tree = New<TFolderTreeView>(this, treeSkin).release();
    Tree->SetName(u"FolderTree");
    Tree->SetBounds96(TRectD{c.Left, c.Top + rowH + kPathEditGap96, c.Right, buttonTop - gap});
    Tree->AnchorSides(nullptr, 0, 0, 1, 1);
    Tree->OnEditEnded = TNotifyEvent(this, &TFolderChooseForm::TreeEditEnded);
    // The edit is still empty here, so GetEditFolder gives "/".
    Tree->Init(UnicodeString(), GetEditFolder(), 0);

    SetFocusedElement(PathEdit);
}

void TFolderChooseForm::ShowNormal()
{
    // The host fills the edit between the build and the first show.
    if (!shown_ && Tree)
        Tree->NavigateTo(GetEditFolder());
    // Later shows skip the navigation and leave the tree where the user put it.
    shown_ = true;
    TDialogForm::ShowNormal();
}

UnicodeString TFolderChooseForm::GetEditFolder()
{
    const UnicodeString text = PathEdit ? Trim(PathEdit->GetText()) : UnicodeString();
    if (text.empty())
        return u"/";
    // A folder still to be made opens at the nearest one there is.
    UnicodeString folder = ExcludeTrailingPathDelimiter(ExpandFileName(text));
    // Climbs one level at a time: with only "/srv" on disk, "/srv/a/b" becomes "/srv/a" and then
    // "/srv". The tests for "/" and for an empty text end the loop where no parent is left.
    while (!folder.empty() && folder != u"/" && !UnicodeDirectoryExists(folder))
        folder = ExtractFileDir(folder);
    return folder.empty() ? UnicodeString(u"/") : folder;
}

void TFolderChooseForm::FormResized()
{
    TDialogForm::FormResized();
    // Both pointers are null until Build has made the controls, so an earlier resize must pass by.
    if (LeftButton && Tree)
        LeftButton->SetLeft(Tree->Bounds.Left);
}

void TFolderChooseForm::ShowPathAdvice(const UnicodeString& text)
{
    PathEdit->ShowAdviceText(text, kAdviceOwnPreference);
}

bool TFolderChooseForm::ValidatePath()
{
    if (!PathEdit)
        return false;
    PathEdit->SetText(Trim(PathEdit->GetText()));
    if (PathEdit->GetText().empty()) {
        ShowPathAdvice(GetI18NString(iNeedFillThisField));
        return false;
    }
    // The edit is rewritten before the checks, so a rejected path stays there trimmed and with its
    // trailing delimiter.
    PathEdit->SetText(IncludeTrailingPathDelimiter(PathEdit->GetText()));
    UnicodeString path = PathEdit->GetText();
    UnicodeString message;
    // The host's check comes first: when it rejects the path, ValidateInstallFolder is not run
    // with CreateMissing at all. Without a handler this step is skipped.
    if (OnCheckPath && !OnCheckPath(path, message)) {
        ShowPathAdvice(message);
        return false;
    }
    if (!ValidateInstallFolder(path, message, CreateMissing, ProbeFlags)) {
        ShowPathAdvice(message);
        return false;
    }
    PathEdit->SetText(path);
    return true;
}

UnicodeString TFolderChooseForm::GetChosenPath()
{
    const UnicodeString text = PathEdit ? PathEdit->GetText() : UnicodeString();
    if (text.empty())
        return text;
    return IncludeTrailingPathDelimiter(ExpandFileName(text));
}

void TFolderChooseForm::UpdatePathEdit()
{
    if (PathEdit && Tree)
        PathEdit->SetText(Tree->GetSelectedPath() + PathSuffix);
}

void TFolderChooseForm::HandleCloseRequest()
{
    // A form shown without a modal or lock chain still tells its host.
    if (!resultSent_ && !Closed) {
        Close(mrClose);
        return;
    }
    TDialogForm::HandleCloseRequest();
}

void TFolderChooseForm::Close(int32_t modalResult)
{
    // The host hears of one close only.
    if (resultSent_)
        return;
    if (modalResult == mrOk) {
        // An open in-place edit in the tree is ended instead of validating the path; a refusal
        // from either keeps the form open and the host uninformed.
        const bool accepted = Tree && Tree->Editing ? Tree->EndEdit(true) : ValidatePath();
        if (!accepted)
            return;
    }
    // Taken after the check, because ValidatePath may have rewritten the edit's text.
    const UnicodeString path = modalResult == mrOk ? GetChosenPath() : UnicodeString();
    // Set before OnResult runs, so a handler that closes the form again returns at the top and is
    // not called twice.
    resultSent_ = modalResult != mrNone;
    if (OnResult)
        OnResult(modalResult, path);
    TDialogForm::Close(modalResult);
}
