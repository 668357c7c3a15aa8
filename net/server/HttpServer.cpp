/*
 * Runs an HTTP server with one accepting thread and a fixed set of worker threads, each polling
 * many connections. The listener opens the socket, creates the workers and passes accepted sockets
 * through HandOver into a worker's arrivals_. A worker's pass waits, serves, frees closed
 * connections, takes arrivals and then sheds; children_ and again_ must match in length and order
 * whenever a pass begins. Other threads leave their request first (a flag, a counter or a list
 * entry) and wake afterwards, because the worker clears the wake before it looks. Tasks hold one
 * request's parsed headers and the response bytes still to be sent.
 */
#include "net/server/HttpServer.h"
#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/io/SystemCalls.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/DateUtil.h"
#include "net/server/HttpServerChild.h"
#include "net/server/SocketUtil.h"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Strips spaces and tabs only, so " keep-alive\t" gives "keep-alive". On a string of blanks first
// runs up to last, which leaves the second loop nothing to do and the result empty.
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
    // from_chars would accept a leading minus sign, so the first character must be a digit.
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Both tests are needed: ec catches a number too large for 64 bits, and end catches trailing
    // characters. "12x" stops at the x and answers false, although value already holds 12 by then.
    return ec == std::errc() && end == s.data() + s.size();
}

// What the worker's wait found on a connection.
constexpr uint8_t kIdle = 0;
constexpr uint8_t kReady = 1;
constexpr uint8_t kGone = 2;

} // namespace

// ---------------------------------------------------------------------------
// THttpServerWaker

THttpServerWaker::THttpServerWaker() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

THttpServerWaker::~THttpServerWaker()
{
    if (fd_ >= 0)
        close(fd_);
}

void THttpServerWaker::Wake()
{
    // Whoever wakes sets its request flag first. The worker clears pending_,
    // then looks at every flag (and reads the event back after): a wake
    // that still finds pending_ set came before the clear, so that scan
    // sees its flag.
    if (pending_.exchange(true))
        return;
    // Sleep marks the worker asleep, then looks at pending_; here pending_
    // is set, then asleep_ looked at (both in one order of all threads):
    // either the worker sees the wake and stays awake, or the event goes.
    if (!asleep_.load())
        return;
    // An eventfd takes exactly eight bytes and adds them to its counter, which makes the
    // descriptor readable until it is read.
    uint64_t one = 1;
    if (fd_ >= 0) [[maybe_unused]]
        ssize_t n = write(fd_, &one, sizeof(one));
}

bool THttpServerWaker::Drain(bool signalled)
{
    // The event is only written while the worker sleeps (between Sleep and
    // Woke): none comes while it serves, and one written late makes the
    // next wait return at once, to be read back then.
    if (signalled)
        eventSeen_ = true;
    // Clearing and reading are one atomic step, so a wake is either reported here or left pending
    // for the next call.
    return pending_.exchange(false);
}

void THttpServerWaker::EmptyEvent()
{
    if (!eventSeen_)
        return;
    eventSeen_ = false;
    // Reading an eventfd sets its counter back to zero, however many writes came before. The
    // descriptor is non-blocking, so the read cannot hold up the worker.
    uint64_t count = 0;
    if (fd_ >= 0) [[maybe_unused]]
        ssize_t n = read(fd_, &count, sizeof(count));
}

bool THttpServerWaker::Sleep()
{
    // asleep_ must be set before pending_ is read. The other way round, a wake between the two
    // steps would find the worker awake and write no event, and the worker would then sleep
    // through it.
    asleep_.store(true);
    if (!pending_.load())
        return true;
    // On a refusal the caller does not call Woke, so the mark is taken back here.
    asleep_.store(false);
    return false;
}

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
    // A line shorter than the name compares unequal, so it needs no length check of its own.
    if (upperLine.compare(0, name.size(), name) != 0)
        return false;
    // The offset found in the upper-cased line fits the received one because upper-casing ASCII
    // letters keeps the length. "Host: LocalHost" matched with the six characters of "HOST: "
    // gives "LocalHost", its case kept.
    value = line.substr(name.size());
    return true;
}

// Stores the headers this class acts on and accepts all other lines unread. Only a Content-Length
// that is not a plain decimal number refuses the request.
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
        // The mode follows from the header being there, not from its value: a length of 0 also
        // selects bmContent.
        BodyMode = bmContent;
    } else if (MatchHeader("HOST: ", upperLine, line, value))
        Host = TrimBlanks(value);
    else if (MatchHeader("RANGE: ", upperLine, line, value))
        Range = value;
    else if (MatchHeader("IF-MODIFIED-SINCE: ", upperLine, line, value))
        IfModifiedSince = ParseRFC1123(value);
    return true;
}

bool THttpServerTask::HeadersDone()
{
    // Runs after the header lines, so for CONNECT the raw mode replaces a bmContent set by a
    // Content-Length. The method is compared as received, case included.
    if (Method == "CONNECT")
        BodyMode = bmRaw;
    return true;
}

int32_t THttpServerTask::Process()
{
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
    // SetResponse replaces the header list, so the lines added below do not pile up when Respond
    // is called again. The body must already be in ResponseStream, because its size is announced
    // further down.
    SetResponse(statusText, code, lines);
    ResponseCloses = !(keepAlive && RequestKeepsAlive());
    ResponseHeaders.push_back(ResponseCloses ? "Connection: close" : "Connection: keep-alive");
    AddDateHeader(ResponseHeaders);
    AddServerHeader(ResponseHeaders);
    // An empty body is announced too (HTTP/1.1 keeps the connection open
    // otherwise), except on answers that never carry one.
    const bool bodiless = (code >= 100 && code < 200) || code == 204 || code == 304;
    // An empty 200 gets "Content-Length: 0", while an empty 304 gets no such line. The size is
    // that of the whole stream, wherever its position stands.
    if (ResponseStream->GetSize() > 0 || !bodiless)
        ResponseHeaders.push_back("Content-Length: " + std::to_string(ResponseStream->GetSize()));
}

bool THttpServerTask::RequestKeepsAlive() const
{
    bool keepAliveToken = false;
    for (const RawByteString& token : ConnectionTokens) {
        const RawByteString upper = AsciiUpperCaseRaw(token);
        // "close" wins over "keep-alive" in whatever order the two tokens come, hence the return
        // from within the loop.
        if (upper == "CLOSE")
            return false;
        if (upper == "KEEP-ALIVE")
            keepAliveToken = true;
    }
    // Without a "close", HTTP/1.1 stays open even with no token at all, while HTTP/1.0 needs the
    // explicit "keep-alive".
    return Version != "HTTP/1.0" || keepAliveToken;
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

int64_t THttpServerTask::UnsentResponse() const
{
    // Counts from the stream's position to its end: with 500 bytes and the position at 200, 300
    // are unsent. A task that leaves the position at the end of what it wrote therefore has
    // nothing to send.
    return std::max<int64_t>(ResponseStream->GetSize() - ResponseStream->GetPosition(), 0);
}

std::string_view THttpServerTask::UnsentResponseBytes() const
{
    const int64_t count = UnsentResponse();
    if (count == 0 || ResponseStream->GetPosition() < 0)
        return {};
    return {static_cast<const char*>(ResponseStream->Memory()) + ResponseStream->GetPosition(),
            static_cast<size_t>(count)};
}

void THttpServerTask::SkipResponseBytes(int64_t count)
{
    // The cap keeps the position from passing the end of the stream when count exceeds what is
    // left.
    ResponseStream->Seek(std::min(count, UnsentResponse()), soFromCurrent);
}

void THttpServerTask::Wake()
{
    if (std::shared_ptr<THttpServerWaker> waker = MarkForWake())
        waker->Wake();
}

std::shared_ptr<THttpServerWaker> THttpServerTask::MarkForWake()
{
    // The flag has to be set before the waker is used. The worker, once woken, looks for it
    // through TakeWakeRequests, and a flag set after that look would wait for another wake.
    wakeRequested_.store(true);
    return waker_;
}

// ---------------------------------------------------------------------------
// THttpServerWorker

THttpServerWorker::THttpServerWorker(THttpServer* server)
    : TThreadEx(false, server->Limits().StopTimeoutMs), server_(server), readBuffer_(kReadBufferSize),
      waker_(std::make_shared<THttpServerWaker>())
{
}

THttpServerWorker::~THttpServerWorker()
{
    // Sockets handed over but not yet taken by TakeArrivals have no THttpServerChild to own them,
    // so they are closed here.
    for (int socket : arrivals_)
        close(socket);
}

void THttpServerWorker::WakeUp()
{
    TThreadEx::WakeUp();
    waker_->Wake();
}

void THttpServerWorker::BeforeDestruction()
{
    TThreadEx::BeforeDestruction();
    // Execute empties the list itself when it runs to its end; this covers a worker that did not
    // get that far.
    children_.clear();
}

void THttpServerWorker::AddConnection(int socket)
{
    {
        // The lock covers only the list. The socket must be in it before WakeUp, so that the pass
        // this wake starts finds it.
        std::lock_guard<std::mutex> hold(arrivalsLock_);
        arrivals_.push_back(socket);
    }
    ++count_;
    WakeUp();
}

void THttpServerWorker::ShedIdleConnection()
{
    ++shedRequests_;
    WakeUp();
}

void THttpServerWorker::ShedRequested()
{
    // Takes all requests at once. One that arrives after the exchange stays in the counter and
    // brings its own wake, so a later pass sees it.
    const int32_t asked = shedRequests_.exchange(0);
    if (asked == 0)
        return;
    int32_t requests = asked;
    bool shed = false;
    // The newest connection stays: it may be the request that asked.
    for (size_t i = 0; requests > 0 && i + 1 < children_.size(); ++i) {
        THttpServerChild* child = children_[i].get();
        if (child->Closed() || child->TaskCount() > 0 || child->HasPendingOutput())
            continue;
        child->Abort();
        --requests;
        shed = true;
    }
    // The requests are answered once what was closed is freed (and no
    // longer counted).
    server_->ShedsDone(asked, [&] {
        if (shed)
            FreeClosed();
    });
}

void THttpServerWorker::TakeArrivals()
{
    std::vector<int> sockets;
    {
        std::lock_guard<std::mutex> hold(arrivalsLock_);
        // The swap keeps the lock short: the children are built after its release, so the
        // accepting thread does not wait for that.
        sockets.swap(arrivals_);
    }
    int64_t now = server_->ClockMs();
    for (int socket : sockets) {
        children_.push_back(
            New<THttpServerChild>(socket, server_, readBuffer_.data(), kReadBufferSize, kPieceSize, now));
        children_.back()->SetWaker(waker_);
        // A new connection is served at once: its request may be there.
        again_.push_back(1);
    }
}

bool THttpServerWorker::Wait(bool busy, std::vector<uint8_t>& ready)
{
    std::vector<pollfd> items;
    items.reserve(children_.size() + 1);
    // The waker takes place 0, so child i is found at items[i + 1] below. Each child must add
    // exactly one entry, even a closed one; poll ignores its descriptor of -1.
    items.push_back({waker_->Handle(), POLLIN, 0});
    int64_t deadline = THttpServerChild::kNoDeadline;
    int32_t paused = 0;
    for (const TOwned<THttpServerChild>& child : children_) {
        short events = 0;
        if (child->WantsInput())
            events |= POLLIN;
        if (child->HasPendingOutput())
            events |= POLLOUT;
        if (child->Paused())
            ++paused;
        // A closed child still holds its place, with nothing to wait for.
        items.push_back({child->Closed() ? -1 : child->Socket(), events, 0});
        deadline = std::min(deadline, child->Deadline());
    }
    paused_.store(paused);
    int timeout = -1;
    if (busy)
        timeout = 0;
    else if (deadline != THttpServerChild::kNoDeadline)
        timeout = static_cast<int>(std::clamp<int64_t>(deadline - server_->ClockMs(), 0, INT32_MAX));
    int rc = Poll(items, timeout);
    ready.assign(children_.size(), kIdle);
    if (rc > 0)
        for (size_t i = 0; i < children_.size(); ++i) {
            short revents = items[i + 1].revents;
            // poll reports these bits whether asked for or not, so they reach even a child with no
            // events set. They are tested first and outweigh input reported with them.
            if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                ready[i] = kGone;
            else if (revents != 0)
                ready[i] = kReady;
        }
    // Drained after poll returns and before ServeReady looks at the tasks' flags, the order that
    // Wake relies on.
    return waker_->Drain(rc > 0 && (items[0].revents & POLLIN) != 0);
}

int THttpServerWorker::Poll(std::vector<pollfd>& items, int timeout)
{
    auto look = [&](int limit) {
        return RetryIfInterrupted([&] { return poll(items.data(), items.size(), limit); });
    };
    // A wake that came while the worker was awake wrote no event: Sleep
    // refuses then.
    if (timeout == 0 || !waker_->Sleep())
        return look(0);
    const int rc = look(timeout);
    waker_->Woke();
    return rc;
}

void THttpServerWorker::ServeReady(const std::vector<uint8_t>& ready, bool woken)
{
    int64_t now = server_->ClockMs();
    // Starts at 0 for all children, so one that is aborted, skipped or throws does not ask for
    // another pass.
    std::vector<uint8_t> again(children_.size(), 0);
    for (size_t i = 0; i < children_.size(); ++i) {
        THttpServerChild* child = children_[i].get();
        // The flags are taken only after a wake. One left set here is not lost: it was set before
        // its Wake call, so the next wait reports it.
        bool asked = woken && child->TakeWakeRequests();
        if (ready[i] == kGone) {
            // The peer is gone (or the socket failed): nothing can reach it,
            // and a paused connection would be reported again at once.
            child->Abort();
            continue;
        }
        // A child is passed over only when the socket is quiet, its last pass left nothing to go
        // on with, no task asked and its deadline is still ahead.
        if (ready[i] == kIdle && !again_[i] && !asked && now < child->Deadline())
            continue;
        // Woken only for a task's output: the wait saw no input to read.
        const bool read = ready[i] != kIdle || again_[i] || !asked;
        try {
            again[i] = child->Serve(now, read);
        } catch (...) {
            RethrowIfThreadKill();
            // Only this connection ends; the others go on.
            LogException(GlobalLogger, std::current_exception(), u"HttpServer:");
            child->Abort();
        }
    }
    again_.swap(again);
}

void THttpServerWorker::FreeClosed()
{
    // Closes the gaps in place and keeps the order, which ShedRequested needs to find the oldest.
    // With A, closed B and C, C moves to place 1 and the list shrinks to two. again_ moves along,
    // so each mark stays with its connection.
    size_t kept = 0;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->Closed()) {
            children_[i].reset();
            --count_;
            server_->ConnectionClosed();
            continue;
        }
        children_[kept] = std::move(children_[i]);
        again_[kept] = again_[i];
        ++kept;
    }
    children_.resize(kept);
    again_.resize(kept);
}

void THttpServerWorker::Execute()
{
    SetCurrentThreadName(ClassName());
    std::vector<uint8_t> ready;
    while (!Terminated()) {
        bool busy = std::find(again_.begin(), again_.end(), 1) != again_.end();
        bool woken = Wait(busy, ready);
        // WakeUp ends the wait for a stop as well, so the flag is looked at again before anything
        // is served.
        if (Terminated())
            break;
        ServeReady(ready, woken);
        waker_->EmptyEvent();
        FreeClosed();
        // Arrivals join only after ServeReady, because ready was sized in Wait for the children of
        // that moment. Their again_ mark makes the next wait return at once.
        TakeArrivals();
        ShedRequested();
    }
    // Connections still open at the stop are taken off both counts, the server's and the worker's
    // own, as FreeClosed does for the rest.
    for (size_t i = 0; i < children_.size(); ++i)
        server_->ConnectionClosed();
    count_ -= static_cast<int32_t>(children_.size());
    children_.clear();
}

// ---------------------------------------------------------------------------
// THttpServer

THttpServer::THttpServer(int32_t workerCount, int32_t port, bool reuseAddress, int32_t listenRetries,
                         const THttpServerLimits& limits)
    : TThreadEx(false, limits.StopTimeoutMs), workerCount_(std::max(workerCount, 1)),
      port_(static_cast<uint16_t>(port & 0xFFFF)), reuseAddress_(reuseAddress),
      listenRetries_(std::max(listenRetries, 0)), limits_(limits),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

THttpServer::~THttpServer()
{
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void THttpServer::WakeUp()
{
    TThreadEx::WakeUp();
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof(one));
    }
}

bool THttpServer::WaitForListening()
{
    for (;;) {
        if (started_.load())
            return true;
        // The listener may start and end between the two tests, so started_ is read once more
        // before the answer.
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

int64_t THttpServer::ClockMs()
{
    // The steady clock does not jump when the system time is set, so deadlines keep their
    // distance.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t THttpServer::WorkerConnectionCount(int32_t index)
{
    std::lock_guard<std::mutex> hold(workersLock_);
    // The index is checked under the lock, since Execute swaps workers_ away when it stops.
    if (!started_.load() || stopping_.load() || index < 0 || index >= static_cast<int32_t>(workers_.size()))
        return -1;
    return workers_[static_cast<size_t>(index)]->GetConnectionCount();
}

int32_t THttpServer::PausedConnectionCount()
{
    std::lock_guard<std::mutex> hold(workersLock_);
    int32_t count = 0;
    for (const TOwned<THttpServerWorker>& worker : workers_)
        count += worker->GetPausedCount();
    return count;
}

void THttpServer::WakeWorkers()
{
    std::lock_guard<std::mutex> hold(workersLock_);
    for (const TOwned<THttpServerWorker>& worker : workers_)
        worker->WakeUp();
}

void THttpServer::Execute()
{
    SetCurrentThreadName(ClassName());
    // With listenRetries_ at 3 up to four attempts are made, 1 ms apart. Failing to create a
    // socket ends them at once; only a failed bind or listen is tried again.
    for (int32_t attempt = 0; attempt <= listenRetries_ && !Terminated(); ++attempt) {
        if (attempt > 0)
            usleep(1000);
        if (!CreateServerSocket(listenSocket_, reuseAddress_)) {
            LogDebug(GlobalLogger, u"Unable to create socket", kHttpServerLogPrefix);
            break;
        }
        if (BindAndListen(port_, listenSocket_))
            break;
        LogDebug(GlobalLogger, u"Unable to listen " + IntToStr(port_.load()), kHttpServerLogPrefix);
    }
    // Leaves started_ false, which WaitForListening reports as failure once the thread has
    // finished.
    if (listenSocket_ < 0)
        return;
    // Port 0 lets the system choose, so the real number is read back. This comes before started_
    // is set, so a caller of WaitForListening then finds the chosen port in Port().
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
        stopped.swap(workers_);
    }
    // Together, within one time-out (which the owner of this thread waits
    // for too); the frees then wait only for the end of those killed.
    std::vector<TThreadEx*> threads;
    for (const TOwned<THttpServerWorker>& worker : stopped)
        threads.push_back(worker.get());
    TThreadEx::StopTogether(threads);
    stopped.clear();
    CloseSocketHandle(listenSocket_);
    // AcceptLoop may also end by itself on a socket error, so the thread is marked terminated here
    // in either case.
    Terminate();
}

void THttpServer::AcceptLoop()
{
    while (!Terminated() && listenSocket_ >= 0) {
        pollfd items[2] = {{listenSocket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // The limit of 100 ms lets the loop notice a termination even when there is no wake
        // descriptor.
        int rc = poll(items, wakeFd_ >= 0 ? 2 : 1, 100);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (wakeFd_ >= 0 && (items[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!read(wakeFd_, &count, sizeof(count));
            // Back to the loop's condition, which tests for termination. A connection that came at
            // the same time stays in the backlog and is reported by the next poll.
            continue;
        }
        const pollfd& item = items[0];
        if (rc > 0 && (item.revents & (POLLERR | POLLNVAL)) != 0) {
            CloseSocketHandle(listenSocket_);
            break;
        }
        if (rc == 0 || (item.revents & POLLIN) == 0)
            continue;
        int accepted;
        // The accepted socket is made non-blocking, so that reads and writes on it cannot hold up
        // the worker's other connections.
        do
            accepted = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        while (accepted < 0 && errno == EINTR);
        if (accepted >= 0) {
            HandOver(accepted);
            continue;
        }
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors: the backlog waits rather than the loop
            // spinning on it.
            LogDebug(GlobalLogger, u"Unable to accept: out of descriptors", kHttpServerLogPrefix);
            Sleep(kAcceptBackoffMs);
        }
    }
}

void THttpServer::HandOver(int accepted)
{
    // Connections a worker was asked to close are not counted against the
    // cap meanwhile, so a burst does not lock out what would replace them;
    // no more than ReservedConnections are asked at once.
    int32_t shedding = 0;
    int32_t connections = 0;
    {
        std::lock_guard<std::mutex> hold(shedLock_);
        shedding = std::max(shedsOutstanding_.load(), 0);
        connections = connections_.load();
    }
    // With a cap of 256, 256 connections and 2 requests outstanding, 254 are counted and the
    // socket is admitted.
    if (connections - shedding >= limits_.MaxConnections) {
        if (!overCap_)
            LogDebug(GlobalLogger, u"Connection limit reached", kHttpServerLogPrefix);
        // Remembers the refusal, so a run of them logs one line until a connection is admitted
        // again.
        overCap_ = true;
        CloseSocketHandle(accepted);
        return;
    }
    overCap_ = false;
    // The owner of the other end, after the cheap cap check: finding it
    // reads the kernel's socket tables.
    if (limits_.PeerUid >= 0) {
        uid_t uid = 0;
        const bool found = LoopbackPeerUid(accepted, uid);
        if (!found || static_cast<int64_t>(uid) != limits_.PeerUid) {
            constexpr int64_t kForeignLogIntervalMs = 60000;
            const int64_t now = ClockMs();
            if (foreignLoggedAt_ < 0 || now - foreignLoggedAt_ >= kForeignLogIntervalMs) {
                foreignLoggedAt_ = now;
                LogError(GlobalLogger,
                         u"Connection of another user refused uid=" +
                             (found ? UIntToStr(static_cast<uint32_t>(uid)) : UnicodeString(u"?")),
                         kHttpServerLogPrefix);
            }
            CloseSocketHandle(accepted);
            return;
        }
    }
    // With a cap of 256 and 32 reserved, requests start at 224 counted connections and stop while
    // 32 are outstanding.
    if (limits_.ReservedConnections > 0 &&
        connections - shedding >= limits_.MaxConnections - limits_.ReservedConnections &&
        shedding < limits_.ReservedConnections) {
        THttpServerWorker* fullest = nullptr;
        // Read without workersLock_, since this thread is the only one that changes workers_. The
        // constructor's minimum of one worker means fullest is set after the loop.
        for (const TOwned<THttpServerWorker>& worker : workers_)
            if (!fullest || worker->GetConnectionCount() > fullest->GetConnectionCount())
                fullest = worker.get();
        // Counted before the worker hears of it, because it may answer through ShedsDone at once.
        ++shedsOutstanding_;
        fullest->ShedIdleConnection();
    }
    // Also counted before the hand-over: the worker may serve and free the connection, and count
    // it off, before AddConnection returns.
    ++connections_;
    THttpServerWorker* best = nullptr;
    int32_t bestCount = 0;
    for (const TOwned<THttpServerWorker>& worker : workers_) {
        int32_t count = worker->GetConnectionCount();
        // The strict comparison gives a tie to the earlier worker: with counts of 3, 1 and 1 the
        // second one gets the socket.
        if (!best || count < bestCount) {
            best = worker.get();
            bestCount = count;
        }
    }
    best->AddConnection(accepted);
}
