// The form's input: GTK mouse and key events turned into hit codes, window
// drags, element mouse events, hover and cursor, capture, key commands,
// typed characters and Tab navigation. Child forms (popups, menus, lists)
// see each event of their owner first and may consume it.
#include "ui/framework/forms/Form.h"

#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/FormHitTest.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// The send-event byte of an event a handler has taken.
constexpr gint8 kMarkedEvent = 127;

// 2.5 becomes 2 and 3.5 becomes 4; a smooth scroll delta of 0.5 becomes 0.
int32_t RoundHalfEven(double value)
{
    // The default rounding mode rounds halves to even.
    return static_cast<int32_t>(std::nearbyint(value));
}

bool IsEdgeCode(int32_t code)
{
    // Relies on the edge and corner codes being the unbroken range 3 to 10.
    return code >= hcTopLeft && code <= hcBottomRight;
}

// clang-format off
constexpr TCursor kCursorByHitCode[] = {
    crDefault, crDefault, crDefault,   // nowhere, client, caption
    crSizeNWSE, crSizeNS, crSizeNESW,  // top-left, top, top-right
    crSizeWE, crSizeWE,                // left, right
    crSizeNESW, crSizeNS, crSizeNWSE,  // bottom-left, bottom, bottom-right
};
// clang-format on

TCursor CursorForHitCode(int32_t code)
{
    if (code < 0 || code > hcBottomRight)
        return crDefault;
    // The code is the index, so the table has to keep the order of the hit-code constants.
    return kCursorByHitCode[code];
}

// Records the element in its mouse-event slot while its handler runs.
class TMouseSlot
{
public:
    TMouseSlot(TMouseEventKind kind, TVisualElement* element) : kind_(kind)
    {
        TVisualElement::SetMouseEventElement(kind, element);
    }
    // Clears the slot on an exception too. It does not bring back an earlier element: after a
    // nested slot of the same kind the slot is empty.
    ~TMouseSlot() { TVisualElement::SetMouseEventElement(kind_, nullptr); }
    // A copy would clear the slot a second time, possibly while a handler still runs.
    TMouseSlot(const TMouseSlot&) = delete;
    TMouseSlot& operator=(const TMouseSlot&) = delete;

private:
    TMouseEventKind kind_;
};

// Works from root coordinates, so the result does not depend on which GDK window reported the
// event.
TPoint EventPoint(const TForm* form, double rootX, double rootY)
{
    return form->ScreenToForm(TPoint{RoundHalfEven(rootX), RoundHalfEven(rootY)});
}

// Packs the press arguments for DispatchAt, whose callback captures nothing and gets its data
// through one pointer.
struct TPressArgs
{
    TMouseButton Button;
    bool DoubleClick;
};

struct TWheelArgs
{
    bool Horizontal;
    // Negative is up or left: discrete steps arrive as -1 or 1.
    int32_t Delta;
};

// The form whose Ctrl+Tab offer is running: an offered element that passes
// the command back to the form does not start the offer again.
TForm* CtrlTabForm = nullptr;

// The last element of the subtree in tab order, or the element itself when it has no children.
TVisualElement* LastDescendant(TVisualElement* element)
{
    while (!element->Children.empty())
        element = element->Children.back();
    return element;
}

// Runs the body; when it raises, the hover is brought up to date before the
// exception goes on.
template <class F> void WithHoverUpdate(TForm* form, F&& body)
{
    try {
        body();
    } catch (...) {
        form->UpdateHover(false);
        throw;
    }
    // Also reached when the body returned early. With false the hovered element is kept and only
    // the cursor is set again.
    form->UpdateHover(false);
}

} // namespace

// ---------------------------------------------------------------- GTK handlers

bool TForm::HandleMotion(GdkEventMotion* event)
{
    // The mark is set further down, so an event that reaches a second handler stops here instead
    // of being processed twice.
    if (event->send_event == kMarkedEvent)
        return true;
    TFormInUse inUse(this);
    const TPoint point = EventPoint(this, event->x_root, event->y_root);
    // Only one button is reported: with several held, left goes before middle and middle before
    // right.
    TMouseButton buttons = mbNone;
    if (event->state & GDK_BUTTON1_MASK)
        buttons = mbLeft;
    else if (event->state & GDK_BUTTON2_MASK)
        buttons = mbMiddle;
    else if (event->state & GDK_BUTTON3_MASK)
        buttons = mbRight;
    event->send_event = kMarkedEvent;
    // The window asks for motion hints: without this request the server
    // sends no further motion after the first.
    gdk_event_request_motions(event);
    const int32_t code = HitCodeAtPoint(point);
    // Outside the client zone no move is delivered. HitCodeAtPoint has by then cleared the hover
    // if the pointer just left the client.
    if (code == hcClient)
        HandleMouseMove(point, buttons);
    else if (Application)
        Application->SetCursorShape(CursorForHitCode(code));
    return false;
}

bool TForm::HandleButton(GdkEventButton* event, bool press)
{
    if (event->send_event == kMarkedEvent)
        return true;
    TFormInUse inUse(this);
    const TPoint point = EventPoint(this, event->x_root, event->y_root);
    TMouseButton button;
    switch (event->button) {
    case 1:
        button = mbLeft;
        break;
    case 2:
        button = mbMiddle;
        break;
    case 3:
        button = mbRight;
        break;
    default:
        return false;
    }
    // GDK sends GDK_2BUTTON_PRESS in addition to the ordinary second press, so a double click
    // makes three press events, the last with the double-click flag. A triple press ends here
    // unmarked.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS &&
        event->type != GDK_BUTTON_RELEASE)
        return false;
    // The event type decides; the flag only says which signal it came by.
    press = event->type != GDK_BUTTON_RELEASE;
    event->send_event = kMarkedEvent;
    if (!press) {
        HandleMouseUp(point, button);
        return false;
    }
    // Taken before the press is delivered, so nothing a mouse handler changes can alter the choice
    // of drag below.
    const int32_t code = GetWindowHitCode(point);
    HandleMouseDown(point, button, event->type == GDK_2BUTTON_PRESS,
                    code >= hcCaption && code <= hcBottomRight);
    // Only the left button starts a window drag; the others have been delivered and are finished
    // here.
    if (button != mbLeft)
        return false;
    const TPoint root{RoundHalfEven(event->x_root), RoundHalfEven(event->y_root)};
    if (code == hcCaption) {
        BeginMoveDrag(static_cast<int32_t>(event->button), root, event->time);
        return true;
    }
    if (IsEdgeCode(code)) {
        // The edges follow GDK's order: north-west (3) to south-east (10).
        BeginResizeDrag(code - hcTopLeft, static_cast<int32_t>(event->button), root, event->time);
        return true;
    }
    return false;
}

bool TForm::HandleScroll(GdkEventScroll* event)
{
    if (event->send_event == kMarkedEvent)
        return true;
    TFormInUse inUse(this);
    const TPoint point = EventPoint(this, event->x_root, event->y_root);
    event->send_event = kMarkedEvent;
    if (event->direction == GDK_SCROLL_SMOOTH) {
        const int32_t dx = RoundHalfEven(event->delta_x);
        const int32_t dy = RoundHalfEven(event->delta_y);
        // A tie is vertical; a delta that rounds to 0 is still delivered.
        const bool horizontal = std::abs(dx) > std::abs(dy);
        HandleMouseWheel(point, horizontal, horizontal ? dx : dy);
        return false;
    }
    // A discrete step is one notch, unless GDK made it from smooth events
    // that arrive on their own.
    if (gdk_event_get_pointer_emulated(reinterpret_cast<GdkEvent*>(event)))
        return false;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        HandleMouseWheel(point, false, -1);
        break;
    case GDK_SCROLL_DOWN:
        HandleMouseWheel(point, false, 1);
        break;
    case GDK_SCROLL_LEFT:
        HandleMouseWheel(point, true, -1);
        break;
    case GDK_SCROLL_RIGHT:
        HandleMouseWheel(point, true, 1);
        break;
    default:
        break;
    }
    return false;
}

bool TForm::HandleKey(GdkEventKey* event, bool press)
{
    if (event->send_event == kMarkedEvent)
        return true;
    TFormInUse inUse(this);
    event->send_event = kMarkedEvent;
    // GDK reports the modifiers as they were before the event: pressing Shift itself arrives
    // without ssShift, releasing it arrives with it.
    TShiftState shift = 0;
    if (event->state & GDK_SHIFT_MASK)
        shift |= ssShift;
    if (event->state & GDK_CONTROL_MASK)
        shift |= ssCtrl;
    if (event->state & GDK_MOD1_MASK)
        shift |= ssAlt;
    if (event->state & GDK_SUPER_MASK)
        shift |= ssSuper;
    // Stored before the lock test, so the application's modifiers stay current even while this
    // form is locked.
    if (Application)
        Application->SetShiftState(shift);
    if (LockForm)
        return false;
    // Cleared once a child form takes a character or the command. A release skips the block below,
    // so its raw event is passed on.
    bool passRaw = true;
    if (press) {
        bool typesCharacter = false;
        TKeyCommand command = Application ? Application->TranslateKey(event->keyval, event->hardware_keycode,
                                                                      shift, typesCharacter)
                                          : kcNone;
        // A key that has a command sends its text only if TranslateKey reports that it types as
        // well. The characters go out before the command.
        if ((command == kcNone || typesCharacter) && event->string && event->length > 0) {
            const UnicodeString text =
                Utf8ToStr(std::string_view(event->string, static_cast<size_t>(event->length)));
            // Sends UTF-16 units, not whole characters: U+1F600 arrives as two calls, 0xD83D and
            // 0xDE00.
            for (char16_t unit : text)
                DoKeyChar(unit, passRaw);
            // The command carries the modifiers of the application's shift
            // state, which a character handler may have changed.
            if (command == kcNone && text == u" ")
                command = kcSpace;
        }
        // A plain space arrives here as kcSpace after its character was delivered, so it is seen
        // both ways.
        if (command != kcNone)
            DoKeyCommand(command, passRaw);
    }
    // The raw event follows even when the form or its focused element handled the command; only a
    // child form's taking it holds it back.
    if (passRaw)
        HandleKeyEvent(event);
    return false;
}

void TForm::BeginMoveDrag(int32_t button, TPoint root, uint32_t time)
{
    if (Window)
        gtk_window_begin_move_drag(Window, button, root.X, root.Y, time);
}

void TForm::BeginResizeDrag(int32_t edge, int32_t button, TPoint root, uint32_t time)
{
    // The edge is already 0 to 7 here: hcRight, 7, less hcTopLeft, 3, gives 4, which is GDK's east
    // edge.
    if (Window)
        gtk_window_begin_resize_drag(Window, static_cast<GdkWindowEdge>(edge), button, root.X, root.Y, time);
}

// ---------------------------------------------------------------- hit codes

bool TForm::CanReceiveInput()
{
    // Tested first, so neither a lock nor a modal form stops such a form's input.
    if (IsShadow())
        return true;
    if (LockForm)
        return false;
    TForm* modal = Application ? Application->GetModalForm() : nullptr;
    if (!modal)
        return true;
    // Climbs the parents, so a form opened from the modal form, directly or through others, still
    // gets input.
    for (TForm* form = this; form; form = form->ParentForm)
        if (form == modal)
            return true;
    return false;
}

int32_t TForm::GetWindowHitCode(const TPoint& point)
{
    // The form's own edge codes win outright, so an element that reaches the border cannot block
    // resizing.
    const int32_t own = GetHitCode(point);
    if (IsEdgeCode(own))
        return own;
    // Keeps this value unless an element writes its own code through the extra pointer; that
    // answer then replaces the form's caption or client code.
    int32_t code = kHitCodeNone;
    DispatchAt(
        point, true,
        [](void*, const TPoint& p, TVisualElement* element, void* extra) {
            return element->TryGetHitCode(p, *static_cast<int32_t*>(extra));
        },
        nullptr, &code);
    return code != kHitCodeNone ? code : own;
}

int32_t TForm::HitCodeAtPoint(const TPoint& point)
{
    const int32_t code = GetWindowHitCode(point);
    // HitCode still holds the previously stored code here, so the leave runs once on the way out
    // of the client zone and not on each later move outside it.
    if (code != hcClient && HitCode == hcClient)
        HandleMouseLeave();
    HitCode = code;
    return code;
}

// ---------------------------------------------------------------- mouse

template <class F> bool TForm::OfferToChildForms(F&& offer)
{
    // Walks by index because an offer may add or remove child forms, which would invalidate
    // iterators. The first child to accept ends the walk.
    size_t i = 0;
    while (i < ChildForms.size()) {
        // After the offer this pointer is only compared, not dereferenced, since the child may
        // have been destroyed by its own handler.
        TForm* child = ChildForms[i];
        if (child->IsShowing() && offer(child))
            return true;
        // A child that removed itself leaves its successor at this index.
        if (i < ChildForms.size() && ChildForms[i] == child)
            ++i;
    }
    return false;
}

void TForm::HoverCaptured(const TPoint& point)
{
    // A captured element gets the mouse wherever it is, but counts as hovered only while the
    // pointer is over it.
    SetHoveredElement(CapturedElement->ContainsPoint(point) ? CapturedElement : nullptr);
}

void TForm::HandleMouseMove(const TPoint& point, TMouseButton buttons)
{
    WithHoverUpdate(this, [&] {
        // Tested inside the body, so the cursor is updated even when the form may not take input.
        if (!CanReceiveInput())
            return;
        if (Application)
            Application->RestartHoverTimer();
        // The debug overlay follows the pointer.
        if (Application && Application->DebugOverlayMode > 0)
            Invalidate();
        if (OfferToChildForms([&](TForm* child) { return child->PopupMouseMove(point, buttons); }))
            return;
        if (TVisualElement* captured = CapturedElement) {
            HoverCaptured(point);
            TMouseSlot slot(mekMove, captured);
            captured->MouseMove(point, buttons);
            return;
        }
        // Not reached when a child form or the captured element took the move, so the stored
        // position stands still meanwhile.
        LastPointerPos = point;
        const bool taken = DispatchAt(
            point, true,
            [](void* data, const TPoint& p, TVisualElement* element, void* extra) {
                // The hover changes before MouseMove, so the handler already finds its element
                // hovered.
                static_cast<TForm*>(data)->SetHoveredElement(element);
                TMouseSlot slot(mekMove, element);
                element->MouseMove(p, *static_cast<TMouseButton*>(extra));
                return true;
            },
            this, &buttons);
        if (!taken)
            SetHoveredElement(nullptr);
    });
}

void TForm::HandleMouseDown(const TPoint& point, TMouseButton button, bool doubleClick, bool captionOrEdge)
{
    // Tested outside WithHoverUpdate, unlike in HandleMouseMove: a refused press leaves the cursor
    // alone.
    if (!CanReceiveInput())
        return;
    CopyDebugElementInfo();
    if (Application)
        Application->RestartHoverTimer();
    WithHoverUpdate(this, [&] {
        if (OfferToChildForms(
                [&](TForm* child) { return child->PopupMouseDown(point, button, doubleClick); }))
            return;
        if (TVisualElement* captured = CapturedElement) {
            HoverCaptured(point);
            TMouseSlot slot(mekDown, captured);
            captured->MouseDown(point, button, doubleClick);
            return;
        }
        // Child forms and a captured element have had their turn; elements under the pointer get
        // no press in the caption or on an edge, where the left button starts a window drag.
        if (captionOrEdge)
            return;
        LastPointerPos = point;
        TPressArgs args{button, doubleClick};
        DispatchAt(
            point, false,
            [](void* data, const TPoint& p, TVisualElement* element, void* extra) {
                auto* form = static_cast<TForm*>(data);
                const auto* press = static_cast<TPressArgs*>(extra);
                form->SetHoveredElement(element);
                form->MouseDownTarget = element;
                // Focus is dropped when the press lands neither on the focused element nor inside
                // it, and both that element and the form agree. This comes before MouseDown, so
                // focus that the pressed element takes in its handler is not cleared afterwards.
                TVisualElement* focused = form->FocusedElement;
                if (focused && focused != element && !element->IsDescendantOf(focused) &&
                    focused->ReleasesFocusOnOutsideClick() && form->DropsFocusOnOutsideClick())
                    form->SetFocusedElement(nullptr);
                TMouseSlot slot(mekDown, element);
                element->MouseDown(p, press->Button, press->DoubleClick);
                return true;
            },
            this, &args);
    });
}

void TForm::HandleMouseUp(const TPoint& point, TMouseButton button)
{
    if (!CanReceiveInput())
        return;
    if (Application)
        Application->RestartHoverTimer();
    WithHoverUpdate(this, [&] {
        if (OfferToChildForms([&](TForm* child) { return child->PopupMouseUp(point, button); }))
            return;
        if (TVisualElement* captured = CapturedElement) {
            HoverCaptured(point);
            TMouseSlot slot(mekUp, captured);
            captured->MouseUp(point, button);
            return;
        }
        LastPointerPos = point;
        // The release goes to the element under the pointer, which need not
        // be the one that got the press.
        DispatchAt(
            point, false,
            [](void* data, const TPoint& p, TVisualElement* element, void* extra) {
                auto* form = static_cast<TForm*>(data);
                {
                    // MouseDownTarget is cleared only after MouseUp returns, so the handler can
                    // still compare it with its own element.
                    TMouseSlot slot(mekUp, element);
                    element->MouseUp(p, *static_cast<TMouseButton*>(extra));
                }
                form->MouseDownTarget = nullptr;
                return true;
            },
            this, &button);
    });
}

void TForm::HandleMouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    if (!CanReceiveInput())
        return;
    if (Application)
        Application->RestartHoverTimer();
    // Child forms are asked twice. Here each may use the wheel itself; the second pass below deals
    // with hints and popups that did not.
    if (OfferToChildForms([&](TForm* child) { return child->PopupMouseWheel(point, horizontal, delta); }))
        return;
    if (TVisualElement* captured = CapturedElement) {
        HoverCaptured(point);
        TMouseSlot slot(mekWheel, captured);
        captured->MouseWheel(point, horizontal, delta);
        return;
    }
    LastPointerPos = point;
    // A hint is hidden by the wheel; an open popup swallows it.
    const bool dropped = OfferToChildForms([&](TForm* child) {
        if (child->IsHintForm()) {
            // After hiding the hint the offer answers false, so the walk goes on and the wheel can
            // still scroll the content below.
            child->SetFormState(fsHidden);
            if (Application)
                Application->RestartHoverTimer();
            NoteMoved();
            return false;
        }
        return child->IsPopupForm();
    });
    if (dropped)
        return;
    TWheelArgs args{horizontal, delta};
    const bool taken = DispatchAt(
        point, false,
        [](void*, const TPoint& p, TVisualElement* element, void* extra) {
            const auto* wheel = static_cast<TWheelArgs*>(extra);
            TMouseSlot slot(mekWheel, element);
            element->MouseWheel(p, wheel->Horizontal, wheel->Delta);
            return true;
        },
        nullptr, &args);
    // Scrolling moves content under a resting pointer without any motion event, so a move without
    // buttons is made up here.
    if (!taken)
        SetHoveredElement(nullptr);
    else
        // Hover and cursor follow the scrolled content.
        HandleMouseMove(point, mbNone);
}

// ---------------------------------------------------------------- hover and capture

void TForm::SetHoveredElement(TVisualElement* element)
{
    // The hint is brought up to date before the test for an unchanged hover, so it is corrected
    // even when HoveredElement stays the same.
    if (Application) {
        TVisualElement* hinted = Application->HintedElement;
        // A nil from another form leaves the hint of an element elsewhere.
        if (element || !hinted || hinted == this || hinted->OwnerForm == this) {
            Application->HintedElement = element;
            if (!element)
                Application->HideHint(false);
        }
    }
    if (element == HoveredElement)
        return;
    // HoveredElement is replaced before either call, so both handlers see the new state; the old
    // element is told first.
    TVisualElement* old = HoveredElement;
    HoveredElement = element;
    if (old)
        old->HoverChanged();
    if (element)
        element->HoverChanged();
}

void TForm::UpdateHover(bool redispatch)
{
    // Looks up the element under the pointer again, for changes that happened without a mouse
    // move.
    if (redispatch) {
        const TPoint point = GetPointerPos();
        LastPointerPos = point;
        const bool taken = DispatchAt(
            point, true,
            [](void* data, const TPoint&, TVisualElement* element, void*) {
                static_cast<TForm*>(data)->SetHoveredElement(element);
                return true;
            },
            this, nullptr);
        // With nothing under the pointer the hover is cleared and the cursor shape stays as it
        // was.
        if (!taken) {
            SetHoveredElement(nullptr);
            return;
        }
    }
    // A captured element decides the cursor even while the pointer is elsewhere.
    TVisualElement* element = CapturedElement;
    if (!element) {
        element = HoveredElement;
        // A disabled or hit-transparent element leaves the cursor to its nearest parent that is
        // neither.
        while (element && (!element->GetEnabled() || element->HitTransparent))
            element = element->Parent;
    }
    // On a resize edge the hit code wins over the element. It also serves when no element is left.
    const TCursor cursor = IsEdgeCode(HitCode) || !element ? CursorForHitCode(HitCode) : element->GetCursor();
    if (Application)
        Application->SetCursorShape(cursor);
}

void TForm::HandleMouseLeave()
{
    if (Application)
        Application->RestartHoverTimer();
    SetHoveredElement(nullptr);
}

// A nil element ends the capture. CapturedElement is set even when GrabPointer returns early, for
// example without a window, so events that do arrive are still routed to it.
void TForm::SetMouseCapture(TVisualElement* element)
{
    GrabPointer(element);
    CapturedElement = element;
}

void TForm::GrabPointer(TVisualElement* element)
{
    TFormInUse inUse(this);
    if (IsShadow() || !Window || Destroying)
        return;
    GtkWidget* widget = GTK_WIDGET(Window);
    // GTK keeps grabs on a stack. Comparing with the current one avoids adding a second grab for
    // this window while its own is on top, and avoids removing one that belongs to another widget.
    GtkWidget* current = gtk_grab_get_current();
    if (element) {
        if (current != widget)
            gtk_grab_add(widget);
    } else if (current == widget) {
        gtk_grab_remove(widget);
    }
}

bool TForm::ChildFormsCover(const TPoint& screenPoint)
{
    for (TForm* child : ChildForms) {
        if (!child->IsShowing() || child->IsHintForm())
            continue;
        // The shadow does not cover anything: a window from 100 to 300 with scaled margins of 8
        // covers only 108 to 292.
        TRect rect = child->GetWindowRect();
        const TRect margins = child->GetScaledRect(child->GetFormSkin().ShadowMargins);
        rect = TRect{rect.Left + margins.Left, rect.Top + margins.Top, rect.Right - margins.Right,
                     rect.Bottom - margins.Bottom};
        if (PtInRect(rect, screenPoint))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- keys

void TForm::HandleKeyEvent(GdkEventKey* event)
{
    // Raw events go to the focused element only; unlike characters and commands they do not fall
    // back to the form.
    if (FocusedElement)
        FocusedElement->KeyEvent(event);
}

bool TForm::HandleChar(char16_t character)
{
    if (FocusedElement)
        FocusedElement->KeyChar(character);
    else
        KeyChar(character);
    return true;
}

bool TForm::HandleKeyDown(TKeyCommand command)
{
    // Debug hotkeys come before the focused element, but after the child forms, which DoKeyCommand
    // asks first.
    if (HandleDebugHotkey(command))
        return true;
    if (FocusedElement)
        FocusedElement->KeyDown(command);
    else
        KeyDown(command);
    return true;
}

// passRaw is only ever cleared here, so one character taken by a child form holds back the raw
// event even if the next is not taken.
void TForm::DoKeyChar(char16_t character, bool& passRaw)
{
    if (OfferCharToPopups(character))
        passRaw = false;
    else
        HandleChar(character);
}

void TForm::DoKeyCommand(TKeyCommand command, bool& passRaw)
{
    if (OfferKeyToPopups(command))
        passRaw = false;
    else
        HandleKeyDown(command);
}

bool TForm::OfferKeyToPopups(TKeyCommand command)
{
    return OfferToChildForms([&](TForm* child) { return child->PopupKeyDown(command); });
}

bool TForm::OfferCharToPopups(char16_t character)
{
    return OfferToChildForms([&](TForm* child) { return child->PopupKeyChar(character); });
}

// Enters the form's own key handling directly, past the child forms and the focused element.
bool TForm::FormKeyDown(TKeyCommand command)
{
    return KeyDown(command);
}

bool TForm::KeyDown(TKeyCommand command)
{
    // Without an application there are no modifiers, so Tab moves forward.
    const TShiftState shift = Application ? Application->GetShiftState() : 0;
    if (command == kcTab) {
        TVisualElement* start = FocusedElement ? FocusedElement : this;
        TVisualElement* element = start;
        for (;;) {
            element = (shift & ssShift) ? GetPrevTabElement(element) : GetNextTabElement(element);
            // Ends at a visible tab stop, at a break in the tree, or back at the start. The last
            // keeps a form without other tab stops from looping forever.
            if (!element || element == start || (element->IsTabStop() && element->IsShowing()))
                break;
        }
        // Coming back to the form or the focused element means there is nowhere to go, and the key
        // is reported as not taken.
        if (!element || element == this || element == FocusedElement)
            return false;
        SetFocusedElement(element);
        // Asks again instead of assuming success, so the answer tells whether the focus really
        // arrived.
        return FocusedElement == element;
    }
    if (command == kcCtrlTab) {
        // An offered element may hand the command back to this form; answering false here ends
        // that recursion.
        if (CtrlTabForm == this)
            return false;
        // Another form's offer may be running further out, so its value is kept and put back on
        // both the normal and the exception path.
        TForm* const outer = CtrlTabForm;
        CtrlTabForm = this;
        bool taken = false;
        try {
            auto offer = [&](TVisualElement* element) {
                if (!element->WantsCtrlTab())
                    return false;
                // The result of KeyDown is not used: WantsCtrlTab alone decides that the command
                // is taken.
                element->KeyDown(command);
                if (element != this && element->IsTabStop())
                    SetFocusedElement(element);
                return true;
            };
            // With a focus the offer climbs from the focused element through its parents. Without
            // one it runs forward in tab order and stops on returning to the form, which is not
            // asked.
            if (FocusedElement) {
                for (TVisualElement* element = FocusedElement; element && !taken; element = element->Parent)
                    taken = offer(element);
            } else {
                for (TVisualElement* element = GetNextTabElement(this); element && element != this && !taken;
                     element = GetNextTabElement(element))
                    taken = offer(element);
            }
        } catch (...) {
            CtrlTabForm = outer;
            throw;
        }
        CtrlTabForm = outer;
        return taken;
    }
    // Escape and Enter close only modal or lock forms, and only with the matching window flag;
    // otherwise the key is reported as not taken.
    if (!IsModalForm() && !IsLockForm())
        return false;
    const uint32_t flags = GetWindowFlags();
    if (command == kcEscape && (flags & wfEscapeCloses)) {
        Close(3);
        return true;
    }
    if (command == kcEnter && (flags & wfEnterCloses)) {
        Close(2);
        return true;
    }
    return false;
}

TVisualElement* TForm::GetNextTabElement(TVisualElement* element)
{
    if (!element)
        return nullptr;
    if (!element->Children.empty())
        return element->Children.front();
    // Climbs until an ancestor has a next sibling. With children A, holding A1, and B, the order
    // is form, A, A1, B and then the form again.
    for (TVisualElement* e = element; e->Parent; e = e->Parent) {
        const TVisualElementDynArray& siblings = e->Parent->Children;
        auto it = std::find(siblings.begin(), siblings.end(), e);
        // An element missing from its parent's list has no place in the order; the nil answer ends
        // the loops in KeyDown.
        if (it == siblings.end())
            return nullptr;
        if (++it != siblings.end())
            return *it;
    }
    // Past the last element the walk returns to the form, which lets Tab wrap round to the first
    // child.
    return this;
}

TVisualElement* TForm::GetPrevTabElement(TVisualElement* element)
{
    if (!element)
        return nullptr;
    // An element without a parent is the top of the tree, so going back from it wraps to the very
    // last element.
    if (!element->Parent)
        return LastDescendant(element);
    const TVisualElementDynArray& siblings = element->Parent->Children;
    auto it = std::find(siblings.begin(), siblings.end(), element);
    if (it == siblings.end())
        return nullptr;
    if (it == siblings.begin())
        return element->Parent;
    // The element just before is the deepest last one of the previous sibling: with A holding A1,
    // going back from B gives A1, not A.
    return LastDescendant(*(it - 1));
}
