/*
 * Handles a button's state, input and clicks, and chooses its look. A mouse press runs through
 * MouseDown, MouseUp and MouseRelease, keys through KeyboardClick and held repeats through Tick;
 * they meet in Click, which runs or posts OnClick and may close a modal form. The getters for
 * image, colour, font and icon read the same enabled, down and hover state and fall back towards
 * the normal look when a state has none of its own. PressTime links a press to the ticks: at 0,
 * Tick does nothing.
 */
#include "ui/widgets/controls/Button.h"

#include "base/threads/ThreadEvents.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormThreadEvents.h"
#include "ui/gfx/images/ImageEffects.h"
#include "ui/gfx/text/DrawingFont.h"
#include "ui/widgets/SkinGen.h"

namespace {

// A skin colour is set when its alpha is not 0.
bool ColorSet(TBGRAColor colour)
{
    return (colour >> 24) != 0;
}

// The asynchronous click: bound to the button, so it runs only while the
// button (and so its form) still exists; the handler gets a nil sender.
class TButtonClickEvent : public TVisualElementThreadEvent
{
    QS_CLASS(TButtonClickEvent, TVisualElementThreadEvent)

    TButtonClickEvent(TButton* button, TNotifyEvent handler)
        : TVisualElementThreadEvent(button), handler_(handler)
    {
    }

    void FireForElement() override { handler_(nullptr); }

private:
    TNotifyEvent handler_;
};

} // namespace

// The cast is unchecked: Skin must hold a TButtonSkin or a class derived from it, as GetSkinClass
// asks for.
TButtonSkin* TButton::ButtonSkin()
{
    return static_cast<TButtonSkin*>(Skin);
}

// Keyboard focus counts as hovering here. Code that needs the real pointer, such as the icon glow
// and the repeats, asks IsMouseOver as well.
bool TButton::IsHovered()
{
    return IsFocused() || IsMouseOver();
}

// ---------------------------------------------------------------- life cycle

void TButton::AfterConstruction()
{
    TDialogControl::AfterConstruction();
    Cursor = ButtonSkin()->Cursor;
    if (ButtonSkin()->RepeatInterval != 0)
        StartTicking();
    ShowIcon = true;
}

void TButton::BeforeDestruction()
{
    CaptionGlowImage.reset();
    IconGlowImage.reset();
    // The partner's link is cleared only if it points back here; left in place, it would make the
    // partner's ContainsPoint call a destroyed button.
    if (auto* linked = dynamic_cast<TButton*>(LinkedElement); linked && linked->LinkedElement == this)
        linked->LinkedElement = nullptr;
    LinkedElement = nullptr;
    TDialogControl::BeforeDestruction();
}

// Keeps links between buttons one to one. With A linked to B and C to D, linking A to C clears B's
// link, makes C drop D, which clears D's link too, and last points C back at A. An element that is
// not a button gets no link back.
void TButton::SetLinkedElement(TVisualElement* element)
{
    if (element == LinkedElement)
        return;
    if (auto* old = dynamic_cast<TButton*>(LinkedElement); old && old->LinkedElement == this)
        old->LinkedElement = nullptr;
    LinkedElement = element;
    if (auto* other = dynamic_cast<TButton*>(element); other && other != this) {
        if (other->LinkedElement && other->LinkedElement != this)
            other->SetLinkedElement(nullptr);
        other->LinkedElement = this;
    }
}

// ---------------------------------------------------------------- state

void TButton::SetDown(bool value)
{
    if (Down == value)
        return;
    Down = value;
    Invalidate();
}

bool TButton::IsDown()
{
    return Down;
}

bool TButton::IsTabStop()
{
    return GetEnabled() && ButtonSkin()->Focusable && IsShowing();
}

bool TButton::CanFocus()
{
    return ButtonSkin()->Focusable;
}

void TButton::HoverChanged()
{
    TDialogControl::HoverChanged();
    Invalidate();
}

UnicodeString TButton::GetCaption()
{
    return Caption;
}

void TButton::SetCaption(const UnicodeString& text)
{
    if (Caption == text)
        return;
    Caption = text;
    Invalidate();
}

TSkinClass TButton::GetSkinClass()
{
    return TSkinClass::Of<TButtonSkin>();
}

TIntf<IElementAutomation> TButton::GetAutomation()
{
    TIntf<TButtonAutomation> automation = NewIntf<TButtonAutomation>(this);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}

// ---------------------------------------------------------------- images, colours, fonts

TImage* TButton::GetSkinImage(TSkinImage& value, uint32_t fillColor, uint32_t edgeColor)
{
    if (!OwnerForm)
        return nullptr;
    if (value.CachedDpi == OwnerForm->Dpi)
        return value.CachedImage;
    // A frame is built only when the skin supplies no image and at least one colour is not 0; a
    // supplied image wins over the colours.
    if (!value.Value.empty() || (fillColor == 0 && edgeColor == 0))
        return OwnerForm->GetScaledImage(value);
    TButtonSkin* s = ButtonSkin();
    return OwnerForm->BuildFrameImage(value, s->ImageMargins, fillColor, edgeColor, s->FrameCornerRadii,
                                      s->FrameEdgeWidth);
}

TImage* TButton::GetStateImage(int32_t kind)
{
    TButtonSkin* s = ButtonSkin();
    const auto normal = [&] { return GetSkinImage(s->Image, s->FillColor, s->EdgeColor); };
    // Tested before kind, so a hit test that asks for the normal or hover image of a disabled
    // button also gets the disabled one, if there is one.
    if (!GetEnabled()) {
        if (TImage* image = GetSkinImage(s->DisabledImage, s->DisabledFillColor, s->DisabledEdgeColor))
            return image;
        return normal();
    }
    switch (kind) {
    case kStateImageNormal:
        return normal();
    case kStateImageHover:
        if (TImage* image = GetSkinImage(s->HoverImage, s->HoverFillColor, s->HoverEdgeColor))
            return image;
        return normal();
    case kStateImageCurrent:
        if (IsDown()) {
            if (IsMouseOver())
                if (TImage* image =
                        GetSkinImage(s->DownHoverImage, s->DownHoverFillColor, s->DownHoverEdgeColor))
                    return image;
            if (TImage* image = GetSkinImage(s->DownImage, s->DownFillColor, s->DownEdgeColor))
                return image;
            return normal();
        }
        if (IsHovered())
            if (TImage* image = GetSkinImage(s->HoverImage, s->HoverFillColor, s->HoverEdgeColor))
                return image;
        return normal();
    default:
        return nullptr;
    }
}

// A state without its own colour does not end the search: a disabled button that is down and has
// no disabled colour takes DownTextColor.
uint32_t TButton::GetTextColor()
{
    TButtonSkin* s = ButtonSkin();
    if (!GetEnabled() && ColorSet(s->DisabledTextColor))
        return s->DisabledTextColor;
    if (IsDown() && ColorSet(s->DownTextColor))
        return s->DownTextColor;
    if (ColorSet(s->HoverTextColor) && IsHovered())
        return s->HoverTextColor;
    return s->TextColor;
}

TDrawingFont* TButton::GetFont()
{
    if (!OwnerForm)
        return nullptr;
    TButtonSkin* s = ButtonSkin();
    if (IsDown())
        if (TDrawingFont* font = OwnerForm->GetScaledFont(s->DownFont))
            return font;
    if (TDrawingFont* font = OwnerForm->GetScaledFont(s->HoverFont); font && IsHovered())
        return font;
    return OwnerForm->GetScaledFont(s->Font);
}

// The caller must not free the result. A disabled button without a disabled icon goes on to the
// down, hover and normal choices.
TImage* TButton::GetIcon()
{
    if (!ShowIcon || !OwnerForm)
        return nullptr;
    TButtonSkin* s = ButtonSkin();
    const auto skinIcon = [&](TSkinImage& value) { return OwnerForm->GetScaledImage(value); };
    if (!GetEnabled()) {
        if (DisabledIcon)
            return DisabledIcon;
        if (TImage* icon = skinIcon(s->DisabledIcon))
            return icon;
    }
    if (IsDown()) {
        if (DownIcon)
            return DownIcon;
        // The owner's normal icon wins over the skin's down icon, so a button given only
        // NormalIcon keeps it while down.
        if (NormalIcon)
            return NormalIcon;
        if (TImage* icon = skinIcon(s->DownIcon))
            return icon;
        return skinIcon(s->Icon);
    }
    if (IsHovered()) {
        TImage* icon = HoverIcon ? HoverIcon : NormalIcon;
        if (!icon)
            icon = skinIcon(s->HoverIcon);
        if (!icon)
            icon = skinIcon(s->Icon);
        if (icon && s->GlowRadius > 0 && IsMouseOver()) {
            if (!IconGlowImage) {
                IconGlowImage = New<TImage>(icon->Width(), icon->Height(), u"IconGlow", 0);
                CreateGlowImage(icon, IconGlowImage.get(), TPoint{0, 0}, s->GlowRadius, s->GlowColor);
            }
            return IconGlowImage.get();
        }
        return icon;
    }
    if (NormalIcon)
        return NormalIcon;
    return skinIcon(s->Icon);
}

// ---------------------------------------------------------------- measuring

int32_t TButton::GetMaxTextWidth()
{
    return kUnlimitedTextWidth;
}

int32_t TButton::MeasureText(const UnicodeString& text)
{
    TButtonSkin* s = ButtonSkin();
    TDrawingFont* normal = OwnerForm ? OwnerForm->GetScaledFont(s->Font) : nullptr;
    int32_t fitEnd = 0;
    // A missing normal font raises the drawing font's own error.
    int32_t width = ::MeasureAny(normal, text, fitEnd, s->TextFormat, GetMaxTextWidth(), GetHeight()).X;
    // OwnerForm needs no test here: without a form, normal is null and the measure above has
    // already raised. Taking the widest font leaves room for each state: widths of 80, 86 and 82
    // give 86.
    for (TSkinFont* value : {&s->DownFont, &s->HoverFont}) {
        if (TDrawingFont* font = OwnerForm->GetScaledFont(*value))
            width = std::max(width,
                             font->MeasureAny(text, fitEnd, s->TextFormat, GetMaxTextWidth(), GetHeight()).X);
    }
    return width;
}

int32_t TButton::GetTextWidth()
{
    return MeasureText(GetCaption());
}

// Moves one side edge and keeps the height. Text of 50, margins of 6 and 6, a spacing of 4 and an
// icon of 16 need 82, so with Left 10, no extra and keepRight false, Right becomes 92.
TRect TButton::GetFitBounds(bool keepRight, double extra)
{
    TButtonSkin* s = ButtonSkin();
    int32_t width = GetTextWidth();
    if (OwnerForm) {
        const TRect margins = OwnerForm->GetScaledRect(s->TextMargins);
        width += margins.Left + margins.Right + OwnerForm->ScaleValue(0, extra);
        if (TImage* icon = GetIcon())
            width += OwnerForm->GetScaledSize(s->IconSpacing) + icon->Width();
    }
    TRect result = Bounds;
    if (keepRight)
        result.Left = result.Right - width;
    else
        result.Right = result.Left + width;
    return result;
}

void TButton::FitWidthToContent(bool keepRight, double extra)
{
    SetBounds(GetFitBounds(keepRight, extra));
}

bool TButton::CaptionFits()
{
    const UnicodeString caption = GetCaption();
    if (caption.empty())
        return true;
    TButtonSkin* s = ButtonSkin();
    TRect rect = Bounds;
    TDrawingFont* font = nullptr;
    if (OwnerForm) {
        DeflateRectByMargins(rect, OwnerForm->GetScaledRect(s->TextMargins));
        font = OwnerForm->GetScaledFont(s->Font);
    }
    int32_t fitEnd = 0;
    ::MeasureAny(font, caption, fitEnd, s->TextFormat, RectWidth(rect), RectHeight(rect));
    // fitEnd must lie past the last character: a caption of 5 characters needs at least 6.
    return fitEnd > static_cast<int32_t>(caption.size());
}

// ---------------------------------------------------------------- press, release and click

void TButton::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    TDialogControl::MouseDown(point, button, doubleClick);
    if (button != mbLeft)
        return;
    if (OwnerForm)
        OwnerForm->SetMouseCapture(this);
    // Must be saved before SetDown(true), which overwrites the state that MouseRelease restores or
    // flips.
    DownAtPress = Down;
    SetDown(true);
    // A repeating button clicks at once on the press; the times are set first, so that Tick can go
    // on from them.
    if (ButtonSkin()->RepeatInterval != 0) {
        PressTime = ProcessClockMs();
        StartTicking();
        RepeatTime = 0;
        Click();
    } else if (ClickMode == kClickOnPress) {
        // Finishes the press at once, so a plain button is up again before MouseDown returns.
        MouseRelease();
    }
}

void TButton::MouseUp(const TPoint& point, TMouseButton button)
{
    if (button == mbRight && OnRightClick)
        OnRightClick(this, point);
    if (button != mbLeft)
        return;
    // The capture is given up only if this button still holds it, and before MouseRelease, so that
    // the click runs without it.
    if (OwnerForm && OwnerForm->CapturedElement == this)
        OwnerForm->SetMouseCapture(nullptr);
    Invalidate();
    if (ClickMode == kClickOnRelease)
        MouseRelease();
}

void TButton::MouseRelease()
{
    const bool repeats = ButtonSkin()->RepeatInterval != 0;
    const bool pressedHere = OwnerForm && OwnerForm->MouseDownTarget == this;
    if (Toggle) {
        PressTime = 0;
        if (repeats) {
            StopTicking();
        } else if (IsMouseOver()) {
            // Flips the state from before the press, since MouseDown has already set Down to true.
            // This comes before Click, so that the handler reads the new state.
            SetDown(!DownAtPress);
            if (pressedHere)
                Click();
        } else {
            // The press is cancelled.
            SetDown(DownAtPress);
        }
        return;
    }
    if (!IsDown())
        return;
    // Comes before Click, so that the handler sees the button up. A repeating button already
    // clicked on the press and gets no further click here.
    SetDown(false);
    PressTime = 0;
    if (repeats)
        StopTicking();
    else if (IsMouseOver() && pressedHere)
        Click();
}

void TButton::KeyboardClick()
{
    if (Toggle)
        SetDown(!Down);
    // Ends a repeat in progress, so that Tick adds no clicks after this one.
    PressTime = 0;
    if (ButtonSkin()->RepeatInterval != 0)
        StopTicking();
    Click();
}

bool TButton::KeyDown(TKeyCommand command)
{
    if (command == kcEnter || command == kcSpace) {
        KeyboardClick();
        return true;
    }
    return TDialogControl::KeyDown(command);
}

void TButton::Click()
{
    HideAdvice();
    if (OnClick) {
        if (AsyncClick && Application && Application->ThreadEventManager())
            Application->ThreadEventManager()->Post(New<TButtonClickEvent>(this, OnClick));
        else
            OnClick(this);
    }
    // ModalResult is read after a direct handler has run, so a handler that sets it to 0 keeps the
    // form open; a posted handler is not waited for. On a form that is neither the current modal
    // form nor a lock form, the result closes nothing.
    TForm* form = OwnerForm;
    if (ModalResult != 0 && form && Application &&
        (Application->GetModalForm() == form || TForm::IsLockForm(form, true)))
        form->Close(ModalResult);
}

// Fires at most one click per tick. With a RepeatDelay of 400, a RepeatInterval of 100 and a press
// at 1000, a tick at 1405 clicks and stores 1405. The next click is due at 1505, and if its tick
// comes at 1512, 1505 is still what is stored, so small delays do not add up.
void TButton::Tick()
{
    TButtonSkin* s = ButtonSkin();
    if (PressTime == 0 || s->RepeatInterval == 0)
        return;
    const int64_t now = ProcessClockMs();
    if (now - PressTime < s->RepeatDelay)
        return;
    if (RepeatTime != 0 && now - RepeatTime < s->RepeatInterval)
        return;
    // Away from the button the repeats pause, but their schedule runs on, so
    // that coming back does not fire the missed clicks in a burst.
    if (Visible && GetEnabled() && OwnerForm && HitTest(OwnerForm->GetPointerPos()) && IsMouseOver())
        Click();
    if (RepeatTime == 0) {
        RepeatTime = now;
    } else {
        RepeatTime += s->RepeatInterval;
        // 0 would read as "no repeat yet".
        if (RepeatTime == 0)
            RepeatTime = 1;
    }
}

// ---------------------------------------------------------------- hit test

bool TButton::ContainsPoint(const TPoint& point)
{
    const int32_t mode = ButtonSkin()->HitTestMode;
    TImage* image = nullptr;
    if (mode == kHitTestHoverImage)
        image = GetStateImage(kStateImageHover);
    else if (mode == kHitTestNormalImage)
        image = GetStateImage(kStateImageNormal);
    bool inside;
    if (!image || !image->GetPixels() || !OwnerForm) {
        inside = TDialogControl::ContainsPoint(point);
    } else {
        // A mirrored button starts at the reflected place: on a form 400 wide, Bounds from 10 to
        // 60 give an origin of 339.
        const int32_t originX =
            OwnerForm->RightToLeft && IsMirrored() ? OwnerForm->GetWidth() - 1 - Bounds.Right : Bounds.Left;
        const TPoint local{point.X - originX, point.Y - Bounds.Top};
        const TRect margins = OwnerForm->GetScaledRect(ButtonSkin()->ImageMargins);
        const TPoint mapped =
            MapStretchPoint(local, TPoint{margins.Left, margins.Top}, TPoint{margins.Right, margins.Bottom},
                            TPoint{image->Width(), image->Height()}, GetSize());
        // The range tests come first, so that GetPixel is not called outside the image. An alpha
        // of 14 is outside the shape, 15 inside.
        inside = mapped.X >= 0 && mapped.Y >= 0 && mapped.X < image->Width() && mapped.Y < image->Height() &&
                 ColorAlpha(image->GetPixel(mapped.X, mapped.Y)) >= kHitAlphaThreshold;
    }
    // Asked only after a miss. If A and B are linked, A asks B, B misses and asks A, and A, with
    // its flag set, answers for itself alone, which ends the chain. The catch resets the flag, as
    // otherwise one exception would shut the partner out from then on.
    if (!inside && LinkedElement && !askingLinked_) {
        askingLinked_ = true;
        try {
            inside = LinkedElement->ContainsPoint(point);
        } catch (...) {
            askingLinked_ = false;
            throw;
        }
        askingLinked_ = false;
    }
    return inside;
}
