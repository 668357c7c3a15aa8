/*
 * Connects one browser client to the library. The client object makes thirteen handlers bound to
 * that client and passes process messages on itself, under its own lock. Disconnecting clears the
 * client pointer first and then leaves the handlers to the base class. The render handler also
 * corrects empty view sizes before the library sees them.
 */
#include "browser/CEFClientHandlers.h"

#include "browser/CEFClient.h"

#include <utility>

// ---------------------------------------------------------------------------
// Handler objects (the thirteen forwarding ones are generated)

void TCefRenderHandlerExImp::GetViewRect(const TIntf<ICefBrowser>& browser, cef_rect_t& rect)
{
    // The smallest view the library is given.
    constexpr int kMinViewSide = 4;
    TCefRenderHandlerImp::GetViewRect(browser, rect);
    // The sides are corrected independently: a view of 0 by 600 becomes 4 by 600.
    if (rect.width < 1)
        rect.width = kMinViewSide;
    if (rect.height < 1)
        rect.height = kMinViewSide;
}

// ---------------------------------------------------------------------------
// TCefClientExImp

TCefClientExImp::TCefClientExImp(TChromiumClient* client) : client_(client)
{
    ContextMenuHandler = NewIntf<TCefContextMenuHandlerImp>(client);
    DialogHandler = NewIntf<TCefDialogHandlerImp>(client);
    DisplayHandler = NewIntf<TCefDisplayHandlerImp>(client);
    DownloadHandler = NewIntf<TCefDownloadHandlerImp>(client);
    DragHandler = NewIntf<TCefDragHandlerImp>(client);
    FocusHandler = NewIntf<TCefFocusHandlerImp>(client);
    JsdialogHandler = NewIntf<TCefJsdialogHandlerImp>(client);
    KeyboardHandler = NewIntf<TCefKeyboardHandlerImp>(client);
    LifeSpanHandler = NewIntf<TCefLifeSpanHandlerImp>(client);
    LoadHandler = NewIntf<TCefLoadHandlerImp>(client);
    RenderHandler = NewIntf<TCefRenderHandlerExImp>(client);
    RequestHandler = NewIntf<TCefRequestHandlerImp>(client);
    FindHandler = NewIntf<TCefFindHandlerImp>(client);
}

bool TCefClientExImp::OnProcessMessageReceived(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>&,
                                               cef_process_id_t sourceProcess,
                                               const TIntf<ICefProcessMessage>& message)
{
    // Held during the forwarded call, so a Disconnect on another thread waits until the client has
    // returned. Being recursive, it also lets the client disconnect from inside the message.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!client_)
        return false;
    return client_->DoProcessMessageReceived(browser, sourceProcess, message);
}

void TCefClientExImp::Disconnect()
{
    {
        // The block releases the lock before the base class disconnects the handlers, so their
        // locks are not taken under this one.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        client_ = nullptr;
    }
    TCefClientExOwn::Disconnect();
}
