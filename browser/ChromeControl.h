// TChromeControl: the visual element that hosts one off-screen browser in a
// form. It owns the browser client, binds the client's events to itself,
// copies every painted frame into its view image and draws it into the
// form's back buffer, answers the browser's geometry queries from the state
// of its last geometry update, feeds mouse, wheel, key and focus input to
// the browser host, serves local resources through two loader slots and,
// when destroyed, detaches from browser threads that wait for the main
// thread without dead-locking against them.
//
// The pure steps of painting and input (frame copy, opaque test, resize
// tolerance, event coordinates and flags) are free functions at the end, so
// that they can be checked without a display or a browser.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/core/Interfaces.h"
#include "base/io/Streams.h"
#include "base/threads/SyncObjs.h"
#include "browser/CEFClient.h"
#include "browser/CEFInterfaces.h"
#include "browser/CEFStrings.h"
#include "browser/CEFUtil.h"
#include "browser/ChromeResourceLoader.h"
#include "ui/framework/elements/ElementAutomation.h"
#include "ui/framework/elements/VisualElement.h"
#include "ui/gfx/canvas/PixelOps.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;

class TChromeControl;
class TForm;
class TImage;

constexpr int kResourceLoaderKindCount = 2;

class TChromeControl : public TVisualElement
{
    QS_CLASS(TChromeControl, TVisualElement)

    // Nested classes. The page-command, dialog and fullscreen ones are
    // defined with the code that uses them.
    class TMainThreadThreadEvent;
    class TMainThreadSyncThreadEvent;
    class TMainThreadAsyncThreadEvent;
    class TChromeResourceRequestHandler;
    class TJSAlertCommandThreadEvent;
    class TJSDialogThreadEvent;
    class TGetAuthCredentialsThreadEvent;
    class TFileDialogThreadEvent;
    class TResetDialogStateThreadEvent;
    class TFullscreenModeChangeThreadEvent;
    class TChangeCursorThreadEvent;
    class TRepaintThreadEvent;
    class TFullscreenChromeForm;
    class TFullscreenChromeFormSkin;
    class TFullscreenChromeControl;

    explicit TChromeControl(TVisualElement* parent, TSkinId skinId = kDefaultSkinId);
    ~TChromeControl() override;

    // Lock, images and the hidden host window; raises "Unable to
    // gtk_window_new" or "Unable to gtk_widget_get_window".
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // ---- Fields (Lock guards the images, geometry records, sync counters,
    // dialog and handler fields) ----
    TOwned<TImage> ViewImage;
    TOwned<TImage> PopupImage;
    // Device-independent units, as the browser reported it.
    cef_rect_t PopupRect{};
    bool PopupShown = false;
    TOwned<TChromiumClient> ChromiumClient;
    // Toolkit button of the last press or move sent to the page; 0 after a
    // release.
    int32_t PressedButton = 0;
    // Pixels of the drawing target at the last geometry update.
    TRect TargetBounds;
    int32_t FormDpi = 0;
    bool ResizePending = false;
    cef_rect_t RootScreenRect{};
    cef_rect_t ViewRect{0, 0, 4, 4};
    cef_screen_info_t ScreenInfo{};
    TPoint FormScreenOrigin;
    // 0 idle, 1 a browser thread waits for a sync main-thread event, 2
    // detaching.
    int32_t SyncState = 0;
    int32_t PendingSyncEvents = 0;
    TForm* DialogForm = nullptr;
    TIntf<ICefJsdialogCallback> DialogCallback;
    int32_t DialogType = 0;
    TForm* AuthForm = nullptr;
    TIntf<ICefAuthCallback> AuthCallback;
    cef_cursor_handle_t LastCursor{};
    int32_t LastCursorType = 0;
    TFullscreenChromeForm* FullscreenForm = nullptr;
    TIntf<ICefAccessibilityHandler> AccessibilityHandler;
    TIntf<ICefResourceRequestHandler> ResourceRequestHandler;
    TIntf<ICefFileDialogCallback> FileDialogCallback;
    GtkWidget* HostWindow = nullptr;
    unsigned long HostWindowXid = 0;
    TOwned<TCriticalSection> Lock;
    bool PageHidden = false;
    // View frames taken into ViewImage so far (a frame of a size a resize
    // no longer wants is not taken). Counted by the thread that paints.
    std::atomic<uint64_t> ViewFramesTaken{0};
    bool FormActive = false;
    bool CheckOpaque = true;
    bool RepaintThroughForm = true;

    // Puts a loader into one of the two slots (nil empties it), under Lock:
    // the IO thread reads the slots while it serves a request. Any thread.
    void SetResourceLoader(TResourceLoaderKind kind, const TIntf<IChromeResourceLoader>& loader);
    // The loader of a slot, or nil (read under Lock). Any thread.
    TIntf<IChromeResourceLoader> GetResourceLoader(TResourceLoaderKind kind);

    // ---- Virtual operations, in slot order ----
    virtual UnicodeString AdjustFileDialogPath(const UnicodeString& defaultPath);
    virtual void FileDialogClosed(int32_t modalResult, const UnicodeString& currentFolder);
    // The console-message event: a page command whose source address (the
    // script that wrote it) is trusted is posted and answered True.
    virtual bool DispatchAlert(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                               cef_log_severity_t level, const UnicodeString& message,
                               const UnicodeString& source, int line);
    // Window info and settings of every new browser, the element's own and
    // each popup: windowless, parented to the host window, white.
    virtual void DoBeforePopup(TChromiumClient* client, bool isPopup, TCefWindowInfoWrap* windowInfo,
                               TCefBrowserSettingsWrap* settings, TIntf<ICefRequestContext>& requestContext);
    virtual void GetResourceHandler(TIntf<ICefResourceHandler>& handler, TChromiumClient* client,
                                    const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                    const TIntf<ICefRequest>& request);
    virtual cef_return_value_t DoBeforeResourceLoad(TChromiumClient* client,
                                                    const TIntf<ICefBrowser>& browser,
                                                    const TIntf<ICefFrame>& frame,
                                                    const TIntf<ICefRequest>& request,
                                                    const TIntf<ICefCallback>& callback);
    virtual void DoResourceRedirect(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                    const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                    const TIntf<ICefResponse>& response, UnicodeString& newUrl);
    virtual bool DoResourceResponse(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                    const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                    const TIntf<ICefResponse>& response);
    virtual void DoProtocolExecution(TChromiumClient* client, const TIntf<ICefBrowser>& browser,
                                     const UnicodeString& url, bool& allow);
    virtual bool PassRightClickToPage();
    virtual void BindClientEvents();
    virtual void DetachFromBrowser();
    virtual void RegisterAutomation();
    virtual UnicodeString GetAlertPrefix();
    virtual bool DoCursorChange(cef_cursor_handle_t cursor, cef_cursor_type_t type);
    // Gives the command text to both loaders; True when any handled it.
    virtual bool ExecuteAlertCommand(const UnicodeString& text);
    virtual bool IsWindowless();
    // Whether page commands from this URL are run; False in the base.
    virtual bool IsTrustedCommandOrigin(const UnicodeString& url);

    // ---- Overrides of the element ----
    void ChangeScale(int32_t oldDpi) override;
    void VisibleChanged() override;
    void FormStateApplied() override;
    void FormMoved() override;
    void Draw() override;
    void FocusChanged() override;
    void HoverChanged() override;
    void MouseMove(const TPoint& point, TMouseButton buttons) override;
    void MouseWheel(const TPoint& point, bool horizontal, int32_t delta) override;
    void MouseUp(const TPoint& point, TMouseButton button) override;
    void MouseDown(const TPoint& point, TMouseButton button, bool doubleClick) override;
    bool KeyDown(TKeyCommand command) override;
    bool IsTabStop() override;
    bool CanFocus() override { return true; }
    void Tick() override;
    TSkinClass GetSkinClass() override;
    TIntf<IElementAutomation> GetAutomation() override;
    bool ReleasesFocusOnOutsideClick() override { return false; }
    void SetBounds(const TRect& rect) override;

    // ---- Operations ----
    // Creates the client and its browser once, with the library loaded.
    bool CreateBrowser();
    // The browser host, nil without client or browser.
    TIntf<ICefBrowserHost> GetBrowserHost();
    void GetMainFrame(TIntf<ICefFrame>& frame);
    void GetFocusedFrame(TIntf<ICefFrame>& frame);
    // The main frame's address; while it shows the error page of a failed
    // load, the failed address. Empty while the page is hidden or without a
    // frame.
    void GetMainFrameUrl(UnicodeString& url);
    void InvalidateBrowserView(cef_paint_element_type_t element);
    // Fills both images with the colour; colour 0 empties them.
    void ResetViewImages(TBGRAColor color);
    // Runs the event's work on the main thread: at once there, else posted.
    // The sync kind waits until the work ran or the element detaches.
    void RunMainThreadSyncEvent(TOwned<TMainThreadSyncThreadEvent> event);
    void RunMainThreadAsyncEvent(TOwned<TMainThreadAsyncThreadEvent> event);
    void UpdateBrowserGeometry(bool notify);
    void UpdateBrowserVisibility();
    void ExitPageFullscreen();
    // The element, or the fullscreen form's control while the page is in
    // fullscreen.
    TVisualElement* GetTarget();

    // ---- Client events (bound by BindClientEvents) ----
    // A prefixed alert of a trusted page is a page command; every other
    // dialog is posted for ShowJSDialog, or suppressed (not handled) while a
    // dialog form is open.
    bool DoJSDialog(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                    const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                    const UnicodeString& message, const UnicodeString& defaultPromptText,
                    const TIntf<ICefJsdialogCallback>& callback, bool& suppressMessage);
    void DoCanClose(bool& canFire);
    bool StartDragging(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                       const TIntf<ICefDragData>& dragData, cef_drag_operations_mask_t allowedOps, int x,
                       int y);
    bool DoGetScreenInfo(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                         cef_screen_info_t& info);
    bool DoGetRootScreenRect(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                             cef_rect_t& rect);
    void DoGetViewRect(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser, cef_rect_t& rect);
    bool DoGetScreenPoint(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser, int viewX,
                          int viewY, int& screenX, int& screenY);
    void OnPaint(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                 cef_paint_element_type_t type, const std::vector<cef_rect_t>& dirtyRects, const void* buffer,
                 int width, int height);
    void OnPopupShow(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser, bool show);
    void OnPopupSize(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser, const cef_rect_t& rect);
    bool DoBeforeUnloadDialog(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                              const UnicodeString& messageText, bool isReload,
                              const TIntf<ICefJsdialogCallback>& callback);
    bool DoKeyEvent(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                    const cef_key_event_t& event, cef_event_handle_t osEvent);
    TIntf<ICefAccessibilityHandler> DoGetAccessibilityHandler(TBaseChromiumClient* sender);
    TIntf<ICefResourceRequestHandler>
    DoGetResourceRequestHandler(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                                const TIntf<ICefFrame>& frame, const TIntf<ICefRequest>& request,
                                bool isNavigation, bool isDownload, const UnicodeString& requestInitiator,
                                bool& disableDefaultHandling);

    // ==== Keys, cursor changes and page fullscreen ====
    // The raw key event of the framework: sent to the host as the library's
    // key events (nothing while the page is hidden or without a host).
    void KeyEvent(GdkEventKey* event) override;
    // The client's cursor event (browser thread): a change other than the
    // last one is stored and passed to the main thread; answers False.
    bool OnCursorChange(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                        cef_cursor_handle_t cursor, cef_cursor_type_t type, const cef_cursor_info_t& info);
    // Main thread: the application cursor of the native cursor, else the
    // fallback of the type, else DoCursorChange.
    void ChangeCursor(cef_cursor_handle_t cursor, cef_cursor_type_t type);
    // The client's fullscreen event: SetFullscreen on the main thread, waited
    // for.
    void OnFullscreenModeChange(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                                bool fullscreen);
    // Opens the fullscreen form (once) or closes it (main thread).
    void SetFullscreen(bool fullscreen);
    // Unlinks and releases the fullscreen form; answers whether there was one.
    bool CloseFullscreenForm();
    // Binds the cursor, fullscreen and key events of the client.
    void BindInputClientEvents();

protected:
    // A new TChromeResourceRequestHandler bound to this element.
    TIntf<ICefResourceRequestHandler> MakeResourceRequestHandler();

private:
    // The two loader slots; written and copied only under Lock.
    TResourceLoaders ResourceLoaders;
    // After a new frame: the repaint request of the form (RepaintThroughForm)
    // or its dirty flag. On the main thread at once; from a browser thread
    // posted as one main-thread event, later frames joining the one pending.
    void RequestFrameRepaint();
    // The repaint itself; main thread.
    void RepaintFrame();
    // Set while a repaint event is posted and not yet finished.
    std::atomic<bool> RepaintPending{false};
    // The form of the target, nil when it has none.
    TForm* TargetForm();
    // Sends a mouse event's coordinates and flags for the point.
    cef_mouse_event_t MouseEventAt(const TPoint& point);
    void SendMouseLeave();
    void SetHostFocus(bool focus);

public:
    // ---- Page dialogs: JavaScript, file and authentication requests ----
    // The browser thread posts each request; the main thread shows the
    // launcher's message form or file chooser and answers the callback when
    // the user is done. At most one JavaScript and one credentials form per
    // element.

    // Main thread: the alert, confirm or prompt as a message form locking the
    // element's form; another open dialog leaves the callback unanswered.
    void ShowJSDialog(const UnicodeString& originUrl, cef_jsdialog_type_t dialogType,
                      const UnicodeString& message, const UnicodeString& defaultPromptText,
                      const TIntf<ICefJsdialogCallback>& callback);
    // Main thread: closes the open JavaScript dialog without answering it and
    // releases its callback unanswered.
    void ResetDialogState(const TIntf<ICefBrowser>& browser);
    // Main thread: the open-file request as the launcher's file chooser;
    // folder and save requests are dismissed with an empty list.
    void RunFileDialog(const TIntf<ICefBrowser>& browser, cef_file_dialog_mode_t mode,
                       const UnicodeString& title, const UnicodeString& defaultPath,
                       const TUnicodeStringDynArray& acceptFilters,
                       const TIntf<ICefFileDialogCallback>& callback);
    // The file chooser's completion: the names when accepted (2), else none.
    void OnFileChooseDialogFinished(int32_t modalResult, const TUnicodeStringDynArray& fileNames,
                                    int32_t filterIndex);
    // Main thread: the user-name and password form of a server or proxy.
    void ShowAuthDialog(const UnicodeString& originUrl, bool isProxy, const UnicodeString& host, int port,
                        const UnicodeString& realm, const UnicodeString& scheme,
                        const TIntf<ICefAuthCallback>& callback);

    // Client events of the dialogs (browser threads).
    bool DoFileDialog(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                      cef_file_dialog_mode_t mode, const UnicodeString& title,
                      const UnicodeString& defaultPath, TCefStringListWrap* acceptFilters,
                      const TIntf<ICefFileDialogCallback>& callback);
    void DoResetDialogState(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser);
    bool DoGetAuthCredentials(TBaseChromiumClient* sender, const TIntf<ICefBrowser>& browser,
                              const UnicodeString& originUrl, bool isProxy, const UnicodeString& host,
                              int port, const UnicodeString& realm, const UnicodeString& scheme,
                              const TIntf<ICefAuthCallback>& callback);
    // Binds the dialog events above and the full DoJSDialog to the client.
    void BindDialogEvents();

private:
    // Close handlers and dismiss hooks of the open forms.
    void JSDialogClosed(TForm* form, int32_t& modalResult);
    void JSDialogDismissed(TObject* sender);
    void AuthDialogClosed(TForm* form, int32_t& modalResult);
    void AuthDialogDismissed(TObject* sender);
    // At the element's end: the open dialog forms are released without
    // their handlers and their callbacks go unanswered; a file chooser still
    // open no longer reaches the element.
    void CloseDialogForms();
    // Shared with the handlers given to the file chooser; cleared when the
    // element ends.
    std::shared_ptr<bool> DialogHandlersAlive = std::make_shared<bool>(true);
};

// A main-thread event of the element, bound to its client: the client's
// destruction discards it while queued.
class TChromeControl::TMainThreadThreadEvent : public TCEFThreadEvent
{
    QS_CLASS(TMainThreadThreadEvent, TCEFThreadEvent)

    explicit TMainThreadThreadEvent(TChromeControl* control);
    // The work, on the main thread.
    virtual void ExecuteInMainThread() = 0;
    // Runs the work; an exception is logged with the event's class name.
    void RunWork();
    TChromeControl* Control() const { return control_; }

private:
    TChromeControl* control_;
};

// A browser thread waits for it in RunMainThreadSyncEvent; when it ran, the
// element's waiters are released.
class TChromeControl::TMainThreadSyncThreadEvent : public TChromeControl::TMainThreadThreadEvent
{
    QS_CLASS(TMainThreadSyncThreadEvent, TMainThreadThreadEvent)
    using TMainThreadThreadEvent::TMainThreadThreadEvent;

protected:
    void DoExecute() override;
};

class TChromeControl::TMainThreadAsyncThreadEvent : public TChromeControl::TMainThreadThreadEvent
{
    QS_CLASS(TMainThreadAsyncThreadEvent, TMainThreadThreadEvent)
    using TMainThreadThreadEvent::TMainThreadThreadEvent;

protected:
    void DoExecute() override;
};

class TChromeControlAutomation : public TVisualElementAutomation
{
    QS_CLASS(TChromeControlAutomation, TVisualElementAutomation)
    using TVisualElementAutomation::TVisualElementAutomation;
};

// ---------------------------------------------------------------------------
// Keys, cursor changes and the page's fullscreen mode. The element's
// operations for them are declared here, apart from the class above, and
// defined in ChromeControlKeys.cpp, ChromeControlCursor.cpp and
// ChromeControlFullscreen.cpp; the fullscreen classes are in
// ChromeControlFullscreen.h.

// The application cursor shown for a browser cursor type when no application
// cursor has the browser's native cursor: none, zoom in and out, the open and
// the closed hand; crNoChange for every other type.
TCursor BrowserCursorFallback(int32_t cursorType);

// The window flags of the fullscreen form: that single flag (not in the
// taskbar). It is the framework's wfFullscreen.
constexpr uint32_t kFullscreenFormWindowFlags = 0x2000;

// ---------------------------------------------------------------------------
// Pure steps

// Copies the dirty rectangles of a frame (stride width * 4 both sides) from
// source to target; no rectangles copy the whole frame, empty ones are
// skipped and a frame-wide one is one block.
void CopyDirtyRects(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                    const std::vector<cef_rect_t>& dirtyRects);
// Whether a frame may be copied instead of blended: the centre, bottom-right,
// top-right and bottom-left pixels all have alpha above 0. True for an empty
// frame.
bool IsFrameOpaque(const TBGRAColor* pixels, int32_t width, int32_t height);
// The browser's frames are premultiplied; the framework's images have
// straight alpha. Draws the frame over the target at the position (clipped,
// mirrored like the framework's drawing): a premultiplied over, exact for
// opaque destination pixels and converted for translucent ones.
void BlendFrame(TImage* target, TPoint position, const TImage* frame);
// One pixel of that blend.
TBGRAColor BlendFramePixel(TBGRAColor destination, TBGRAColor source);
// Whether a view frame of that size ends a pending resize of the target
// (each side within 4 pixels).
bool FrameMatchesTarget(int32_t targetWidth, int32_t targetHeight, int32_t frameWidth, int32_t frameHeight);
// Pixels to 96-dpi units, rounded up.
int32_t PixelsToViewUnits(int32_t pixels, int32_t dpi);
// A view width or height as announced to the browser (below 1 becomes 4).
int32_t ViewExtent(double pixels, int32_t dpi);
// View units to screen pixels from the origin: origin + floor(v * dpi / 96).
int32_t ViewToScreen(int32_t origin, int32_t value, int32_t dpi);
// A mouse point of the form to view units of the target: relative to the
// target's left (mirrored in a right-to-left form) and top, rounded up.
TPoint MouseToView(const TPoint& point, const TRect& target, int32_t formWidth, bool mirrored, int32_t dpi);
// The library's event flags of the modifier keys and the pressed button.
uint32_t MouseEventFlags(TShiftState shift, TMouseButton button);
// The library's button of a toolkit button; False for buttons not sent.
bool MapMouseButton(TMouseButton button, cef_mouse_button_type_t& result);
// The library's wheel deltas (x, y) of a wheel turn.
TPoint WheelDeltas(bool horizontal, int32_t delta);

// ---------------------------------------------------------------------------
// Pure steps of the page dialogs

// The message of a JavaScript dialog as the HTML the message forms show:
// LF counts as CR, every line a "p" element of the root "html" and a "br"
// between two lines, written by the XML writer (so page text is escaped and
// never becomes markup).
UnicodeString JSDialogMessageHtml(const UnicodeString& message);
// The masks of a file request's accept filters, in their order: ".ext" gives
// "*.ext"; "Description|.a;.b" gives "*.a" and "*.b"; any other entry is a
// MIME type whose extensions the library knows ("*." + each).
TUnicodeStringDynArray FileDialogPatterns(const TUnicodeStringDynArray& acceptFilters);
// The chooser's filter list from the masks: "User files (masks)|masks" when
// there are masks, then always "All files (*.*)|*" (texts of the table).
TUnicodeStringDynArray FileDialogFilterList(const TUnicodeStringDynArray& patterns,
                                            const UnicodeString& userFilesText,
                                            const UnicodeString& allFilesText);
// The caption of the credentials form: the host, or host + "," + realm.
UnicodeString AuthDialogCaption(const UnicodeString& host, const UnicodeString& realm);
