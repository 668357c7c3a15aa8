// Helpers of the game model tests: a game class that answers the abstract
// operations from public fields, description items parsed from attribute
// text, and an owner that frees its games the way the games controller does.
#pragma once

#include "CacheTestSupport.h"
#include "TestSupport.h"
#include "base/formats/NodeModel.h"
#include "games/BaseGamesUtil.h"
#include "games/BigGameScheme.h"
#include "games/KeyValuePairs.h"
#include "texts/I18N.h"

class TTolvaClient;

#include <span>
#include <string>
#include <vector>

namespace qs_test {

class TFakeGate;

// The frame of a game model test: English texts and formats, the attribute
// tables, a stepped clock at `now` and a log that keeps debug lines; all is
// undone at the end of the scope.
class TGameModelScope
{
public:
    explicit TGameModelScope(int64_t now);
    ~TGameModelScope();
    TGameModelScope(const TGameModelScope&) = delete;
    TGameModelScope& operator=(const TGameModelScope&) = delete;

    TSteppedClock Clock;
    TOwned<TCapturingLog> Log;

private:
    TI18NLanguage savedLanguage_;
};

std::string U8(const UnicodeString& s);

// The game of most model tests and their clock's time (2027-01-15 08:00:00
// UTC).
constexpr TGameId kGame{42, 0};
constexpr int64_t kNow = 1800000000;

// A game that answers the abstract operations from public fields and records
// the calls that act ("RequestGameLogin 2", "SetStoredRegion eu", ...) in
// Calls, and the statistics events in Events.
class TTestGame : public TBaseGame
{
    QS_CLASS(TTestGame, TBaseGame)

    using TBaseGame::TBaseGame;

    TStrictImageFileCache* GetImageCache() override { return ImageCache; }
    UnicodeString GetLastShardsFileName() override { return LastShardsFileName; }
    TTolvaAuthStateData* GetAuthStateData() override { return AuthState; }
    bool IsCloudGamingSupported() override { return true; }
    bool IsPingChoiceOff() override { return PingChoiceOff; }
    bool SkipsTerritoryPings() override { return SkipPings; }
    TBaseAdClient* GetAdClient() override { return AdClient; }
    int32_t GetEditionIndex() override { return Edition; }
    bool CanStartPlay() override { return CanPlay; }
    TGameState GetGameState() override { return gsNotInstalled; }
    int32_t GetProgressStage() override { return 0; }
    bool IsClientInstalled() override { return ClientInstalled; }
    TUnicodeStringDynArray GetExtraOptionList() override { return {}; }
    UnicodeString GetExtraOptionText(int32_t) override { return UnicodeString(); }
    UnicodeString GetExtraOptionHint(int32_t) override { return UnicodeString(); }
    UnicodeString GetSelectedPersId() override { return UnicodeString(); }
    UnicodeString GetSelectedPersTitle() override { return UnicodeString(); }
    void SetSelectedPersId(const UnicodeString&) override {}
    void RequestPersList() override {}
    bool IsPersListFresh() override { return false; }
    // Sets the pending request as the concrete game does when its call
    // starts.
    void RequestGameLogin(int32_t action) override;
    void ContinueAfterLogin(int32_t kind, const TAutoAuthData& answer) override;
    void OpenCloudLaunchPage() override { Record("OpenCloudLaunchPage"); }
    void OpenWebForm(const UnicodeString& url, const UnicodeString& caption, bool delayed, bool registered,
                     bool modal) override;
    int32_t GetStoredShardId() override { return StoredShard; }
    void SetStoredShardId(int32_t id) override;
    // Counts as sent unless RefuseShards.
    bool RequestShards() override;
    UnicodeString GetStoredRegion() override { return StoredRegion; }
    void SetStoredRegion(const UnicodeString& id) override;
    // Through Client when there is one (a real request), always recorded.
    void RequestSetPref(const UnicodeString& territory, const UnicodeString& language) override;
    UnicodeString GetDefaultLanguage() override { return DefaultLanguage; }
    UnicodeString GetStoredLanguage() override { return StoredLanguage; }
    void SetStoredLanguage(const UnicodeString& id) override;
    void LoginAndPlay(bool) override {}
    void StartCloudPlay(bool) override {}
    void OnPlayHook() override {}
    TBaseGame* GetParentGame() override { return nullptr; }
    TBaseGame* GetDemoGame() override { return nullptr; }
    bool IsCloudDisabled() override { return false; }
    bool IsDevEnvironment() override { return DevEnvironment; }
    bool KeepsClientDesc() override { return KeepDesc; }
    bool IsRemovedFromShowcase() override { return Removed; }
    void SendStatEvent(int32_t eventId, uint64_t tag1, uint64_t tag2, uint64_t tag3, uint64_t tag4,
                       uint64_t tag5, const UnicodeString& text) override;

    // The market block as a store would fill it.
    void SetMarket(TMarketState state, bool override, bool last, bool active)
    {
        marketState_ = state;
        marketOverride_ = override;
        marketLast_ = last;
        marketActive_ = active;
    }
    void SetCurrency(TCurrencyKind currency) { currency_ = currency; }
    void Record(const std::string& call) { Calls.push_back(call); }

    TStrictImageFileCache* ImageCache = nullptr;
    TTolvaAuthStateData* AuthState = nullptr;
    TBaseAdClient* AdClient = nullptr;
    // The platform client RequestSetPref sends through; nil: recorded only.
    TTolvaClient* Client = nullptr;
    int32_t Edition = 0;
    bool DevEnvironment = false;
    bool KeepDesc = false;
    bool Removed = false;
    bool PingChoiceOff = false;
    bool SkipPings = false;
    bool CanPlay = true;
    bool ClientInstalled = false;
    bool RefuseShards = false;
    UnicodeString LastShardsFileName;
    int32_t StoredShard = -1;
    UnicodeString StoredRegion;
    UnicodeString StoredLanguage;
    UnicodeString DefaultLanguage = u"en";
    std::vector<std::string> Calls;
    // "id:tag1,tag2,tag3,tag4,tag5:text".
    std::vector<std::string> Events;
};

// The document parsed with the root map (none: plain nodes); a parse error
// fails the test with its text.
TOwned<TNOMNode> ParseXml(const std::string& xml, std::span<const TNOMNodeClassMap> map = {});

// A "Game" document with one item of the attribute text; the item is the
// first "GameItem" of the returned root.
class TDescription
{
public:
    explicit TDescription(const std::string& attributes);
    TXML_ComplexType_BigGame* Item() const;

private:
    TOwned<TNOMNode> root_;
};

// Loads the attribute text into the game.
void Load(TBaseGame* game, const std::string& attributes);

// A game description's territory pairs from "id[:world[:shard]]" specs,
// suffixes 1, 2, ..., each named "Name id".
TKeyValuePairDynArray Territories(const std::vector<std::string>& specs);

// A territory's Tamblin pairs (suffix n) for the fake gate: its address,
// a TTL of 300 and the key "challenge" in Base64.
TKeyValuePairDynArray GatePairs(int suffix, const TFakeGate& gate);

// Owns games and frees them with GameListDestroying raised, as the games
// controller frees its list.
class TGameOwner
{
public:
    TGameOwner() = default;
    ~TGameOwner();
    TGameOwner(const TGameOwner&) = delete;
    TGameOwner& operator=(const TGameOwner&) = delete;

    TTestGame* Add(const TGameId& id, uint32_t serverFlags = 0);

private:
    std::vector<TOwned<TTestGame>> games_;
};

} // namespace qs_test
