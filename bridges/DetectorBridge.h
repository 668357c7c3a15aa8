// The detector bridge: what the platform's web sites talk to through the
// local web service (LocalWebServer.h). TBaseDetectorBridge owns the
// service, decides which web origins may talk to the launcher, parses each
// text message as JSON, looks its "Method" up in a table of named handlers
// and sends JSON replies (CR LF lines, one text per reply). TDetectorBridge
// registers the launcher's methods. The same trust list serves the
// URL-opening policy (UrlPolicy.h).
//
// Trust: a host is trusted at level L when the first entry of the sorted
// list that it equals, or ends with "." + entry, has a level of L or lower
// (10 most trusted, 20, 30); letter case counts, so "TRUSTED.test" or
// "trusted.test." match no entry "trusted.test". The service admits only
// "https" origins whose host (without user info and port) is trusted at
// level 10: a page served over plain http is whatever the network made of
// it, whatever its host. The bridge checks the Origin again for every
// connect and message. A
// refused origin logs the Error line "Unauthorized origin: <host> <origin>"
// (tagged with the bridge's class name) and sends event 1050 with the host
// as text, at most once per 1,800,000 ms.
//
// Messages: a message that is not JSON, whose "Method" is not in the table
// (exact name) or whose handler answers false or raises (logged) gets no
// reply, and the service logs "Protocol error1."; an unknown method sends
// event 1044 (name + " " + message, cut as the log line cuts a message:
// TQuarrowWebSocketServer::LoggedText) at most once per 180,000 ms. Every
// connect and message counts as event 765 (WebSocket) or 766 (tunnel) with
// first tag 1 (connect) or 2 (message), at most one per kind per 180,000 ms.
// The three rate-limit stamps are process-wide and atomic.
//
// Threads: CheckOrigin and IsTrustedHost run on the service's worker
// threads and on the main thread (the list is read under a read lock); a
// statistics event of a refusal on a worker thread waits in the bridge and
// is sent by the next ProcessServerMessages on the main thread. Everything
// else runs on the main thread.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/threads/SyncObjs.h"
#include "bridges/LocalWebServer.h"
#include "bridges/TrustedHosts.h"

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

class TBaseAdClient;
class TBaseReportCreator;
class TJSONObject;
class TJSONWriter;

// The signature of the launcher's statistics entry: event id, game id, five
// tags, text.
using TSendStatEvent =
    TMethodPtr<void(int32_t EventId, const TGameId& GameId, uint64_t Tag, uint64_t Tag2, uint64_t Tag3,
                    uint64_t Tag4, uint64_t Tag5, const UnicodeString& Text)>;

// What a method handler receives; the JSON object lives for the call.
struct TDetectorMessage
{
    TWebSocketId ConnectionId;
    RawByteString Origin;
    TJSONObject* Json = nullptr;
};
using TDetectorMethod = TMethodPtr<bool(const TDetectorMessage& Message)>;

class TBaseDetectorBridge : public TObject
{
    QS_CLASS(TBaseDetectorBridge, TObject)

    static constexpr int32_t kStatServerEventSocket = 765;
    static constexpr int32_t kStatServerEventTunnel = 766;
    static constexpr int32_t kStatUnknownMethod = 1044;
    static constexpr int32_t kStatUnauthorizedOrigin = 1050;
    static constexpr int32_t kStatFirstLink = 775;
    static constexpr int32_t kStatNoFirstLink = 796;
    static constexpr int64_t kServerEventPeriodMs = 180000;
    static constexpr int64_t kUnknownMethodPeriodMs = 180000;
    static constexpr int64_t kUnauthorizedOriginPeriodMs = 1800000;
    // CountServerEvent's "what".
    static constexpr int32_t kServerConnect = 1;
    static constexpr int32_t kServerMessage = 2;

    // The trust list is fixed from here on.
    explicit TBaseDetectorBridge(const TTrustedHostDynArray& trustedHosts = BuiltInTrustedHosts());
    ~TBaseDetectorBridge() override;
    TBaseDetectorBridge(const TBaseDetectorBridge&) = delete;
    TBaseDetectorBridge& operator=(const TBaseDetectorBridge&) = delete;
    // Stops the service first.
    void BeforeDestruction() override;

    virtual void SendStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2,
                               uint64_t tag3, uint64_t tag4, uint64_t tag5, const UnicodeString& text) = 0;
    // A client from a trusted origin connected.
    virtual void OnClientConnected(TWebSocketId id) = 0;
    virtual TBaseAdClient* GetAdClient() = 0;

    // Registers (or replaces) the handler of a method name.
    void AddMethod(const RawByteString& name, TDetectorMethod handler);
    // Starts the service on 127.0.0.1 (port 0: an ephemeral one) and waits
    // until it listens; false (the service is gone again) when it does not.
    bool StartServer(int32_t port);
    TQuarrowWebSocketServer* Server() const { return server_.get(); }
    // Sends the waiting statistics of worker threads, then drains the
    // service's queue into OnConnect and OnMessage; true when the drain
    // stopped at its share and left messages for the next one
    // (TQuarrowWebSocketServer::ProcessMessages).
    bool ProcessServerMessages();

    // Any thread. A host that IsSoundUrlHost refuses, or that holds a
    // character beyond ASCII, is never trusted.
    bool IsTrustedHost(std::u16string_view host, int32_t level) const;
    // Any thread: an "https" origin whose host is trusted at level 10.
    bool CheckOrigin(const RawByteString& origin);

    // The service's callbacks.
    void OnConnect(TWebSocketId id, const RawByteString& origin);
    bool OnMessage(TWebSocketId id, const RawByteString& origin, const RawByteString& data);

    // Closes the writer's root and sends its text, when not empty.
    void SendReply(TWebSocketId id, TJSONWriter& writer);
    // The same text to every connection (open WebSockets newest first, then
    // the tunnels).
    void BroadcastReply(TJSONWriter& writer);
    // A writer in CR LF line mode with its root open.
    static TOwned<TJSONWriter> NewReply();
    // "TypeId" and "ProjectId" (integers, default 0).
    static TGameId ReadGameId(const TJSONObject* json);
    static void WriteGameId(TJSONWriter& writer, const TGameId& gameId);
    // FirstLink, FirstLinkExt (only with a FirstLink), AdId, FBC, FBP, GA
    // and Cookiesync to the ad client; with statistics first event 775 (a
    // FirstLink) or 796 (none).
    void ApplyAdFields(const TJSONObject* json, bool withStatistics);
    // Event 765 or 766 by the id's kind, at most one per kind per period.
    void CountServerEvent(TWebSocketId id, int32_t what);
    // The end of a support report, whoever started it (result 1 success, 0
    // failure): {"Method": "SendSupportReport", "Result", "TypeId",
    // "ProjectId", "Hash", "Text"} to every connection.
    void SendSupportReportResult(const TGameId& gameId, const UnicodeString& hash, int32_t result,
                                 const UnicodeString& text);

    // Tests: forget the rate limits' stamps.
    static void ResetRateLimits();

private:
    struct TPendingStat
    {
        int32_t EventId;
        UnicodeString Text;
    };
    void SendOrQueueStat(int32_t eventId, const UnicodeString& text);
    void SendPendingStats();
    bool Dispatch(const TDetectorMessage& message, const RawByteString& data);

    TOwned<TQuarrowWebSocketServer> server_;
    std::map<RawByteString, TDetectorMethod> methods_;
    TIntf<IReadWriteSync> hostLock_;
    // Sorted by ordinal comparison of the suffixes.
    TTrustedHostDynArray trustedHosts_;
    TOwned<TCriticalSection> pendingLock_;
    std::vector<TPendingStat> pendingStats_;
};

// The launcher's bridge: the methods "SetAuthCode", "GetProgress",
// "SendSupportReport", "PlayGame", "ShowGame" and "ShowGamesShowcase";
// statistics through the given entry; the configuration's ad client.
//
// - "SendSupportReport": only with a non-empty text "Hash": the Debug line
//   "SendSupportReport <TypeId> <ProjectId> <Hash>" (integers, default -1)
//   and a support report on the report creator (SetReportCreator; none
//   without one) with the lines "Support hash: " + Hash and "Origin url: " +
//   the origin, the zero game, kSupportPageReportFlags, query id 0 and the
//   hash as reply text; at most one report every kSupportReportPeriodMs
//   (monotonic; a request sooner logs "SendSupportReport refused: too soon"
//   and starts nothing). No reply now; the report's end is broadcast by
//   SendSupportReportResult.
// - "PlayGame"/"ShowGame": the ad fields go to the ad client; event 1098
//   (457) with the game and first tag 1 when the integer "StartDownload" is
//   not 0 (a JSON boolean counts as 0); the command
//   "orvelplay://play_now_or_download/<TypeId>.<ProjectId>" ("play_now";
//   "showanddownload", "show") is posted to the application's thread-event
//   queue with the source csDetector; the reply is {"Method", "Result": 1,
//   "TypeId", "ProjectId"}.
// - "SetAuthCode": BridgeHooks().StartWithAuthCode with source 0, "Code",
//   "State", "Remigrate" (integer, non-zero: true) and the origin; no reply.
// - "GetProgress": nothing. "ShowGamesShowcase": BridgeHooks().
//   ShowGamesShowcase; false (no reply, "Protocol error1.") while unset.
class TDetectorBridge : public TBaseDetectorBridge
{
    QS_CLASS(TDetectorBridge, TBaseDetectorBridge)

    // The port the launcher's service listens on.
    static constexpr int32_t kServicePort = 51200;
    static constexpr int32_t kStatPlayGame = 1098;
    static constexpr int32_t kStatShowGame = 457;

    explicit TDetectorBridge(TSendStatEvent sendStatEvent,
                             const TTrustedHostDynArray& trustedHosts = BuiltInTrustedHosts());
    void AfterConstruction() override;

    void SendStatEvent(int32_t eventId, const TGameId& gameId, uint64_t tag, uint64_t tag2, uint64_t tag3,
                       uint64_t tag4, uint64_t tag5, const UnicodeString& text) override;
    void OnClientConnected(TWebSocketId) override {}
    TBaseAdClient* GetAdClient() override;

    // Posts the command to the application's thread-event queue as a
    // TDelayedProcessCommandEvent with the source csDetector.
    void QueueCommand(const UnicodeString& command);
    // The creator that "SendSupportReport" starts reports on; nil: none.
    void SetReportCreator(TBaseReportCreator* creator) { reportCreator_ = creator; }
    static constexpr int64_t kSupportReportPeriodMs = 600000;
    TBaseReportCreator* ReportCreator() const { return reportCreator_; }

private:
    bool SetAuthCode(const TDetectorMessage& message);
    bool GetProgress(const TDetectorMessage& message);
    bool SendSupportReport(const TDetectorMessage& message);
    bool PlayGame(const TDetectorMessage& message);
    bool ShowGame(const TDetectorMessage& message);
    bool ShowGamesShowcase(const TDetectorMessage& message);
    // PlayGame and ShowGame.
    bool RunGameMethod(const TDetectorMessage& message, const char* method, int32_t statEvent, bool show);

    TSendStatEvent sendStatEvent_;
    TBaseReportCreator* reportCreator_ = nullptr;
    // When "SendSupportReport" last started a report (ProcessMonotonicMs);
    // INT64_MIN before the first.
    int64_t lastSupportReportAt_ = INT64_MIN;
};
