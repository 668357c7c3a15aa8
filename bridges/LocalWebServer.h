// The launcher's local web service on 127.0.0.1: WebSockets on the path
// "/detector" and the image tunnel under "/tun/" (ImageTunnel.h), through
// which the platform's web sites in any browser of the machine reach the
// running launcher.
//
// Worker threads turn whatever arrives into queued messages (a connect
// message when a socket opens or a tunnel is made, a data message for every
// text); the main thread drains the queue with ProcessMessages and answers
// with SendToConnection. The caller gives three callbacks: OnConnect,
// OnMessage (false logs "Protocol error1. ...", with at most
// kLoggedDataBytes of the text and then its length, so that a page sending
// large texts the launcher refuses cannot flood the process log; after the
// first kLoggedRefusalsPerConnection of a connection its refusals are only
// counted, "Protocol error1. <n> more refused messages orig=<origin>" at
// most once a second) and OnCheckOrigin, which is also called on the worker threads and must be
// thread-safe.
//
// Hardening against the programs of other users, which the Origin does not
// stop: a connection whose other end another user's process holds is closed
// at accept (THttpServerLimits::PeerUid).
//
// Hardening against the pages of other sites, which can reach 127.0.0.1 too:
// - an upgrade needs the exact path "/detector", an Origin written as
//   browsers write it (lower-case host, no default port, no path) that
//   OnCheckOrigin trusts and a Host that is 127.0.0.1 or localhost with this
//   server's port (a rebound DNS name would make a page same-origin);
//   otherwise 400. A tunnel needs the same Origin (else the 403 page);
// - at most kMaxQueuedMessages messages wait for a drain (the rest are
//   dropped and counted: "Message queue full, <n> messages dropped" at most
//   once a second, as the refusal counts), kMaxTunnels tunnels exist, at
//   most kMaxTunnelsPerOrigin of one scheme and host, whatever their ports
//   (each port of a trusted host is an origin of its own), and a tunnel
//   serves only the Origin that made it;
// - the server limits of ServiceLimits and a message cap of
//   kMaxMessageSize bytes per WebSocket message.
//
// Locks: one recursive server lock guards the task list, the tunnel map, the
// message queue and every tunnel; a socket task's own lock guards its send
// queue. The only nesting is the server lock, then a task lock.
#pragma once

#include "base/core/Methods.h"
#include "base/threads/SyncObjs.h"
#include "net/server/WebSocketServer.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class TWebSocketTunnel;
class TWebSocketNormalTask;

// A connection of the service: Kind (0 a WebSocket, 1 an image tunnel) and
// a Serial shared by both kinds; as one 64-bit value Kind is the low half.
struct TWebSocketId
{
    static constexpr uint32_t kSocket = 0;
    static constexpr uint32_t kTunnel = 1;

    uint32_t Kind = 0;
    uint32_t Serial = 0;

    uint64_t Value() const { return static_cast<uint64_t>(Kind) | (static_cast<uint64_t>(Serial) << 32); }
    static TWebSocketId FromValue(uint64_t value)
    {
        return TWebSocketId{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    }
    bool operator==(const TWebSocketId&) const = default;
};

using TWebSocketIdDynArray = std::vector<TWebSocketId>;

class TWebSocketMessage : public TObject
{
    QS_CLASS(TWebSocketMessage, TObject)

    // Kinds.
    static constexpr int32_t kConnect = 0;
    static constexpr int32_t kData = 1;

    TWebSocketMessage(int32_t kind, TWebSocketId id, RawByteString origin, RawByteString data)
        : Data(std::move(data)), Origin(std::move(origin)), Kind(kind), ConnectionId(id)
    {
    }

    // The UTF-8 text of a data message.
    RawByteString Data;
    // The Origin header of the request that produced the message.
    RawByteString Origin;
    int32_t Kind;
    TWebSocketId ConnectionId;
};

using TWebSocketConnectEvent = TMethodPtr<void(TWebSocketId id, const RawByteString& origin)>;
using TWebSocketMessageEvent =
    TMethodPtr<bool(TWebSocketId id, const RawByteString& origin, const RawByteString& data)>;
using TWebSocketCheckOriginEvent = TMethodPtr<bool(const RawByteString& origin)>;

class TQuarrowWebSocketServer : public TWebSocketServer
{
    QS_CLASS(TQuarrowWebSocketServer, TWebSocketServer)

    static constexpr int32_t kWorkerCount = 2;
    // The server lock is held for a few steps at a time by the workers
    // queueing and the drain answering: a thread that finds it held tries
    // again this many times before it sleeps (TCriticalSection).
    static constexpr int32_t kLockSpinCount = 200;
    static constexpr int32_t kListenRetries = 5;
    static constexpr int64_t kMaxMessageSize = 1048576;
    static constexpr int32_t kMaxQueuedMessages = 1000;
    // A drain's share, whichever ends first: a full queue's messages, or
    // this many ms of the main thread, which the windows need too; the
    // rest waits for the next drain (and the workers meanwhile drop what
    // the queue cannot hold, as ever).
    static constexpr int32_t kMaxMessagesPerDrain = kMaxQueuedMessages;
    static constexpr int64_t kDrainSliceMs = 10;
    // Bytes of a refused message's text that its log line holds.
    static constexpr size_t kLoggedDataBytes = 256;
    // Refused messages with a line of their own: the first ones of each
    // connection, and no more than kLoggedRefusalsPerSecond of all
    // connections in one second; the rest of a connection are counted, and
    // the count is logged at most once per kRefusalCountIntervalMs.
    static constexpr int32_t kLoggedRefusalsPerConnection = 10;
    static constexpr int32_t kLoggedRefusalsPerSecond = 50;
    static constexpr int64_t kRefusalCountIntervalMs = 1000;
    static constexpr int32_t kMaxTunnels = 64;
    // Tunnels of one scheme and host, all its ports together: one page, or
    // one host over many ports, cannot hold them all.
    static constexpr int32_t kMaxTunnelsPerOrigin = 8;
    // The idle sweep runs when the last one is more than 9,999 ms old and
    // drops tunnels idle for more than 179,999 ms.
    static constexpr int64_t kSweepIntervalMs = 9999;
    static constexpr int64_t kTunnelIdleMs = 179999;

    // 128 connections, heads complete and idle connections closed after
    // 10 s; the Host is checked by the tasks themselves (see the top); only
    // connections of this process's user (PeerUid the effective uid); 32 of
    // the 128 are kept for open WebSockets (ReservedConnections).
    static THttpServerLimits ServiceLimits();
    // A page's text as logs and statistics hold it: whole up to
    // kLoggedDataBytes, else its first kLoggedDataBytes bytes (fewer where
    // that would split a UTF-8 character), "... (" + its length +
    // " bytes)". Any thread.
    static UnicodeString LoggedText(const RawByteString& data);

    // Starts listening on 127.0.0.1 at once (port 0: an ephemeral one).
    TQuarrowWebSocketServer(int32_t port, TWebSocketConnectEvent onConnect, TWebSocketMessageEvent onMessage,
                            TWebSocketCheckOriginEvent onCheckOrigin,
                            const THttpServerLimits& limits = ServiceLimits());
    ~TQuarrowWebSocketServer() override;
    void BeforeDestruction() override;

    // Worker thread: a tunnel task for a path under "/tun/", else a socket
    // task with a new id.
    TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                       const RawByteString& version) override;

    // The next serial of the process-wide counter (never 0) with the kind.
    static TWebSocketId NewConnectionId(uint32_t kind);
    // Tests: the counter's value, from which the next serial is counted.
    static void SetConnectionCounter(uint32_t value);

    // Any thread: queues a message; dropped (and counted) when
    // kMaxQueuedMessages are waiting.
    void PushMessage(TOwned<TWebSocketMessage> message);
    // Main thread: sweeps idle tunnels (at most every 10 s) and hands the
    // queued messages to their callbacks, in arrival order: all of them, or
    // its share when more wait (at least one message, then no more than
    // kMaxMessagesPerDrain or until kDrainSliceMs of the monotonic clock,
    // ReadMonotonicMs, have passed since it began, whichever comes first).
    // Answers true when it stopped at its share and left messages (and the
    // handle readable) for the next drain, false when it found the queue
    // empty.
    bool ProcessMessages();
    // Any thread: a descriptor (an eventfd) that polls readable from the
    // moment a message goes into the empty queue until a drain finds the
    // queue empty; -1 when the system gave none. For a drain that runs as
    // soon as messages come instead of on the application's tick (the
    // benchmarks), from a poll or a main loop's watch of it; only drains
    // read it.
    int MessagesHandle() const { return arrivedFd_; }
    // Any thread: waits up to timeoutMs until MessagesHandle is readable
    // (at once when it is); answers whether it is.
    bool WaitForMessages(uint32_t timeoutMs);
    // Any thread: whether messages wait for a drain; takes no lock.
    bool MessagesWaiting() const { return queued_.load() > 0 || takenCount_.load() > 0; }
    // Any thread: the messages in the queue that no drain has taken yet;
    // takes no lock.
    int32_t QueuedCount() const { return queued_.load(); }
    // Main thread: queues the UTF-8 text on the open socket or the tunnel of
    // the id; an id that matches nothing is ignored.
    void SendToConnection(TWebSocketId id, const RawByteString& text);
    // Open sockets, newest first, then the tunnels in name order.
    TWebSocketIdDynArray GetConnectionIds();
    // The result of OnCheckOrigin for an origin written as browsers write
    // it (IsSerializedOrigin, UrlUtil.h); false for any other text
    // ("https://A.example", "https://a.example/", "https://a.example:443")
    // and without a callback.
    bool CheckOriginCallback(const RawByteString& origin);
    // Whether a request's Host names this server: "127.0.0.1:" or
    // "localhost:" (any case) and its port.
    bool HostAllowed(const RawByteString& host) const;

    // Socket tasks while they exist.
    void AddTask(TWebSocketNormalTask* task);
    void RemoveTask(TWebSocketNormalTask* task);

    // Tunnels, under the server lock. NewTunnel answers nil for an origin
    // not written as browsers write it (IsSerializedOrigin), and when
    // kMaxTunnels exist, or kMaxTunnelsPerOrigin of the origin's scheme and
    // host (any port).
    TWebSocketTunnel* NewTunnel(const RawByteString& origin);
    // The named tunnel's answer to the rest of a path; false when there is
    // no such tunnel or it refuses.
    bool TunnelRequest(const RawByteString& name, const RawByteString& rest, const RawByteString& origin,
                       RawByteString& answer);
    int32_t TunnelCount();
    TCriticalSection* Lock() const { return lock_.get(); }

private:
    // The refusals of one connection (main thread).
    struct TRefusals
    {
        int32_t Logged = 0;
        int64_t Unlogged = 0;
        int64_t CountedAt = 0;
        RawByteString Origin;
    };

    void SweepIdleTunnels();
    // Main thread: reads back the signals written.
    void ConsumeArrivedSignals();
    // Main thread: moves the queued messages to taken_; false when none,
    // after the signal is read back and retired.
    bool TakeQueued();
    // TakeQueued's turn of the lock; with retireSignal, an empty queue
    // retires the signal, so that the next message writes one.
    bool TakeQueuedLocked(bool retireSignal);
    // Main thread: the "Protocol error1." line of a refused message, or its
    // count; and the counts that are due (refusals of each connection and
    // the messages dropped at a full queue, each at most once per
    // kRefusalCountIntervalMs).
    void LogRefusal(const TWebSocketMessage& message);
    void LogCounts();
    // Under the lock: SendToConnection's queueing (a socket takes the frame
    // of the text, made beforehand); answers the waker of the socket's
    // worker to wake.
    std::shared_ptr<THttpServerWaker> QueueOnConnection(TWebSocketId id, const RawByteString& text,
                                                        TOwned<TWebSocketFrame>& frame);

    TOwned<TCriticalSection> lock_;
    std::vector<TWebSocketNormalTask*> tasks_;
    std::map<RawByteString, TOwned<TWebSocketTunnel>> tunnels_;
    TOwned<TFIFOContainer> messages_;
    // Main thread: messages taken from the queue in one turn of the lock
    // and not yet handed to their callbacks (a callback that throws leaves
    // the rest for the next drain); their number, which counts against
    // kMaxQueuedMessages, for any thread.
    std::deque<TOwned<TWebSocketMessage>> taken_;
    std::atomic<int32_t> takenCount_{0};
    // Written when a message goes into the queue with no signal out; the
    // signal stays out (under the lock) until a drain finds the queue empty,
    // which reads the descriptor back first. The signals decided (under the
    // lock; each written after the lock is left) and those read back (by
    // the drain).
    int arrivedFd_ = -1;
    bool signalOut_ = false;
    std::atomic<uint64_t> arrivedSignals_{0};
    std::atomic<uint64_t> arrivedConsumed_{0};
    // The queue's length, for readers that do not lock.
    std::atomic<int32_t> queued_{0};
    // Dropped since the last drain (under the lock), and since the last
    // "Message queue full" line (main thread).
    int64_t dropped_ = 0;
    int64_t droppedUnlogged_ = 0;
    int64_t droppedCountedAt_ = 0;
    int64_t lastIdleCheck_ = 0;
    std::map<uint64_t, TRefusals> refusals_;
    int64_t refusalSecondStart_ = 0;
    int32_t refusalsLoggedThisSecond_ = 0;
    TWebSocketConnectEvent onConnect_;
    TWebSocketMessageEvent onMessage_;
    TWebSocketCheckOriginEvent onCheckOrigin_;
};

// One WebSocket connection of the service.
class TWebSocketNormalTask : public TWebSocketServerTask
{
    QS_CLASS(TWebSocketNormalTask, TWebSocketServerTask)

    TWebSocketNormalTask(TQuarrowWebSocketServer* server, TWebSocketId id, const RawByteString& method,
                         const RawByteString& path, const RawByteString& version);
    void BeforeDestruction() override;

    // Queues the connect message once the 101 answer is made.
    int32_t Process() override;
    // Text frames of at least one byte become data messages.
    void HandleFrame(TOwned<TWebSocketFrame>& frame) override;
    // Moves the texts queued from other threads to the outgoing frames.
    void BeforeSend() override;
    // The exact path "/detector", a local Host and a trusted Origin.
    bool AcceptConnection() override;

    // Any thread: queues a text frame and wakes the worker.
    void QueueText(const RawByteString& text);
    // Queues a text frame made by the caller (the task takes it) without the
    // wake-up: answers the worker's waker (nil when none), which the caller
    // wakes once it has left its locks.
    std::shared_ptr<THttpServerWaker> QueueFrameUnwoken(TOwned<TWebSocketFrame> frame);
    TWebSocketId ConnectionId() const { return id_; }
    // Whether the WebSocket is open; any thread.
    bool IsOpen() const { return open_.load(); }

private:
    TQuarrowWebSocketServer* server_;
    TOwned<TFIFOContainer> sendQueue_;
    TOwned<TCriticalSection> sendLock_;
    TWebSocketId id_;
    std::atomic<bool> open_{false};
};
