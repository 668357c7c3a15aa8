// The client of the platform's REST API: JSON POSTs under the API host,
// signed with the session of the XML RPC client. The launcher uses it for
// tracker events: statistics events that have a tracker name are queued and
// posted one at a time, one per 2000 ms tick. Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/containers/Lists.h"
#include "base/containers/OrderedLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/Methods.h"
#include "services/WebServiceClient.h"

#include <cstdint>

class TBaseAdClient;
class TBaseTolvaConfig;
class TJSONObject;
class TRewriteUrls;
class TTolvaClient;

enum TMethodId : int32_t {
    miNone = 0,
    miAccountStreamsChannelDefaultStreamPrepare = 1,
    miAccountStreamsChannelDefaultStreamStarted = 2,
    miAccountStreamsChannelDefaultStreamFinished = 3,
    miAccountStreamsChannelDefault = 4,
    miSocialOnlineSet = 5,
    miQuarrowRB = 6,
    miAccountCheckVerified = 7,
    miAccountChangeLanguage = 8,
    miCommunityQWPostAddPicture = 9,
    miSetInternalUid = 10,
    miGamestatEvent = 11,
    miTrackerCustomAdd = 12,
    miGameFPS = 13,
    miUserGames = 14,
    miMarketNewOrder = 15,
    miSetWishList = 16,
    miTimeSpentInGamesList = 17,
    miAddSearchRecent = 18,
    miGetSearchRecent = 19,
    miLibrarySetGameState = 20,
    miLibraryGetFullList = 21,
    miSolvaneGetGameList = 22,
    miSolvaneGetWssParams = 23,
    miUsingCustomApiMethod = 24,
    miSocialProfileGetUsers = 25,
    miSolvaneGetGameInWishlist = 26,
};
constexpr int32_t kPortalMethodCount = miSolvaneGetGameInWishlist + 1;

// The path of the method under the API host ("" outside the table).
UnicodeString PortalMethodPath(int32_t methodId);
// Whether the method may be called while the user is signed out.
bool IsAnonymousPortalMethod(int32_t methodId);

// (event id, game id, five tags, text): the application's statistics entry.
using TPortalStatEvent =
    TMethodPtr<void(int32_t EventId, const TGameId& GameId, uint32_t Tag1, uint32_t Tag2, uint32_t Tag3,
                    uint32_t Tag4, uint32_t Tag5, const UnicodeString& Text)>;

class TBasePortalClient : public TWebServiceClient
{
    QS_CLASS(TBasePortalClient, TWebServiceClient)

    TBasePortalClient(TTolvaClient* tolvaClient, TBaseTolvaConfig* config, TRewriteUrls* rewriteUrls,
                      TBaseAdClient* adClient, TPortalStatEvent onStatEvent)
        : TolvaClient(tolvaClient), Config(config), RewriteUrls(rewriteUrls), AdClient(adClient),
          OnStatEvent(onStatEvent)
    {
    }

    TTolvaClient* TolvaClient;
    TBaseTolvaConfig* Config;
    TRewriteUrls* RewriteUrls;
    TBaseAdClient* AdClient;
    TPortalStatEvent OnStatEvent;
};

// How a statistics event becomes a tracker event.
class TQuillonEventAttr : public TObject
{
    QS_CLASS(TQuillonEventAttr, TObject)

    TQuillonEventAttr(const UnicodeString& name, int32_t eventId, bool demoAllowed, bool noGame)
        : Name(name), EventId(eventId), DemoAllowed(demoAllowed), NoGame(noGame)
    {
    }

    UnicodeString Name;
    int32_t EventId;
    // Also sent for demo runs, with "_Demo" appended.
    bool DemoAllowed;
    // Sent with the zero game id.
    bool NoGame;
};

// One queued tracker event.
class TQuillonEvent : public TObject
{
    QS_CLASS(TQuillonEvent, TObject)

    TQuillonEvent(const UnicodeString& name, const TGameId& gameId) : Name(name), GameId(gameId) {}

    UnicodeString Name;
    TUnicodeStringKeyValues Params;
    TGameId GameId;
};

class TApiGamesPortalClient : public TBasePortalClient
{
    QS_CLASS(TApiGamesPortalClient, TBasePortalClient)

    using TBasePortalClient::TBasePortalClient;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void OnReceive(TMethodKey key, TEasyCurl* easy, TObject* userData) override;
    // The path, "_" and the call's sequence ("events/tracker/custom/add_0").
    UnicodeString GetMethodName(TMethodKey key) override;

    // Turns a statistics event into a queued tracker event; events without a
    // tracker name, demo runs of events not sent for demos and events beyond
    // a full queue are dropped.
    void QueueStatEvent(int32_t eventId, const TGameId& gameId, uint32_t tag1, uint32_t tag2, uint32_t tag3,
                        uint32_t tag4, uint32_t tag5, const UnicodeString& text, bool isDemo);
    // Sends the oldest queued event while signed in or with a vorn_lvid.
    void SendNextStatEvent();
    bool IsTrackerEventInCall();
    bool SendTrackerEvent(const UnicodeString& name, const TGameId& gameId,
                          const TUnicodeStringKeyValues& params);
    // Starts one POST of the JSON body; the state in call, or nil.
    TMethodState* CallMethod(int32_t methodId, const RawByteString& body);

    // Of TQuillonEvent, oldest first; owned with its items.
    TOwned<TList> TrackerQueue;
    // Statistics event id → TQuillonEventAttr; owned with its items.
    TOwned<TIntegerOrderedList> TrackerEvents;

private:
    void AddTrackerEvent(int32_t eventId, const UnicodeString& name, bool demoAllowed, bool noGame);
    void HandleFail(int32_t methodId, TJSONObject* doc);
};
