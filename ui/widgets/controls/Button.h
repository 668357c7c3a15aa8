// TButton: the push and toggle button of the toolkit and the base of every
// clickable widget. It draws a skinned background per state (normal,
// hovered or focused, down, down and hovered, disabled), an optional icon
// and a caption; it clicks on release (or on press), toggles, repeats while
// held, can post its click as a thread event, and can close its form with a
// modal result.
#pragma once

#include "base/core/Methods.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/gfx/images/Images.h"
#include "ui/gfx/text/TextFormat.h"
#include "ui/widgets/dialogs/DialogControl.h"

#include <cstdint>

class TDrawingFont;
struct TSkinImage;
class TButtonSkin;

// The right-button release handler: sender and the release point.
using TPointEvent = TMethodPtr<void(TObject* Sender, const TPoint& point)>;

// Click modes: on release, on press; any other value: the mouse never clicks
// (Enter, Space and program clicks still do).
constexpr int32_t kClickOnRelease = 0;
constexpr int32_t kClickOnPress = 1;
constexpr int32_t kClickNeverByMouse = 2;

// GetStateImage kinds.
constexpr int32_t kStateImageCurrent = 0;
constexpr int32_t kStateImageNormal = 1;
constexpr int32_t kStateImageHover = 2;

// Skin HitTestMode values; any other value tests the rectangle.
constexpr int32_t kHitTestHoverImage = 1;
constexpr int32_t kHitTestNormalImage = 2;

// A pixel counts as part of the button's shape from this alpha on.
constexpr uint8_t kHitAlphaThreshold = 15;

// The widest text a caption is measured against (no limit).
constexpr int32_t kUnlimitedTextWidth = 2147483647;

class TButton : public TDialogControl
{
    QS_CLASS(TButton, TDialogControl)

    using TDialogControl::TDialogControl;

    // Fields.
    UnicodeString Caption;
    bool Down = false;
    // Down as it was when the current mouse press began.
    bool DownAtPress = false;
    // Tick time (ms) of the current auto-repeat press; 0 = none.
    int64_t PressTime = 0;
    // Schedule of the last auto-repeat click; 0 before the first repeat.
    int64_t RepeatTime = 0;
    // A click flips Down instead of springing back.
    bool Toggle = false;
    // Handed to the owner form's Close on click; 0 = none.
    int32_t ModalResult = 0;
    TNotifyEvent OnClick;
    // OnClick runs on a later tick as a thread event bound to the button.
    bool AsyncClick = false;
    // An element whose hit area also counts as the button's (SetLinkedElement).
    TVisualElement* LinkedElement = nullptr;
    int32_t ClickMode = kClickOnRelease;
    TPointEvent OnRightClick;
    // Icons set by the owner (not owned); they win over the skin's icons.
    TImage* NormalIcon = nullptr;
    TImage* DownIcon = nullptr;
    TImage* HoverIcon = nullptr;
    TImage* DisabledIcon = nullptr;
    // Cached glows of the caption (per text-rect size) and of the hover icon.
    TOwned<TImage> CaptionGlowImage;
    TOwned<TImage> IconGlowImage;
    bool ShowIcon = false;
    // Where the icon was last drawn beside a caption.
    TPoint IconPos;
    // Where the icon was last drawn, beside a caption or alone; empty when
    // the last drawing showed none.
    TRect IconRect;

    // Virtual operations.
    virtual TImage* GetStateImage(int32_t kind);
    virtual TImage* GetSkinImage(TSkinImage& value, uint32_t fillColor, uint32_t edgeColor);
    virtual void Click();
    virtual void MouseRelease();
    virtual UnicodeString GetCaption();
    virtual void SetCaption(const UnicodeString& text);
    virtual uint32_t GetTextColor();
    virtual TDrawingFont* GetFont();
    virtual TImage* GetIcon();
    // Called after the caption was drawn into the text rect; empty here.
    virtual void AfterDrawCaption(const TRect& textRect);
    virtual int32_t GetMaxTextWidth();
    virtual bool IsDown();
    // The widest measure of the text over the normal, down and hover fonts;
    // raises without a normal font.
    virtual int32_t MeasureText(const UnicodeString& text);
    // The bounds wide enough for the caption, the text margins, the icon and
    // extra (96-dpi units), keeping the right or the left edge.
    virtual TRect GetFitBounds(bool keepRight, double extra);
    virtual int32_t GetTextWidth();

    // Overrides.
    void AfterConstruction() override;
    void BeforeDestruction() override;
    void Draw() override;
    void HoverChanged() override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    // Enter and Space click (and answer True); other keys go on.
    bool KeyDown(TKeyCommand command) override;
    bool IsTabStop() override;
    bool CanFocus() override;
    void Tick() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    bool ContainsPoint(const TPoint& point) override;

    // Stores Down and repaints when it changed.
    void SetDown(bool value);
    // Enter or Space: a toggle button flips, then Click.
    void KeyboardClick();
    void FitWidthToContent(bool keepRight, double extra);
    // The caption fits unabridged inside the bounds less the text margins.
    bool CaptionFits();
    // Links two buttons both ways (nil unlinks); destroying either clears
    // the other's reference.
    void SetLinkedElement(TVisualElement* element);
    TButtonSkin* ButtonSkin();

protected:
    bool IsHovered();
    // Lays the icon out beside the caption; answers the caption rect.
    TRect PlaceIcon(TImage* icon, TDrawingFont* font, const UnicodeString& caption, TRect rect);
    void DrawCaptionGlow(TDrawingFont* font, const UnicodeString& caption, const TRect& rect);

private:
    // Set while the linked element is asked, so that two buttons linked
    // both ways do not ask each other without end.
    bool askingLinked_ = false;
};

class TButtonAutomation : public TVisualElementAutomation
{
    QS_CLASS(TButtonAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};
