// The client side of the single-instance hand-over: a second copy of the
// launcher connects to the running copy's InterCom server as a peer of the
// self-service role, sends its command and waits for the acknowledgement.
//
// Subclasses answer the socket name. The InterCom client shares this
// object's lock, and the acknowledgement handler runs on its thread.
//
// The own address: field 1 the process id, field 2 the count of such
// clients made by this process (1 for the first), field 4 the self-service
// role; the others 0.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"
#include "net/intercom/InterComDispatch.h"
#include "net/intercom/InterComServer.h"

#include <cstdint>

// How long the waits go without looking again at the latest (ms): the
// connection, its loss and the acknowledgement wake them at once.
constexpr uint32_t kSelfServicePollInterval = 10;

class TBaseSelfServiceClient : public TObject
{
    QS_CLASS(TBaseSelfServiceClient, TObject)

    // Calls a handler with the root (which it may take).
    class TDispatchContainer : public TICXmlDispatchContainer
    {
        QS_CLASS(TDispatchContainer, TICXmlDispatchContainer)

        using THandler = TMethodPtr<bool(TOwned<TNOMNode>& root)>;
        explicit TDispatchContainer(THandler handler) : handler_(handler) {}
        bool Dispatch(TOwned<TNOMNode>& root, TICDispatchClient* client) override;

    private:
        THandler handler_;
    };

    TBaseSelfServiceClient();
    ~TBaseSelfServiceClient() override;
    TBaseSelfServiceClient(const TBaseSelfServiceClient&) = delete;
    TBaseSelfServiceClient& operator=(const TBaseSelfServiceClient&) = delete;

    // Registers the handlers, takes the next address and starts connecting.
    void AfterConstruction() override;
    // Stops the InterCom client first.
    void BeforeDestruction() override;

    virtual UnicodeString GetSocketName() = 0;
    virtual void RegisterHandlers();
    virtual void GetRootMap(TICXmlRootMapDynArray& roots);

    // True as soon as the InterCom client is connected; False after the
    // time-out (ms).
    bool WaitConnected(uint32_t timeout);
    // The command in a "SelfServiceProtocolCommand"; True when queued. A
    // byte that is not UTF-8 (U+DC80..U+DCFF), a C0 control other than TAB,
    // LF and CR, U+FFFE and U+FFFF, which XML 1.0 cannot carry, go as the
    // %XX of their UTF-8 bytes.
    bool SendCommand(const UnicodeString& text);
    // Clears the acknowledged flag and sends the node (freed).
    bool SendNode(TOwned<TNOMNode> node);
    // True as soon as the acknowledged flag is set; False after the time-out
    // or once the connection is gone.
    bool WaitAcknowledge(uint32_t timeout);

    bool Acknowledged();
    const TICAddress& OwnAddress() const { return ownAddress_; }
    TICXmlDispatchMap* DispatchMap() const { return map_.get(); }

private:
    bool OnReceive(TOwned<TICMessage>& message);
    bool OnAcknowledge(TOwned<TNOMNode>& root);

    // Set by the connection's changes and the acknowledgement (auto-reset).
    TOwned<TEvent> wake_;
    TOwned<TICClient> client_;
    UnicodeString socketName_;
    TOwned<TICXmlDispatchMap> map_;
    TOwned<TCriticalSection> lock_;
    TICXmlDispatchData dispatchData_;
    TICAddress ownAddress_;
    bool acknowledged_ = false;
};
