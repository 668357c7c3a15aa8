// TGame and TShowcaseGame.
//
// ContinueAfterLogin (kind, answer): the pending request ends (an action of
// 0 counts as local play). Local play raises "Unimplemented". Cloud play by
// kind: lakSuccess opens the character choice (GameUiHooks'
// OpenPersSelectForm) for a game with kServerFlagPersChoice, else the cloud
// launch page; lakRegistration the registration form; lakNoAction nothing;
// lakTerms the terms form with the answer's login key as client id; any
// other kind ShowLoginError, and when that declines an OK box with texts 186
// and 188.
#include "games/ShowcaseGame.h"
#include "games/Login.h"
#include "services/PortalClient.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/NodeModel.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/UrlUtil.h"
#include "base/time/ProcessClock.h"
#include "bridges/StatUtil.h"
#include "games/BigGameScheme.h"
#include "games/GameLogin.h"
#include "games/GameServices.h"
#include "games/GameUiHooks.h"
#include "games/GamesController.h"
#include "net/cache/HttpFileCache.h"
#include "net/http/QueryParams.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/PlatformSettings.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/dialogs/MessageForms.h"

namespace {

constexpr const char16_t* kClassName = u"TShowcaseGame";
// The character selection key of every login.
constexpr const char16_t* kAnyLogin = u"*";
// Bound of the loop in GetGenresText, which needs this many consecutive texts starting at
// iGenreOther.
constexpr int32_t kGenreCount = 40;
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpForbidden = 403;
constexpr int32_t kHttpNotFound = 404;

[[noreturn]] void RaiseUnimplemented()
{
    throw Exception(u"Unimplemented");
}

bool HasUrlParam(const UnicodeString& url, std::u16string_view name)
{
    return FindUrlParam(url, name) != 0;
}

} // namespace

TOwned<TCacheFileDesc> TGameDescriptionCacheFileDesc::Make(TFileCache* owner)
{
    // The typed owner lets go of the object and the base-class owner takes it over, so there is
    // one owner at a time.
    return TOwned<TCacheFileDesc>(New<TGameDescriptionCacheFileDesc>(owner).release());
}

// ---- TGame: answers of the model ----

TStrictImageFileCache* TGame::GetImageCache()
{
    return GameImageCache();
}

UnicodeString TGame::GetLastShardsFileName()
{
    if (!IsCloudPlayable())
        return {};
    return TConfig::GetCacheDir() + u"Cloud/" + GameIdToStr(GetGameKey()) + u"/-drosk-/shards.xml";
}

TTolvaClient* TGame::Client() const
{
    return GameTolvaClient();
}

TTolvaAuthStateData* TGame::GetAuthStateData()
{
    // Null without a client, so callers check the result before reading the state.
    TTolvaClient* client = Client();
    return client ? client->AuthState.get() : nullptr;
}

UnicodeString TGame::CurrentUid() const
{
    TTolvaClient* client = Client();
    // An empty id stands for "nobody signed in"; the stored character lists and the description's
    // user checks compare against this value.
    return client && client->UserInfo ? client->UserInfo->Uid : UnicodeString();
}

bool TGame::IsCloudGamingSupported()
{
    return GlobalConfig && GlobalConfig->IsCloudGamingSupported();
}

TBaseAdClient* TGame::GetAdClient()
{
    return GlobalConfig ? GlobalConfig->AdClient() : nullptr;
}

TGameState TGame::GetGameState()
{
    return IsStoreProduct() ? gsUndefined : gsNotInstalled;
}

// ---- characters ----

UnicodeString TGame::GetSelectedPersId()
{
    return GlobalConfig->GamePersIds()->GetSelectedPers(GetGameKey(), kAnyLogin);
}

UnicodeString TGame::GetSelectedPersTitle()
{
    // The id and the list are stored separately, so the selected id may be absent from the current
    // user's list; the title is then empty.
    const UnicodeString id = GetSelectedPersId();
    for (const TPersInfo& pers : GetPersList())
        if (pers.Id == id)
            return pers.Title;
    return {};
}

void TGame::SetSelectedPersId(const UnicodeString& id)
{
    GlobalConfig->GamePersIds()->SetSelectedPers(GetGameKey(), kAnyLogin, id);
}

void TGame::RequestPersList()
{
    if (TTolvaClient* client = Client())
        client->RequestPersList(GetGameKey(), GetSelectedShardIdOrZero());
}

bool TGame::IsPersListFresh()
{
    const int64_t stored = GlobalConfig->GetGamePlayTime(GetGameKey(), CurrentUid());
    // A stored time of 0 means no list was stored. A list stored at 10000 is fresh at 13599 and no
    // longer at 13600.
    return stored != 0 && ProcessClockUnix() - stored < kPersListFreshPeriod;
}

TPersInfoDynArray TGame::GetPersList()
{
    const UnicodeString uid = CurrentUid();
    // The list in memory belongs to persListUid_ and is read from the configuration again only
    // when the user differs. SetPersList updates both, so its list is returned without a reload.
    if (uid != persListUid_) {
        persList_ = GlobalConfig->GetGamePersList(GetGameKey(), uid);
        persListUid_ = uid;
    }
    return persList_;
}

// ---- game login and play ----

void TGame::RequestGameLogin(int32_t action)
{
    TTolvaClient* client = Client();
    if (!client)
        return;
    TBaseAdClient* ads = GetAdClient();
    // The pending action and its time are recorded only when the client reports a started call; a
    // declined call leaves an earlier pending request as it was.
    if (client->RequestGameLogin(GetGameKey(), GetSelectedShardIdOrZero(), action == laPlay,
                                 GetAttributionQuery(), ads ? ads->VornLvid() : UnicodeString(),
                                 GetSelectedLanguage(), PingResults(), IsSolvaneCopyrighter())) {
        PendingLoginAction = action;
        PendingLoginTime = ProcessClockMs();
    }
}

void TGame::ContinueAfterLogin(int32_t kind, const TAutoAuthData& answer)
{
    // Cleared ahead of the branches, so the request no longer counts as pending even when local
    // play raises the exception below.
    PendingLoginTime = 0;
    const int32_t action = PendingLoginAction == laNone ? laLocalPlay : PendingLoginAction;
    if (action == laLocalPlay)
        RaiseUnimplemented();
    // Answers to requests made for something other than playing open no window.
    if (action != laPlay)
        return;
    switch (kind) {
    case lakSuccess:
        if ((ServerFlags() & kServerFlagPersChoice) != 0)
            OpenPersSelectForm(this, true, answer);
        else
            OpenCloudLaunchPage();
        return;
    case lakRegistration:
        OpenRegistrationForm();
        return;
    case lakNoAction:
        return;
    case lakTerms:
        ShowTermsForm(action, answer.LoginKey);
        return;
    default:
        if (!ShowLoginError(kind, answer, false))
            ShowOkForm(GetI18NString(iAuthError), GetI18NString(iAuthServiceUnavailable), UnicodeString(),
                       nullptr, nullptr, false);
    }
}

void TGame::PlayInCloud(int32_t source)
{
    // The base behaviour comes first and does not depend on the statistics: without a sender only
    // the tracking pixel is left out.
    TBaseGame::PlayInCloud(source);
    TQWStatRootSender* sender = GameStatSender();
    if (!sender)
        return;
    const UnicodeString url = u"https://" + UnicodeString(kClickTrackingHost) + kClickTrackingPath +
                              u"?_zmarg_sub=" + GameIdToUnderscoreStr(GetGameKey()) + u"&context=" +
                              IntToStr(source);
    sender->SendPic(url);
}

void TGame::OpenCloudLaunchPage()
{
    UnicodeString url =
        SetUrlParam(GlobalConfig->GetCloudLaunchUrl(), u"game_id", GameIdToStr(GetGameKey()), true);
    if (IsStoreProduct()) {
        const TMarketState state = GetMarketState();
        // These three market states count as purchased; in every other state a store product sends
        // "0". Games that are not store products get no such parameter.
        const bool purchased = state == msPreload || state == msReady || state == msPrelaunch;
        url = SetUrlParam(url, u"is_purchased", purchased ? u"1" : u"0", true);
    }
    // Decorated last, when the URL already carries all its own parameters.
    NavigateMainPage(DecorateUrl(url));
}

void TGame::OpenWebForm(const UnicodeString& url, const UnicodeString& caption, bool delayed, bool registered,
                        bool modal)
{
    ShowGameWebForm(this, url, caption, delayed, registered, modal);
}

void TGame::LoginAndPlay(bool inCloud)
{
    if (!inCloud)
        RaiseUnimplemented();
    // This only starts the login. The launch page or character choice follows in
    // ContinueAfterLogin, once the answer arrives with laPlay still recorded as the pending
    // action.
    RequestGameLogin(laPlay);
}

void TGame::StartCloudPlay(bool inCloud)
{
    if (!inCloud)
        RaiseUnimplemented();
    // Unlike LoginAndPlay, this asks for no game login and goes straight to the page.
    OpenCloudLaunchPage();
}

void TGame::SendStatEvent(int32_t eventId, uint64_t tag1, uint64_t tag2, uint64_t tag3, uint64_t tag4,
                          uint64_t tag5, const UnicodeString& text)
{
    // The game's own event goes out first and unconditionally; the checks below concern only the
    // parent's copy.
    SendGameStatEvent(eventId, GetGameKey(), tag1, tag2, tag3, tag4, tag5, text);
    // A game of kind flag 7 also counts for its parent in the tracker.
    TLogin* login = LoginController();
    if (!IsKindFlag7() || !login || !login->PortalClient)
        return;
    // The tracker takes 32-bit tags, so the parent's copy keeps the low half of each: 0x100000002
    // arrives as 2. Without a known parent nothing is queued.
    if (TBaseGame* parent = GetParentGame())
        login->PortalClient->QueueStatEvent(eventId, parent->GetGameKey(), static_cast<uint32_t>(tag1),
                                            static_cast<uint32_t>(tag2), static_cast<uint32_t>(tag3),
                                            static_cast<uint32_t>(tag4), static_cast<uint32_t>(tag5), text,
                                            true);
}

// ---- stored choices ----

int32_t TGame::GetStoredShardId()
{
    return GlobalConfig->GameShards()->GetShard(GetGameKey());
}

void TGame::SetStoredShardId(int32_t id)
{
    GlobalConfig->GameShards()->SetShard(GetGameKey(), id);
}

bool TGame::RequestShards()
{
    TTolvaClient* client = Client();
    // False covers both a missing client and a request the client did not start.
    return client && client->RequestShards(GetGameKey(), false);
}

UnicodeString TGame::GetStoredRegion()
{
    return GlobalConfig->GameRegion()->GetRegion(GetGameKey());
}

void TGame::SetStoredRegion(const UnicodeString& id)
{
    GlobalConfig->GameRegion()->SetRegion(GetGameKey(), id);
}

void TGame::RequestSetPref(const UnicodeString& territory, const UnicodeString& language)
{
    if (TTolvaClient* client = Client())
        client->RequestSetPref(GetGameKey(), territory, language);
}

UnicodeString TGame::GetStoredLanguage()
{
    return GlobalConfig->GameLanguages()->GetLanguage(GetGameKey());
}

void TGame::SetStoredLanguage(const UnicodeString& id)
{
    GlobalConfig->GameLanguages()->SetLanguage(GetGameKey(), id);
}

bool TGame::IsCloudDisabled()
{
    return GlobalConfig->GameSettings()->GetCloudDisabled(GetGameKey());
}

TBaseGame* TGame::GetParentGame()
{
    TGamesController* games = GamesController();
    // Null without a games controller, so callers such as SendStatEvent test the result.
    return games ? games->GetGame(Parent()) : nullptr;
}

TBaseGame* TGame::GetDemoGame()
{
    TGamesController* games = GamesController();
    return games ? games->GetGame(Demo()) : nullptr;
}

// ---- own operations ----

UnicodeString TGame::GetGamePageUrlWithId()
{
    const UnicodeString cbt = GetCbtRegistrationUrl();
    if (!cbt.empty())
        return cbt;
    const UnicodeString page = GetGamePageUrl();
    // An empty page URL is handed back empty, which GetNavigateUrl relies on to choose the default
    // page. A URL that already has an "id" keeps it and gets no second one.
    if (page.empty() || HasUrlParam(page, u"id"))
        return page;
    return AppendUrlParam(page, u"id", GameIdToStr(GetGameKey()));
}

UnicodeString TGame::GetNavigateUrl()
{
    // GetGamePageUrlWithId would return this URL too, but it has to leave here, before "mcid" and
    // the decoration are added to it.
    const UnicodeString cbt = GetCbtRegistrationUrl();
    if (!cbt.empty())
        return cbt;
    UnicodeString url = GetGamePageUrlWithId();
    if (url.empty()) {
        TGamesController* games = GamesController();
        // The default page is shared by games, so the id is what tells it which one to show.
        url = AppendUrlParam(games ? games->GetDefaultGamePageUrl() : UnicodeString(), u"id",
                             GameIdToStr(GetGameKey()));
    }
    return DecorateUrl(SetUrlParam(url, u"mcid", CurrentUid(), true));
}

void TGame::ShowTermsForm(int32_t action, const UnicodeString& reason)
{
    ShowGameTermsForm(Application ? Application->MainForm() : nullptr, this, reason, action);
}

void TGame::OpenRegistrationForm()
{
    // The registration URL is only tested here and not passed on: the form is opened with an empty
    // URL and caption. For other kinds, or without that URL, nothing opens.
    if (RegistrationKind() == 1 && !GetRegisterWebFormUrl().empty())
        OpenWebForm(UnicodeString(), UnicodeString(), true, false, false);
}

// ---- TShowcaseGame: the description ----

void TShowcaseGame::Log(int32_t level, const UnicodeString& text)
{
    // The logger is read once, so the whole call works with the same one. Levels other than error
    // and debug are written as plain messages.
    TBaseDebug* log = GlobalLogger.load();
    if (level == ltError)
        LogError(log, text, kClassName);
    else if (level == ltDebug)
        LogDebug(log, text, kClassName);
    else
        LogMessage(log, text, kClassName);
}

void TShowcaseGame::RequestSelfDescription()
{
    // The flag guards against a nested call while this one is at work. It does not mean that an
    // answer is awaited; IsDescriptionPending works that out from requestTime_ and answerTime_.
    if (requestInProgress_)
        return;
    THttpFileCache* cache = GameDescriptionCache();
    if (!cache)
        return;
    requestInProgress_ = true;
    // The clock is refreshed first so that requestTime_ is the time of this request. A value other
    // than 0 is also what marks the description as asked for.
    UpdateProcessClock();
    requestTime_ = ProcessClockMs();
    THttpFileCacheRequest request;
    InitHttpFileCacheRequest(request);
    request.Url = GetGameMetaXmlUrl(GetGameKey());
    request.RefreshPeriod = kDescriptionRefreshPeriod;
    TTolvaAuthStateData* auth = GetAuthStateData();
    if (auth && auth->State == tasAuthorized) {
        // Client() cannot be null here, because the login state tested above was obtained through
        // it.
        Client()->AddAuthHeaders(request.Headers, false, false);
        request.LocalTag = CurrentUid();
        // For a user not asked for before, the previous answer no longer counts and the
        // description is pending again. A repeated request for the same user keeps answerTime_, so
        // a refresh does not look like a first load.
        if (request.LocalTag != requestUid_) {
            requestUid_ = request.LocalTag;
            answerTime_ = 0;
        }
    } else
        requestUid_.clear();
    // A cached item is tried only while no cache time has been applied. It must follow the reset
    // above, since applying the item sets answerTime_, and it precedes the request so that a
    // stored description can be used at once.
    if (loadedCacheTime_ == 0)
        ApplyCachedDescription(cache, request.Url, request.LocalTag);
    request.Headers.push_back("User-Agent: " + GlobalConfig->GetDownloaderUserAgent(0));
    request.Headers.push_back(GlobalConfig->GetDownloaderHeader());
    TCacheFileDesc* item = cache->Request(request);
    // The id is not kept in the cache's index, so it is set again on each request. The cast gives
    // null for a null item or one of another class, and the id is then skipped.
    if (auto* described = dynamic_cast<TGameDescriptionCacheFileDesc*>(item))
        described->GameId = GetGameKey();
    requestInProgress_ = false;
}

void TShowcaseGame::ApplyCachedDescription(THttpFileCache* cache, const UnicodeString& url,
                                           const UnicodeString& tag)
{
    try {
        TCacheFileDesc* item = cache->GetFileDesc(url, false);
        // An item without a tag suits everyone, a tagged one only its own user. With nobody signed
        // in the tag is empty, so only untagged items pass.
        if (!item || !item->IsValid(true) || !(item->LocalTag.empty() || item->LocalTag == tag))
            return;
        LoadDescriptionFromCache(item);
        // An untagged item may have been applied for a signed-in user "42". Its description is
        // used, but loadedUid_ is empty and differs from "42", so the user's own answer still
        // counts as pending.
        if (CurrentUid() != loadedUid_)
            answerTime_ = 0;
    } catch (...) {
        // A cached item that cannot be applied is only logged, and RequestSelfDescription goes on
        // to ask the cache for a new one.
        LogException(GlobalLogger.load(), std::current_exception(), u"RequestSelfDescription");
    }
}

void TShowcaseGame::LoadDescriptionFromCache(TCacheFileDesc* item)
{
    // Another user's download in the same second is another description.
    if (item->CacheTime != 0 && item->CacheTime == loadedCacheTime_ && item->LocalTag == loadedUid_)
        return;
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    // A failed load must not leave part of a file behind for the parser, so the stream is emptied.
    if (!item->LoadToStream(stream.get()))
        stream->Clear();
    // Loading moves the position, and reading has to start at the first byte.
    stream->SetPosition(0);
    // The cache keeps 0 for a whole body (a 200 answer or a 304 of one).
    ReloadFromXml(stream.get(), item->ErrorCode == 0 ? kHttpOk : item->ErrorCode, item->CacheTime);
    // Set whatever the outcome, a 403 included. RequestDescriptionIfNeeded relies on this to avoid
    // asking again for a user who has already had an answer.
    loadedUid_ = item->LocalTag;
}

void TShowcaseGame::ReloadFromXml(TStream* stream, int32_t httpCode, int64_t cacheTime)
{
    TGamesController* games = GamesController();
    // Recorded before the document is examined, so an item that is refused or cannot be parsed is
    // not processed again under the same time and user.
    loadedCacheTime_ = cacheTime;
    // Counted for every outcome, errors included, because the times and marks of the game may
    // change too. A loaded description is counted once more below, after its data is in place.
    if (games)
        games->BumpChangeCounter();
    if (httpCode == kHttpForbidden) {
        // A refusal is an answer as well: with the time set, the description stops being pending.
        answerTime_ = ProcessClockMs();
        Log(ltMessage, u"ReloadFromXml NeedRequestOnUserAuthorized " + GameIdToStr(GetGameKey()));
        // The class never takes this mark back. Repeated requests are held off by the user
        // comparison in RequestDescriptionIfNeeded.
        needRequestOnUserAuthorized_ = true;
        return;
    }
    if (httpCode == kHttpNotFound) {
        // Not found ends the waiting like a refusal, but sets no mark, so a change of user alone
        // does not trigger another request through RequestDescriptionIfNeeded.
        answerTime_ = ProcessClockMs();
        return;
    }
    UnicodeString error;
    const std::span<const TNOMNodeClassMap> map = GameRootMap();
    TOwned<TNOMNode> root = LoadNOMFromStream(stream, error, map.data(), static_cast<int32_t>(map.size()), 0);
    // On a parse error, as with a wrong root below, the method leaves before answerTime_ is set,
    // so a description that was pending stays pending.
    if (!root) {
        Log(ltError, u"HttpCode=" + IntToStr(httpCode) + u" " + error);
        return;
    }
    auto* game = dynamic_cast<TXML_Game*>(root.get());
    if (!game) {
        Log(ltError, u"Invalid xml biggame tag");
        return;
    }
    // Set before the items are counted, because a valid document without items also answers the
    // request.
    answerTime_ = ProcessClockMs();
    if (game->GameItemCount() > 0) {
        // Only the first item is applied; further ones are ignored.
        LoadFromDescription(game->GameItem(0));
        if (games)
            games->BumpChangeCounter();
        return;
    }
    Log(ltDebug, u"Empty game-xml received, " + GameIdToStr(GetGameKey()) + u" is not available for me");
    needRequestOnUserAuthorized_ = true;
}

void TShowcaseGame::RequestDescriptionIfNeeded()
{
    TTolvaAuthStateData* auth = GetAuthStateData();
    if (!needRequestOnUserAuthorized_ || !auth || auth->State != tasAuthorized)
        return;
    const UnicodeString uid = CurrentUid();
    // Say a 403 came for user "7", so loadedUid_ is "7": "7" does not ask again, but "9" does.
    // That request sets requestUid_ to "9", which stops further ones while the answer is on its
    // way.
    if (uid != loadedUid_ && uid != requestUid_)
        RequestSelfDescription();
}

bool TShowcaseGame::IsDescriptionPending()
{
    // A function rather than a stored value, because the request below can change both times and
    // the result must be worked out again. A description never asked for is not pending.
    const auto pending = [this] { return answerTime_ == 0 && requestTime_ != 0; };
    if (!pending() && needRequestOnUserAuthorized_)
        RequestDescriptionIfNeeded();
    return pending();
}

UnicodeString TShowcaseGame::GetGenresText()
{
    UnicodeString text;
    // Going through the ordinals in order gives the same text whatever order the game lists its
    // genres in. A game without genres gives an empty text.
    for (int32_t genre = 0; genre < kGenreCount; ++genre)
        if (HasGenre(genre))
            text = ConcatNonEmpty(text, GetI18NString(static_cast<TI18N>(iGenreOther + genre)), u", ");
    return text;
}

void TShowcaseGame::SetPersList(const TPersInfoDynArray& list)
{
    persList_ = list;
    // List and user id change together; otherwise GetPersList would take the list for another
    // user's and reload it. The same id is then the key for storing it.
    persListUid_ = CurrentUid();
    GlobalConfig->SetGamePersList(GetGameKey(), persListUid_, list);
}

void TShowcaseGame::SetCloudDisabled(bool value)
{
    GlobalConfig->GameSettings()->SetCloudDisabled(GetGameKey(), value);
}
