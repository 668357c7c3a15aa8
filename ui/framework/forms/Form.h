// TForm: the top-level window of the toolkit. One undecorated RGBA GTK
// window, a straight-alpha back buffer that the form's element tree paints
// into, and a cairo blit of that buffer in the window's "draw" handler. A
// form is the root element of its own tree (bounds (0, 0, width, height)).
// While the screen has no compositing manager the window is shaped by the
// buffer's alpha after each full paint pass (FormShape.h), so transparent
// corners show the desktop instead of black.
//
// A form is made with New<T>(skin id, owner) and belongs to its caller only
// until it is shown; a shown form is released (Release) and freed by the
// application's forms pass. Main thread only.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "ui/framework/SkinKinds.h"
#include "ui/framework/elements/ElementHost.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/framework/forms/FormBlit.h"
#include "ui/framework/forms/FormGeometry.h"
#include "ui/framework/forms/FormShape.h"
#include "ui/framework/forms/FormStates.h"
#include "ui/framework/skins/CustomSkinLibrary.h"

#include <cstdint>
#include <functional>
#include <vector>

class TForm;
class TIconImage;
class TImage;
class TVisualEffectBase;

typedef struct _GtkWindow GtkWindow;
typedef struct _cairo cairo_t;
typedef struct _GdkEventMotion GdkEventMotion;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _GdkEventScroll GdkEventScroll;

using TFormDynArray = std::vector<TForm*>;
// Called by Close with the modal result, which it may change (0 keeps the
// form open).
using TFormCloseEvent = std::function<void(TForm* form, int32_t& modalResult)>;

// One entry of a form's realign stack.
struct TRealignState
{
    int32_t RealignLevel = 0;
    TVisualElementDynArray Elements;
};

// Window flags (GetWindowFlags).
constexpr uint32_t wfPopup = 0x1;         // kept above others
constexpr uint32_t wfLowered = 0x2;       // shown lowered
constexpr uint32_t wfNoActivate = 0x4;    // never activated
constexpr uint32_t wfTaskbar = 0x8;       // in the taskbar (a top-level window)
constexpr uint32_t wfEscapeCloses = 0x10; // Escape closes a modal or locked form (result 3)
constexpr uint32_t wfEnterCloses = 0x20;  // Enter closes a modal or locked form (result 2)
constexpr uint32_t wfMaximizable = 0x40;  // a maximize by the window manager is accepted
constexpr uint32_t wfMinimizable = 0x80;  // an iconify by the window manager is accepted
constexpr uint32_t wfNoTransient = 0x100; // no transient parent
constexpr uint32_t wfScreenDpi = 0x200;   // the screen DPI instead of the owner's
constexpr uint32_t wfFullscreen = 0x2000; // expanded means fullscreen on its monitor, not maximized

class TForm : public TVisualElement, public TElementHost
{
    QS_CLASS(TForm, TVisualElement)

    // The window is made in AfterConstruction; "Unable to gtk_window_new"
    // raises there and the half-made form is undone.
    TForm(TSkinId skinId, TForm* owner);
    ~TForm() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Fields ----
    int32_t Dpi = 0;
    int32_t SavedDpi = 0;
    bool Creating = false;
    bool Built = false;
    bool InChangeScale = false;
    bool InDebugScale = false;
    int32_t RealignLevel = 0;
    std::vector<TRealignState> RealignStack;
    int32_t MoveBoundsRelLevel = 0;
    // Elements whose bounds changed during the running relative move.
    TVisualElementDynArray MovedElements;
    TOwned<TImage> Buffer;
    TForm* ParentForm = nullptr;
    TFormDynArray ChildForms;
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 0;
    int32_t MaxHeight = 0;
    TFormState FormState = fsHidden;
    TFormState RestoreState = fsVisible;
    int32_t Left = 0;
    int32_t Top = 0;
    bool NeedsFullPaint = false;
    UnicodeString Caption;
    TIconImage* Icon = nullptr;
    bool NeedsHoverUpdate = false;
    TForm* LockForm = nullptr;
    TVisualElement* FocusedElement = nullptr;
    TVisualElement* HoveredElement = nullptr;
    TVisualElement* CapturedElement = nullptr;
    bool Active = false;
    TVisualElementDynArray TickElements;
    // Effects whose targets are rendered before the next paint pass.
    std::vector<TVisualEffectBase*> PendingEffects;
    bool InExecuteModal = false;
    int32_t InUseCount = 0;
    TPoint LastPointerPos;
    bool Destroying = false;
    bool ApplyingState = false;
    int32_t HitCode = 0;
    bool Closed = false;
    int32_t ModalResult = 0;
    bool PartialPaint = false;
    TVisualElement* MouseDownTarget = nullptr;
    bool RightToLeft = false;
    int32_t ScrollStep = 0;
    GtkWindow* Window = nullptr;
    // The form's own repaint mode (0 none).
    int32_t FormRepaintMode = kRepaintNone;
    TFormCloseEvent OnClose;

    // ---- Virtual operations ----
    virtual int32_t GetFrameMode();
    virtual int32_t GetStyleFlags() { return 0; }
    virtual uint32_t GetWindowFlags() { return wfTaskbar; }
    virtual void ApplyFormState();
    virtual void SetFormState(TFormState state);
    virtual void SetFocusedElement(TVisualElement* element) override;
    virtual void SetCaption(const UnicodeString& text);
    // Creates and lays out the elements; the base only sets Built.
    virtual void Build() { Built = true; }
    virtual void AfterCreate() {}
    virtual void ParentStateChanged() {}
    virtual void ParentActiveChanged() {}
    virtual void ActiveChanged() {}
    virtual void GetMonitorDPI(int32_t& dpi);
    virtual void ClearFrameBorder();
    virtual void DrawFrameBorder(TBGRAColor color);
    virtual TImage* GetFrameImage();
    virtual TImage* GetBackgroundImage();
    void RequestRepaint(int32_t mode) override;
    virtual void Release();
    virtual void Close(int32_t modalResult);
    // The window manager asked to close the window.
    virtual void HandleCloseRequest();
    virtual void PlaceDefault();
    virtual void SetScaleDPI(int32_t dpi) { ApplyDPI(dpi, false); }
    virtual void TickEffects();
    virtual bool IsShadow() { return IsShadowFormState(FormState); }
    virtual void SetActive(bool active);
    virtual void ShowNormal();
    virtual bool IsResizable();

    // ---- Overrides of the element ----
    void SetWidth(int32_t width) override;
    void SetHeight(int32_t height) override;
    bool GetEnabled() override;
    void FormResized() override;
    void Draw() override;
    void AfterDrawChildren() override;
    void Paint() override;
    void SkinChanged() override;
    int32_t GetHitCode(const TPoint& point) override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    void SetBounds(const TRect& rect) override;
    bool IsShowing() override { return Visible; }
    TRect GetBoundsRect() override;
    TForm* AsForm() override { return this; }
    TElementHost* GetElementHost() override { return this; }

    // ---- The element host ----
    void SetNeedsFullPaint() override { NeedsFullPaint = true; }
    void SetNeedsHoverUpdate() override { NeedsHoverUpdate = true; }
    void NoteMoved() override;
    void CheckMainThread() override;
    TVisualElement* GetFocusedElement() override { return FocusedElement; }
    TVisualElement* GetHoveredElement() override { return HoveredElement; }
    bool IsActive() override { return Active; }
    bool FormKeyDown(TKeyCommand command) override;
    void ElementRemoved(TVisualElement* element) override;
    void AddTickElement(TVisualElement* element) override;
    void RemoveTickElement(TVisualElement* element) override;
    bool IsTickElement(TVisualElement* element) override;
    int32_t GetDpi() override { return Dpi; }
    int32_t ScaleValue(int32_t roundMode, double value) override;
    double UnscaleValue(double pixels) override;
    TImage* GetBuffer() override { return Buffer.get(); }
    bool GetRightToLeft() override { return RightToLeft; }
    void SetRightToLeft(bool value) override;
    bool GetPartialPaint() override { return PartialPaint; }
    void SetPartialPaint(bool value) override { PartialPaint = value; }
    int32_t GetFormWidth() override { return GetWidth(); }
    TPoint ClientToScreen(const TPoint& point) override { return FormToScreen(point); }
    bool InRealign() override { return RealignLevel > 0; }
    bool InMoveBoundsRel() override { return MoveBoundsRelLevel > 0; }
    void AddMovedElement(TVisualElement* element) override;

    // ---- Hover and capture ----
    void SetHoveredElement(TVisualElement* element);
    void SetMouseCapture(TVisualElement* element);
    void HandleMouseLeave();

    // ---- Skin ----
    // The form's skin; raises when the skin is not a form skin.
    TFormSkin& GetFormSkin();
    // The process-wide main-thread guard: "Not main thread" at most 6 times.
    static void CheckMainThreadStatic();

    // ---- Repaint and tick ----
    void UpdateWindow();
    void PaintBuffer();
    // The draw handler's work: the buffer (premultiplied in frame mode 0)
    // painted into the window.
    void Blit(cairo_t* cr);
    const TFormBlitCache& BlitCache() const { return blit_; }
    const TFormWindowShape& WindowShape() const { return shape_; }
    // Visual effects ask here for their targets to be rendered before the
    // next paint pass (which then is a full one), and leave when destroyed.
    void AddVisualEffect(TVisualEffectBase* effect);
    void RemoveVisualEffect(TVisualEffectBase* effect);
    void PaintVisualEffects();

    // ---- Geometry ----
    TRect GetWindowRect() const { return TRect{Left, Top, Left + GetWidth(), Top + GetHeight()}; }
    TFormSizeLimits GetSizeLimits() const
    {
        return TFormSizeLimits{MinWidth, MinHeight, MaxWidth, MaxHeight};
    }
    // The size limits, then the back buffer's side limit (kMaxFormSide); a
    // size cut by the latter logs one line. So do MoveResizeWindow,
    // WindowMoved and SetBounds, which keep the form within the limit too.
    void ClampSize(TPoint& size);
    void SetSizeConstraints(TPoint minimum, TPoint maximum);
    // Missing parts (nil) keep the current position or size.
    void SetWindowPlacement(const TPoint* position, const TPoint* size);
    void SetWindowRect(TPoint topLeft, TPoint bottomRight, bool force);
    // Takes the place, asks the window system for it and calls FormMoved,
    // shown or not (WindowMoved then finds nothing changed).
    void MoveResizeWindow(const TRect& rect);
    void SetGeometryHints();
    void WindowMoved(TPoint topLeft, TPoint bottomRight);
    TPoint ScreenToForm(TPoint point) const { return TPoint{point.X - Left, point.Y - Top}; }
    TPoint FormToScreen(TPoint point) const { return TPoint{point.X + Left, point.Y + Top}; }
    TRect FormRectToScreen(TRect rect) const;
    TRect MirrorRect(const TRect& rect) const;

    // ---- Caption and icon ----
    void SetIcon(TIconImage* icon);
    void ApplyIcon();

    // ---- States ----
    void Hide() { SetFormState(fsHidden); }
    // Raises the window; a hidden or minimized form returns to RestoreState.
    // In a shadow state the form only becomes active (never with wfNoActivate).
    void Activate();
    void BringWindowToFront();
    void Minimize() { SetFormState(fsMinimized); }
    void Maximize() { SetFormState(fsExpanded); }
    bool OwnerIsShadow() const { return ParentForm && IsShadowFormState(ParentForm->FormState); }
    // The "window-state-event" handler's work (GDK state bits); answers the
    // handled flag.
    bool HandleWindowState(uint32_t changedMask, uint32_t newState);
    void ReleaseLock();
    // On the application's modal stack.
    bool IsModalForm();
    // The parent's lock form is this form.
    bool IsLockForm() const { return ParentForm && ParentForm->LockForm == this; }
    void MarkClosed() { Closed = true; }
    // Sets the variable to nil, then releases the form it held.
    static void ReleaseAndNil(TForm*& form);

    // The one-shot undo sources of HandleWindowState clear their ids.
    void ClearPendingUnmaximize() { pendingUnmaximize_ = 0; }
    void ClearPendingDeiconify() { pendingDeiconify_ = 0; }
    bool HasPendingUnmaximize() const { return pendingUnmaximize_ != 0; }

    // ---- Scaling ----
    int32_t ScalePixels(int32_t pixels, int32_t fromDpi, int32_t mode);
    float GetScaleFactor();
    TRect ScaleRect(const TRectD& rect, int32_t mode, bool unscaled);
    TRectD UnscaleRect(const TRect& rect);
    TPointD UnscalePoint(const TPoint& point);
    TPoint ScalePoint(int32_t mode, bool unscaled, double x, double y);
    TPoint FormSizeForClient(double width, double height);
    TImage* GetScaledImage(TSkinImage& value);
    // The font of the value at the form's DPI; nil for an empty font text.
    TDrawingFont* GetScaledFont(TSkinFont& value);
    TRect GetScaledRect(TSkinRect& value);
    int32_t GetScaledSize(TSkinSize& value);
    // Changes the DPI at run time; with keepPointer the design point under
    // the pointer stays under it.
    void ApplyDPI(int32_t dpi, bool keepPointer);

    // ---- Monitors and placement ----
    TPoint GetPointerPos();
    TRect GetMonitorWorkArea(TPoint screenPoint, int32_t kind, int32_t mode);
    TRect GetOwnMonitorArea(int32_t kind, int32_t mode);
    // Where a window rect of this form is placed: GetMonitorWorkArea at the
    // centre (mode 0; the shadow host area in a shadow state) grown on all
    // four sides by the skin's ShadowMargins at the form's DPI, so that the
    // transparent border around the window body may lie outside it. Empty
    // when the work area is (no monitor, or a shadow host of no size yet).
    TRect GetPlacementArea(TPoint centre, int32_t kind);
    void CenterOn(TPoint size, TForm* parent, int32_t mode, int32_t kind);
    void CenterOnOwner96(TForm* parent, int32_t mode, double width, double height);

    // ---- Frame images and hit codes ----
    TImage* BuildFrameImage(TSkinImage& value, TSkinRect& margins, TBGRAColor fill, TBGRAColor edge,
                            const TSkinRect& radii, const TSkinSize& edgeWidth);
    TImage* BuildFrameImageVertical(TSkinImage& value, TSkinRect& margins, TBGRAColor topColor,
                                    TBGRAColor bottomColor, const TSkinRect& radii,
                                    const TSkinSize& bandHeight);
    TImage* GetFrameImageFor(TSkinImage& value, TBGRAColor fill, TBGRAColor edge, const TSkinRect& radii);
    int32_t GetEdgeHitCode(const TPoint& point);
    TPoint MapToHitMap(const TPoint& point);

    // ---- Realign bookkeeping ----
    // Saves the realign level (then 0) and takes the pending flag from every
    // element of the tree whose realign is pending (tree order, form first).
    void PushRealignState();
    // Raises "Unexpected Pop realign state" on an empty stack; otherwise
    // restores the level and sets the pending flag again on the saved
    // elements.
    void PopRealignState();

    // ---- Relative moves ----
    void BeginMoveBoundsRel() override;
    void EndMoveBoundsRel() override;

    // ---- Realign passes ----
    void BeginRealign() override;
    void EndRealign() override;

    // ---- Modal, lock and maximize ----
    // The maximize caption button: expanded becomes visible, visible becomes
    // expanded only with wfMaximizable, any other state RestoreState.
    void ToggleMaximize();
    bool IsShadowState() const { return IsShadowFormState(FormState); }
    // Non-blocking: the form goes on the application's modal stack and is
    // shown; the callback gets Close's result.
    void ShowModal(TFormCloseEvent onClose);
    // Locks the parent form (disabled, drops keys) until this form closes.
    void ShowLocked(TFormCloseEvent onClose);
    void ShowModalOrLocked(TFormCloseEvent onClose, bool locked);
    // Blocks in a nested main-loop until the shown form is closed (or the
    // application terminates); answers ModalResult.
    int32_t ExecuteModal();
    bool IsModalOrLocked() { return IsModalForm() || IsLockForm(); }
    bool HasLockForm() const { return LockForm != nullptr; }
    // With onlyWhenUnlocked a form that has a lock form of its own answers
    // False.
    static bool IsLockForm(TForm* form, bool onlyWhenUnlocked);
    // The end of the lock chain from the form (the form itself without one).
    static TForm* GetLastLockForm(TForm* form);
    // The form a message box locks: the parent itself unless locked is set,
    // then the end of the parent's lock chain ("Lock form MUST have parent
    // form" for a nil parent).
    static TForm* GetLockRootForm(TForm* parent, bool locked);
    // The id of the running modal loop's wake-up source (0 outside it).
    unsigned int ModalLoopSource() const { return modalLoopSource_; }

    // ---- Input dispatch (GTK handlers, mouse routing, keys and focus) ----
    // The GTK input handlers. Each answers True at once for an event that a
    // handler already marked, marks the event it handles and holds the form
    // in use while it works.
    bool HandleMotion(GdkEventMotion* event);
    bool HandleButton(GdkEventButton* event, bool press);
    bool HandleScroll(GdkEventScroll* event);
    bool HandleKey(GdkEventKey* event, bool press);
    // True in a shadow state; False while a lock form is set; otherwise
    // whether there is no modal form or it is this form or an owner of it.
    virtual bool CanReceiveInput();
    // The skin's edge codes win; elsewhere the element under the point may
    // declare a caption area or a client island.
    virtual int32_t GetWindowHitCode(const TPoint& point);
    // GetWindowHitCode, recorded in HitCode; leaving the client clears the
    // hover.
    int32_t HitCodeAtPoint(const TPoint& point);
    void HandleMouseMove(const TPoint& point, TMouseButton buttons);
    void HandleMouseWheel(const TPoint& point, bool horizontal, int32_t delta);
    virtual void HandleMouseDown(const TPoint& point, TMouseButton button, bool doubleClick,
                                 bool captionOrEdge);
    virtual void HandleMouseUp(const TPoint& point, TMouseButton button);
    // The owner's events offered to a visible child form; True consumes them.
    virtual bool PopupMouseMove(const TPoint&, TMouseButton) { return false; }
    virtual bool PopupMouseWheel(const TPoint&, bool, int32_t) { return false; }
    virtual bool PopupMouseUp(const TPoint&, TMouseButton) { return false; }
    virtual bool PopupMouseDown(const TPoint&, TMouseButton, bool) { return false; }
    virtual bool PopupKeyDown(TKeyCommand) { return false; }
    virtual bool PopupKeyChar(char16_t) { return false; }
    // The kinds of child form the owner's dispatch treats apart: a hint form
    // is hidden by the wheel, an open popup form swallows it.
    virtual bool IsHintForm() { return false; }
    virtual bool IsPopupForm() { return false; }
    // With the flag the pointer is read and the hover found again; then the
    // cursor is set from the captured or hovered element or the hit code.
    void UpdateHover(bool redispatch);
    virtual bool DropsFocusOnOutsideClick() { return true; }
    // Takes or lets go of the GTK grab (never in a shadow state).
    void GrabPointer(TVisualElement* element);
    // Whether a visible child form other than a hint form covers the screen
    // point (its window less its shadow margins).
    bool ChildFormsCover(const TPoint& screenPoint);
    virtual void HandleKeyEvent(GdkEventKey* event);
    virtual bool HandleChar(char16_t character);
    virtual bool HandleKeyDown(TKeyCommand command);
    // ---- Debug aids (application in debug mode) ----
    // Ctrl+Alt with Home cycles the overlay mode, with PageUp and PageDown
    // steps the DPI through 96, 120, 144, 192, 288 and 384; True when
    // handled. A hotkey within 250 ms of the last one is not one.
    bool HandleDebugHotkey(TKeyCommand command);
    bool IsKeyRepeatAllowed();
    // Applies the DPI as asked, without the monitor adjustment.
    void StepDebugScale(int32_t dpi);
    // With an overlay shown, a press with Ctrl, Alt or Shift copies the
    // hovered element's name, ": " class name " " and skin id respectively.
    void CopyDebugElementInfo();
    // A ruler length in pixels, or in 96-dpi units while Ctrl is held; with
    // a form owning the top limit that has a caption, "/" and the length
    // below the caption follow.
    UnicodeString FormatDebugLength(int32_t pixels, TVisualElement* topOwner);
    // The overlays of the application's overlay mode over the painted
    // children, and the frame counter or form info after the border.
    void PaintDebugOverlays();
    void PaintDebugCounters();
    void DrawDebugFps();
    void DrawDebugFormInfo();
    // Rulers from the pointer to the nearest element edges around it.
    void DrawDebugElementRects(const TPoint& pointer);
    // The frame counter: the start of the current second (ms, 0 none), the
    // frames of the previous second and of the current one.
    int64_t FpsStamp = 0;
    int32_t FpsShown = 0;
    int32_t FpsCount = 0;
    // Tab and Ctrl+Tab navigation; Escape and Enter close a modal or lock
    // form. True when a step acted.
    bool KeyDown(TKeyCommand command) override;
    // Tree-order neighbours; the form closes the ring. Nil for an element
    // not found among its parent's children.
    virtual TVisualElement* GetNextTabElement(TVisualElement* element);
    virtual TVisualElement* GetPrevTabElement(TVisualElement* element);
    void DoKeyChar(char16_t character, bool& passRaw);
    void DoKeyCommand(TKeyCommand command, bool& passRaw);
    bool OfferKeyToPopups(TKeyCommand command);
    bool OfferCharToPopups(char16_t character);
    // The window-manager drags a left press on the caption or an edge starts
    // (edge: GDK's order, north-west 0 to south-east 7).
    virtual void BeginMoveDrag(int32_t button, TPoint root, uint32_t time);
    virtual void BeginResizeDrag(int32_t edge, int32_t button, TPoint root, uint32_t time);

protected:
    void CreateWindow();
    void DestroyWindow();
    // Undoes what construction registered (application, owner, window).
    void Unregister();

private:
    // Brings the GTK window in line with FormState.
    void SyncWindowState();
    // The size cut to the back buffer's side limit; a cut logs one line.
    TPoint LimitToBuffer(TPoint size);
    void LogBufferLimit(TPoint asked, TPoint size);
    TSkinScaleFunction ScaleCallback() const;
    static int32_t ScaleThunk(void* form, double value, int32_t roundMode);
    // The shared start of the builders; nil answer with done set ends the
    // build.
    TImage* CachedFrameImage(TSkinImage& value, TBGRAColor first, TBGRAColor second, bool& done);
    TImage* FinishFrameImage(TSkinImage& value, TSkinRect& margins, const UnicodeString& text,
                             const TRect& builtMargins);

    TForm* ownerAtCreate_;
    bool bufferMade_ = false;
    TFormBlitCache blit_;
    TFormWindowShape shape_;
    std::vector<unsigned long> signalHandlers_;
    unsigned int pendingUnmaximize_ = 0;
    unsigned int pendingDeiconify_ = 0;
    unsigned int modalLoopSource_ = 0;
    void RunModalLoop();
    void CheckModalAllowed();
    friend struct TFormSignals;

    // Offers an event to each visible child form until one consumes it.
    template <class F> bool OfferToChildForms(F&& offer);
    // The captured element is hovered while the point is inside it.
    void HoverCaptured(const TPoint& point);
};

// FitRectInWorkArea and PlaceDefault of app/Monitors in the placement area
// of the form (GetPlacementArea at the rect's centre); without a form, in
// the work area of the monitor that holds the centre. With a form, an empty
// placement area leaves the rect as it is.
void FitRectInWorkArea(TPoint& position, TPoint& size, int32_t kind, TForm* form);
void PlaceDefault(TPoint& position, TPoint& size, int32_t kind, TForm* form);

// Element and form arrays: references only. Without permission to
// duplicate, an element already present is not added again; the answer is
// its index.
int32_t AppendElement(TVisualElementDynArray& array, TVisualElement* element, bool allowDuplicates);
int32_t InsertElementFirst(TVisualElementDynArray& array, TVisualElement* element, bool allowDuplicates);
void RemoveElement(TVisualElementDynArray& array, TVisualElement* element);
int32_t IndexOfElement(const TVisualElementDynArray& array, const TVisualElement* element);
int32_t AppendForm(TFormDynArray& array, TForm* form, bool allowDuplicates);
// Removes every occurrence; answers whether there was one.
bool RemoveForm(TFormDynArray& array, TForm* form);

// Holds a form in use (InUseCount) for its lifetime, so the forms pass does
// not free it while a handler works on it.
class TFormInUse
{
public:
    explicit TFormInUse(TForm* form) : form_(form) { ++form_->InUseCount; }
    ~TFormInUse() { --form_->InUseCount; }
    TFormInUse(const TFormInUse&) = delete;
    TFormInUse& operator=(const TFormInUse&) = delete;

private:
    TForm* form_;
};
