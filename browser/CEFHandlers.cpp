#include "browser/CEFHandlers.h"

#include <atomic>
#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------
// TFakeCefJsdialogHandlerImp

bool TFakeCefJsdialogHandlerImp::OnJsdialog(const TIntf<ICefBrowser>&, const UnicodeString&,
                                            cef_jsdialog_type_t, const UnicodeString&, const UnicodeString&,
                                            const TIntf<ICefJsdialogCallback>& callback, bool&)
{
    // The callback is answered before returning, so the true below tells the library that it need
    // not show a dialog of its own.
    if (callback)
        callback->Cont(true, UnicodeString());
    return true;
}

bool TFakeCefJsdialogHandlerImp::OnBeforeUnloadDialog(const TIntf<ICefBrowser>&, const UnicodeString&, bool,
                                                      const TIntf<ICefJsdialogCallback>& callback)
{
    // Success here means that the page may be left, so its question cannot hold up a close or
    // reload.
    if (callback)
        callback->Cont(true, UnicodeString());
    return true;
}

// ---------------------------------------------------------------------------
// TFakeCefRenderHandlerImp

bool TFakeCefRenderHandlerImp::GetRootScreenRect(const TIntf<ICefBrowser>&, cef_rect_t& rect)
{
    rect = cef_rect_t{};
    // On false the library uses the view rectangle instead, so GetViewRect has to give a non-empty
    // one.
    return false;
}

void TFakeCefRenderHandlerImp::GetViewRect(const TIntf<ICefBrowser>&, cef_rect_t& rect)
{
    rect = cef_rect_t{0, 0, 4, 4};
}

bool TFakeCefRenderHandlerImp::GetScreenPoint(const TIntf<ICefBrowser>&, int, int, int& screenX, int& screenY)
{
    screenX = 0;
    screenY = 0;
    return false;
}

bool TFakeCefRenderHandlerImp::GetScreenInfo(const TIntf<ICefBrowser>&, cef_screen_info_t& screenInfo)
{
    // Cleared first because just the scale and the screen size are filled in; the colour depths
    // and the available rectangle go back as zero.
    std::memset(&screenInfo, 0, sizeof(screenInfo));
    screenInfo.device_scale_factor = 1.0f;
    screenInfo.rect.width = 2;
    screenInfo.rect.height = 2;
    return true;
}

// ---------------------------------------------------------------------------
// TCefClientExOwn

namespace {

// Atomic, so clients may be created and destroyed on different threads while another reads the
// count.
std::atomic<int32_t> g_liveClients{0};

} // namespace

int32_t CefLiveClientCount()
{
    return g_liveClients.load();
}

TCefClientExOwn::TCefClientExOwn()
    : fallbackRenderHandler_(NewIntf<TFakeCefRenderHandlerImp>()),
      fallbackJsdialogHandler_(NewIntf<TFakeCefJsdialogHandlerImp>())
{
    // Counted once both fallbacks exist: if creating one throws, the destructor does not run and
    // the count stays balanced.
    ++g_liveClients;
}

TCefClientExOwn::~TCefClientExOwn()
{
    --g_liveClients;
}

void* TCefClientExOwn::GetInterface(const TGUID& iid)
{
    // The cast moves the pointer to the second base; returning plain `this` as void* would make
    // callers use the wrong virtual table. Other ids go to the base class.
    if (iid == ICefHandlerDisconnect::IID)
        return static_cast<ICefHandlerDisconnect*>(this);
    return TCefClientOwn::GetInterface(iid);
}

template <class I> TIntf<I> TCefClientExOwn::Read(const TIntf<I>& handler)
{
    // The returned copy is made before the guard unlocks, so the caller holds its own reference
    // even if Disconnect empties the field right afterwards.
    std::lock_guard<std::mutex> guard(lock_);
    return handler;
}

TIntf<ICefAudioHandler> TCefClientExOwn::GetAudioHandler()
{
    return Read(AudioHandler);
}

TIntf<ICefCommandHandler> TCefClientExOwn::GetCommandHandler()
{
    return Read(CommandHandler);
}

TIntf<ICefContextMenuHandler> TCefClientExOwn::GetContextMenuHandler()
{
    return Read(ContextMenuHandler);
}

TIntf<ICefDialogHandler> TCefClientExOwn::GetDialogHandler()
{
    return Read(DialogHandler);
}

TIntf<ICefDisplayHandler> TCefClientExOwn::GetDisplayHandler()
{
    return Read(DisplayHandler);
}

TIntf<ICefDownloadHandler> TCefClientExOwn::GetDownloadHandler()
{
    return Read(DownloadHandler);
}

TIntf<ICefDragHandler> TCefClientExOwn::GetDragHandler()
{
    return Read(DragHandler);
}

TIntf<ICefFindHandler> TCefClientExOwn::GetFindHandler()
{
    return Read(FindHandler);
}

TIntf<ICefFocusHandler> TCefClientExOwn::GetFocusHandler()
{
    return Read(FocusHandler);
}

TIntf<ICefFrameHandler> TCefClientExOwn::GetFrameHandler()
{
    return Read(FrameHandler);
}

TIntf<ICefPermissionHandler> TCefClientExOwn::GetPermissionHandler()
{
    return Read(PermissionHandler);
}

TIntf<ICefJsdialogHandler> TCefClientExOwn::GetJsdialogHandler()
{
    // The choice is made on the local copy, since a second look at the field could find it emptied
    // meanwhile. The fallback needs no lock because it is set in the constructor and left alone,
    // and it also answers after Disconnect.
    TIntf<ICefJsdialogHandler> handler = Read(JsdialogHandler);
    return handler ? handler : fallbackJsdialogHandler_;
}

TIntf<ICefKeyboardHandler> TCefClientExOwn::GetKeyboardHandler()
{
    return Read(KeyboardHandler);
}

TIntf<ICefLifeSpanHandler> TCefClientExOwn::GetLifeSpanHandler()
{
    return Read(LifeSpanHandler);
}

TIntf<ICefLoadHandler> TCefClientExOwn::GetLoadHandler()
{
    return Read(LoadHandler);
}

TIntf<ICefPrintHandler> TCefClientExOwn::GetPrintHandler()
{
    return Read(PrintHandler);
}

TIntf<ICefRenderHandler> TCefClientExOwn::GetRenderHandler()
{
    TIntf<ICefRenderHandler> handler = Read(RenderHandler);
    return handler ? handler : fallbackRenderHandler_;
}

TIntf<ICefRequestHandler> TCefClientExOwn::GetRequestHandler()
{
    return Read(RequestHandler);
}

bool TCefClientExOwn::OnProcessMessageReceived(const TIntf<ICefBrowser>&, const TIntf<ICefFrame>&,
                                               cef_process_id_t, const TIntf<ICefProcessMessage>&)
{
    return false;
}

namespace {

// Disconnects the handler when it can be, then releases it.
template <class I> void DisconnectHandler(TIntf<I>& handler)
{
    if (!handler)
        return;
    // A handler without this interface is just released. The queried reference ends with the if
    // statement, so the Reset below drops the last one held here.
    if (TIntf<ICefHandlerDisconnect> disconnect = handler.template Query<ICefHandlerDisconnect>())
        disconnect->Disconnect();
    handler.Reset();
}

} // namespace

void TCefClientExOwn::Disconnect()
{
    // Taken out under the lock; disconnected and released outside it.
    TIntf<ICefContextMenuHandler> contextMenu;
    TIntf<ICefDialogHandler> dialog;
    TIntf<ICefDisplayHandler> display;
    TIntf<ICefDownloadHandler> download;
    TIntf<ICefDragHandler> drag;
    TIntf<ICefFocusHandler> focus;
    TIntf<ICefJsdialogHandler> jsdialog;
    TIntf<ICefKeyboardHandler> keyboard;
    TIntf<ICefLifeSpanHandler> lifeSpan;
    TIntf<ICefLoadHandler> load;
    TIntf<ICefRenderHandler> render;
    TIntf<ICefRequestHandler> request;
    TIntf<ICefFindHandler> find;
    TIntf<ICefAudioHandler> audio;
    TIntf<ICefPrintHandler> print;
    TIntf<ICefFrameHandler> frame;
    TIntf<ICefCommandHandler> command;
    TIntf<ICefPermissionHandler> permission;
    {
        // Held for the moves alone. A handler's Disconnect or destructor may call back into a
        // getter of this client, which would deadlock on this non-recursive mutex if it were still
        // locked. A second call finds the fields empty, and DisconnectHandler skips those.
        std::lock_guard<std::mutex> guard(lock_);
        contextMenu = std::move(ContextMenuHandler);
        dialog = std::move(DialogHandler);
        display = std::move(DisplayHandler);
        download = std::move(DownloadHandler);
        drag = std::move(DragHandler);
        focus = std::move(FocusHandler);
        jsdialog = std::move(JsdialogHandler);
        keyboard = std::move(KeyboardHandler);
        lifeSpan = std::move(LifeSpanHandler);
        load = std::move(LoadHandler);
        render = std::move(RenderHandler);
        request = std::move(RequestHandler);
        find = std::move(FindHandler);
        audio = std::move(AudioHandler);
        print = std::move(PrintHandler);
        frame = std::move(FrameHandler);
        command = std::move(CommandHandler);
        permission = std::move(PermissionHandler);
    }
    DisconnectHandler(contextMenu);
    DisconnectHandler(dialog);
    DisconnectHandler(display);
    DisconnectHandler(download);
    DisconnectHandler(drag);
    DisconnectHandler(focus);
    DisconnectHandler(jsdialog);
    DisconnectHandler(keyboard);
    DisconnectHandler(lifeSpan);
    DisconnectHandler(load);
    DisconnectHandler(render);
    DisconnectHandler(request);
    DisconnectHandler(find);
    DisconnectHandler(audio);
    DisconnectHandler(print);
    DisconnectHandler(frame);
    DisconnectHandler(command);
    DisconnectHandler(permission);
}

// ---------------------------------------------------------------------------
// TCefStreamResourceHandler

TCefStreamResourceHandler::TCefStreamResourceHandler(TOwned<TStream> stream, int32_t statusCode,
                                                     const UnicodeString& statusText,
                                                     const UnicodeString& mimeType,
                                                     TKeyValueRecordDynArray headers)
    : stream_(std::move(stream)), statusCode_(statusCode), statusText_(statusText), mimeType_(mimeType),
      headers_(std::move(headers))
{
}

bool TCefStreamResourceHandler::Open(const TIntf<ICefRequest>&, bool& handleRequest,
                                     const TIntf<ICefCallback>&)
{
    // True for both means the request is handled at once, so the callback is not needed to
    // continue it later.
    handleRequest = true;
    return true;
}

bool TCefStreamResourceHandler::ProcessRequest(const TIntf<ICefRequest>&, const TIntf<ICefCallback>&)
{
    return false;
}

void TCefStreamResourceHandler::GetResponseHeaders(const TIntf<ICefResponse>& response, int64& responseLength,
                                                   UnicodeString&)
{
    if (response) {
        response->SetStatus(statusCode_);
        response->SetStatusText(statusText_);
        response->SetMimeType(mimeType_);
        // Without extra headers the response's header map is left as it is. Otherwise the map is
        // owned here and freed at the end of this block.
        if (!headers_.empty()) {
            TOwned<TCefStringMultimapWrap> map = TCefStringMultimapWrap::Create();
            map->AppendAll(headers_);
            response->SetHeaderMap(map.get());
        }
    }
    // A length of -1 means unknown: the body ends when Read returns false, not after a stated
    // number of bytes.
    responseLength = -1;
}

bool TCefStreamResourceHandler::Skip(int64, int64& bytesSkipped, const TIntf<ICefResourceSkipCallback>&)
{
    // A negative count with false reports failure, so a request that needs to skip into the body
    // is not served.
    bytesSkipped = -2;
    return false;
}

bool TCefStreamResourceHandler::Read(void* dataOut, int bytesToRead, int& bytesRead,
                                     const TIntf<ICefResourceReadCallback>&)
{
    if (bytesToRead < 1 || !stream_) {
        bytesRead = 0;
        return false;
    }
    // A short read is not the end; zero or less is. For example, 10 bytes read through a 4-byte
    // buffer can arrive as 4, 4 and 2, and the next call gives 0 and false, which completes the
    // response.
    bytesRead = stream_->Read(dataOut, bytesToRead);
    return bytesRead > 0;
}

bool TCefStreamResourceHandler::ReadResponse(void*, int, int& bytesRead, const TIntf<ICefCallback>&)
{
    // Reports failure on the older reading route; the body is delivered through Read.
    bytesRead = -2;
    return false;
}
