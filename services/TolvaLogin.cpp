// The login side of TTolvaClient: the OAuth token calls, the XML Auth method
// and the cookie-synchronisation chain that ends in the authorized state.
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/JsonWriter.h"
#include "base/formats/NodeModel.h"
#include "base/system/MachineIdentity.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "net/curl/EasyCurl.h"
#include "net/curl/HeaderLines.h"
#include "services/BaseAdUtil.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"

namespace {

// The error code of a request that could not start.
constexpr int32_t kNotStarted = 99;
// RefreshExpires below this is taken as the default period.
constexpr int32_t kMinRefreshExpires = 100;
// TypeId of a "Project" child without one.
constexpr int32_t kDefaultProjectTypeId = 13;
// Games that never count as the user's projects.
constexpr TGameId kNonProjectGames[] = {{1000097, 0}, {1265, 0}, {1000039, 0}};

const UnicodeString kTolvaPrefix = u"Tolva: ";

void LogTolvaError(const UnicodeString& text)
{
    LogError(GlobalLogger, kTolvaPrefix + u" " + text);
}

// (status, error code) pairs of wrong credentials.
bool IsWrongCredentials(int32_t status, int32_t code)
{
    // The pairs with 400 are those HandleJson tests for an authorization code, the pairs with 200
    // those it tests for a refresh token; HandleAuth accepts both sets. A code counts only with
    // its own status: 200 with 3 matches, 400 with 3 does not.
    return (status == 400 && (code == 796 || code == 407)) || (status == 200 && (code == 3 || code == 6));
}

} // namespace

// ---- requests ----

bool TTolvaClient::StartTokenRequest(int32_t methodId, const UnicodeString& url,
                                     const RawByteString& contentType, const RawByteString& body,
                                     const RawByteString& secret)
{
    const TMethodKey key = MakeMethodKey(methodId, 0);
    // A second call of the same method is refused while the first is running. The callers can't
    // tell this from a failed start, since both come back as false.
    if (IsMethodInCall(key, true, false))
        return false;
    TMethodState* state = GetMethodState(key, true);
    TEasyCurl* easy = state->PrepareRequest(true, {secret});
    if (!easy)
        return false;
    // RewriteUrls may be null, in which case the address is used unchanged.
    easy->SetUrl(StrToUtf8(RewriteUrls ? RewriteUrls->Apply(url) : url));
    easy->SetHeaders({Config->GetUserAgentHeader(true), Config->GetDownloaderHeader(), contentType});
    easy->OwnUploadStream()->WriteBuffer(body.data(), static_cast<int32_t>(body.size()));
    if (!state->StartRequest())
        return false;
    // Marked only once the request has really started; marking it earlier would make the check
    // above refuse later tries after a failed start.
    state->MarkInCall();
    return true;
}

// Trades the login's authorization code for a refresh token. The answer arrives in HandleJson,
// which passes the token to OnSessionToken and does not itself start the next request.
void TTolvaClient::RequestAuthCodeToken(const UnicodeString& code)
{
    TJSONWriter writer(true, jlbNone);
    writer.WriteString("client_id", Config->GetOAuthClientId());
    writer.WriteString("code", code);
    if (!StartTokenRequest(tmiAuthCode, u"https://" + Config->GetOAuthExtHost() + u"/api/v3/pub/oauth2/token",
                           "Content-Type: application/json", writer.GetText(), StrToUtf8(code))) {
        // kNotStarted takes the argument that holds the HTTP status when there is an answer, while
        // the error code and the service status stay 0.
        AuthState->Reset(tasNetworkError, kNotStarted, 0, 0);
        return;
    }
    AuthState->SetState(tasAuthCodeSent, 0, 0, 0);
}

// Trades a refresh token for an access token, sent as a form and not as JSON. On success
// HandleJson stores the access token and goes straight on to RequestReauth, whose answer ends in
// HandleAuth.
void TTolvaClient::RequestRefreshToken(const UnicodeString& refreshToken)
{
    const RawByteString body = BuildQueryString({{"client_id", StrToUtf8(Config->GetOAuthClientId())},
                                                 {"grant_type", "refresh_token"},
                                                 {"refresh_token", StrToUtf8(refreshToken)}});
    if (!StartTokenRequest(tmiRefreshToken, u"https://" + Config->GetOAuthHost() + u"/token",
                           "Content-Type: application/x-www-form-urlencoded", body,
                           StrToUtf8(refreshToken))) {
        AuthState->Reset(tasNetworkError, kNotStarted, 0, 0);
        return;
    }
    // A renewal during an authorized session must not drop that state: the user stays signed in
    // while it runs, and HandleAuth later chooses what to clear by it.
    if (AuthState->State != tasAuthorized)
        AuthState->SetState(tasRequestSent, 0, 0, 0);
}

// Signs in with the two cookie values in place of a session key. If an Auth call is already
// running or the sending fails, the state is left as it was, whereas RequestReauth resets it.
void TTolvaClient::RequestAuth(const UnicodeString& mc, const UnicodeString& sdcs)
{
    TOwned<TMethodNode> node = NewRequest(tmiAuth, true);
    if (!node)
        return;
    node->AddAttr(u"mc", mc);
    node->AddAttr(u"sdcs", sdcs);
    node->AddAttr(u"ChannelId", IntToStr(Config->GetChannelId()));
    node->AddAttr(u"QwLang", UnicodeString(I18NLanguageCodes[static_cast<size_t>(CurrentI18NLanguage)]));
    AddStage(node.get());
    AddMachineIds(node.get());
    node->AddAttr(u"StatPer", IntToStr(Config->GetStatPer()));
    if (SendMethod(node.get(), true, {StrToUtf8(mc), StrToUtf8(sdcs)}, false))
        AuthState->SetState(tasRequestSent, 0, 0, 0);
}

// Sends the stored session token as the SessionKey, so SetSessionToken has to come first, as it
// does in HandleJson. On success the state is left alone; a call still running and a failed send
// both end in the reset at the bottom.
void TTolvaClient::RequestReauth()
{
    TOwned<TMethodNode> node = NewRequest(tmiAuth, true);
    if (node) {
        node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
        node->AddAttr(u"ChannelId", IntToStr(Config->GetChannelId()));
        node->AddAttr(u"QwLang", UnicodeString(I18NLanguageCodes[static_cast<size_t>(CurrentI18NLanguage)]));
        AddStage(node.get());
        AddMachineIds(node.get());
        node->AddAttr(u"StatPer", IntToStr(Config->GetStatPer()));
        if (SendMethod(node.get(), true, {SessionKeyUtf8()}, false))
            return;
    }
    AuthState->Reset(tasNetworkError, kNotStarted, 0, 0);
}

bool TTolvaClient::StartCookieRequest(int32_t methodId, const RawByteString& url,
                                      const TRawByteStringDynArray& headers,
                                      const TRawByteStringDynArray& masks)
{
    const TMethodKey key = MakeMethodKey(methodId, 0);
    if (IsMethodInCall(key, true, false))
        return false;
    TMethodState* state = GetMethodState(key, true);
    TEasyCurl* easy = state->PrepareRequest(true, masks);
    if (!easy)
        return false;
    // Taken as given, unlike in StartTokenRequest: HandleCookie has already rewritten the address
    // of the AuthSDCS step, and redirect targets are followed as the server wrote them.
    easy->SetUrl(url);
    easy->SetHeaders(headers);
    // The chain reads each redirect itself.
    easy->SetRedirect(0);
    if (!state->StartRequest())
        return false;
    state->MarkInCall();
    return true;
}

// Starts the cookie chain: this request, then RequestAuthSdcs, then RequestBackSdcs, each started
// by HandleCookie from the redirect of the one before.
void TTolvaClient::RequestMCAndSsdc(const RawByteString& url, const TCookieData& actCookie)
{
    // Cookies of an earlier login must not survive into this chain, where the later steps would
    // send them.
    for (TCookieData& cookie : AuthState->SyncCookies)
        ClearCookieData(cookie);
    TRawByteStringDynArray headers = {Config->GetUserAgentHeader(true), Config->GetDownloaderHeader()};
    // The cookie is optional and is sent only when it has both a name and a value.
    if (!actCookie.Name.empty() && !actCookie.Value.empty())
        headers.push_back("Cookie: " + actCookie.Name + "=" + actCookie.Value);
    if (!StartCookieRequest(tmiGetMCAndSSDC, url, headers, {actCookie.Value})) {
        AuthState->Reset(tasNetworkError, kNotStarted, 0, 0);
        return;
    }
    AuthState->SetState(tasCookieSync, 0, 0, 0);
}

void TTolvaClient::RequestAuthSdcs(const RawByteString& url)
{
    // Kind 1 adds the ssdc cookie from the first step to mc and dqcu.
    RequestSyncStep(tmiGetAuthSDCS, 1, url);
}

void TTolvaClient::RequestBackSdcs(const RawByteString& url)
{
    // Kind 0 sends mc and dqcu only; the sdcs cookie is what this step is meant to bring back.
    RequestSyncStep(tmiGetBackSDCS, 0, url);
}

void TTolvaClient::RequestSyncStep(int32_t methodId, int32_t cookieKind, const RawByteString& url)
{
    // The masks cover the values of all sync cookies, including those that this kind of line
    // leaves out.
    TRawByteStringDynArray masks;
    for (const TCookieData& cookie : AuthState->SyncCookies)
        masks.push_back(cookie.Value);
    const TRawByteStringDynArray headers = {Config->GetUserAgentHeader(true), GetSyncCookieLine(cookieKind),
                                            Config->GetDownloaderHeader()};
    if (!StartCookieRequest(methodId, url, headers, masks)) {
        AuthState->Reset(tasNetworkError, kNotStarted, 0, 0);
        return;
    }
    AuthState->SetState(tasCookieSync, 0, 0, 0);
}

// With mc "a", ssdc "b" and dqcu "c", kind 1 gives "Cookie: mc=a; ssdc=b; dqcu=c" and kind 0 gives
// "Cookie: mc=a; dqcu=c". An empty ssdc or sdcs is left out, but mc and dqcu are written even when
// empty. The line ends without a separator, which AddAuthHeaders relies on when it appends more
// cookies.
RawByteString TTolvaClient::GetSyncCookieLine(int32_t kind)
{
    const auto& cookies = AuthState->SyncCookies;
    RawByteString line = "Cookie: mc=" + cookies[tscMc].Value + "; ";
    if (kind == 1 && !cookies[tscSsdc].Value.empty())
        line += "ssdc=" + cookies[tscSsdc].Value + "; ";
    if (kind == 2 && !cookies[tscSdcs].Value.empty())
        line += "sdcs=" + cookies[tscSdcs].Value + "; ";
    return line + "dqcu=" + cookies[tscDqcu].Value;
}

// Appends two lines and keeps what the array already holds. Kind 2 carries the sdcs cookie, which
// is there once the last step of the chain has succeeded. The advertising cookies are skipped when
// there is no AdClient or its value is empty.
void TTolvaClient::AddAuthHeaders(TRawByteStringDynArray& headers, bool withVid, bool withVornLvid)
{
    RawByteString line = GetSyncCookieLine(2);
    if (withVid && AdClient && !AdClient->VID().empty())
        line += "; VID=" + StrToUtf8(AdClient->VID());
    if (withVornLvid && AdClient && !AdClient->VornLvid().empty())
        line += "; vorn_lvid=" + StrToUtf8(AdClient->VornLvid());
    headers.push_back(line);
    headers.push_back("X-JWTCSRFToken: " + AuthState->CSRFToken);
}

// HandleCookie compares the last redirect with this address for equality, so the trailing slash
// and the rewriting both matter.
UnicodeString TTolvaClient::GetSdcUrl()
{
    const UnicodeString url = Config->GetApiUrl() + u"/quarrow/sdc/";
    return RewriteUrls ? RewriteUrls->Apply(url) : url;
}

UnicodeString TTolvaClient::GetApiSdcUrl()
{
    const UnicodeString url = Config->GetApiUrl() + u"/sdc";
    return RewriteUrls ? RewriteUrls->Apply(url) : url;
}

// Ends in an open query parameter to which HandleCookie appends the redirect target. It is
// returned without rewriting because the caller rewrites the completed address.
UnicodeString TTolvaClient::GetAuthSdcUrl()
{
    return Config->GetAuthAcUrl() + u"/sdc?from=";
}

// ---- answers ----

void TTolvaClient::HandleJson(int32_t methodId, TJSONObject* json, int32_t httpStatus)
{
    // Stays -1 when the answer is not JSON, which sets that case apart in the log from JSON
    // without a code, which gives 0.
    int32_t code = -1;
    RawByteString token;
    if (methodId == tmiAuthCode) {
        if (json) {
            token = json->GetRawString("refresh_token", "");
            code = json->GetInteger("code", 0);
        }
        // A token decides the outcome by itself; the HTTP status and the code are looked at only
        // when it is missing.
        if (!token.empty()) {
            // No lifetime is read from this answer, so the default period is used.
            AuthState->SetReauthPeriod(kDefaultReauthPeriod);
            if (OnSessionToken)
                OnSessionToken(Utf8ToStr(token));
            return;
        }
    } else {
        int64_t lifetime = 0;
        if (json) {
            token = json->GetRawString("access_token", "");
            code = json->GetInteger("error_code", 0);
            lifetime = json->GetInt64("expires_in", 0);
        }
        if (!token.empty()) {
            // The token has to be stored before RequestReauth, which reads it back from AuthState.
            AuthState->SetSessionToken(token, lifetime);
            RequestReauth();
            return;
        }
    }
    // Each method has its own pairs: status 400 with code 796 means wrong credentials for an
    // authorization code, but a network error for a refresh token.
    const bool wrong = methodId == tmiAuthCode ? httpStatus == 400 && (code == 796 || code == 407)
                                               : httpStatus == 200 && (code == 3 || code == 6);
    LogTolvaError(
        UnicodeString(wrong ? u"AuthCode WrongCredentials ErrorCode=" : u"AuthCode NetworkError ErrorCode=") +
        IntToStr(code) + u" Status=" + IntToStr(httpStatus));
    // These answers carry no service status of their own, so the HTTP status fills both places.
    AuthState->Reset(wrong ? tasWrongCredentials : tasNetworkError, httpStatus, code, httpStatus);
}

// Handles the answers of all three chain steps: it stores the cookies a step brings, then checks
// the redirect and either starts the next step or ends the chain. A check that fails leaves the
// switch and reaches the reset at the end.
void TTolvaClient::HandleCookie(int32_t methodId, TEasyCurl* easy, int32_t httpStatus)
{
    auto& cookies = AuthState->SyncCookies;
    // Redirects are not followed automatically, so a successful step shows up as a 302; even a 200
    // ends the login here.
    if (httpStatus != 302) {
        AuthState->Reset(tasNetworkError, httpStatus, 0, 0);
        return;
    }
    // The checks below should see only what this answer set, so a cookie missing from it has to be
    // empty.
    if (methodId == tmiGetMCAndSSDC)
        for (TCookieData& cookie : cookies)
            ClearCookieData(cookie);
    // Cookie names are matched without regard to case, and a repeated name keeps the last value.
    // Cookies set by the AuthSDCS answer are not stored.
    for (const RawByteString& line : easy->GetResponseHeaders()) {
        RawByteString value;
        if (!TryGetHeaderValue(line, "Set-Cookie: ", value))
            continue;
        TCookieData cookie;
        ParseSetCookie(cookie, value);
        if (methodId == tmiGetMCAndSSDC) {
            const RawByteString name = AsciiUpperCaseRaw(cookie.Name);
            if (name == "MC")
                cookies[tscMc] = cookie;
            else if (name == "DQCU")
                cookies[tscDqcu] = cookie;
            else if (name == "SSDC")
                cookies[tscSsdc] = cookie;
        } else if (methodId == tmiGetBackSDCS && AsciiLowerCaseRaw(cookie.Name) == "sdcs") {
            cookies[tscSdcs] = cookie;
        }
    }
    const UnicodeString location = Utf8ToStr(easy->GetRedirectUrl());
    if (location.empty()) {
        AuthState->Reset(tasWrongCredentials, httpStatus, 0, 0);
        return;
    }
    switch (methodId) {
    case tmiGetMCAndSSDC:
        // The next step needs both mc and ssdc; a missing dqcu does not stop the chain.
        if (!cookies[tscMc].Value.empty() && !cookies[tscSsdc].Value.empty()) {
            const UnicodeString url = GetAuthSdcUrl() + location;
            RequestAuthSdcs(StrToUtf8(RewriteUrls ? RewriteUrls->Apply(url) : url));
            return;
        }
        break;
    case tmiGetAuthSDCS:
        // The next request takes the mc and dqcu cookies to the address named in the redirect, so
        // that address first has to pass this check against the platform's own API address.
        if (StrStartsWith(GetApiSdcUrl(), location)) {
            RequestBackSdcs(StrToUtf8(location));
            return;
        }
        break;
    default:
        // The login is complete only when the redirect leads to the expected address and the sdcs
        // cookie has arrived, as the signed-in requests send that cookie.
        if (location == GetSdcUrl() && !cookies[tscSdcs].Value.empty()) {
            AuthState->SetState(tasAuthorized, 0, 0, 0);
            return;
        }
        break;
    }
    // The server did answer, but the redirect or the cookies were not those of an accepted login,
    // hence wrong credentials and not a network error.
    AuthState->Reset(tasWrongCredentials, httpStatus, 0, 0);
}

// Links the portal answer to the cookie chain. An answer without a document is a network error, a
// document without a redirect means the login was not accepted, and a redirect becomes the first
// address of the chain.
void TTolvaClient::HandlePortalLogin(TNOMNode* root, int32_t httpStatus, int32_t status, int32_t errorCode,
                                     const UnicodeString& redirectUrl, const TCookieData& actCookie)
{
    if (!root)
        AuthState->Reset(tasNetworkError, httpStatus, errorCode, status);
    else if (redirectUrl.empty())
        AuthState->Reset(tasWrongCredentials, httpStatus, errorCode, status);
    else
        RequestMCAndSsdc(StrToUtf8(redirectUrl), actCookie);
}

void TTolvaClient::ReadAuthStateValues(TNOMNode* root)
{
    TTolvaAuthStateData* auth = AuthState.get();
    auth->CSRFToken = StrToUtf8(NodeAttr(root, u"CSRFToken")->Value);
    auth->Origin = UnicodeLowerCase(NodeAttr(root, u"Origin")->Value);
    // Only origin "e" can be unverified; with any other origin, even an empty one, the flag is
    // true whatever the attribute says. Origin must be set first, in lower case, so that "E"
    // counts as "e".
    auth->Verified = NodeAttr(root, u"Verified")->AsBool() || auth->Origin != u"e";
    if (!auth->Verified)
        LogDebug(GlobalLogger, u"Login is NOT VERIFIED");
    auth->Twostep = NodeAttr(root, u"Twostep")->AsBool();
    auth->PromoBar = NodeAttr(root, u"PromoBar")->AsBool();
    LogDebug(GlobalLogger, kTolvaPrefix + u" AuthStateData.Origin=" + auth->Origin);
    auth->Locale = NodeAttr(root, u"Locale")->Value;
    // Emptied first so that a repeated Auth answer replaces the lists and does not add to them.
    auth->DevGames->Clear();
    auth->BetaGames->Clear();
    auth->ProjectGames->Clear();
    auth->ClientProfiles.clear();
    for (TNOMNode* child : root->GetChildren(u"Project")) {
        TClientProfile profile;
        // A project without a numeric Id is skipped as a whole. For TypeId, an empty value gets
        // the default of 13, while text that is not a number also skips the project.
        if (!TryStrToInt(NodeAttr(child, u"Id")->Value, profile.GameId.Id))
            continue;
        const UnicodeString typeId = NodeAttr(child, u"TypeId")->Value;
        if (typeId.empty())
            profile.GameId.TypeId = kDefaultProjectTypeId;
        else if (!TryStrToInt(typeId, profile.GameId.TypeId))
            continue;
        profile.Dev = NodeAttr(child, u"Dev")->AsBool();
        profile.Beta = NodeAttr(child, u"Beta")->AsBool();
        profile.Territory = NodeAttr(child, u"Territory")->Value;
        profile.Lang = NodeAttr(child, u"Lang")->Value;
        TNOMAttr* password = NodeAttr(child, u"Password");
        profile.Password = password->Value;
        // The answer node goes on to the login controller and its logs.
        password->Value.clear();
        const TGameId id = profile.GameId;
        bool excluded = false;
        for (const TGameId& other : kNonProjectGames)
            excluded = excluded || other == id;
        // Id 0 is no game of its own but marks a user with beta or dev rights in general, so it
        // stays out of ProjectGames and can still enter the two lists below. An excluded game
        // likewise only misses ProjectGames and keeps its profile.
        if (id.Id != 0 && !excluded)
            auth->ProjectGames->Add(id);
        if (profile.Beta) {
            if (id.Id == 0)
                LogDebug(GlobalLogger, u"Super beta user");
            // An id that the list already matches is not added again.
            if (!auth->BetaGames->Matches(id))
                auth->BetaGames->Add(id);
        }
        if (profile.Dev) {
            if (id.Id == 0)
                LogDebug(GlobalLogger, u"Super dev user");
            if (!auth->DevGames->Matches(id))
                auth->DevGames->Add(id);
        }
        // The move hands over the profile's contents, so everything that reads it has to come
        // before this line.
        auth->ClientProfiles.push_back(std::move(profile));
    }
}

// Ends an Auth call in one of three ways: a continue address for the user to visit, a new session,
// or a failure sorted into a state. Success does not set the authorized state here; that is left
// to the end of the cookie chain.
void TTolvaClient::HandleAuth(TNOMNode* root, int32_t httpStatus, int32_t status, int32_t errorCode)
{
    // The clearing has to come before the answer is read, or it would wipe the new values. A
    // renewal inside an authorized session takes the narrower ClearSessionData.
    if (AuthState->State != tasAuthorized)
        AuthState->ClearAll();
    else
        AuthState->ClearSessionData();
    UnicodeString continueUrl;
    UnicodeString refreshToken;
    UnicodeString sessionKey;
    UnicodeString egsRefreshToken;
    int64_t refreshExpires = 0;
    int64_t expires = 0;
    int32_t countryId = 0;
    TOwned<TTolvaUserInfo> user;
    // With no document or another root, such as "Error", the local values stay empty and the codes
    // passed in decide the failure below.
    if (root && root->Name == u"Auth") {
        ReadMinVersionAndTimestamp(root);
        // From here on the codes say success, so an Auth answer that lacks a session or user can
        // only end as a new version or a network error, not as wrong credentials.
        status = errorCode = 0;
        ReadAuthStateValues(root);
        continueUrl = NodeAttr(root, u"ContinueUrl")->Value;
        refreshToken = NodeAttr(root, u"RefreshToken")->Value;
        refreshExpires = NodeAttr(root, u"RefreshExpires")->AsInteger();
        sessionKey = NodeAttr(root, u"SessionKey")->Value;
        expires = NodeAttr(root, u"Expires")->AsInteger();
        user = New<TTolvaUserInfo>(Config);
        user->ReadFromNode(root);
        countryId = NodeAttr(root, u"CountryId")->AsInteger();
        egsRefreshToken = NodeAttr(root, u"EGSRefreshToken")->Value;
    }
    // Takes precedence over a session key in the same answer: no token is stored and OnUserInfo is
    // not called.
    if (!continueUrl.empty()) {
        if (OnContinueUrl)
            OnContinueUrl(continueUrl);
        return;
    }
    // A session key alone is not enough; without a user name and a Uid the answer counts as
    // failed.
    if (!sessionKey.empty() && user && !user->Username.empty() && !user->Uid.empty()) {
        AuthState->SetSessionToken(StrToUtf8(sessionKey), expires);
        // For example, 60 is replaced by the default period, while 100 is kept.
        if (refreshExpires < kMinRefreshExpires)
            refreshExpires = kDefaultReauthPeriod;
        AuthState->SetReauthPeriod(refreshExpires);
        // Both events come after the token and the period are stored, so their handlers find the
        // new session in AuthState.
        if (!refreshToken.empty() && OnSessionToken)
            OnSessionToken(refreshToken);
        // The record is passed as a reference to its owner, so the handler can take it over;
        // otherwise it is freed on return.
        if (OnUserInfo)
            OnUserInfo(egsRefreshToken, countryId, user, root);
        return;
    }
    const UnicodeString codes = u"ErrorCode=" + IntToStr(errorCode) + u" Status=" + IntToStr(status);
    // Credentials are checked first, so an outdated build with a wrong login is told about the
    // login. A minimum version of 0 sets no limit; with 120, build 118 ends as a new version and
    // build 120 as a network error.
    if (IsWrongCredentials(status, errorCode)) {
        LogTolvaError(u"Auth WrongCredentials " + codes);
        AuthState->Reset(tasWrongCredentials, httpStatus, errorCode, status);
    } else if (MinVersion > 0 && Config->GetBuildId() < MinVersion) {
        LogTolvaError(u"Auth NewVersion " + codes + u" needVersion=" + IntToStr(MinVersion) +
                      u" workingVersion=" + IntToStr(Config->GetBuildId()));
        AuthState->Reset(tasNewVersion, httpStatus, errorCode, status);
    } else {
        LogTolvaError(u"Auth NetworkError " + codes);
        AuthState->Reset(tasNetworkError, httpStatus, errorCode, status);
    }
}
