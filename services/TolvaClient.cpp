/*
 * Sends the platform's XML requests and turns their answers into events. Each Request method
 * builds a node with NewRequest, fills in attributes and hands it to SendMethod, which posts it;
 * what the answer must be matched with, such as the game, travels as the call's user data.
 * OnReceive then routes an answer by method and login state to the JSON, cookie or XML handler.
 * HandleXml reduces an XML answer to a status and an error code and calls the method's event.
 * AuthState decides whether token, cookie and portal answers belong to a login in progress.
 */
#include "services/TolvaClient.h"

#include "base/debug/AddressLogText.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/Json.h"
#include "base/formats/XmlReader.h"
#include "base/formats/XmlWriter.h"
#include "base/io/Streams.h"
#include "base/system/MachineIdentity.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "net/curl/CurlAPI.h"
#include "net/curl/EasyCurl.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"

#include <array>

namespace {

// An unreadable answer is written to the log up to this many bytes.
constexpr size_t kMaxAnswerDump = 4096;

// Shorter values of an address's secret keys are not masked: every
// occurrence of a mask is, and one or two letters would blot out the log.
constexpr size_t kMinAddressSecret = 4;

// clang-format off
constexpr std::array<std::u16string_view, kTolvaMethodCount> kMethodRoots = {
    u"", u"Error", u"MCAndSSDC", u"AuthSDCS", u"BackSDCS", u"Login", u"PersList", u"Portal", u"SetPref",
    u"Auth", u"Queue", u"Shards", u"DownloadTicket", u"", u"CloudGameLogin", u"Login", u"CloudInfo",
    u"CloudRemotePlay", u"BecomeLive", u"AuthCode", u"RefreshToken", u"Login", u"SteamUnbind",
    u"SteamAppInfo", u"OstraSteamGamesGet", u"OstraSteamGamesUpdate", u"DropSession"};
// clang-format on

// The methods whose answers this client handles on the XML route.
bool IsRequestedXmlMethod(int32_t id)
{
    // An answer to a method not listed here still has its check log and Error data read by
    // HandleXml, but raises no method event.
    switch (id) {
    case tmiLogin:
    case tmiPersList:
    case tmiPortal:
    case tmiSetPref:
    case tmiAuth:
    case tmiShards:
    case tmiDownloadTicket:
    case tmiCloudGameLogin:
    case tmiCloudInfo:
        return true;
    default:
        return false;
    }
}

// Indexed by a bool: false gives "0", true gives "1".
const UnicodeString kBoolTexts[2] = {u"0", u"1"};

// -1 for an empty or non-numeric text.
int64_t NumberOrMinusOne(const UnicodeString& text)
{
    int64_t value;
    // The number is read only after a successful parse, as it has no value before: "120" gives
    // 120, an empty text -1.
    return TryStrToInt64(text, value) ? value : -1;
}

UnicodeString CurlResultText(int32_t result)
{
    // The curl function is reached through a pointer that may be null; the log then shows the bare
    // result number.
    if (!Curl::curl_easy_strerror)
        return IntToStr(result);
    return Utf8ToStr(Curl::curl_easy_strerror(static_cast<CURLcode>(result)));
}

} // namespace

// The root serves as the request's element name, the address's hint and the name expected of the
// answer. The table is indexed by method id, so its order must follow the ids. Roots are not
// unique, "Login" stands there more than once, so a method can't be found from its root.
UnicodeString TolvaMethodRoot(int32_t methodId)
{
    if (methodId < 0 || methodId >= kTolvaMethodCount)
        return {};
    return UnicodeString(kMethodRoots[static_cast<size_t>(methodId)]);
}

TTolvaClient::TTolvaClient(TBaseTolvaConfig* config, TRewriteUrls* rewriteUrls, TBaseAdClient* adClient)
    : Config(config), RewriteUrls(rewriteUrls), AdClient(adClient)
{
    // Puts an empty record in place, so UserInfo is filled from construction on.
    SetUserInfo(nullptr);
}

void TTolvaClient::AfterConstruction()
{
    TWebServiceClient::AfterConstruction();
    LastLoginRequests = New<TUnicodeStringList>();
    // Sorted before the first name goes in, because LastLoginRequestOf looks names up with Find.
    LastLoginRequests->SetSorted(true);
    // The state data only stores this pointer at construction and calls nothing on the client yet.
    AuthState = New<TTolvaAuthStateData>(this);
}

void TTolvaClient::BeforeDestruction()
{
    AuthState.reset();
    // The list holds its request records as plain pointers, so they are freed together with it.
    FreeStringListAndObjects(LastLoginRequests);
    UserInfo.reset();
    TWebServiceClient::BeforeDestruction();
}

// Takes ownership and destroys the record held before, so pointers to the old one end here. Null
// does not leave UserInfo empty but replaces it with a fresh record.
void TTolvaClient::SetUserInfo(TOwned<TTolvaUserInfo> userInfo)
{
    // When the caller passes the record already held, two owners point to one object. Releasing
    // the parameter leaves UserInfo as the only owner; otherwise the record would be deleted on
    // return while still in use.
    if (userInfo && userInfo.get() == UserInfo.get()) {
        (void)userInfo.release();
        LogDebug(GlobalLogger, u"Same user info", Utf8ToStr(ClassName()));
        return;
    }
    UserInfo = userInfo ? std::move(userInfo) : New<TTolvaUserInfo>(Config);
}

bool TTolvaClient::IsDownloadTicketInCall()
{
    return IsMethodInCall(MakeMethodKey(tmiDownloadTicket, 0), false, false);
}

UnicodeString TTolvaClient::GetMethodName(TMethodKey key)
{
    // A login call with sequence 0 is named "Login_0".
    return TolvaMethodRoot(MethodKeyId(key)) + u"_" + IntToStr(MethodKeySequence(key));
}

bool TTolvaClient::IsFailedResponse(TMethodKey key, TEasyCurl* easy)
{
    if (TWebServiceClient::IsFailedResponse(key, easy))
        return true;
    const int32_t id = MethodKeyId(key);
    // These cookie calls are expected to end in a redirect, so even a 200 counts as failed.
    return (id == tmiGetMCAndSSDC || id == tmiGetAuthSDCS || id == tmiGetBackSDCS) &&
           easy->GetResponseCode() != 302;
}

// ---- building requests ----

TOwned<TMethodNode> TTolvaClient::NewRequest(int32_t methodId, bool logInCall)
{
    // The sequence is always 0, so a method has one key and at most one call at a time. The caller
    // gets null while that call runs and must give up.
    const TMethodKey key = MakeMethodKey(methodId, 0);
    if (IsMethodInCall(key, logInCall, false))
        return nullptr;
    return New<TMethodNode>(TolvaMethodRoot(methodId), key);
}

void TTolvaClient::AddStage(TNOMNode* node)
{
    if (Config->WorkMode() != 0)
        node->AddAttr(u"Stage", u"1");
}

void TTolvaClient::AddMachineIds(TNOMNode* node)
{
    node->AddAttr(u"UserId", GetUserIdStr());
    node->AddAttr(u"UserId2", GetUserId2Str());
    node->AddAttr(u"DeviceId", GetDeviceIdStr());
}

void TTolvaClient::AddGameIds(TNOMNode* node, const TGameId& gameId)
{
    node->AddAttr(u"TypeId", IntToStr(gameId.TypeId));
    node->AddAttr(u"ProjectId", IntToStr(gameId.Id));
}

// Returns the game's record, adding one on first use. The list owns it until BeforeDestruction;
// callers must not delete it.
TTolvaClient::TLastLoginRequest* TTolvaClient::LastLoginRequestOf(const TGameId& gameId)
{
    const UnicodeString name = GameIdToStr(gameId);
    int32_t index;
    if (LastLoginRequests->Find(name, index))
        return static_cast<TLastLoginRequest*>(LastLoginRequests->GetObject(index));
    TOwned<TLastLoginRequest> request = New<TLastLoginRequest>();
    // Added before the release, so the record is still owned, and freed, should adding throw.
    LastLoginRequests->AddObject(name, request.get());
    return request.release();
}

// Posts the node as an XML document and returns the call's state, or null when it could not be
// prepared or started. The node is turned into text here and is not needed afterwards, so callers
// may let it go. The masks are the values to hide in the log and have to be passed by each caller.
TMethodState* TTolvaClient::SendMethod(TMethodNode* node, bool logCall, const TRawByteStringDynArray& masks,
                                       bool appendOA)
{
    UnicodeString url = Config->GetAuthDlUrl() + u"/tolva.php?hint=" + node->Name.Str();
    if (appendOA)
        url += u"&o=a";
    // Applied last, so the rules see the complete address with its hint and the optional "o"
    // parameter.
    if (RewriteUrls)
        url = RewriteUrls->Apply(url);
    TMethodState* state = GetMethodState(node->Key, true);
    TEasyCurl* easy = state->PrepareRequest(logCall, masks);
    if (!easy)
        return nullptr;
    easy->SetUrl(StrToUtf8(url));
    const RawByteString body = NOMToXMLString(node, XMLF_DECLARATION);
    easy->OwnUploadStream()->WriteBuffer(body.data(), static_cast<int32_t>(body.size()));
    easy->SetHeaders({Config->GetUserAgentHeader(false), "Content-Type: text/xml"});
    if (!state->StartRequest())
        return nullptr;
    // Reached only after a successful start, so a failed one is never marked as in call.
    state->MarkInCall();
    return state;
}

bool TTolvaClient::RequestGameLogin(const TGameId& gameId, int32_t shardId, bool dry,
                                    const UnicodeString& firstLink, const UnicodeString& vornLvid,
                                    const UnicodeString& language, const UnicodeString& regionData,
                                    bool appendOA)
{
    TOwned<TMethodNode> node = NewRequest(tmiLogin, true);
    if (!node)
        return false;
    // Stored only once it is clear that no login is in call, so a refused request leaves the
    // values of the running one alone. A send that fails later does not restore the earlier
    // values.
    TLastLoginRequest* last = LastLoginRequestOf(gameId);
    last->FirstLink = firstLink;
    last->VornLvid = vornLvid;
    last->RegionData = regionData;
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    AddStage(node.get());
    AddMachineIds(node.get());
    AddGameIds(node.get(), gameId);
    node->AddAttr(u"ShardId", IntToStr(shardId));
    node->AddAttr(u"Dry", kBoolTexts[dry]);
    node->AddAttr(u"Language", language);
    node->AddAttr(u"QwLang", UnicodeString(I18NLanguageCodes[static_cast<size_t>(CurrentI18NLanguage)]));
    node->AddAttr(u"TermsAware", u"1");
    node->AddAttr(u"FirstLink", last->FirstLink);
    node->AddAttr(u"VornLvid", last->VornLvid);
    node->AddAttr(u"RegionData", last->RegionData);
    TMethodState* state = SendMethod(node.get(), true, {SessionKeyUtf8()}, appendOA);
    if (!state)
        return false;
    // HandleXml takes the game it reports to OnGameLogin from here, not from the answer.
    state->SetUserData(New<TLastGame>(gameId));
    return true;
}

bool TTolvaClient::RequestPersList(const TGameId& gameId, int32_t shardId)
{
    TOwned<TMethodNode> node = NewRequest(tmiPersList, true);
    if (!node)
        return false;
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    AddStage(node.get());
    AddMachineIds(node.get());
    AddGameIds(node.get(), gameId);
    node->AddAttr(u"ShardId", IntToStr(shardId));
    TMethodState* state = SendMethod(node.get(), true, {SessionKeyUtf8()}, false);
    if (!state)
        return false;
    // Carries the game to OnPersList in the same way as for a login.
    state->SetUserData(New<TLastGame>(gameId));
    return true;
}

bool TTolvaClient::RequestShards(const TGameId& gameId, bool logInCall)
{
    TOwned<TMethodNode> node = NewRequest(tmiShards, logInCall);
    if (!node)
        return false;
    AddStage(node.get());
    AddGameIds(node.get(), gameId);
    // The request holds neither session key nor machine ids, so there is nothing to mask.
    TMethodState* state = SendMethod(node.get(), false, {}, false);
    if (!state)
        return false;
    state->SetUserData(New<TLastGame>(gameId));
    return true;
}

bool TTolvaClient::RequestSetPref(const TGameId& gameId, const UnicodeString& territory,
                                  const UnicodeString& lang)
{
    TOwned<TMethodNode> node = NewRequest(tmiSetPref, true);
    if (!node)
        return false;
    AddStage(node.get());
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    AddGameIds(node.get(), gameId);
    // A preference with the undefined value is left out of the request altogether, so territory
    // and language can be sent one without the other.
    if (territory != kUndefinedPrefValue)
        node->AddAttr(u"Territory", territory);
    if (lang != kUndefinedPrefValue)
        node->AddAttr(u"Lang", lang);
    // The session key is masked although the call's trace is not kept.
    return SendMethod(node.get(), false, {SessionKeyUtf8()}, false) != nullptr;
}

// Used both by the login and for opening pages. HandleXml tells the two apart by the login state
// at the time of the answer, not by anything sent here.
bool TTolvaClient::RequestPortal(const UnicodeString& url, bool confirm)
{
    TOwned<TMethodNode> node = NewRequest(tmiPortal, true);
    if (!node)
        return false;
    AddStage(node.get());
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    if (Config->SendsPortalConfirm())
        node->AddAttr(u"Confirm", kBoolTexts[confirm]);
    node->AddAttr(u"Url", url);
    // A page's address may hold a sign-in code: masked as the session key.
    TRawByteStringDynArray masks{SessionKeyUtf8()};
    // With the limit of 4, a value "abcd" is masked and "abc" is not.
    for (const UnicodeString& value : AddressSecretValues(url))
        if (value.size() >= kMinAddressSecret)
            masks.push_back(StrToUtf8(value));
    return SendMethod(node.get(), false, masks, false) != nullptr;
}

// Unlike the other requests it reports no result: a call already running or a failed start ends it
// silently, and no OnDownloadTicket follows from this request.
void TTolvaClient::RequestDownloadTicket(const UnicodeString& ticket)
{
    TOwned<TMethodNode> node = NewRequest(tmiDownloadTicket, true);
    if (!node)
        return;
    node->AddAttr(u"Ticket", ticket);
    AddStage(node.get());
    AddMachineIds(node.get());
    // The ticket itself is the value to hide; no session key is sent.
    SendMethod(node.get(), false, {StrToUtf8(ticket)}, false);
}

bool TTolvaClient::RequestCloudGameLogin(int64_t id, bool needAuthCode, int32_t isBeta,
                                         const UnicodeString& workMode, const UnicodeString& apiDomain,
                                         const TGameId& gameId, int32_t shardId,
                                         const UnicodeString& selectedPersId, const UnicodeString& firstLink,
                                         const UnicodeString& vornLvid)
{
    TOwned<TMethodNode> node = NewRequest(tmiCloudGameLogin, true);
    if (!node)
        return false;
    AddGameIds(node.get(), gameId);
    node->AddAttr(u"ShardId", IntToStr(shardId));
    node->AddAttr(u"SelectedPersId", selectedPersId);
    node->AddAttr(u"QwLang", UnicodeString(I18NLanguageCodes[static_cast<size_t>(CurrentI18NLanguage)]));
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    AddStage(node.get());
    AddMachineIds(node.get());
    node->AddAttr(u"Id", Int64ToStr(id));
    // Sent only when wanted; there is no "0" form of this attribute.
    if (needAuthCode)
        node->AddAttr(u"NeedAuthCode", u"1");
    node->AddAttr(u"IsBeta", IntToStr(isBeta));
    node->AddAttr(u"WorkMode", workMode);
    node->AddAttr(u"ApiDomain", apiDomain);
    node->AddAttr(u"FirstLink", firstLink);
    node->AddAttr(u"VornLvid", vornLvid);
    TMethodState* state = SendMethod(node.get(), true, {SessionKeyUtf8()}, false);
    if (!state)
        return false;
    // The id goes back to the caller through OnCloudGameLogin, which gets 0 when this data is not
    // there.
    state->SetUserData(New<TLastCloudGame>(id, workMode));
    return true;
}

bool TTolvaClient::RequestCloudInfo(int32_t isBeta, const UnicodeString& apiDomain)
{
    LogDebug(GlobalLogger, u"StartCloudInfo");
    TOwned<TMethodNode> node = NewRequest(tmiCloudInfo, true);
    if (!node)
        return false;
    AddStage(node.get());
    node->AddAttr(u"SessionKey", Utf8ToStr(SessionKeyUtf8()));
    node->AddAttr(u"IsBeta", IntToStr(isBeta));
    node->AddAttr(u"ApiDomain", apiDomain);
    return SendMethod(node.get(), false, {SessionKeyUtf8()}, false) != nullptr;
}

// ---- answers ----

void TTolvaClient::OnReceive(TMethodKey key, TEasyCurl* easy, TObject* userData)
{
    const int32_t httpStatus = GetResponseCode(easy);
    const int32_t id = MethodKeyId(key);
    // Read once, so both routing checks below see the same state.
    const int32_t state = AuthState->State;
    // A token answer that arrives in another state, for instance after a Reset to tasNone, is not
    // handled as JSON. It falls through to HandleXml, which has no event for these methods, so it
    // can't change the login.
    if ((id == tmiAuthCode || id == tmiRefreshToken) &&
        (state == tasRequestSent || state == tasAuthorized || state == tasAuthCodeSent)) {
        TOwned<TJSONObject> json = JSONParse(BodyText(easy));
        HandleJson(id, json.get(), httpStatus);
        return;
    }
    // Outside the cookie step these answers also go to HandleXml, which raises no event for them.
    if ((id == tmiGetMCAndSSDC || id == tmiGetAuthSDCS || id == tmiGetBackSDCS) && state == tasCookieSync) {
        HandleCookie(id, easy, httpStatus);
        return;
    }
    HandleXml(id, easy, userData, httpStatus);
}

// Status and errorCode tell the events how the call went. Both are 0 when the root is the method's
// own, both stay -1 when nothing could be parsed or the root is some other element, and for an
// Error root they hold its values. Events are raised in each of these cases, so handlers must
// check the status before using the data.
void TTolvaClient::HandleXml(int32_t methodId, TEasyCurl* easy, TObject* userData, int32_t httpStatus)
{
    UnicodeString errorText;
    TOwned<TNOMNode> root;
    if (TStream* body = easy->BodyStream()) {
        // Parse from the first byte, wherever the stream's position was left.
        body->SetPosition(0);
        root = LoadNOMFromStream(body, errorText);
    }
    // An unreadable answer is logged but does not end the method: the code goes on with a null doc
    // so that the caller still hears of the failure.
    if (!root) {
        TRawByteStringDynArray masks;
        // The same masks hide secret values in both the address and the dumped body.
        CollectAnswerMasks(easy, masks);
        LogError(GlobalLogger, u"Tolva: " + UnicodeString(u" ") + u"OnReceive: " +
                                   GetMethodName(MakeMethodKey(methodId, 0)) + u" responseCode=" +
                                   IntToStr(httpStatus) + u" " + CurlResultText(easy->Result()) + u" " +
                                   AddressLogText(Utf8ToStr(MaskValues(easy->GetUrl(), masks))));
        const RawByteString body = BodyText(easy);
        if (!body.empty())
            LogRaw(GlobalLogger, DumpText(body, masks, kMaxAnswerDump) + "\r\n");
    }
    TNOMNode* doc = root.get();
    int32_t status = -1;
    int32_t errorCode = -1;
    if (doc) {
        // Read from whichever root came, before the method is checked, so an Error answer can
        // carry the query too.
        const UnicodeString checkLog = NodeAttrText(doc, u"CL");
        if (!checkLog.empty() && OnCheckLogQuery)
            OnCheckLogQuery(checkLog);
        if (doc->Name == u"Error") {
            ReadMinVersionAndTimestamp(doc);
            status = NodeAttr(doc, u"Status")->AsInteger();
            errorCode = NodeAttr(doc, u"ErrorCode")->AsInteger();
            // Keeps 0 free for success: an Error with Status 0 and ErrorCode 7 is reported as -2
            // and 7.
            if (status == 0)
                status = -2;
            if (errorCode == 0)
                errorCode = -2;
        }
    }
    // Ids up to the cookie calls have no XML answer to handle. A cookie answer lands here when the
    // login has left tasCookieSync in the meantime.
    if (methodId >= tmiNone && methodId <= tmiGetBackSDCS) {
        LogError(GlobalLogger, u"Wrong method state " + TolvaMethodRoot(methodId));
        return;
    }
    if (!IsRequestedXmlMethod(methodId))
        return;
    const bool own = doc && doc->Name == TolvaMethodRoot(methodId);
    if (own)
        status = errorCode = 0;
    // The type is checked before the cast, since user data may be null or a TLastCloudGame; the
    // game is then an empty id.
    const TGameId gameId =
        userData && userData->Is<TLastGame>() ? static_cast<TLastGame*>(userData)->GameId : TGameId{};
    switch (methodId) {
    case tmiLogin: {
        TAutoAuthData data;
        InitAutoAuthData(data);
        if (doc) {
            // Code counts only under the method's own root, while the account and the other login
            // data are read from an Error answer too.
            if (own)
                data.LoginKey = NodeAttr(doc, u"Code")->Value;
            data.GameAccount = NodeAttr(doc, u"GameAccount")->Value;
            data.PersId = NodeAttr(doc, u"PersId")->Value;
            ReadAutoAuthData(data, doc);
            // Key fills in only while LoginKey is still empty. This also holds for an Error root,
            // so a non-empty LoginKey does not mean success; the status does.
            if (data.LoginKey.empty())
                data.LoginKey = NodeAttr(doc, u"Key")->Value;
        }
        if (OnGameLogin)
            OnGameLogin(status, errorCode, gameId, data, httpStatus);
        break;
    }
    case tmiPersList: {
        TPersInfoDynArray pers;
        UnicodeString persId;
        UnicodeString gameAccount;
        if (own) {
            gameAccount = NodeAttr(doc, u"GameAccount")->Value;
            persId = NodeAttr(doc, u"PersId")->Value;
            // Every child becomes one entry, whatever its element name, in the answer's order.
            // Without the method's own root the list stays empty.
            for (TNOMNode* child : doc->Children)
                pers.push_back({NodeAttr(child, u"Id")->Value, NodeAttr(child, u"Title")->Value});
        }
        if (OnPersList)
            OnPersList(status, errorCode, gameId, persId, gameAccount, pers);
        break;
    }
    case tmiPortal: {
        UnicodeString url;
        UnicodeString redirectUrl;
        TCookieData actCookie;
        if (own) {
            url = NodeAttr(doc, u"Url")->Value;
            redirectUrl = NodeAttr(doc, u"RedirectUrl")->Value;
            ParseSetCookie(actCookie, StrToUtf8(NodeAttr(doc, u"ActCookie")->Value));
        }
        // While the login waits for its answer, the portal answer belongs to it and OnPortal is
        // not called. The state is read here at the moment of handling; in any other state the
        // cookie is dropped and the page's handler gets the two addresses.
        if (AuthState->State == tasRequestSent)
            HandlePortalLogin(doc, httpStatus, status, errorCode, redirectUrl, actCookie);
        else if (OnPortal)
            OnPortal(status, errorCode, url, redirectUrl);
        break;
    }
    case tmiSetPref:
        if (OnSetPref)
            OnSetPref(status, errorCode);
        break;
    case tmiAuth:
        // Called without a document as well, so that the login learns of a failed call.
        HandleAuth(doc, httpStatus, status, errorCode);
        break;
    case tmiShards:
        if (OnShards)
            OnShards(status, errorCode, gameId, doc);
        break;
    case tmiDownloadTicket: {
        TDownloadTicketAnswer answer;
        if (own) {
            // Fields and names are paired by position, so an entry added to one array needs its
            // partner at the same place in the other.
            UnicodeString* fields[] = {
                &answer.FileName, &answer.FirstLink,  &answer.FirstLinkExt, &answer.VID, &answer.AmcLang,
                &answer.AdId,     &answer.FBC,        &answer.FBP,          &answer.GA,  &answer.Cookiesync,
                &answer.VornLvid, &answer.VornLvidTS, &answer.DownloadId};
            const char16_t* names[] = {u"FileName", u"FirstLink",  u"FirstLinkExt", u"VID", u"AmcLang",
                                       u"AdId",     u"FBC",        u"FBP",          u"GA",  u"Cookiesync",
                                       u"VornLvid", u"VornLvidTS", u"DownloadId"};
            for (size_t i = 0; i < std::size(names); ++i)
                *fields[i] = NodeAttr(doc, names[i])->Value;
        }
        if (OnDownloadTicket)
            OnDownloadTicket(doc != nullptr || httpStatus > 0, answer);
        break;
    }
    case tmiCloudGameLogin: {
        UnicodeString command;
        TReasonData reason;
        // Command and reason exclude each other: a command comes from the method's own root, a
        // reason from any other document.
        if (own)
            command = NodeAttr(doc, u"Command")->Value;
        else if (doc)
            ReadReasonData(reason, doc, {}, u"Reason");
        const int64_t cloudId =
            userData && userData->Is<TLastCloudGame>() ? static_cast<TLastCloudGame*>(userData)->Id : 0;
        if (OnCloudGameLogin)
            OnCloudGameLogin(status, errorCode, cloudId, command, reason);
        break;
    }
    case tmiCloudInfo: {
        // Stay empty unless the root is the method's own, so the last three are then reported as
        // -1.
        UnicodeString texts[7];
        if (own) {
            const char16_t* names[] = {u"Error",           u"Slug",           u"FamilyName", u"PlanName",
                                       u"IncludedMinutes", u"MinutesBalance", u"FinishesAt"};
            for (size_t i = 0; i < std::size(names); ++i)
                texts[i] = NodeAttr(doc, names[i])->Value;
        }
        // An answer with another root is logged at every level, a proper one only in debug mode.
        if (doc && (!own || (GlobalLogger && GlobalLogger.load()->Debug()))) {
            TRawByteStringDynArray masks;
            CollectAnswerMasks(easy, masks);
            LogMessage(GlobalLogger, u"tmiCloudInfo " + doc->Name.Str() + u": " +
                                         Utf8ToStr(MaskValues(NOMToXMLString(doc, 0), masks)));
        }
        if (!doc)
            LogError(GlobalLogger, TolvaMethodRoot(methodId) + u" failed, " + IntToStr(httpStatus));
        if (OnCloudInfo)
            OnCloudInfo(doc && httpStatus / 100 == 2, texts[0], texts[1], texts[2], texts[3],
                        NumberOrMinusOne(texts[4]), NumberOrMinusOne(texts[5]), NumberOrMinusOne(texts[6]));
        break;
    }
    default:
        break;
    }
}
