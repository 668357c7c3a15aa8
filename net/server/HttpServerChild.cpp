/*
 * Runs one accepted connection in passes of Serve, which takes kept bytes, then fresh ones if
 * asked, sends, and steps the first task. TakeInput is the hub of input: by inputMode_ it gathers
 * a head, feeds a body to the last task, or drops bytes. ParseHead turns a complete head into a
 * queued task and picks the next mode; a refusal queues a small status task instead, so it is
 * answered in turn like a request. TaskStep moves the front task's answer along by responseState_.
 * The flags closed_ and closeAfterOutput_ end the work, at once or after the last byte.
 */
#include "net/server/HttpServerChild.h"
#include "base/debug/BaseDebug.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "net/server/HttpServer.h"
#include "net/server/SocketUtil.h"
#include <algorithm>
#include <sys/socket.h>

namespace {

// The connection's own answer: a short page, then the connection closes.
class TStatusTask : public THttpServerTask
{
    QS_CLASS(TStatusTask, THttpServerTask)

    TStatusTask(int32_t code, const char* text)
        : THttpServerTask("", "", "HTTP/1.1"), code_(code), text_(text)
    {
    }
    // TaskStep calls this before each step of the answer, so the page is built on the first call
    // only. Answering 2 every time lets the head, the body pieces and the end of the response go
    // through.
    int32_t Process() override
    {
        if (!answered_) {
            // For 411 the page is "411 Length Required" and a line feed, 20 bytes.
            RawByteString page = std::to_string(code_) + " " + text_ + "\n";
            ResponseStream->Write(page.data(), static_cast<int32_t>(page.size()));
            ResponseStream->Seek(0, soFromBeginning);
            Respond(text_, code_, {}, false);
            answered_ = true;
        }
        return 2;
    }

private:
    int32_t code_;
    RawByteString text_;
    bool answered_ = false;
};

const char* StatusText(int32_t code)
{
    switch (code) {
    case 411:
        return "Length Required";
    case 421:
        return "Misdirected Request";
    case 400:
        return "Bad Request";
    // Stands for 505, the one other status RefusalStatus gives. A new status needs its own case,
    // or it goes out with this text.
    default:
        return "HTTP Version Not Supported";
    }
}

// The first LF at or after `from` that no CR precedes, or npos.
size_t FindBareLineFeed(std::string_view text, size_t from)
{
    // The CR is looked up in the text itself, even before `from`, so a CR LF pair split between
    // two reads does not count as bare.
    for (size_t p = text.find('\n', from); p != std::string_view::npos; p = text.find('\n', p + 1))
        if (p == 0 || text[p - 1] != '\r')
            return p;
    return std::string_view::npos;
}

// nameLength counts the colon, and the line must be at least that long, or substr throws. The
// result is a view into the line and lives no longer than it.
std::string_view TrimmedValue(std::string_view line, size_t nameLength)
{
    std::string_view value = line.substr(nameLength);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return value;
}

// 127.0.0.1 or localhost, in any case, with the port or none.
bool LocalHost(std::string_view host, uint16_t port)
{
    RawByteString upper = AsciiUpperCaseRaw(RawByteString(host));
    std::string_view name(upper);
    size_t colon = name.rfind(':');
    // "localhost:8080" splits at 9 and passes only if the port is 8080. The port is compared as
    // text, so "08080" fails.
    if (colon != std::string_view::npos) {
        if (name.substr(colon + 1) != std::to_string(port))
            return false;
        name = name.substr(0, colon);
    }
    return name == "127.0.0.1" || name == "LOCALHOST";
}

} // namespace

// The object owns the socket and closes it in the destructor; the read buffer is only borrowed.
// Since other connections use that buffer too, bytes that must outlast a call are copied to head_,
// unread_ or a task. headStart_ begins at the accept, so a peer that sends nothing is timed as
// well.
THttpServerChild::THttpServerChild(int socket, THttpServer* server, uint8_t* readBuffer, int32_t readSize,
                                   int32_t pieceSize, int64_t now)
    : socket_(socket), server_(server), readBuffer_(readBuffer), readSize_(readSize), pieceSize_(pieceSize),
      now_(now), headStart_(now), lastActivity_(now)
{
}

THttpServerChild::~THttpServerChild()
{
    CloseSocketHandle(socket_);
}

void THttpServerChild::Abort()
{
    Close();
}

void THttpServerChild::Close()
{
    CloseSocketHandle(socket_);
    closed_ = true;
}

bool THttpServerChild::Paused() const
{
    if (tasks_.size() >= kMaxQueuedTasks)
        return true;
    // Output and the front task's response count together: 600 KB in output_ and 500 KB in the
    // task pause the connection, though neither would alone.
    int64_t unsent = static_cast<int64_t>(output_.size());
    int64_t bodies = 0;
    for (const TOwned<THttpServerTask>& task : tasks_)
        if (task->BodyMode == THttpServerTask::bmContent)
            bodies += task->RequestStream->GetSize();
    if (!tasks_.empty()) {
        unsent += tasks_.front()->UnsentResponse();
        const THttpServerTask* last = tasks_.back().get();
        if (last->BodyMode == THttpServerTask::bmRaw && last->InputWaiting())
            return true;
    }
    return unsent >= kMaxUnsentOutput || bodies >= kMaxUnsentOutput;
}

int64_t THttpServerChild::Deadline() const
{
    if (closed_)
        return kNoDeadline;
    const THttpServerLimits& limits = server_->Limits();
    // The order of these tests matters: unsent output is timed even while a task is queued, and a
    // queued task suspends the head and idle time-outs.
    if (!output_.empty())
        return lastActivity_ + limits.IdleTimeoutMs;
    if (!tasks_.empty()) {
        // A body that stops arriving; a task that holds the connection open
        // otherwise keeps it.
        if (inputMode_ == imBody && tasks_.back()->BodyMode == THttpServerTask::bmContent)
            return lastActivity_ + limits.IdleTimeoutMs;
        return kNoDeadline;
    }
    // A head is timed from its first byte, not from the last progress, so sending it byte by byte
    // does not extend the limit. With HeadTimeoutMs at 10000, a head begun at 5000 must be
    // complete before 15000.
    if (!head_.empty() || !servedAny_)
        return headStart_ + limits.HeadTimeoutMs;
    return lastActivity_ + limits.IdleTimeoutMs;
}

bool THttpServerChild::TakeWakeRequests()
{
    bool any = false;
    // No early exit on the first hit: TakeWakeRequest also clears the request, and one left set
    // would cause another wake later.
    for (const TOwned<THttpServerTask>& task : tasks_)
        if (task->TakeWakeRequest())
            any = true;
    return any;
}

bool THttpServerChild::Serve(int64_t now, bool read)
{
    if (closed_)
        return false;
    if (now >= Deadline()) {
        LogDebug(GlobalLogger, u"Connection timed out", kHttpServerLogPrefix);
        Close();
        return false;
    }
    now_ = now;
    // Nothing between here and SendOutput adds to output_, so a smaller size afterwards means the
    // socket took bytes.
    size_t outputBefore = output_.size();
    bool progress = TakeUnread();
    // ReadInput stands on the left so that it runs even when the kept bytes already made progress.
    if (read)
        progress = ReadInput() || progress;
    SendOutput();
    if (output_.size() < outputBefore)
        progress = true;
    bool again = socket_ >= 0 && !closeAfterOutput_ && TaskSteps(progress);
    // A socket closed while reading ends the connection here, whatever tasks or output remain.
    if (socket_ < 0 || (closeAfterOutput_ && output_.empty()))
        Close();
    if (progress)
        lastActivity_ = now;
    // Input kept for later can be taken once the tasks have drained.
    return !closed_ && (again || (!unread_.empty() && !Paused()));
}

bool THttpServerChild::ReadInput()
{
    bool active = false;
    int64_t budget = kReadBudget;
    // Fresh bytes are read only once unread_ is empty, which keeps the input in order.
    while (socket_ >= 0 && !closed_ && budget > 0 && unread_.empty() && !Paused()) {
        ssize_t count = recv(socket_, readBuffer_, static_cast<size_t>(readSize_), 0);
        if (count < 0) {
            int32_t kind = CheckSocketError();
            // Kind 2 tries again at once, kind 0 gives the socket up, and other kinds leave it
            // open for a later pass.
            if (kind == 2)
                continue;
            if (kind == 0)
                CloseSocketHandle(socket_);
            break;
        }
        if (count == 0) {
            CloseSocketHandle(socket_);
            break;
        }
        active = true;
        budget -= count;
        HandleInputReceive(readBuffer_, static_cast<int32_t>(count));
        // A short read suggests that the socket is drained, so a further recv call is spared.
        if (count < readSize_)
            break;
    }
    // The parsing methods only set closed_; the socket itself is released here.
    if (closed_)
        CloseSocketHandle(socket_);
    return active;
}

void THttpServerChild::SendOutput()
{
    while (socket_ >= 0 && !output_.empty()) {
        int32_t chunk = static_cast<int32_t>(std::min<size_t>(output_.size(), kMaxSendChunk));
        int32_t sent = SocketSend(socket_, output_.data(), chunk);
        // Whatever was not sent stays at the front of output_ for a later pass.
        if (sent <= 0)
            return;
        output_.erase(0, static_cast<size_t>(sent));
    }
}

void THttpServerChild::HandleInputReceive(const uint8_t* data, int32_t length)
{
    // With older bytes still waiting, new ones must queue behind them, or a later part of a
    // request would be parsed first.
    int32_t taken = unread_.empty() ? TakeInput(data, length) : 0;
    if (taken < length && !closed_ && inputMode_ != imDiscard)
        unread_.append(reinterpret_cast<const char*>(data + taken), static_cast<size_t>(length - taken));
}

bool THttpServerChild::TakeUnread()
{
    if (unread_.empty() || closed_)
        return false;
    // The data points into unread_, which Refuse clears during this call. That holds because
    // TakeInput reads no more of the data once Refuse has run.
    int32_t taken =
        TakeInput(reinterpret_cast<const uint8_t*>(unread_.data()), static_cast<int32_t>(unread_.size()));
    if (closed_ || inputMode_ == imDiscard)
        unread_.clear();
    else
        unread_.erase(0, static_cast<size_t>(taken));
    return taken > 0;
}

int32_t THttpServerChild::TakeInput(const uint8_t* data, int32_t length)
{
    int32_t pos = 0;
    while (pos < length && !closed_) {
        if (inputMode_ == imDiscard)
            return length;
        if (inputMode_ == imBody) {
            int32_t taken = TakeBody(data + pos, length - pos);
            // A negative answer leaves the bytes untaken, and the caller keeps them unless the
            // connection has closed.
            if (taken < 0)
                break;
            pos += taken;
            continue;
        }
        // A new head waits while the connection is full.
        if (head_.empty()) {
            if (Paused())
                break;
            headStart_ = now_;
        }
        // The head grows by whole blocks; its end is searched from the last
        // three bytes it held, and what follows it stays in the input.
        const size_t before = head_.size();
        // Above zero here, since a head that reaches the limit without an end sets closed_. So
        // each round takes at least one byte.
        const size_t room = static_cast<size_t>(kMaxHeadSize) - before;
        const size_t count = std::min(static_cast<size_t>(length - pos), room);
        head_.append(reinterpret_cast<const char*>(data + pos), count);
        size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        // A blank line alone is no head.
        if (end == 0)
            end = head_.find("\r\n\r\n", 1);
        // A head whose lines end in a bare LF never ends for us: it is
        // answered 400 at once rather than held until its time-out.
        const size_t bare = FindBareLineFeed(head_, before);
        // Only a bare LF before the head's end counts; one after it belongs to a body or the next
        // request. In "GET / HTTP/1.1\r\n\r\na\nb" the end is at 14 and the bare LF at 19, so the
        // head is parsed.
        if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
            head_.clear();
            Refuse(400);
            return length;
        }
        if (end != std::string::npos) {
            const size_t headSize = end + 4;
            // Only the bytes new to this call are counted. With 20 bytes held, the last three
            // "\r\n\r", and "\n" arriving, end is 17, headSize 21, and pos moves by 1.
            pos += static_cast<int32_t>(headSize - before);
            head_.resize(headSize);
            ParseHead();
        } else {
            pos += static_cast<int32_t>(count);
            if (static_cast<int32_t>(head_.size()) >= kMaxHeadSize) {
                LogDebug(GlobalLogger, u"Unable to parse input", kHttpServerLogPrefix);
                closed_ = true;
            }
        }
    }
    return pos;
}

int32_t THttpServerChild::TakeBody(const uint8_t* data, int32_t length)
{
    // No head is parsed during a body, so the last task is the body's own. An empty queue means
    // that task was answered before its body had all arrived, and nobody is left to take the rest.
    if (tasks_.empty()) {
        closed_ = true;
        return -1;
    }
    THttpServerTask* task = tasks_.back().get();
    if (task->BodyMode == THttpServerTask::bmContent) {
        // With ContentLength 10 and 7 bytes received, a block of 8 gives 3 to the body; the other
        // 5 begin the next head, or are dropped after a last request.
        int32_t take = static_cast<int32_t>(std::min<int64_t>(length, task->ContentLength - received_));
        task->WriteRequestBody(data, take);
        received_ += take;
        if (received_ >= task->ContentLength)
            inputMode_ = lastRequest_ ? imDiscard : imHead;
        return take;
    }
    if (task->BodyMode == THttpServerTask::bmRaw) {
        // Raw input has no length of its own, so the bound is what the task has not yet consumed.
        // A block is taken whole or ends the connection.
        if (task->RequestStream->GetSize() + length > task->MaxRawPending()) {
            LogDebug(GlobalLogger, u"Unable to parse input", kHttpServerLogPrefix);
            closed_ = true;
            return -1;
        }
        task->WriteRequestBody(data, length);
        return length;
    }
    LogError(GlobalLogger, u"HandleInputReceive unexpected respond type", kHttpServerLogPrefix);
    return -1;
}

void THttpServerChild::ParseHead()
{
    THttpServerTask* accepted = nullptr;
    bool ok = ParseHeadLines(accepted);
    // Cleared only now, because ParseHeadLines works on views into head_. An empty head_ also
    // tells TakeInput that the next byte starts a new head.
    head_.clear();
    if (!ok) {
        LogDebug(GlobalLogger, u"Unable to parse input", kHttpServerLogPrefix);
        closed_ = true;
        return;
    }
    if (!accepted)
        return;
    // After a request that ends the connection nothing more is read; the
    // connection closes once its answer is sent.
    lastRequest_ = !accepted->RequestKeepsAlive();
    // A body of length 0 does not enter body mode: TakeBody would notice its end only when another
    // byte came.
    if ((accepted->BodyMode == THttpServerTask::bmContent && accepted->ContentLength > 0) ||
        accepted->BodyMode == THttpServerTask::bmRaw) {
        inputMode_ = imBody;
        received_ = 0;
    } else if (lastRequest_)
        inputMode_ = imDiscard;
}

int32_t THttpServerChild::RefusalStatus(std::string_view version, std::string_view headers) const
{
    if (version != "HTTP/1.0" && version != "HTTP/1.1")
        return 505;
    const THttpServerLimits& limits = server_->Limits();
    size_t pos = 0;
    while (pos < headers.size()) {
        size_t end = headers.find("\r\n", pos);
        if (end == std::string_view::npos)
            end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty())
            break;
        // 18 characters are just enough for "TRANSFER-ENCODING:", the longest name compared, so
        // long header lines are not converted whole.
        RawByteString upper =
            AsciiUpperCaseRaw(RawByteString(line.substr(0, std::min<size_t>(line.size(), 18))));
        if (upper.rfind("TRANSFER-ENCODING:", 0) == 0)
            return 411;
        if (limits.CheckHost && upper.rfind("HOST:", 0) == 0 &&
            !LocalHost(TrimmedValue(line, 5), server_->Port()))
            return 421;
    }
    return 0;
}

void THttpServerChild::Refuse(int32_t status)
{
    LogDebug(GlobalLogger, u"Refused with " + IntToStr(status), kHttpServerLogPrefix);
    // Queued behind the earlier tasks, so their answers go out first. With the input in discard
    // mode, TaskStep closes the connection after the last of them.
    tasks_.push_back(New<TStatusTask>(status, StatusText(status)));
    inputMode_ = imDiscard;
    unread_.clear();
}

bool THttpServerChild::ParseHeadLines(THttpServerTask*& accepted)
{
    std::string_view text(head_);
    size_t blank1 = text.find(' ');
    if (blank1 == std::string_view::npos)
        return false;
    size_t blank2 = text.find(' ', blank1 + 1);
    size_t lineEnd = text.find("\r\n");
    // In "GET /a HTTP/1.1" the blanks are at 3 and 6 and the line ends at 15, giving "GET", "/a"
    // and "HTTP/1.1". A third blank would fall into the version, which is then refused with 505.
    if (blank2 == std::string_view::npos || lineEnd == std::string_view::npos || blank2 > lineEnd)
        return false;
    RawByteString method(text.substr(0, blank1));
    RawByteString path(text.substr(blank1 + 1, blank2 - blank1 - 1));
    RawByteString version(text.substr(blank2 + 1, lineEnd - blank2 - 1));
    if (method.empty() || path.empty() || version.empty())
        return false;
    // Checked before CreateTask, so the server makes no task for a refused request. True with
    // accepted still null tells ParseHead that the answer is already queued.
    if (int32_t status = RefusalStatus(version, text.substr(lineEnd + 2))) {
        Refuse(status);
        return true;
    }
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
    if (task->BodyMode == THttpServerTask::bmContent && task->ContentLength > kMaxBodySize)
        return false;
    accepted = task.get();
    if (waker_)
        task->AttachWaker(waker_);
    // Queued only after every check has passed; the failing returns above drop the task, and
    // ParseHead closes the connection.
    tasks_.push_back(std::move(task));
    return true;
}

bool THttpServerChild::TaskSteps(bool& progress)
{
    for (int32_t step = 0; step < kMaxStepsPerPass; ++step) {
        if (closed_ || closeAfterOutput_)
            return false;
        // Enough output goes out before the next step; a full socket makes
        // the worker wait until it takes more.
        if (static_cast<int64_t>(output_.size()) >= kSendThreshold) {
            SendOutput();
            if (!output_.empty())
                return false;
        }
        if (!TaskStep()) {
            SendOutput();
            return false;
        }
        progress = true;
    }
    SendOutput();
    // The steps are used up, not the work. If the socket took everything, another pass can follow
    // at once; if not, the worker has to wait for it.
    return output_.empty();
}

bool THttpServerChild::TaskStep()
{
    if (tasks_.empty() || closed_)
        return false;
    THttpServerTask* task = tasks_.front().get();
    int32_t answer = task->Process();
    // 0 means that the task has nothing to do yet, 1 ends the connection without a further
    // response, and any other answer lets the response move on.
    if (answer == 0)
        return false;
    if (answer == 1) {
        closeAfterOutput_ = true;
        if (output_.empty())
            Close();
        return true;
    }
    // The head goes out in a step of its own, so Process runs again before the first body bytes
    // move.
    if (responseState_ == 0) {
        output_ += task->Version + " " + std::to_string(task->ResponseStatusCode) + " " +
                   task->ResponseStatusText + "\r\n";
        for (const RawByteString& line : task->ResponseHeaders)
            output_ += line + "\r\n";
        output_ += "\r\n";
        responseState_ = 1;
        return true;
    }
    const std::string_view unsent = task->UnsentResponseBytes();
    // With nothing before it in the output, a response of a piece or more
    // goes to the socket from the response stream itself, in one call and
    // without a copy; what the socket does not take moves in pieces.
    if (output_.empty() && unsent.size() >= static_cast<size_t>(pieceSize_) && socket_ >= 0) {
        const auto chunk = static_cast<int32_t>(std::min<size_t>(unsent.size(), kMaxSendChunk));
        const int32_t sent = SocketSend(socket_, unsent.data(), chunk);
        if (sent > 0) {
            task->SkipResponseBytes(sent);
            return true;
        }
    }
    // The piece is appended to the output.
    const size_t piece = std::min(unsent.size(), static_cast<size_t>(pieceSize_));
    // Once the head is out, an empty piece means that the response is complete. A task with more
    // to come must therefore answer 0 while it has no bytes ready.
    if (piece > 0) {
        output_.append(unsent.data(), piece);
        task->SkipResponseBytes(static_cast<int64_t>(piece));
        return true;
    }
    responseState_ = 0;
    servedAny_ = true;
    // Read before pop_front, which gives up the queue's hold on the task.
    const bool closes = task->ResponseCloses;
    tasks_.pop_front();
    // An answer that said "Connection: close" (a refused upgrade) ends the
    // connection once sent; what the peer sent after it is not served.
    if (closes) {
        tasks_.clear();
        unread_.clear();
        inputMode_ = imDiscard;
    }
    // The connection's own refusal ends it once sent.
    if (tasks_.empty() && inputMode_ == imDiscard)
        closeAfterOutput_ = true;
    return true;
}
