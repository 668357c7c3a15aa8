// The local HTTP/1.1 server: it listens on 127.0.0.1 only.
//
// One listener thread (THttpServer) accepts connections and hands each to
// the worker (THttpServerWorker) with the fewest; a worker serves its
// connections (THttpServerChild, HttpServerChild.h) without ever waiting on
// one of them. A connection collects request heads, routes body bytes and
// writes the responses of its tasks (THttpServerTask, one per request) in
// request order. What a request means is up to the task class that a
// subclass of THttpServer creates in CreateTask.
//
// Limits (THttpServerLimits), against local peers that try to exhaust the
// process:
// - at most MaxConnections connections; a socket accepted over the cap is
//   closed at once. After EMFILE or ENFILE the listener pauses 100 ms.
// - with a PeerUid, only that user's processes are served: the owner of the
//   connection's other end is looked up at accept (LoopbackPeerUid,
//   SocketUtil.h) and any other is closed at once, "Connection of another
//   user refused" logged at most once a minute.
// - a head must be complete HeadTimeoutMs after its first byte (or after the
//   accept); a connection with nothing queued and nothing to send is closed
//   after IdleTimeoutMs, as is one whose peer reads nothing of its output
//   for that long. A queued task (an open WebSocket) keeps it.
// - with CheckHost, a request whose Host is not 127.0.0.1 or localhost
//   (any case, with this server's port or none) gets 421 and no task; a
//   request without Host is served (only browsers need the check, and they
//   always send it).
// - a version other than HTTP/1.0 and HTTP/1.1 gets 505, a request with
//   Transfer-Encoding 411; after such an answer the connection closes.
// - a connection stops reading while it holds 16 queued tasks or 1 MiB of
//   unsent output (its own and its first task's response stream), and
//   resumes when they drain; one pass reads at most 256 KiB.
//
// Stopping: freeing the server ends the listener thread, which stops its
// workers together, each within StopTimeoutMs (a worker that does not end
// is killed, with an Error line naming its class); the free waits for that
// too (Threads.h), so the listener is never killed while it stops them.
//
// Threads: CreateTask and every task operation run on the connection's
// worker thread. A task that has something to send after its Process
// answered 0 (a reply from another thread) calls Wake, from any thread; the
// worker then serves it at once. Without that it is served again only when
// its peer sends or reads, or a time-out falls due.
#pragma once
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"
#include "base/threads/Threads.h"
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <poll.h>
#include <vector>

class THttpServer;
class THttpServerChild;
class THttpServerWorker;

// Wakes one worker from any thread; shared by the worker and its tasks, so
// a task may call it after the worker has gone. The event is written only
// while the worker sleeps; an awake worker looks at the wake before it
// sleeps, so a wake costs no system call then.
class THttpServerWaker
{
public:
    THttpServerWaker();
    ~THttpServerWaker();
    THttpServerWaker(const THttpServerWaker&) = delete;
    THttpServerWaker& operator=(const THttpServerWaker&) = delete;

    void Wake();
    // Worker: answers whether a wake came since the last Drain, and clears
    // it; signalled: the wait saw the event, which EmptyEvent empties.
    bool Drain(bool signalled);
    // Worker, once it has served what the wake asked for: reads the event
    // back when the last Drain was signalled. The read is left until then
    // so that a reply goes out one system call sooner.
    void EmptyEvent();
    // Worker, around a wait that may sleep: Sleep answers false, and the
    // worker must not sleep, when a wake came already; Woke after the wait.
    bool Sleep();
    void Woke() { asleep_.store(false); }
    int Handle() const { return fd_; }

private:
    int fd_;
    // A wake came: further wakes until the drain add nothing.
    std::atomic<bool> pending_{false};
    // The last Drain was signalled and the event is not read yet (worker).
    bool eventSeen_ = false;
    // The worker may be sleeping: a wake writes the event.
    std::atomic<bool> asleep_{false};
};

class THttpServerTask : public TObject
{
    QS_CLASS(THttpServerTask, TObject)

    // Body modes.
    static constexpr int32_t bmNone = 0;
    static constexpr int32_t bmContent = 1;
    static constexpr int32_t bmRaw = 2;
    // Unconsumed bytes a raw task may hold before its connection is closed.
    static constexpr int64_t kMaxRawPending = 21 * 1024 * 1024;

    THttpServerTask(const RawByteString& method, const RawByteString& path, const RawByteString& version);

    // One header line: upper-cased (ASCII letters) and as received. False
    // refuses the request.
    virtual bool ParseHeader(const RawByteString& upperLine, const RawByteString& line);
    // After the last header line; False refuses the request. CONNECT sets raw
    // body mode.
    virtual bool HeadersDone();
    // 0 nothing to send yet, 1 close the connection, any other value: the
    // response is ready.
    virtual int32_t Process();
    virtual UnicodeString GetServerName();
    // Raw mode: how many unconsumed request bytes the task may hold.
    virtual int64_t MaxRawPending() const { return kMaxRawPending; }
    // Raw mode: whether the request stream holds bytes the task can act on
    // now (a complete frame); the connection reads no more until it has.
    virtual bool InputWaiting() const { return false; }

    // True when the upper-cased line begins with the upper-case name (which
    // includes its ": "); the value is the rest of the line as received.
    static bool MatchHeader(std::string_view name, const RawByteString& upperLine, const RawByteString& line,
                            RawByteString& value);
    void SetResponse(const RawByteString& statusText, int32_t code, const TRawByteStringDynArray& lines);
    // SetResponse with the Connection, Date and Server lines and, for a
    // non-empty response body, Content-Length. The answer keeps the
    // connection only when keepAlive and RequestKeepsAlive both say so;
    // otherwise (ResponseCloses) the connection closes once it is sent.
    void Respond(const RawByteString& statusText, int32_t code, const TRawByteStringDynArray& lines,
                 bool keepAlive);
    // Whether the connection may serve another request after this one: not
    // when the Connection header holds "close", and for HTTP/1.0 only when it
    // holds "keep-alive" (RFC 9112, 9.3). Otherwise the connection reads
    // nothing more and closes once the answer is sent.
    bool RequestKeepsAlive() const;
    void AddDateHeader(TRawByteStringDynArray& lines);
    void AddServerHeader(TRawByteStringDynArray& lines);
    void WriteRequestBody(const void* data, int32_t length);
    // Moves at most size bytes from the response stream's position.
    int32_t ReadResponseBody(void* buffer, int32_t size);
    // Response bytes not yet moved to the connection.
    int64_t UnsentResponse() const;
    // Those bytes where they lie in the response stream (valid until the
    // stream changes), and the step past count of them once moved.
    std::string_view UnsentResponseBytes() const;
    void SkipResponseBytes(int64_t count);

    // Any thread: asks the worker to serve this task's connection now.
    void Wake();
    // Wake in two steps, for a caller that holds locks: marks the task and
    // answers its worker's waker (nil when none) to be woken afterwards.
    std::shared_ptr<THttpServerWaker> MarkForWake();
    // The worker's side of Wake.
    void AttachWaker(std::shared_ptr<THttpServerWaker> waker) { waker_ = std::move(waker); }
    bool TakeWakeRequest() { return wakeRequested_.exchange(false); }

    RawByteString Method;
    RawByteString Path;
    RawByteString Version;
    // The Host header's value, blanks removed at both ends; empty when absent.
    RawByteString Host;
    TRawByteStringDynArray ConnectionTokens;
    int64_t ContentLength = 0;
    TDateTime IfModifiedSince = 0;
    RawByteString Range;
    RawByteString ResponseStatusText;
    int32_t ResponseStatusCode = 0;
    // Set by Respond when the answer says "Connection: close".
    bool ResponseCloses = false;
    TRawByteStringDynArray ResponseHeaders;
    int32_t BodyMode = bmNone;
    TOwned<TMemoryStream> RequestStream;
    TOwned<TMemoryStream> ResponseStream;

private:
    std::shared_ptr<THttpServerWaker> waker_;
    std::atomic<bool> wakeRequested_{false};
};

// The server's limits; see the top of this file.
struct THttpServerLimits
{
    int32_t MaxConnections = 256;
    int64_t HeadTimeoutMs = 30000;
    int64_t IdleTimeoutMs = 60000;
    bool CheckHost = true;
    // -1: any local user may connect. Otherwise the uid whose processes may:
    // a connection whose other end belongs to another user (or whose owner
    // is not found) is closed at accept, before anything is read.
    int64_t PeerUid = -1;
    // Connections kept for those that hold a task (an open WebSocket): once
    // MaxConnections - ReservedConnections connections exist, every new one
    // makes a worker close its oldest connection that holds no task (idle,
    // or its head still arriving), so idle connections cannot lock out the
    // requests that would be served.
    int32_t ReservedConnections = 0;
    // How long (ms) a free of the server waits for the listener, and the
    // listener for each worker, before the kill (DestroyTimeout).
    uint32_t StopTimeoutMs = 2000;
};

class THttpServerWorker : public TThreadEx
{
    QS_CLASS(THttpServerWorker, TThreadEx)

    // The read buffer, shared by the worker's connections: a WebSocket
    // message of 64 KiB with its frame head is read in one call.
    static constexpr int32_t kReadBufferSize = 131072;
    // The most a response body moves to a connection's output in one step.
    static constexpr int32_t kPieceSize = 16384;

    explicit THttpServerWorker(THttpServer* server);
    ~THttpServerWorker() override;
    void BeforeDestruction() override;
    // Also ends the worker's wait for its sockets.
    void WakeUp() override;

    // Hands an accepted socket to the worker and wakes it; any thread.
    void AddConnection(int socket);
    // Connections held and handed over; any thread.
    int32_t GetConnectionCount() const { return count_.load(); }
    // Connections whose reading is paused by their unsent output or queued
    // tasks, as of the worker's last wait; any thread.
    int32_t GetPausedCount() const { return paused_.load(); }
    // Any thread: asks the worker to close its oldest connection that holds
    // no task and has nothing left to send, other than its newest one
    // (ReservedConnections).
    void ShedIdleConnection();

protected:
    void Execute() override;

private:
    void TakeArrivals();
    // Waits for the sockets, the waker or the nearest time-out; answers
    // whether the waker fired.
    bool Wait(bool busy, std::vector<uint8_t>& ready);
    // poll; when it may sleep (timeout not 0) and no wake is pending,
    // marked asleep on the waker.
    int Poll(std::vector<pollfd>& items, int timeout);
    void ServeReady(const std::vector<uint8_t>& ready, bool woken);
    void FreeClosed();
    // Closes and frees what ShedIdleConnection asked for.
    void ShedRequested();

    THttpServer* server_;
    std::vector<TOwned<THttpServerChild>> children_;
    // Children that made progress in the last pass and may make more.
    std::vector<uint8_t> again_;
    std::mutex arrivalsLock_;
    std::vector<int> arrivals_;
    std::atomic<int32_t> count_{0};
    std::atomic<int32_t> paused_{0};
    std::atomic<int32_t> shedRequests_{0};
    std::vector<uint8_t> readBuffer_;
    std::shared_ptr<THttpServerWaker> waker_;
};

using THttpServerWorkerDynArray = std::vector<TOwned<THttpServerWorker>>;

class THttpServer : public TThreadEx
{
    QS_CLASS(THttpServer, TThreadEx)

    // The listener's pause after the process ran out of descriptors.
    static constexpr uint32_t kAcceptBackoffMs = 100;

    // The listener thread starts at once. The port's low 16 bits are bound;
    // listenRetries further attempts follow a failed first one.
    THttpServer(int32_t workerCount, int32_t port, bool reuseAddress, int32_t listenRetries,
                const THttpServerLimits& limits = {});
    ~THttpServer() override;
    // Also ends the listener's wait for connections, so that a stop starts
    // at once.
    void WakeUp() override;

    // Polls every 1 ms: True once listening, False when the listener ended
    // without listening.
    bool WaitForListening();
    // A new task for a request line, or nil to refuse it. Runs on a worker
    // thread.
    virtual TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                               const RawByteString& version);
    // The clock of the time-outs, in ms; any thread. Tests step it, then call
    // WakeWorkers.
    virtual int64_t ClockMs();

    bool Started() const { return started_.load(); }
    uint16_t Port() const { return port_.load(); }
    int32_t WorkerCount() const { return workerCount_; }
    const THttpServerLimits& Limits() const { return limits_; }
    // The connection count of a worker while the server runs; -1 otherwise.
    int32_t WorkerConnectionCount(int32_t index);
    // Connections whose reading is paused (THttpServerWorker::GetPausedCount)
    // over all workers.
    int32_t PausedConnectionCount();
    // Makes every worker look at its connections and time-outs again.
    void WakeWorkers();
    // Called by a worker when it frees a connection.
    void ConnectionClosed() { --connections_; }
    // Called by a worker that answered `asked` requests to close an idle
    // connection (by closing one, or finding none): frees what it closed
    // (freeClosed, which counts each one off) and takes the requests off
    // the outstanding ones as one step for the accepting thread.
    template <typename F> void ShedsDone(int32_t asked, F&& freeClosed)
    {
        std::lock_guard<std::mutex> hold(shedLock_);
        freeClosed();
        shedsOutstanding_ -= asked;
    }

protected:
    void Execute() override;

private:
    void AcceptLoop();
    void HandOver(int accepted);

    std::atomic<bool> started_{false};
    int listenSocket_ = -1;
    THttpServerWorkerDynArray workers_;
    // Guards workers_ against the counts asked from other threads.
    std::mutex workersLock_;
    int32_t workerCount_;
    std::atomic<uint16_t> port_;
    bool reuseAddress_;
    int32_t listenRetries_;
    THttpServerLimits limits_;
    std::atomic<int32_t> connections_{0};
    // Close requests sent to workers and not yet answered.
    std::atomic<int32_t> shedsOutstanding_{0};
    // Held while a worker answers close requests, so that the count and the
    // requests outstanding are read as of one moment: a count lowered by a
    // shed weighed against that shed still outstanding would skip a shed
    // for good.
    std::mutex shedLock_;
    bool overCap_ = false;
    int64_t foreignLoggedAt_ = -1;
    std::atomic<bool> stopping_{false};
    // Written by WakeUp; the listener waits on it with its socket.
    int wakeFd_ = -1;
};
