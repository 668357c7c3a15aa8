// The two ends of an InterCom channel, each with its own socket thread.
//
// TICServer listens on a socket name, accepts any number of peers and hands
// received messages to its owner through an incoming queue (GetNextMessage);
// messages the owner sends are addressed by the peer address of the peer's
// init frame. TICClient connects to a socket name, tries again every 250 ms
// while no server listens, sends its init frame after every connect and
// hands received messages to a receive handler or its incoming queue.
// Both threads wait in poll() over their sockets and a wake-up pair.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"
#include "net/intercom/InterComMessages.h"

#include <cstdint>
#include <vector>

class TICServerThread;
class TICClientThread;
class TICClientUnixSocket;

// How long freeing a server or client waits for its thread (ms).
constexpr uint32_t kICThreadDestroyTimeout = 2000;
// The client's pause between connect attempts (ms).
constexpr uint32_t kICReconnectInterval = 250;
// The longest idle wait of a socket loop (ms).
constexpr int kICIdleWait = 10000;
// What one peer may make the server hold: frames queued for it that it has
// not read, and, on a server whose blobs are attachments of the next XML
// message (the dispatch server, SetBlobCap), blobs received since its last
// XML message (count and bytes). Past a cap the server logs "Peer does not
// read" or "Too many blobs" and drops the peer; a frame whose announced size
// would pass the byte cap (or an XML frame larger than it) is refused as
// soon as its header arrives, before its payload is held.
constexpr int32_t kICMaxBlobsBeforeXml = 64;
constexpr int64_t kICMaxBlobBytesBeforeXml = 64 * 1024 * 1024;
constexpr int32_t kICMaxUnsentPackets = 1024;

class TICServer : public TObject
{
    QS_CLASS(TICServer, TObject)

    explicit TICServer(const UnicodeString& socketName);
    ~TICServer() override;
    TICServer(const TICServer&) = delete;
    TICServer& operator=(const TICServer&) = delete;

    // Starts the server thread.
    void AfterConstruction() override;
    // Stops the thread, then frees the queued messages.
    void BeforeDestruction() override;

    virtual void PushIncoming(TOwned<TICMessage> message);
    virtual void OnOverflow(TICMessage* message);
    virtual TOwned<TICMessage> PopIncoming();

    // The oldest received message, or nil.
    TOwned<TICMessage> GetNextMessage();
    // Any thread: the message goes to the peer whose address it carries,
    // or is dropped when no such peer is connected.
    void SendMessage(TOwned<TICMessage> message);
    void WakeThread();

    // Called on the server thread.
    void ReceiveMessage(TOwned<TICMessage> message);
    void OnPendingOverflow(TICMessage* message, int32_t pending);
    void FlushOutgoing(TICServerThread* thread);

    const UnicodeString& SocketName() const { return socketName_; }
    TCriticalSection* Lock() const { return lock_.get(); }
    // The blob caps; 0 for none (the default).
    int32_t MaxBlobsBeforeXml() const { return maxBlobs_; }
    int64_t MaxBlobBytesBeforeXml() const { return maxBlobBytes_; }

protected:
    // Before the thread starts (in the constructor).
    void SetBlobCap(int32_t count, int64_t bytes)
    {
        maxBlobs_ = count;
        maxBlobBytes_ = bytes;
    }

private:
    int32_t maxBlobs_ = 0;
    int64_t maxBlobBytes_ = 0;
    TOwned<TICServerThread> thread_;
    UnicodeString socketName_;
    TOwned<TFIFOContainer> incoming_;
    std::vector<TICMessage*> outgoing_;
    TOwned<TCriticalSection> lock_;
};

// Takes a received message (it may move it out); True when it has taken it.
using TICReceiveHandler = TMethodPtr<bool(TOwned<TICMessage>& message)>;

class TICClient : public TObject
{
    QS_CLASS(TICClient, TObject)

    // Without a lock the client makes its own.
    TICClient(const UnicodeString& socketName, const TICAddress& ownAddress, TICReceiveHandler receiveHandler,
              TCriticalSection* lock = nullptr);
    ~TICClient() override;
    TICClient(const TICClient&) = delete;
    TICClient& operator=(const TICClient&) = delete;

    // Starts the client thread under the lock.
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // Any thread. True when queued; otherwise (not connected, overflow) the
    // message is freed.
    bool Send(TOwned<TICMessage> message);
    bool IsConnected();
    void SetConnected(bool connected);
    // The event (not owned; it must outlive the client, or be set back to
    // nil first) is set whenever the client connects or loses its
    // connection, so that a waiter need not look again and again.
    void SetStateEvent(TEvent* event);
    void WakeThread();
    // The oldest message no handler took, or nil.
    TOwned<TICMessage> GetNextMessage();

    // Called on the client thread.
    void Receive(TOwned<TICMessage> message);
    void FlushOutgoing(TICClientThread* thread, TICClientUnixSocket* connection);
    void OnPendingOverflow(TICMessage* message, int32_t pending);

    const UnicodeString& SocketName() const { return socketName_; }
    const TICAddress& OwnAddress() const { return ownAddress_; }
    TCriticalSection* Lock() const { return lock_; }
    TICPendingCounters* Counters() { return &counters_; }

    // Told about refused messages; none of the program's users sets one.
    TICOverflowHandler OverflowHandler;

private:
    TOwned<TCriticalSection> ownLock_;
    UnicodeString socketName_;
    TOwned<TFIFOContainer> incoming_;
    TICReceiveHandler receiveHandler_;
    TOwned<TICClientThread> thread_;
    TCriticalSection* lock_;
    bool connected_ = false;
    TEvent* stateEvent_ = nullptr;
    TICAddress ownAddress_;
    TOwned<TFIFOContainer> outgoing_;
    TICPendingCounters counters_;
};
