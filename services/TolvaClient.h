// The client of the platform's XML RPC service: every call is one POST of a
// small XML document to "/tolva.php" on the authentication-download host,
// answered by an XML document whose root names the method or is "Error". The
// same class carries the OAuth token calls (JSON) and the cookie
// synchronisation chain of the login (bare redirects), and keeps the login
// state. One instance per process; main thread only.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/Methods.h"
#include "browser/CEFCookies.h"
#include "services/TolvaAuthState.h"
#include "services/WebServiceAnswers.h"
#include "services/WebServiceClient.h"

#include <cstdint>

class TBaseAdClient;
class TBaseTolvaConfig;
class TJSONObject;
class TRewriteUrls;

enum TTolvaMethodId : int32_t {
    tmiNone = 0,
    tmiError = 1,
    tmiGetMCAndSSDC = 2,
    tmiGetAuthSDCS = 3,
    tmiGetBackSDCS = 4,
    tmiLogin = 5,
    tmiPersList = 6,
    tmiPortal = 7,
    tmiSetPref = 8,
    tmiAuth = 9,
    tmiQueue = 10,
    tmiShards = 11,
    tmiDownloadTicket = 12,
    tmiCloudGameLogin = 14,
    tmiRequestAuthKey = 15,
    tmiCloudInfo = 16,
    tmiCloudRemotePlay = 17,
    tmiBecomeLive = 18,
    tmiAuthCode = 19,
    tmiRefreshToken = 20,
    tmiBrowserUrlAuthCode = 21,
    tmiSteamUnbind = 22,
    tmiSteamAppInfo = 23,
    tmiOstraSteamGamesGet = 24,
    tmiOstraSteamGamesUpdate = 25,
    tmiDropSession = 26,
};
constexpr int32_t kTolvaMethodCount = tmiDropSession + 1;

// The root element name of the method (empty for values without one).
UnicodeString TolvaMethodRoot(int32_t methodId);

// The marker of a preference that is not sent.
inline constexpr char16_t kUndefinedPrefValue[] = u"{undefined pref value}---";

using TTolvaSessionTokenEvent = TMethodPtr<void(const UnicodeString& RefreshToken)>;
using TTolvaUserInfoEvent = TMethodPtr<void(const UnicodeString& EGSRefreshToken, int32_t CountryId,
                                            TOwned<TTolvaUserInfo>& UserInfo, TNOMNode* Node)>;
using TTolvaContinueUrlEvent = TMethodPtr<void(const UnicodeString& Url)>;
using TTolvaPersListEvent =
    TMethodPtr<void(int32_t Status, int32_t ErrorCode, const TGameId& GameId, const UnicodeString& PersId,
                    const UnicodeString& GameAccount, const TPersInfoDynArray& Pers)>;
using TTolvaGameLoginEvent = TMethodPtr<void(int32_t Status, int32_t ErrorCode, const TGameId& GameId,
                                             TAutoAuthData& Data, int32_t HttpStatus)>;
using TTolvaPortalEvent = TMethodPtr<void(int32_t Status, int32_t ErrorCode, const UnicodeString& Url,
                                          const UnicodeString& RedirectUrl)>;
using TTolvaSetPrefEvent = TMethodPtr<void(int32_t Status, int32_t ErrorCode)>;
using TTolvaShardsEvent =
    TMethodPtr<void(int32_t Status, int32_t ErrorCode, const TGameId& GameId, TNOMNode* Root)>;

// The thirteen texts of a download-ticket answer, in their order.
struct TDownloadTicketAnswer
{
    UnicodeString FileName, FirstLink, FirstLinkExt, VID, AmcLang, AdId, FBC, FBP, GA, Cookiesync, VornLvid,
        VornLvidTS, DownloadId;
};
using TTolvaDownloadTicketEvent = TMethodPtr<void(bool Answered, const TDownloadTicketAnswer& Answer)>;
using TTolvaCloudGameLoginEvent = TMethodPtr<void(int32_t Status, int32_t ErrorCode, int64_t Id,
                                                  const UnicodeString& Command, TReasonData& Reason)>;
using TTolvaCheckLogQueryEvent = TMethodPtr<void(const UnicodeString& QueryId)>;
using TTolvaCloudInfoEvent = TMethodPtr<void(
    bool IsOk, const UnicodeString& Error, const UnicodeString& Slug, const UnicodeString& FamilyName,
    const UnicodeString& PlanName, int64_t IncludedMinutes, int64_t MinutesBalance, int64_t FinishesAt)>;

class TTolvaClient : public TWebServiceClient
{
    QS_CLASS(TTolvaClient, TWebServiceClient)

    // The cloud login's game and work mode, kept with the call.
    class TLastCloudGame : public TObject
    {
        QS_CLASS(TLastCloudGame, TObject)

        TLastCloudGame(int64_t id, const UnicodeString& workMode) : Id(id), WorkMode(workMode) {}
        int64_t Id;
        UnicodeString WorkMode;
    };

    // The latest game-login values of one game.
    class TLastLoginRequest : public TObject
    {
        QS_CLASS(TLastLoginRequest, TObject)

        UnicodeString FirstLink;
        UnicodeString VornLvid;
        UnicodeString RegionData;
    };

    TTolvaClient(TBaseTolvaConfig* config, TRewriteUrls* rewriteUrls, TBaseAdClient* adClient);
    void AfterConstruction() override;
    void BeforeDestruction() override;

    void OnReceive(TMethodKey key, TEasyCurl* easy, TObject* userData) override;
    bool IsFailedResponse(TMethodKey key, TEasyCurl* easy) override;
    UnicodeString GetMethodName(TMethodKey key) override;

    // Takes the record over; nil makes an empty one.
    void SetUserInfo(TOwned<TTolvaUserInfo> userInfo);
    bool IsDownloadTicketInCall();

    bool RequestGameLogin(const TGameId& gameId, int32_t shardId, bool dry, const UnicodeString& firstLink,
                          const UnicodeString& vornLvid, const UnicodeString& language,
                          const UnicodeString& regionData, bool appendOA);
    bool RequestPersList(const TGameId& gameId, int32_t shardId);
    bool RequestShards(const TGameId& gameId, bool logInCall);
    bool RequestSetPref(const TGameId& gameId, const UnicodeString& territory, const UnicodeString& lang);
    bool RequestPortal(const UnicodeString& url, bool confirm);
    void RequestDownloadTicket(const UnicodeString& ticket);
    bool RequestCloudGameLogin(int64_t id, bool needAuthCode, int32_t isBeta, const UnicodeString& workMode,
                               const UnicodeString& apiDomain, const TGameId& gameId, int32_t shardId,
                               const UnicodeString& selectedPersId, const UnicodeString& firstLink,
                               const UnicodeString& vornLvid);
    bool RequestCloudInfo(int32_t isBeta, const UnicodeString& apiDomain);

    void RequestAuthCodeToken(const UnicodeString& code);
    void RequestRefreshToken(const UnicodeString& refreshToken);
    void RequestAuth(const UnicodeString& mc, const UnicodeString& sdcs);
    void RequestReauth();
    void RequestMCAndSsdc(const RawByteString& url, const TCookieData& actCookie);
    void RequestAuthSdcs(const RawByteString& url);
    void RequestBackSdcs(const RawByteString& url);

    // The sync cookie line of a request signed in with this session, then
    // "X-JWTCSRFToken: " and the token.
    void AddAuthHeaders(TRawByteStringDynArray& headers, bool withVid, bool withVornLvid);
    // "Cookie: mc=...; " and the kind's cookies, "dqcu=..." last (kinds 0, 1
    // and 2).
    RawByteString GetSyncCookieLine(int32_t kind);
    UnicodeString GetSdcUrl();
    UnicodeString GetApiSdcUrl();
    UnicodeString GetAuthSdcUrl();

    // Sends the node to the XML RPC endpoint; the state in call, or nil.
    TMethodState* SendMethod(TMethodNode* node, bool logCall, const TRawByteStringDynArray& masks,
                             bool appendOA);

    TBaseTolvaConfig* Config;
    TRewriteUrls* RewriteUrls;
    TBaseAdClient* AdClient;
    TOwned<TTolvaAuthStateData> AuthState;
    TOwned<TUnicodeStringList> LastLoginRequests;
    TOwned<TTolvaUserInfo> UserInfo;

    TTolvaSessionTokenEvent OnSessionToken;
    TTolvaUserInfoEvent OnUserInfo;
    TTolvaContinueUrlEvent OnContinueUrl;
    TTolvaPersListEvent OnPersList;
    TTolvaGameLoginEvent OnGameLogin;
    TTolvaPortalEvent OnPortal;
    TTolvaSetPrefEvent OnSetPref;
    TTolvaShardsEvent OnShards;
    TTolvaDownloadTicketEvent OnDownloadTicket;
    TTolvaCloudGameLoginEvent OnCloudGameLogin;
    TTolvaCheckLogQueryEvent OnCheckLogQuery;
    TTolvaCloudInfoEvent OnCloudInfo;

private:
    // The method's root node with no attributes yet, or nil (with the
    // in-call line when logInCall) while the method is in call.
    TOwned<TMethodNode> NewRequest(int32_t methodId, bool logInCall);
    void AddStage(TNOMNode* node);
    void AddMachineIds(TNOMNode* node);
    void AddGameIds(TNOMNode* node, const TGameId& gameId);
    RawByteString SessionKeyUtf8() const { return AuthState->SessionToken; }
    TLastLoginRequest* LastLoginRequestOf(const TGameId& gameId);
    // A bare GET for the cookie chain; false when it does not start.
    bool StartCookieRequest(int32_t methodId, const RawByteString& url, const TRawByteStringDynArray& headers,
                            const TRawByteStringDynArray& masks);
    // AuthSDCS or BackSDCS with the sync cookie line of the kind.
    void RequestSyncStep(int32_t methodId, int32_t cookieKind, const RawByteString& url);
    bool StartTokenRequest(int32_t methodId, const UnicodeString& url, const RawByteString& contentType,
                           const RawByteString& body, const RawByteString& secret);

    void HandleXml(int32_t methodId, TEasyCurl* easy, TObject* userData, int32_t httpStatus);
    void HandleJson(int32_t methodId, TJSONObject* json, int32_t httpStatus);
    void HandleCookie(int32_t methodId, TEasyCurl* easy, int32_t httpStatus);
    void HandleAuth(TNOMNode* root, int32_t httpStatus, int32_t status, int32_t errorCode);
    void ReadAuthStateValues(TNOMNode* root);
    void HandlePortalLogin(TNOMNode* root, int32_t httpStatus, int32_t status, int32_t errorCode,
                           const UnicodeString& redirectUrl, const TCookieData& actCookie);
};
