// TBaseDialogForm: the skinned top-level window every dialog derives from.
// It draws its own caption text, owns the caption buttons (close, maximize
// or restore, minimize) as a row on either side of the caption, can cut its
// window corners round with a mask built from its frame image, and reads and
// writes its window placement through two overridable setting hooks.
#pragma once

#include "base/core/Methods.h"
#include "ui/framework/forms/Form.h"
#include "ui/widgets/SkinGen.h"

#include <cstdint>

class TCaptionButton;
class TImage;

// Caption-button bits (GetCaptionButtons, GetCaptionButtonStyle).
constexpr uint32_t cbClose = 1;
constexpr uint32_t cbMaximize = 2; // maximize and restore, one place
constexpr uint32_t cbMinimize = 4;

// Rounded-corner bits (GetRoundedCorners).
constexpr uint32_t rcTopLeft = 1;
constexpr uint32_t rcTopRight = 2;
constexpr uint32_t rcBottomLeft = 4;
constexpr uint32_t rcBottomRight = 8;

// The window flags the caption buttons ask for: maximizable with bit 2,
// minimizable with bit 4.
uint32_t GetWindowFlagsFromButtons(uint32_t buttons);

class TBaseDialogForm : public TForm
{
    QS_CLASS(TBaseDialogForm, TForm)

    using TForm::TForm;
    ~TBaseDialogForm() override;

    // ---- Fields ----
    // Set whenever the window moved after its creation; cleared when
    // AfterFirstShow answers True.
    bool AfterFirstShowPending = false;
    // Where the next caption button goes while the row is built. After a
    // resize: the left edge of a right-side row; for a left-side row the
    // place after its rightmost visible button (its right end plus the
    // spacing), where the caption text may start.
    int32_t CaptionButtonsX = 0;
    bool CaptionButtonsOnLeft = false;
    // The frame image the corner image was built from (not owned).
    TImage* CornersSourceImage = nullptr;
    TOwned<TImage> CornersSpecImage;
    // Children of the form (the element tree frees them).
    TCaptionButton* CloseButton = nullptr;
    TCaptionButton* MaximizeButton = nullptr;
    TCaptionButton* RestoreButton = nullptr;
    TCaptionButton* MinimizeButton = nullptr;

    // ---- Virtual operations ----
    // Called from the form ticks after a move until it answers True.
    virtual bool AfterFirstShow() { return true; }
    virtual uint32_t GetCaptionButtons() { return cbClose; }
    // Adds one button at CaptionButtonsX; with advance the next one goes
    // beside it.
    virtual TCaptionButton* AddCaptionButton(TSkinId skinId, TImage* image, TNotifyEvent click, bool advance,
                                             const UnicodeString& hint);
    // Frees the buttons there are and builds the row from GetCaptionButtons.
    virtual void CreateCaptionButtons();
    // Maximize shows in fsVisible only, Restore in fsExpanded only.
    virtual void UpdateMaximizeButtons();
    virtual UnicodeString GetCaption() { return Caption; }
    // From CaptionTextIndent (or, beside a left-side row, the larger of it
    // and CaptionButtonsX) to GetCaptionButtonsLeft; mirrored in a
    // right-to-left form.
    virtual TRect GetCaptionRect();
    virtual int32_t GetCaptionTextWidth();
    virtual uint32_t GetRoundedCorners() { return 0; }
    // The placement hooks: the base stores nothing and reads 0.
    virtual int32_t ReadFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t def);
    virtual void WriteFormSetting(const UnicodeString& section, const UnicodeString& key, int32_t value);
    // Where the caption text must end on the right: before a right-side
    // row, or the form width less CaptionTextIndent beside a left-side one.
    virtual int32_t GetCaptionButtonsLeft();

    // ---- Overrides ----
    void Build() override;
    void SkinChanged() override;
    void ApplyFormState() override;
    void FormMoved() override;
    void FormResized() override;
    void Draw() override;
    void AfterDrawChildren() override;
    bool KeyDown(TKeyCommand command) override;
    TSkinClass GetSkinClass() override;
    TRect GetClientRect() override;
    uint32_t GetWindowFlags() override { return GetWindowFlagsFromButtons(GetCaptionButtons()); }
    void TickEffects() override;

    // The form's skin (raises when it is not a dialog form skin).
    TDialogFormSkin* DialogSkin();
    // The side of the corner squares at the form's DPI.
    int32_t CornerSize();

private:
    void CloseClicked(TObject*) { HandleCloseRequest(); }
    void MaximizeClicked(TObject*) { Maximize(); }
    void RestoreClicked(TObject*) { ToggleMaximize(); }
    void MinimizeClicked(TObject*) { Minimize(); }
    void FreeCaptionButtons();
    void MaskCorners(uint32_t corners, TImage* frame);
};
