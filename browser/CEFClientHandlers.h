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

#define QS_CEF_HANDLER_IMP_OP(member, Operation, R, ...)                                                     \
    TCefResP<R> Operation(QS_CEF_PARAMS(__VA_ARGS__)) override                                               \
    {                                                                                                        \
        std::lock_guard<std::recursive_mutex> guard(lock_);                                                  \
        if (!client_)                                                                                        \
            return TCefResP<R>();                                                                            \
        return client_->Operation(QS_CEF_ARGS_NO_COMMA(__VA_ARGS__));                                        \
    }

#define QS_CEF_DECLARE_HANDLER_IMP(name, Name)                                                               \
    class TCef##Name##Imp : public TCef##Name##Own, public ICefHandlerDisconnect                             \
    {                                                                                                        \
        QS_CLASS(TCef##Name##Imp, TCef##Name##Own)                                                           \
        explicit TCef##Name##Imp(TBaseChromiumClient* client) : client_(client) {}                           \
        void Disconnect() override;                                                                          \
        QS_CEF_MEMBERS_##name(QS_CEF_HANDLER_IMP_OP)                                                         \
                                                                                                             \
            protected : void* GetInterface(const TGUID& iid) override;                                       \
                                                                                                             \
    private:                                                                                                 \
        std::recursive_mutex lock_;                                                                          \
        TBaseChromiumClient* client_;                                                                        \
    };
QS_CEF_CLIENT_HANDLERS(QS_CEF_DECLARE_HANDLER_IMP)
#undef QS_CEF_DECLARE_HANDLER_IMP
#undef QS_CEF_HANDLER_IMP_OP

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
