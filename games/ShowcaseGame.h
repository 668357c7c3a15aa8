// The launcher's games (module ShowcaseGame): TGame answers the game
// model's abstract operations from the configuration ([GameShards],
// [GameRegion], [GameLanguages], [GameSettings] and [GamePersIds] of
// main.ini), the platform's XML RPC client and its login state, and acts
// through the application's services (games/GameServices.h) and the game's
// UI hooks (games/GameUiHooks.h). TShowcaseGame, the only concrete game,
// fetches its description through the "GameDescription" cache, per
// logged-in user (the user id is the cache item's LocalTag).
//
// Playing means cloud play: local play and a game login for action 1 raise
// Exception "Unimplemented".
//
// Descriptions: RequestSelfDescription asks the cache (refresh 3600 s) with
// the login headers while the login state is 4 and applies a valid cached
// item of the same user (or of nobody) when none is applied yet; the cache's
// listener hands every changed item to LoadDescriptionFromCache, which
// applies a cache time once. A 403 answer, or a "Game" document without
// item, marks the game so that IsDescriptionPending asks again once another
// user is authorized. Log lines start with "TShowcaseGame".
//
// "Now" is the process clock. Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "games/BaseGamesUtil.h"
#include "net/cache/FileCache.h"
#include "services/PersInfo.h"

#include <cstdint>

class THttpFileCache;
class TStream;
class TTolvaClient;

// The item class of the "GameDescription" cache: a cache item that also
// holds the game whose description it is. The game id is not written to
// the index.
class TGameDescriptionCacheFileDesc : public TCacheFileDesc
{
    QS_CLASS(TGameDescriptionCacheFileDesc, TCacheFileDesc)

    using TCacheFileDesc::TCacheFileDesc;
    // The cache's item factory.
    static TOwned<TCacheFileDesc> Make(TFileCache* owner);

    TGameId GameId;
};

// The click-tracking pixel's path and the refresh period of descriptions.
inline constexpr const char16_t* kClickTrackingPath = u"/r/adid/3218563_1/pid/104213/f/3/";
inline constexpr int64_t kDescriptionRefreshPeriod = 3600;
// A stored character list is fresh this many seconds.
inline constexpr int64_t kPersListFreshPeriod = 3600;
// Flag bit of a game that asks for a character choice after its login.
inline constexpr uint32_t kServerFlagPersChoice = kServerFlagLoginContinue;

class TGame : public TBaseGame
{
    QS_CLASS(TGame, TBaseGame)

    using TBaseGame::TBaseGame;

    // ---- overrides of TBaseGame ----
    TStrictImageFileCache* GetImageCache() override;
    // For a cloud-playable game: cache folder + "Cloud/<id>/-drosk-/shards.xml".
    UnicodeString GetLastShardsFileName() override;
    TTolvaAuthStateData* GetAuthStateData() override;
    bool IsCloudGamingSupported() override;
    bool IsPingChoiceOff() override { return false; }
    bool SkipsTerritoryPings() override { return true; }
    TBaseAdClient* GetAdClient() override;
    int32_t GetEditionIndex() override { return 0; }
    // gsUndefined for a store product, else gsNotInstalled.
    TGameState GetGameState() override;
    int32_t GetProgressStage() override { return 0; }
    TUnicodeStringDynArray GetExtraOptionList() override { return {}; }
    UnicodeString GetExtraOptionText(int32_t) override { return {}; }
    UnicodeString GetExtraOptionHint(int32_t) override { return {}; }
    // [GamePersIds] "<id>_sel_*".
    UnicodeString GetSelectedPersId() override;
    UnicodeString GetSelectedPersTitle() override;
    // An empty id deletes the key.
    void SetSelectedPersId(const UnicodeString& id) override;
    void RequestPersList() override;
    // The stored list time of game and user is set and less than 3600 s old.
    bool IsPersListFresh() override;
    // Tolva Login with the selected shard (or 0), dry run for laPlay, the
    // attribution query, the ad store's vorn_lvid, the selected language,
    // the ping results and the studio flag; a started call sets the pending
    // request (GameLogin.h).
    void RequestGameLogin(int32_t action) override;
    // See the top of ShowcaseGame.cpp.
    void ContinueAfterLogin(int32_t kind, const TAutoAuthData& answer) override;
    // The base behaviour, then the click-tracking pixel.
    void PlayInCloud(int32_t source) override;
    // The cloud launch URL with "game_id" (and "is_purchased" for a store
    // product), decorated, shown by the main window.
    void OpenCloudLaunchPage() override;
    void OpenWebForm(const UnicodeString& url, const UnicodeString& caption, bool delayed, bool registered,
                     bool modal) override;
    int32_t GetStoredShardId() override;
    void SetStoredShardId(int32_t id) override;
    bool RequestShards() override;
    UnicodeString GetStoredRegion() override;
    void SetStoredRegion(const UnicodeString& id) override;
    void RequestSetPref(const UnicodeString& territory, const UnicodeString& language) override;
    UnicodeString GetDefaultLanguage() override { return {}; }
    UnicodeString GetStoredLanguage() override;
    void SetStoredLanguage(const UnicodeString& id) override;
    // Local play raises "Unimplemented"; cloud play asks for the game login.
    void LoginAndPlay(bool inCloud) override;
    // Local play raises "Unimplemented"; cloud play opens the launch page.
    void StartCloudPlay(bool inCloud) override;
    void OnPlayHook() override {}
    // Through the application with the game's id.
    void SendStatEvent(int32_t eventId, uint64_t tag1, uint64_t tag2, uint64_t tag3, uint64_t tag4,
                       uint64_t tag5, const UnicodeString& text) override;
    // The stored list of game and user, reloaded when the user changed.
    TPersInfoDynArray GetPersList() override;
    TBaseGame* GetParentGame() override;
    TBaseGame* GetDemoGame() override;
    // [GameSettings] "<id>_cld".
    bool IsCloudDisabled() override;

    // ---- own operations ----
    // The description's answer is on its way; false here.
    virtual bool IsDescriptionPending() { return false; }
    // The CBT registration URL, else the page URL with "id" appended when it
    // has none.
    UnicodeString GetGamePageUrlWithId();
    // Where the main window shows the game: the CBT registration URL as it
    // is, else the page URL with id (or the default game page with "id"),
    // "mcid" set to the user id, decorated.
    UnicodeString GetNavigateUrl();
    void ShowTermsForm(int32_t action, const UnicodeString& reason);
    // Registration kind 1 with a registration URL: the game web form in its
    // registration mode.
    void OpenRegistrationForm();
    bool IsOfferedForKind(int32_t) { return true; }

protected:
    // The signed-in user's id; empty without one.
    UnicodeString CurrentUid() const;
    TTolvaClient* Client() const;

    TPersInfoDynArray persList_;
    UnicodeString persListUid_;
};

class TShowcaseGame : public TGame
{
    QS_CLASS(TShowcaseGame, TGame)

    // A game with only its id: no showcases, no description.
    explicit TShowcaseGame(const TGameId& id) : TGame(id, 0) {}

    // Skipped while a request is being made; see the top of this file.
    void RequestSelfDescription();
    // Nothing when the item's cache time (not 0) and LocalTag are the ones
    // applied; else ReloadFromXml of the file (an empty stream when it
    // cannot be read) with the item's ErrorCode (200 for its 0, a whole
    // body) and LoadedUid := the item's LocalTag.
    void LoadDescriptionFromCache(TCacheFileDesc* item);
    // 403 marks the game, 404 answers it; otherwise the document is parsed:
    // errors are logged and keep the applied description.
    void ReloadFromXml(TStream* stream, int32_t httpCode, int64_t cacheTime);
    // Marked, authorized and the user neither the loaded nor the requested
    // one: RequestSelfDescription.
    void RequestDescriptionIfNeeded();
    // Asked and not answered; a marked game first asks again when needed.
    bool IsDescriptionPending() override;
    // The genres' texts (196 + ordinal) in ordinal order joined by ", ".
    UnicodeString GetGenresText();
    // Kept for the current user and stored for game and user.
    void SetPersList(const TPersInfoDynArray& list);
    void SetCloudDisabled(bool value);

    int64_t RequestTime() const { return requestTime_; }
    int64_t AnswerTime() const { return answerTime_; }
    int64_t LoadedCacheTime() const { return loadedCacheTime_; }
    const UnicodeString& RequestUid() const { return requestUid_; }
    const UnicodeString& LoadedUid() const { return loadedUid_; }
    bool NeedRequestOnUserAuthorized() const { return needRequestOnUserAuthorized_; }

private:
    void Log(int32_t level, const UnicodeString& text);
    // Step 4 of the request: the cached item of a user the request allows.
    void ApplyCachedDescription(THttpFileCache* cache, const UnicodeString& url, const UnicodeString& tag);

    int64_t requestTime_ = 0;
    int64_t answerTime_ = 0;
    int64_t loadedCacheTime_ = 0;
    UnicodeString requestUid_;
    UnicodeString loadedUid_;
    bool needRequestOnUserAuthorized_ = false;
    bool requestInProgress_ = false;
};
