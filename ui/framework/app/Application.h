// The application object: starts GTK on X11, owns the main loop of the main
// thread and the 16 ms application tick, the thread-event manager through
// which other threads reach the main thread, the cursor table, the screen
// DPI and the hint timing. The launcher derives its own class and overrides
// the virtual operations. Main thread only, except OpenUrl with posting.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/RootObject.h"
#include "base/threads/ThreadEvents.h"
#include "ui/framework/app/ApplicationTick.h"
#include "ui/framework/app/CursorTable.h"
#include "ui/framework/app/KeyCommands.h"
#include "ui/framework/skins/CustomSkinLibrary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TForm;
class THintForm;
class TIconImage;
class TList;
class TPopupMenu;
class TTimer;
class TVisualElement;

typedef struct _GMainLoop GMainLoop;
typedef struct _GdkScreen GdkScreen;
typedef struct _GdkWindow GdkWindow;
typedef struct _GtkApplication GtkApplication;

// The tag of the log lines of the application object and of the desktop
// services it starts (OpenUrl and its helpers).
constexpr std::u16string_view kApplicationLogTag = u"SApplication:";

// One level of the modal stack; the item owns the ones below it.
class TModalFormStackItem : public TObject
{
    QS_CLASS(TModalFormStackItem, TObject)

    TOwned<TModalFormStackItem> Next;
    // May be nil (the message box pushes an empty level).
    TForm* Form = nullptr;
};

class TApplication : public TObject
{
    QS_CLASS(TApplication, TObject)

    // Run states.
    static constexpr int32_t rsCreated = 0;
    static constexpr int32_t rsServicesStarted = 1;
    static constexpr int32_t rsFinalizing = 2;
    static constexpr int32_t rsDestroyed = 3;

    // DPI of a form without a screen DPI.
    static constexpr int32_t BaseDpi = 96;
    // Rest over an element before its hint shows, and how long a hint stays.
    static constexpr int64_t HintDelay = 120;
    static constexpr int64_t HintHideTime = 20000;

    // Makes the timer pools and the thread-event manager and sets
    // Application. GTK, the skin library, the cursors and the tick timer
    // follow in AfterConstruction, where the overrides of the derived class
    // answer.
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Starts GTK ("Unable to get screen", "Unable to create application"
    // and "Unable to get display" raise), reads the DPI, makes the skin
    // library, the cursors and the tick timer. A derived class calls it
    // first.
    void AfterConstruction() override;
    // Frees the modal stack, the forms, the tick timer and the popup menus,
    // calls BeforeDestroy and frees the thread-event manager. A derived class
    // frees its services and then calls it.
    void BeforeDestruction() override;

    // ---- Virtual operations (in the order derived classes expect) ----

    // The form of the top of the modal stack; nil when empty.
    virtual TForm* GetModalForm();
    // Hook: after every form is freed, before the manager goes.
    virtual void BeforeDestroy() {}
    // Hook: called by Tick before the forms pass.
    virtual void BeforeTick() {}
    // While True the forms pass frees closed forms and delayed commands fire.
    virtual bool IsAlive() { return true; }
    virtual int64_t GetHintDelay() { return HintDelay; }
    // The application tick: time refresh, monitor update and, at most every
    // 16 ms unless forced, BeforeTick, the forms pass and the hint timing.
    virtual void Tick(bool forced);
    // The skin-library class to make; every application answers its own.
    virtual TSkinLibraryClass GetSkinLibraryClass() = 0;
    // True: the screen DPI is read at start.
    virtual bool UsesScreenResolution() { return false; }
    // Opens the address with the desktop (explorerfile:// shows a file in a
    // file manager). Answers whether a handler was started.
    virtual bool OpenUrlNow(const UnicodeString& url);
    virtual bool HasThreadEventManager() { return threadEvents_ != nullptr; }
    // Empty in the base class.
    virtual UnicodeString GetLocalizedText(int32_t textId);
    // Hook: just before the skin library is made.
    virtual void BeforeCreateSkinLibrary() {}
    // Called by a form's destruction: takes it out of the forms list, the
    // modal stack and the hint; closing the main form terminates.
    virtual void FormDestroyed(TForm* form);
    // Hook: after a form's active flag changed.
    virtual void FormActiveChanged(TForm*) {}
    // Hook: before a form goes on the modal stack (True) or is shown as a
    // lock form (False).
    virtual void BeforeShowModal(TForm*, bool) {}
    // Hook: may change a DPI computed for a monitor with that work area.
    virtual void AdjustDPI(int32_t& dpi, int32_t baseDpi, const TRect& workArea);
    // Autostart: the product name, the quoted launch name, a logged no-op
    // (this platform registers nothing; answers False) and True.
    virtual UnicodeString GetAutostartName();
    virtual UnicodeString GetAutostartCommand();
    virtual bool SetAutostart(bool enable);
    virtual bool CanUseAutostart() { return true; }
    virtual UnicodeString GetProductName() = 0;
    // A skin description to load instead of the built-in skins; empty.
    virtual UnicodeString GetCustomSkinPath() { return {}; }
    // Runs a protocol command; False in the base class.
    virtual bool ProcessCommand(const UnicodeString& command, int32_t number);
    // Once per tick: frees closed forms nobody uses, ticks the others.
    virtual void FormsPass();
    // Hook: a form rebuilt its skin resources.
    virtual void FormSkinChanged(TForm*) {}
    // Hook: the wall clock jumped forward by delta ms between two ticks.
    virtual void ClockJumped(int64_t) {}

    // ---- Life cycle and main loop ----

    // Enters the main loop until Terminate; logs "Already terminated" and
    // returns when already terminated. An exception stored by a guarded C
    // callback (CallbackGuard.h) ends the loop and is raised here.
    void Run();
    // Sets the terminated flag once and quits the running main loop.
    void Terminate();
    bool Terminated() const { return terminated_; }
    int32_t RunState() const { return runState_; }
    void SetRunState(int32_t value) { runState_ = value; }

    // One iteration of the default main context (blocking, or only when
    // events are pending), then Tick(False). Answers whether an iteration
    // ran. A stored callback exception is raised before the tick.
    bool ProcessMessages(bool block);
    bool ProcessMessage() { return ProcessMessages(false); }
    // Handles pending events until none is left, the application is
    // terminated, the time limit (ms, 0 none) has passed or more than
    // maxCount (0 no limit) were handled. Answers the last ProcessMessage.
    bool ProcessPendingMessages(int64_t timeLimitMs, int32_t maxCount);

    // The work of one expiry of the tick timer: Tick(False), then the
    // forward clock-jump check.
    void TickTimerExpired();
    TTimer* TickTimer() const { return tickTimer_.get(); }

    // ---- Time ----

    // Refreshes the process clock (ProcessClock.h).
    void UpdateTime();
    int64_t RunStartTime() const { return runStartTime_; }
    int64_t CreationTime() const { return creationTime_; }
    int64_t LastTickTime() const { return tickTiming_.LastTickTime(); }
    int64_t TickInterval() const { return kTickInterval; }

    // ---- Thread events and desktop ----

    TThreadEventManager* ThreadEventManager() const { return threadEvents_.get(); }
    // Fires the queued thread events.
    void ProcessThreadEvents();
    // With post (and a manager) queues the address for the main thread and
    // answers True; otherwise OpenUrlNow. Any thread may post.
    bool OpenUrl(const UnicodeString& url, bool post);

    // ---- Screen ----

    // Reads the primary monitor (once per monitors-changed) and fits the
    // open forms back into their work areas.
    void UpdateMonitors();
    // Makes the next tick call UpdateMonitors.
    void InvalidateMonitors() { monitorsValid_ = false; }
    bool MonitorsValid() const { return monitorsValid_; }
    const TRect& PrimaryWorkArea() const { return primaryWorkArea_; }
    const TRect& PrimaryGeometry() const { return primaryGeometry_; }
    // The shadow pointer position for a form in a shadow state, else the
    // screen position of the client pointer; (0, 0) without a display.
    TPoint GetPointerPosition(bool shadowForm) const;
    // 0: none (forms use 96).
    int32_t ScreenDpi() const { return screenDpi_; }

    // The cursor table made at start, and the pending cursor put on the form
    // windows (crDefault becomes crArrow; crNoChange only records).
    const TCursorTable& Cursors() const { return cursors_; }
    void SetCursorShape(TCursor cursor);
    void ApplyCursor();
    TCursor PendingCursor() const { return cursorShape_.Pending(); }
    bool SelectCursor(unsigned long xCursorId, TCursor defaultCursor) const;

    // The modifiers of the last key event.
    TShiftState GetShiftState() const { return shiftState_; }
    void SetShiftState(TShiftState state) { shiftState_ = state; }
    const TKeymapCodes& KeymapCodes() const { return keymapCodes_; }
    // TranslateKey (KeyCommands.h) with the keymap codes read at start.
    TKeyCommand TranslateKey(uint32_t keyValue, uint16_t hardwareKeycode, TShiftState shift,
                             bool& typesCharacter) const;

    // ---- Hints (timing; the hint display builds on these) ----

    // Hover start time becomes now.
    void RestartHoverTimer();
    // Shows the hint of the hinted element.
    void ShowHint();
    // Hint shown time 0; the hinted element nil unless kept; the hint form
    // hidden.
    void HideHint(bool keepElement);
    void HideHintIfShown();

    // ---- Forms (the forms list, the modal stack, the main form and the
    // icon build on these fields) ----

    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* form) { mainForm_ = form; }
    TIconImage* IconImage() const { return iconImage_; }
    // Stores the icon and puts it on every form window.
    void SetIconImage(TIconImage* icon);
    TModalFormStackItem* ModalTop() const { return modalTop_.get(); }

    // Appends the form to Forms (once) and its window to the GTK application.
    void AddForm(TForm* form);
    // Raises "Form is already modal: " + the class name for a form already on
    // the stack; nil may be pushed any number of times. A form's in-use count
    // rises while it is on the stack.
    void PushModal(TForm* form);
    void PopModal();
    // Pops only when the form is on top.
    void EndModal(TForm* form);
    // Nil pops a form on top; a form in a shadow state raises "Shadow form
    // must no use modal mode"; otherwise BeforeShowModal, PushModal and the
    // form's activation.
    void BeginModal(TForm* form);
    // The form is anywhere on the stack.
    bool IsModalForm(TForm* form) const;
    // Frees every form, newest first.
    void DestroyAllForms();
    TList* PopupMenus() const { return popupMenus_.get(); }
    // Opens the menu in a popup-menu form beside the anchor (owner form
    // coordinates; a point is an empty rect). Ignored while the menu is
    // popping up already.
    void PopupMenuAt(TForm* ownerForm, TPopupMenu* menu, const TRect& anchorRect, int32_t placement);
    // ClosePopup on every live popup menu, in list order.
    void ClosePopupMenus();
    // Frees every live popup menu (each leaves the list).
    void FreePopupMenus();
    // The next element serial number (never reused).
    uint64_t NextElementSerial() { return ++elementSerial_; }

    // ---- GTK ----

    const std::string& ApplicationId() const { return applicationId_; }
    GtkApplication* GtkApp() const { return gtkApp_; }
    GdkScreen* Screen() const { return screen_; }
    // The full path of the running executable.
    const UnicodeString& LaunchName() const { return launchName_; }

    // Every form in creation order (the newest last); not owned.
    std::vector<TForm*> Forms;
    // Hint timing: when the hint form was shown and when the pointer came to
    // rest (ms, 0 none), the hinted element and the hint form (not owned).
    int64_t HintShownTime = 0;
    int64_t HoverStartTime = 0;
    TVisualElement* HintedElement = nullptr;
    THintForm* HintForm = nullptr;
    // Reported for forms in a shadow state; nothing sets them yet.
    TPoint ShadowPointerPosition;
    TPoint ShadowHostSize;
    // Read and written by the forms' debug aids.
    bool DebugMode = false;
    int32_t DebugOverlayMode = 0;
    int64_t LastDebugHotkeyTime = 0;
    // The configuration switches the debug aids on or off.
    void SetDebugMode(bool on) { DebugMode = on; }
    // The automation option: browser elements hand out their automation
    // objects when they attach to their browser.
    bool AutomationEnabled = false;

protected:
    // The GDK windows of the open forms, newest first, that the pending
    // cursor goes on.
    std::vector<GdkWindow*> CursorWindows() const;

    TForm* mainForm_ = nullptr;
    TIconImage* iconImage_ = nullptr;
    TOwned<TModalFormStackItem> modalTop_;
    TOwned<TList> popupMenus_;

private:
    void InitGtk();
    void ReadScreenDpi();
    void TickTimerEvent(TTimer*) { TickTimerExpired(); }
    // Releases what GTK gave (the handler, the application object).
    void ReleaseGtk() noexcept;

    int32_t runState_ = rsCreated;
    bool terminated_ = false;
    int64_t runStartTime_ = 0;
    int64_t creationTime_ = 0;
    uint64_t elementSerial_ = 0;
    TTickTiming tickTiming_;
    TOwned<TThreadEventManager> threadEvents_;
    TOwned<TTimer> tickTimer_;
    TCursorTable cursors_;
    TCursorShape cursorShape_;
    TShiftState shiftState_ = 0;
    int32_t screenDpi_ = 0;
    bool monitorsValid_ = false;
    bool inMonitorsUpdate_ = false;
    TRect primaryWorkArea_;
    TRect primaryGeometry_;
    TKeymapCodes keymapCodes_;
    std::string applicationId_;
    GtkApplication* gtkApp_ = nullptr;
    GdkScreen* screen_ = nullptr;
    unsigned long monitorsChangedHandler_ = 0;
    GMainLoop* mainLoop_ = nullptr;
    UnicodeString launchName_;
};

// The one application object; set by the constructor, cleared by the
// destructor. Code that may run outside the application's life tests it.
extern TApplication* Application;

// Makes the application of class T; the process keeps it until
// FinalizeApplication.
template <class T, class... Args> T* CreateApplication(Args&&... args);
// Run state 2, tick timer off, frees the application, then the timer pools
// and the skin library.
void FinalizeApplication();

// Queued for the main thread: runs a protocol command with its source
// number, only while the application is alive. It carries the time the
// command first ran (the process clock's monotonic ms, set by its first
// Fire; 0 until then, unless given), so that a command posted again and
// again can be given up, however long it waited before it could run at all.
class TDelayedProcessCommandEvent : public TThreadEvent
{
    QS_CLASS(TDelayedProcessCommandEvent, TThreadEvent)

    TDelayedProcessCommandEvent(const UnicodeString& command, int32_t number, int64_t firstRun = 0)
        : Command(command), Number(number), FirstRun(firstRun)
    {
    }
    // The inherited answer and Application->IsAlive().
    bool CanFire() override;
    // Stamps FirstRun when unset, then ProcessCommand; an exception is
    // logged.
    void Fire(int32_t& action) override;
    // The event whose Fire runs ProcessCommand now; nil otherwise (main
    // thread only).
    static TDelayedProcessCommandEvent* Firing();

    UnicodeString Command;
    int32_t Number;
    int64_t FirstRun;
};

// Queued for the main thread: opens the address.
class TOpenUnicodeUrlEvent : public TThreadEvent
{
    QS_CLASS(TOpenUnicodeUrlEvent, TThreadEvent)

    explicit TOpenUnicodeUrlEvent(const UnicodeString& url) : Url(url) {}
    // OpenUrl(Url, False); an exception is logged.
    void Fire(int32_t& action) override;

    UnicodeString Url;
};

// Keeps the application made by CreateApplication.
void KeepApplication(TOwned<TApplication> application);

template <class T, class... Args> T* CreateApplication(Args&&... args)
{
    TOwned<T> application = New<T>(std::forward<Args>(args)...);
    T* result = application.get();
    KeepApplication(TOwned<TApplication>(application.release()));
    return result;
}
