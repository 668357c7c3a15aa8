// The handler objects of a browser client and its library client object.
//
// Each TCef<Name>Imp implements one of the thirteen handler structures and
// forwards every callback to the operation of the same name of its client;
// once disconnected (ICefHandlerDisconnect) it answers false, 0 or nil and
// reaches no client. A forwarded call holds the handler's lock, so when
// Disconnect returns no call of that handler is still inside the client.
#pragma once

#include "browser/CEFClientBase.h"
#include "browser/CEFHandlers.h"

#include <mutex>

class TChromiumClient;

// TCef<Name>Imp of every client handler structure, generated at build time
// by browser/cefgen/cefgen.py (operations in CEFClientHandlersGen.cpp).
#include "browser/CEFClientHandlersGen.h"

// The render handler the client uses: the library never sees a view
// smaller than 4 by 4.
class TCefRenderHandlerExImp : public TCefRenderHandlerImp
{
    QS_CLASS(TCefRenderHandlerExImp, TCefRenderHandlerImp)

    using TCefRenderHandlerImp::TCefRenderHandlerImp;
    void GetViewRect(const TIntf<ICefBrowser>& browser, cef_rect_t& rect) override;
};

// The library client object of one TChromiumClient: it makes the thirteen
// handler objects, each bound to that client, and passes process messages on.
class TCefClientExImp : public TCefClientExOwn
{
    QS_CLASS(TCefClientExImp, TCefClientExOwn)

    explicit TCefClientExImp(TChromiumClient* client);

    // Passes the message to the client (without the frame); false once
    // disconnected.
    bool OnProcessMessageReceived(const TIntf<ICefBrowser>& browser, const TIntf<ICefFrame>& frame,
                                  cef_process_id_t sourceProcess,
                                  const TIntf<ICefProcessMessage>& message) override;
    // Forgets the client, then disconnects and releases the handler objects.
    void Disconnect() override;

private:
    std::recursive_mutex lock_;
    TChromiumClient* client_;
};
