// The folder chooser: a skinned dialog for picking or creating a folder
// (an install folder, say) with a path edit across the top, the folder tree
// below it and a row of four buttons: OK and Cancel at the right and two
// hidden buttons that a host may caption and show. OK checks the typed path
// (the host's OnCheckPath, then ValidateInstallFolder) and shows a rejected
// path's message in an advice balloon beside the edit; the host learns the
// result and the chosen path through OnResult. Main thread only.
#pragma once

#include "base/core/Methods.h"
#include "ui/widgets/dialogs/DialogForm.h"

#include <cstdint>

class TButton;
class TEdit;
class TFileChooseFormSkin;
class TFolderTreeView;

// The host's check of a typed path: False rejects it with the message.
using TCheckPathEvent = TMethodPtr<bool(const UnicodeString& path, UnicodeString& message)>;
// Fired when the form closes: the modal result and the chosen path (empty
// for any result but OK).
using TFolderResultEvent = TMethodPtr<void(int32_t modalResult, const UnicodeString& path)>;

// Layout in 96-dpi units.
constexpr double kFolderChooseClientWidth96 = 482;
constexpr double kFolderChooseClientHeight96 = 582;
constexpr int32_t kFolderChooseMinWidth96 = 500;
constexpr int32_t kFolderChooseMinHeight96 = 300;
constexpr double kFolderChooseRowHeight96 = 40;
constexpr double kFolderChooseButtonWidth96 = 112;
constexpr double kFolderChooseGap96 = 20;

class TFolderChooseForm : public TDialogForm
{
    QS_CLASS(TFolderChooseForm, TDialogForm)

    // Made with siFileChoose (or another TFileChooseFormSkin skin); the
    // constructor builds the form.
    TFolderChooseForm(TSkinId skinId, TForm* owner);

    TCheckPathEvent OnCheckPath;
    TFolderResultEvent OnResult;
    TEdit* PathEdit = nullptr;
    TFolderTreeView* Tree = nullptr;
    // Modal results 2 and 3, captions "OK" and "Cancel".
    TButton* OkButton = nullptr;
    TButton* CancelButton = nullptr;
    // Hidden, without caption or action: left of OK, and at the tree's left
    // edge.
    TButton* ExtraButton = nullptr;
    TButton* LeftButton = nullptr;
    // Appended to the tree's selected path when it is copied into PathEdit.
    UnicodeString PathSuffix;
    // Handed to ValidateInstallFolder.
    bool CreateMissing = false;
    uint32_t ProbeFlags = 0;

    // Escape closes with Cancel, Enter with OK.
    uint32_t GetWindowFlags() override;
    bool IsResizable() override { return true; }
    uint32_t GetCaptionButtons() override;
    // Also opens the tree at "/".
    void Build() override;
    // The first show opens the tree at the edit's folder (see
    // GetEditFolder), so the host's path shows selected.
    void ShowNormal() override;
    // Keeps the fourth button at the tree's left edge.
    void FormResized() override;
    // OK must pass the pending tree edit or ValidatePath, else the form
    // stays open; then OnResult and the form closes.
    void Close(int32_t modalResult) override;
    // The close button reports result 1 through Close also when the form is
    // neither modal nor a lock form.
    void HandleCloseRequest() override;

    // The absolute form of PathEdit's text with a trailing "/" (empty for an
    // empty text).
    UnicodeString GetChosenPath();
    // Checks and normalizes PathEdit's text; a rejection shows its message
    // beside the edit.
    bool ValidatePath();
    // The tree's selected path and PathSuffix go into PathEdit (when the
    // tree's in-place edit ended).
    void UpdatePathEdit();
    // The folder the tree opens at: the absolute form of the edit's path,
    // or its nearest folder that exists when it is none (a folder still to
    // be made); "/" for an empty edit.
    UnicodeString GetEditFolder();

    TFileChooseFormSkin* ChooseSkin();

private:
    void TreeEditEnded(TObject*) { UpdatePathEdit(); }
    void ShowPathAdvice(const UnicodeString& text);

    // OnResult has run; later closes are ignored.
    bool resultSent_ = false;
    // ShowNormal ran once.
    bool shown_ = false;
};
