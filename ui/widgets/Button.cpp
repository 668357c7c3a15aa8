/*
 * Keeps a button's caption and pressed state, and turns mouse or keyboard activation into a single
 * OnClick call. Changing the caption or the down flag, or a change of hover, ends in Invalidate,
 * so painting follows state rather than being called directly. Mouse, key, focus and automation
 * handling passes straight to TDialogControl. Construction and teardown wrap the base steps: the
 * base is set up first and torn down last.
 */
#include "ui/widgets/Button.h"

#include "ui/framework/Form.h"
#include "ui/widgets/SkinGen.h"

TImage* TButton::GetStateImage(int32_t)
{
    return nullptr;
}

TImage* TButton::GetSkinImage(TSkinImage&, uint32_t, uint32_t)
{
    return nullptr;
}

void TButton::Click()
{
    // Without a handler the click does nothing.
    if (OnClick)
        OnClick(this);
}

void TButton::MouseRelease() {}

UnicodeString TButton::GetCaption()
{
    return Caption;
}

void TButton::SetCaption(const UnicodeString& text)
{
    // Setting the same text again returns early and so costs no repaint.
    if (Caption == text)
        return;
    Caption = text;
    Invalidate();
}

uint32_t TButton::GetTextColor()
{
    return 0;
}

TDrawingFont* TButton::GetFont()
{
    return nullptr;
}

TImage* TButton::GetIcon()
{
    return nullptr;
}

void TButton::AfterDrawCaption(const TRect&) {}

int32_t TButton::GetMaxTextWidth()
{
    return kUnlimitedTextWidth;
}

bool TButton::IsDown()
{
    return Down;
}

int32_t TButton::MeasureText(const UnicodeString&)
{
    return 0;
}

TRect TButton::GetFitBounds(bool, double)
{
    return Bounds;
}

int32_t TButton::GetTextWidth()
{
    return MeasureText(GetCaption());
}

void TButton::AfterConstruction()
{
    TDialogControl::AfterConstruction();
    ShowIcon = true;
}

void TButton::BeforeDestruction()
{
    // The link is dropped while the control is still intact, before the base teardown starts.
    SetLinkedElement(nullptr);
    TDialogControl::BeforeDestruction();
}

void TButton::Draw() {}

void TButton::HoverChanged()
{
    TDialogControl::HoverChanged();
    Invalidate();
}

void TButton::MouseUp(const TPoint& point, TMouseButton button)
{
    TDialogControl::MouseUp(point, button);
}

void TButton::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TDialogControl::MouseDown(point, button, doubleClick);
}

bool TButton::KeyDown(TKeyCommand command)
{
    return TDialogControl::KeyDown(command);
}

bool TButton::IsTabStop()
{
    return TDialogControl::IsTabStop();
}

bool TButton::CanFocus()
{
    return TDialogControl::CanFocus();
}

void TButton::Tick() {}

TSkinClass TButton::GetSkinClass()
{
    return TSkinClass::Of<TButtonSkin>();
}

TIntf<IElementAutomation> TButton::GetAutomation()
{
    return TDialogControl::GetAutomation();
}

bool TButton::ContainsPoint(const TPoint& point)
{
    return TDialogControl::ContainsPoint(point);
}

void TButton::SetDown(bool value)
{
    // An unchanged state skips the repaint, so callers may set it repeatedly.
    if (Down == value)
        return;
    Down = value;
    Invalidate();
}

void TButton::KeyboardClick()
{
    Click();
}

void TButton::FitWidthToContent(bool keepRight, double extra)
{
    SetBounds(GetFitBounds(keepRight, extra));
}

bool TButton::CaptionFits()
{
    return true;
}

void TButton::SetLinkedElement(TVisualElement* element)
{
    LinkedElement = element;
}

TButtonSkin* TButton::ButtonSkin()
{
    return static_cast<TButtonSkin*>(Skin);
}

// Keyboard focus counts as hover here, so a focused button reports true with the mouse elsewhere.
bool TButton::IsHovered()
{
    return IsFocused() || IsMouseOver();
}

TRect TButton::PlaceIcon(TImage*, TDrawingFont*, const UnicodeString&, TRect rect)
{
    return rect;
}

void TButton::DrawCaptionGlow(TDrawingFont*, const UnicodeString&, const TRect&) {}
