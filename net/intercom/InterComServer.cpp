/*
 * Runs both ends of a local socket channel, each as a loop around poll() on a thread of its own.
 * Owners queue outgoing messages under a lock and wake the thread, which turns them into packets
 * of a connection and writes what the socket takes. Frames that arrive come back through OnMessage
 * into an incoming queue or a handler. Connections belong to the loop of their thread, while the
 * message queues are shared and guarded by the lock of the server or client. The thread starts in
 * AfterConstruction and has to end in BeforeDestruction before those queues are emptied.
 */
#include "net/intercom/InterComServer.h"
#include "base/core/ThreadKill.h"
#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Threads.h"
#include "net/intercom/InterComSockets.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::u16string_view kServerPrefix = u"InterComServer:";
constexpr std::u16string_view kClientPrefix = u"InterComClient:";
// Bytes of a traced payload copied into the log.
constexpr size_t kTraceBytes = 150;
// The conditions of a listener or connection that select reported as
// exceptional.
constexpr short kExceptional = POLLPRI | POLLNVAL;
// A readable socket, or one whose error or end a read will find.
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;

const char16_t* KindTag(TICMessageKind kind)
{
    switch (kind) {
    case ickInit:
        return u"(init)";
    case ickDisconnect:
        return u"(disconnect)";
    case ickBlob:
        return u"(blob)";
    case ickXml:
        return u"(xml)";
    }
    return u"(?)";
}

void Trace(const UnicodeString& label, TICMessage* message)
{
    // Returning first keeps the formatting and copying below from lengthening the time callers
    // hold the server's lock when tracing is off.
    if (!ICTraceEnabled())
        return;
    const int32_t size = message->Data ? message->Data->GetSize() : 0;
    LogMessage(GlobalLogger, label + u" " + KindTag(message->Kind) + u" size=" + IntToStr(size), u"*IC*:");
    if (size > 0) {
        // A handed-over sign-in link keeps its code out of the trace.
        const std::string_view data(static_cast<const char*>(message->Data->GetData()),
                                    static_cast<size_t>(size));
        RawByteString raw = StrToUtf8(AddressLogText(Utf8StartForLog(data, kTraceBytes)));
        raw += "\r\n";
        LogRaw(GlobalLogger, raw);
    }
}

// poll() with EINTR restarting the wait; answers the count of ready entries
// or -1.
int PollSockets(std::vector<pollfd>& fds, int timeout)
{
    // Each restart waits the full timeout anew, so signals can stretch a wait beyond it; a timeout
    // of 0 stays immediate.
    int rc;
    do
        rc = poll(fds.data(), fds.size(), timeout);
    while (rc < 0 && errno == EINTR);
    return rc;
}

} // namespace

// ---------------------------------------------------------------------------
// Server side

class TICServerChild : public TICUnixSocket
{
    // One accepted peer. It limits what the peer may send between two XML messages and passes the
    // rest on to the server.
    QS_CLASS(TICServerChild, TICUnixSocket)

    TICServerChild(TICServer* server, TICServerThread* thread);
    void OnMessage(TOwned<TICMessage> message) override;
    // The blob caps apply to the frame in progress: a blob that would pass
    // them, or an XML frame larger than the whole byte cap, is refused
    // before its payload arrives.
    bool AcceptFrame(uint8_t wireKind, uint32_t payloadSize) override;

private:
    // Both pointers are borrowed: the thread frees this connection, and the server ends the thread
    // before it goes itself.
    TICServer* server_;
    TICServerThread* thread_;
    // Needs no lock, as queueing and writing both run on the server thread. The base constructor
    // gets its address before it is built, which works because it merely stores the pointer.
    TICPendingCounters ownCounters_;
    // Blobs since the peer's last XML message, and their bytes.
    int32_t blobs_ = 0;
    // 64 bits wide, so that adding a payload size cannot wrap before the sum is compared with the
    // cap.
    int64_t blobBytes_ = 0;
};

// Owns the listener and the accepted connections. connections_ holds the pointers that are freed,
// index_ borrows them for lookup by address, so a connection has to leave both before it is freed.
class TICServerThread : public TThreadEx
{
    QS_CLASS(TICServerThread, TThreadEx)

    explicit TICServerThread(TICServer* server)
        : TThreadEx(false, kICThreadDestroyTimeout), server_(server), index_(New<TICAddressOrderedList>())
    {
        // Marks the handles as closed, so that a WakeUp coming before Execute has opened the
        // listener finds no writer and returns.
        listener_.Init();
    }
    // Execute leaves the writer open when it closes the listener, because other threads may still
    // call WakeUp after the loop has ended; it goes here with the thread object.
    ~TICServerThread() override { listener_.CloseWriter(); }

    void WakeUp() override
    {
        TThreadEx::WakeUp();
        listener_.Wake();
    }

    // Every connection with a non-empty address, in connection order; the
    // first of equal addresses wins.
    void RebuildIndex()
    {
        // Starting from empty also removes the old entry of a peer whose second init frame changed
        // its address.
        index_->Clear();
        for (TICServerChild* child : connections_)
            if (!child->PeerAddress.IsEmpty())
                index_->Add(child->PeerAddress, child);
    }
    TICServerChild* FindConnection(const TICAddress& address) const
    {
        // Null when no connection has announced the address; FlushOutgoing then frees the message
        // unsent.
        return static_cast<TICServerChild*>(index_->FindValue(address));
    }

protected:
    void Execute() override;

private:
    void Accept();
    // Reports the disconnect and frees the connection.
    void Drop(TICServerChild* child, bool signal);

    TICServer* server_;
    TOwned<TICAddressOrderedList> index_;
    std::vector<TICServerChild*> connections_;
    TICListener listener_;
};

TICServerChild::TICServerChild(TICServer* server, TICServerThread* thread)
    : TICUnixSocket(&ownCounters_), server_(server), thread_(thread)
{
    ownCounters_.OnOverflow = TICOverflowHandler(server, &TICServer::OnPendingOverflow);
}

void TICServerChild::OnMessage(TOwned<TICMessage> message)
{
    if (message->Kind == ickBlob) {
        ++blobs_;
        blobBytes_ += message->Data ? message->Data->GetSize() : 0;
        // The same limits AcceptFrame applied to the announced size, now applied to what was
        // delivered.
        if (server_->MaxBlobsBeforeXml() > 0 &&
            (blobs_ > server_->MaxBlobsBeforeXml() || blobBytes_ > server_->MaxBlobBytesBeforeXml())) {
            LogError(GlobalLogger, u"Too many blobs", kServerPrefix);
            // Closes but does not free: ReadPackets is still running on this object. It stops at
            // the closed socket, and Execute then drops the connection.
            Close();
            return;
        }
    } else if (message->Kind == ickXml) {
        // An XML message ends the run of blobs, so the next run has the full allowance again.
        blobs_ = 0;
        blobBytes_ = 0;
    }
    // DeliverFrame has already stored the new PeerAddress. Indexing it before the owner gets the
    // message lets a reply sent at once find this peer.
    if (message->Kind == ickInit)
        thread_->RebuildIndex();
    server_->ReceiveMessage(std::move(message));
}

bool TICServerChild::AcceptFrame(uint8_t wireKind, uint32_t payloadSize)
{
    // A count cap of 0 switches the byte cap off as well.
    if (server_->MaxBlobsBeforeXml() <= 0)
        return true;
    const int64_t cap = server_->MaxBlobBytesBeforeXml();
    // With caps of 64 blobs and 64 MiB, the 64th blob passes (63 + 1 > 64 is false) and the 65th
    // is refused. A blob announced with 5 MiB is refused when 60 MiB are already counted. Frames
    // of other kinds pass.
    const bool over = wireKind == kICWireBlob
                          ? blobs_ + 1 > server_->MaxBlobsBeforeXml() ||
                                blobBytes_ + static_cast<int64_t>(payloadSize) > cap
                          : wireKind == kICWireXml && static_cast<int64_t>(payloadSize) > cap;
    if (!over)
        return true;
    LogError(GlobalLogger, u"Too many blobs", kServerPrefix);
    return false;
}

void TICServerThread::Accept()
{
    // One connection is taken per call; others waiting keep the listener readable for the next
    // poll. An answer of 2 from ICCheckSocketError means the call is to be repeated at once.
    int socket;
    do
        socket = accept4(listener_.Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (socket < 0 && ICCheckSocketError() == 2);
    if (socket < 0)
        return;
    // Checked before a connection object exists, so no byte from a process of another user reaches
    // the frame reader.
    if (!ICCheckPeerUid(socket, kServerPrefix)) {
        ICCloseSocket(socket);
        return;
    }
    TOwned<TICServerChild> child = New<TICServerChild>(server_, this);
    child->Socket = socket;
    // From here connections_ owns the object and Drop frees it. It cannot be addressed until its
    // init frame arrives, and it is polled from the next pass on.
    connections_.push_back(child.release());
    if (ICTraceEnabled())
        LogMessage(GlobalLogger, u"*IC*: (connect)");
}

void TICServerThread::Drop(TICServerChild* child, bool signal)
{
    // The disconnect message carries PeerAddress, so it is made while the child still exists.
    if (signal)
        child->SignalDisconnect();
    connections_.erase(std::remove(connections_.begin(), connections_.end(), child), connections_.end());
    // Backwards, so that a deletion does not shift entries still to be visited. Comparing the
    // pointer and not the address spares another connection that announced the same address.
    for (int32_t i = index_->Count() - 1; i >= 0; --i)
        if (index_->GetValue(i) == child)
            index_->Delete(i);
    child->Close();
    Free(child);
}

void TICServerThread::Execute()
{
    SetCurrentThreadName(ClassName());
    if (!listener_.Open(server_->SocketName())) {
        LogError(GlobalLogger, u"Unable to init listner", kServerPrefix);
        return;
    }
    // After a pass that found something ready, the next poll does not wait (timeout 0). Once poll
    // answers 0 or fails, the following one waits up to kICIdleWait again.
    bool idle = true;
    std::vector<pollfd> fds;
    std::vector<TICServerChild*> watched;
    while (!Terminated() && listener_.Listener >= 0) {
        fds.clear();
        fds.push_back({listener_.Listener, POLLIN | POLLPRI, 0});
        fds.push_back({listener_.Reader, POLLIN, 0});
        // A copy, because Accept and Drop change connections_ during the pass. watched[i] stays
        // paired with fds[i + 2], behind the listener and the wake-up reader.
        watched = connections_;
        // A connection with output waiting is watched for room to write, so
        // the wait ends when the peer has read rather than spinning.
        for (TICServerChild* child : watched)
            fds.push_back({child->Socket,
                           static_cast<short>(child->HasPendingOutput() ? POLLIN | POLLOUT : POLLIN), 0});
        const int ready = PollSockets(fds, idle ? kICIdleWait : 0);
        idle = ready <= 0;
        if (ready > 0) {
            if (fds[0].revents & kExceptional) {
                LogError(GlobalLogger, u"Main socket handle except", kServerPrefix);
                break;
            }
            if (fds[0].revents & POLLIN)
                Accept();
            if (fds[1].revents & kReadable) {
                // Unless drained, the reader would stay readable and each later poll would return
                // at once.
                if (!listener_.DrainWake()) {
                    LogError(GlobalLogger, u"Process signal socket handle error", kServerPrefix);
                    break;
                }
                // BeforeDestruction sets the flag before it sends the wake-up byte, so a thread
                // woken for its end sees it here.
                if (Terminated())
                    break;
            }
            for (size_t i = watched.size(); i-- > 0;) {
                if (!(fds[i + 2].revents & kReadable))
                    continue;
                watched[i]->ReadPackets();
                // A socket below zero after reading means that the peer ended, the read failed or
                // a frame was refused.
                if (watched[i]->Socket < 0)
                    Drop(watched[i], true);
            }
        }
        // Comes before the write loop, so messages flushed now are tried on their sockets in the
        // same pass. That loop also drops a peer FlushOutgoing has closed, since WritePending does
        // nothing without a socket.
        server_->FlushOutgoing(this);
        // Walks the current list and not watched, which may still name connections freed above.
        for (size_t i = connections_.size(); i-- > 0;) {
            TICServerChild* child = connections_[i];
            child->WritePending();
            if (child->Socket < 0)
                Drop(child, true);
        }
    }
    // Reached however the loop ended. The owner gets no disconnect messages for these peers.
    while (!connections_.empty())
        Drop(connections_.back(), false);
    listener_.Close();
}

TICServer::TICServer(const UnicodeString& socketName)
    : socketName_(socketName), incoming_(New<TFIFOContainer>()), lock_(New<TCriticalSection>())
{
}

TICServer::~TICServer() = default;

void TICServer::AfterConstruction()
{
    TObject::AfterConstruction();
    // The thread calls back into this object, so it starts after the constructors have run, when a
    // derived class has set its blob cap and its overrides are in place.
    thread_ = New<TICServerThread>(this);
}

void TICServer::BeforeDestruction()
{
    if (thread_) {
        {
            // The lock is given up before the reset below, because the thread takes it in
            // ReceiveMessage and FlushOutgoing and could not finish while it is held here.
            TCriticalSectionGuard guard(lock_.get());
            thread_->Terminate();
            thread_->WakeUp();
        }
        thread_.reset();
    }
    // outgoing_ owns plain pointers, so they are freed by hand, once the thread no longer uses
    // them.
    for (TICMessage* message : outgoing_)
        Free(message);
    outgoing_.clear();
    incoming_->Clear();
    TObject::BeforeDestruction();
}

// Called with the lock held and on the server thread, which also holds for an override.
void TICServer::PushIncoming(TOwned<TICMessage> message)
{
    incoming_->Push(message.release());
}

// The message is merely lent: whoever tried to queue it still frees it.
void TICServer::OnOverflow(TICMessage*) {}

TOwned<TICMessage> TICServer::PopIncoming()
{
    return TOwned<TICMessage>(static_cast<TICMessage*>(incoming_->Pop()));
}

TOwned<TICMessage> TICServer::GetNextMessage()
{
    TCriticalSectionGuard guard(lock_.get());
    return PopIncoming();
}

void TICServer::SendMessage(TOwned<TICMessage> message)
{
    TCriticalSectionGuard guard(lock_.get());
    // Owned by outgoing_ until FlushOutgoing or BeforeDestruction frees it.
    outgoing_.push_back(message.release());
    if (thread_)
        thread_->WakeUp();
}

void TICServer::WakeThread()
{
    if (thread_)
        thread_->WakeUp();
}

void TICServer::ReceiveMessage(TOwned<TICMessage> message)
{
    TCriticalSectionGuard guard(lock_.get());
    // Traced first, as the move below gives the message away.
    Trace(u"Receive message", message.get());
    PushIncoming(std::move(message));
}

void TICServer::OnPendingOverflow(TICMessage* message, int32_t)
{
    // When the overflow check in QueueMessage calls this during FlushOutgoing, the same thread
    // already holds the lock, so the lock must be re-entrant.
    TCriticalSectionGuard guard(lock_.get());
    Trace(u"Overflow " + IntToStr(message->TargetIndex), message);
    OnOverflow(message);
}

void TICServer::FlushOutgoing(TICServerThread* thread)
{
    // Senders wait for the whole flush, but no socket is written here: QueueMessage just adds
    // packets.
    TCriticalSectionGuard guard(lock_.get());
    if (outgoing_.empty())
        return;
    // Reset under the lock that SendMessage pushes under, so the wake-up for a message queued
    // after this flush is not wiped out.
    thread->ResetWakeUp();
    for (TICMessage* message : outgoing_) {
        if (TICServerChild* child = thread->FindConnection(message->Address)) {
            // Tested before adding: with 1023 packets waiting a message is still queued, with 1024
            // the peer is closed.
            if (child->QueuedPackets() >= kICMaxUnsentPackets) {
                // A peer that reads nothing is dropped before its queue
                // fills the process.
                LogError(GlobalLogger, u"Peer does not read", kServerPrefix);
                child->Close();
            } else {
                Trace(u"Send message", message);
                child->QueueMessage(message);
            }
        }
        // Freed whether sent or not; a queued packet keeps its own reference to the payload.
        Free(message);
    }
    outgoing_.clear();
}

// ---------------------------------------------------------------------------
// Client side

class TICClientUnixSocket : public TICUnixSocket
{
    // Uses the client's counters together with their lock, because Send counts messages on other
    // threads.
    QS_CLASS(TICClientUnixSocket, TICUnixSocket)

    explicit TICClientUnixSocket(TICClient* client)
        : TICUnixSocket(client->Counters(), client->Lock()), client_(client)
    {
    }

    void OnMessage(TOwned<TICMessage> message) override { client_->Receive(std::move(message)); }
    // Opens the connection when closed; queues the init frame once open.
    void Connect();

private:
    // Whether the socket folder may be entered: a missing one holds no
    // server; one that is not the user's alone is never entered, and said
    // once.
    bool FolderUsable(const RawByteString& path);

    TICClient* client_;
    bool folderFaultLogged_ = false;
};

// Keeps one connection object for all its connects, which is why Connect has to clear what the
// last connection left in it.
class TICClientThread : public TThreadEx
{
    QS_CLASS(TICClientThread, TThreadEx)

    explicit TICClientThread(TICClient* client)
        : TThreadEx(false, kICThreadDestroyTimeout), client_(client),
          connection_(New<TICClientUnixSocket>(client))
    {
        listener_.Init();
    }
    ~TICClientThread() override { listener_.CloseWriter(); }

    void WakeUp() override
    {
        TThreadEx::WakeUp();
        listener_.Wake();
    }

protected:
    void Execute() override;

private:
    void Run();

    TICClient* client_;
    TOwned<TICClientUnixSocket> connection_;
    TICListener listener_;
};

bool TICClientUnixSocket::FolderUsable(const RawByteString& path)
{
    // Everything before the last slash: "/tmp/.X-1000-InterCom/name" gives
    // "/tmp/.X-1000-InterCom".
    const RawByteString folder = path.substr(0, path.rfind('/'));
    UnicodeString why;
    if (ICUsableSocketFolder(folder, false, why))
        return true;
    struct stat st;
    // ICUsableSocketFolder reports a missing folder as a fault too. Asking again keeps the log
    // quiet while no server has made it.
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    if (!folderFaultLogged_)
        LogError(GlobalLogger, u"Socket folder unusable: " + why, kClientPrefix);
    // Attempts repeat every 250 ms, so without the flag the same line would fill the log.
    folderFaultLogged_ = true;
    return false;
}

void TICClientUnixSocket::Connect()
{
    if (Socket >= 0)
        return;
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        ICCheckSocketError();
        return;
    }
    TICSocketAddress address;
    if (!address.Make(client_->SocketName()) || !FolderUsable(address.Path())) {
        ICCloseSocket(socket);
        return;
    }
    int rc;
    int32_t kind = 0;
    do {
        rc = connect(socket, address.Get(), address.Size());
        kind = rc == 0 ? 0 : ICCheckSocketError();
    } while (rc != 0 && kind == 2);
    // Kind 2 repeated the call above, and kind 1 leaves the socket in use. After any other failure
    // Run tries again following its pause.
    if (rc != 0 && kind != 1) {
        ICCloseSocket(socket);
        return;
    }
    // Checked before the init frame tells the own address to whoever listens.
    if (!ICCheckPeerUid(socket, kClientPrefix)) {
        ICCloseSocket(socket);
        return;
    }
    Socket = socket;
    // Packets left from the last connection belong to a stream that has ended. Clearing them first
    // makes the init frame the first one the server reads.
    ResetQueue();
    QueueInit(client_->OwnAddress());
    // Comes last: until then Send refuses messages.
    client_->SetConnected(true);
}

void TICClientThread::Execute()
{
    try {
        Run();
    } catch (...) {
        // A thread kill has to pass on and must not be swallowed or logged as an error.
        RethrowIfThreadKill();
        LogException(GlobalLogger, std::current_exception(), kClientPrefix);
    }
    connection_->Close();
    listener_.Close();
}

void TICClientThread::Run()
{
    SetCurrentThreadName(ClassName());
    if (!listener_.OpenWakeUp()) {
        LogError(GlobalLogger, u"Unable to init listner", kClientPrefix);
        return;
    }
    bool idle = true;
    std::vector<pollfd> fds;
    while (!Terminated()) {
        if (connection_->Socket < 0)
            connection_->Connect();
        // Without a socket there is nothing to poll, so the thread pauses between attempts. A
        // false answer from Sleep ends the loop.
        if (connection_->Socket < 0) {
            if (!Sleep(kICReconnectInterval))
                break;
            continue;
        }
        // Output waiting: the wait also ends when the socket has room again.
        const short events = connection_->HasPendingOutput() ? POLLIN | POLLPRI | POLLOUT : POLLIN | POLLPRI;
        // Made anew in each pass, since the socket changes with a reconnect and the events with
        // the output waiting.
        fds.assign({{connection_->Socket, events, 0}, {listener_.Reader, POLLIN, 0}});
        const int ready = PollSockets(fds, idle ? kICIdleWait : 0);
        idle = ready <= 0;
        bool disconnected = false;
        if (ready > 0) {
            if (fds[0].revents & kExceptional) {
                LogError(GlobalLogger, u"Main socket handle except", kClientPrefix);
                connection_->Close();
                disconnected = true;
            }
            if (fds[1].revents & kReadable) {
                if (!listener_.DrainWake()) {
                    LogError(GlobalLogger, u"Process signal socket handle error", kClientPrefix);
                    break;
                }
                if (Terminated())
                    break;
            }
            if (!disconnected && (fds[0].revents & kReadable)) {
                connection_->ReadPackets();
                disconnected = connection_->Socket < 0;
            }
        }
        // After a disconnect nothing is flushed: messages still in outgoing_ stay there and go out
        // after the next connect, behind the init frame.
        if (!disconnected) {
            client_->FlushOutgoing(this, connection_.get());
            connection_->WritePending();
            disconnected = connection_->Socket < 0;
        }
        if (disconnected) {
            // Delivered before the state changes, so whoever the state event wakes can already
            // find the disconnect message.
            connection_->SignalDisconnect();
            client_->SetConnected(false);
        }
    }
}

TICClient::TICClient(const UnicodeString& socketName, const TICAddress& ownAddress,
                     TICReceiveHandler receiveHandler, TCriticalSection* lock)
    : socketName_(socketName), incoming_(New<TFIFOContainer>()), receiveHandler_(receiveHandler), lock_(lock),
      ownAddress_(ownAddress), outgoing_(New<TFIFOContainer>())
{
    // lock_ is the pointer used throughout; ownLock_ merely keeps the client's own lock alive when
    // the caller gave none.
    if (!lock_) {
        ownLock_ = New<TCriticalSection>();
        lock_ = ownLock_.get();
    }
    counters_.OnOverflow = TICOverflowHandler(this, &TICClient::OnPendingOverflow);
}

TICClient::~TICClient() = default;

void TICClient::AfterConstruction()
{
    TObject::AfterConstruction();
    // SetConnected needs this lock, so connected_ stays false until thread_ is assigned. Send
    // relies on that, as it uses thread_ untested once connected.
    TCriticalSectionGuard guard(lock_);
    thread_ = New<TICClientThread>(this);
}

void TICClient::BeforeDestruction()
{
    if (thread_) {
        {
            // Given up before the reset so that the thread can finish. An owner that shares its
            // lock must not hold it while freeing the client.
            TCriticalSectionGuard guard(lock_);
            thread_->Terminate();
            thread_->WakeUp();
        }
        thread_.reset();
    }
    outgoing_->Clear();
    incoming_->Clear();
    TObject::BeforeDestruction();
}

bool TICClient::Send(TOwned<TICMessage> message)
{
    TCriticalSectionGuard guard(lock_);
    if (!connected_ || counters_.CheckOverflow(message.get()))
        return false;
    // Counted while the message waits in outgoing_; FlushOutgoing takes the count back when it
    // pops it.
    counters_.Inc(message->TargetIndex);
    outgoing_->Push(message.release());
    thread_->WakeUp();
    return true;
}

bool TICClient::IsConnected()
{
    TCriticalSectionGuard guard(lock_);
    return connected_;
}

void TICClient::SetConnected(bool connected)
{
    TCriticalSectionGuard guard(lock_);
    // The flag changes before the event is set, so a waiter reads the new state. Under the lock,
    // SetStateEvent(nullptr) cannot return while the old event is still being set.
    connected_ = connected;
    if (stateEvent_)
        stateEvent_->SetEvent();
}

void TICClient::SetStateEvent(TEvent* event)
{
    TCriticalSectionGuard guard(lock_);
    stateEvent_ = event;
}

void TICClient::WakeThread()
{
    thread_->WakeUp();
}

TOwned<TICMessage> TICClient::GetNextMessage()
{
    TCriticalSectionGuard guard(lock_);
    return TOwned<TICMessage>(static_cast<TICMessage*>(incoming_->Pop()));
}

void TICClient::Receive(TOwned<TICMessage> message)
{
    TCriticalSectionGuard guard(lock_);
    // The handler runs with the lock held. It may move the message out and still answer false,
    // hence the test for an empty one below.
    if (receiveHandler_ && receiveHandler_(message))
        return;
    if (message)
        incoming_->Push(message.release());
}

void TICClient::FlushOutgoing(TICClientThread* thread, TICClientUnixSocket* connection)
{
    // QueueMessage takes the same lock again through its countersLock_, so the lock has to be
    // re-entrant, also one that the owner supplied.
    TCriticalSectionGuard guard(lock_);
    thread->ResetWakeUp();
    while (TObject* item = outgoing_->Pop()) {
        TOwned<TICMessage> message(static_cast<TICMessage*>(item));
        // Taken back before QueueMessage counts the message again as a packet; otherwise its
        // overflow check would see it twice.
        counters_.Dec(message->TargetIndex);
        connection->QueueMessage(message.get());
    }
}

void TICClient::OnPendingOverflow(TICMessage* message, int32_t pending)
{
    TCriticalSectionGuard guard(lock_);
    if (OverflowHandler)
        OverflowHandler(message, pending);
}
