// The browser element: construction with its hidden host window, browser
// creation and event binding, the geometry the browser asks for, frames and
// popups, drawing, visibility and the end of its life.
#include "browser/ChromeControl.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/Utf.h"
#include "browser/CEFWrappers.h"
#include "browser/ChromeControlFullscreen.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/forms/Form.h"
#include "ui/gfx/canvas/Canvas.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/SkinGen.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>

TChromeControl::TChromeControl(TVisualElement* parent, TSkinId skinId) : TVisualElement(parent, skinId) {}

TChromeControl::~TChromeControl()
{
    // A construction that failed after the host window was made.
    if (HostWindow)
        gtk_widget_destroy(HostWindow);
}

// Sets up the state that other threads read, then makes an X11 window that is never shown and only
// lends its id to the browser. An exception part of the way through leaves the destructor to
// destroy that window.
void TChromeControl::AfterConstruction()
{
    // Made before the inherited construction, because the overrides here, SetBounds among them,
    // enter Lock as soon as they are called.
    Lock = New<TCriticalSection>();
    RepaintThroughForm = true;
    CheckOpaque = true;
    // A small non-empty answer for DoGetViewRect until UpdateBrowserGeometry has measured the
    // element.
    ViewRect = cef_rect_t{0, 0, 4, 4};
    TVisualElement::AfterConstruction();
    ClipChildren = true;
    Cursor = crNoChange;
    // Frames arrive on browser threads and ask for repaints from there.
    AnyThread = true;
    // Tick follows the form's activation.
    StartTicking();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window)
        throw Exception("Unable to gtk_window_new");
    // Stored at once, so that the destructor finds the window if a later step throws.
    HostWindow = window;
    GtkWindow* w = GTK_WINDOW(window);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_decorated(w, FALSE);
    // With the next line, keeps the helper window from drawing keyboard focus away from the
    // program's forms.
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_geometry_hints(w, nullptr, nullptr, static_cast<GdkWindowHints>(0));
    gtk_window_set_resizable(w, TRUE);
    gtk_window_resize(w, 1, 1);
    // Realizing creates the underlying GDK window without mapping it; without this step there
    // would be no X11 id to read below.
    gtk_widget_realize(window);
    gtk_widget_hide(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow)
        throw Exception("Unable to gtk_widget_get_window");
    // Kept as a plain number, so DoBeforePopup can hand it on without touching GTK.
    HostWindowXid = gdk_x11_window_get_xid(gdkWindow);

    // Both images start empty; Draw takes a zero-sized view image as a sign that no page has
    // painted yet.
    ViewImage = New<TImage>(0, 0, u"", 0);
    PopupImage = New<TImage>(0, 0, u"", 0);
}

// Takes the element apart from the outside in: resource loaders, fullscreen form, host window,
// dialogs, then the browser, and the inherited part last. Frames may still arrive until the client
// has closed, so Lock and the images must outlast that step.
void TChromeControl::BeforeDestruction()
{
    // The IO thread copies the slots under Lock while a request is served.
    if (Lock) {
        SetResourceLoader(rlkPrimary, nullptr);
        SetResourceLoader(rlkSecondary, nullptr);
    }
    CloseFullscreenForm();
    if (HostWindow) {
        // Undoes the tie to a parent window before the host window is destroyed.
        gtk_window_set_transient_for(GTK_WINDOW(HostWindow), nullptr);
        gtk_widget_destroy(HostWindow);
        // Cleared so that the destructor does not destroy the window a second time.
        HostWindow = nullptr;
    }
    CloseDialogForms();
    DetachFromBrowser();
    // Closes the browser; no client callback reaches the element afterwards.
    // The field keeps naming the client while it closes: a frame that
    // arrives meanwhile binds its main-thread event to the client, whose
    // end discards it. (reset() would clear the field first, and such an
    // event would outlive the element.)
    if (TChromiumClient* client = ChromiumClient.get()) {
        // The deleter runs by hand and release() then only gives up the pointer, so the client is
        // freed exactly once.
        ChromiumClient.get_deleter()(client);
        (void)ChromiumClient.release();
    }
    TVisualElement::BeforeDestruction();
}

// ---------------------------------------------------------------- browser

bool TChromeControl::CreateBrowser()
{
    // An element makes one client at most; a second call changes nothing and answers False.
    if (!CefLoaded() || ChromiumClient)
        return false;
    ChromiumClient = New<TChromiumClient>();
    // Bound before the creation starts, because the library may ask for window parameters and the
    // view rectangle while the browser is being made.
    BindClientEvents();
    ChromiumClient->CreateBrowser(u"");
    RegisterAutomation();
    return true;
}

// Nil before the browser exists, which can still be so after CreateBrowser has returned; callers
// have to test the result.
TIntf<ICefBrowserHost> TChromeControl::GetBrowserHost()
{
    if (!ChromiumClient || !ChromiumClient->Browser)
        return nullptr;
    return ChromiumClient->Browser->GetHost();
}

void TChromeControl::GetMainFrame(TIntf<ICefFrame>& frame)
{
    // Cleared first, so that the caller gets nil and not an earlier frame when there is no
    // browser.
    frame = nullptr;
    if (ChromiumClient && ChromiumClient->Browser)
        frame = ChromiumClient->Browser->GetMainFrame();
}

void TChromeControl::GetFocusedFrame(TIntf<ICefFrame>& frame)
{
    frame = nullptr;
    if (ChromiumClient && ChromiumClient->Browser)
        frame = ChromiumClient->Browser->GetFocusedFrame();
}

// Empty while the page is hidden, when there is no main frame, and when a call throws; the
// exception is logged and does not reach the caller.
void TChromeControl::GetMainFrameUrl(UnicodeString& url)
{
    url.clear();
    try {
        if (PageHidden)
            return;
        TIntf<ICefFrame> frame;
        GetMainFrame(frame);
        if (!frame)
            return;
        // While the frame shows the error page of a failed load, that load's
        // address, so that a reload retries it.
        url = ChromiumClient ? ChromiumClient->FailedUrlShownIn(frame) : UnicodeString();
        // No failed load is being shown in this frame, so its own address is the right one.
        if (url.empty())
            url = frame->GetUrl();
    } catch (...) {
        url.clear();
        LogException(GlobalLogger.load(), std::current_exception(), Utf8ToStr(ClassName()));
    }
}

void TChromeControl::InvalidateBrowserView(cef_paint_element_type_t element)
{
    if (TIntf<ICefBrowserHost> host = GetBrowserHost())
        host->Invalidate(element);
}

// Colour 0 empties both images, after which Draw falls back to the skin's ground. Any other colour
// overwrites the pixels and keeps the sizes. Lock keeps OnPaint from writing into the images
// meanwhile.
void TChromeControl::ResetViewImages(TBGRAColor color)
{
    TCriticalSectionGuard guard(Lock.get());
    for (TImage* image : {ViewImage.get(), PopupImage.get()}) {
        if (color == 0)
            image->SetSize(0, 0);
        else
            image->Fill(color);
    }
}

void TChromeControl::BindClientEvents()
{
    {
        TCriticalSectionGuard guard(Lock.get());
        if (SyncState == 2)
            SyncState = 0;
    }
    TChromiumClient* client = ChromiumClient.get();
    TBaseChromiumClient::TEvents& e = client->Events;
    client->OnCanClose = {this, &TChromeControl::DoCanClose};
    client->OnGetBrowserParams = {this, &TChromeControl::DoBeforePopup};
    e.StartDragging = {this, &TChromeControl::StartDragging};
    e.GetScreenInfo = {this, &TChromeControl::DoGetScreenInfo};
    e.GetRootScreenRect = {this, &TChromeControl::DoGetRootScreenRect};
    e.GetViewRect = {this, &TChromeControl::DoGetViewRect};
    e.GetScreenPoint = {this, &TChromeControl::DoGetScreenPoint};
    e.OnPaint = {this, &TChromeControl::OnPaint};
    e.OnPopupShow = {this, &TChromeControl::OnPopupShow};
    e.OnPopupSize = {this, &TChromeControl::OnPopupSize};
    e.OnJsdialog = {this, &TChromeControl::DoJSDialog};
    e.OnConsoleMessage = {this, &TChromeControl::DispatchAlert};
    e.OnBeforeUnloadDialog = {this, &TChromeControl::DoBeforeUnloadDialog};
    e.OnKeyEvent = {this, &TChromeControl::DoKeyEvent};
    e.GetAccessibilityHandler = {this, &TChromeControl::DoGetAccessibilityHandler};
    {
        TCriticalSectionGuard guard(Lock.get());
        // Made under Lock and before its event is bound, since DoGetResourceRequestHandler reads
        // the field under the same lock from a library thread.
        ResourceRequestHandler = MakeResourceRequestHandler();
    }
    e.GetResourceRequestHandler = {this, &TChromeControl::DoGetResourceRequestHandler};
    BindDialogEvents();
    BindInputClientEvents();
}

// Can only veto: while synchronous events are pending the answer turns false, otherwise the
// incoming value is left as it is.
void TChromeControl::DoCanClose(bool& canFire)
{
    TCriticalSectionGuard guard(Lock.get());
    if (PendingSyncEvents > 0)
        canFire = false;
}

void TChromeControl::DoBeforePopup(TChromiumClient*, bool, TCefWindowInfoWrap* windowInfo,
                                   TCefBrowserSettingsWrap* settings, TIntf<ICefRequestContext>&)
{
    TCriticalSectionGuard guard(Lock.get());
    if (windowInfo) {
        // Windowless rendering makes the library deliver its frames as pixel buffers to OnPaint.
        // The host window serves only as the parent.
        windowInfo->Record()->windowless_rendering_enabled = 1;
        windowInfo->Record()->parent_window = HostWindowXid;
    }
    if (settings)
        settings->Record()->background_color = 0xFFFFFFFFu;
}

bool TChromeControl::StartDragging(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                   const TIntf<ICefDragData>&, cef_drag_operations_mask_t, int, int)
{
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return false;
    // No drag out of the page is carried out. The library is told at once that it has ended, as
    // otherwise it would go on waiting for the end of a drag that it believes accepted.
    host->DragSourceSystemDragEnded();
    return true;
}

bool TChromeControl::DoBeforeUnloadDialog(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                          const UnicodeString&, bool,
                                          const TIntf<ICefJsdialogCallback>& callback)
{
    // Agrees to leave the page without asking the user; the True below tells the library that the
    // dialog has been dealt with.
    if (callback)
        callback->Cont(true, u"");
    return true;
}

bool TChromeControl::DoKeyEvent(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const cef_key_event_t&,
                                cef_event_handle_t)
{
    // Not handled here, so the library goes on with the key itself.
    return false;
}

TIntf<ICefAccessibilityHandler> TChromeControl::DoGetAccessibilityHandler(TBaseChromiumClient*)
{
    TCriticalSectionGuard guard(Lock.get());
    return AccessibilityHandler;
}

TIntf<ICefResourceRequestHandler>
TChromeControl::DoGetResourceRequestHandler(TBaseChromiumClient*, const TIntf<ICefBrowser>&,
                                            const TIntf<ICefFrame>&, const TIntf<ICefRequest>&, bool, bool,
                                            const UnicodeString&, bool&)
{
    TCriticalSectionGuard guard(Lock.get());
    // The copy is made while Lock is held, so the handler gains its reference before
    // BindClientEvents could replace the field.
    return ResourceRequestHandler;
}

// ---------------------------------------------------------------- virtual defaults

UnicodeString TChromeControl::AdjustFileDialogPath(const UnicodeString& defaultPath)
{
    return defaultPath;
}

void TChromeControl::FileDialogClosed(int32_t, const UnicodeString&) {}

cef_return_value_t TChromeControl::DoBeforeResourceLoad(TChromiumClient*, const TIntf<ICefBrowser>&,
                                                        const TIntf<ICefFrame>&, const TIntf<ICefRequest>&,
                                                        const TIntf<ICefCallback>&)
{
    // Lets the request go on at once, so the callback is not needed. A derived class that wants to
    // hold a request overrides this.
    return RV_CONTINUE;
}

void TChromeControl::DoResourceRedirect(TChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                        const TIntf<ICefRequest>&, const TIntf<ICefResponse>&, UnicodeString&)
{
}

bool TChromeControl::DoResourceResponse(TChromiumClient*, const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                        const TIntf<ICefRequest>&, const TIntf<ICefResponse>&)
{
    return false;
}

void TChromeControl::DoProtocolExecution(TChromiumClient*, const TIntf<ICefBrowser>&, const UnicodeString&,
                                         bool&)
{
}

bool TChromeControl::PassRightClickToPage()
{
    return false;
}

UnicodeString TChromeControl::GetAlertPrefix()
{
    return u"DispatchAlert:";
}

bool TChromeControl::DoCursorChange(cef_cursor_handle_t, cef_cursor_type_t)
{
    // A windowless browser has no window of its own whose cursor the library could set, so the
    // change is reported as handled.
    return IsWindowless();
}

bool TChromeControl::IsWindowless()
{
    return true;
}

TSkinClass TChromeControl::GetSkinClass()
{
    return TSkinClass::Of<TChromeControlSkin>();
}

// ---------------------------------------------------------------- automation

void TChromeControl::RegisterAutomation()
{
    if (Application && Application->AutomationEnabled) {
        // Called for its side effect of switching on the browser's accessibility; the interface
        // itself is dropped straight away.
        TIntf<IElementAutomation> automation = GetAutomation();
        automation = nullptr;
    }
    // Runs with or without automation: visibility changes from before the browser existed found no
    // host, so the present state is passed on here.
    UpdateBrowserVisibility();
}

TIntf<IElementAutomation> TChromeControl::GetAutomation()
{
    // Every call makes a new automation object. Accessibility is switched on only if the browser
    // already exists.
    TIntf<TChromeControlAutomation> automation = NewIntf<TChromeControlAutomation>(this);
    if (CefLoaded())
        if (TIntf<ICefBrowserHost> host = GetBrowserHost())
            host->SetAccessibilityState(STATE_ENABLED);
    return TIntf<IElementAutomation>(static_cast<IElementAutomation*>(automation.Get()));
}

// ---------------------------------------------------------------- geometry

TVisualElement* TChromeControl::GetTarget()
{
    // The fullscreen form's control takes over once the page's fullscreen
    // mode has a form of its own; until then the element is the target.
    if (FullscreenForm && FullscreenForm->FullscreenControl)
        return FullscreenForm->FullscreenControl;
    return this;
}

// The form that shows the page at the moment: the fullscreen one while it has its control, else
// the element's own.
TForm* TChromeControl::TargetForm()
{
    TVisualElement* target = GetTarget();
    return target ? target->OwnerForm : nullptr;
}

// Measures the target on the main thread and leaves the results under Lock for the geometry
// callbacks, which run on library threads and must not touch elements or forms. With `notify` the
// browser is told of a new size, without it only of a move.
void TChromeControl::UpdateBrowserGeometry(bool notify)
{
    CheckMainThread();
    TVisualElement* target = GetTarget();
    TForm* form = TargetForm();
    bool changed = false;
    {
        TCriticalSectionGuard guard(Lock.get());
        // Without a form the sizes are worked out for 96 dpi, which is scale 1.
        const int32_t dpi = form ? form->Dpi : 96;
        const int32_t width = ViewExtent(target->GetWidth(), dpi);
        const int32_t height = ViewExtent(target->GetHeight(), dpi);
        // Compared before ViewRect is overwritten; afterwards the old size would be gone.
        changed = width != ViewRect.width || height != ViewRect.height;
        ViewRect = cef_rect_t{0, 0, width, height};
        if (notify && changed)
            ResizePending = true;

        ScreenInfo = cef_screen_info_t{};
        ScreenInfo.device_scale_factor = form ? form->GetScaleFactor() : 1.0f;
        ScreenInfo.depth = 24;
        ScreenInfo.depth_per_component = 8;
        ScreenInfo.is_monochrome = 0;
        ScreenInfo.rect = cef_rect_t{0, 0, width, height};
        ScreenInfo.available_rect = ScreenInfo.rect;

        // The root rectangle joins the target's screen position with the form's size, both turned
        // into view units.
        const TRect screen = target->GetScreenRect();
        RootScreenRect.x = PixelsToViewUnits(screen.Left, dpi);
        RootScreenRect.y = PixelsToViewUnits(screen.Top, dpi);
        RootScreenRect.width = form ? PixelsToViewUnits(form->GetWidth(), dpi) : 0;
        RootScreenRect.height = form ? PixelsToViewUnits(form->GetHeight(), dpi) : 0;

        // Copies for other threads: OnPaint compares frame sizes with these bounds, and
        // DoGetScreenPoint works from the form's origin and dpi.
        TargetBounds = target->Bounds;
        FormDpi = form ? form->Dpi : 0;
        FormScreenOrigin = form ? TPoint{form->Left, form->Top} : TPoint{};
    }
    // Outside Lock: these calls can make the library ask for the geometry from another thread, and
    // the answering callbacks need Lock.
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    if (notify) {
        // Makes the library ask for the view rectangle again, so the new values must already be
        // stored.
        host->WasResized();
        if (changed)
            host->Invalidate(PET_VIEW);
    } else {
        // Only the position changed: the library is told so that it can deal with its open popups,
        // and no new frame is asked for.
        host->NotifyMoveOrResizeStarted();
    }
}

// Like its neighbours, answers from the copy that UpdateBrowserGeometry left, so it never waits
// for the main thread to measure anything.
bool TChromeControl::DoGetScreenInfo(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_screen_info_t& info)
{
    TCriticalSectionGuard guard(Lock.get());
    info = ScreenInfo;
    return true;
}

bool TChromeControl::DoGetRootScreenRect(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_rect_t& rect)
{
    TCriticalSectionGuard guard(Lock.get());
    rect = RootScreenRect;
    return true;
}

void TChromeControl::DoGetViewRect(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_rect_t& rect)
{
    TCriticalSectionGuard guard(Lock.get());
    rect = ViewRect;
}

bool TChromeControl::DoGetScreenPoint(TBaseChromiumClient*, const TIntf<ICefBrowser>&, int viewX, int viewY,
                                      int& screenX, int& screenY)
{
    TCriticalSectionGuard guard(Lock.get());
    // Starts from the form's stored origin, so the answer follows a move only after FormMoved has
    // refreshed the copies.
    screenX = ViewToScreen(FormScreenOrigin.X, viewX, FormDpi);
    screenY = ViewToScreen(FormScreenOrigin.Y, viewY, FormDpi);
    return true;
}

void TChromeControl::ChangeScale(int32_t oldDpi)
{
    // The inherited step goes first, so that the geometry below is measured with the new scale.
    TVisualElement::ChangeScale(oldDpi);
    UpdateBrowserGeometry(true);
}

void TChromeControl::SetBounds(const TRect& rect)
{
    TVisualElement::SetBounds(rect);
    UpdateBrowserGeometry(true);
}

void TChromeControl::FormMoved()
{
    // The page's fullscreen mode does not survive a move of the form underneath it.
    ExitPageFullscreen();
    TVisualElement::FormMoved();
    // A move keeps the size, so the browser is told of the position alone.
    UpdateBrowserGeometry(false);
}

// ---------------------------------------------------------------- frames

void TChromeControl::OnPaint(TBaseChromiumClient*, const TIntf<ICefBrowser>&, cef_paint_element_type_t type,
                             const std::vector<cef_rect_t>& dirtyRects, const void* buffer, int width,
                             int height)
{
    // Held to the end of the method, the repaint request included. On the main thread RepaintFrame
    // enters Lock again, so Lock has to be re-entrant.
    TCriticalSectionGuard guard(Lock.get());
    {
        TImage* image = nullptr;
        if (type == PET_VIEW) {
            if (ResizePending) {
                // After a resize, frames of the old size may still be on their way and are
                // dropped, so the last good image stays on show. Bounds from 100 to 900 across and
                // 50 to 650 down give 800 by 600 to compare the frame with.
                if (!FrameMatchesTarget(TargetBounds.Right - TargetBounds.Left,
                                        TargetBounds.Bottom - TargetBounds.Top, width, height))
                    return;
                ResizePending = false;
            }
            image = ViewImage.get();
        } else if (type == PET_POPUP) {
            image = PopupImage.get();
        } else {
            // Other paint types have no image here and are ignored.
            return;
        }
        // Done before the test for an empty frame, so that a frame of no size also empties the
        // image.
        image->SetSize(width, height);
        if (width <= 0 || height <= 0 || !buffer)
            return;
        // Only the dirty rectangles are written; pixels outside them are left as they are in the
        // image.
        CopyDirtyRects(reinterpret_cast<uint8_t*>(image->GetPixels()), static_cast<const uint8_t*>(buffer),
                       width, height, dirtyRects);
        // Counted before the hidden test, so frames taken behind a hidden page count too; popup
        // frames do not.
        if (type == PET_VIEW)
            ViewFramesTaken.fetch_add(1);
        // The image has been brought up to date all the same, so it is ready to draw when the page
        // is shown again.
        if (PageHidden)
            return;
    }
    RequestFrameRepaint();
}

// Posted by a browser thread for the frames that arrived since the last one
// ran. The pending flag is cleared only when the event is done (run or
// dropped): a frame that arrives while it runs is drawn by the form's paint
// that follows it on the main thread, and every later frame posts anew.
class TChromeControl::TRepaintThreadEvent : public TChromeControl::TMainThreadAsyncThreadEvent
{
    QS_CLASS(TRepaintThreadEvent, TMainThreadAsyncThreadEvent)
    using TMainThreadAsyncThreadEvent::TMainThreadAsyncThreadEvent;

    // Also runs when the event is dropped unfired, and touches the element even then, so the event
    // must not outlive it.
    ~TRepaintThreadEvent() override { Control()->RepaintPending = false; }
    void ExecuteInMainThread() override { Control()->RepaintFrame(); }
};

// Gathers frames into one event: of three that arrive before the main thread gets round to it, the
// first finds the flag false and posts, the other two find it true and post nothing.
void TChromeControl::RequestFrameRepaint()
{
    if (CurrentThreadId() == MainThreadId()) {
        RepaintFrame();
        return;
    }
    // The form's repaint state belongs to the main thread.
    if (!RepaintPending.exchange(true))
        RunMainThreadAsyncEvent(New<TRepaintThreadEvent>(this));
}

void TChromeControl::RepaintFrame()
{
    // Under Lock: the fullscreen form is let go of only after its field was
    // cleared under Lock.
    TCriticalSectionGuard guard(Lock.get());
    // Tested again because the page may have been hidden since the frame asked for its repaint.
    if (PageHidden)
        return;
    TVisualElement* target = GetTarget();
    TForm* form = target->OwnerForm;
    if (!form)
        return;
    // Asks for the element alone to be painted again, or else marks the whole form for painting.
    if (RepaintThroughForm)
        target->RequestRepaint(kRepaintElement);
    else
        form->SetNeedsFullPaint();
}

void TChromeControl::OnPopupShow(TBaseChromiumClient*, const TIntf<ICefBrowser>&, bool show)
{
    {
        TCriticalSectionGuard guard(Lock.get());
        PopupShown = show;
        // The old picture and place are dropped with the popup, so that the next one does not
        // briefly appear with them.
        if (!show) {
            PopupRect = cef_rect_t{};
            PopupImage->SetSize(0, 0);
        }
    }
    // Outside Lock, like the other calls to the host. The fresh view frame brings a repaint that
    // covers the place where the popup was.
    if (!show)
        InvalidateBrowserView(PET_VIEW);
}

void TChromeControl::OnPopupSize(TBaseChromiumClient*, const TIntf<ICefBrowser>&, const cef_rect_t& rect)
{
    TCriticalSectionGuard guard(Lock.get());
    // Kept in view units; Draw scales it when it places the popup.
    PopupRect = rect;
}

// ---------------------------------------------------------------- drawing

void TChromeControl::Draw()
{
    // Everything is placed by the target's bounds and drawn into its form's buffer, so a
    // fullscreen form shows the same images as the element would.
    TVisualElement* target = GetTarget();
    TForm* form = TargetForm();
    if (!form)
        return;
    TImage* buffer = form->GetBuffer();
    if (!buffer)
        return;
    const TRect rect = target->Bounds;
    // A hidden page shows the skin's ground: the image if there is one, else the colour, and
    // nothing at all if that colour is fully transparent.
    if (PageHidden) {
        auto* skin = dynamic_cast<TChromeControlSkin*>(Skin);
        if (!skin)
            return;
        if (TImage* image = form->GetScaledImage(skin->BackgroundImage))
            buffer->DrawImageAt(rect, image, 0, false);
        else if (ColorAlpha(skin->BackgroundColor) != 0)
            buffer->GetCanvas()->FillRect(rect, skin->BackgroundColor);
        return;
    }
    // Held until the drawing is done, because OnPaint may resize or overwrite both images from a
    // browser thread.
    TCriticalSectionGuard guard(Lock.get());
    // No page has painted yet: the skin's ground, not what the form's
    // buffer held there.
    if (ViewImage->Width() <= 0 || ViewImage->Height() <= 0) {
        auto* skin = dynamic_cast<TChromeControlSkin*>(Skin);
        if (skin && ColorAlpha(skin->BackgroundColor) != 0)
            buffer->GetCanvas()->FillRect(rect, skin->BackgroundColor);
    }
    bool opaque = CheckOpaque;
    // A frame without any transparent pixel can be copied as it is; otherwise it has to be blended
    // over what the buffer holds. With CheckOpaque off, blending is used without looking.
    if (opaque && ViewImage->Width() > 0 && ViewImage->Height() > 0)
        opaque = IsFrameOpaque(ViewImage->GetPixels(), ViewImage->Width(), ViewImage->Height());
    const TPoint position{rect.Left, rect.Top};
    auto drawFrame = [&](const TImage* image, TPoint at) {
        if (opaque)
            buffer->DrawImage(at, image);
        else
            BlendFrame(buffer, at, image);
    };
    drawFrame(ViewImage.get(), position);
    // Drawn after the view, so that the popup lies on top of it.
    if (PopupShown) {
        const float scale = form->GetScaleFactor();
        drawFrame(PopupImage.get(),
                  TPoint{position.X + static_cast<int32_t>(std::floor(PopupRect.x * scale)),
                         position.Y + static_cast<int32_t>(std::floor(PopupRect.y * scale))});
    }
}

// ---------------------------------------------------------------- visibility

void TChromeControl::UpdateBrowserVisibility()
{
    TIntf<ICefBrowserHost> host = GetBrowserHost();
    if (!host)
        return;
    TForm* form = OwnerForm;
    // The element must be visible and sit on a form that is neither hidden nor minimized; without
    // a form it counts as hidden.
    const bool shown = GetVisible() && form && form->FormState != fsHidden && form->FormState != fsMinimized;
    // The sense is reversed here: True means hidden, and the library then stops producing frames
    // until it is told False.
    host->WasHidden(!shown);
}

void TChromeControl::VisibleChanged()
{
    TVisualElement::VisibleChanged();
    UpdateBrowserVisibility();
}

void TChromeControl::FormStateApplied()
{
    // Any applied change of the form's state, such as minimizing, ends the page's fullscreen mode
    // first.
    ExitPageFullscreen();
    TVisualElement::FormStateApplied();
    UpdateBrowserVisibility();
}

// Only asks the page to leave fullscreen. The script runs asynchronously in the page's process, so
// FullscreenForm may still be set when this returns.
void TChromeControl::ExitPageFullscreen()
{
    if (!FullscreenForm)
        return;
    TIntf<ICefFrame> frame;
    GetFocusedFrame(frame);
    // The try block swallows an error when the document is not in fullscreen mode; the address and
    // line number only label the script in error reports.
    if (frame)
        frame->ExecuteJavaScript(u"try { document.exitFullscreen(); } catch (e) {}", u"about:blank", 0);
}
