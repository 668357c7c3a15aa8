/*
 * Ties a GTK window to a tree of visual elements whose root is the form itself. GTK signals enter
 * through static handlers, which pass them to the form inside an exception guard. Size and place
 * travel both ways: SetWindowRect and MoveResizeWindow send them to GTK, WindowMoved takes the
 * answers, and comparing with Left, Top and the current size stops the echo. The form holds plain
 * pointers to elements for focus, hover, capture, ticks and realigning, which ElementRemoved
 * clears. Construction goes from skin to window to content; destruction frees child forms first,
 * then the window, then the buffer.
 */
#include "ui/framework/forms/Form.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/CallbackGuard.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/popups/HintForm.h"
#include "ui/gfx/images/IconImage.h"
#include "ui/gfx/images/Images.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>

namespace {

// "Not main thread" is logged this many times per run at most.
constexpr int32_t kMainThreadReports = 6;
// Shared by all forms and raised from whatever thread makes the wrong call, hence atomic.
std::atomic<int32_t> mainThreadReports{0};

// Every event bit from exposure through touch.
constexpr int32_t kFormEventMask = 0x7FFFFE;

// GDK's geometry hint mask: minimum, maximum and base size.
constexpr int32_t kGeometryHintMask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE | GDK_HINT_BASE_SIZE;

// The message is thrown and caught on the spot, so it is logged as an exception while the caller
// carries on.
void LogFormException(TForm* form, const UnicodeString& message)
{
    try {
        throw Exception(message);
    } catch (const Exception& e) {
        LogException(GlobalLogger.load(), &e, U(form->ClassName()));
    }
}

} // namespace

// The GTK signal handlers: plain functions with the form as user data. An
// exception never leaves them (CallbackGuard).
struct TFormSignals
{
    // Raises the form's in-use count for the length of a handler.
    static gboolean DeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
    {
        GuardCallback([data] {
            auto* form = static_cast<TForm*>(data);
            if (!form) {
                LogError(GlobalLogger.load(), u"OnGtkFormDeleteEvent form is nil", u"SForms:");
                return;
            }
            TFormInUse inUse(form);
            form->HandleCloseRequest();
        });
        // TRUE keeps GTK from its default answer, which would destroy the window; closing is left
        // to HandleCloseRequest.
        return TRUE;
    }

    static gboolean WindowStateEvent(GtkWidget*, GdkEventWindowState* event, gpointer data)
    {
        // Set outside the guarded call, so an exception leaves it False and GTK goes on with the
        // event. The other handlers with this flag work the same way.
        bool handled = false;
        GuardCallback([&] {
            handled =
                static_cast<TForm*>(data)->HandleWindowState(event->changed_mask, event->new_window_state);
        });
        return handled ? TRUE : FALSE;
    }

    static gboolean ConfigureEvent(GtkWidget*, GdkEventConfigure* event, gpointer data)
    {
        GuardCallback([&] {
            auto* form = static_cast<TForm*>(data);
            TFormInUse inUse(form);
            // Only the position is taken from the event; the size is the form's own, as new sizes
            // arrive through SizeAllocate. A 300x200 form reported at 50,60 gives the corners
            // 50,60 and 350,260.
            form->WindowMoved(TPoint{event->x, event->y},
                              TPoint{event->x + form->GetWidth(), event->y + form->GetHeight()});
        });
        return FALSE;
    }

    static void SizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
    {
        GuardCallback([&] {
            auto* form = static_cast<TForm*>(data);
            TFormInUse inUse(form);
            // The counterpart of ConfigureEvent: the size is new and the place is the last one
            // known.
            form->WindowMoved(TPoint{form->Left, form->Top},
                              TPoint{form->Left + allocation->width, form->Top + allocation->height});
        });
    }

    static gboolean Draw(GtkWidget*, cairo_t* cr, gpointer data)
    {
        GuardCallback([&] { static_cast<TForm*>(data)->Blit(cr); });
        // TRUE ends the signal here, so GTK draws nothing of its own over the form's picture.
        return TRUE;
    }

    static gboolean MotionNotify(GtkWidget*, GdkEventMotion* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleMotion(event); });
        return handled ? TRUE : FALSE;
    }

    static gboolean ButtonPress(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleButton(event, true); });
        return handled ? TRUE : FALSE;
    }

    static gboolean ButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleButton(event, false); });
        return handled ? TRUE : FALSE;
    }

    static gboolean Scroll(GtkWidget*, GdkEventScroll* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleScroll(event); });
        return handled ? TRUE : FALSE;
    }

    static gboolean KeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleKey(event, true); });
        return handled ? TRUE : FALSE;
    }

    static gboolean KeyRelease(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        bool handled = false;
        GuardCallback([&] { handled = static_cast<TForm*>(data)->HandleKey(event, false); });
        return handled ? TRUE : FALSE;
    }

    static gboolean EnterNotify(GtkWidget*, GdkEvent*, gpointer) { return FALSE; }

    static gboolean LeaveNotify(GtkWidget*, GdkEventCrossing*, gpointer data)
    {
        GuardCallback([&] {
            auto* form = static_cast<TForm*>(data);
            TFormInUse inUse(form);
            form->HandleMouseLeave();
        });
        return FALSE;
    }
};

// The owner is only remembered here; AfterConstruction links the two forms.
TForm::TForm(TSkinId skinId, TForm* owner) : TVisualElement(nullptr, skinId), ownerAtCreate_(owner) {}

TForm::~TForm() = default;

void TForm::AfterConstruction()
{
    CheckMainThreadStatic();
    HitCode = 0;
    Creating = true;
    TickElements.clear();
    ChildForms.clear();
    RestoreState = fsVisible;

    TForm* owner = ownerAtCreate_;
    const int32_t screenDpi = Application ? Application->ScreenDpi() : 0;
    Dpi = screenDpi;
    if (owner) {
        // An owned form takes its owner's DPI unless its flags ask for the screen's. Only in that
        // case is a form without any place or size put at the owner's centre.
        if ((GetWindowFlags() & wfScreenDpi) == 0) {
            Dpi = owner->Dpi;
            if (Left == 0 && Top == 0 && GetWidth() == 0 && GetHeight() == 0) {
                const TPoint centre = owner->FormToScreen(CenterPoint(owner->Bounds));
                Left = centre.X;
                Top = centre.Y;
            }
        }
        if (IsShadowFormState(owner->FormState))
            FormState = InitialChildFormState(owner->FormState);
    }
    GetMonitorDPI(Dpi);
    ScrollStep = ScaleValue(rmNearestEven, 30);

    // The element's construction sets the skin (SkinChanged makes Buffer);
    // when it raises it has already undone the form (BeforeDestruction).
    TVisualElement::AfterConstruction();
    try {
        Visible = false;
        // Must be set before CreateWindow, which reads it to make the window transient for the
        // owner's.
        ParentForm = owner;
        CreateWindow();
        if (Application)
            Application->AddForm(this);
        if (owner)
            AppendForm(owner->ChildForms, this, false);
        ApplyFormState();
        Build();
        AfterCreate();
        Invalidate();
        // The first picture is painted while Creating is still set, so the buffer is filled before
        // construction counts as done.
        PaintBuffer();
        Creating = false;
    } catch (...) {
        // The form is taken down here, as the destructor does no work of its own. An error during
        // that cleanup is only reported, so the caller gets the one that caused it.
        try {
            BeforeDestruction();
        } catch (...) {
            ReportSwallowedException("TForm.AfterConstruction", std::current_exception());
        }
        throw;
    }
}

// Unlinks the form from its children, its owner and the application before its own parts go. It
// also runs for a form whose construction failed halfway, so each step copes with parts that were
// never made.
void TForm::BeforeDestruction()
{
    CheckMainThreadStatic();
    // Code that frees a form on purpose sets Destroying first, as the loop below does for child
    // forms. Arriving here without it is logged, except during creation or outside the running
    // state.
    if (!Destroying) {
        if (!Creating && Application && Application->RunState() == TApplication::rsServicesStarted)
            LogFormException(this, u"Form was destroyed from unknown location");
        Destroying = true;
    }
    // Each freed child removes itself from this list and may take others with it, so the loop runs
    // backwards and checks the index again.
    for (size_t i = ChildForms.size(); i-- > 0;) {
        if (i >= ChildForms.size())
            continue;
        TForm* child = ChildForms[i];
        child->Destroying = true;
        Free(child);
    }
    if (ParentForm)
        RemoveForm(ParentForm->ChildForms, this);
    if (Application)
        Application->FormDestroyed(this);
    // Cleared directly, without the setters, so no element is notified and no repaint is requested
    // while the form is going down.
    FocusedElement = nullptr;
    HoveredElement = nullptr;
    CapturedElement = nullptr;
    MouseDownTarget = nullptr;
    if (InUseCount > 0)
        LogFormException(this, u"Form InUse=" + IntToStr(InUseCount));
    TVisualElement::BeforeDestruction();
    // The window goes before the buffer, because shape_ was given a function that reads Buffer and
    // is detached in here.
    DestroyWindow();
    Buffer.reset();
    MovedElements.clear();
}

// ---------------------------------------------------------------- thread

void TForm::CheckMainThreadStatic()
{
    if (CurrentThreadId() == MainThreadId())
        return;
    // fetch_add returns the count before the call, so the calls that see 0 to 5 are logged and
    // later ones stay silent. The check only reports; it never stops the caller.
    if (mainThreadReports.fetch_add(1) < kMainThreadReports)
        LogErrorWithStack(u"Not main thread");
}

void TForm::CheckMainThread()
{
    CheckMainThreadStatic();
}

// ---------------------------------------------------------------- host

void TForm::NoteMoved()
{
    // A moved element may now lie under a pointer that did not move, so the hover is marked for
    // another look.
    if (!Creating && !Closed)
        NeedsHoverUpdate = true;
}

void TForm::RequestRepaint(int32_t mode)
{
    FormRepaintMode = mode;
}

void TForm::SetFocusedElement(TVisualElement* element)
{
    if (element == FocusedElement)
        return;
    // Hidden and disabled elements never take the focus; a dialog control
    // takes it only when it can, other elements whatever they answer.
    if (element && (!element->GetVisible() || !element->GetEnabled() ||
                    (element->IsDialogControl() && !element->CanFocus())))
        return;
    // The field changes before either element is told, so both find the new focus when they ask
    // for it.
    TVisualElement* old = FocusedElement;
    FocusedElement = element;
    if (old)
        old->FocusChanged();
    if (element)
        element->FocusChanged();
    Invalidate();
}

// Drops each reference the form and the application hold to the element. A new list or field that
// stores elements needs its own line here, or it keeps a pointer to something that is gone.
void TForm::ElementRemoved(TVisualElement* element)
{
    // Goes through the setter, so the element still hears that it lost the focus; a null target
    // skips the setter's refusals.
    if (element == FocusedElement)
        SetFocusedElement(nullptr);
    if (element == HoveredElement)
        SetHoveredElement(nullptr);
    if (element == CapturedElement)
        SetMouseCapture(nullptr);
    if (element == MouseDownTarget)
        MouseDownTarget = nullptr;
    if (Application) {
        // A hint shown for the element goes with it.
        if (Application->HintForm && Application->HintForm->HintElement == element) {
            Application->HintForm->HintElement = nullptr;
            Application->HideHint(false);
        }
        if (Application->HintedElement == element)
            Application->HintedElement = nullptr;
    }
    // InMovedList mirrors membership of the list, so the two change together.
    if (IndexOfElement(MovedElements, element) >= 0) {
        RemoveElement(MovedElements, element);
        element->InMovedList = false;
    }
    // PopRealignState writes to the elements in these saved lists, so a removed one must not stay
    // in them.
    for (TRealignState& state : RealignStack)
        RemoveElement(state.Elements, element);
    RemoveElement(TickElements, element);
}

void TForm::AddTickElement(TVisualElement* element)
{
    // Without duplicates: adding an element twice still leaves one entry.
    AppendElement(TickElements, element, false);
}

void TForm::RemoveTickElement(TVisualElement* element)
{
    RemoveElement(TickElements, element);
}

bool TForm::IsTickElement(TVisualElement* element)
{
    return IndexOfElement(TickElements, element) >= 0;
}

void TForm::AddMovedElement(TVisualElement* element)
{
    MovedElements.push_back(element);
}

void TForm::BeginMoveBoundsRel()
{
    ++MoveBoundsRelLevel;
}

// Levels nest, and only the outermost end empties the list. After two begins, the first end lowers
// the level to 1 and keeps the list; the second reaches 0 and clears it.
void TForm::EndMoveBoundsRel()
{
    // An end without a begin is logged and leaves the level alone, so the next pair still counts
    // from zero.
    if (MoveBoundsRelLevel <= 0) {
        LogError(GlobalLogger.load(), u"InMoveBoundsRel count error");
        return;
    }
    if (--MoveBoundsRelLevel > 0)
        return;
    for (size_t i = MovedElements.size(); i-- > 0;)
        MovedElements[i]->InMovedList = false;
    MovedElements.clear();
}

namespace {

// Moves the pending marks of a subtree into a list. They have to be cleared, since a realign
// raises an error on meeting an element that is already marked.
void CollectPendingRealign(TVisualElement* element, TVisualElementDynArray& into)
{
    if (element->RealignPending) {
        into.push_back(element);
        element->RealignPending = false;
    }
    for (TVisualElement* child : element->Children)
        CollectPendingRealign(child, into);
}

} // namespace

// Sets a running realign aside so that another can run inside it from level zero. Each push needs
// its PopRealignState, and the states come back last in, first out.
void TForm::PushRealignState()
{
    TRealignState state;
    state.RealignLevel = RealignLevel;
    RealignLevel = 0;
    CollectPendingRealign(this, state.Elements);
    RealignStack.push_back(std::move(state));
}

void TForm::PopRealignState()
{
    if (RealignStack.empty())
        throw Exception("Unexpected Pop realign state");
    // Moved out before pop_back, which destroys the stored entry.
    TRealignState state = std::move(RealignStack.back());
    RealignStack.pop_back();
    RealignLevel = state.RealignLevel;
    // With the marks back, the interrupted pass again sees these elements as waiting to be placed.
    for (TVisualElement* element : state.Elements)
        element->RealignPending = true;
}

void TForm::SetRightToLeft(bool value)
{
    // The buffer has to follow the flag; TPaintRestore changes both for the length of an
    // unmirrored element's paint.
    RightToLeft = value;
    if (Buffer)
        Buffer->SetMirrored(value);
}

TSkinClass TForm::GetSkinClass()
{
    return TSkinClass::Of<TFormSkin>();
}

TFormSkin& TForm::GetFormSkin()
{
    // The cast also gives null for a form without a skin, so both cases raise the same error.
    // Callers that may run without a skin test Skin first, as GetBoundsRect does.
    auto* skin = dynamic_cast<TFormSkin*>(Skin);
    if (!skin)
        throw Exception(ClassName() + " has no form skin");
    return *skin;
}

TIntf<IElementAutomation> TForm::GetAutomation()
{
    return NewIntf<TFormAutomation>(this);
}

bool TForm::GetEnabled()
{
    // While LockForm is set the whole form counts as disabled, so DispatchMouseEvent turns events
    // away at the root unless disabled elements are included.
    return TVisualElement::GetEnabled() && LockForm == nullptr;
}

// The area left for content: the bounds less the skin's scaled margins, or the whole bounds when
// there is no skin.
TRect TForm::GetBoundsRect()
{
    TRect rect = Bounds;
    if (Skin)
        DeflateRectByMargins(rect, GetScaledRect(GetFormSkin().ClientMargins));
    return rect;
}

void TForm::SetBounds(const TRect& rect)
{
    // Limited before it is stored, so Bounds and the buffer resized in FormResized have the same
    // size. The top left corner stays as asked.
    const TPoint size = LimitToBuffer(TPoint{RectWidth(rect), RectHeight(rect)});
    TVisualElement::SetBounds(TRect{rect.Left, rect.Top, rect.Left + size.X, rect.Top + size.Y});
    FormResized();
}

void TForm::FormResized()
{
    // The buffer gets its new size before the elements are told, so whatever they do in response
    // finds it ready.
    if (Buffer)
        Buffer->SetSize(GetWidth(), GetHeight(), kReallocKeepPicture);
    TVisualElement::FormResized();
    Invalidate();
}

// ---------------------------------------------------------------- window

void TForm::CreateWindow()
{
    const uint32_t flags = GetWindowFlags();
    // wfTaskbar outweighs wfPopup here. GTK popup windows bypass the window manager, so a form
    // meant for the taskbar has to be a toplevel.
    const bool popup = (flags & wfPopup) != 0 && (flags & wfTaskbar) == 0;
    GtkWidget* widget = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    if (!widget)
        throw Exception("Unable to gtk_window_new");
    // The form holds a reference of its own; DestroyWindow drops it.
    g_object_ref_sink(widget);
    Window = GTK_WINDOW(widget);

    // A visual with an alpha channel lets parts of the window be transparent. It has to be chosen
    // before the widget is realized further down; without one the form goes on, and the lack is
    // logged.
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
    if (visual)
        gtk_widget_set_visual(widget, visual);
    else
        LogError(GlobalLogger.load(), u"gdk_screen_get_rgba_visual is nil", U(ClassName()));

    gtk_widget_set_app_paintable(widget, TRUE);
    gtk_window_set_skip_taskbar_hint(Window, (flags & wfTaskbar) == 0);
    if ((flags & wfNoTransient) == 0 && ParentForm && ParentForm->Window)
        gtk_window_set_transient_for(Window, ParentForm->Window);
    if (flags & wfPopup)
        gtk_window_set_keep_above(Window, TRUE);
    // The smooth-scroll bit comes on top: the wheel handling reads its deltas.
    gtk_widget_add_events(widget, kFormEventMask | GDK_SMOOTH_SCROLL_MASK);
    gtk_window_set_decorated(Window, FALSE);
    // Three settings work together against taking the focus: the type hint, no focus when the
    // window is mapped, and a widget that cannot hold it.
    if (flags & wfNoActivate) {
        gtk_window_set_type_hint(Window, (flags & wfPopup) ? GDK_WINDOW_TYPE_HINT_TOOLTIP
                                                           : GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_focus_on_map(Window, FALSE);
        gtk_widget_set_can_focus(widget, FALSE);
    }

    struct TSignal
    {
        const char* Name;
        GCallback Handler;
    };
    const TSignal signals[] = {
        {"delete-event", G_CALLBACK(TFormSignals::DeleteEvent)},
        {"window-state-event", G_CALLBACK(TFormSignals::WindowStateEvent)},
        {"configure-event", G_CALLBACK(TFormSignals::ConfigureEvent)},
        {"size-allocate", G_CALLBACK(TFormSignals::SizeAllocate)},
        {"draw", G_CALLBACK(TFormSignals::Draw)},
        {"motion-notify-event", G_CALLBACK(TFormSignals::MotionNotify)},
        {"button-press-event", G_CALLBACK(TFormSignals::ButtonPress)},
        {"button-release-event", G_CALLBACK(TFormSignals::ButtonRelease)},
        {"enter-notify-event", G_CALLBACK(TFormSignals::EnterNotify)},
        {"leave-notify-event", G_CALLBACK(TFormSignals::LeaveNotify)},
        {"scroll-event", G_CALLBACK(TFormSignals::Scroll)},
        {"key-press-event", G_CALLBACK(TFormSignals::KeyPress)},
        {"key-release-event", G_CALLBACK(TFormSignals::KeyRelease)},
    };
    // The ids are kept for DestroyWindow to disconnect. A signal that fails to connect is logged
    // and the form carries on without it.
    for (const TSignal& signal : signals) {
        const gulong id = g_signal_connect(widget, signal.Name, signal.Handler, this);
        if (id == 0)
            LogError(GlobalLogger.load(), u"Unable to connect " + U(signal.Name), U(ClassName()));
        else
            signalHandlers_.push_back(id);
    }

    gtk_window_move(Window, 0, 0);
    gtk_window_set_resizable(Window, TRUE);
    gtk_window_resize(Window, 1, 1);
    // Realizing creates the underlying GDK window without showing it.
    gtk_widget_realize(widget);
    // The function looks Buffer up on each call instead of keeping a pointer that could outlive
    // the image. It captures the form, so DestroyWindow has to detach it.
    shape_.Attach(widget, [this]() -> const TImage* { return Buffer.get(); });
    SetGeometryHints();
    gtk_window_set_resizable(Window, IsResizable());
    gtk_widget_hide(widget);
    ApplyIcon();
}

void TForm::DestroyWindow()
{
    // The handlers go first, since destroying the widget can emit signals that would call into a
    // form being torn down.
    if (Window) {
        for (unsigned long id : signalHandlers_)
            g_signal_handler_disconnect(Window, id);
    }
    signalHandlers_.clear();
    // These callbacks wait in the main loop and would otherwise run after the window is gone. Zero
    // stands for none pending.
    if (pendingUnmaximize_ != 0)
        g_source_remove(pendingUnmaximize_);
    if (pendingDeiconify_ != 0)
        g_source_remove(pendingDeiconify_);
    pendingUnmaximize_ = 0;
    pendingDeiconify_ = 0;
    shape_.Detach();
    if (Window) {
        GtkWidget* widget = GTK_WIDGET(Window);
        // Emptied before the widget is destroyed, so code reached from there finds no window. The
        // last unref drops the reference taken in CreateWindow.
        Window = nullptr;
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
    blit_.Reset();
}

// ---------------------------------------------------------------- geometry

bool TForm::IsResizable()
{
    return IsResizableLimits(GetSizeLimits());
}

// Keeps the top left corner and the height, and moves the right edge. The request still passes
// through the size limits in SetWindowRect.
void TForm::SetWidth(int32_t width)
{
    const TRect r = GetWindowRect();
    SetWindowRect(TPoint{r.Left, r.Top}, TPoint{r.Left + width, r.Bottom}, false);
}

void TForm::SetHeight(int32_t height)
{
    const TRect r = GetWindowRect();
    SetWindowRect(TPoint{r.Left, r.Top}, TPoint{r.Right, r.Top + height}, false);
}

// Applies the form's own size limits, whereas LimitToBuffer calls LimitFormSize without them. The
// asked size is copied first because the call changes its argument.
void TForm::ClampSize(TPoint& size)
{
    const TPoint asked = size;
    if (ClampFormSize(size, GetSizeLimits()))
        LogBufferLimit(asked, size);
}

TPoint TForm::LimitToBuffer(TPoint size)
{
    const TPoint asked = size;
    if (LimitFormSize(size))
        LogBufferLimit(asked, size);
    return size;
}

void TForm::LogBufferLimit(TPoint asked, TPoint size)
{
    LogError(GlobalLogger.load(),
             u"Form size " + IntToStr(asked.X) + u"x" + IntToStr(asked.Y) + u" is beyond the back buffer; " +
                 IntToStr(size.X) + u"x" + IntToStr(size.Y) + u" used",
             U(ClassName()));
}

void TForm::SetSizeConstraints(TPoint minimum, TPoint maximum)
{
    const TFormSizeLimits limits = MakeFormSizeLimits(minimum, maximum);
    MinWidth = limits.MinWidth;
    MinHeight = limits.MinHeight;
    MaxWidth = limits.MaxWidth;
    MaxHeight = limits.MaxHeight;
    // Only the hints given to the window manager are renewed; the present size is not changed
    // here.
    SetGeometryHints();
}

// A null position keeps the place and a null size keeps the size. With the form at 10,20 and a
// size of 300x200 within the limits, the corners become 10,20 and 310,220.
void TForm::SetWindowPlacement(const TPoint* position, const TPoint* size)
{
    const TPoint topLeft = position ? *position : TPoint{Left, Top};
    TPoint extent = GetSize();
    if (size) {
        extent = *size;
        ClampSize(extent);
    }
    SetWindowRect(topLeft, TPoint{topLeft.X + extent.X, topLeft.Y + extent.Y}, false);
}

void TForm::SetWindowRect(TPoint topLeft, TPoint bottomRight, bool force)
{
    TFormInUse inUse(this);
    TPoint size{bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y};
    ClampSize(size);
    // Compared after clamping, so a request that the limits bring back to the present size does
    // nothing unless forced.
    if (force || topLeft.X != Left || topLeft.Y != Top || size != GetSize())
        MoveResizeWindow(TRect{topLeft.X, topLeft.Y, topLeft.X + size.X, topLeft.Y + size.Y});
}

void TForm::MoveResizeWindow(const TRect& rect)
{
    Left = rect.Left;
    Top = rect.Top;
    const TPoint size = LimitToBuffer(TPoint{RectWidth(rect), RectHeight(rect)});
    const int32_t width = size.X;
    const int32_t height = size.Y;
    // Bounds start at 0,0; the place on the screen lives in Left and Top alone.
    if (width != GetWidth() || height != GetHeight())
        SetBounds(TRect{0, 0, width, height});
    if (Window) {
        gtk_window_move(Window, Left, Top);
        // Lifting the hints first lets a fixed-size form change size.
        gtk_window_set_resizable(Window, TRUE);
        gtk_window_set_geometry_hints(Window, nullptr, nullptr, static_cast<GdkWindowHints>(0));
        // GTK accepts only positive sizes, so an empty form still gets a window of one pixel.
        gtk_window_resize(Window, std::max(1, width), std::max(1, height));
        SetGeometryHints();
        gtk_window_set_resizable(Window, IsResizable());
    }
    // The window system's answer finds this place taken already
    // (WindowMoved), and a hidden window gets none: the form learns of it
    // here.
    FormMoved();
}

void TForm::SetGeometryHints()
{
    if (!Window)
        return;
    // The current size goes into the hints, so they are renewed after a resize as well as after a
    // change of limits.
    const TFormGeometryHints hints = MakeFormGeometryHints(GetSizeLimits(), IsResizable(), GetSize());
    GdkGeometry geometry{};
    geometry.min_width = hints.Minimum.X;
    geometry.min_height = hints.Minimum.Y;
    geometry.max_width = hints.Maximum.X;
    geometry.max_height = hints.Maximum.Y;
    geometry.base_width = hints.Base.X;
    geometry.base_height = hints.Base.Y;
    gtk_window_set_geometry_hints(Window, nullptr, &geometry, static_cast<GdkWindowHints>(kGeometryHintMask));
}

void TForm::WindowMoved(TPoint topLeft, TPoint bottomRight)
{
    // A window larger than the back buffer can hold keeps a buffer of the
    // largest size; the rest of the window stays transparent.
    const TPoint asked{bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y};
    TPoint size = asked;
    LimitFormSize(size);
    // Also catches the echo of MoveResizeWindow, which stored the same values already. The limited
    // size is compared, so an oversized window does not count as changed with each event.
    if (topLeft.X == Left && topLeft.Y == Top && size == GetSize())
        return;
    Left = topLeft.X;
    Top = topLeft.Y;
    if (size != GetSize()) {
        // Logged only along with a change of size, so moving an oversized window does not repeat
        // the entry.
        if (size != asked)
            LogBufferLimit(asked, size);
        SetBounds(TRect{0, 0, size.X, size.Y});
    }
    FormMoved();
}

TRect TForm::FormRectToScreen(TRect rect) const
{
    OffsetRect(rect, Left, Top);
    return rect;
}

TRect TForm::MirrorRect(const TRect& rect) const
{
    if (!RightToLeft)
        return rect;
    const int32_t width = GetWidth();
    // Left and right swap around the form's width: at width 200, a rectangle from 10 to 60 becomes
    // 140 to 190 and stays 50 wide. Mirroring twice gives the first rectangle back.
    return TRect{width - rect.Right, rect.Top, width - rect.Left, rect.Bottom};
}

// ---------------------------------------------------------------- caption and icon

void TForm::SetCaption(const UnicodeString& text)
{
    CheckMainThreadStatic();
    if (text == Caption)
        return;
    if (Window)
        gtk_window_set_title(Window, StrToUtf8(text).c_str());
    Caption = text;
    Invalidate();
}

void TForm::SetIcon(TIconImage* icon)
{
    Icon = icon;
    ApplyIcon();
}

void TForm::ApplyIcon()
{
    if (!Window)
        return;
    // The form's own icon comes first, then the application's. With neither, the pixbuf stays null
    // and GTK is given no icon.
    TIconImage* icon = Icon ? Icon : (Application ? Application->IconImage() : nullptr);
    TOwned<TImage> copy;
    if (icon)
        copy = icon->GetLargestImage();
    GdkPixbuf* pixbuf = nullptr;
    if (copy && copy->GetPixels()) {
        // A GdkPixbuf stores red first. The swap is made on the copy, so the icon keeps its own
        // pixel order.
        copy->SwapRedBlue();
        // The pixbuf owns the copy from here on and frees it with itself.
        pixbuf = copy.release()->CreatePixbuf();
    }
    gtk_window_set_icon(Window, pixbuf);
    // The window holds its own reference to the pixbuf, so the one from its creation is dropped.
    if (pixbuf)
        g_object_unref(pixbuf);
}

// ---------------------------------------------------------------- arrays

int32_t AppendElement(TVisualElementDynArray& array, TVisualElement* element, bool allowDuplicates)
{
    if (!allowDuplicates) {
        const int32_t index = IndexOfElement(array, element);
        if (index >= 0)
            return index;
    }
    array.push_back(element);
    return static_cast<int32_t>(array.size()) - 1;
}

int32_t InsertElementFirst(TVisualElementDynArray& array, TVisualElement* element, bool allowDuplicates)
{
    if (!allowDuplicates) {
        const int32_t index = IndexOfElement(array, element);
        // An element already in the list keeps its place rather than moving to the front, so the
        // result can be other than 0.
        if (index >= 0)
            return index;
    }
    array.insert(array.begin(), element);
    return 0;
}

void RemoveElement(TVisualElementDynArray& array, TVisualElement* element)
{
    // Takes out each occurrence and does nothing when there is none, so ElementRemoved can call it
    // without looking first.
    std::erase(array, element);
}

int32_t IndexOfElement(const TVisualElementDynArray& array, const TVisualElement* element)
{
    const auto it = std::find(array.begin(), array.end(), element);
    // -1 stands for not found, which is why callers test for 0 or more.
    return it == array.end() ? -1 : static_cast<int32_t>(it - array.begin());
}

int32_t AppendForm(TFormDynArray& array, TForm* form, bool allowDuplicates)
{
    if (!allowDuplicates) {
        const auto it = std::find(array.begin(), array.end(), form);
        if (it != array.end())
            return static_cast<int32_t>(it - array.begin());
    }
    array.push_back(form);
    return static_cast<int32_t>(array.size()) - 1;
}

bool RemoveForm(TFormDynArray& array, TForm* form)
{
    // True when the form was in the list; a missing one leaves the list as it was.
    return std::erase(array, form) > 0;
}
