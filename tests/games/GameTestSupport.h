// Helpers of the game model tests: a game class that answers the abstract
// operations from public fields, description items parsed from attribute
// text, and an owner that frees its games the way the games controller does.
#pragma once

#include "CacheTestSupport.h"
#include "TestSupport.h"
#include "base/formats/NodeModel.h"
#include "games/BaseGamesUtil.h"
#include "games/BigGameScheme.h"
#include "texts/I18N.h"

#include <string>
#include <vector>

namespace qs_test {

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

class TTestGame : public TBaseGame
{
    QS_CLASS(TTestGame, TBaseGame)

    using TBaseGame::TBaseGame;

    TStrictImageFileCache* GetImageCache() override { return ImageCache; }
    UnicodeString GetLastShardsFileName() override { return UnicodeString(); }
    TTolvaAuthStateData* GetAuthStateData() override { return AuthState; }
    bool IsCloudGamingSupported() override { return true; }
    bool IsPingChoiceOff() override { return false; }
    TBaseAdClient* GetAdClient() override { return AdClient; }
    int32_t GetEditionIndex() override { return Edition; }
    TGameState GetGameState() override { return gsNotInstalled; }
    int32_t GetProgressStage() override { return 0; }
    TUnicodeStringDynArray GetExtraOptionList() override { return {}; }
    UnicodeString GetExtraOptionText(int32_t) override { return UnicodeString(); }
    UnicodeString GetExtraOptionHint(int32_t) override { return UnicodeString(); }
    UnicodeString GetSelectedPersId() override { return UnicodeString(); }
    UnicodeString GetSelectedPersTitle() override { return UnicodeString(); }
    void SetSelectedPersId(const UnicodeString&) override {}
    void RequestPersList() override {}
    bool IsPersListFresh() override { return false; }
    void RequestGameLogin(int32_t action) override { pendingLoginAction_ = action; }
    void ContinueAfterLogin(int32_t, const TGameLoginAnswer&) override {}
    void OpenCloudLaunchPage() override {}
    void OpenWebForm(const UnicodeString&, const UnicodeString&, int32_t) override {}
    int32_t GetStoredShardId() override { return -1; }
    void SetStoredShardId(int32_t) override {}
    bool RequestShards() override { return false; }
    UnicodeString GetStoredRegion() override { return UnicodeString(); }
    void SetStoredRegion(const UnicodeString&) override {}
    void RequestSetPref(const UnicodeString&, const UnicodeString&) override {}
    UnicodeString GetDefaultLanguage() override { return u"en"; }
    UnicodeString GetStoredLanguage() override { return UnicodeString(); }
    void SetStoredLanguage(const UnicodeString&) override {}
    void LoginAndPlay() override {}
    void StartCloudPlay() override {}
    void OnPlayHook() override {}
    TBaseGame* GetParentGame() override { return nullptr; }
    TBaseGame* GetDemoGame() override { return nullptr; }
    bool IsCloudDisabled() override { return false; }
    bool IsDevEnvironment() override { return DevEnvironment; }
    bool KeepsClientDesc() override { return KeepDesc; }
    bool IsRemovedFromShowcase() override { return Removed; }

    // The market block as a store would fill it.
    void SetMarket(TMarketState state, bool override, bool last, bool active)
    {
        marketState_ = state;
        marketOverride_ = override;
        marketLast_ = last;
        marketActive_ = active;
    }
    void SetCurrency(TCurrencyKind currency) { currency_ = currency; }

    TStrictImageFileCache* ImageCache = nullptr;
    TTolvaAuthStateData* AuthState = nullptr;
    TBaseAdClient* AdClient = nullptr;
    int32_t Edition = 0;
    bool DevEnvironment = false;
    bool KeepDesc = false;
    bool Removed = false;
};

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
