// InterCom transport: stream sockets at socket files of the user.
//
// Frame on the wire, in both directions: one byte 1 (ignored on receipt),
// one byte wire kind (0 init, 1 XML, 2 blob), the payload size as unsigned
// 32-bit little-endian (at most 2^30), then the payload. An init payload is
// the sender's 20-byte address.
//
// Every name belongs to one user: its socket is the file of that name in a
// folder nobody else may enter (ICSocketPath), never an address of the
// abstract namespace, which any local user could bind first. One process of
// the user listens per name, guarded by the user's named mutex
// "IC_UNIX_SOCKET_" + name (its lock file in the user's runtime folder, else
// in /tmp, where another user's file at its name is refused); holding it,
// the listener removes a socket file that a copy which ended without
// closing left at the path, and removes its own when it closes. Both ends
// still accept a peer only when its SO_PEERCRED uid is the expected one
// (this process's effective uid unless a test sets another).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"
#include "net/intercom/InterComMessages.h"

#include <sys/socket.h>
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
// The folder made for the user's sockets when there is no runtime folder to
// hold them: "/tmp/.X-" + the uid + "-InterCom".
RawByteString ICOwnSocketFolder();
// Tests place that folder in another shared folder than /tmp (empty: /tmp
// again), so that they never touch the machine's; any thread.
void ICSetOwnSocketFolderBase(const RawByteString& base);
// The socket file of a name: the name's UTF-8 in the user's runtime folder
// when the user's locks lie there (TNamedMutex::LockFolder: an absolute
// folder of the user without access for group and others), else in
// ICOwnSocketFolder. A path in the runtime folder too long for a socket
// address is reached through a descriptor of the folder
// (TICSocketAddress), so a deep runtime folder still holds the socket; the
// own folder is taken instead only when even that address would be too
// long (a name of more than kICLongestAliasedName bytes) or /proc/self/fd
// cannot be used. The choice hangs on the name, the runtime folder and the
// system alone, so that every process of the user finds the same file.
RawByteString ICSocketPath(const UnicodeString& name);
// The longest name whose socket in the runtime folder is reached through
// the folder's descriptor: "/proc/self/fd/" + up to 10 digits + "/" + the
// name and its closing zero byte fill the 108 bytes of an address.
inline constexpr size_t kICLongestAliasedName = 107 - 14 - 10 - 1;
// True when the folder may hold the user's sockets: the runtime folder
// while it passes the test of the user's locks, or ICOwnSocketFolder while
// it is a folder (not a link) of the user's that nobody else may enter;
// make: ICOwnSocketFolder is made (0700) when it is missing. Otherwise
// False and why (the path and the cause).
bool ICUsableSocketFolder(const RawByteString& folder, bool make, UnicodeString& why);

// The address of a name's socket for bind and connect (Make):
// its path (ICSocketPath) when that fits an address, else
// "/proc/self/fd/<n>/" + the name through a descriptor of the runtime folder
// (opened O_PATH, close-on-exec) that the object holds while it lives, so
// bind and connect must come while it does. The descriptor's folder must be
// the user's without access for group and others, as the runtime folder's
// test asks. Zeros follow the path up to the end of the structure; bind and
// connect pass the whole structure. Any thread; one object per use.
class TICSocketAddress
{
public:
    TICSocketAddress() = default;
    ~TICSocketAddress();
    TICSocketAddress(const TICSocketAddress&) = delete;
    TICSocketAddress& operator=(const TICSocketAddress&) = delete;

    // The name's address; False (and an Error) for an empty name, a path
    // too long for an address ("The socket name is too long " and its
    // length with the closing zero byte, more than 108), a runtime folder
    // that cannot be opened or is not the user's alone.
    bool Make(const UnicodeString& name);
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof(address_); }
    // The path in the address (the socket file's or its alias).
    const char* AddressPath() const { return address_.sun_path; }
    // The socket file's path, and its folder.
    const RawByteString& Path() const { return path_; }
    RawByteString Folder() const { return path_.substr(0, path_.rfind('/')); }

private:
    void Reset();

    sockaddr_un address_{};
    RawByteString path_;
    // The runtime folder's descriptor behind an alias; -1 without one.
    int folder_ = -1;
};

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
    // Checks (or makes) the socket folder, takes the name's lock, binds the
    // socket file and listens. Fails with the Error "Socket folder unusable:
    // " + why when the folder is not the user's alone (ICUsableSocketFolder);
    // "Unable to acquire lock " + name (and ": " + why, when the lock file
    // cannot be used) while another process of the user listens; "Socket
    // name in use " + name + ": " + why when something else than a socket
    // file of the user lies at the path (a socket file of the user is what a
    // copy that ended without closing left: the lock is free, so it is
    // removed).
    bool Open(const UnicodeString& name);
    // Only the wake-up pair, without a listening socket (a loop that
    // listens for nothing but wake-ups).
    bool OpenWakeUp();
    // Writes one byte to the writer when it is open.
    void Wake();
    // Reads the reader empty; False on end of stream or an error.
    bool DrainWake();
    // Removes the socket file when it is still the one bound here, closes
    // listener and reader and releases the lock (not the writer).
    void Close();
    void CloseWriter();

private:
    bool RemoveStaleSocket(const UnicodeString& name, const RawByteString& path);
    bool OpenWakePair();

    // The bound socket file and its identity, so that Close removes only it.
    RawByteString path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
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
