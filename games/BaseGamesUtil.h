// The data half of one catalogue game (module BaseGamesUtil): TBaseGame with
// the fields its description, client description, attribution values and
// the player's choices fill, the game-state and market enumerations, price
// texts and the sorted game list.
//
// TBaseGame never reaches the configuration or the web services itself: the
// operations marked abstract are answered by the concrete game class. Of the
// layers around it, it asks the ping controller for territory pings, shows
// the OK forms of failed game logins, opens the dialogs built above it
// through GameUiHooks.h and posts its events to the application's
// thread-event queue (a freed game drops those still queued). Nothing raises
// on ordinary data: missing values read as empty, 0 or false. A description load (GameDescription.cpp)
// replaces the described fields and keeps the player's choices, the attribution values (GameAttribution.cpp),
// the ping results and the market block.
//
// "Now" is the process clock (base/time/ProcessClock.h). A game may be freed
// only by the main thread while GameListDestroying is raised (the games
// controller raises it while it frees its list); any other Free logs "Wrong
// game destructor" as an error with a stack dump, at most five times a run,
// and frees the game all the same. Main thread only.
#pragma once

#include "base/containers/GameId.h"
#include "base/containers/Lists.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "base/threads/ThreadEvents.h"
#include "games/DroskClientDesc.h"
#include "services/PersInfo.h"
#include "services/WebServiceAnswers.h"
#include "texts/I18N.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

class TBaseAdClient;
class TCacheFileDesc;
class TImage;
class TStrictImageFileCache;
class TTolvaAuthStateData;
struct TClientProfile;
class TXML_ComplexType_BigGame;

enum TMarketState : int32_t {
    msUnknown,
    msPreNew,
    msPreOrdered,
    msNew,
    msOrdered,
    msPreload,
    msReady,
    msPresale,
    msPrelaunch,
    msGenerating,
    msPreOrderGameSets,
    msNotAvailable,
    msFree,
    msPurchased,
    msHidden,
    msReadyToPlayFree,
};

enum TMarketPlatform : int32_t { mpUnknown, mpSteam, mpOrigin, mpUplay, mpRock, mpXbox, mpBattleNet };

enum TCurrencyKind : int32_t { ckUnknown, ckRUB, ckUSD, ckEUR };

enum TCloudState : int32_t { csUndefined, csHidden, csReady };

enum TSteamGiftState : int32_t { sgsUnknown, sgsReadyToBuy, sgsUnavailable };

// The game panel's state of a game. Only gsUndefined and gsNotInstalled are
// produced by this launcher; the values without a name are kept free so the
// numbers stay those of the panel's contract.
enum TGameState : int32_t {
    gsUndefined = 0,
    gsReadyToPlay = 1,
    gsDownloadComplete = 2,
    gsNotInstalled = 3,
    gsUpdateDownloadComplete = 4,
    gsVerificationRequired = 5,
    gsUnavailable = 6,
    gsDeleteOffered = 7,
    gsRemovedFromShowcase = 8,
    gsAnalyzing = 9,
    gsPreparingInstall = 10,
    gsComponentPending = 11,
    gsDownloadingTestData = 12,
    gsInstallFilePending = 13,
    gsDownloadPaused = 15,
    gsUpdatePaused = 16,
    gsIntegrityTest = 18,
    gsInstalling = 19,
    gsDeleting = 20,
    gsUpdating = 21,
    gsFixing = 26,
    gsCheckingFiles = 28,
    gsVerifyingFiles = 29,
    gsDownloading = 30,
    gsDownloadingUpdate = 31,
    gsAllocatingSpace = 33,
    gsConfiguringClient = 40,
    gsCopyingFiles = 41,
    gsPreparingLaunchDownloading = 42,
    gsPreparingLaunchInstalling = 43,
};
constexpr int32_t kGameStateCount = 44;

// The name of a game state ("gsNotInstalled"); empty for a number without a
// name or outside 0..43.
UnicodeString GameStateName(int32_t state);

// The picture kinds that GetImage takes; gpkNone as a fallback means none.
enum TGamePictureKind : int32_t {
    gpkIcon,
    gpkWaitPlay,
    gpkWaitPlay2,
    gpkLogo,
    gpkDesktopIcon,
    gpkMarketPlatformLogo,
    gpkPanel,
    gpkLogoSolvane,
    gpkPictureVertical,
    gpkPictureHorizontal,
    gpkNone,
};
constexpr int32_t kGamePictureCount = gpkNone;

// A picture of a game: the URL as the image cache registered it and the
// cache's entry once fetched.
struct TGameImageDesc
{
    UnicodeString Url;
    TCacheFileDesc* Entry = nullptr;
};

// The progress the game panel's state routine starts from: a text, the
// seconds left and the speed (negative: unknown), bytes done of total.
struct TDemoProgressState
{
    UnicodeString Text;
    double Seconds = -1.0;
    int32_t Speed = -1;
    int32_t Done = 0;
    int32_t Total = 0;
};

// ServerFlags bits.
constexpr uint32_t kServerFlagAnyInstalled = 0x4;
constexpr uint32_t kServerFlagNeedsElevation = 0x10;
constexpr uint32_t kServerFlagPreventsInjection = 0x20;
constexpr uint32_t kServerFlagShardChoice = 0x80;
constexpr uint32_t kServerFlagLoginContinue = 0x40000;
constexpr uint32_t kServerFlagRestricted = 0x400000;
constexpr uint32_t kServerFlagDownloadCaption = 0x8000000;

// Raised by the games controller while it frees its game list; a game freed
// at another time is reported.
extern bool GameListDestroying;

// The attribution values a link carries (GameAttribution.cpp).
struct TGameAttribution
{
    UnicodeString SiteLinkId;
    UnicodeString TrackerLinkId;
    std::array<UnicodeString, 5> TrackerSubs;
    UnicodeString TrackerAdSet;
    std::array<UnicodeString, 9> Utms;
    bool HasUtms = false;
};

// The territory selection sources (stored with the selected territory).
enum TTerritorySource : int32_t {
    tsNone = 0,
    // The stored region or "DefaultTerritoryId"; the region is not stored.
    tsStoredOrDefault = 1,
    // The territory of the user's platform profile for the game.
    tsProfile = 2,
    // The ping-based choice among several territories within the limit.
    tsPingSeveral = 3,
    // The ping-based choice with exactly one territory within the limit.
    tsPingSingle = 4,
    // The player's explicit choice.
    tsPlayer = 5,
    // World selection; the region is not stored.
    tsWorld = 6,
};

// One client configuration setting the player can choose.
struct TClientConfigSetting
{
    UnicodeString Id;
    UnicodeString Title;
    UnicodeString Rest;
    UnicodeString Params;
};
using TClientConfigSettingDynArray = std::vector<TClientConfigSetting>;

class TBaseGame : public TObject
{
    QS_CLASS(TBaseGame, TObject)
    friend class TBaseGameLoader;

public:
    static constexpr const char16_t* InitialPrice = u"0";

    // Resets the market block, makes the client description, sets Key and
    // ServerFlags; Parent is the nil game id.
    TBaseGame(const TGameId& key, uint32_t serverFlags);
    TBaseGame(const TBaseGame&) = delete;
    TBaseGame& operator=(const TBaseGame&) = delete;
    // The destructor check (see the top of this file), then frees the client
    // description.
    void BeforeDestruction() override;

    // Virtual operations, in the order the game panel's contract lists them.
    virtual TStrictImageFileCache* GetImageCache() = 0;
    virtual UnicodeString GetLastShardsFileName() = 0;
    virtual TTolvaAuthStateData* GetAuthStateData() = 0;
    virtual bool IsCloudGamingSupported() = 0;
    virtual bool IsPingChoiceOff() = 0;
    // InstalledName "*" or ServerFlags bit 2; when true also sets bit 5.
    virtual bool IsAnyInstalledName();
    // Not empty and an existing folder.
    virtual bool IsValidLocalValue(const UnicodeString& value);
    virtual bool SkipsTerritoryPings() { return false; }
    virtual TBaseAdClient* GetAdClient() = 0;
    virtual int32_t GetEditionIndex() = 0;
    virtual bool GetStoredGameFlag() { return storedGameFlag_; }
    virtual bool CanStartPlay() { return true; }
    virtual void StoreSiteIds();
    virtual void SetSiteIdsFromUrl(const UnicodeString& link);
    virtual TGameState GetGameState() = 0;
    virtual int32_t GetProgressStage() = 0;
    virtual void InitDemoControlState(TDemoProgressState& state);
    virtual bool IsRemovedFromShowcase() { return false; }
    virtual bool IsInfoPending() { return false; }
    virtual UnicodeString GetDistribVersionText() { return UnicodeString(); }
    virtual int64_t GetDistribTimestamp() { return distribTimestamp_; }
    virtual bool IsClientInstalled() { return false; }
    virtual TUnicodeStringDynArray GetExtraOptionList() = 0;
    virtual UnicodeString GetExtraOptionText(int32_t option) = 0;
    virtual UnicodeString GetExtraOptionHint(int32_t option) = 0;
    virtual UnicodeString GetSelectedPersId() = 0;
    virtual UnicodeString GetSelectedPersTitle() = 0;
    virtual void SetSelectedPersId(const UnicodeString& id) = 0;
    virtual void RequestPersList() = 0;
    virtual bool IsPersListFresh() = 0;
    virtual void RequestGameLogin(int32_t action) = 0;
    virtual void ContinueAfterLogin(int32_t kind, const TAutoAuthData& answer) = 0;
    // See GameLogin.h.
    virtual void PlayInCloud(int32_t source);
    virtual void OpenCloudLaunchPage() = 0;
    // The game's web form at the URL (delayed and registered are the form's
    // size and flag values).
    virtual void OpenWebForm(const UnicodeString& url, const UnicodeString& caption, bool delayed,
                             bool registered, bool modal) = 0;
    // See GameLogin.h.
    virtual bool ShowLoginError(int32_t kind, const TAutoAuthData& answer, bool modal);
    virtual int32_t GetStoredShardId() = 0;
    virtual void SetStoredShardId(int32_t id) = 0;
    virtual bool RequestShards() = 0;
    virtual UnicodeString GetStoredRegion() = 0;
    virtual void SetStoredRegion(const UnicodeString& id) = 0;
    virtual void RequestSetPref(const UnicodeString& territory, const UnicodeString& language) = 0;
    virtual UnicodeString GetDefaultLanguage() = 0;
    virtual UnicodeString GetStoredLanguage() = 0;
    virtual void SetStoredLanguage(const UnicodeString& id) = 0;
    // Game login with the play action; local play when not inCloud.
    virtual void LoginAndPlay(bool inCloud) = 0;
    // Starts the game after its login; local play when not inCloud.
    virtual void StartCloudPlay(bool inCloud) = 0;
    virtual void OnPlayHook() = 0;
    // The picture of the kind, else of the fallback kind (gpkNone: none);
    // renews the entry's use time. Nil without one.
    virtual TImage* GetImage(int32_t kind, int32_t fallbackKind);
    virtual void SendStatEvent(int32_t /*eventId*/, uint64_t /*tag1*/, uint64_t /*tag2*/, uint64_t /*tag3*/,
                               uint64_t /*tag4*/, uint64_t /*tag5*/, const UnicodeString& /*text*/)
    {
    }
    virtual void LoadFromDescription(TXML_ComplexType_BigGame* item);
    virtual UnicodeString GetCbtRegistrationUrl() { return cbtRegistrationUrl_; }
    virtual UnicodeString GetGamePageUrl() { return gamePageUrl_; }
    virtual bool IsOfflineMode() { return offlineMode_; }
    virtual UnicodeString GetHomeUrl(bool decorate);
    // Title, or text 53 with the game id when it is empty.
    virtual UnicodeString GetTitle();
    virtual UnicodeString GetExtPreinstall() { return extPreinstall_; }
    // ServerFlags bit 22 and the game outside the user's project set (no
    // login state: outside).
    virtual bool IsServerRestricted();
    virtual TPersInfoDynArray GetPersList() { return TPersInfoDynArray(); }
    // "ClientNeedElevation" as an integer: negative or not a number takes
    // ServerFlags bit 4, else the value is not 0.
    virtual bool NeedsElevation();
    // The same with "ClientPreventInjection" and bit 5.
    virtual bool PreventsInjection();
    virtual TBaseGame* GetParentGame() = 0;
    virtual TBaseGame* GetDemoGame() = 0;
    virtual int32_t GetReservedValue() { return 0; }
    // Logs "Not implemented play".
    virtual void Play();
    virtual bool IsCloudPlaySelected() { return false; }
    virtual bool IsCloudDisabled() = 0;
    virtual bool IsReservedOptionA() { return false; }
    virtual bool IsReservedOptionB() { return false; }
    virtual void OnReservedHookA() {}
    virtual void OnReservedHookB() {}
    virtual bool HasZeroPrice() { return price_ == InitialPrice; }
    virtual bool IsDevEnvironment() { return false; }
    virtual bool IsReservedOptionC() { return false; }
    virtual bool KeepsClientDesc() { return false; }
    virtual bool IsClientDescLoaded() { return false; }
    virtual int64_t GetInstalledSize() { return installedSize_; }
    virtual UnicodeString GetUnavailableText();
    virtual bool IsReservedOptionD() { return false; }

    // Queries on kind, type and market.
    const TGameId& GetGameKey() const { return key_; }
    bool IsStoreProduct() const;
    bool IsPurchaseOffered() const;
    TMarketState GetMarketState() const;
    bool IsMarketActive() const;
    bool IsReleased() const;
    bool IsBeforeLaunch() const;
    bool IsCloudPlayable();
    bool IsOnlyInCloudPlayable();
    bool IsAnyInstalledNameText() const { return installedName_ == u"*"; }
    bool HasDroskUrlBase() const { return !droskUrlBase_.empty(); }
    bool IsPartnerGame() const;
    bool IsCodeProduct() const;
    bool IsDlc() const;
    bool IsBundle() const;
    bool IsKindFlag7() const;
    bool HasComponentParent() const { return componentParent_.Id != 0; }
    bool IsPaidContentWithoutParent() const;
    bool HasAnyInstalledFlag() const { return (serverFlags_ & kServerFlagAnyInstalled) != 0; }
    bool HasDownloadCaptionFlag() const { return (serverFlags_ & kServerFlagDownloadCaption) != 0; }
    bool HasLoginContinueFlag() const { return (serverFlags_ & kServerFlagLoginContinue) != 0; }
    bool IsSolvaneCopyrighter() const;
    int64_t GetInstalledTimestamp() const { return clientDesc_->InstalledTimeStamp(); }
    UnicodeString GetInstalledVersionText() const { return clientDesc_->InstalledVersion(); }
    int64_t GetInstalledClientSize() const { return clientDesc_->InstalledSize(); }
    UnicodeString GetClientDescValue(const UnicodeString& name) { return clientDesc_->GetValue(name); }
    bool GetElementFlag() const { return elementFlag_; }
    void SetStoredGameFlag(bool value) { storedGameFlag_ = value; }
    const UnicodeString& GetMarketPlatformText() const { return marketPlatformText_; }
    UnicodeString GetCurrencySign() const;
    // Empty unless the currency is known and the text is a number; see
    // FormatPrice below.
    UnicodeString FormatPrice(const UnicodeString& price, int32_t divisor) const;
    UnicodeString GetPriceText() const { return FormatPrice(price_, 0); }
    UnicodeString GetSecondPriceText() const { return FormatPrice(secondPrice_, 0); }

    // Pictures and derived values (GameDescription.cpp).
    // The remembered cache entry of the kind, fetched from the image cache
    // on first use; nil for kinds outside 0..9 and without a URL or cache.
    TCacheFileDesc* GetPictureImage(int32_t kind);
    // The first call fetches the entries of the two wait pictures.
    void RequestWaitPictures();
    UnicodeString GetPlayButtonCaption();
    // Empty unless DateLaunch > 0; else text 95 with the date in the fixed
    // UTC+3 zone as LongMonthDateFormat writes it.
    UnicodeString GetLaunchDateText() const;
    bool IsPanelHidden();
    // While the hide-until time is not 0 and not passed; a passed time is
    // cleared.
    bool IsHideTimeActive();
    // 0 for 0; else size + 2 % of it (halves to even), the addition kept
    // within 512,000..524,288,000.
    static int64_t EstimateDiskSpace(int64_t size);

    // Attribution (GameAttribution.cpp).
    UnicodeString GetAttributionQuery();
    // The address with the attribution query's pairs set in it and the
    // temporary click and analytics ids as "_fbc", "_fbp" and "_ga" (each
    // value percent-encoded); unchanged for a link-service address or one
    // that carries "_zmp" or "_zmd". The launcher's own "id" and "mcid" are
    // never replaced.
    UnicodeString DecorateUrl(const UnicodeString& url);
    UnicodeString GetNewsUrl() { return DecorateUrl(newsUrl_); }
    UnicodeString GetSupportUrl() { return DecorateUrl(supportUrl_); }
    UnicodeString GetRegisterWebFormUrl() { return DecorateUrl(registerWebFormUrl_); }
    const TGameAttribution& Attribution() const { return attribution_; }

    // Described values.
    uint32_t ServerFlags() const { return serverFlags_; }
    const UnicodeString& Title() const { return title_; }
    const UnicodeString& Description() const { return description_; }
    const UnicodeString& InstalledName() const { return installedName_; }
    const TUnicodeStringDynArray& InstalledFileNames() const { return installedFileNames_; }
    const TUnicodeStringDynArray& InstalledFilePatterns() const { return installedFilePatterns_; }
    int32_t GameType() const { return gameType_; }
    int32_t LoginKind() const { return loginKind_; }
    int32_t DescribedLoginKind() const { return describedLoginKind_; }
    int32_t RegistrationKind() const { return registrationKind_; }
    uint32_t RelationshipKinds() const { return relationshipKinds_; }
    uint32_t BaseShowcases() const { return baseShowcases_; }
    const TGameId& Parent() const { return parent_; }
    const TGameId& Demo() const { return demo_; }
    const TGameId& ComponentParent() const { return componentParent_; }
    const UnicodeString& DroskUrlBase() const { return droskUrlBase_; }
    TMarketPlatform MarketPlatform() const { return marketPlatform_; }
    bool HasGenre(int32_t genre) const { return genres_.test(static_cast<size_t>(genre)); }
    size_t GenreCount() const { return genres_.count(); }
    int32_t MirrorPolicy() const { return mirrorPolicy_; }
    const TUnicodeStringDynArray& MirrorUrls() const { return mirrorUrls_; }
    const TUnicodeStringDynArray& Labels() const { return labels_; }
    const UnicodeString& Copyrighter() const { return copyrighter_; }
    const UnicodeString& LicenseText() const { return licenseText_; }
    const TGameImageDesc& Picture(int32_t kind) const { return pictures_[static_cast<size_t>(kind)]; }
    TDroskClientDesc* ClientDesc() const { return clientDesc_.get(); }
    int64_t DateLaunch() const { return dateLaunch_; }
    const UnicodeString& HomeUrlText() const { return homeUrl_; }

    // The player's choices and ping results that a reload keeps.
    // The language last set through SetSelectedLanguage.
    const UnicodeString& SelectedLanguage() const { return selectedLanguage_; }
    const UnicodeString& PingResults() const { return pingResults_; }
    void SetPingResults(const UnicodeString& value) { pingResults_ = value; }
    void SetHideUntil(int64_t clockMs) { hideUntil_ = clockMs; }

    // Territories, worlds and the ping-based choice (GameTerritories.cpp).
    // The territory list is the client description's (rebuilt, with Ping -1
    // and Excluded false, on each of its revisions); the selection and its
    // source live as long as the game. Ids and worlds compare exactly.
    bool HasTerritories() { return !clientDesc_->GetTerritories().empty(); }
    // Copies of the world's territories; all for an empty world.
    TClientTerritoryDynArray GetTerritoriesOfWorld(const UnicodeString& world);
    // The distinct non-empty worlds in list order.
    TUnicodeStringDynArray GetWorlds();
    // A copy of the first territory with the id; a cleared record when
    // there is none.
    TClientTerritory FindTerritory(const UnicodeString& id);
    // The id when listed, else empty.
    UnicodeString GetTerritoryIdText(const UnicodeString& id);
    UnicodeString GetTerritoryName(const UnicodeString& id) { return FindTerritory(id).TerritoryName; }
    // The selected territory's name, or text 54 when empty.
    UnicodeString GetSelectedTerritoryName();
    UnicodeString GetDefaultTerritoryId() { return GetClientDescValue(u"DefaultTerritoryId"); }
    // While nothing is selected and the source is below tsPingSeveral, picks
    // the stored region, the default territory (without ping limits) or,
    // while authorized and for editions other than 1 and 2, the profile's
    // territory (stored as the region); see TTerritorySource.
    UnicodeString GetSelectedTerritoryId();
    // Empty for a game without territories.
    UnicodeString GetSelectedTerritoryIdIfAny();
    TClientTerritory GetSelectedTerritory() { return FindTerritory(GetSelectedTerritoryId()); }
    // tsPlayer puts the territory into the login state's profile and, while
    // authorized, sends it as a preference (the language undefined); sources
    // tsProfile..tsPlayer store it as the region; unless the game needs a
    // shard choice the territory's shard (0 or more) is stored.
    void SetSelectedTerritory(const UnicodeString& id, int32_t source);
    // -1 unless listed.
    int32_t GetShardIdOfTerritory(const UnicodeString& id);
    UnicodeString GetSelectedWorld() { return GetSelectedTerritory().TerritoryWorld; }
    // Remembers the world; a world other than the selected territory's
    // selects its only territory, or clears the selection, with tsWorld.
    void SelectWorld(const UnicodeString& world);
    // The selected territory's world, else the remembered one (which is
    // otherwise forgotten); empty becomes text 54 when asked.
    UnicodeString GetSelectedWorldName(bool useDefaultText);
    // The caption of the territory switch from "TerritoryCaption".
    TI18N GetTerritoryCaption();
    // "SwitchTerritoryWarning": true unless an integer 0.
    bool GetSwitchTerritoryWarning();
    bool GetGamePageWorldSwitch();
    // "TerritorySelectionMaxPings": the integer parts of the ";" list.
    std::vector<int32_t> GetTerritorySelectionMaxPings();
    bool HasPingTerritories();
    bool NeedsTerritoryPing();
    // Asks the ping controller for each territory of the world (all for an
    // empty world); see GameTerritories.cpp.
    void PingTerritories(const UnicodeString& world);
    // Forgets the ping controller's answers and pings every territory anew.
    void RefreshPings();
    // More than half of the world's territories have a measured ping.
    bool HasEnoughPings(const UnicodeString& world);
    // The lowest Ping in 0..limit (the first on a tie); empty when none.
    UnicodeString GetBestPingTerritory(const UnicodeString& world, int32_t limit);
    static bool HasValidPingRequest(const TClientTerritoryDynArray& territories);
    // The game panel's choice by the limits; sends event 1072 when the
    // selection changes (GameTerritories.cpp).
    void ChooseTerritoryByPing();
    // The selected id and ";id:ping" for each territory of the world with a
    // usable request (ping kept within -999..9999); stored as PingResults.
    UnicodeString BuildPingResultsText(const UnicodeString& world);
    int32_t GetTerritorySource() const { return territorySource_; }
    bool IsPingPending() const { return pingPending_; }
    int32_t GetChangedPingCount() const { return changedPingCount_; }

    // Shards and the last-shards file (GameShards.cpp). "Now" is the process
    // clock's Unix time.
    // True with territories and "RegionServersType" exactly "1"; computed
    // once for the life of the game.
    bool GetRegionServersType();
    bool NeedsShardSelection()
    {
        return (serverFlags_ & kServerFlagShardChoice) != 0 && !GetRegionServersType();
    }
    bool GetSwitchShardWarning();
    bool GetGamePageShardSwitch();
    bool ShowPersesSwitch() { return GetClientDescValue(u"ShowPersesSwitch") == u"1"; }
    // The selected territory's shard when 0 or more, else the stored one.
    int32_t GetSelectedShardId();
    int32_t GetSelectedShardIdOrZero() { return std::max(GetSelectedShardId(), 0); }
    void SetShardId(int32_t id) { SetStoredShardId(id); }
    // RequestShards; a sent request sets the list time 1,790 s back, so the
    // list is fresh for the next 10 s.
    void RequestShardsThrottled();
    // Time 0, or at least 1,800 s old.
    bool IsShardListStale();
    // Updates the lists from the answer and writes it (byte-order mark, LF,
    // declaration) to GetLastShardsFileName, creating its folders; the list
    // time becomes now. Errors are logged, never raised.
    void SaveLastShards(TNOMNode* document);
    // The "Shard" and "Region" children become the two lists.
    void ReadShardsNode(const TNOMNode* document);
    // Reads the file once (list time 0 or less and the file exists); any
    // outcome sets the list time to 1.
    void LoadLastShards();
    TShardInfoDynArray GetLastShards();
    const TShardInfoDynArray& LastRegions() const { return lastRegions_; }
    int64_t GetLastShardsTime() const { return lastShardsTime_; }
    TShardInfo GetSelectedShardInfo();
    // The selected shard's display name; text 54 when that is empty.
    UnicodeString GetSelectedShardName();

    // Languages and client configuration settings (GameLanguages.cpp).
    bool HasLanguages() { return !clientDesc_->GetLanguages().empty(); }
    TClientLanguageDynArray GetLanguages() { return clientDesc_->GetLanguages(); }
    // The first listed candidate of: the stored language, the authorized
    // profile's (then stored), the default language, the UI language's code,
    // the first listed language. Empty when none is listed.
    UnicodeString GetSelectedLanguage();
    UnicodeString GetSelectedLanguageName();
    // Into the profile, as a preference while authorized (the territory
    // undefined), remembered and stored.
    void SetSelectedLanguage(const UnicodeString& id);
    // "ClientConfigSetting_0".."_4" as "Id;Title;Rest", with the matching
    // "ClientConfigSettingParams_" value; empty values are skipped.
    TClientConfigSettingDynArray GetClientConfigSettings();
    UnicodeString GetClientConfigSettingTitle() { return GetClientDescValue(u"ClientConfigSettingTitle"); }
    // "ClientConfigSettingSelectedId", else "ClientConfigSettingDefault".
    UnicodeString GetClientConfigSettingSelectedId();
    UnicodeString GetClientConfigSettingName();
    // A change counts a revision of the client description.
    void SetClientConfigSettingSelectedId(const UnicodeString& id);

    // Game-login answers and cloud start (GameLogin.cpp; see GameLogin.h).
    class TStartGameLoginAfterReauth;
    class TPlayInCloudEvent;
    void PostPlayInCloud();
    void ProcessLoginAnswer(int32_t status, int32_t errorCode, const TAutoAuthData& answer,
                            int32_t responseCode);
    static int32_t GetPendingLoginAction();
    bool CheckRegistrationDone(const UnicodeString& userUid);

protected:
    // The market block, which no code of the launcher fills; subclasses may.
    TMarketState marketState_ = msUnknown;
    bool marketOverride_ = false;
    TCurrencyKind currency_ = ckUnknown;
    UnicodeString price_;
    UnicodeString secondPrice_;
    bool marketActive_ = false;
    bool marketLast_ = false;
    int64_t marketValue1_ = 0;
    int64_t marketValue2_ = 0;
    UnicodeString marketText1_;
    TUnicodeStringDynArray marketTexts_;

private:
    void ResetMarket();
    // The listed territories of the world (all for an empty world).
    std::vector<TClientTerritory*> TerritoriesOf(const UnicodeString& world);
    // The login state when it is authorized, else nil.
    TTolvaAuthStateData* AuthorizedState();
    // The login state's profile of this game, or nil.
    const TClientProfile* FindClientProfile();
    void ShowBlockedError(const TAutoAuthData& answer, bool modal);
    // Frees the queued events that would call this game.
    void DropQueuedEvents();

    TGameId key_;
    UnicodeString lastSuccessRegistrationUid_;
    int64_t lastSuccessRegistrationTick_ = 0;
    bool elementFlag_ = false;
    TGameAttribution attribution_;
    TUnicodeStringDynArray mirrorUrls_;
    int32_t mirrorPolicy_ = 0;
    TShardInfoDynArray lastShards_;
    TShardInfoDynArray lastRegions_;
    int64_t lastShardsTime_ = 0;
    UnicodeString selectedWorld_;
    bool regionServers_ = false;
    bool regionServersComputed_ = false;
    UnicodeString selectedLanguage_;
    UnicodeString newsUrl_;
    UnicodeString supportUrl_;
    UnicodeString homeUrl_;
    bool isCloud_ = false;
    bool onlyInCloudAvailable_ = false;
    UnicodeString installedName_;
    TUnicodeStringDynArray installedFileNames_;
    TUnicodeStringDynArray installedFilePatterns_;
    int32_t gameType_ = 0;
    int32_t loginKind_ = 0;
    int32_t describedLoginKind_ = 0;
    bool pindleMigration_ = false;
    bool passwordMigration_ = false;
    int32_t registrationKind_ = 0;
    TGameId parent_;
    TGameId demo_;
    UnicodeString extPreinstall_;
    UnicodeString userProfilePath_;
    UnicodeString publicPass_;
    bool hasBundles_ = false;
    TMarketPlatform marketPlatform_ = mpUnknown;
    UnicodeString marketPlatformText_;
    UnicodeString steamRegions_;
    bool isOrvelPlay_ = false;
    bool isAlpha_ = false;
    bool isEarlyAccess_ = false;
    bool isLaboratory_ = false;
    UnicodeString tsId_;
    TUnicodeStringDynArray labels_;
    UnicodeString copyrighter_;
    UnicodeString licenseText_;
    UnicodeString licenseAgreementUrl_;
    UnicodeString privacyPolicyUrl_;
    std::array<TGameImageDesc, kGamePictureCount> pictures_;
    UnicodeString droskUrlBase_;
    TGameId componentParent_;
    uint32_t relationshipKinds_ = 0;
    TOwned<TDroskClientDesc> clientDesc_;
    bool storedGameFlag_ = false;
    bool pingPending_ = false;
    int32_t changedPingCount_ = 0;
    UnicodeString gamePageUrl_;
    bool gamePageFlag_ = false;
    uint32_t serverFlags_ = 0;
    uint32_t baseShowcases_ = 0;
    UnicodeString registerWebFormUrl_;
    int64_t installedSize_ = 0;
    UnicodeString pingResults_;
    std::bitset<256> genres_;
    bool waitPicturesRequested_ = false;
    bool hidden_ = false;
    // Milliseconds on the process clock's date-time scale; 0 none.
    int64_t hideUntil_ = 0;
    bool offlineMode_ = false;
    UnicodeString selectedTerritoryId_;
    int32_t territorySource_ = 0;
    UnicodeString cbtRegistrationUrl_;
    UnicodeString title_;
    UnicodeString description_;
    int64_t distribTimestamp_ = 0;
    bool qwStorage_ = false;
    int64_t dateLaunch_ = 0;
    int64_t dateLaunchWishlist_ = 0;
    int64_t dateReleaseGlobal_ = 0;
};

// Games keyed by GetGameKey: TypeId compared unsigned, then Id signed.
class TSortedGameList : public TSortedList
{
    QS_CLASS(TSortedGameList, TSortedList)

    TSortedGameList();
    static int CompareKeys(TSortKey key1, TSortKey key2);
};
