// The data half of one catalogue game (module BaseGamesUtil): TBaseGame with
// the fields its description, client description, attribution values and
// the player's choices fill, the game-state and market enumerations, price
// texts and the sorted game list.
//
// TBaseGame never reaches the configuration, the web services or the user
// interface itself: the operations marked abstract are answered by the
// concrete game class. Nothing raises on ordinary data: missing values read
// as empty, 0 or false. A description load (GameDescription.cpp) replaces
// the described fields and keeps the player's choices, the attribution
// values (GameAttribution.cpp), the ping results and the market block.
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
#include "games/DroskClientDesc.h"
#include "services/PersInfo.h"
#include "services/WebServiceAnswers.h"

#include <array>
#include <bitset>
#include <cstdint>

class TBaseAdClient;
class TCacheFileDesc;
class TImage;
class TStrictImageFileCache;
class TTolvaAuthStateData;
class TXML_ComplexType_BigGame;
struct TGameLoginAnswer;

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

// The record the game panel's demo control starts from.
struct TDemoControlState
{
    UnicodeString Text;
    double Position = -1.0;
    int32_t Index = -1;
    int32_t Counter1 = 0;
    int32_t Counter2 = 0;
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
    virtual void InitDemoControlState(TDemoControlState& state);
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
    virtual void ContinueAfterLogin(int32_t kind, const TGameLoginAnswer& answer) = 0;
    // PlayInCloud takes its place here with the game-login answers.
    virtual void OpenCloudLaunchPage() = 0;
    virtual void OpenWebForm(const UnicodeString& url, const UnicodeString& caption, int32_t sizeFlags) = 0;
    // ShowLoginError takes its place here with the game-login answers.
    virtual int32_t GetStoredShardId() = 0;
    virtual void SetStoredShardId(int32_t id) = 0;
    virtual bool RequestShards() = 0;
    virtual UnicodeString GetStoredRegion() = 0;
    virtual void SetStoredRegion(const UnicodeString& id) = 0;
    virtual void RequestSetPref(const UnicodeString& territory, const UnicodeString& language) = 0;
    virtual UnicodeString GetDefaultLanguage() = 0;
    virtual UnicodeString GetStoredLanguage() = 0;
    virtual void SetStoredLanguage(const UnicodeString& id) = 0;
    virtual void LoginAndPlay() = 0;
    virtual void StartCloudPlay() = 0;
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
    int32_t GetPendingLoginAction() const { return pendingLoginAction_; }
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
    const UnicodeString& SelectedLanguage() const { return selectedLanguage_; }
    void SetSelectedLanguage(const UnicodeString& value) { selectedLanguage_ = value; }
    const UnicodeString& PingResults() const { return pingResults_; }
    void SetPingResults(const UnicodeString& value) { pingResults_ = value; }
    void SetHideUntil(int64_t clockMs) { hideUntil_ = clockMs; }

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

    int32_t pendingLoginAction_ = 0;

private:
    void ResetMarket();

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
