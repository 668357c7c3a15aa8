// The structures that the program implements and hands to the browser
// library. Each TCef<Name>Own allocates its structure (TCefBaseOwn), stores
// one entry point per function member and leaves every operation of its
// interface to the classes derived from it; the entry points convert the
// library's arguments (CEFConvert.h) and never let an exception through.
//
// Also here: the client base with its stored handlers and two fallbacks,
// the resource handler that serves a stream, and the two fallback handlers.
#pragma once

#include "base/io/Streams.h"
#include "browser/CEFInterfaces.h"

#include <cstdint>
#include <mutex>

// Cuts a handler or client loose from the object that uses it.
struct ICefHandlerDisconnect : public virtual IInterface
{
    static constexpr TGUID IID{0xE76F6888, 0xD9C3, 0x4FCE, {0x9C, 0x23, 0xE8, 0x96, 0x59, 0x82, 0x0A, 0x36}};
    virtual void Disconnect() = 0;
};

// TCef<Name>Own of every implemented structure, generated at build time by
// browser/cefgen/cefgen.py (constructors in CEFHandlersGen<i>.cpp).
#include "browser/CEFHandlersGen.h"

// ---------------------------------------------------------------------------
// Fallback handlers

// Continues every dialog at once with success and empty input.
class TFakeCefJsdialogHandlerImp : public TCefJsdialogHandlerOwn
{
    QS_CLASS(TFakeCefJsdialogHandlerImp, TCefJsdialogHandlerOwn)

    bool OnJsdialog(const TIntf<ICefBrowser>& browser, const UnicodeString& originUrl,
                    cef_jsdialog_type_t dialogType, const UnicodeString& messageText,
                    const UnicodeString& defaultPromptText, const TIntf<ICefJsdialogCallback>& callback,
                    bool& suppressMessage) override;
    bool OnBeforeUnloadDialog(const TIntf<ICefBrowser>& browser, const UnicodeString& messageText,
                              bool isReload, const TIntf<ICefJsdialogCallback>& callback) override;
    void OnResetDialogState(const TIntf<ICefBrowser>&) override {}
    void OnDialogClosed(const TIntf<ICefBrowser>&) override {}
};

// A 4 by 4 view on a 2 by 2 screen at scale 1; nothing is drawn.
class TFakeCefRenderHandlerImp : public TCefRenderHandlerOwn
{
    QS_CLASS(TFakeCefRenderHandlerImp, TCefRenderHandlerOwn)

    TIntf<ICefAccessibilityHandler> GetAccessibilityHandler() override { return nullptr; }
    bool GetRootScreenRect(const TIntf<ICefBrowser>& browser, cef_rect_t& rect) override;
    void GetViewRect(const TIntf<ICefBrowser>& browser, cef_rect_t& rect) override;
    bool GetScreenPoint(const TIntf<ICefBrowser>& browser, int viewX, int viewY, int& screenX,
                        int& screenY) override;
    bool GetScreenInfo(const TIntf<ICefBrowser>& browser, cef_screen_info_t& screenInfo) override;
    void OnPopupShow(const TIntf<ICefBrowser>&, bool) override {}
    void OnPopupSize(const TIntf<ICefBrowser>&, const cef_rect_t&) override {}
    void OnPaint(const TIntf<ICefBrowser>&, cef_paint_element_type_t, const std::vector<cef_rect_t>&,
                 const void*, int, int) override
    {
    }
    void OnAcceleratedPaint(const TIntf<ICefBrowser>&, cef_paint_element_type_t,
                            const std::vector<cef_rect_t>&, void*) override
    {
    }
    void GetTouchHandleSize(const TIntf<ICefBrowser>&, cef_horizontal_alignment_t, cef_size_t&) override {}
    void OnTouchHandleStateChanged(const TIntf<ICefBrowser>&, const cef_touch_handle_state_t&) override {}
    bool StartDragging(const TIntf<ICefBrowser>&, const TIntf<ICefDragData>&, cef_drag_operations_mask_t, int,
                       int) override
    {
        return false;
    }
    void UpdateDragCursor(const TIntf<ICefBrowser>&, cef_drag_operations_mask_t) override {}
    void OnScrollOffsetChanged(const TIntf<ICefBrowser>&, double, double) override {}
    void OnImeCompositionRangeChanged(const TIntf<ICefBrowser>&, const cef_range_t&,
                                      const std::vector<cef_rect_t>&) override
    {
    }
    void OnTextSelectionChanged(const TIntf<ICefBrowser>&, const UnicodeString&, const cef_range_t&) override
    {
    }
    void OnVirtualKeyboardRequested(const TIntf<ICefBrowser>&, cef_text_input_mode_t) override {}
};

// ---------------------------------------------------------------------------
// Client base

// Answers the handlers stored in it; with no JS-dialog or render handler the
// fallbacks answer. Counted in CefLiveClientCount while it exists.
class TCefClientExOwn : public TCefClientOwn, public ICefHandlerDisconnect
{
    QS_CLASS(TCefClientExOwn, TCefClientOwn)

    TCefClientExOwn();
    ~TCefClientExOwn() override;

    // The handlers; derived clients fill them before the client is handed
    // to the library.
    TIntf<ICefContextMenuHandler> ContextMenuHandler;
    TIntf<ICefDialogHandler> DialogHandler;
    TIntf<ICefDisplayHandler> DisplayHandler;
    TIntf<ICefDownloadHandler> DownloadHandler;
    TIntf<ICefDragHandler> DragHandler;
    TIntf<ICefFocusHandler> FocusHandler;
    TIntf<ICefJsdialogHandler> JsdialogHandler;
    TIntf<ICefKeyboardHandler> KeyboardHandler;
    TIntf<ICefLifeSpanHandler> LifeSpanHandler;
    TIntf<ICefLoadHandler> LoadHandler;
    TIntf<ICefRenderHandler> RenderHandler;
    TIntf<ICefRequestHandler> RequestHandler;
    TIntf<ICefFindHandler> FindHandler;
    TIntf<ICefAudioHandler> AudioHandler;
    TIntf<ICefPrintHandler> PrintHandler;
    TIntf<ICefFrameHandler> FrameHandler;
    TIntf<ICefCommandHandler> CommandHandler;
    TIntf<ICefPermissionHandler> PermissionHandler;

    const TIntf<ICefRenderHandler>& FallbackRenderHandler() const { return fallbackRenderHandler_; }
    const TIntf<ICefJsdialogHandler>& FallbackJsdialogHandler() const { return fallbackJsdialogHandler_; }

    TIntf<ICefAudioHandler> GetAudioHandler() override;
    TIntf<ICefCommandHandler> GetCommandHandler() override;
    TIntf<ICefContextMenuHandler> GetContextMenuHandler() override;
    TIntf<ICefDialogHandler> GetDialogHandler() override;
    TIntf<ICefDisplayHandler> GetDisplayHandler() override;
    TIntf<ICefDownloadHandler> GetDownloadHandler() override;
    TIntf<ICefDragHandler> GetDragHandler() override;
    TIntf<ICefFindHandler> GetFindHandler() override;
    TIntf<ICefFocusHandler> GetFocusHandler() override;
    TIntf<ICefFrameHandler> GetFrameHandler() override;
    TIntf<ICefPermissionHandler> GetPermissionHandler() override;
    TIntf<ICefJsdialogHandler> GetJsdialogHandler() override;
    TIntf<ICefKeyboardHandler> GetKeyboardHandler() override;
    TIntf<ICefLifeSpanHandler> GetLifeSpanHandler() override;
    TIntf<ICefLoadHandler> GetLoadHandler() override;
    TIntf<ICefPrintHandler> GetPrintHandler() override;
    TIntf<ICefRenderHandler> GetRenderHandler() override;
    TIntf<ICefRequestHandler> GetRequestHandler() override;
    bool OnProcessMessageReceived(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                  cef_process_id_t sourceProcess,
                                  const TIntf<ICefProcessMessage>& message) override;

    // Disconnects every stored handler that can be, then lets go of it.
    void Disconnect() override;

protected:
    void* GetInterface(const TGUID& iid) override;

private:
    // Getters run on the library's threads while Disconnect may run on
    // another: the references are read and emptied under this lock.
    template <class I> TIntf<I> Read(const TIntf<I>& handler);

    std::mutex lock_;
    TIntf<ICefRenderHandler> fallbackRenderHandler_;
    TIntf<ICefJsdialogHandler> fallbackJsdialogHandler_;
};

// The number of TCefClientExOwn objects that exist.
int32_t CefLiveClientCount();

// ---------------------------------------------------------------------------
// Stream resource handler

// Serves a stream as the whole response at once; takes over the stream and
// frees it with itself.
class TCefStreamResourceHandler : public TCefResourceHandlerOwn
{
    QS_CLASS(TCefStreamResourceHandler, TCefResourceHandlerOwn)

    TCefStreamResourceHandler(TOwned<TStream> stream, int32_t statusCode, const UnicodeString& statusText,
                              const UnicodeString& mimeType, TKeyValueRecordDynArray headers);

    bool Open(const TIntf<ICefRequest>& request, bool& handleRequest,
              const TIntf<ICefCallback>& callback) override;
    bool ProcessRequest(const TIntf<ICefRequest>& request, const TIntf<ICefCallback>& callback) override;
    void GetResponseHeaders(const TIntf<ICefResponse>& response, int64& responseLength,
                            UnicodeString& redirectUrl) override;
    bool Skip(int64 bytesToSkip, int64& bytesSkipped,
              const TIntf<ICefResourceSkipCallback>& callback) override;
    bool Read(void* dataOut, int bytesToRead, int& bytesRead,
              const TIntf<ICefResourceReadCallback>& callback) override;
    bool ReadResponse(void* dataOut, int bytesToRead, int& bytesRead,
                      const TIntf<ICefCallback>& callback) override;
    void Cancel() override {}

private:
    TOwned<TStream> stream_;
    int32_t statusCode_;
    UnicodeString statusText_;
    UnicodeString mimeType_;
    TKeyValueRecordDynArray headers_;
};
