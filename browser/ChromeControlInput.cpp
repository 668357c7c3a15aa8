// Input of the browser element: mouse, wheel, keys and focus go to the
// browser host as the library's synthetic events.
#include "browser/ChromeControl.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

namespace {

UnicodeString BoolText(bool value)
{
    return value ? u"True" : u"False";
}

} // namespace

// Takes a point in form coordinates and makes it relative to the target. The modifiers include
// PressedButton, so a caller that changes the button must do so first. Without a form the
// conversion runs unmirrored at 96 dpi, one pixel to one unit.
cef_mouse_event_t TChromeControl::MouseEventAt(const TPoint& point)
{
    TVisualElement* target = GetTarget();
    TForm* form = TargetForm();
    const bool mirrored = form && form->RightToLeft && target->IsMirrored();
    const TPoint view =
        MouseToView(point, target->Bounds, form ? form->GetWidth() : 0, mirrored, form ? form->Dpi : 96);
    const TShiftState shift = Application ? Application->GetShiftState() : 0;
    cef_mouse_event_t event{};
    event.x = view.X;
    event.y = view.Y;
    event.modifiers = MouseEventFlags(shift, static_cast<TMouseButton>(PressedButton));
    return event;
}

// The flag true marks the move as a leave; the position is just the corner of the monitor area.
void TChromeControl::SendMouseLeave()
{
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    TForm* form = TargetForm();
    if (!host || !form)
        return;
    const TRect monitor = form->GetOwnMonitorArea(0, 0);
    cef_mouse_event_t event{};
    event.x = monitor.Left;
    event.y = monitor.Top;
    host->SendMouseMoveEvent(event, true);
}

void TChromeControl::MouseMove(const TPoint& point, TMouseButton buttons)
{
    if (PageHidden)
        return;
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    // Each move refreshes the held button, so the flags sent with it match what the form reports
    // now.
    PressedButton = buttons;
    host->SendMouseMoveEvent(MouseEventAt(point), false);
}

void TChromeControl::MouseDown(const TPoint& point, TMouseButton button, bool doubleClick)
{
    if (PageHidden)
        return;
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    PressedButton = button;
    // Focus and capture are taken before the right-click and mapping tests and for the left button
    // only. Capture keeps a drag coming here after the pointer has left the target.
    if (button == mbLeft) {
        if (TForm* form = TargetForm()) {
            if (IsTabStop())
                form->SetFocusedElement(GetTarget());
            form->SetMouseCapture(GetTarget());
        }
    }
    cef_mouse_button_type_t type{};
    if (!MapMouseButton(button, type))
        return;
    if (button == mbRight && !PassRightClickToPage())
        return;
    host->SendMouseClickEvent(MouseEventAt(point), type, false, doubleClick ? 2 : 1);
}

void TChromeControl::MouseUp(const TPoint& point, TMouseButton button)
{
    TForm* form = TargetForm();
    // Capture is released before the PageHidden test, so a page hidden in mid-drag does not keep
    // the mouse.
    if (button == mbLeft && form && form->CapturedElement == GetTarget())
        form->SetMouseCapture(nullptr);
    if (PageHidden)
        return;
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    cef_mouse_button_type_t type{};
    if (MapMouseButton(button, type) && (button != mbRight || PassRightClickToPage()))
        host->SendMouseClickEvent(MouseEventAt(point), type, true, 1);
    // Cleared only after the release was sent, whose flags still name the button. If the pointer
    // left during the drag, HoverChanged sent no leave, so it is made up for here.
    PressedButton = 0;
    if (form && form->HoveredElement != GetTarget())
        SendMouseLeave();
}

void TChromeControl::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (PageHidden)
        return;
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    const TPoint deltas = WheelDeltas(horizontal, delta);
    host->SendMouseWheelEvent(MouseEventAt(point), deltas.X, deltas.Y);
}

void TChromeControl::HoverChanged()
{
    TVisualElement::HoverChanged();
    if (PageHidden)
        return;
    TForm* form = TargetForm();
    if (form && form->HoveredElement != GetTarget() && PressedButton == 0)
        SendMouseLeave();
}

bool TChromeControl::IsTabStop()
{
    return GetEnabled() && IsShowing();
}

// ---------------------------------------------------------------- focus

void TChromeControl::SetHostFocus(bool focus)
{
    if (TIntf<ICefBrowserHost> host = GetBrowserHost())
        host->SetFocus(focus);
}

void TChromeControl::FocusChanged()
{
    TVisualElement::FocusChanged();
    TForm* form = TargetForm();
    SetHostFocus(form && form->FocusedElement == GetTarget());
}

void TChromeControl::Tick()
{
    TVisualElement::Tick();
    TForm* form = TargetForm();
    if (!form)
        return;
    try {
        // Focus is sent only when activation changes, not on each tick. FormActive is stored
        // before the call, so a call that throws is logged once and not repeated on the next tick.
        if (form->Active != FormActive) {
            FormActive = form->Active;
            SetHostFocus(FormActive && form->FocusedElement == GetTarget());
        }
    } catch (...) {
        const UnicodeString text = u"SendFocusEvent: Form(" + Utf8ToStr(form->ClassName()) + u"," +
                                   form->Name + u") ChromeControl(" + Utf8ToStr(ClassName()) + u"," + Name +
                                   u") Visible=" + BoolText(GetVisible()) + u" Enabled=" +
                                   BoolText(GetEnabled());
        LogException(GlobalLogger.load(), std::current_exception(), text);
    }
}

bool TChromeControl::KeyDown(TKeyCommand command)
{
    TIntf<ICefFrame> frame;
    GetFocusedFrame(frame);
    if (frame) {
        // Escape and F5 are consumed only while a frame has focus; otherwise the base class
        // decides. F5 loads the main frame's URL anew and counts as handled even when that URL is
        // empty.
        if (command == kcEscape) {
            ExitPageFullscreen();
            return true;
        }
        if (command == kcF5) {
            UnicodeString url;
            GetMainFrameUrl(url);
            if (!url.empty() && ChromiumClient)
                ChromiumClient->LoadURL(url);
            return true;
        }
    }
    return TVisualElement::KeyDown(command);
}
