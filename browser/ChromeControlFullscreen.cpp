// The page's fullscreen mode: the browser thread hands each change to the
// main thread and waits; entering opens an undecorated form over the
// element's form whose control then is the element's drawing and input
// target, leaving (or destroying the element) releases that form.
#include "browser/ChromeControlFullscreen.h"

#include "base/debug/BaseDebug.h"
#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"

// Fullscreen page frames are drawn unchanged, without any frame part.
constexpr int32_t kFrameModeBufferOnly = 1;

class TChromeControl::TFullscreenModeChangeThreadEvent : public TChromeControl::TMainThreadSyncThreadEvent
{
    QS_CLASS(TFullscreenModeChangeThreadEvent, TMainThreadSyncThreadEvent)

    TFullscreenModeChangeThreadEvent(TChromeControl* control, bool fullscreen)
        : TMainThreadSyncThreadEvent(control), fullscreen_(fullscreen)
    {
    }
    void ExecuteInMainThread() override { Control()->SetFullscreen(fullscreen_); }

private:
    bool fullscreen_;
};

// ---------------------------------------------------------------- element

void TChromeControl::OnFullscreenModeChange(TBaseChromiumClient*, const TIntf<ICefBrowser>&, bool fullscreen)
{
    RunMainThreadSyncEvent(New<TFullscreenModeChangeThreadEvent>(this, fullscreen));
}

// Switches the state on the main thread and tolerates repeats: entering while a fullscreen form
// exists does nothing, and leaving without one skips the geometry update.
void TChromeControl::SetFullscreen(bool fullscreen)
{
    CheckMainThread();
    TForm* form = OwnerForm;
    if (form && form->IsShadowState()) {
        LogDebug(GlobalLogger.load(), u"Fullscreen supports only non shadow form", Utf8ToStr(ClassName()));
        return;
    }
    if (!fullscreen) {
        if (CloseFullscreenForm())
            UpdateBrowserGeometry(true);
        return;
    }
    {
        // Entering needs an owner form to take the position from. The leave branch above does not,
        // so a fullscreen form can still be closed after OwnerForm has become null.
        TCriticalSectionGuard guard(Lock.get());
        if (FullscreenForm || !form)
            return;
    }
    const TRect rect = form->GetWindowRect();
    TOwned<TFullscreenChromeForm> owned = New<TFullscreenChromeForm>(kDefaultSkinId, form);
    TFullscreenChromeForm* fullscreenForm = owned.get();
    fullscreenForm->SetWindowRect(TPoint{rect.Left, rect.Top}, TPoint{rect.Right, rect.Bottom}, true);
    fullscreenForm->Name = u"FullscreenForm_" + form->Name;

    // After release() no wrapper here frees the control; it was created with the fullscreen form
    // as its parent.
    auto* control = New<TFullscreenChromeControl>(fullscreenForm, kDefaultSkinId).release();
    control->Name = u"FullscreenControl_" + Name;
    // Bounds are relative to the fullscreen form, not the screen: a form 800 wide and 600 high
    // gives 0, 0, 800, 600 wherever it stands.
    control->SetBounds(TRect{0, 0, fullscreenForm->GetWidth(), fullscreenForm->GetHeight()});
    control->AnchorSides(fullscreenForm, 0, 0, 1, 1);
    fullscreenForm->FullscreenControl = control;
    // Set only after the bounds and anchors, because SetBounds calls the owner's
    // UpdateBrowserGeometry as soon as Owner is set. Until then the form is half built and not yet
    // stored in FullscreenForm.
    control->Owner = this;
    fullscreenForm->SetFocusedElement(control);
    {
        // Stored before the form is expanded, so geometry updates triggered by the expansion
        // already find FullscreenForm set.
        TCriticalSectionGuard guard(Lock.get());
        FullscreenForm = fullscreenForm;
    }
    // Shown, the form belongs to the application's forms pass.
    fullscreenForm->SetFormState(fsExpanded);
    // Ownership is given up only once the form is shown. If an earlier step throws, the wrapper
    // destroys the form, and its BeforeDestruction clears the element's pointer again.
    owned.release();
    UpdateBrowserGeometry(true);
    fullscreenForm->Activate();
}

// Returns whether there was a form to close. The pointer is swapped for null under the lock, so a
// repeated call gets null and releases nothing twice.
bool TChromeControl::CloseFullscreenForm()
{
    TFullscreenChromeForm* form = nullptr;
    {
        TCriticalSectionGuard guard(Lock.get());
        form = FullscreenForm;
        FullscreenForm = nullptr;
    }
    if (!form)
        return false;
    // The link is cut before the release, so events raised while the form goes away no longer
    // reach the element, and BeforeDestruction has no owner to lock or update.
    if (form->FullscreenControl)
        form->FullscreenControl->Owner = nullptr;
    form->Release();
    return true;
}

// ChromiumClient must already exist. The handlers hold a plain pointer to this element.
void TChromeControl::BindInputClientEvents()
{
    TBaseChromiumClient::TEvents& e = ChromiumClient->Events;
    e.OnCursorChange = {this, &TChromeControl::OnCursorChange};
    e.OnFullscreenModeChange = {this, &TChromeControl::OnFullscreenModeChange};
}

// ---------------------------------------------------------------- form and skin

void TChromeControl::TFullscreenChromeFormSkin::AfterConstruction()
{
    TFormSkin::AfterConstruction();
    // Set after the base construction so that it replaces whatever mode the base chose.
    FrameMode = kFrameModeBufferOnly;
}

TSkinClass TChromeControl::TFullscreenChromeForm::GetSkinClass()
{
    return TSkinClass::Of<TFullscreenChromeFormSkin>();
}

// Covers a form destroyed by some way other than CloseFullscreenForm: the element would otherwise
// keep a dangling FullscreenForm pointer.
void TChromeControl::TFullscreenChromeForm::BeforeDestruction()
{
    if (FullscreenControl) {
        if (TChromeControl* owner = FullscreenControl->Owner) {
            TCriticalSectionGuard guard(owner->Lock.get());
            // The comparison leaves the pointer alone if the element already refers to a different
            // fullscreen form.
            if (owner->FullscreenForm == this)
                owner->FullscreenForm = nullptr;
        }
        // Cleared before the base teardown, so the control's overrides stop forwarding to the
        // element while the form is taken apart.
        FullscreenControl->Owner = nullptr;
    }
    TForm::BeforeDestruction();
    FullscreenControl = nullptr;
}

// ---------------------------------------------------------------- control

void TChromeControl::TFullscreenChromeControl::AfterConstruction()
{
    TVisualElement::AfterConstruction();
    Cursor = crNoChange;
    // The owner's frames ask for repaints from browser threads.
    AnyThread = true;
}

TSkinClass TChromeControl::TFullscreenChromeControl::GetSkinClass()
{
    return TSkinClass::Of<TSkin>();
}

// The element paints in place of this control, not in addition to it. Without an owner the base
// drawing is used.
void TChromeControl::TFullscreenChromeControl::Draw()
{
    if (Owner)
        Owner->Draw();
    else
        TVisualElement::Draw();
}

// As in the other input overrides, the base runs first and the owner then gets the same arguments.
// The point is passed on unconverted, so the element receives coordinates of this control.
void TChromeControl::TFullscreenChromeControl::MouseMove(const TPoint& point, TMouseButton buttons)
{
    TVisualElement::MouseMove(point, buttons);
    if (Owner)
        Owner->MouseMove(point, buttons);
}

void TChromeControl::TFullscreenChromeControl::MouseWheel(const TPoint& point, bool horizontal, int32_t delta)
{
    TVisualElement::MouseWheel(point, horizontal, delta);
    if (Owner)
        Owner->MouseWheel(point, horizontal, delta);
}

void TChromeControl::TFullscreenChromeControl::MouseUp(const TPoint& point, TMouseButton button)
{
    TVisualElement::MouseUp(point, button);
    if (Owner)
        Owner->MouseUp(point, button);
}

void TChromeControl::TFullscreenChromeControl::MouseDown(const TPoint& point, TMouseButton button,
                                                         bool doubleClick)
{
    TVisualElement::MouseDown(point, button, doubleClick);
    if (Owner)
        Owner->MouseDown(point, button, doubleClick);
}

bool TChromeControl::TFullscreenChromeControl::KeyDown(TKeyCommand command)
{
    const bool handled = TVisualElement::KeyDown(command);
    // The owner is called before the result is combined, so it sees the key even when the base has
    // handled it. If the base returns true and the owner false, the result is still true.
    if (Owner)
        return Owner->KeyDown(command) || handled;
    return handled;
}

void TChromeControl::TFullscreenChromeControl::KeyEvent(GdkEventKey* event)
{
    TVisualElement::KeyEvent(event);
    if (Owner)
        Owner->KeyEvent(event);
}

void TChromeControl::TFullscreenChromeControl::FocusChanged()
{
    TVisualElement::FocusChanged();
    if (Owner)
        Owner->FocusChanged();
}

void TChromeControl::TFullscreenChromeControl::HoverChanged()
{
    TVisualElement::HoverChanged();
    if (Owner)
        Owner->HoverChanged();
}

void TChromeControl::TFullscreenChromeControl::Tick()
{
    TVisualElement::Tick();
    if (Owner)
        Owner->Tick();
}

void TChromeControl::TFullscreenChromeControl::VisibleChanged()
{
    TVisualElement::VisibleChanged();
    if (Owner)
        Owner->VisibleChanged();
}

bool TChromeControl::TFullscreenChromeControl::ReleasesFocusOnOutsideClick()
{
    // Unlike the event overrides, these queries take the owner's answer alone and ask the base
    // only when there is no owner.
    return Owner ? Owner->ReleasesFocusOnOutsideClick() : TVisualElement::ReleasesFocusOnOutsideClick();
}

bool TChromeControl::TFullscreenChromeControl::IsMirrored()
{
    return Owner ? Owner->IsMirrored() : TVisualElement::IsMirrored();
}

bool TChromeControl::TFullscreenChromeControl::IsTabStop()
{
    // Asks whether the element is enabled, not whether it is itself a tab stop.
    return Owner ? Owner->GetEnabled() : TVisualElement::IsTabStop();
}

void TChromeControl::TFullscreenChromeControl::ChangeScale(int32_t oldDpi)
{
    TVisualElement::ChangeScale(oldDpi);
    // The base has applied the new scale by now, so the update works with current values. Scale
    // and bounds changes pass true, while a mere move of the form passes false.
    if (Owner)
        Owner->UpdateBrowserGeometry(true);
}

void TChromeControl::TFullscreenChromeControl::SetBounds(const TRect& rect)
{
    TVisualElement::SetBounds(rect);
    if (Owner)
        Owner->UpdateBrowserGeometry(true);
}

void TChromeControl::TFullscreenChromeControl::FormMoved()
{
    TVisualElement::FormMoved();
    if (Owner)
        Owner->UpdateBrowserGeometry(false);
}
