// The local HTTP/1.1 server: it listens on 127.0.0.1 only.
//
// One listener thread (THttpServer) accepts connections and hands each to
// the worker (THttpServerWorker) with the fewest; a worker serves its
// connections (THttpServerChild) in turn, one pass at a time, without ever
// waiting on one of them. A connection collects request heads, routes body
// bytes and writes the responses of its tasks (THttpServerTask, one per
// request) in request order. What a request means is up to the task class
// that a subclass of THttpServer creates in CreateTask.
//
// Caps: a request head of 64 KiB, a request body of 20 MiB and 21 MiB of
// unconsumed bytes for a raw task; past a cap the connection is closed as
// for a refused head.
#pragma once
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/io/Streams.h"
#include "base/threads/Threads.h"
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class THttpServer;
class THttpServerWorker;
class TThreadList;

class THttpServerTask : public TObject
{
    QS_CLASS(THttpServerTask, TObject)

    // Body modes.
    static constexpr int32_t bmNone = 0;
    static constexpr int32_t bmContent = 1;
    static constexpr int32_t bmRaw = 2;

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

    // True when the upper-cased line begins with the upper-case name (which
    // includes its ": "); the value is the rest of the line as received.
    static bool MatchHeader(std::string_view name, const RawByteString& upperLine, const RawByteString& line,
                            RawByteString& value);
    void SetResponse(const RawByteString& statusText, int32_t code, const TRawByteStringDynArray& lines);
    // SetResponse with the Connection, Date and Server lines and, for a
    // non-empty response body, Content-Length.
    void Respond(const RawByteString& statusText, int32_t code, const TRawByteStringDynArray& lines,
                 bool keepAlive);
    void AddDateHeader(TRawByteStringDynArray& lines);
    void AddServerHeader(TRawByteStringDynArray& lines);
    void WriteRequestBody(const void* data, int32_t length);
    // Moves at most size bytes from the response stream's position.
    int32_t ReadResponseBody(void* buffer, int32_t size);

    RawByteString Method;
    RawByteString Path;
    RawByteString Version;
    TRawByteStringDynArray ConnectionTokens;
    int64_t ContentLength = 0;
    TDateTime IfModifiedSince = 0;
    RawByteString Range;
    RawByteString ResponseStatusText;
    int32_t ResponseStatusCode = 0;
    TRawByteStringDynArray ResponseHeaders;
    int32_t BodyMode = bmNone;
    TOwned<TMemoryStream> RequestStream;
    TOwned<TMemoryStream> ResponseStream;
};

// One accepted connection; it belongs to one worker.
class THttpServerChild : public TObject
{
    QS_CLASS(THttpServerChild, TObject)

    static constexpr int32_t kMaxHeadSize = 64 * 1024;
    static constexpr int64_t kMaxBodySize = 20 * 1024 * 1024;
    static constexpr int64_t kMaxRawPending = 21 * 1024 * 1024;

    THttpServerChild(int socket, THttpServer* server, uint8_t* readBuffer, int32_t readSize,
                     uint8_t* writeBuffer, int32_t writeSize);
    ~THttpServerChild() override;

    // One pass; answers whether anything was read or produced.
    bool Serve();
    // Closes the socket and sets the closed flag (after an exception).
    void Abort();
    // Processes received bytes (also used by the tests).
    void HandleInputReceive(const uint8_t* data, int32_t length);

    bool Closed() const { return closed_; }
    bool HasPendingOutput() const { return !output_.empty(); }
    int Socket() const { return socket_; }
    int32_t TaskCount() const { return static_cast<int32_t>(tasks_.size()); }
    THttpServerTask* Task(int32_t index) const { return tasks_[static_cast<size_t>(index)].get(); }
    int32_t InputMode() const { return inputMode_; }

private:
    bool ReadInput();
    void SendOutput();
    bool TaskStep();
    void ParseHead();
    bool ParseHeadLines(THttpServerTask*& accepted);

    int socket_;
    THttpServer* server_;
    uint8_t* readBuffer_;
    int32_t readSize_;
    uint8_t* writeBuffer_;
    int32_t writeSize_;
    std::deque<TOwned<THttpServerTask>> tasks_;
    bool closed_ = false;
    bool closeAfterOutput_ = false;
    RawByteString head_;
    int32_t inputMode_ = 0;
    int32_t responseState_ = 0;
    RawByteString output_;
    int64_t received_ = 0;
};

class THttpServerWorker : public TThreadEx
{
    QS_CLASS(THttpServerWorker, TThreadEx)

    static constexpr int32_t kBufferSize = 16384;

    explicit THttpServerWorker(THttpServer* server);
    ~THttpServerWorker() override;
    void BeforeDestruction() override;
    // Also ends the wait for the connections' sockets.
    void WakeUp() override;

    // Wraps an accepted socket and wakes the worker.
    void AddConnection(int socket);
    int32_t GetConnectionCount();

protected:
    void Execute() override;

private:
    bool Pass();
    void FreeConnections(bool closedOnly);
    // Waits up to ms for input on a connection, or for WakeUp; False when
    // terminated.
    bool Idle(uint32_t ms);

    THttpServer* server_;
    TOwned<TThreadList> connections_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> writeBuffer_;
    int wakeFd_ = -1;
};

using THttpServerWorkerDynArray = std::vector<TOwned<THttpServerWorker>>;

class THttpServer : public TThreadEx
{
    QS_CLASS(THttpServer, TThreadEx)

    static constexpr uint32_t kDestroyTimeout = 2000;

    // The listener thread starts at once. The port's low 16 bits are bound;
    // listenRetries further attempts follow a failed first one.
    THttpServer(int32_t workerCount, int32_t port, bool reuseAddress, int32_t listenRetries);

    // Polls every 1 ms: True once listening, False when the listener ended
    // without listening.
    bool WaitForListening();
    // A new task for a request line, or nil to refuse it. Runs on a worker
    // thread.
    virtual TOwned<THttpServerTask> CreateTask(const RawByteString& method, const RawByteString& path,
                                               const RawByteString& version);

    bool Started() const { return started_.load(); }
    uint16_t Port() const { return port_; }
    int32_t WorkerCount() const { return workerCount_; }
    // The connection count of a worker while the server runs; -1 otherwise.
    int32_t WorkerConnectionCount(int32_t index);

protected:
    void Execute() override;

private:
    void AcceptLoop();

    std::atomic<bool> started_{false};
    int listenSocket_ = -1;
    THttpServerWorkerDynArray workers_;
    // Guards workers_ against WorkerConnectionCount from other threads.
    std::mutex workersLock_;
    int32_t workerCount_;
    uint16_t port_;
    bool reuseAddress_;
    int32_t listenRetries_;
    std::atomic<bool> stopping_{false};
};
