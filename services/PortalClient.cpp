/*
 * Sends JSON requests to the portal's API host and keeps a short queue of tracker events that
 * travel the same way. AfterConstruction fills the event table; QueueStatEvent looks an id up
 * there and queues a named event, and SendNextStatEvent passes one event at a time through
 * SendTrackerEvent to CallMethod. CallMethod picks the path and the access rule by method id,
 * gathers headers and the values to mask, and starts the transfer. OnReceive reads the answer and
 * hands a reported failure to HandleFail. Both event lists hold raw pointers, which
 * BeforeDestruction frees.
 */
#include "services/PortalClient.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/system/MachineIdentity.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/curl/EasyCurl.h"
#include "services/BaseAdUtil.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"

#include <array>

namespace {

const UnicodeString kPortalPrefix = u"api.games.portal:";

// The queue holds at most this many events plus one.
constexpr int32_t kMaxQueuedBeforeDrop = 50;
// A "no sdc" answer after this long signed in starts a new login.
constexpr int64_t kNoSdcReauthPeriod = 7200;
// Has no entry in the tables of AfterConstruction, so QueueStatEvent would ignore this id.
constexpr int32_t kNoSdcStatEvent = 1312;
constexpr int32_t kGameFinishEvent = 1361;

// One row of kPortalMethods. The method id is the row index, so rows must stay in the order of the
// ids; a row left out at the end would leave a null Path.
struct TPortalMethod
{
    const char16_t* Path;
    // True lets CallMethod send the request while nobody is signed in.
    bool Anonymous;
};

// clang-format off
constexpr std::array<TPortalMethod, kPortalMethodCount> kPortalMethods = {{
    {u"", false},
    {u"account/streams/channel/default/stream_prepare/", false},
    {u"account/streams/channel/default/stream_started/", false},
    {u"account/streams/channel/default/stream_finished/", false},
    {u"account/streams/channel/default/", false},
    {u"social/online/set", false},
    {u"quarrow/rb/", true},
    {u"account/check_verified/", false},
    {u"account/change_language/", false},
    {u"community/qw_post_add_picture", false},
    {u"quarrow/set_internal_uid/", false},
    {u"app/gamestat_log", false},
    {u"events/tracker/custom/add", true},
    {u"telemetry_qw/", false},
    {u"quarrow/user_games.json", false},
    {u"play/market/new_order/", false},
    {u"play/set_game_setting/", false},
    {u"social/online/list_qw", false},
    {u"pc/v3/search/recent/", false},
    {u"pc/v3/search/", false},
    {u"quarrow/library/setgamestate/", false},
    {u"quarrow/library/getfulllist/", false},
    {u"quarrow/show_games.json", true},
    {u"r/auth/channel", true},
    {u"UsingCustomApiMethod", false},
    {u"social/profile/get/users", false},
    {u"play/pockets/solvane-boost-catalog-web/", false},
}};
// clang-format on

bool IsPortalMethod(int32_t methodId)
{
    // The sign is tested before the callers cast the id to size_t, where a negative id would
    // become a huge index.
    return methodId >= 0 && methodId < kPortalMethodCount;
}

} // namespace

UnicodeString PortalMethodPath(int32_t methodId)
{
    return IsPortalMethod(methodId) ? UnicodeString(kPortalMethods[static_cast<size_t>(methodId)].Path)
                                    : UnicodeString();
}

// An unknown id counts as not anonymous, so CallMethod refuses it while signed out.
bool IsAnonymousPortalMethod(int32_t methodId)
{
    return IsPortalMethod(methodId) && kPortalMethods[static_cast<size_t>(methodId)].Anonymous;
}

// ---- life ----

void TApiGamesPortalClient::AddTrackerEvent(int32_t eventId, const UnicodeString& name, bool demoAllowed,
                                            bool noGame)
{
    // The list stores a plain pointer, so ownership is given up only after Add has returned; if
    // Add throws, the attribute is still freed here.
    TOwned<TQuillonEventAttr> attr = New<TQuillonEventAttr>(name, eventId, demoAllowed, noGame);
    TrackerEvents->Add(eventId, attr.get());
    attr.release();
}

void TApiGamesPortalClient::AfterConstruction()
{
    TBasePortalClient::AfterConstruction();
    TrackerQueue = New<TList>();
    TrackerEvents = New<TIntegerOrderedList>();
    struct TEntry
    {
        int32_t Id;
        const char16_t* Name;
    };
    // clang-format off
    static constexpr TEntry kDemoAllowed[] = {
        {4, u"DistribInstallStarted"}, {5, u"GameRun"}, {10, u"InstallFailed"}, {23, u"GameFirstRun"},
        {25, u"DistribDownloadStarted"}, {27, u"DistribInstallFinished"}, {29, u"DistribDownloadStarting"},
        {246, u"GameEarlyDied"}, {532, u"PlayButtonClick"}, {610, u"EveryDistribDownloadStarted"},
        {613, u"EveryDistribInstallStarted"}, {886, u"UninstallGameClick"}, {1157, u"MarketButtonClick"},
        {1207, u"EveryDistribDownloadComplete"}, {1208, u"DistribDownloadComplete"}};
    // These events are queued with ZeroGameId, whatever game id the caller passes. They have no
    // demo form.
    static constexpr TEntry kNoGame[] = {
        {1020, u"SearchGamesWndClose"}, {1027, u"MainFormShow2"}, {1247, u"TopUpSteamClick"},
        {1248, u"WillSkipMarketPoll"}, {1313, u"SteamNotInstalled"}, {1314, u"LibrarySteamConnectTileClick"},
        {1315, u"LibrarySteamAccessSettingsClick"}, {1316, u"LibrarySteamRebindStarted"},
        {1317, u"LibrarySteamUnbindDone"}, {1319, u"LibrarySteamDisconnectClick"},
        {1320, u"LibrarySteamRebindClick"}, {1321, u"LibrarySteamUnbindStartedForRebind"},
        {1322, u"LibrarySteamUnbindStarted"}, {1323, u"LibrarySteamBannerClosed"},
        {1324, u"LibrarySteamConnectBannerClick"}, {1325, u"LibrarySteamUnbindDoneForRebind"},
        {1326, u"LibrarySteamSyncStarted"}, {1327, u"LibrarySteamSyncReceived"}};
    // These events keep the caller's game id and are dropped when reported for a demo.
    static constexpr TEntry kPlain[] = {
        {1, u"FirstStart"}, {2, u"Start"}, {42, u"Uninstall"}, {457, u"ShowGameFromLandingPage"},
        {1086, u"StartFromInstaller"}, {277, u"DebriefingAlreadyDone"}, {278, u"DebriefingFinished"},
        {279, u"DebriefingStarted"}, {1047, u"DebriefingCreated"}, {1048, u"DebriefingTimeout"},
        {1049, u"DebriefingClosed"}, {1291, u"ShowGamePersControl"}, {1292, u"PopupGamePersControl"},
        {1293, u"SelectGamePersControl"}, {1294, u"ShowGameTerritoryControl"},
        {1295, u"PopupGameTerritoryControl"}, {1296, u"SelectGameTerritoryControl"},
        {1297, u"ShowGameShardControl"}, {1298, u"PopupGameShardControl"}, {1299, u"SelectGameShardControl"},
        {1300, u"ShowGameWorldControl"}, {1301, u"PopupGameWorldControl"}, {1302, u"SelectGameWorldControl"},
        {1303, u"ShowGamePersForm"}, {1304, u"ShowGameTerritoryForm"}, {1305, u"ShowGameShardForm"},
        {1070, u"Registered"}, {1358, u"GameRunFromFavs"}, {1359, u"GameRunDemo"}, {1360, u"GameRunSteam"},
        {1361, u"GameFinish"}};
    // clang-format on
    for (const TEntry& e : kDemoAllowed)
        AddTrackerEvent(e.Id, e.Name, true, false);
    for (const TEntry& e : kNoGame)
        AddTrackerEvent(e.Id, e.Name, false, true);
    for (const TEntry& e : kPlain)
        AddTrackerEvent(e.Id, e.Name, false, false);
}

void TApiGamesPortalClient::BeforeDestruction()
{
    if (TrackerQueue) {
        // TList holds untyped pointers and does not free the events still waiting, so each is cast
        // back to its type and freed before the list goes.
        for (int32_t i = TrackerQueue->Count() - 1; i >= 0; --i)
            Free(static_cast<TQuillonEvent*>(TrackerQueue->Get(i)));
        TrackerQueue.reset();
    }
    if (TrackerEvents) {
        TrackerEvents->ClearAndFreeObjects();
        TrackerEvents.reset();
    }
    TBasePortalClient::BeforeDestruction();
}

// ---- tracker events ----

void TApiGamesPortalClient::QueueStatEvent(int32_t eventId, const TGameId& gameId, uint32_t tag1, uint32_t,
                                           uint32_t, uint32_t, uint32_t, const UnicodeString&, bool isDemo)
{
    // A full queue drops the new event and keeps the older ones: with 50 waiting one more is
    // accepted, with 51 none.
    if (TrackerQueue->Count() > kMaxQueuedBeforeDrop)
        return;
    // Only ids registered in AfterConstruction are tracked; any other id is ignored without a log
    // line.
    auto* attr = static_cast<TQuillonEventAttr*>(TrackerEvents->FindValue(eventId));
    if (!attr)
        return;
    UnicodeString name = attr->Name;
    // Event 5 for a demo goes out as "GameRun_Demo"; event 1361 for a demo is dropped, because its
    // attribute does not allow the demo form.
    if (isDemo) {
        if (!attr->DemoAllowed)
            return;
        name += u"_Demo";
    }
    TOwned<TQuillonEvent> event = New<TQuillonEvent>(name, attr->NoGame ? ZeroGameId : gameId);
    // For this event tag1 carries the duration and becomes the "seconds" parameter; the tags of
    // other events are not sent.
    if (eventId == kGameFinishEvent)
        event->Params.push_back({u"seconds", UIntToStr(tag1)});
    TrackerQueue->Add(event.get());
    event.release();
}

bool TApiGamesPortalClient::IsTrackerEventInCall()
{
    // CallMethod gives tracker calls the sequence 0 as well, so this key matches whichever event
    // is under way.
    return IsMethodInCall(MakeMethodKey(miTrackerCustomAdd, 0), false, false);
}

void TApiGamesPortalClient::SendNextStatEvent()
{
    if (TrackerQueue->Count() == 0 || IsTrackerEventInCall())
        return;
    // An event needs someone to be attributed to: a signed-in user or a non-empty VornLvid. Until
    // one exists the events stay queued, and later ones are dropped once the queue is full.
    const bool signedIn = TolvaClient && TolvaClient->AuthState->State == tasAuthorized;
    if (!signedIn && (!AdClient || AdClient->VornLvid().empty()))
        return;
    // The event is owned here from now on and leaves the queue before the call. The result of
    // SendTrackerEvent is not used, so an event whose request does not start is not queued again.
    TOwned<TQuillonEvent> event(static_cast<TQuillonEvent*>(TrackerQueue->Get(0)));
    TrackerQueue->Delete(0);
    SendTrackerEvent(event->Name, event->GameId, event->Params);
}

bool TApiGamesPortalClient::SendTrackerEvent(const UnicodeString& name, const TGameId& gameId,
                                             const TUnicodeStringKeyValues& params)
{
    TJSONWriter writer(true, jlbNone);
    writer.WriteString("customEventName", name);
    writer.WriteString("hwid", GetUserId2Str());
    writer.WriteString("qwId", GameIdToStr(gameId));
    // The object is left out when there are no parameters. A GameFinish event with tag1 90 carries
    // "seconds" with the text "90" in it.
    if (!params.empty()) {
        writer.BeginObject("customEventParams");
        for (const TUnicodeStringKeyValue& pair : params)
            writer.WriteString(StrToUtf8(pair.Key), pair.Value);
        writer.EndObject();
    }
    // True means that the request was started, not that the portal accepted the event.
    return CallMethod(miTrackerCustomAdd, writer.GetText()) != nullptr;
}

// ---- calls ----

TMethodState* TApiGamesPortalClient::CallMethod(int32_t methodId, const RawByteString& body)
{
    // A null result means that no request was started: the method needs a sign-in, the same key is
    // still in call, or the transfer could not be prepared or started.
    const UnicodeString path = PortalMethodPath(methodId);
    const bool withVid = methodId == miSocialOnlineSet;
    const bool withVornLvid = methodId == miTrackerCustomAdd;
    const RawByteString vid = AdClient && withVid ? StrToUtf8(AdClient->VID()) : RawByteString();
    const RawByteString vornLvid =
        AdClient && withVornLvid ? StrToUtf8(AdClient->VornLvid()) : RawByteString();
    // The cookie values and the token never reach the traffic log in clear.
    TRawByteStringDynArray masks;
    TRawByteStringDynArray headers;
    if (TolvaClient && TolvaClient->AuthState->State == tasAuthorized) {
        // Empty values are skipped, since they hold nothing to hide. The list must be complete
        // before PrepareRequest receives it below.
        for (const TCookieData& cookie : TolvaClient->AuthState->SyncCookies)
            if (!cookie.Value.empty())
                masks.push_back(cookie.Value);
        if (!TolvaClient->AuthState->CSRFToken.empty())
            masks.push_back(TolvaClient->AuthState->CSRFToken);
        TolvaClient->AddAuthHeaders(headers, withVid, withVornLvid);
    } else if (!IsAnonymousPortalMethod(methodId)) {
        LogError(GlobalLogger, kPortalPrefix + u" " + u"Not authorized for " + path);
        return nullptr;
    } else if (!vid.empty() || !vornLvid.empty()) {
        // Without a sign-in AddAuthHeaders is not used, so the cookie line is built by hand. The
        // "; " is written only between two values, as in "Cookie: VID=a; vorn_lvid=b".
        RawByteString line = "Cookie: ";
        if (!vid.empty())
            line += "VID=" + vid;
        if (!vornLvid.empty())
            line += (vid.empty() ? "" : "; ") + RawByteString("vorn_lvid=") + vornLvid;
        headers.push_back(line);
    }
    // Done for both branches above, as the identifiers are sent with and without a sign-in.
    for (const RawByteString& value : {vid, vornLvid})
        if (!value.empty())
            masks.push_back(value);

    // miSocialOnlineSet takes a fresh sequence number per call, so a new call has a key of its
    // own. Other methods share sequence 0, and a second call is refused while the first is
    // running.
    const TMethodKey key = MakeMethodKey(methodId, withVid ? NextSequence() : 0);
    if (IsMethodInCall(key, true, false))
        return nullptr;
    TMethodState* state = GetMethodState(key, true);
    TEasyCurl* easy = state->PrepareRequest(false, masks);
    if (!easy)
        return nullptr;
    // Added to the sign-in or cookie headers gathered above; SetHeaders then gets the whole list
    // at once.
    headers.push_back(Config->GetUserAgentHeader(true));
    headers.push_back(Config->GetDownloaderHeader());
    headers.push_back("Content-Type: application/json");
    easy->SetHeaders(headers);
    const UnicodeString url = u"https://" + Config->GetApiHost() + u"/" + path;
    easy->SetUrl(StrToUtf8(RewriteUrls ? RewriteUrls->Apply(url) : url));
    easy->OwnUploadStream()->WriteBuffer(body.data(), static_cast<int32_t>(body.size()));
    if (!state->StartRequest())
        return nullptr;
    // Marked only after a successful start, so a request that never began does not hold up the
    // next call with its key.
    state->MarkInCall();
    return state;
}

UnicodeString TApiGamesPortalClient::GetMethodName(TMethodKey key)
{
    // The path alone would not tell parallel calls apart; "app/gamestat_log/" style paths keep
    // their text and get the number behind, as in "app/gamestat_log_0".
    return PortalMethodPath(MethodKeyId(key)) + u"_" + IntToStr(MethodKeySequence(key));
}

// ---- answers ----

void TApiGamesPortalClient::HandleFail(int32_t methodId, TJSONObject* doc)
{
    const UnicodeString path = PortalMethodPath(methodId);
    int32_t code = 0;
    UnicodeString message;
    // Failures come in two shapes: an "api_error" with "errcode" and "errmsg" nested in
    // "api_response", or "code" and "msg" at the top level.
    if (doc->GetString("error", {}) == u"api_error") {
        TJSONObject* response = doc->GetObject("api_response");
        code = JSONGetInteger(response, "errcode", 0);
        message = JSONGetString(response, "errmsg", {});
    } else {
        const UnicodeString codeText = doc->GetString("code", {});
        // The code may be text or a number: "12" and 12 both give 12, and text that is not a
        // number gives 0.
        code = codeText.empty() ? doc->GetInteger("code", 0) : StrToIntDef(codeText, 0);
        message = doc->GetString("msg", {});
    }
    LogDebug(GlobalLogger,
             kPortalPrefix + u" " + path + u" error code: " + IntToStr(code) + u"; error msg: " + message);
    // Other failures end with the log line. This message matters only while signed in, because the
    // step below works on the current sign-in.
    if (message != u"no sdc" || !TolvaClient || TolvaClient->AuthState->State != tasAuthorized)
        return;
    // The outcome is reported as the event's first tag, 1 when CheckReauthPeriod answered true and
    // 0 otherwise, with the method's path as its text.
    const bool reset = TolvaClient->AuthState->CheckReauthPeriod(kNoSdcReauthPeriod);
    if (OnStatEvent)
        OnStatEvent(kNoSdcStatEvent, ZeroGameId, reset ? 1 : 0, 0, 0, 0, 0, path);
}

void TApiGamesPortalClient::OnReceive(TMethodKey key, TEasyCurl* easy, TObject*)
{
    const int32_t status = GetResponseCode(easy);
    // Any other status is dropped here without logging or a retry, so HandleFail sees only
    // failures that the portal describes in a 200 answer.
    if (status != 200)
        return;
    const RawByteString body = BodyText(easy);
    if (body.empty())
        return;
    // JSONParse answers an empty object for text that is not JSON.
    TOwned<TJSONObject> doc = JSONParse(body);
    if (doc->GetString("status", {}) == u"fail")
        HandleFail(MethodKeyId(key), doc.get());
    // The answer of a tracker event is not used further.
}
