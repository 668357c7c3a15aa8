// One accepted connection of the local HTTP server (HttpServer.h); it
// belongs to one worker thread, which alone calls it.
//
// Input: request heads are collected and parsed; body bytes go to the last
// queued task. While the connection holds kMaxQueuedTasks tasks,
// kMaxUnsentOutput bytes of unsent output (its output buffer and its first
// task's response stream) or of request bodies, or its raw task has input
// waiting (InputWaiting), it neither parses further heads nor reads; bytes
// read but not yet taken stay in order for later. One pass reads at most
// kReadBudget bytes.
//
// Output: response heads and bodies collect in the output buffer, in pieces
// of at most pieceSize, and go out once kSendThreshold bytes wait or the
// pass ends; a body of a piece or more with nothing before it in the buffer
// is offered to the socket from the task's response stream itself.
//
// Refusals: a malformed request line, a head over kMaxHeadSize, a body over
// kMaxBodySize, raw bytes over the task's MaxRawPending or a task's refusal
// close the connection without an answer. A bad version (505), a foreign
// Host (421), Transfer-Encoding (411) and a head line ended by a bare LF
// (400, at once rather than at the head's time-out) are answered by the
// connection itself, after the answers of earlier requests; the rest of the
// input is dropped and the connection closes once the answer is sent. So it
// does after the answer to a request that does not keep the connection
// ("Connection: close", or HTTP/1.0 without "keep-alive"), and after an
// answer that says "Connection: close" (THttpServerTask::ResponseCloses, a
// refused upgrade); what follows that request is dropped.
#pragma once
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

// The prefix of the log lines of the server and its connections.
constexpr std::u16string_view kHttpServerLogPrefix = u"HttpServer:";

class THttpServer;
class THttpServerTask;
class THttpServerWaker;

class THttpServerChild : public TObject
{
    QS_CLASS(THttpServerChild, TObject)

    static constexpr int32_t kMaxHeadSize = 64 * 1024;
    static constexpr int64_t kMaxBodySize = 20 * 1024 * 1024;
    static constexpr size_t kMaxQueuedTasks = 16;
    static constexpr int64_t kMaxUnsentOutput = 1024 * 1024;
    static constexpr int64_t kReadBudget = 256 * 1024;
    // Output collected before it is sent, while the first task moves its
    // response pieces.
    static constexpr int64_t kSendThreshold = 64 * 1024;
    // The most one send call is offered.
    static constexpr size_t kMaxSendChunk = 1 << 20;
    // Task steps in one pass before the worker turns to other connections.
    static constexpr int32_t kMaxStepsPerPass = 64;
    static constexpr int64_t kNoDeadline = INT64_MAX;

    // readBuffer: the worker's, shared by its connections; pieceSize: the
    // most a response body moves in one step; now: the server clock at the
    // accept.
    THttpServerChild(int socket, THttpServer* server, uint8_t* readBuffer, int32_t readSize,
                     int32_t pieceSize, int64_t now = 0);
    ~THttpServerChild() override;

    // One pass at the server clock's now; without read, the socket is not
    // read in this pass (the worker's wait saw no input on it). Answers
    // whether the connection made progress and may make more without a new
    // event.
    bool Serve(int64_t now, bool read = true);
    // Closes the socket and sets the closed flag (after an exception or a
    // time-out).
    void Abort();
    // Takes received bytes (also used by the tests); what cannot be taken
    // now is kept.
    void HandleInputReceive(const uint8_t* data, int32_t length);

    bool Closed() const { return closed_; }
    bool HasPendingOutput() const { return !output_.empty(); }
    // Reading is paused by queued tasks or unsent output.
    bool Paused() const;
    // Whether the worker should wait for input on the socket.
    bool WantsInput() const { return !closed_ && socket_ >= 0 && unread_.empty() && !Paused(); }
    // When the connection times out (kNoDeadline when it cannot).
    int64_t Deadline() const;
    // Whether one of its tasks asked to be served (clears the requests).
    bool TakeWakeRequests();
    // The worker's waker, handed to every task.
    void SetWaker(std::shared_ptr<THttpServerWaker> waker) { waker_ = std::move(waker); }
    int Socket() const { return socket_; }
    int32_t TaskCount() const { return static_cast<int32_t>(tasks_.size()); }
    THttpServerTask* Task(int32_t index) const { return tasks_[static_cast<size_t>(index)].get(); }
    int32_t InputMode() const { return inputMode_; }
    size_t UnreadSize() const { return unread_.size(); }

private:
    // Input modes.
    static constexpr int32_t imHead = 0;
    static constexpr int32_t imBody = 1;
    static constexpr int32_t imDiscard = 2;

    bool ReadInput();
    bool TakeUnread();
    int32_t TakeInput(const uint8_t* data, int32_t length);
    int32_t TakeBody(const uint8_t* data, int32_t length);
    void SendOutput();
    // Steps the first task while it makes progress; answers whether it may
    // make more in the next pass.
    bool TaskSteps(bool& progress);
    bool TaskStep();
    void ParseHead();
    bool ParseHeadLines(THttpServerTask*& accepted);
    // The connection's own answer to a request it refuses; 0 when none.
    int32_t RefusalStatus(std::string_view version, std::string_view headers) const;
    void Refuse(int32_t status);
    void Close();

    int socket_;
    THttpServer* server_;
    uint8_t* readBuffer_;
    int32_t readSize_;
    int32_t pieceSize_;
    std::shared_ptr<THttpServerWaker> waker_;
    std::deque<TOwned<THttpServerTask>> tasks_;
    bool closed_ = false;
    bool closeAfterOutput_ = false;
    // The last request taken does not keep the connection
    // (THttpServerTask::RequestKeepsAlive).
    bool lastRequest_ = false;
    RawByteString head_;
    RawByteString unread_;
    int32_t inputMode_ = imHead;
    int32_t responseState_ = 0;
    RawByteString output_;
    int64_t received_ = 0;
    // The server clock at the start of this pass, when the current head's
    // first byte came, and at the last progress.
    int64_t now_;
    int64_t headStart_;
    int64_t lastActivity_;
    bool servedAny_ = false;
};
