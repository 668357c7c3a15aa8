// The games controller (module GamesController): the single owner of every
// game object of the launcher and its game lists.
//
// A game exists only once somebody asks for it by id (GetGame): the
// controller creates a TShowcaseGame (TypeId 0 and 13 only), adds it to
// AllGames (which owns it) and to Games (the games in use, where every
// lookup goes) and asks it for its description. Nothing removes a game from
// Games during the run. FindGameByUrl answers which game a web address is
// the page of; its table of page URLs is rebuilt only when the change
// counter moved (a game added, a description reloaded).
//
// GamesController() is the process's controller between
// CreateGamesController and FreeGamesController; the latter frees every game
// with GameListDestroying raised. Lookups never create a game except
// GetGame. Main thread only; no locks.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "games/BaseGamesUtil.h"

#include <cstdint>
#include <vector>

class TGame;
class TGamesController;
class TShowcaseGame;

// A list of games sorted by TGameId, owning them or not.
class TGameListGen : public TObject
{
    QS_CLASS(TGameListGen, TObject)

    explicit TGameListGen(bool ownsItems);
    TGameListGen(const TGameListGen&) = delete;
    TGameListGen& operator=(const TGameListGen&) = delete;
    // Frees every game first when the list owns them.
    void BeforeDestruction() override;

    // Called after every insertion; does nothing here.
    virtual void Changed() {}

    int32_t Count() const { return list_->Count(); }
    TGame* Get(int32_t index) const { return static_cast<TGame*>(list_->Get(index)); }
    bool OwnsItems() const { return ownsItems_; }

protected:
    TOwned<TSortedGameList> list_;

private:
    bool ownsItems_;
};

class TGameList : public TGameListGen
{
    QS_CLASS(TGameList, TGameListGen)

    using TGameListGen::TGameListGen;
    // Binary search; nil when absent.
    TGame* FindGame(const TGameId& id) const;
    // Inserts at the sorted place, then Changed. An id already listed raises
    // Exception "Game Id duplication in <class name>.Add <id>", unless
    // ignoreDuplicate (then nothing is added).
    void Add(TGame* game, bool ignoreDuplicate);
};

// The controller's Games: every insertion raises its change counter.
class TMainGameList : public TGameList
{
    QS_CLASS(TMainGameList, TGameList)

    explicit TMainGameList(TGamesController* controller) : TGameList(false), controller_(controller) {}
    void Changed() override;

private:
    TGamesController* controller_;
};

class TGamesController : public TObject
{
    QS_CLASS(TGamesController, TObject)

    // One page URL of a game: the URL without query and fragment, its query
    // parameters and the game.
    class TCustomGameRootUrl : public TObject
    {
        QS_CLASS(TCustomGameRootUrl, TObject)

        UnicodeString Url;
        TUnicodeStringKeyValues Params;
        TGameId GameId;
    };

    TGamesController() = default;
    TGamesController(const TGamesController&) = delete;
    TGamesController& operator=(const TGamesController&) = delete;
    // ChangeCounter -1, the two lists and the page-URL table.
    void AfterConstruction() override;
    // Frees AllGames (and every game, with GameListDestroying raised), then
    // Games and the page-URL table.
    void BeforeDestruction() override;

    // The game of the id, or nil: id 0 and TypeIds other than 0 and 13 give
    // nil; a game of AllGames not in Games has its stored flag cleared and
    // is listed again; else CreateGame. An exception is logged with the
    // prefix "GetGame <id>" and gives nil.
    TGame* GetGame(const TGameId& id);
    // A new TShowcaseGame in AllGames and Games, asked for its description.
    TGame* CreateGame(const TGameId& id);
    // The game whose page the URL is: the page URLs of Games (query and
    // fragment stripped) compared exactly, the first entry whose parameters
    // all occur in the URL with the same values; else, for the default game
    // page, the game of its first "id" parameter when it is in Games.
    TGame* FindGameByUrl(const UnicodeString& url);
    // "https://" + store host + "/quarrow/game/" through the rewrite rules;
    // computed once.
    UnicodeString GetDefaultGamePageUrl();
    void BumpChangeCounter() { ++changeCounter_; }

    TMainGameList* Games() const { return games_.get(); }
    TGameList* AllGames() const { return allGames_.get(); }
    int32_t ChangeCounter() const { return changeCounter_; }
    int32_t RootUrlsBuiltAt() const { return rootUrlsBuiltAt_; }
    const UnicodeString& DefaultRootUrl() const { return defaultRootUrl_; }

private:
    void RebuildRootUrls();
    // The index range of the entries whose Url is the text.
    std::pair<size_t, size_t> EqualRange(const UnicodeString& url) const;

    TOwned<TMainGameList> games_;
    TOwned<TGameList> allGames_;
    UnicodeString defaultRootUrl_;
    // Sorted by Url (code units), duplicates kept in insertion order.
    std::vector<TOwned<TCustomGameRootUrl>> rootUrls_;
    UnicodeString defaultGamePageUrl_;
    int32_t changeCounter_ = -1;
    // Never a value of changeCounter_, so the first lookup builds the table
    // (the first game added takes the counter from -1 to 0).
    int32_t rootUrlsBuiltAt_ = -2;
};

// "https://" + api host + "/quarrow/meta_xml/?id=" + GameIdToStr (id).
UnicodeString GetGameMetaXmlUrl(const TGameId& id);

// The process's controller; nil before CreateGamesController and after
// FreeGamesController.
TGamesController* GamesController();
void CreateGamesController();
void FreeGamesController();
