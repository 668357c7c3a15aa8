// TAdviceForm: the balloon a dialog control shows beside itself. A small
// borderless popup with an arrow pointing at the control, an optional icon
// and a plain or HTML text. The control creates it, fills it, re-places it
// when its form moves and closes it; the balloon never closes itself except
// by asking the control to hide its advice.
#pragma once

#include "ui/framework/forms/Form.h"
#include "ui/framework/popups/BalloonFrame.h"

#include <array>
#include <cstdint>

class TAdviceFormSkin;
class TDialogControl;
class THtmlLabel;

// Sides of the anchor a balloon may take.
constexpr int32_t kAdviceLeft = 0;
constexpr int32_t kAdviceAbove = 1;
constexpr int32_t kAdviceRight = 2;
constexpr int32_t kAdviceBelow = 3;

class TAdviceForm : public TForm
{
    QS_CLASS(TAdviceForm, TForm)
    using TForm::TForm;

    // The control the balloon belongs to (not owned).
    TDialogControl* Control = nullptr;
    // The control's anchor rect in its form's coordinates.
    TRect AnchorRect;
    // Plain text drawn by the balloon itself (empty for an HTML advice).
    UnicodeString Text;
    // The full text as passed when it is HTML markup.
    UnicodeString HtmlText;
    // Child label showing HTML advice; nil for plain text.
    THtmlLabel* HtmlLabel = nullptr;
    TPoint TextSize;
    TBGRAColor TextColor = 0;
    // The sides to try in order.
    std::array<int32_t, 4> SidePreference{kAdviceRight, kAdviceLeft, kAdviceBelow, kAdviceAbove};
    // Room taken by the arrow on the side that carries it; all 0 without.
    TRect ArrowInsets;
    // The arrow tip along its side, in window pixels.
    int32_t ArrowPos = 0;

    // Stores the sides; a visible balloon is placed again at once.
    void SetSidePreference(int32_t first, int32_t second, int32_t third, int32_t fourth);
    // Fills the balloon and shows it. A text that begins with "<html>" (any
    // case) is shown through an HTML label without the wrapper tags.
    void ShowForControl(TDialogControl* control, int32_t reserved, const UnicodeString& text,
                        TBGRAColor color);
    // Sizes the window for the content, picks the first side of the anchor
    // that fits the work area and the arrow pointing at the anchor.
    void PlaceNearControl();
    // The skin's icon at the form's DPI, or nil.
    TImage* GetIcon();
    TAdviceFormSkin* AdviceSkin();

    void BeforeDestruction() override;
    void Draw() override;
    TSkinClass GetSkinClass() override;
    uint32_t GetWindowFlags() override { return wfPopup | wfNoActivate; }
    bool PopupMouseMove(const TPoint& point, TMouseButton buttons) override;
    void ParentActiveChanged() override;
    void ParentStateChanged() override;

private:
    TBalloonArrowImages ArrowImages();
    // Where the text (or the HTML label) starts, before the icon moves it.
    TPoint TextOrigin();
    // With HideOnMouseLeave, the control hides its advice unless the form
    // point (the control's form) is on it.
    void HideUnlessOverControl(const TPoint& point);
    void AfterLinkClick(TObject* sender);
    // Visible while the owner is active and not minimized.
    void FollowOwner();
};
