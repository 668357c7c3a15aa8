/*
 * Accepts connections on one thread and serves them on a fixed set of worker threads. The
 * listener's Execute opens the socket, creates the workers and runs AcceptLoop, which adds each
 * socket to a worker's locked connection list. The worker's Pass calls Serve on its connections
 * one after another: received bytes become tasks at the back of a queue, and the front task is
 * stepped until its response has been copied to the output. The connections of a worker share its
 * two buffers, which works because only its thread serves them and nothing stays in a buffer
 * between calls.
 */
#include "net/HttpServer.h"
#include "base/containers/Lists.h"
#include "base/debug/BaseDebug.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "net/SocketUtil.h"
#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::u16string_view kPrefix = u"HttpServer:";

RawByteString TrimBlanks(std::string_view s)
{
    size_t first = 0;
    size_t last = s.size();
    while (first < last && (s[first] == ' ' || s[first] == '\t'))
        ++first;
    while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t'))
        --last;
    return RawByteString(s.substr(first, last - first));
}

// Decimal digits only, into a non-negative 64-bit number.
bool ParseDecimal64(std::string_view s, int64_t& value)
{
    // from_chars accepts a leading minus, so the first character is tested here to refuse input
    // such as "-5".
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Both tests are needed: ec reports a value too large for 64 bits, and the end pointer catches
    // trailing characters, as in "12a".
    return ec == std::errc() && end == s.data() + s.size();
}

} // namespace

// ---------------------------------------------------------------------------
// THttpServerTask

THttpServerTask::THttpServerTask(const RawByteString& method, const RawByteString& path,
                                 const RawByteString& version)
    : Method(method), Path(path), Version(version), RequestStream(New<TMemoryStream>()),
      ResponseStream(New<TMemoryStream>())
{
}

bool THttpServerTask::MatchHeader(std::string_view name, const RawByteString& upperLine,
                                  const RawByteString& line, RawByteString& value)
{
    if (upperLine.compare(0, name.size(), name) != 0)
        return false;
    // The two lines differ only in letter case, so an offset found in upperLine is valid in line,
    // and the value keeps its case.
    value = line.substr(name.size());
    return true;
}

// Lines that match no name here are accepted and ignored. A subclass that overrides this must call
// it as well, or ContentLength and BodyMode stay unset and a request body would be read as the
// next head.
bool THttpServerTask::ParseHeader(const RawByteString& upperLine, const RawByteString& line)
{
    RawByteString value;
    if (MatchHeader("CONNECTION: ", upperLine, line, value)) {
        ConnectionTokens.clear();
        for (const RawByteString& item : SplitStringRaw(value, ","))
            ConnectionTokens.push_back(TrimBlanks(item));
    } else if (MatchHeader("CONTENT-LENGTH: ", upperLine, line, value)) {
        if (!ParseDecimal64(value, ContentLength))
            return false;
        BodyMode = bmContent;
    } else if (MatchHeader("RANGE: ", upperLine, line, value))
        Range = value;
    else if (MatchHeader("IF-MODIFIED-SINCE: ", upperLine, line, value))
        IfModifiedSince = ParseRFC1123(value);
    return true;
}

bool THttpServerTask::HeadersDone()
{
    // Runs after all header lines, so for CONNECT raw mode replaces the content mode that a
    // Content-Length line may have set.
    if (Method == "CONNECT")
        BodyMode = bmRaw;
    return true;
}

int32_t THttpServerTask::Process()
{
    // With this answer the task stays at the front of its connection's queue, and later requests
    // on that connection wait behind it. A subclass overrides it to produce responses.
    return 0;
}

UnicodeString THttpServerTask::GetServerName()
{
    return u"SimpleHttp";
}

void THttpServerTask::SetResponse(const RawByteString& statusText, int32_t code,
                                  const TRawByteStringDynArray& lines)
{
    ResponseStatusText = statusText;
    ResponseStatusCode = code;
    ResponseHeaders = lines;
}

void THttpServerTask::Respond(const RawByteString& statusText, int32_t code,
                              const TRawByteStringDynArray& lines, bool keepAlive)
{
    // SetResponse replaces the whole header list, so it has to come before the lines appended
    // below.
    SetResponse(statusText, code, lines);
    ResponseHeaders.push_back(keepAlive ? "Connection: keep-alive" : "Connection: close");
    AddDateHeader(ResponseHeaders);
    AddServerHeader(ResponseHeaders);
    // The length is that of the whole stream, while ReadResponseBody starts at the stream's
    // position. The body must therefore be written before Respond and the stream set back to its
    // start before sending begins.
    if (ResponseStream->GetSize() > 0)
        ResponseHeaders.push_back("Content-Length: " + std::to_string(ResponseStream->GetSize()));
}

void THttpServerTask::AddDateHeader(TRawByteStringDynArray& lines)
{
    lines.push_back("Date: " + FormatHttpDate(Now()));
}

void THttpServerTask::AddServerHeader(TRawByteStringDynArray& lines)
{
    lines.push_back("Server: " + StrToUtf8(GetServerName()));
}

void THttpServerTask::WriteRequestBody(const void* data, int32_t length)
{
    RequestStream->Write(data, length);
}

int32_t THttpServerTask::ReadResponseBody(void* buffer, int32_t size)
{
    return ResponseStream->Read(buffer, size);
}

// ---------------------------------------------------------------------------
// THttpServerChild

THttpServerChild::THttpServerChild(int socket, THttpServer* server, uint8_t* readBuffer, int32_t readSize,
                                   uint8_t* writeBuffer, int32_t writeSize)
    : socket_(socket), server_(server), readBuffer_(readBuffer), readSize_(readSize),
      writeBuffer_(writeBuffer), writeSize_(writeSize)
{
}

THttpServerChild::~THttpServerChild()
{
    CloseSocketHandle(socket_);
}

void THttpServerChild::Abort()
{
    CloseSocketHandle(socket_);
    closed_ = true;
}

// The order matters: input first, so that a complete request can be answered in this pass, then
// output left from earlier passes, then the test for closing, and last a single task step. One
// step per pass keeps a long response from holding up the worker's other connections.
bool THttpServerChild::Serve()
{
    if (closed_)
        return false;
    bool active = ReadInput();
    SendOutput();
    // A negative socket_ means that ReadInput closed it, and output still waiting is then dropped.
    // With closeAfterOutput_ the connection lives on until the last byte has been sent.
    if (socket_ < 0 || (closeAfterOutput_ && output_.empty())) {
        CloseSocketHandle(socket_);
        closed_ = true;
        return active;
    }
    if (!closeAfterOutput_ && TaskStep()) {
        // What the task produced leaves at once rather than in the next pass.
        SendOutput();
        active = true;
    }
    return active;
}

bool THttpServerChild::ReadInput()
{
    bool active = false;
    while (socket_ >= 0 && !closed_ && SocketReadable(socket_)) {
        ssize_t count = recv(socket_, readBuffer_, static_cast<size_t>(readSize_), 0);
        if (count < 0) {
            // Kind 2 tries the read again and kind 0 closes the socket. Any other kind ends the
            // reading for this pass and leaves the connection open.
            int32_t kind = CheckSocketError();
            if (kind == 2)
                continue;
            if (kind == 0)
                CloseSocketHandle(socket_);
            break;
        }
        // Zero bytes from recv mean that the peer has ended its side of the stream.
        if (count == 0) {
            CloseSocketHandle(socket_);
            break;
        }
        active = true;
        HandleInputReceive(readBuffer_, static_cast<int32_t>(count));
        // A read that did not fill the buffer has most likely emptied the socket, so the loop ends
        // without another check. Bytes arriving later are found in the next pass.
        if (count < readSize_)
            break;
    }
    // HandleInputReceive only sets closed_ when it refuses input; the socket itself is closed
    // here.
    if (closed_)
        CloseSocketHandle(socket_);
    return active;
}

void THttpServerChild::SendOutput()
{
    while (socket_ >= 0 && !output_.empty()) {
        // The cap of 1 MiB keeps the size within int32_t however much output has gathered.
        int32_t chunk = static_cast<int32_t>(std::min<size_t>(output_.size(), 1 << 20));
        int32_t sent = SocketSend(socket_, output_.data(), chunk);
        // What could not be sent stays in output_. Idle then also waits for the socket to become
        // writable, and a later pass goes on from the first unsent byte.
        if (sent <= 0)
            return;
        output_.erase(0, static_cast<size_t>(sent));
    }
}

// One call may hold the end of a head, a body and the start of the next request, so the mode is
// looked at again after each piece. inputMode_ 0 collects a head and 1 passes bytes to the newest
// task.
void THttpServerChild::HandleInputReceive(const uint8_t* data, int32_t length)
{
    int32_t pos = 0;
    while (pos < length && !closed_) {
        if (inputMode_ == 0) {
            head_.push_back(static_cast<char>(data[pos++]));
            // Testing the tail after every byte finds the blank line even when its four characters
            // arrive in different reads, and stops exactly at the first body byte.
            if (head_.size() > 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0)
                ParseHead();
            else if (static_cast<int32_t>(head_.size()) >= kMaxHeadSize) {
                LogDebug(GlobalLogger, u"Unable to parse input", kPrefix);
                closed_ = true;
            }
            continue;
        }
        // The body belongs to the last task in the queue. An empty queue means that this task was
        // answered and removed before its body was complete, so the remaining bytes have no
        // receiver.
        if (tasks_.empty()) {
            closed_ = true;
            break;
        }
        THttpServerTask* task = tasks_.back().get();
        int32_t rest = length - pos;
        if (task->BodyMode == THttpServerTask::bmContent) {
            // Takes no more than the body still lacks. With ContentLength 10, received_ 4 and 20
            // bytes at hand, 6 go to the task and the other 14 begin the next head.
            int32_t take = static_cast<int32_t>(std::min<int64_t>(rest, task->ContentLength - received_));
            task->WriteRequestBody(data + pos, take);
            pos += take;
            received_ += take;
            if (received_ >= task->ContentLength)
                inputMode_ = 0;
        } else if (task->BodyMode == THttpServerTask::bmRaw) {
            // Raw mode has no end, so inputMode_ stays 1 for the rest of the connection. The task
            // has to shrink RequestStream as it consumes it, since the cap is tested against the
            // stream's full size.
            if (task->RequestStream->GetSize() + rest > kMaxRawPending) {
                LogDebug(GlobalLogger, u"Unable to parse input", kPrefix);
                closed_ = true;
                break;
            }
            task->WriteRequestBody(data + pos, rest);
            pos = length;
        } else {
            LogError(GlobalLogger, u"HandleInputReceive unexpected respond type", kPrefix);
            break;
        }
    }
}

void THttpServerChild::ParseHead()
{
    THttpServerTask* accepted = nullptr;
    if (!ParseHeadLines(accepted)) {
        LogDebug(GlobalLogger, u"Unable to parse input", kPrefix);
        closed_ = true;
        head_.clear();
        return;
    }
    // With no body, or a Content-Length of 0, inputMode_ stays 0 and the next byte starts another
    // head.
    if ((accepted->BodyMode == THttpServerTask::bmContent && accepted->ContentLength > 0) ||
        accepted->BodyMode == THttpServerTask::bmRaw) {
        inputMode_ = 1;
        received_ = 0;
    }
    head_.clear();
}

// On success the task is already in the queue and accepted points to it. On False nothing was
// queued, and ParseHead closes the connection without sending a response.
bool THttpServerChild::ParseHeadLines(THttpServerTask*& accepted)
{
    std::string_view text(head_);
    size_t blank1 = text.find(' ');
    if (blank1 == std::string_view::npos)
        return false;
    size_t blank2 = text.find(' ', blank1 + 1);
    size_t lineEnd = text.find("\r\n");
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6 and the line ends at 15, giving a method of
    // 3, a path of 2 and a version of 8 characters. A second blank beyond lineEnd belongs to a
    // header line, so the request line is incomplete.
    if (blank2 == std::string_view::npos || lineEnd == std::string_view::npos || blank2 > lineEnd)
        return false;
    RawByteString method(text.substr(0, blank1));
    RawByteString path(text.substr(blank1 + 1, blank2 - blank1 - 1));
    RawByteString version(text.substr(blank2 + 1, lineEnd - blank2 - 1));
    if (method.empty() || path.empty() || version.empty())
        return false;
    // The task exists before any header is read, so CreateTask can judge only the request line.
    // Headers are judged by ParseHeader and HeadersDone.
    TOwned<THttpServerTask> task = server_->CreateTask(method, path, version);
    if (!task)
        return false;
    size_t pos = lineEnd + 2;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        RawByteString line(text.substr(pos, end - pos));
        pos = end + 2;
        if (line.empty())
            break;
        if (!task->ParseHeader(AsciiUpperCaseRaw(line), line))
            return false;
    }
    if (!task->HeadersDone())
        return false;
    // Tested after HeadersDone because that may still change BodyMode. A raw task is not measured
    // here; its limit applies as the bytes arrive.
    if (task->BodyMode == THttpServerTask::bmContent && task->ContentLength > kMaxBodySize)
        return false;
    // Taken before the move, which empties task but leaves the object at the same address.
    accepted = task.get();
    tasks_.push_back(std::move(task));
    return true;
}

// Only the front task is stepped, which keeps responses in request order when several requests are
// queued. A body of 20000 bytes with a 16384-byte buffer takes four steps: the head, 16384 bytes,
// 3616 bytes, and an empty read that removes the task.
bool THttpServerChild::TaskStep()
{
    if (tasks_.empty() || closed_)
        return false;
    THttpServerTask* task = tasks_.front().get();
    // Process is asked before every step, also in the middle of a body. A task must go on giving
    // its ready answer until the body has been read; 0 pauses the response and 1 cuts it short.
    int32_t answer = task->Process();
    if (answer == 0)
        return false;
    if (answer == 1) {
        // Serve takes no further task steps once this is set, so tasks queued behind this one are
        // not answered.
        closeAfterOutput_ = true;
        if (output_.empty()) {
            CloseSocketHandle(socket_);
            closed_ = true;
        }
        return true;
    }
    if (responseState_ == 0) {
        output_ += task->Version + " " + std::to_string(task->ResponseStatusCode) + " " +
                   task->ResponseStatusText + "\r\n";
        for (const RawByteString& line : task->ResponseHeaders)
            output_ += line + "\r\n";
        output_ += "\r\n";
        responseState_ = 1;
        return true;
    }
    int32_t count = task->ReadResponseBody(writeBuffer_, writeSize_);
    if (count > 0) {
        output_.append(reinterpret_cast<const char*>(writeBuffer_), static_cast<size_t>(count));
        return true;
    }
    responseState_ = 0;
    tasks_.pop_front();
    return true;
}

// ---------------------------------------------------------------------------
// THttpServerWorker

THttpServerWorker::THttpServerWorker(THttpServer* server)
    : TThreadEx(false, THttpServer::kDestroyTimeout), server_(server), connections_(New<TThreadList>()),
      readBuffer_(kBufferSize), writeBuffer_(kBufferSize), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

THttpServerWorker::~THttpServerWorker()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void THttpServerWorker::WakeUp()
{
    // The base call serves a thread waiting in Sleep, the event descriptor one waiting in poll.
    // The descriptor stays readable until Idle reads it, so a wake that comes before poll is not
    // lost.
    TThreadEx::WakeUp();
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof(one));
    }
}

bool THttpServerWorker::Idle(uint32_t ms)
{
    // Without an event descriptor the plain sleep does.
    if (wakeFd_ < 0)
        return Sleep(ms);
    // The event descriptor must stay the first item, because items[0] is tested after the poll.
    // POLLOUT is asked for only with output pending; an idle socket is nearly always writable and
    // would end every wait at once.
    std::vector<pollfd> items;
    items.push_back({wakeFd_, POLLIN, 0});
    TList* list = connections_->LockList();
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto* child = static_cast<THttpServerChild*>(list->Get(i));
        if (!child->Closed() && child->Socket() >= 0)
            items.push_back(
                {child->Socket(), static_cast<short>(POLLIN | (child->HasPendingOutput() ? POLLOUT : 0)), 0});
    }
    // Unlocked before the wait so that the listener can add a connection meanwhile. Such a
    // connection is not among the items, but AddConnection's WakeUp ends the poll.
    connections_->UnlockList();
    if (Terminated())
        return false;
    int rc = poll(items.data(), items.size(), static_cast<int>(ms));
    if (rc > 0 && (items[0].revents & POLLIN) != 0) {
        // Reading sets the counter back to zero; otherwise each later poll would return
        // immediately.
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof(count));
    }
    return !Terminated();
}

void THttpServerWorker::BeforeDestruction()
{
    TThreadEx::BeforeDestruction();
    // Execute frees the connections when its loop ends. This second sweep takes any that are still
    // in the list or were added afterwards.
    FreeConnections(false);
}

void THttpServerWorker::AddConnection(int socket)
{
    TOwned<THttpServerChild> child = New<THttpServerChild>(socket, server_, readBuffer_.data(), kBufferSize,
                                                           writeBuffer_.data(), kBufferSize);
    // The list holds plain pointers, so release hands ownership to it, and FreeConnections is
    // where the objects are destroyed.
    connections_->Add(child.release());
    WakeUp();
}

int32_t THttpServerWorker::GetConnectionCount()
{
    // Pass holds the same lock while it serves, so a caller may wait for a whole pass. Closed
    // connections count until they are swept.
    int32_t count = connections_->LockList()->Count();
    connections_->UnlockList();
    return count;
}

void THttpServerWorker::FreeConnections(bool closedOnly)
{
    TList* list = connections_->LockList();
    // Goes backwards because Delete moves the later items down by one.
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
        auto* child = static_cast<THttpServerChild*>(list->Get(i));
        if (closedOnly && !child->Closed())
            continue;
        list->Delete(i);
        TOwned<THttpServerChild> owned(child);
    }
    connections_->UnlockList();
}

bool THttpServerWorker::Pass()
{
    bool active = false;
    // The lock is held for the whole pass, so the list cannot change while it is walked. Closed
    // connections are removed only afterwards, by FreeConnections, which takes the lock itself.
    TList* list = connections_->LockList();
    try {
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto* child = static_cast<THttpServerChild*>(list->Get(i));
            try {
                if (child->Serve())
                    active = true;
            } catch (...) {
                // Only this connection ends; the others go on.
                LogException(GlobalLogger, std::current_exception(), u"HttpServer:");
                child->Abort();
            }
        }
    } catch (...) {
        connections_->UnlockList();
        throw;
    }
    connections_->UnlockList();
    FreeConnections(true);
    return active;
}

void THttpServerWorker::Execute()
{
    SetCurrentThreadName(ClassName());
    while (!Terminated()) {
        // An active pass is followed by another without waiting. Otherwise the wait is at most 10
        // ms with connections open, because a task may become ready without any socket event, and
        // 5 seconds with none.
        if (Pass())
            continue;
        // Input on a connection or a new one ends the wait at once.
        if (!Idle(GetConnectionCount() > 0 ? 10 : 5000))
            break;
    }
    FreeConnections(false);
}

// ---------------------------------------------------------------------------
// THttpServer

THttpServer::THttpServer(int32_t workerCount, int32_t port, bool reuseAddress, int32_t listenRetries)
    : TThreadEx(false, kDestroyTimeout), workerCount_(std::max(workerCount, 1)),
      port_(static_cast<uint16_t>(port & 0xFFFF)), reuseAddress_(reuseAddress),
      listenRetries_(std::max(listenRetries, 0))
{
}

bool THttpServer::WaitForListening()
{
    for (;;) {
        if (started_.load())
            return true;
        // The thread may have started listening and ended between the two tests, so started_ is
        // read once more.
        if (Finished())
            return started_.load();
        usleep(1000);
    }
}

TOwned<THttpServerTask> THttpServer::CreateTask(const RawByteString& method, const RawByteString& path,
                                                const RawByteString& version)
{
    return New<THttpServerTask>(method, path, version);
}

int32_t THttpServer::WorkerConnectionCount(int32_t index)
{
    // The lock keeps workers_ from being swapped out by Execute between the index test and the
    // call on the worker.
    std::lock_guard<std::mutex> hold(workersLock_);
    if (!started_.load() || stopping_.load() || index < 0 || index >= static_cast<int32_t>(workers_.size()))
        return -1;
    return workers_[static_cast<size_t>(index)]->GetConnectionCount();
}

void THttpServer::Execute()
{
    SetCurrentThreadName(ClassName());
    // With listenRetries_ 3 there are up to four attempts, 1 ms apart. Only a failed bind or
    // listen is retried; a failure to create the socket ends the loop.
    for (int32_t attempt = 0; attempt <= listenRetries_ && !Terminated(); ++attempt) {
        if (attempt > 0)
            usleep(1000);
        if (!CreateServerSocket(listenSocket_, reuseAddress_)) {
            LogDebug(GlobalLogger, u"Unable to create socket", kPrefix);
            break;
        }
        if (BindAndListen(port_, listenSocket_))
            break;
        LogDebug(GlobalLogger, u"Unable to listen " + IntToStr(port_), kPrefix);
    }
    if (listenSocket_ < 0)
        return;
    // For port 0 the system picks a free port, which is read back here. This and the creation of
    // the workers come before started_ is set, so whoever sees it set finds the final port and a
    // full worker list.
    if (port_ == 0) {
        sockaddr_in address{};
        socklen_t size = sizeof(address);
        if (getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    {
        std::lock_guard<std::mutex> hold(workersLock_);
        for (int32_t i = 0; i < workerCount_; ++i)
            workers_.push_back(New<THttpServerWorker>(this));
    }
    started_.store(true);
    AcceptLoop();
    stopping_.store(true);
    // The workers stop outside the lock; a count asked meanwhile answers -1.
    THttpServerWorkerDynArray stopped;
    {
        std::lock_guard<std::mutex> hold(workersLock_);
        // Leaves workers_ empty, so the workers are destroyed by the clear below while no lock is
        // held.
        stopped.swap(workers_);
    }
    stopped.clear();
    CloseSocketHandle(listenSocket_);
    // AcceptLoop can also end because of a socket error, so the thread is marked as terminated in
    // that case too.
    Terminate();
}

void THttpServer::AcceptLoop()
{
    while (!Terminated() && listenSocket_ >= 0) {
        pollfd item{listenSocket_, POLLIN, 0};
        // The 100 ms limit bounds how long a request to terminate can go unnoticed while no client
        // connects.
        int rc = poll(&item, 1, 100);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (rc > 0 && (item.revents & (POLLERR | POLLNVAL)) != 0) {
            CloseSocketHandle(listenSocket_);
            break;
        }
        int accepted = -1;
        if (rc > 0 && (item.revents & POLLIN) != 0) {
            // The accepted socket is made non-blocking because one worker thread serves many
            // connections and must not be held up by one of them.
            do
                accepted = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            while (accepted < 0 && errno == EINTR);
        }
        // After a failed accept the listening socket may still be readable, and poll would return
        // at once. The short pause keeps the loop from spinning.
        if (accepted < 0) {
            if (rc > 0)
                usleep(1000);
            continue;
        }
        THttpServerWorker* best = nullptr;
        int32_t bestCount = 0;
        // Read without workersLock_, since only this thread changes workers_, before and after
        // this loop. On a tie the earlier worker wins: counts of 2, 1 and 1 pick the second. There
        // is at least one worker, so best is set.
        for (const TOwned<THttpServerWorker>& worker : workers_) {
            int32_t count = worker->GetConnectionCount();
            if (!best || count < bestCount) {
                best = worker.get();
                bestCount = count;
            }
        }
        best->AddConnection(accepted);
    }
}
