// InterCom transport: stream sockets in the abstract Unix-socket namespace.
//
// Frame on the wire, in both directions: one byte 1 (ignored on receipt),
// one byte wire kind (0 init, 1 XML, 2 blob), the payload size as unsigned
// 32-bit little-endian (at most 2^30), then the payload. An init payload is
// the sender's 20-byte address.
//
// Every name belongs to one user: its abstract address is the effective
// uid in decimal, "-" and the name, so the copies of two users, or another
// user's socket at the bare name, never meet. One process of the user
// listens per name, guarded by the user's named mutex "IC_UNIX_SOCKET_" +
// name (its lock file in the user's runtime folder, else in /tmp, where
// another user's file at its name is refused). Both ends accept a peer only
// when its SO_PEERCRED uid is the expected one (this process's effective
// uid unless a test sets another): abstract sockets carry no file
// permissions, so any local user could still bind or connect to any name.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"
#include "net/intercom/InterComMessages.h"

#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <cstdint>

// The largest payload a frame may announce.
constexpr uint32_t kICMaxPacketSize = 1u << 30;
// Header bytes of every frame.
constexpr int32_t kICHeaderSize = 6;
// Wire kinds.
constexpr uint8_t kICWireInit = 0;
constexpr uint8_t kICWireXml = 1;
constexpr uint8_t kICWireBlob = 2;

// 2 retry (EINTR), 1 would block (EAGAIN or EINPROGRESS), 0 failure; every
// error but EAGAIN is logged at Debug level.
int32_t ICCheckSocketError();
void ICCloseSocket(int& socket);
// EINTR is retried; an error other than would-block closes the socket.
// Answers the count or -1.
int32_t ICSend(int& socket, const void* data, int32_t length);
// EINTR is retried; end of stream or an error other than would-block closes
// the socket. Answers the count, 0 or -1.
int32_t ICRecv(int& socket, void* buffer, int32_t length);
// A zero byte, the user's part (ICUserPart), the name's UTF-8 bytes and
// zeros up to the end of the path; bind and connect pass the whole
// structure. Empty and too long names (the zero byte, the user's part and
// the name must be shorter than the path; the Error names that length) log
// an Error.
bool ICMakeUnixAddress(const UnicodeString& name, sockaddr_un& address);
// The effective uid in decimal and "-", which opens every address.
RawByteString ICUserPart();

// The uid a peer must have; this process's effective uid until set.
uid_t ICExpectedPeerUid();
// Tests pretend to be another user; ICResetExpectedPeerUid goes back.
void ICSetExpectedPeerUid(uid_t uid);
void ICResetExpectedPeerUid();
// True when the connected socket's peer has the expected uid; otherwise the
// Error "Foreign peer uid=" and the uid (or "?" when the system cannot tell).
bool ICCheckPeerUid(int socket, std::u16string_view prefix);

// Trace of the server's traffic into the log (debug flag 5 of the launcher).
void ICSetTrace(bool on);
bool ICTraceEnabled();

// The listening socket, its wake-up pair and the lock of its name. Used by
// the one thread that runs its loop; Wake may be called from any thread.
struct TICListener
{
    int Listener = -1;
    int Reader = -1;
    std::atomic<int> Writer{-1};
    TOwned<TNamedMutex> Mutex;

    void Init();
    // Takes the name's lock, binds and listens. Fails with the Error "Unable
    // to acquire lock " + name (and ": " + why, when the lock file cannot
    // be used) while another process of the user listens, or "Socket name
    // in use " + name when a process of another user has bound its address.
    bool Open(const UnicodeString& name);
    // Writes one byte to the writer when listener and writer are open.
    void Wake();
    // Reads the reader empty; False on end of stream or an error.
    bool DrainWake();
    // Closes listener and reader and releases the lock (not the writer).
    void Close();
    void CloseWriter();
};

// One connection: send queue, pending counters and receive state.
class TICUnixSocket : public TObject
{
    QS_CLASS(TICUnixSocket, TObject)

    // One queued frame; the payload is shared with its message.
    class TICSendPacket : public TFIFOItem
    {
        QS_CLASS(TICSendPacket, TFIFOItem)

        void Reset() override;

        unsigned char Header[kICHeaderSize] = {};
        int32_t TargetIndex = 0;
        TIntf<IICMessageData> Data;
        int32_t HeaderSent = 0;
        int32_t DataSent = 0;
    };

    // The spare packets kept for reuse.
    static constexpr int32_t kSendPool = 100000;

    // counters: owned by the creator; countersLock, when given, is held
    // around every change made here.
    TICUnixSocket(TICPendingCounters* counters, TCriticalSection* countersLock = nullptr);

    // Takes over a received message.
    virtual void OnMessage(TOwned<TICMessage> message) = 0;
    // Asked once a frame's header has arrived, before its payload is read:
    // false drops the peer at once (a frame over what it may send).
    virtual bool AcceptFrame(uint8_t wireKind, uint32_t payloadSize)
    {
        (void)wireKind;
        (void)payloadSize;
        return true;
    }

    // Nothing is queued when the chain's first message overflows; otherwise
    // every XML and blob message of the chain becomes a packet. The caller
    // keeps the messages.
    void QueueMessage(TICMessage* chain);
    // Queues the init frame carrying the address.
    void QueueInit(const TICAddress& own);
    void WritePending();
    void ReadPackets();
    void SignalDisconnect();
    bool HasPendingOutput() const { return sendQueue_->Count() > 0; }
    int32_t QueuedPackets() const { return sendQueue_->Count(); }
    void ResetQueue();
    void Close() { ICCloseSocket(Socket); }

    TICAddress PeerAddress;
    int Socket = -1;

    // The payload buffer's size (for tests: it grows with arriving bytes).
    size_t PayloadCapacity() const { return payload_.size(); }

private:
    void QueuePacket(uint8_t wireKind, int32_t targetIndex, TIntf<IICMessageData> data);
    void DeliverFrame();

    TOwned<TFIFOContainer> sendQueue_;
    TICPendingCounters* counters_;
    TCriticalSection* countersLock_;
    unsigned char header_[kICHeaderSize] = {};
    int32_t headerReceived_ = 0;
    uint32_t payloadSize_ = 0;
    uint32_t payloadReceived_ = 0;
    RawByteString payload_;
};
