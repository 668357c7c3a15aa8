#include "bridges/LocalWebServer.h"

#include "base/debug/BaseDebug.h"
#include "base/io/SystemCalls.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "bridges/ImageTunnel.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr std::u16string_view kPrefix = u"WebSocket:";
constexpr std::string_view kTunnelPrefix = "/tun/";

std::atomic<uint32_t> connectionCounter{0};

// The scheme and host of a serialized origin, without its port: every port
// of a host the service trusts is an origin of its own, but one site.
RawByteString OriginSite(const RawByteString& origin)
{
    TUrlData url;
    ParseUrlRaw(origin, url);
    return url.Scheme + "://" + url.Host;
}

} // namespace

UnicodeString TQuarrowWebSocketServer::LoggedText(const RawByteString& data)
{
    return Utf8StartForLog(data, kLoggedDataBytes);
}

THttpServerLimits TQuarrowWebSocketServer::ServiceLimits()
{
    THttpServerLimits limits;
    limits.MaxConnections = 128;
    limits.HeadTimeoutMs = 10000;
    limits.IdleTimeoutMs = 10000;
    limits.CheckHost = false;
    // Pages come from the user's own browser; no other user's program is
    // served.
    limits.PeerUid = static_cast<int64_t>(geteuid());
    // Open WebSockets have no idle time-out; idle connections give way to
    // new ones before they reach the cap, so a page still gets in.
    limits.ReservedConnections = 32;
    return limits;
}

TQuarrowWebSocketServer::TQuarrowWebSocketServer(int32_t port, TWebSocketConnectEvent onConnect,
                                                 TWebSocketMessageEvent onMessage,
                                                 TWebSocketCheckOriginEvent onCheckOrigin,
                                                 const THttpServerLimits& limits)
    : TWebSocketServer(kWorkerCount, port, true, kListenRetries, limits),
      lock_(New<TCriticalSection>(kLockSpinCount)),
      messages_(New<TFIFOContainer>(TFIFOItemClass::Of<TFIFOItem>(), 1000)),
      arrivedFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), onConnect_(onConnect), onMessage_(onMessage),
      onCheckOrigin_(onCheckOrigin)
{
}

TQuarrowWebSocketServer::~TQuarrowWebSocketServer()
{
    if (arrivedFd_ >= 0)
        close(arrivedFd_);
}

void TQuarrowWebSocketServer::BeforeDestruction()
{
    // The listener and the workers stop first: every task has then removed
    // itself and no thread but this one reaches the fields.
    TWebSocketServer::BeforeDestruction();
    tunnels_.clear();
    tasks_.clear();
    messages_->Clear();
    taken_.clear();
}

TOwned<THttpServerTask> TQuarrowWebSocketServer::CreateTask(const RawByteString& method,
                                                            const RawByteString& path,
                                                            const RawByteString& version)
{
    TCriticalSectionGuard hold(lock_.get());
    if (path.compare(0, kTunnelPrefix.size(), kTunnelPrefix) == 0)
        return New<TWebSocketTunnelTask>(this, method, path, version);
    TOwned<TWebSocketNormalTask> task =
        New<TWebSocketNormalTask>(this, NewConnectionId(TWebSocketId::kSocket), method, path, version);
    task->SetMaxMessageSize(kMaxMessageSize);
    AddTask(task.get());
    return task;
}

TWebSocketId TQuarrowWebSocketServer::NewConnectionId(uint32_t kind)
{
    uint32_t serial = connectionCounter.fetch_add(1) + 1;
    if (serial == 0)
        serial = connectionCounter.fetch_add(1) + 1;
    return TWebSocketId{kind, serial};
}

void TQuarrowWebSocketServer::SetConnectionCounter(uint32_t value)
{
    connectionCounter.store(value);
}

void TQuarrowWebSocketServer::PushMessage(TOwned<TWebSocketMessage> message)
{
    // The descriptor is written after the lock is left: the other workers
    // and the drain do not wait for the system call.
    bool signal = false;
    {
        TCriticalSectionGuard hold(lock_.get());
        if (messages_->Count() + takenCount_.load() >= kMaxQueuedMessages) {
            ++dropped_;
            return;
        }
        messages_->Push(message.release());
        queued_.store(messages_->Count());
        // While a signal is out (its write perhaps still to come, or a drain
        // running that has not yet found the queue empty), the drain takes
        // this message without a further wake.
        signal = !signalOut_ && arrivedFd_ >= 0;
        if (signal) {
            signalOut_ = true;
            arrivedSignals_.store(arrivedSignals_.load() + 1);
        }
    }
    if (signal) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n =
            RetryIfInterrupted([&] { return write(arrivedFd_, &one, sizeof(one)); });
    }
}

void TQuarrowWebSocketServer::ConsumeArrivedSignals()
{
    if (arrivedSignals_.load() == arrivedConsumed_.load())
        return;
    // A write that has not landed yet makes the next wait return once more,
    // and the drain after it reads it back.
    uint64_t count = 0;
    if (read(arrivedFd_, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)))
        arrivedConsumed_.store(arrivedConsumed_.load() + count);
}

bool TQuarrowWebSocketServer::WaitForMessages(uint32_t timeoutMs)
{
    if (arrivedFd_ < 0)
        return MessagesWaiting();
    pollfd item{arrivedFd_, POLLIN, 0};
    const int timeout = static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX));
    return RetryIfInterrupted([&] { return poll(&item, 1, timeout); }) > 0 && (item.revents & POLLIN) != 0;
}

void TQuarrowWebSocketServer::SweepIdleTunnels()
{
    int64_t now = ProcessMonotonicMs();
    if (lastIdleCheck_ != 0 && now - lastIdleCheck_ <= kSweepIntervalMs)
        return;
    lastIdleCheck_ = now;
    for (auto it = tunnels_.begin(); it != tunnels_.end();) {
        int64_t last = it->second->LastActivity;
        if (last == 0 || now - last > kTunnelIdleMs)
            it = tunnels_.erase(it);
        else
            ++it;
    }
}

bool TQuarrowWebSocketServer::ProcessMessages()
{
    if (Terminated())
        return false;
    // The workers refill the queue while it is drained: a drain without a
    // bound would keep the main thread from its windows as long as a page
    // sends. The clock is read afresh (the stored one stands still within a
    // turn of the loop).
    const int64_t start = ReadMonotonicMs();
    for (int32_t handled = 0;; ++handled) {
        if (taken_.empty() && !TakeQueued()) {
            LogCounts();
            return false;
        }
        if (handled >= kMaxMessagesPerDrain || (handled > 0 && ReadMonotonicMs() - start >= kDrainSliceMs)) {
            LogCounts();
            return true;
        }
        TOwned<TWebSocketMessage> message = std::move(taken_.front());
        taken_.pop_front();
        --takenCount_;
        if (message->Kind == TWebSocketMessage::kData) {
            if (onMessage_ && !onMessage_(message->ConnectionId, message->Origin, message->Data))
                LogRefusal(*message);
        } else if (onConnect_)
            onConnect_(message->ConnectionId, message->Origin);
    }
}

bool TQuarrowWebSocketServer::TakeQueued()
{
    // The signal stays out while the queue has messages: the workers queue
    // during a drain without a write, and the drain reads the descriptor
    // back only once it finds the queue empty, after its replies went out.
    if (TakeQueuedLocked(false))
        return true;
    // Read back outside the lock, then looked again: a message queued
    // meanwhile found the signal out and is taken now; one queued after the
    // signal is retired writes its own.
    ConsumeArrivedSignals();
    return TakeQueuedLocked(true);
}

bool TQuarrowWebSocketServer::TakeQueuedLocked(bool retireSignal)
{
    TCriticalSectionGuard hold(lock_.get());
    SweepIdleTunnels();
    // The whole queue in one turn of the lock, which the workers queueing
    // meanwhile wait for once rather than once per message.
    while (TObject* item = messages_->Pop())
        taken_.emplace_back(static_cast<TWebSocketMessage*>(item));
    takenCount_.store(static_cast<int32_t>(taken_.size()));
    queued_.store(0);
    droppedUnlogged_ += dropped_;
    dropped_ = 0;
    if (taken_.empty() && retireSignal)
        signalOut_ = false;
    return !taken_.empty();
}

void TQuarrowWebSocketServer::LogRefusal(const TWebSocketMessage& message)
{
    const int64_t now = ProcessMonotonicMs();
    if (refusalSecondStart_ == 0 || now - refusalSecondStart_ >= kRefusalCountIntervalMs) {
        refusalSecondStart_ = now;
        refusalsLoggedThisSecond_ = 0;
    }
    // Connections that have nothing left to count are forgotten when many
    // have refusals; each may then log a few lines again.
    constexpr size_t kMaxRemembered = 1024;
    if (refusals_.size() >= kMaxRemembered)
        std::erase_if(refusals_, [](const auto& entry) { return entry.second.Unlogged == 0; });
    TRefusals& refusals = refusals_[message.ConnectionId.Value()];
    if (refusals.Logged < kLoggedRefusalsPerConnection &&
        refusalsLoggedThisSecond_ < kLoggedRefusalsPerSecond) {
        ++refusals.Logged;
        ++refusalsLoggedThisSecond_;
        LogError(GlobalLogger,
                 u"Protocol error1. data=" + LoggedText(message.Data) + u" orig=" + Utf8ToStr(message.Origin),
                 kPrefix);
        return;
    }
    if (refusals.Unlogged == 0)
        refusals.Origin = message.Origin;
    ++refusals.Unlogged;
}

void TQuarrowWebSocketServer::LogCounts()
{
    const int64_t now = ProcessMonotonicMs();
    if (droppedUnlogged_ > 0 &&
        (droppedCountedAt_ == 0 || now - droppedCountedAt_ >= kRefusalCountIntervalMs)) {
        LogError(GlobalLogger, u"Message queue full, " + Int64ToStr(droppedUnlogged_) + u" messages dropped",
                 kPrefix);
        droppedUnlogged_ = 0;
        droppedCountedAt_ = now;
    }
    for (auto& [id, refusals] : refusals_) {
        if (refusals.Unlogged == 0 ||
            (refusals.CountedAt != 0 && now - refusals.CountedAt < kRefusalCountIntervalMs))
            continue;
        LogError(GlobalLogger,
                 u"Protocol error1. " + Int64ToStr(refusals.Unlogged) + u" more refused messages orig=" +
                     Utf8ToStr(refusals.Origin),
                 kPrefix);
        refusals.Unlogged = 0;
        refusals.CountedAt = now;
    }
}

void TQuarrowWebSocketServer::SendToConnection(TWebSocketId id, const RawByteString& text)
{
    if (Terminated())
        return;
    // The worker is woken after the lock is left: the workers queueing
    // messages meanwhile do not wait for the wake-up's system call.
    std::shared_ptr<THttpServerWaker> waker;
    // A socket's frame is made before the lock is taken, and one that found
    // no socket freed after it is left: the workers queueing meanwhile wait
    // for neither.
    TOwned<TWebSocketFrame> frame;
    if (id.Kind == TWebSocketId::kSocket)
        frame = New<TWebSocketFrame>(1, text);
    {
        TCriticalSectionGuard hold(lock_.get());
        waker = QueueOnConnection(id, text, frame);
    }
    if (waker)
        waker->Wake();
}

std::shared_ptr<THttpServerWaker> TQuarrowWebSocketServer::QueueOnConnection(TWebSocketId id,
                                                                             const RawByteString& text,
                                                                             TOwned<TWebSocketFrame>& frame)
{
    if (id.Kind == TWebSocketId::kSocket) {
        for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
            if ((*it)->ConnectionId().Serial == id.Serial) {
                if (!(*it)->IsOpen())
                    return nullptr;
                return (*it)->QueueFrameUnwoken(std::move(frame));
            }
    } else if (id.Kind == TWebSocketId::kTunnel) {
        for (auto& [name, tunnel] : tunnels_)
            if (tunnel->ConnectionId.Serial == id.Serial) {
                tunnel->QueueText(text);
                return nullptr;
            }
    }
    return nullptr;
}

TWebSocketIdDynArray TQuarrowWebSocketServer::GetConnectionIds()
{
    TCriticalSectionGuard hold(lock_.get());
    TWebSocketIdDynArray ids;
    for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
        if ((*it)->IsOpen())
            ids.push_back((*it)->ConnectionId());
    for (auto& [name, tunnel] : tunnels_)
        ids.push_back(tunnel->ConnectionId);
    return ids;
}

bool TQuarrowWebSocketServer::CheckOriginCallback(const RawByteString& origin)
{
    return IsSerializedOrigin(origin) && onCheckOrigin_ && onCheckOrigin_(origin);
}

bool TQuarrowWebSocketServer::HostAllowed(const RawByteString& host) const
{
    RawByteString port = ":" + std::to_string(Port());
    RawByteString upper = AsciiUpperCaseRaw(host);
    return upper == "127.0.0.1" + port || upper == "LOCALHOST" + port;
}

void TQuarrowWebSocketServer::AddTask(TWebSocketNormalTask* task)
{
    TCriticalSectionGuard hold(lock_.get());
    tasks_.push_back(task);
}

void TQuarrowWebSocketServer::RemoveTask(TWebSocketNormalTask* task)
{
    TCriticalSectionGuard hold(lock_.get());
    auto it = std::find(tasks_.begin(), tasks_.end(), task);
    if (it != tasks_.end())
        tasks_.erase(it);
}

TWebSocketTunnel* TQuarrowWebSocketServer::NewTunnel(const RawByteString& origin)
{
    TCriticalSectionGuard hold(lock_.get());
    // One origin has one way of being written, so the cap of an origin
    // holds for every text that names it; its ports share the cap too, so
    // that one host cannot take the tunnels of the others over eight ports.
    if (!IsSerializedOrigin(origin) || static_cast<int32_t>(tunnels_.size()) >= kMaxTunnels)
        return nullptr;
    const RawByteString site = OriginSite(origin);
    const auto sameSite = std::count_if(tunnels_.begin(), tunnels_.end(), [&site](const auto& entry) {
        return OriginSite(entry.second->Origin) == site;
    });
    if (sameSite >= kMaxTunnelsPerOrigin)
        return nullptr;
    TOwned<TWebSocketTunnel> tunnel;
    do
        tunnel = New<TWebSocketTunnel>(this, NewConnectionId(TWebSocketId::kTunnel), origin);
    while (tunnels_.count(tunnel->Name) != 0);
    TWebSocketTunnel* result = tunnel.get();
    tunnels_.emplace(tunnel->Name, std::move(tunnel));
    return result;
}

bool TQuarrowWebSocketServer::TunnelRequest(const RawByteString& name, const RawByteString& rest,
                                            const RawByteString& origin, RawByteString& answer)
{
    TCriticalSectionGuard hold(lock_.get());
    auto it = tunnels_.find(name);
    return it != tunnels_.end() && it->second->HandleRequest(rest, origin, answer);
}

int32_t TQuarrowWebSocketServer::TunnelCount()
{
    TCriticalSectionGuard hold(lock_.get());
    return static_cast<int32_t>(tunnels_.size());
}

// TWebSocketNormalTask

TWebSocketNormalTask::TWebSocketNormalTask(TQuarrowWebSocketServer* server, TWebSocketId id,
                                           const RawByteString& method, const RawByteString& path,
                                           const RawByteString& version)
    : TWebSocketServerTask(method, path, version), server_(server),
      sendQueue_(New<TFIFOContainer>(TFIFOItemClass::Of<TFIFOItem>(), 1000)),
      sendLock_(New<TCriticalSection>()), id_(id)
{
}

void TWebSocketNormalTask::BeforeDestruction()
{
    server_->RemoveTask(this);
    sendQueue_->Clear();
    TWebSocketServerTask::BeforeDestruction();
}

bool TWebSocketNormalTask::AcceptConnection()
{
    return Path == "/detector" && server_->HostAllowed(Host) && server_->CheckOriginCallback(Origin);
}

int32_t TWebSocketNormalTask::Process()
{
    bool wasNew = HandshakeState() == hsNew;
    int32_t answer = TWebSocketServerTask::Process();
    bool open = HandshakeState() == hsOpen;
    open_.store(open);
    if (wasNew && open)
        server_->PushMessage(
            New<TWebSocketMessage>(TWebSocketMessage::kConnect, id_, Origin, RawByteString()));
    return answer;
}

void TWebSocketNormalTask::HandleFrame(TOwned<TWebSocketFrame>& frame)
{
    TWebSocketServerTask::HandleFrame(frame);
    if (frame && frame->Opcode == 1 && !frame->Data.empty())
        server_->PushMessage(
            New<TWebSocketMessage>(TWebSocketMessage::kData, id_, Origin, std::move(frame->Data)));
}

void TWebSocketNormalTask::BeforeSend()
{
    TCriticalSectionGuard hold(sendLock_.get());
    while (TObject* item = sendQueue_->Pop())
        QueueFrame(TOwned<TWebSocketFrame>(static_cast<TWebSocketFrame*>(item)));
}

void TWebSocketNormalTask::QueueText(const RawByteString& text)
{
    if (std::shared_ptr<THttpServerWaker> waker = QueueFrameUnwoken(New<TWebSocketFrame>(1, text)))
        waker->Wake();
}

std::shared_ptr<THttpServerWaker> TWebSocketNormalTask::QueueFrameUnwoken(TOwned<TWebSocketFrame> frame)
{
    {
        TCriticalSectionGuard hold(sendLock_.get());
        sendQueue_->Push(frame.release());
    }
    return MarkForWake();
}
