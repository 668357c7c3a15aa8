/*
 * Forms the local socket layer: it turns a name into the path of a socket file, opens the
 * listening end, checks which user is at the other end and moves framed messages over stream
 * sockets. Output goes from QueueMessage or QueueInit through a packet queue to WritePending;
 * input goes from ReadPackets through DeliverFrame to OnMessage. Both directions keep their
 * progress between calls, so a call may stop in the middle of a frame and the next one goes on
 * there. A listener holds a named lock from before it binds until its socket file is removed. The
 * expected uid, the trace switch and the folder base are shared by the whole process.
 */
#include "net/intercom/InterComSockets.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/server/SocketUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::u16string_view kInterComLogPrefix = u"InterCom:";
// The byte written to wake a socket loop.
constexpr unsigned char kWakeByte = 0xEA;
// Pieces in which the wake-up reader is drained.
constexpr int32_t kDrainPiece = 16;
// Listen backlog of every InterCom name.
constexpr int kBacklog = 4096;
// The payload buffer grows by at least this much while bytes arrive, and by
// what it already holds above that, so a big payload costs a few steps.
constexpr uint32_t kPayloadGrowStep = 64 * 1024;
// After a payload above this size the buffer is given back.
constexpr uint32_t kPayloadKeepLimit = 1024 * 1024;
// Marker byte of every sent frame.
constexpr unsigned char kFrameMarker = 1;
// Where the user's own socket folder is made, and the folder that
// TNamedMutex::LockFolder answers when the runtime folder is not usable.
constexpr char kSharedTempFolder[] = "/tmp";
// Access to a socket folder for anybody but its owner.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;
// The mode the own socket folder is made with.
constexpr mode_t kOwnFolderMode = S_IRWXU;
// No uid set: the process's own effective uid is expected.
constexpr int64_t kOwnUid = -1;

// 64 bits wide, so that -1 can stand for "not set" without being equal to any 32-bit uid.
std::atomic<int64_t> gExpectedPeerUid{kOwnUid};
// The folder that holds the own socket folder when not /tmp (tests).
std::mutex gOwnFolderBaseLock;
RawByteString gOwnFolderBase;
std::atomic<bool> gTrace{false};

} // namespace

int32_t ICCheckSocketError()
{
    return CheckSocketError(kInterComLogPrefix);
}

void ICCloseSocket(int& socket)
{
    CloseSocketHandle(socket);
}

int32_t ICSend(int& socket, const void* data, int32_t length)
{
    return SocketSend(socket, data, length, kInterComLogPrefix);
}

int32_t ICRecv(int& socket, void* buffer, int32_t length)
{
    // Answers the bytes received, 0 when the peer has ended the stream, or -1. After -1 the socket
    // tells the rest: still open means try later, below zero means closed.
    if (socket < 0)
        return -1;
    for (;;) {
        ssize_t got = recv(socket, buffer, static_cast<size_t>(length), 0);
        if (got > 0)
            return static_cast<int32_t>(got);
        if (got == 0) {
            ICCloseSocket(socket);
            return 0;
        }
        int32_t kind = ICCheckSocketError();
        if (kind == 2)
            continue;
        // Kind 0 ends the connection. Any other kind that gets here leaves the socket open for a
        // later call.
        if (kind == 0)
            ICCloseSocket(socket);
        return -1;
    }
}

namespace {

// "<path> (<errno name>)" for a failed system call.
UnicodeString PathFault(const RawByteString& path, const char16_t* what)
{
    // Call it directly after the failed system call, before anything else can change errno.
    return Utf8ToStr(path) + what + u" (" + Utf8ToStr(strerrorname_np(errno)) + u")";
}

// The longest path of a socket address: the path and its closing zero byte
// fill the address at most.
constexpr size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1;

} // namespace

RawByteString ICOwnSocketFolder()
{
    RawByteString base;
    {
        // Copied under the lock, so the path can be put together without holding it.
        std::lock_guard<std::mutex> guard(gOwnFolderBaseLock);
        base = gOwnFolderBase;
    }
    // With no base set and uid 1000 this gives "/tmp/.X-1000-InterCom".
    return (base.empty() ? RawByteString(kSharedTempFolder) : base) + "/.X-" + UInt64ToStrRaw(::getuid()) +
           "-InterCom";
}

void ICSetOwnSocketFolderBase(const RawByteString& base)
{
    std::lock_guard<std::mutex> guard(gOwnFolderBaseLock);
    gOwnFolderBase = base;
}

namespace {

// Where a descriptor of this process is reached as a path.
constexpr char kOwnDescriptors[] = "/proc/self/fd";

// True when this system reaches descriptors through kOwnDescriptors.
bool DescriptorPathsWork()
{
    // Asked once and remembered for the life of the process.
    static const bool work = ::access(kOwnDescriptors, X_OK) == 0;
    return work;
}

} // namespace

RawByteString ICSocketPath(const UnicodeString& name)
{
    // Includes the slash, which is why the name's own length below is file.size() - 1.
    const RawByteString file = "/" + StrToUtf8(name);
    const RawByteString runtime = TNamedMutex::LockFolder(false);
    // Server and client both find each other through this choice, so a change has to keep both on
    // the same folder. sun_path has 108 bytes on Linux, which leaves 107 for the path:
    // "/run/user/1000" with a name of 20 bytes takes 14 + 21 = 35 and fits. A longer total still
    // stays in the runtime folder when the name is short enough to be reached through a
    // descriptor.
    if (runtime != kSharedTempFolder && (runtime.size() + file.size() <= kLongestSocketPath ||
                                         (file.size() - 1 <= kICLongestAliasedName && DescriptorPathsWork())))
        return runtime + file;
    return ICOwnSocketFolder() + file;
}

bool ICUsableSocketFolder(const RawByteString& folder, bool make, UnicodeString& why)
{
    why.clear();
    // The runtime folder passes the test of the user's locks.
    if (folder != ICOwnSocketFolder()) {
        // Not examined again here: any folder other than the one LockFolder answers now is
        // refused.
        if (folder != TNamedMutex::LockFolder(false))
            why = Utf8ToStr(folder) + u" is no runtime folder of the user's alone";
        return why.empty();
    }
    // A folder that already exists is no failure; the tests below decide whether it can be used.
    if (make && ::mkdir(folder.c_str(), kOwnFolderMode) != 0 && errno != EEXIST) {
        why = PathFault(folder, u" cannot be made");
        return false;
    }
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link at this path fails the folder test
    // instead of being followed.
    if (::lstat(folder.c_str(), &st) != 0)
        why = PathFault(folder, u" cannot be examined");
    else if (!S_ISDIR(st.st_mode))
        why = Utf8ToStr(folder) + u" is not a folder";
    else if (st.st_uid != ::getuid())
        why = Utf8ToStr(folder) + u" belongs to user " + UInt64ToStr(st.st_uid);
    else if ((st.st_mode & kOthersAccess) != 0)
        why = Utf8ToStr(folder) + u" is open to other users";
    return why.empty();
}

TICSocketAddress::~TICSocketAddress()
{
    // Closing the descriptor ends any path that leads through it, so the object has to live until
    // bind or connect has returned.
    Reset();
}

void TICSocketAddress::Reset()
{
    if (folder_ >= 0)
        ::close(folder_);
    folder_ = -1;
    path_.clear();
    // The zeros also supply the closing zero byte, which Make does not copy.
    std::memset(&address_, 0, sizeof(address_));
    address_.sun_family = AF_UNIX;
}

bool TICSocketAddress::Make(const UnicodeString& name)
{
    Reset();
    if (name.empty()) {
        LogError(GlobalLogger, u"The socket name is empty", kInterComLogPrefix);
        return false;
    }
    path_ = ICSocketPath(name);
    // path_ keeps the real path, which the listener needs for lstat and unlink; reached is the
    // form that goes into the address.
    RawByteString reached = path_;
    if (path_.size() > kLongestSocketPath && Folder() != ICOwnSocketFolder()) {
        // The runtime folder (ICSocketPath chose it for a name that fits the
        // alias): reached through a descriptor of it.
        const RawByteString folder = Folder();
        // O_PATH gives a handle to reach the folder by, without opening it for reading.
        folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        UnicodeString why;
        if (folder_ < 0)
            why = PathFault(folder, u" cannot be opened");
        else if (::fstat(folder_, &st) != 0)
            why = PathFault(folder, u" cannot be examined");
        else if (st.st_uid != ::getuid() || (st.st_mode & kOthersAccess) != 0)
            why = Utf8ToStr(folder) + u" is no runtime folder of the user's alone";
        if (!why.empty()) {
            LogError(GlobalLogger, u"Socket folder unusable: " + why, kInterComLogPrefix);
            Reset();
            return false;
        }
        // With descriptor 7, "/run/user/1000/name" becomes "/proc/self/fd/7/name": the cut removes
        // the folder and keeps the slash.
        reached = RawByteString(kOwnDescriptors) + "/" + UInt64ToStrRaw(static_cast<uint64_t>(folder_)) +
                  path_.substr(folder.size());
    }
    // The number logged counts the closing zero byte: 107 bytes still fit, and 108 are reported as
    // 109.
    if (reached.size() > kLongestSocketPath) {
        LogError(GlobalLogger,
                 u"The socket name is too long " + IntToStr(static_cast<int32_t>(reached.size() + 1)),
                 kInterComLogPrefix);
        Reset();
        return false;
    }
    std::memcpy(address_.sun_path, reached.data(), reached.size());
    return true;
}

uid_t ICExpectedPeerUid()
{
    const int64_t uid = gExpectedPeerUid.load();
    return uid == kOwnUid ? geteuid() : static_cast<uid_t>(uid);
}

void ICSetExpectedPeerUid(uid_t uid)
{
    gExpectedPeerUid.store(static_cast<int64_t>(uid));
}

void ICResetExpectedPeerUid()
{
    gExpectedPeerUid.store(kOwnUid);
}

bool ICCheckPeerUid(int socket, std::u16string_view prefix)
{
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    ucred cred{};
    socklen_t length = sizeof(cred);
    // A peer whose uid cannot be learned is refused like a foreign one.
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred)) {
        LogError(GlobalLogger, u"Foreign peer uid=?", prefix);
        return false;
    }
    if (cred.uid == ICExpectedPeerUid())
        return true;
    LogError(GlobalLogger, u"Foreign peer uid=" + UIntToStr(cred.uid), prefix);
    return false;
}

void ICSetTrace(bool on)
{
    gTrace.store(on);
}

bool ICTraceEnabled()
{
    return gTrace.load();
}

// ---------------------------------------------------------------------------
// TICListener

void TICListener::Init()
{
    // Assigns without closing anything, so it is for a new object; on an open listener it would
    // lose the handles.
    Listener = Reader = -1;
    Writer.store(-1);
    Mutex.reset();
    path_.clear();
    device_ = 0;
    inode_ = 0;
}

bool TICListener::OpenWakePair()
{
    // A private pair rather than a connection through the listener: a peer
    // connecting at the same moment can never be taken for it.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ICCheckSocketError();
        return false;
    }
    Reader = pair[0];
    Writer.store(pair[1]);
    // Wake must not hold up its caller when the pair is full, and DrainWake has to come back when
    // the pair is empty. After a failure here the callers close both ends.
    return SetSocketNonBlocking(Reader, true) && SetSocketNonBlocking(Writer.load(), true);
}

bool TICListener::OpenWakeUp()
{
    // For an end that connects instead of listening: Listener stays at -1 and no name lock is
    // taken.
    if (OpenWakePair())
        return true;
    Close();
    CloseWriter();
    return false;
}

bool TICListener::RemoveStaleSocket(const UnicodeString& name, const RawByteString& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // Nothing at the path means nothing to remove, so the bind can go ahead.
        if (errno == ENOENT)
            return true;
        LogError(GlobalLogger,
                 u"Socket name in use " + name + u": " + PathFault(path, u" cannot be examined"),
                 kInterComLogPrefix);
        return false;
    }
    // The name's lock is ours, so no copy of the user listens there: a
    // socket file of the user is one that a copy left when it ended.
    UnicodeString why;
    // Just a socket of the own user is removed. Anything else stays where it is and makes Open
    // fail. A file that vanished before the unlink counts as removed.
    if (!S_ISSOCK(st.st_mode))
        why = Utf8ToStr(path) + u" is not a socket";
    else if (st.st_uid != ::geteuid())
        why = Utf8ToStr(path) + u" belongs to user " + UInt64ToStr(st.st_uid);
    else if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        why = PathFault(path, u" cannot be removed");
    if (why.empty()) {
        LogDebug(GlobalLogger, u"Removed the socket left at " + Utf8ToStr(path), kInterComLogPrefix);
        return true;
    }
    LogError(GlobalLogger, u"Socket name in use " + name + u": " + why, kInterComLogPrefix);
    return false;
}

bool TICListener::Open(const UnicodeString& name)
{
    Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Listener < 0) {
        ICCheckSocketError();
        return false;
    }
    TICSocketAddress address;
    // ok carries a failure through the steps below: the later ones are skipped, and the end closes
    // whatever was opened.
    bool ok = address.Make(name);
    const RawByteString path = address.Path();
    if (ok) {
        UnicodeString why;
        ok = ICUsableSocketFolder(address.Folder(), true, why);
        if (!ok)
            LogError(GlobalLogger, u"Socket folder unusable: " + why, kInterComLogPrefix);
    }
    if (ok) {
        // Has to be held before RemoveStaleSocket runs, which could otherwise delete the file of a
        // server that is still listening.
        Mutex = New<TNamedMutex>(u"IC_UNIX_SOCKET_" + name, false);
        ok = Mutex->TryLock();
        if (!ok) {
            const UnicodeString& why = Mutex->Unusable();
            LogError(GlobalLogger, u"Unable to acquire lock " + name + (why.empty() ? u"" : u": " + why),
                     kInterComLogPrefix);
        }
    }
    ok = ok && RemoveStaleSocket(name, path);
    if (ok) {
        int rc;
        int error;
        do {
            rc = bind(Listener, address.Get(), address.Size());
            // Saved at once, because the error check in the loop condition may change errno before
            // the test for EADDRINUSE.
            error = rc == 0 ? 0 : errno;
        } while (rc != 0 && ICCheckSocketError() == 2);
        // Made between the removal and the bind, by no copy of the user.
        if (error == EADDRINUSE)
            LogError(GlobalLogger, u"Socket name in use " + name, kInterComLogPrefix);
        struct stat st;
        // Device and inode let Close recognise this very file later. If lstat fails, path_ stays
        // empty and Close leaves the path alone.
        if (rc == 0 && ::lstat(path.c_str(), &st) == 0) {
            path_ = path;
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
        ok = rc == 0 && listen(Listener, kBacklog) == 0;
        if (!ok)
            ICCheckSocketError();
    }
    // A listener that does not block keeps accept from hanging when the connection poll reported
    // has already gone.
    ok = ok && OpenWakePair() && SetSocketNonBlocking(Listener, true);
    if (!ok) {
        Close();
        CloseWriter();
    }
    return ok;
}

void TICListener::Wake()
{
    int writer = Writer.load();
    if (writer < 0)
        return;
    const unsigned char byte = kWakeByte;
    // MSG_NOSIGNAL turns a reader that has already closed into an error instead of a SIGPIPE. A
    // full pair fails too, but its unread bytes already keep the reader readable, so no wake-up is
    // lost.
    ssize_t rc;
    do
        rc = send(writer, &byte, 1, MSG_NOSIGNAL);
    while (rc < 0 && errno == EINTR);
    if (rc < 0)
        ICCheckSocketError();
}

bool TICListener::DrainWake()
{
    unsigned char buffer[kDrainPiece];
    for (;;) {
        ssize_t got = recv(Reader, buffer, sizeof(buffer), 0);
        // The writing end is closed, so no wake-up could arrive any more; the caller's loop ends.
        if (got == 0)
            return false;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // Less than a full piece means the pair is empty: 20 waiting bytes are read as 16 and 4.
        // After exactly 16 one more recv finds nothing and answers true through EAGAIN.
        if (got < kDrainPiece)
            return true;
    }
}

void TICListener::Close()
{
    // Removed while the name's lock is still held, and only when the file
    // at the path is still the one bound here.
    struct stat st;
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(path_.c_str());
    // Cleared so that a second Close does not look at the path again.
    path_.clear();
    ICCloseSocket(Listener);
    ICCloseSocket(Reader);
    if (Mutex) {
        // Let go after the file and the handles, so that the next holder of the name does not meet
        // this listener's socket.
        Mutex->Release();
        Mutex.reset();
    }
}

void TICListener::CloseWriter()
{
    // The exchange gives the handle to one caller; a second call gets -1 and cannot close a number
    // that has since been reused.
    int writer = Writer.exchange(-1);
    ICCloseSocket(writer);
}

// ---------------------------------------------------------------------------
// TICUnixSocket

void TICUnixSocket::TICSendPacket::Reset()
{
    // Packets come from a pool and are used again, so the progress and payload of the last frame
    // have to go.
    TFIFOItem::Reset();
    std::memset(Header, 0, sizeof(Header));
    TargetIndex = 0;
    Data.Reset();
    HeaderSent = DataSent = 0;
}

TICUnixSocket::TICUnixSocket(TICPendingCounters* counters, TCriticalSection* countersLock)
    : sendQueue_(New<TFIFOContainer>(TFIFOItemClass::Of<TICSendPacket>(), kSendPool)), counters_(counters),
      countersLock_(countersLock)
{
}

void TICUnixSocket::QueuePacket(uint8_t wireKind, int32_t targetIndex, TIntf<IICMessageData> data)
{
    auto* packet = static_cast<TICSendPacket*>(sendQueue_->AcquireItem());
    packet->Header[0] = kFrameMarker;
    packet->Header[1] = wireKind;
    // The size lies in bytes 2 to 5, lowest byte first; a missing payload is sent as size 0.
    ICPutLE32(packet->Header + 2, data ? static_cast<uint32_t>(data->GetSize()) : 0);
    packet->TargetIndex = targetIndex;
    packet->Data = std::move(data);
    sendQueue_->PushItem(packet);
}

void TICUnixSocket::QueueMessage(TICMessage* chain)
{
    if (!chain)
        return;
    {
        std::unique_ptr<TCriticalSectionGuard> guard;
        if (countersLock_)
            guard = std::make_unique<TCriticalSectionGuard>(countersLock_);
        // Asked before the first packet is made, so a refused chain leaves nothing half queued.
        if (counters_->CheckOverflow(chain))
            return;
        for (TICMessage* m = chain; m; m = m->Next) {
            // Init and disconnect messages are notices for the local owner and are skipped; the
            // init frame comes from QueueInit.
            if (m->Kind != ickXml && m->Kind != ickBlob)
                continue;
            QueuePacket(m->Kind == ickXml ? kICWireXml : kICWireBlob, m->TargetIndex, m->Data);
            counters_->Inc(m->TargetIndex);
        }
    }
}

void TICUnixSocket::QueueInit(const TICAddress& own)
{
    const RawByteString bytes = ICAddressToBytes(own);
    // Copied, because bytes is gone long before the packet is written.
    QueuePacket(kICWireInit, 0, ICCopyData(bytes.data(), static_cast<int32_t>(bytes.size())));
}

void TICUnixSocket::WritePending()
{
    // Each pass moves the first packet on by one send, header before payload, so frames never mix
    // on the stream.
    while (Socket >= 0) {
        auto* packet = static_cast<TICSendPacket*>(sendQueue_->First());
        if (!packet)
            return;
        if (packet->HeaderSent < kICHeaderSize) {
            int32_t sent =
                ICSend(Socket, packet->Header + packet->HeaderSent, kICHeaderSize - packet->HeaderSent);
            // The socket is full or has failed. The packet stays first with its progress, and the
            // caller tells the two apart by Socket.
            if (sent <= 0)
                return;
            packet->HeaderSent += sent;
            continue;
        }
        // Reached once the header is out. An empty payload falls through to the removal.
        const int32_t size = packet->Data ? packet->Data->GetSize() : 0;
        if (packet->DataSent < size) {
            const auto* bytes = static_cast<const char*>(packet->Data->GetData());
            int32_t sent = ICSend(Socket, bytes + packet->DataSent, size - packet->DataSent);
            if (sent <= 0)
                return;
            packet->DataSent += sent;
            continue;
        }
        // Held for the count alone, so other threads never wait for a send.
        if (countersLock_) {
            TCriticalSectionGuard guard(countersLock_);
            counters_->Dec(packet->TargetIndex);
        } else {
            counters_->Dec(packet->TargetIndex);
        }
        // Comes last, since the packet must not be used after it has left the queue.
        sendQueue_->Pop();
    }
}

void TICUnixSocket::ReadPackets()
{
    // Tested before each step because OnMessage, called from DeliverFrame, may close the
    // connection.
    while (Socket >= 0) {
        if (headerReceived_ < kICHeaderSize) {
            int32_t got = ICRecv(Socket, header_ + headerReceived_, kICHeaderSize - headerReceived_);
            if (got <= 0)
                return;
            headerReceived_ += got;
            if (headerReceived_ < kICHeaderSize)
                continue;
            payloadSize_ = ICGetLE32(header_ + 2);
            payloadReceived_ = 0;
            // Checked as soon as the header is complete, before the buffer grows for it.
            if (payloadSize_ > kICMaxPacketSize) {
                LogError(GlobalLogger, u"Wrong packet size", kInterComLogPrefix);
                Close();
                return;
            }
            // Asked once per frame: a later call that goes on with the payload skips this block.
            if (!AcceptFrame(header_[1], payloadSize_)) {
                Close();
                return;
            }
        }
        if (payloadReceived_ < payloadSize_) {
            const uint32_t remaining = payloadSize_ - payloadReceived_;
            if (payload_.size() <= payloadReceived_) {
                // Grow with what arrives, never to the announced size at once.
                const uint32_t step = std::max(kPayloadGrowStep, payloadReceived_);
                payload_.resize(payloadReceived_ + std::min(remaining, step));
            }
            // The buffer may be larger than this frame, left from an earlier one. Limiting the
            // read to what remains keeps it from taking bytes of the next header.
            const auto room = static_cast<uint32_t>(payload_.size()) - payloadReceived_;
            int32_t got = ICRecv(Socket, payload_.data() + payloadReceived_,
                                 static_cast<int32_t>(std::min(remaining, room)));
            if (got <= 0)
                return;
            payloadReceived_ += static_cast<uint32_t>(got);
            if (payloadReceived_ < payloadSize_)
                continue;
        }
        // A frame with payload size 0 comes straight here.
        DeliverFrame();
    }
}

void TICUnixSocket::DeliverFrame()
{
    const uint8_t wireKind = header_[1];
    const auto size = static_cast<int32_t>(payloadSize_);
    // Cleared before OnMessage runs, so the next header starts afresh whatever the receiver does.
    headerReceived_ = 0;
    payloadReceived_ = 0;
    payloadSize_ = 0;
    TOwned<TICMessage> message;
    if (wireKind == kICWireInit) {
        // Kept for the connection, so the messages that follow carry this address until another
        // init frame replaces it.
        ICAddressFromBytes(payload_.data(), size, PeerAddress);
        message = New<TICMessage>(ickInit, PeerAddress, ICZeroData());
    } else if (wireKind == kICWireXml || wireKind == kICWireBlob) {
        message = New<TICMessage>(wireKind == kICWireXml ? ickXml : ickBlob, PeerAddress,
                                  ICCopyData(payload_.data(), size));
    } else {
        // The payload has been read in full, so the stream stays in step and the connection goes
        // on without this frame.
        LogError(GlobalLogger, u"Wrong kind " + IntToStr(wireKind), kInterComLogPrefix);
    }
    // The swap gives the memory back, which clear() need not do. The message already has its own
    // copy.
    if (static_cast<uint32_t>(size) > kPayloadKeepLimit)
        RawByteString().swap(payload_);
    if (message)
        OnMessage(std::move(message));
}

void TICUnixSocket::SignalDisconnect()
{
    // Takes the same way as received frames, so the receiver sees it after the messages that
    // arrived before it.
    OnMessage(New<TICMessage>(ickDisconnect, PeerAddress, ICZeroData()));
}

void TICUnixSocket::ResetQueue()
{
    // The first packet may be partly sent, and its remainder would mean nothing to a new peer.
    while (sendQueue_->First())
        sendQueue_->Pop();
    if (countersLock_) {
        TCriticalSectionGuard guard(countersLock_);
        counters_->Clear();
    } else {
        counters_->Clear();
    }
    // A frame read halfway is given up as well: the next stream begins with a header.
    headerReceived_ = 0;
    payloadReceived_ = 0;
    payloadSize_ = 0;
}
