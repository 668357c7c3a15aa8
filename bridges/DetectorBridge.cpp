// The detector bridge.
#include "bridges/DetectorBridge.h"

#include "base/core/ThreadKill.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/system/ProcessUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "bridges/BaseReportUtil.h"
#include "bridges/BridgeHooks.h"
#include "services/BaseAdUtil.h"
#include "services/CommandSource.h"
#include "services/Config.h"
#include "services/LaunchParams.h"
#include "ui/framework/app/Application.h"

#include <algorithm>
#include <climits>

namespace {

// Marks a stamp that was never taken. It has to be tested before any subtraction, since now -
// INT64_MIN would overflow a signed 64-bit value.
constexpr int64_t kNever = INT64_MIN;

// The process-wide stamps of the rate limits.
std::atomic<int64_t> g_socketEventAt{kNever};
// Tunnel and socket events keep separate stamps, so traffic of one kind does not use up the
// other's slot.
std::atomic<int64_t> g_tunnelEventAt{kNever};
std::atomic<int64_t> g_unknownMethodAt{kNever};
std::atomic<int64_t> g_unauthorizedOriginAt{kNever};

// Takes the stamp when the period since the last one has passed.
bool TakeRateSlot(std::atomic<int64_t>& stamp, int64_t periodMs)
{
    const int64_t now = ProcessMonotonicMs();
    int64_t last = stamp.load();
    // When several threads race for a free slot, one exchange succeeds; the others reload last
    // with the new stamp and test the period again. A refused call leaves the stamp alone, so
    // steady traffic cannot stretch the wait. With a period of 1000 and a stamp of 5000, a call at
    // 5999 is refused and one at 6000 takes the slot.
    do {
        if (last != kNever && now - last < periodMs)
            return false;
    } while (!stamp.compare_exchange_weak(last, now));
    return true;
}

bool EndsWithDotted(std::u16string_view host, std::u16string_view suffix)
{
    // The host must be longer than the suffix, which also keeps the index of the dot in range. For
    // the suffix "example.com", "a.example.com" matches, while "badexample.com" fails on its "d"
    // and "example.com" itself fails; IsTrustedHost compares the equal case separately.
    return host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix &&
           host[host.size() - suffix.size() - 1] == u'.';
}

} // namespace

TBaseDetectorBridge::TBaseDetectorBridge(const TTrustedHostDynArray& trustedHosts)
    : hostLock_(CreateReadWriteSync()), pendingLock_(New<TCriticalSection>())
{
    TWriteLock write(hostLock_.Get());
    trustedHosts_ = trustedHosts;
    std::sort(trustedHosts_.begin(), trustedHosts_.end(),
              [](const TTrustedHost& a, const TTrustedHost& b) { return a.Suffix < b.Suffix; });
}

TBaseDetectorBridge::~TBaseDetectorBridge() = default;

void TBaseDetectorBridge::BeforeDestruction()
{
    // The server goes first: its callbacks are bound to this object, and OnMessage looks handlers
    // up in methods_.
    server_.reset();
    methods_.clear();
    TObject::BeforeDestruction();
}

void TBaseDetectorBridge::ResetRateLimits()
{
    // The stamps are shared by the whole process, so this reopens the limits for every bridge
    // object, not just this one.
    for (std::atomic<int64_t>* stamp :
         {&g_socketEventAt, &g_tunnelEventAt, &g_unknownMethodAt, &g_unauthorizedOriginAt})
        stamp->store(kNever);
}

void TBaseDetectorBridge::AddMethod(const RawByteString& name, TDetectorMethod handler)
{
    // Adding a name a second time replaces its earlier handler.
    methods_[name] = handler;
}

bool TBaseDetectorBridge::StartServer(int32_t port)
{
    server_ =
        New<TQuarrowWebSocketServer>(port, TWebSocketConnectEvent(this, &TBaseDetectorBridge::OnConnect),
                                     TWebSocketMessageEvent(this, &TBaseDetectorBridge::OnMessage),
                                     TWebSocketCheckOriginEvent(this, &TBaseDetectorBridge::CheckOrigin));
    if (server_->WaitForListening())
        return true;
    LogError(GlobalLogger,
             u"The local web service does not listen on port " + Utf8ToStr(std::to_string(port)),
             Utf8ToStr(ClassName()));
    // Without a server object ProcessServerMessages answers false and replies are dropped, so a
    // failed start leaves the bridge usable but silent.
    server_.reset();
    return false;
}

bool TBaseDetectorBridge::ProcessServerMessages()
{
    // Sent before the server is looked at, so that events queued by another thread still go out
    // when there is no server. The sending is direct, without a thread check, so this belongs on
    // the main thread.
    SendPendingStats();
    return server_ && server_->ProcessMessages();
}

// ---- trust ----------------------------------------------------------------

bool TBaseDetectorBridge::IsTrustedHost(std::u16string_view host, int32_t level) const
{
    // A browser writes every host it loads or sends in ASCII (punycode
    // beyond it); a host with other characters is one IDNA would make into
    // something else first, and is never trusted.
    if (!IsSoundUrlHost(host) || std::any_of(host.begin(), host.end(), [](char16_t c) { return c >= 0x80; }))
        return false;
    TReadLock read(hostLock_.Get());
    for (const TTrustedHost& entry : trustedHosts_)
        if (host == entry.Suffix || EndsWithDotted(host, entry.Suffix))
            return level >= entry.Level;
    // Reached when no entry fits: an unlisted host is refused at every level. For a listed one,
    // the entry's Level is the lowest level argument it accepts.
    return false;
}

bool TBaseDetectorBridge::CheckOrigin(const RawByteString& origin)
{
    TUrlData url;
    ParseUrlRaw(origin, url);
    const UnicodeString host = Utf8ToStr(url.Host);
    if (url.Scheme == "https" && IsTrustedHost(host, kTrustPlatform))
        return true;
    // The limit covers just the log line and the event, which share one slot. The origin is
    // refused each time, whether or not it is reported.
    if (TakeRateSlot(g_unauthorizedOriginAt, kUnauthorizedOriginPeriodMs)) {
        LogError(GlobalLogger, u"Unauthorized origin: " + host + u" " + Utf8ToStr(origin),
                 Utf8ToStr(ClassName()));
        SendOrQueueStat(kStatUnauthorizedOrigin, host);
    }
    return false;
}

void TBaseDetectorBridge::SendOrQueueStat(int32_t eventId, const UnicodeString& text)
{
    // Off the main thread the event is parked under pendingLock_ until ProcessServerMessages next
    // runs, so SendStatEvent is not called from a foreign thread here.
    if (CurrentThreadId() == MainThreadId()) {
        SendStatEvent(eventId, ZeroGameId, 0, 0, 0, 0, 0, text);
        return;
    }
    TCriticalSectionGuard guard(pendingLock_.get());
    pendingStats_.push_back({eventId, text});
}

void TBaseDetectorBridge::SendPendingStats()
{
    std::vector<TPendingStat> pending;
    {
        // The swap empties the shared list under the lock, so each event is sent once. Sending
        // happens after the lock is released: other threads can go on queueing meanwhile.
        TCriticalSectionGuard guard(pendingLock_.get());
        pending.swap(pendingStats_);
    }
    for (const TPendingStat& stat : pending)
        SendStatEvent(stat.EventId, ZeroGameId, 0, 0, 0, 0, 0, stat.Text);
}

// ---- messages -------------------------------------------------------------

void TBaseDetectorBridge::CountServerEvent(TWebSocketId id, int32_t what)
{
    const bool tunnel = id.Kind == TWebSocketId::kTunnel;
    // Connects and messages of one kind share a slot, and whatever comes while it is taken is
    // dropped, not added up. The event therefore tells that there was traffic and what opened the
    // period, not how much there was.
    if (TakeRateSlot(tunnel ? g_tunnelEventAt : g_socketEventAt, kServerEventPeriodMs))
        SendStatEvent(tunnel ? kStatServerEventTunnel : kStatServerEventSocket, ZeroGameId,
                      static_cast<uint64_t>(what), 0, 0, 0, 0, {});
}

void TBaseDetectorBridge::OnConnect(TWebSocketId id, const RawByteString& origin)
{
    // Counted before the origin check, so refused connections show up in the statistics too.
    CountServerEvent(id, kServerConnect);
    if (CheckOrigin(origin))
        OnClientConnected(id);
}

bool TBaseDetectorBridge::OnMessage(TWebSocketId id, const RawByteString& origin, const RawByteString& data)
{
    CountServerEvent(id, kServerMessage);
    // The origin is checked again for every message, before its text is parsed.
    if (!CheckOrigin(origin))
        return false;
    try {
        auto loader = New<TSimpleJsonLoader>();
        if (!JSONParseText(data, loader.get(), 1) || !loader->Root())
            return false;
        // This local owns the parsed tree, while the message carries a bare pointer to it. A
        // handler must copy what it needs beyond its own return.
        TOwned<TJSONObject> json = loader->TakeRoot();
        return Dispatch(TDetectorMessage{id, origin, json.get()}, data);
    } catch (...) {
        // Has to come first: the catch-all would otherwise swallow the exception that ends a
        // thread. Other exceptions from parsing or a handler are logged and answered with false.
        RethrowIfThreadKill();
        LogException(GlobalLogger.load(), std::current_exception(), Utf8ToStr(ClassName()));
        return false;
    }
}

bool TBaseDetectorBridge::Dispatch(const TDetectorMessage& message, const RawByteString& data)
{
    // A message without "Method" gives an empty name, for which no handler is registered here, and
    // so ends as an unknown method.
    const RawByteString name = message.Json->GetRawString("Method", {});
    const auto found = methods_.find(name);
    if (found != methods_.end())
        return found->second(message);
    if (TakeRateSlot(g_unknownMethodAt, kUnknownMethodPeriodMs))
        SendStatEvent(kStatUnknownMethod, ZeroGameId, 0, 0, 0, 0, 0,
                      TQuarrowWebSocketServer::LoggedText(name + " " + data));
    return false;
}

// ---- replies and fields ---------------------------------------------------

TOwned<TJSONWriter> TBaseDetectorBridge::NewReply()
{
    return New<TJSONWriter>(true, jlbCRLF);
}

void TBaseDetectorBridge::SendReply(TWebSocketId id, TJSONWriter& writer)
{
    const RawByteString text = writer.GetText();
    if (!text.empty() && server_)
        server_->SendToConnection(id, text);
}

void TBaseDetectorBridge::BroadcastReply(TJSONWriter& writer)
{
    // The text is built once, so all connections receive the same bytes.
    const RawByteString text = writer.GetText();
    if (text.empty() || !server_)
        return;
    for (TWebSocketId id : server_->GetConnectionIds())
        server_->SendToConnection(id, text);
}

TGameId TBaseDetectorBridge::ReadGameId(const TJSONObject* json)
{
    TGameId game;
    // A missing field reads as 0: a message with only "ProjectId" 7 gives type 0 and id 7.
    // WriteGameId uses the same two field names, so a reply repeats the ids that were read.
    game.TypeId = JSONGetInteger(json, "TypeId", 0);
    game.Id = JSONGetInteger(json, "ProjectId", 0);
    return game;
}

void TBaseDetectorBridge::WriteGameId(TJSONWriter& writer, const TGameId& gameId)
{
    writer.WriteInteger("TypeId", gameId.TypeId);
    writer.WriteInteger("ProjectId", gameId.Id);
}

void TBaseDetectorBridge::ApplyAdFields(const TJSONObject* json, bool withStatistics)
{
    // A page's values are bounded as they are read: they go into the log,
    // the settings file and later game addresses.
    const auto field = [json](const char* name) { return BoundAdValue(JSONGetString(json, name, {})); };
    const UnicodeString firstLink = field("FirstLink");
    // The extension is read only along with a first link, so it is never passed on alone.
    const UnicodeString firstLinkExt = firstLink.empty() ? UnicodeString() : field("FirstLinkExt");
    // Sent before the client is looked up, so the event goes out even when there is no client to
    // take the fields.
    if (withStatistics)
        SendStatEvent(firstLink.empty() ? kStatNoFirstLink : kStatFirstLink, ZeroGameId, 0, 0, 0, 0, 0, {});
    TBaseAdClient* client = GetAdClient();
    if (!client)
        return;
    client->ApplyAttribution(firstLink, firstLinkExt, field("AdId"), field("FBC"), field("FBP"), field("GA"),
                             field("Cookiesync"));
}

void TBaseDetectorBridge::SendSupportReportResult(const TGameId& gameId, const UnicodeString& hash,
                                                  int32_t result, const UnicodeString& text)
{
    TOwned<TJSONWriter> reply = NewReply();
    reply->WriteRawString("Method", "SendSupportReport");
    reply->WriteInteger("Result", result);
    WriteGameId(*reply, gameId);
    reply->WriteString("Hash", hash);
    reply->WriteString("Text", text);
    // No connection id is at hand here, so every connection gets the result and a page recognises
    // its own by "Hash".
    BroadcastReply(*reply);
}

// ---------------------------------------------------------------------------

TDetectorBridge::TDetectorBridge(TSendStatEvent sendStatEvent, const TTrustedHostDynArray& trustedHosts)
    : TBaseDetectorBridge(trustedHosts), sendStatEvent_(sendStatEvent)
{
}

void TDetectorBridge::AfterConstruction()
{
    // The names below are the values of a message's "Method" field. Renaming one breaks the pages
    // that send it.
    TBaseDetectorBridge::AfterConstruction();
    AddMethod("SetAuthCode", TDetectorMethod(this, &TDetectorBridge::SetAuthCode));
    AddMethod("GetProgress", TDetectorMethod(this, &TDetectorBridge::GetProgress));
    AddMethod("SendSupportReport", TDetectorMethod(this, &TDetectorBridge::SendSupportReport));
    AddMethod("PlayGame", TDetectorMethod(this, &TDetectorBridge::PlayGame));
    AddMethod("ShowGame", TDetectorMethod(this, &TDetectorBridge::ShowGame));
    AddMethod("ShowGamesShowcase", TDetectorMethod(this, &TDetectorBridge::ShowGamesShowcase));
}

void TDetectorBridge::SendStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2,
                                    uint64_t tag3, uint64_t tag4, uint64_t tag5, const UnicodeString& text)
{
    // Without a callback the event is dropped silently.
    if (sendStatEvent_)
        sendStatEvent_(eventId, gameId, tag, tag2, tag3, tag4, tag5, text);
}

TBaseAdClient* TDetectorBridge::GetAdClient()
{
    // Null until the configuration exists; ApplyAdFields then skips the attribution.
    return GlobalConfig ? GlobalConfig->AdClient() : nullptr;
}

void TDetectorBridge::QueueCommand(const UnicodeString& command)
{
    // The command is posted to the application's event queue instead of being run inside the
    // message handler. Without an application or its event manager it is dropped.
    if (Application && Application->ThreadEventManager())
        Application->ThreadEventManager()->Post(New<TDelayedProcessCommandEvent>(command, csDetector));
}

bool TDetectorBridge::SetAuthCode(const TDetectorMessage& message)
{
    const auto& hook = BridgeHooks().StartWithAuthCode;
    // The page's origin travels as the hook's ExtraData, and any non-zero "Remigrate" counts as
    // true. The message is answered with true even when no hook is set.
    if (hook)
        hook(csUnknown, JSONGetString(message.Json, "Code", {}), JSONGetString(message.Json, "State", {}),
             JSONGetInteger(message.Json, "Remigrate", 0) != 0, Utf8ToStr(message.Origin));
    return true;
}

bool TDetectorBridge::GetProgress(const TDetectorMessage&)
{
    return true;
}

bool TDetectorBridge::SendSupportReport(const TDetectorMessage& message)
{
    const UnicodeString hash = JSONGetString(message.Json, "Hash", {});
    if (hash.empty())
        return true;
    // The ids serve the debug line only, with -1 for a missing one; the report itself is started
    // for ZeroGameId.
    const int32_t typeId = JSONGetInteger(message.Json, "TypeId", -1);
    const int32_t projectId = JSONGetInteger(message.Json, "ProjectId", -1);
    LogDebug(GlobalLogger,
             u"SendSupportReport " + IntToStr(typeId) + u" " + IntToStr(projectId) + u" " + hash);
    if (!reportCreator_)
        return true;
    // Each report gathers the logs and uploads them: a page may not ask for
    // them over and over.
    const int64_t now = ProcessMonotonicMs();
    if (lastSupportReportAt_ != kNever && now - lastSupportReportAt_ < kSupportReportPeriodMs) {
        LogDebug(GlobalLogger, u"SendSupportReport refused: too soon");
        return true;
    }
    const bool wasBusy = reportCreator_->IsBusy();
    reportCreator_->Start({u"Support hash: " + hash, u"Origin url: " + Utf8ToStr(message.Origin)}, ZeroGameId,
                          kSupportPageReportFlags, 0, hash);
    // The period starts only when this call took the creator from idle to busy. A start that did
    // not get going, or one made while another report was running, leaves the stamp as it was, so
    // the page may ask again.
    if (!wasBusy && reportCreator_->IsBusy()) {
        lastSupportReportAt_ = now;
    }
    return true;
}

bool TDetectorBridge::PlayGame(const TDetectorMessage& message)
{
    return RunGameMethod(message, "PlayGame", kStatPlayGame, false);
}

bool TDetectorBridge::ShowGame(const TDetectorMessage& message)
{
    return RunGameMethod(message, "ShowGame", kStatShowGame, true);
}

bool TDetectorBridge::RunGameMethod(const TDetectorMessage& message, const char* method, int32_t statEvent,
                                    bool show)
{
    // Shared by PlayGame and ShowGame, which differ in the reply's method name, the event and the
    // show flag. Attribution is applied before the command is queued, without the first-link
    // events.
    const TGameId game = ReadGameId(message.Json);
    ApplyAdFields(message.Json, false);
    const bool download = JSONGetInteger(message.Json, "StartDownload", 0) != 0;
    SendStatEvent(statEvent, game, download ? 1 : 0, 0, 0, 0, 0, {});
    // ShowGame with "StartDownload" 1 gives lcShowAndDownload and event tag 1; PlayGame without
    // the field gives lcPlayNow and tag 0.
    const TLaunchCommand command =
        show ? (download ? lcShowAndDownload : lcShow) : (download ? lcPlayNowOrDownload : lcPlayNow);
    QueueCommand(BuildLaunchUrl(command, game));
    TOwned<TJSONWriter> reply = NewReply();
    reply->WriteRawString("Method", method);
    // Result 1 confirms that the request was taken, not that the game was shown or started: the
    // command has only been handed to the queue. Only the asking connection gets this reply.
    reply->WriteInteger("Result", 1);
    WriteGameId(*reply, game);
    SendReply(message.ConnectionId, *reply);
    return true;
}

bool TDetectorBridge::ShowGamesShowcase(const TDetectorMessage&)
{
    // The hook's answer becomes the message's result, so it is false while no hook is set. No
    // reply is written.
    return ShowGamesShowcaseHook();
}
