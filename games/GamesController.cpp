/*
 * Keeps the games of the process and finds them by id or by page address. GetGame looks in the
 * games in use, then among all owned games, and creates one last. Insertion into the main list
 * raises a change counter, and FindGameByUrl compares that counter with the one saved at the last
 * build to decide whether its sorted address table must be rebuilt. One list owns the games while
 * the other only points to them, which fixes the order of creation and destruction.
 */
#include "games/GamesController.h"

#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/text/UrlUtil.h"
#include "base/text/Utf.h"
#include "games/ShowcaseGame.h"
#include "net/http/QueryParams.h"
#include "services/Config.h"
#include "services/TolvaConfig.h"
#include "services/WebServiceUtil.h"

#include <algorithm>

namespace {

TGamesController* g_controller = nullptr;

constexpr int32_t kStoreTypeId = 13;

// The URL without query and fragment, and its query parameters.
UnicodeString StripUrl(const UnicodeString& url, TUnicodeStringKeyValues* params)
{
    TUnicodeUrlData parts;
    ParseUrl(url, parts);
    if (params) {
        params->clear();
        // The query part starts with its "?".
        ParseQueryParams(parts.Query, *params);
    }
    parts.Query.clear();
    parts.Fragment.clear();
    return ComposeUrl(parts);
}

// Extra parameters in the given list do not matter, and an empty wanted list matches everything.
bool HasAllParams(const TUnicodeStringKeyValues& wanted, const TUnicodeStringKeyValues& given)
{
    return std::all_of(wanted.begin(), wanted.end(), [&](const TUnicodeStringKeyValue& want) {
        return std::any_of(given.begin(), given.end(), [&](const TUnicodeStringKeyValue& have) {
            return have.Key == want.Key && have.Value == want.Value;
        });
    });
}

} // namespace

// ---- lists ----

TGameListGen::TGameListGen(bool ownsItems) : list_(New<TSortedGameList>()), ownsItems_(ownsItems) {}

void TGameListGen::BeforeDestruction()
{
    // Games go from last to first; the list itself is emptied only afterwards.
    if (ownsItems_)
        for (int32_t i = list_->Count() - 1; i >= 0; --i)
            Free(static_cast<TGame*>(list_->Get(i)));
    list_->Clear();
    TObject::BeforeDestruction();
}

TGame* TGameList::FindGame(const TGameId& id) const
{
    int32_t index = 0;
    TGameId key = id;
    return list_->Find(&key, index) ? static_cast<TGame*>(list_->Get(index)) : nullptr;
}

// After a quiet return for a duplicate, or an exception, the list has not taken the game, so it
// still belongs to the caller.
void TGameList::Add(TGame* game, bool ignoreDuplicate)
{
    int32_t index = 0;
    TGameId key = game->GetGameKey();
    if (list_->Find(&key, index)) {
        if (ignoreDuplicate)
            return;
        throw Exception(u"Game Id duplication in " + Utf8ToStr(ClassName()) + u".Add " + GameIdToStr(key));
    }
    // The index comes from the failed Find and is the sorted place; any other would break the
    // binary search.
    list_->Insert(index, game);
    Changed();
}

void TMainGameList::Changed()
{
    controller_->BumpChangeCounter();
}

// ---- controller ----

void TGamesController::AfterConstruction()
{
    TObject::AfterConstruction();
    changeCounter_ = -1;
    games_ = New<TMainGameList>(this);
    allGames_ = New<TGameList>(true);
}

void TGamesController::BeforeDestruction()
{
    // The earlier value is put back rather than false, so an outer owner's flag survives.
    const bool wasDestroying = GameListDestroying;
    GameListDestroying = true;
    // The owning list goes first. games_ then holds pointers to freed games, but it does not own
    // them and merely drops them.
    allGames_.reset();
    GameListDestroying = wasDestroying;
    games_.reset();
    rootUrls_.clear();
    TObject::BeforeDestruction();
}

TGame* TGamesController::GetGame(const TGameId& id)
{
    if (id.Id == 0)
        return nullptr;
    if (TGame* game = games_->FindGame(id))
        return game;
    // The type rule comes after the lookup, so it limits what may be created or listed again, not
    // what is found in Games.
    if (id.TypeId != 0 && id.TypeId != kStoreTypeId)
        return nullptr;
    try {
        if (TGame* game = allGames_->FindGame(id)) {
            game->SetStoredGameFlag(false);
            games_->Add(game, false);
            return game;
        }
        return CreateGame(id);
    } catch (...) {
        LogException(GlobalLogger.load(), std::current_exception(), u"GetGame " + GameIdToStr(id));
        return nullptr;
    }
}

TGame* TGamesController::CreateGame(const TGameId& id)
{
    TOwned<TShowcaseGame> owned = New<TShowcaseGame>(id);
    TShowcaseGame* game = owned.get();
    allGames_->Add(game, false);
    // Released only after allGames_ has accepted the game: if Add throws, the owned pointer frees
    // it, and after success there is just one owner.
    owned.release();
    games_->Add(game, false);
    game->RequestSelfDescription();
    return game;
}

UnicodeString TGamesController::GetDefaultGamePageUrl()
{
    // Without a configuration the result stays empty and is not kept, so a later call can still
    // compute it.
    if (defaultGamePageUrl_.empty() && GlobalConfig) {
        const UnicodeString url =
            u"https://" + GlobalConfig->TolvaConfig()->GetStoreHost() + u"/quarrow/game/";
        defaultGamePageUrl_ = GlobalConfig->RewriteUrls()->Apply(url);
    }
    return defaultGamePageUrl_;
}

void TGamesController::RebuildRootUrls()
{
    // Saved before the games are read, so a change during the build leaves the table marked as
    // old.
    rootUrlsBuiltAt_ = changeCounter_;
    defaultRootUrl_ = StripUrl(GetDefaultGamePageUrl(), nullptr);
    rootUrls_.clear();
    for (int32_t i = 0; i < games_->Count(); ++i) {
        TGame* game = games_->Get(i);
        const UnicodeString page = game->GetGamePageUrlWithId();
        if (page.empty())
            continue;
        TOwned<TCustomGameRootUrl> entry = New<TCustomGameRootUrl>();
        entry->Url = StripUrl(page, &entry->Params);
        entry->GameId = game->GetGameKey();
        rootUrls_.push_back(std::move(entry));
    }
    // A stable sort keeps games with equal addresses in the order of Games, which decides the
    // first match in FindGameByUrl.
    std::stable_sort(rootUrls_.begin(), rootUrls_.end(),
                     [](const TOwned<TCustomGameRootUrl>& a, const TOwned<TCustomGameRootUrl>& b) {
                         return a->Url < b->Url;
                     });
}

// Half-open range; when no entry has the URL both ends are equal and the caller's loop does not
// run.
std::pair<size_t, size_t> TGamesController::EqualRange(const UnicodeString& url) const
{
    const auto less = [](const TOwned<TCustomGameRootUrl>& entry, const UnicodeString& key) {
        return entry->Url < key;
    };
    const auto first = std::lower_bound(rootUrls_.begin(), rootUrls_.end(), url, less);
    auto last = first;
    while (last != rootUrls_.end() && (*last)->Url == url)
        ++last;
    return {static_cast<size_t>(first - rootUrls_.begin()), static_cast<size_t>(last - rootUrls_.begin())};
}

TGame* TGamesController::FindGameByUrl(const UnicodeString& url)
{
    if (changeCounter_ != rootUrlsBuiltAt_)
        RebuildRootUrls();
    TUnicodeStringKeyValues params;
    const UnicodeString stripped = StripUrl(url, &params);
    const auto [first, last] = EqualRange(stripped);
    // An entry with id=5 matches "?id=5&lang=en" but not "?lang=en"; an entry without parameters
    // matches any query.
    for (size_t i = first; i < last; ++i)
        if (HasAllParams(rootUrls_[i]->Params, params))
            return games_->FindGame(rootUrls_[i]->GameId);
    if (stripped != defaultRootUrl_)
        return nullptr;
    // The first "id" decides alone: if its game is not in Games the answer is nil and later ones
    // are not tried.
    for (const TUnicodeStringKeyValue& param : params)
        if (param.Key == u"id")
            return games_->FindGame(StrToGameId(param.Value));
    return nullptr;
}

// ---- process-wide ----

UnicodeString GetGameMetaXmlUrl(const TGameId& id)
{
    // GlobalConfig must be set before this is called.
    return u"https://" + GlobalConfig->TolvaConfig()->GetApiHost() + u"/quarrow/meta_xml/?id=" +
           GameIdToStr(id);
}

TGamesController* GamesController()
{
    return g_controller;
}

void CreateGamesController()
{
    // A second call keeps the existing controller.
    if (!g_controller)
        g_controller = New<TGamesController>().release();
}

void FreeGamesController()
{
    TGamesController* controller = g_controller;
    // Cleared before the free, so code that runs during destruction gets nil from GamesController.
    g_controller = nullptr;
    Free(controller);
}
