/*
 * Keeps the login state machine's data and decides when a login has run out, and reads the user's
 * record and judges its terms acceptance. State changes go through SetState, which stamps them so
 * that a polling caller learns of each through HasChanged. Two clocks run side by side: TokenTime
 * with TokenLifetime for the session token, and AuthorizedSince with a period for the whole login.
 * Reset ends both, aborts the login calls and clears cookies, token and profiles.
 */
#include "services/TolvaAuthState.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/NodeModel.h"
#include "base/text/NumberUtil.h"
#include "base/time/ProcessClock.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceAnswers.h"

#include <algorithm>

namespace {

// Editions whose own terms flag counts.
constexpr int32_t kEditionOrvel = 0;
constexpr int32_t kEditionSolvane = 1;

} // namespace

bool IsAuthorizingState(int32_t state)
{
    return state == tasStarting || state == tasRequestSent || state == tasCookieSync ||
           state == tasAuthCodeSent;
}

// ---- TTolvaAuthStateData ----

TTolvaAuthStateData::TTolvaAuthStateData(TTolvaClient* client) : Client(client)
{
    DevGames = New<TGameIdSet>();
    BetaGames = New<TGameIdSet>();
    ProjectGames = New<TGameIdSet>();
    SetReauthPeriod(kDefaultReauthPeriod);
    SetAccessTokenExpirePeriod(kDefaultTokenLifetime);
    // The stamp becomes at least 1 while LastSeenStamp is 0, so the first HasChanged answers true.
    NewChangeStamp();
}

void TTolvaAuthStateData::NewChangeStamp()
{
    // Strictly increasing: changes within one millisecond never bring back
    // the stamp HasChanged saw last.
    ChangeStamp = std::max(ProcessClockMs(), ChangeStamp + 1);
}

void TTolvaAuthStateData::SetState(int32_t state, int32_t code, int32_t codeDetail, int32_t status)
{
    // Only the state is compared: the same state with another error code keeps the old codes and
    // the old stamp.
    if (state == State)
        return;
    State = state;
    LastErrorCode = code;
    LastErrorCodeDetail = codeDetail;
    LastErrorStatus = status;
    NewChangeStamp();
    // A start time already set is kept, so entering tasAuthorized again without a Reset does not
    // prolong the period.
    if (state == tasAuthorized && AuthorizedSince == 0)
        AuthorizedSince = ProcessClockUnix();
}

void TTolvaAuthStateData::Reset(int32_t state, int32_t code, int32_t codeDetail, int32_t status)
{
    if (Client) {
        for (int32_t id : {tmiAuth, tmiGetMCAndSSDC, tmiGetAuthSDCS, tmiGetBackSDCS, tmiPortal})
            Client->AbortMethod(MakeMethodKey(id, 0));
    }
    // No stamp is ever 0, so the next HasChanged answers true even if SetState below finds the
    // state unchanged.
    LastSeenStamp = 0;
    // Zeroed before SetState, which sets the time only when it is 0; a reset straight to
    // tasAuthorized thus starts a new period.
    AuthorizedSince = 0;
    SetState(state, code, codeDetail, status);
    ClearAll();
}

void TTolvaAuthStateData::ClearSessionData()
{
    SessionToken.clear();
    CSRFToken.clear();
    ClientProfiles.clear();
    DevGames->Clear();
    BetaGames->Clear();
    ProjectGames->Clear();
    // A time of 0 makes IsTokenExpired true at once; the lifetime itself is kept for the next
    // token.
    TokenTime = 0;
}

void TTolvaAuthStateData::ClearAll()
{
    for (TCookieData& cookie : SyncCookies)
        ClearCookieData(cookie);
    ClearSessionData();
}

// A lifetime (seconds) of 0 or below is none and keeps the one before: a
// server's negative lifetime would make the token expired at once and the
// login ask for a new one at every tick.
void TTolvaAuthStateData::SetSessionToken(const RawByteString& token, int64_t lifetime)
{
    SessionToken = token;
    if (lifetime > 0)
        SetAccessTokenExpirePeriod(lifetime);
    TokenTime = ProcessClockUnix();
}

void TTolvaAuthStateData::SetAccessTokenExpirePeriod(int64_t seconds)
{
    TokenLifetime = seconds;
    LogDebug(GlobalLogger, u"AccessTokenExpirePeriod " + Int64ToStr(seconds));
}

bool TTolvaAuthStateData::IsTokenExpired() const
{
    // With a token set at 1000 and a lifetime of 3600, the answer turns true at 4600.
    return TokenTime == 0 || ProcessClockUnix() - TokenTime >= TokenLifetime;
}

bool TTolvaAuthStateData::CheckReauthPeriod(int64_t period)
{
    if (period == 0)
        period = ReauthPeriod;
    // Still 0 after the fallback means no period is set at all, and the login is never reset here.
    if (period == 0)
        return false;
    // For a login since 1000 and a period of 600, 1599 still answers false and 1600 resets.
    if (AuthorizedSince != 0 && ProcessClockUnix() - AuthorizedSince < period)
        return false;
    Reset(tasNone, 0, 0, 0);
    return true;
}

bool TTolvaAuthStateData::HasChanged()
{
    if (ChangeStamp == LastSeenStamp)
        return false;
    LastSeenStamp = ChangeStamp;
    return true;
}

// Finds the game's profile or appends an empty one, so a setter works before any profile exists.
// The reference points into the vector and is good only until ClientProfiles grows or is cleared.
TClientProfile& TTolvaAuthStateData::ProfileOf(const TGameId& gameId)
{
    for (TClientProfile& profile : ClientProfiles)
        if (profile.GameId == gameId)
            return profile;
    TClientProfile& profile = ClientProfiles.emplace_back();
    profile.GameId = gameId;
    return profile;
}

void TTolvaAuthStateData::SetProfileLanguage(const TGameId& gameId, const UnicodeString& lang)
{
    ProfileOf(gameId).Lang = lang;
}

void TTolvaAuthStateData::SetProfileTerritory(const TGameId& gameId, const UnicodeString& territory)
{
    ProfileOf(gameId).Territory = territory;
}

// ---- TTolvaUserInfo ----

void TTolvaUserInfo::ReadFromNode(TNOMNode* node)
{
    Username = NodeAttr(node, u"Username")->Value;
    Uid = NodeAttr(node, u"Uid")->Value;
    FirstName = NodeAttr(node, u"FirstName")->Value;
    LastName = NodeAttr(node, u"LastName")->Value;
    NickName = NodeAttr(node, u"NickName")->Value;
    Gender = NodeAttr(node, u"Gender")->Value;
    const TNOMAttr* birthday = NodeAttr(node, u"Birthday");
    Birthday = birthday->AsInt64();
    // Tells an absent birthday from one whose number is 0.
    HasBirthday = !birthday->Value.empty();
    Child = NodeAttr(node, u"Child")->AsBool();
    Avt = NodeAttr(node, u"Avt")->Value;
    UserState = NodeAttr(node, u"UserState")->Value;
    Timestamp = NodeAttr(node, u"Timestamp")->AsInt64();
    IsOrvelPlayTermsAccepted = NodeAttr(node, u"IsOrvelPlayTermsAccepted")->AsBool();
    IsSolvaneTermsAccepted = NodeAttr(node, u"IsSolvaneTermsAccepted")->AsBool();
    // Acceptance given locally does not survive a newly read record.
    LocalTermsAccepted = false;
    ImportSteamUserId = NodeAttr(node, u"ImportSteamUserId")->Value;
    ImportSteamNickName = NodeAttr(node, u"ImportSteamNickName")->Value;
}

UnicodeString TTolvaUserInfo::GetDisplayName(bool multiLine) const
{
    const UnicodeString separator = multiLine ? u"\r\n" : u" ";
    if (FirstName.empty() && LastName.empty() && NickName.empty())
        return Username;
    // "Ann" and "Lee" give both names; equal names fall through to the nickname rules.
    if (!FirstName.empty() && !LastName.empty() && FirstName != LastName)
        return FirstName + separator + LastName;
    // The nickname "Annie" already holds "Ann" and stands alone, while "Zed" is followed by the
    // first name. The search is case-sensitive.
    if (!FirstName.empty() && NickName.find(FirstName) != UnicodeString::npos)
        return NickName;
    return NickName + separator + FirstName;
}

void TTolvaUserInfo::AcceptTermsLocally()
{
    // IsTermsAccepted refuses any non-empty UserState before it looks at a flag, so setting the
    // flags alone would not be enough.
    UserState.clear();
    IsOrvelPlayTermsAccepted = true;
    IsSolvaneTermsAccepted = true;
    LocalTermsAccepted = true;
}

bool IsTermsAccepted(const TTolvaUserInfo* userInfo, bool quiet)
{
    if (!userInfo->UserState.empty()) {
        if (!quiet)
            LogMessage(GlobalLogger, u"Terms: userState=" + userInfo->UserState);
        return false;
    }
    // Stays false without a Config, or for an edition other than the two known ones when the local
    // flag is not in use.
    bool accepted = false;
    if (userInfo->Config && userInfo->Config->UseLocalTermsFlag())
        accepted = userInfo->LocalTermsAccepted;
    else if (userInfo->Config && userInfo->Config->Edition() == kEditionSolvane)
        accepted = userInfo->IsSolvaneTermsAccepted;
    else if (userInfo->Config && userInfo->Config->Edition() == kEditionOrvel)
        accepted = userInfo->IsOrvelPlayTermsAccepted;
    if (!accepted && !quiet)
        LogMessage(GlobalLogger, u"Terms: not accepted");
    return accepted;
}
