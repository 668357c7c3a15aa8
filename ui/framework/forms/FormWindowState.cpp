// The state of a form window: changing it, the GTK window following it, the
// window manager's state changes, activation, closing and releasing.
#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"

#include <gtk/gtk.h>

namespace {

// Holds a form in use and sets its applying flag for a scope.
class TApplyScope
{
public:
    // The flag stops ApplyFormState from re-entering itself for this form.
    explicit TApplyScope(TForm* form) : form_(form), inUse_(form) { form_->ApplyingState = true; }
    // The destructor body runs before inUse_ is destroyed, so the flag is cleared while the form
    // is still held.
    ~TApplyScope() { form_->ApplyingState = false; }
    TApplyScope(const TApplyScope&) = delete;
    TApplyScope& operator=(const TApplyScope&) = delete;

private:
    TForm* form_;
    TFormInUse inUse_;
};

// An undo of a window-manager change the form does not allow; one-shot.
struct TPendingUndo
{
    static gboolean Unmaximize(gpointer data)
    {
        auto* form = static_cast<TForm*>(data);
        form->ClearPendingUnmaximize();
        if (form->Window)
            gtk_window_unmaximize(form->Window);
        return G_SOURCE_REMOVE;
    }

    static gboolean Deiconify(gpointer data)
    {
        auto* form = static_cast<TForm*>(data);
        form->ClearPendingDeiconify();
        if (form->Window)
            gtk_window_deiconify(form->Window);
        return G_SOURCE_REMOVE;
    }
};

} // namespace

// Stores the new state first, then tells the child forms, then lets ApplyFormState bring the
// window in line. An unchanged state returns at once, which also ends the echo when GTK reports
// back a change made here.
void TForm::SetFormState(TFormState state)
{
    if (state == FormState)
        return;
    const TFormState old = FormState;
    const bool leftShadow = IsShadowFormState(old) && !IsShadowFormState(state);
    // The dpi is saved only on entry from outside the shadow states; moving between two shadow
    // states keeps the first value. A form that enters at 96 and is scaled to 144 there goes back
    // to 96 on leaving.
    if (!IsShadowFormState(old) && IsShadowFormState(state))
        SavedDpi = Dpi;
    // Only fsVisible and fsExpanded are remembered. Going from fsExpanded to fsMinimized and then
    // fsHidden leaves fsExpanded here, so Activate brings the form back maximized.
    if ((state == fsHidden || state == fsMinimized) && (old == fsVisible || old == fsExpanded))
        RestoreState = old;
    FormState = state;
    // The hint of one of its elements goes with the window.
    if ((state == fsHidden || state == fsMinimized) && Application && Application->HintedElement &&
        Application->HintedElement->OwnerForm == this)
        Application->HideHint(false);
    // The size is read again on each pass, so a child list changed by a callback is not walked
    // through a stale iterator.
    for (size_t i = 0; i < ChildForms.size(); ++i)
        ChildForms[i]->ParentStateChanged();
    ApplyFormState();
    // Done last, after the window has followed the new state.
    if (leftShadow)
        ApplyDPI(SavedDpi, false);
}

void TForm::ApplyFormState()
{
    // A nested SetFormState still stores its state and tells the children, but does not start a
    // second window sync inside the first.
    if (ApplyingState)
        return;
    TApplyScope scope(this);
    SyncWindowState();
    FormStateApplied();
}

// Makes the GTK window match FormState: hide it, or show it first and then iconify, maximize or
// restore it. Without a window there is nothing to do.
void TForm::SyncWindowState()
{
    if (!Window)
        return;
    GtkWidget* widget = GTK_WIDGET(Window);
    if (FormState == fsHidden) {
        Visible = false;
        gtk_widget_hide(widget);
        return;
    }
    SetVisible(true);
    if (!gtk_widget_get_visible(widget)) {
        const uint32_t flags = GetWindowFlags();
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        // gtk_window_present asks for the focus, so wfNoActivate and wfLowered windows use a plain
        // gtk_widget_show instead. The GdkWindow is nil until the widget is realized, hence the
        // tests before raising or lowering.
        if (flags & wfNoActivate) {
            if (gdkWindow)
                gdk_window_raise(gdkWindow);
            gtk_widget_show(widget);
        } else if (flags & wfLowered) {
            if (gdkWindow)
                gdk_window_lower(gdkWindow);
            gtk_widget_show(widget);
        } else {
            if (gdkWindow)
                gdk_window_raise(gdkWindow);
            gtk_window_present(Window);
        }
    }
    if (FormState == fsMinimized)
        gtk_window_iconify(Window);
    else if (FormState == fsExpanded) {
        if (GetWindowFlags() & wfFullscreen)
            gtk_window_fullscreen(Window);
        else
            gtk_window_maximize(Window);
    } else if (FormState == fsVisible) {
        GdkWindow* gdkWindow = gtk_widget_get_window(widget);
        if (!gdkWindow) {
            LogError(GlobalLogger.load(), u"gtk_widget_get_window returns nil", U(ClassName()));
            return;
        }
        // fsVisible has to undo whatever the window manager last did, so the actual window state
        // is read instead of being derived from the old FormState.
        const GdkWindowState state = gdk_window_get_state(gdkWindow);
        if (state & GDK_WINDOW_STATE_ICONIFIED)
            gtk_window_deiconify(Window);
        else if (state & GDK_WINDOW_STATE_MAXIMIZED)
            gtk_window_unmaximize(Window);
        else if (state & GDK_WINDOW_STATE_FULLSCREEN)
            gtk_window_unfullscreen(Window);
        else
            gtk_widget_show(widget);
    }
}

void TForm::ShowNormal()
{
    SetFormState(OwnerIsShadow() ? fsShadowActVisible : fsVisible);
}

// Takes over a state change reported by the window manager. Returns true when the form's flags
// forbid the change, leaving FormState and Active as they were, and false once the state has been
// adopted.
bool TForm::HandleWindowState(uint32_t changedMask, uint32_t newState)
{
    TFormInUse inUse(this);
    const uint32_t flags = GetWindowFlags();
    bool focused = false;
    TFormState state = fsHidden;
    if (Window && gtk_widget_get_visible(GTK_WIDGET(Window))) {
        // Iconified is tested before the others because a maximized window can be iconified too;
        // it then counts as fsMinimized, and RestoreState keeps fsExpanded.
        if (newState & GDK_WINDOW_STATE_ICONIFIED) {
            if ((flags & wfMinimizable) == 0) {
                // The undo waits for an idle callback, so it runs after the current event is
                // handled. It is queued only when this very bit changed and no undo is waiting, so
                // repeated events do not pile up callbacks.
                if ((changedMask & GDK_WINDOW_STATE_ICONIFIED) && pendingDeiconify_ == 0)
                    pendingDeiconify_ = g_idle_add(&TPendingUndo::Deiconify, this);
                return true;
            }
            state = fsMinimized;
        } else if ((flags & wfFullscreen) && (newState & GDK_WINDOW_STATE_FULLSCREEN))
            state = fsExpanded;
        else if ((newState & GDK_WINDOW_STATE_MAXIMIZED) == 0)
            state = fsVisible;
        else if (flags & wfMaximizable)
            state = fsExpanded;
        else {
            if ((changedMask & GDK_WINDOW_STATE_MAXIMIZED) && pendingUnmaximize_ == 0)
                pendingUnmaximize_ = g_idle_add(&TPendingUndo::Unmaximize, this);
            return true;
        }
        focused = (newState & GDK_WINDOW_STATE_FOCUSED) != 0;
    }
    SetFormState(state);
    if (Active != focused)
        SetActive(focused);
    return false;
}

// Repaints even when the flag is unchanged. Active is stored before the children are told because
// their handlers read it: a hint form closes itself when it finds its owner inactive.
void TForm::SetActive(bool active)
{
    Invalidate();
    if (active == Active)
        return;
    Active = active;
    if (!active)
        SetHoveredElement(nullptr);
    for (size_t i = 0; i < ChildForms.size(); ++i)
        ChildForms[i]->ParentActiveChanged();
    ActiveChanged();
    if (Application)
        Application->FormActiveChanged(this);
}

bool TForm::IsModalForm()
{
    return Application && Application->IsModalForm(this);
}

void TForm::Close(int32_t modalResult)
{
    CheckMainThreadStatic();
    // The handler runs while ModalResult still has its earlier value. A result of 0 is stored but
    // leaves the form open.
    if (OnClose)
        OnClose(this, modalResult);
    ModalResult = modalResult;
    if (modalResult != 0)
        Release();
}

void TForm::HandleCloseRequest()
{
    // Only an open modal or lock form without a result goes through Close, and so through OnClose;
    // other forms are released directly.
    if ((!IsModalForm() && !IsLockForm()) || Closed || ModalResult != 0) {
        Release();
        return;
    }
    Close(1);
}

void TForm::Release()
{
    CheckMainThreadStatic();
    if (!InExecuteModal && Application)
        Application->EndModal(this);
    ReleaseLock();
    // Releasing the main form ends the application instead of marking the form closed.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    MarkClosed();
}

// Gives the parent back its input lock. A form that is itself still locked by another keeps its
// hold on the parent until that lock goes.
void TForm::ReleaseLock()
{
    if (!ParentForm || LockForm)
        return;
    if (ParentForm->LockForm != this)
        return;
    TForm* parent = ParentForm;
    parent->LockForm = nullptr;
    parent->Invalidate();
    // A parent closed while it was locked could not release its own lock then, so the release
    // continues up the chain here. An open parent takes over the activation if this form had it.
    if (parent->Closed)
        parent->ReleaseLock();
    else if (Active)
        parent->SetActive(true);
}

void TForm::ReleaseAndNil(TForm*& form)
{
    TForm* held = form;
    // Cleared before Release, so code run by the release no longer finds the form through this
    // pointer.
    form = nullptr;
    if (held)
        held->Release();
}

void TForm::Activate()
{
    // A shadow form only takes the active flag, and with wfNoActivate not even that; its window
    // and FormState are left alone.
    if (IsShadow()) {
        if ((GetWindowFlags() & wfNoActivate) == 0)
            SetActive(true);
        return;
    }
    BringWindowToFront();
    if (FormState == fsHidden || FormState == fsMinimized)
        SetFormState(RestoreState);
}

void TForm::BringWindowToFront()
{
    if (!Window)
        return;
    TFormInUse inUse(this);
    gtk_window_present(Window);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(Window))) {
        gdk_window_raise(gdkWindow);
        // The timestamp 0 is GDK_CURRENT_TIME.
        gdk_window_focus(gdkWindow, 0);
    }
}
