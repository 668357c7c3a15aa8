/*
 * Drives a GTK desktop program through one application object: it sets up the toolkit, keeps the
 * list of forms and the stack of modal ones, runs the main loop and does periodic work. The
 * constructor makes little more than the timer pools and the event queue; AfterConstruction brings
 * up GTK, skins, cursors and the tick timer, and BeforeDestruction takes these down in a fixed
 * order. Timer expiry and message processing both end in Tick, which refreshes monitors, frees
 * closed forms and shows or hides hints. A dying form must pass through FormDestroyed, which
 * removes it from the list, the modal stack and the hint state.
 */
#include "ui/framework/app/Application.h"

#include "base/containers/Lists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "base/time/ProcessClock.h"
#include "ui/framework/app/CallbackGuard.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/Monitors.h"
#include "ui/framework/forms/Form.h"
#include "ui/framework/forms/FormScaling.h"
#include "ui/framework/popups/HintForm.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

// Set by the constructor and cleared by the destructor and by FinalizeApplication. Signal handlers
// and queued events can run outside that span, so they test it for null before use.
TApplication* Application = nullptr;

namespace {

// The application CreateApplication made, until FinalizeApplication.
TOwned<TApplication> KeptApplication;

// GTK calls this from C code, which a C++ exception must not unwind through, so the body runs
// inside GuardCallback. It just invalidates the monitor data; the next Tick reads the new layout.
void OnMonitorsChanged(GdkScreen*, gpointer)
{
    GuardCallback([] {
        if (Application)
            Application->InvalidateMonitors();
    });
}

} // namespace

TApplication::TApplication()
{
    CreateTimerPools();
    runState_ = rsCreated;
    threadEvents_ = New<TThreadEventManager>();
    // Published before AfterConstruction runs, so code called during the rest of the set-up can
    // already reach the application through the global.
    Application = this;
    LogDebug(GlobalLogger, u"Application start", kApplicationLogTag);
    launchName_ = GetExeFileName();
}

TApplication::~TApplication()
{
    // ReleaseGtk also runs in BeforeDestruction. A second call finds the handler id 0 and gtkApp_
    // null and does nothing.
    ReleaseGtk();
    if (Application == this)
        Application = nullptr;
}

void TApplication::AfterConstruction()
{
    TObject::AfterConstruction();
    // Must precede the DPI step below, since InitGtk is what fills screenDpi_.
    InitGtk();
    if (screenDpi_ > 0) {
        // AdjustDPI works on a copy, so screenDpi_ changes only once the result has been limited.
        // A result below BaseDpi is stored as 0, the same value ReadScreenDpi stores when there is
        // no usable resolution.
        int32_t dpi = screenDpi_;
        AdjustDPI(dpi, BaseDpi, GetMonitorArea(TPoint{0, 0}, 1, 0));
        // A desktop that reports an absurd resolution gets the largest
        // DPI a form takes.
        screenDpi_ = dpi < BaseDpi ? 0 : std::min(dpi, kMaxFormDpi);
    }
    LogDebug(GlobalLogger, u"Launch name: " + launchName_, kApplicationLogTag);
    BeforeCreateSkinLibrary();
    CreateSkinLibrary(GetSkinLibraryClass(), GetCustomSkinPath());
    cursors_.CreateCursors();
    UpdateTime();
    creationTime_ = ProcessClockMs();
    popupMenus_ = New<TList>();
    Forms.clear();
    // The first clock-jump check compares against now.
    tickTiming_.CheckClockJump(ReadWallClockMs());
    tickTimer_ = New<TTimer>(static_cast<uint32_t>(kTickInterval));
    tickTimer_->SetSlack(static_cast<uint32_t>(kTickSlack));
    tickTimer_->SetEnabled(true);
    tickTimer_->SetOnTimer(TTimerEvent(this, &TApplication::TickTimerEvent));
}

void TApplication::InitGtk()
{
    InitGdkBackend();
    // Checked before the GTK application is made: registering it starts
    // GTK's own set-up, which ends the process when there is no display.
    screen_ = gdk_screen_get_default();
    if (!screen_)
        throw Exception("Unable to get screen");
    // The process id keeps the ids of concurrently running programs apart: process 4321 registers
    // as "org.qd.pid4321".
    applicationId_ = "org.qd.pid" + std::to_string(::getpid());
    gtkApp_ = gtk_application_new(applicationId_.c_str(), G_APPLICATION_NON_UNIQUE);
    if (!gtkApp_)
        throw Exception("Unable to create application");
    GError* error = nullptr;
    // A failed registration is logged and start-up goes on, unlike a missing screen or display,
    // which throws. ReleaseGtk therefore asks whether the application is registered before it runs
    // it.
    if (!g_application_register(G_APPLICATION(gtkApp_), nullptr, &error)) {
        LogError(GlobalLogger, u"Unable to register application: " + Utf8ToStr(error ? error->message : ""),
                 kApplicationLogTag);
        if (error)
            g_error_free(error);
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        throw Exception("Unable to get display");
    keymapCodes_ = ReadKeymapCodes(gdk_keymap_get_for_display(display));
    // The id is kept because the screen belongs to GDK and can outlive this object; ReleaseGtk
    // needs it to disconnect the handler.
    monitorsChangedHandler_ =
        g_signal_connect(screen_, "monitors-changed", G_CALLBACK(OnMonitorsChanged), nullptr);
    UpdateMonitors();
    if (UsesScreenResolution())
        ReadScreenDpi();
}

void TApplication::ReadScreenDpi()
{
    // GDK returns a negative value when no resolution is set, which becomes 0 here. Otherwise the
    // value is rounded to the nearest integer, so 95.6 gives 96.
    const double resolution = gdk_screen_get_resolution(screen_);
    screenDpi_ = resolution > 0 ? static_cast<int32_t>(std::lround(resolution)) : 0;
}

// Safe to repeat: the handler id and gtkApp_ are reset once released. Forms must be gone by then,
// because FormDestroyed skips removing a window from the GTK application when gtkApp_ is null.
void TApplication::ReleaseGtk() noexcept
{
    if (monitorsChangedHandler_ != 0 && screen_)
        g_signal_handler_disconnect(screen_, monitorsChangedHandler_);
    monitorsChangedHandler_ = 0;
    if (gtkApp_) {
        // The program runs its own loop, so the GTK application is run only
        // now, to end it: its activation quits at once (whatever holds it),
        // and the run's end is what lets go of its session state and of the
        // id it exported on the session bus. Without it the object outlives
        // this one and the id stays taken for a later application of the
        // process.
        if (g_application_get_is_registered(G_APPLICATION(gtkApp_))) {
            const gulong quit =
                g_signal_connect(gtkApp_, "activate", G_CALLBACK(g_application_quit), nullptr);
            g_application_run(G_APPLICATION(gtkApp_), 0, nullptr);
            g_signal_handler_disconnect(gtkApp_, quit);
        }
        // Drops the reference that gtk_application_new returned.
        g_object_unref(gtkApp_);
    }
    gtkApp_ = nullptr;
}

void TApplication::BeforeDestruction()
{
    // Popping the modal levels first gives back their InUseCount and leaves FormDestroyed no
    // out-of-order modal form to report when the forms are freed next.
    while (modalTop_)
        PopModal();
    DestroyAllForms();
    FreeAndNil(tickTimer_);
    FreePopupMenus();
    FreeAndNil(popupMenus_);
    BeforeDestroy();
    ReleaseGtk();
    FreeAndNil(threadEvents_);
    LogDebug(GlobalLogger, u"Application Finish", kApplicationLogTag);
    runState_ = rsDestroyed;
    TObject::BeforeDestruction();
}

TForm* TApplication::GetModalForm()
{
    // Null has two meanings: the stack is empty, or the top level has no form, either because null
    // was pushed or because its form was destroyed out of order.
    return modalTop_ ? modalTop_->Form : nullptr;
}

void TApplication::Tick(bool forced)
{
    UpdateTime();
    if (!monitorsValid_)
        UpdateMonitors();
    // The clock and monitors above are refreshed on every call, while the form and hint work is
    // handed to tickTiming_ together with the forced flag.
    tickTiming_.Tick(forced, [this] {
        BeforeTick();
        FormsPass();
        if (TimeSince(HoverStartTime, GetHintDelay()))
            ShowHint();
        // Passing true keeps HintedElement, so a hint that times out does not forget which element
        // it belonged to.
        if (TimeSince(HintShownTime, HintHideTime))
            HideHint(true);
    });
}

bool TApplication::OpenUrlNow(const UnicodeString& url)
{
    // The leading :: is needed because this method hides the free function of the same name.
    return ::OpenUrlNow(url, U(ClassName()));
}

UnicodeString TApplication::GetLocalizedText(int32_t)
{
    return {};
}

// Runs while the form is still readable, since its window, name and counters are used below.
// Afterwards no list, modal level or hint pointer held here may refer to it.
void TApplication::FormDestroyed(TForm* form)
{
    if (!form)
        return;
    if (HintForm && static_cast<void*>(HintForm) == static_cast<void*>(form))
        HintForm = nullptr;
    if (form->Window && gtkApp_)
        gtk_application_remove_window(gtkApp_, form->Window);
    std::erase(Forms, form);
    // Losing the main form ends the program: Terminate quits the loop if it is running and makes a
    // later Run return at once.
    if (form == mainForm_) {
        mainForm_ = nullptr;
        Terminate();
    }
    // Handles the normal case, the form on top of the stack. If IsModalForm is still true
    // afterwards, the form sits at a deeper level: with A above B, destroying A pops its level,
    // while destroying B reaches the report below.
    EndModal(form);
    form->ReleaseLock();
    if (IsModalForm(form)) {
        // A modal form destroyed out of order: report the stack, then forget
        // the form in every level that holds it (the levels stay).
        UnicodeString text = u"Wrong modal form destruction:";
        for (TModalFormStackItem* item = modalTop_.get(); item; item = item->Next.get()) {
            if (!item->Form)
                continue;
            text += u" " + U(item->Form->ClassName()) + u"[" + item->Form->Name + u"]";
            if (item->Form == form)
                text += u"*";
        }
        // Thrown only to be caught here, so the wrong order is logged with a real exception and
        // the destruction carries on.
        try {
            throw Exception(text);
        } catch (const Exception& e) {
            LogException(GlobalLogger.load(), &e, U(ClassName()));
        }
        for (TModalFormStackItem* item = modalTop_.get(); item; item = item->Next.get())
            if (item->Form == form) {
                item->Form = nullptr;
                // Balances the increment made by PushModal. PopModal will later find a null form
                // in this level and leave the counter alone.
                --form->InUseCount;
            }
    }
    // The element belongs to the dying form, so false is passed to clear HintedElement before it
    // can dangle.
    if (HintedElement && HintedElement->OwnerForm == form)
        HideHint(false);
}

void TApplication::SetIconImage(TIconImage* icon)
{
    iconImage_ = icon;
    for (TForm* form : Forms)
        form->ApplyIcon();
}

// Adding a form twice has no effect. New forms go to the back, and the reverse walks elsewhere
// rely on that to visit the newest first. A form without a window is listed but not given to GTK.
void TApplication::AddForm(TForm* form)
{
    if (std::find(Forms.begin(), Forms.end(), form) != Forms.end())
        return;
    Forms.push_back(form);
    if (gtkApp_ && form->Window)
        gtk_application_add_window(gtkApp_, form->Window);
}

// A null form is allowed and makes a level without a form. A form may be on the stack once; while
// it is there, its raised InUseCount keeps FormsPass from freeing it.
void TApplication::PushModal(TForm* form)
{
    if (form && IsModalForm(form))
        throw Exception(u"Form is already modal: " + U(form->ClassName()));
    if (form)
        ++form->InUseCount;
    TOwned<TModalFormStackItem> item = New<TModalFormStackItem>();
    item->Form = form;
    item->Next = std::move(modalTop_);
    modalTop_ = std::move(item);
}

void TApplication::PopModal()
{
    if (!modalTop_)
        return;
    // The removed level is held in a local while the level below it moves up, because that lower
    // level is owned by the removed one's Next.
    TOwned<TModalFormStackItem> item = std::move(modalTop_);
    modalTop_ = std::move(item->Next);
    if (item->Form)
        --item->Form->InUseCount;
}

void TApplication::EndModal(TForm* form)
{
    // Pops only when the form is on top, so a form deeper in the stack stays modal. A null
    // argument pops a top level that has no form.
    if (modalTop_ && GetModalForm() == form)
        PopModal();
}

void TApplication::BeginModal(TForm* form)
{
    // Null means ending the current modal state rather than starting one. A top level without a
    // form is left in place.
    if (!form) {
        if (GetModalForm())
            PopModal();
        return;
    }
    if (form->IsShadow())
        throw Exception("Shadow form must no use modal mode");
    BeforeShowModal(form, true);
    PushModal(form);
    form->Activate();
}

bool TApplication::IsModalForm(TForm* form) const
{
    for (TModalFormStackItem* item = modalTop_.get(); item; item = item->Next.get())
        if (item->Form == form)
            return true;
    return false;
}

void TApplication::DestroyAllForms()
{
    LogDebug(GlobalLogger,
             u"Forms count before DestroyAllForms = " + IntToStr(static_cast<int32_t>(Forms.size())),
             kApplicationLogTag);
    // The loop ends only because Free leads to FormDestroyed, which shortens the list. Taking the
    // last entry again on each turn copes with a form that removes its child forms too.
    while (!Forms.empty()) {
        TForm* form = Forms.back();
        form->Destroying = true;
        // The form leaves the list in FormDestroyed (with its child forms).
        Free(form);
    }
}

void TApplication::AdjustDPI(int32_t&, int32_t, const TRect&) {}

UnicodeString TApplication::GetAutostartName()
{
    return GetProductName();
}

UnicodeString TApplication::GetAutostartCommand()
{
    // The quotes keep a path with spaces together as one argument.
    return u"\"" + launchName_ + u"\"";
}

bool TApplication::SetAutostart(bool)
{
    // This platform registers no autostart entry.
    GetAutostartName();
    GetAutostartCommand();
    LogDebug(GlobalLogger, u"TODO:LINUX sapplication at line: 4086", kApplicationLogTag);
    return false;
}

bool TApplication::ProcessCommand(const UnicodeString&, int32_t)
{
    return false;
}

// Goes from newest to oldest. With three forms the indexes are 2, 1, 0; if handling 2 leaves a
// single form in the list, index 1 is out of range and skipped, and 0 is still visited.
void TApplication::FormsPass()
{
    // Forms may disappear during the pass: the index is checked each step.
    for (size_t i = Forms.size(); i-- > 0;) {
        if (i >= Forms.size())
            continue;
        TForm* form = Forms[i];
        if (form->Destroying)
            continue;
        if (!form->Closed) {
            form->TickEffects();
            continue;
        }
        // A closed form must leave the top of the modal stack first, or its own modal level would
        // keep InUseCount above zero. If it is still in use or locked, it waits for a later pass.
        EndModal(form);
        if (form->InUseCount > 0 || form->LockForm)
            continue;
        // When the application is no longer alive the form is just hidden, and freeing it is left
        // to DestroyAllForms.
        if (IsAlive()) {
            form->Destroying = true;
            Free(form);
        } else {
            form->SetFormState(fsHidden);
        }
    }
}

void TApplication::Run()
{
    if (terminated_) {
        LogMessage(GlobalLogger, u"Already terminated", kApplicationLogTag);
        return;
    }
    UpdateTime();
    runStartTime_ = ProcessClockMs();
    mainLoop_ = g_main_loop_new(nullptr, FALSE);
    if (!mainLoop_) {
        LogError(GlobalLogger, u"Unable to g_main_loop_new", kApplicationLogTag);
        return;
    }
    {
        // The inner block ends the scope before the loop it was given is unreferenced.
        TCallbackLoopScope scope(mainLoop_);
        // A callback may have failed before the loop started.
        if (!HasCallbackException())
            g_main_loop_run(mainLoop_);
    }
    g_main_loop_unref(mainLoop_);
    mainLoop_ = nullptr;
    // Rethrown last, so the loop is already released and mainLoop_ is null when the exception
    // leaves.
    RethrowCallbackException();
}

void TApplication::Terminate()
{
    if (terminated_)
        return;
    // Set even when no loop exists yet, so a Terminate during start-up is honoured by Run.
    terminated_ = true;
    if (mainLoop_)
        g_main_loop_quit(mainLoop_);
}

// Handles at most one round of events, then ticks. A blocking call returns true; a non-blocking
// one returns false when nothing was pending. The tick can free closed forms, so a caller that
// still needs one must hold it through InUseCount or LockForm.
bool TApplication::ProcessMessages(bool block)
{
    bool result = true;
    if (block)
        g_main_context_iteration(nullptr, TRUE);
    else if (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
    else
        result = false;
    RethrowCallbackException();
    Tick(false);
    return result;
}

// Zero or less for timeLimitMs means no time limit, and zero for maxCount means no count limit.
// Both are tested after a message, so one is processed in any case. A false result means
// ProcessMessage found nothing more; true means a limit or Terminate stopped the loop.
bool TApplication::ProcessPendingMessages(int64_t timeLimitMs, int32_t maxCount)
{
    int64_t start = 0;
    if (timeLimitMs > 0) {
        UpdateTime();
        start = ProcessClockMs();
    }
    int32_t count = 0;
    bool result;
    for (;;) {
        result = ProcessMessage();
        if (!result || terminated_)
            break;
        ++count;
        if (timeLimitMs > 0 && ProcessClockMs() - start >= timeLimitMs)
            break;
        // At most maxCount + 1 events, as callers expect.
        if (maxCount != 0 && count > maxCount)
            break;
    }
    return result;
}

void TApplication::TickTimerExpired()
{
    Tick(false);
    if (const std::optional<int64_t> jump = tickTiming_.CheckClockJump(ReadWallClockMs()))
        ClockJumped(*jump);
}

void TApplication::UpdateTime()
{
    UpdateProcessClock();
}

void TApplication::ProcessThreadEvents()
{
    // The queue is gone once BeforeDestruction has freed it.
    if (threadEvents_)
        threadEvents_->ProcessEvents();
}

// With post set, true means the URL was queued, not that it opened. The queued event calls back
// with post false, so it cannot queue itself again.
bool TApplication::OpenUrl(const UnicodeString& url, bool post)
{
    if (post && HasThreadEventManager()) {
        threadEvents_->Post(New<TOpenUnicodeUrlEvent>(url));
        return true;
    }
    return OpenUrlNow(url);
}

void TApplication::UpdateMonitors()
{
    if (inMonitorsUpdate_)
        return;
    inMonitorsUpdate_ = true;
    // Resets the flags on every way out, exceptions included. A failed query still counts as
    // valid, so Tick does not repeat it until the monitors are invalidated again.
    struct TFinish
    {
        TApplication& App;
        ~TFinish()
        {
            App.monitorsValid_ = true;
            App.inMonitorsUpdate_ = false;
        }
    };
    {
        TFinish finish{*this};
        TMonitorSource& source = GetMonitorSource();
        const std::vector<TMonitorInfo> monitors = source.GetMonitors();
        const int32_t primary = source.PrimaryMonitor();
        // An index outside the list, such as -1, gives empty rectangles instead of stale ones.
        if (primary >= 0 && primary < static_cast<int32_t>(monitors.size())) {
            primaryWorkArea_ = monitors[static_cast<size_t>(primary)].WorkArea;
            primaryGeometry_ = monitors[static_cast<size_t>(primary)].Geometry;
        } else {
            primaryWorkArea_ = TRect{};
            primaryGeometry_ = TRect{};
        }
    }
    // The open forms come back into the work areas of their monitors.
    const std::vector<TForm*> forms = Forms;
    // Walks a copy because placing a form may change Forms. The search compares pointers alone, so
    // a form that has gone since is skipped without being touched.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        TForm* form = *it;
        if (std::find(Forms.begin(), Forms.end(), form) == Forms.end())
            continue;
        if (!form->Closed && !form->IsShadow())
            form->PlaceDefault();
    }
}

TPoint TApplication::GetPointerPosition(bool shadowForm) const
{
    // Shadow forms use a stored position instead of the real pointer. Without a display, seat or
    // pointer the default point is returned.
    if (shadowForm)
        return ShadowPointerPosition;
    TPoint result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return result;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return result;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    result.X = x;
    result.Y = y;
    return result;
}

std::vector<GdkWindow*> TApplication::CursorWindows() const
{
    // Every open form with a realized window, newest first.
    std::vector<GdkWindow*> windows;
    for (auto it = Forms.rbegin(); it != Forms.rend(); ++it) {
        TForm* form = *it;
        if (form->Closed || !form->Window)
            continue;
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window)))
            windows.push_back(window);
    }
    return windows;
}

void TApplication::SetCursorShape(TCursor cursor)
{
    cursorShape_.SetCursorShape(cursor, cursors_, CursorWindows());
}

void TApplication::ApplyCursor()
{
    cursorShape_.ApplyCursor(cursors_, CursorWindows());
}

bool TApplication::SelectCursor(unsigned long xCursorId, TCursor defaultCursor) const
{
    return cursors_.SelectCursor(xCursorId, defaultCursor);
}

TKeyCommand TApplication::TranslateKey(uint32_t keyValue, uint16_t hardwareKeycode, TShiftState shift,
                                       bool& typesCharacter) const
{
    return ::TranslateKey(keyValue, hardwareKeycode, shift, typesCharacter, keymapCodes_);
}

void TApplication::RestartHoverTimer()
{
    HoverStartTime = ProcessClockMs();
}

void TApplication::ShowHint()
{
    if (!HintedElement) {
        HideHintIfShown();
        return;
    }
    TVisualElement* element = HintedElement;
    // The hint comes from the nearest ancestor that has one, starting with the element itself: an
    // icon without a hint inside a button with one shows the button's.
    while (element && !element->HasHint())
        element = element->Parent;
    TForm* form = HintedElement->OwnerForm;
    // A minimized or hidden window shows no hint: the pointer may still rest
    // where its element was.
    if (!element || !form || form->FormState == fsMinimized || form->FormState == fsHidden) {
        HideHintIfShown();
        return;
    }
    const TPoint pointer = GetPointerPosition(form->IsShadowState());
    // Returns without touching HoverStartTime, so a later tick can try again once the child form
    // no longer covers the pointer.
    if (form->ChildFormsCover(pointer))
        return;
    // A hint form serves one element of one parent form. When either differs, the old one is
    // hidden, marked closed and let go here, not freed.
    if (HintForm && (HintForm->ParentForm != form || HintForm->HintElement != element)) {
        HintForm->SetFormState(fsHidden);
        HintForm->MarkClosed();
        HintForm = nullptr;
    }
    if (!HintForm)
        HintForm = element->CreateHintForm(form);
    if (HintForm && HintForm->ShowForElement(element, pointer)) {
        // Ends the hover wait and starts the period after which Tick hides the hint.
        HoverStartTime = 0;
        HintShownTime = ProcessClockMs();
    } else {
        HideHintIfShown();
    }
}

void TApplication::HideHint(bool keepElement)
{
    HintShownTime = 0;
    if (!keepElement)
        HintedElement = nullptr;
    if (!HintForm)
        return;
    // The hint form is kept, so ShowHint can use it again for the same element.
    HintForm->Hide();
    if (HintForm->GetWidth() > 0)
        HintForm->SetBounds(TRect{});
}

void TApplication::HideHintIfShown()
{
    // Since this passes false, hiding a visible hint also forgets HintedElement; with no visible
    // hint, the element is kept.
    if (HintForm && HintForm->Visible)
        HideHint(false);
}

void KeepApplication(TOwned<TApplication> application)
{
    KeptApplication = std::move(application);
}

void FinalizeApplication()
{
    std::exception_ptr error;
    if (KeptApplication) {
        KeptApplication->SetRunState(TApplication::rsFinalizing);
        // Stops the tick before teardown, so no timer pass is started by it while forms and GTK
        // are being released.
        if (TTimer* timer = KeptApplication->TickTimer())
            timer->SetEnabled(false);
        // A failure is stored rather than passed on at once, so the timer pools and the skin
        // library are still freed before it is rethrown.
        try {
            FreeAndNil(KeptApplication);
        } catch (...) {
            error = std::current_exception();
        }
    }
    Application = nullptr;
    FreeTimerPools();
    FreeSkinLibrary();
    if (error)
        std::rethrow_exception(error);
}

namespace {
TDelayedProcessCommandEvent* g_firingCommand = nullptr;
}

bool TDelayedProcessCommandEvent::CanFire()
{
    // Holds the command back unless an application exists and is still alive.
    return TThreadEvent::CanFire() && Application && Application->IsAlive();
}

void TDelayedProcessCommandEvent::Fire(int32_t&)
{
    if (FirstRun == 0)
        FirstRun = ProcessMonotonicMs();
    // Remembers the outer command because ProcessCommand may lead to another one firing. If B
    // fires inside A, Firing returns B during the inner call and A again afterwards.
    TDelayedProcessCommandEvent* const outer = g_firingCommand;
    g_firingCommand = this;
    try {
        if (Application)
            Application->ProcessCommand(Command, Number);
    } catch (...) {
        // Logging instead of rethrowing also guarantees that the line restoring the outer command
        // is reached.
        LogException(GlobalLogger.load(), std::current_exception());
    }
    g_firingCommand = outer;
}

TDelayedProcessCommandEvent* TDelayedProcessCommandEvent::Firing()
{
    return g_firingCommand;
}

void TOpenUnicodeUrlEvent::Fire(int32_t&)
{
    try {
        if (Application)
            Application->OpenUrl(Url, false);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), U(ClassName()));
    }
}
