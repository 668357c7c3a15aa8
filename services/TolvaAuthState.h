// The platform login state kept by the XML RPC client (TTolvaAuthStateData),
// the signed-in user's record (TTolvaUserInfo) and the per-game profiles of
// the Auth answer.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "browser/CEFCookies.h"

#include <array>
#include <cstdint>
#include <vector>

class TBaseTolvaConfig;
class TNOMNode;
class TTolvaClient;

// Login states: 0 not signed in, 1 starting, 2 request sent, 3 cookie
// synchronisation, 4 authorized, 5 wrong credentials, 6 network error,
// 7 authorization-code exchange sent, 8 newer launcher required.
enum : int32_t {
    tasNone = 0,
    tasStarting = 1,
    tasRequestSent = 2,
    tasCookieSync = 3,
    tasAuthorized = 4,
    tasWrongCredentials = 5,
    tasNetworkError = 6,
    tasAuthCodeSent = 7,
    tasNewVersion = 8,
};

// A login is in progress (1, 2, 3 and 7).
bool IsAuthorizingState(int32_t state);

// One "Project" child of the Auth answer.
struct TClientProfile
{
    TGameId GameId;
    bool Dev = false;
    bool Beta = false;
    UnicodeString Territory;
    UnicodeString Lang;
    UnicodeString Password;
};
using TClientProfileDynArray = std::vector<TClientProfile>;

// The sync cookies, in this order.
enum : int32_t { tscMc, tscDqcu, tscSsdc, tscSdcs, tscCount };

// Re-authorization period and token lifetime at construction, in seconds.
constexpr int64_t kDefaultReauthPeriod = 518400;
constexpr int64_t kDefaultTokenLifetime = 3600;

class TTolvaAuthStateData : public TObject
{
    QS_CLASS(TTolvaAuthStateData, TObject)

    explicit TTolvaAuthStateData(TTolvaClient* client);
    TTolvaAuthStateData(const TTolvaAuthStateData&) = delete;
    TTolvaAuthStateData& operator=(const TTolvaAuthStateData&) = delete;

    // Nothing when unchanged; otherwise stores the four values and a new
    // change stamp; state 4 sets AuthorizedSince when it is 0.
    void SetState(int32_t state, int32_t code, int32_t codeDetail, int32_t status);
    // Aborts the login calls in flight, zeroes LastSeenStamp and
    // AuthorizedSince, SetState, ClearAll.
    void Reset(int32_t state, int32_t code, int32_t codeDetail, int32_t status);
    void ClearSessionData();
    void ClearAll();
    void SetSessionToken(const RawByteString& token, int64_t lifetime);
    void SetAccessTokenExpirePeriod(int64_t seconds);
    void SetReauthPeriod(int64_t seconds) { ReauthPeriod = seconds; }
    void ClearPromoFlag() { PromoFlag = 0; }
    bool IsTokenExpired() const;
    // Period 0 means ReauthPeriod; resets to 0 and answers true when the
    // period has run out since AuthorizedSince (or it is 0).
    bool CheckReauthPeriod(int64_t period);
    // True once per new change stamp.
    bool HasChanged();
    void SetProfileLanguage(const TGameId& gameId, const UnicodeString& lang);
    void SetProfileTerritory(const TGameId& gameId, const UnicodeString& territory);

    int32_t State = tasNone;
    TTolvaClient* Client;
    int32_t PromoFlag = 0;
    int64_t LastSeenStamp = 0;
    int64_t AuthorizedSince = 0;
    int64_t ReauthPeriod = kDefaultReauthPeriod;
    int64_t ChangeStamp = 0;
    RawByteString SessionToken;
    RawByteString CSRFToken;
    TClientProfileDynArray ClientProfiles;
    TOwned<TGameIdSet> DevGames;
    TOwned<TGameIdSet> BetaGames;
    TOwned<TGameIdSet> ProjectGames;
    std::array<TCookieData, tscCount> SyncCookies;
    UnicodeString Origin;
    bool Twostep = false;
    bool PromoBar = false;
    UnicodeString Locale;
    bool Verified = false;
    int64_t TokenTime = 0;
    int32_t LastErrorCode = 0;
    int32_t LastErrorCodeDetail = 0;
    int32_t LastErrorStatus = 0;
    int64_t TokenLifetime = kDefaultTokenLifetime;

private:
    void NewChangeStamp();
    TClientProfile& ProfileOf(const TGameId& gameId);
};

class TTolvaUserInfo : public TObject
{
    QS_CLASS(TTolvaUserInfo, TObject)

    explicit TTolvaUserInfo(TBaseTolvaConfig* config) : Config(config) {}

    void ReadFromNode(TNOMNode* node);
    // Separator " ", or CR LF when multiLine.
    UnicodeString GetDisplayName(bool multiLine) const;
    void AcceptTermsLocally();

    TBaseTolvaConfig* Config;
    UnicodeString Username;
    UnicodeString FirstName;
    UnicodeString LastName;
    UnicodeString Uid;
    UnicodeString NickName;
    UnicodeString Gender;
    UnicodeString Avt;
    bool IsOrvelPlayTermsAccepted = false;
    bool IsSolvaneTermsAccepted = false;
    bool LocalTermsAccepted = false;
    UnicodeString ImportSteamUserId;
    UnicodeString ImportSteamNickName;
    UnicodeString UserState;
    int64_t Birthday = 0;
    bool HasBirthday = false;
    bool Child = false;
    int64_t Timestamp = 0;
};

bool IsTermsAccepted(const TTolvaUserInfo* userInfo, bool quiet);
