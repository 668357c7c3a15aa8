// TBaseGame: territories, worlds and the ping-based territory choice.
#include "games/BaseGamesUtil.h"

#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "bridges/PingController.h"
#include "games/GameBuiltinValues.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"

namespace {

// The freshness asked of the ping controller: short for a territory whose
// last answer was none or a failure.
constexpr uint32_t kRetryPingAge = 2;
constexpr uint32_t kPingAge = 30;
constexpr int32_t kStatTerritoryByPing = 1072;

// Zero counts as a measured ping; kPingFailed is tested by name as well as the sign.
bool IsMeasured(int32_t ping)
{
    return ping >= 0 && ping != kPingFailed;
}

} // namespace

// The pointers lead into the description's own list, so a Ping or Excluded written through them
// stays there. They must not be kept past a change of that list. An empty world selects every
// territory.
std::vector<TClientTerritory*> TBaseGame::TerritoriesOf(const UnicodeString& world)
{
    std::vector<TClientTerritory*> result;
    for (TClientTerritory& territory : clientDesc_->GetTerritories())
        if (world.empty() || territory.TerritoryWorld == world)
            result.push_back(&territory);
    return result;
}

TTolvaAuthStateData* TBaseGame::AuthorizedState()
{
    TTolvaAuthStateData* auth = GetAuthStateData();
    return auth && auth->State == tasAuthorized ? auth : nullptr;
}

// Does not ask for tasAuthorized; a caller that needs a logged-in user checks AuthorizedState
// first, as GetSelectedTerritoryId does. The result points into the auth state.
const TClientProfile* TBaseGame::FindClientProfile()
{
    TTolvaAuthStateData* auth = GetAuthStateData();
    if (!auth)
        return nullptr;
    for (const TClientProfile& profile : auth->ClientProfiles)
        if (profile.GameId == key_)
            return &profile;
    return nullptr;
}

// Hands out copies, unlike TerritoriesOf, so a caller's changes do not reach the description.
TClientTerritoryDynArray TBaseGame::GetTerritoriesOfWorld(const UnicodeString& world)
{
    TClientTerritoryDynArray result;
    for (TClientTerritory* territory : TerritoriesOf(world))
        result.push_back(*territory);
    return result;
}

// Distinct worlds in the order of their first territory; territories without a world add nothing.
TUnicodeStringDynArray TBaseGame::GetWorlds()
{
    TUnicodeStringDynArray worlds;
    for (const TClientTerritory& territory : clientDesc_->GetTerritories())
        if (!territory.TerritoryWorld.empty() &&
            std::find(worlds.begin(), worlds.end(), territory.TerritoryWorld) == worlds.end())
            worlds.push_back(territory.TerritoryWorld);
    return worlds;
}

// An empty or unknown id gives a default-constructed territory, not an error.
TClientTerritory TBaseGame::FindTerritory(const UnicodeString& id)
{
    if (!id.empty())
        for (const TClientTerritory& territory : clientDesc_->GetTerritories())
            if (territory.TerritoryId == id)
                return territory;
    return TClientTerritory{};
}

// Works as a check of saved ids: an id the description no longer lists comes back empty.
UnicodeString TBaseGame::GetTerritoryIdText(const UnicodeString& id)
{
    return id.empty() ? UnicodeString() : FindTerritory(id).TerritoryId;
}

UnicodeString TBaseGame::GetSelectedTerritoryName()
{
    UnicodeString name = GetSelectedTerritory().TerritoryName;
    return name.empty() ? GetI18NString(iNotSelected) : name;
}

// Resolves the selection on first use and then remembers it. While nothing is found the source
// stays tsNone, so the next call tries again. The fields are set directly, not through
// SetSelectedTerritory, so no shard is stored and no preference is requested here.
UnicodeString TBaseGame::GetSelectedTerritoryId()
{
    if (!selectedTerritoryId_.empty() || territorySource_ >= tsPingSeveral)
        return selectedTerritoryId_;
    if (territorySource_ == tsNone) {
        // The stored region wins when it is still listed. The default steps in only when ping
        // limits will not make the choice, otherwise it would take the place of the ping result.
        UnicodeString id = GetTerritoryIdText(GetStoredRegion());
        if (id.empty() && !HasPingTerritories())
            id = GetTerritoryIdText(GetDefaultTerritoryId());
        if (!id.empty()) {
            selectedTerritoryId_ = id;
            territorySource_ = tsStoredOrDefault;
        }
    }
    const int32_t edition = GetEditionIndex();
    // The profile's territory is the last resort, and it is stored so that a later start finds it
    // as the stored region.
    if (selectedTerritoryId_.empty() && !HasPingTerritories() && edition != 1 && edition != 2 &&
        AuthorizedState()) {
        const TClientProfile* profile = FindClientProfile();
        const UnicodeString id = profile ? GetTerritoryIdText(profile->Territory) : UnicodeString();
        if (!id.empty()) {
            selectedTerritoryId_ = id;
            SetStoredRegion(id);
            territorySource_ = tsProfile;
        }
    }
    return selectedTerritoryId_;
}

UnicodeString TBaseGame::GetSelectedTerritoryIdIfAny()
{
    return HasTerritories() ? GetSelectedTerritoryId() : UnicodeString();
}

// The common way to change the selection; the source decides what is saved besides the two fields.
void TBaseGame::SetSelectedTerritory(const UnicodeString& id, int32_t source)
{
    // Only the player's own choice goes to the account: first into the local profile, then, when
    // authorized, to the server as a preference.
    if (source == tsPlayer) {
        if (TTolvaAuthStateData* auth = GetAuthStateData())
            auth->SetProfileTerritory(key_, id);
        if (AuthorizedState())
            RequestSetPref(id, kUndefinedPrefValue);
    }
    selectedTerritoryId_ = id;
    territorySource_ = source;
    // Depends on the numeric order of the source constants: sources outside tsProfile to tsPlayer
    // leave the stored region alone.
    if (source >= tsProfile && source <= tsPlayer)
        SetStoredRegion(id);
    // Without a separate shard selection the territory decides the shard. An id that matches no
    // territory gives -1 and the stored shard stays as it was.
    if (!NeedsShardSelection()) {
        const int32_t shard = GetShardIdOfTerritory(id);
        if (shard >= 0)
            SetStoredShardId(shard);
    }
}

int32_t TBaseGame::GetShardIdOfTerritory(const UnicodeString& id)
{
    for (const TClientTerritory& territory : clientDesc_->GetTerritories())
        if (territory.TerritoryId == id)
            return territory.TerritoryShardId;
    return -1;
}

void TBaseGame::SelectWorld(const UnicodeString& world)
{
    // Remembered before the early return, because a world with several territories leaves no
    // selected territory to read the world from.
    selectedWorld_ = world;
    if (world.empty() || world == GetSelectedWorld())
        return;
    const std::vector<TClientTerritory*> territories = TerritoriesOf(world);
    // A world with one territory selects it at once; with several the id becomes empty and the
    // choice is left open.
    SetSelectedTerritory(territories.size() == 1 ? territories[0]->TerritoryId : UnicodeString(), tsWorld);
}

// Not a pure getter: once GetSelectedWorld gives a world, the remembered selectedWorld_ is
// dropped. Until then the remembered one is returned.
UnicodeString TBaseGame::GetSelectedWorldName(bool useDefaultText)
{
    const UnicodeString world = GetSelectedWorld();
    if (world.empty() && !selectedWorld_.empty())
        return selectedWorld_;
    selectedWorld_.clear();
    return world.empty() && useDefaultText ? GetI18NString(iNotSelected) : world;
}

// The description's word comes first, in any letter case; another word or none falls through to
// the page switches and then to the game id.
TI18N TBaseGame::GetTerritoryCaption()
{
    const UnicodeString caption = UnicodeLowerCase(GetClientDescValue(u"TerritoryCaption"));
    if (caption == u"region")
        return iRegionHint;
    if (caption == u"server")
        return iServerHint;
    if (caption == u"lang")
        return iLanguage;
    if (GetGamePageShardSwitch() || GetGamePageWorldSwitch())
        return iRegionHint;
    return key_.Id == kBuiltinBaseGame.Id ? iServerHintEx : iServerHint;
}

// The warning is on by default: only a value that parses to 0 turns it off.
bool TBaseGame::GetSwitchTerritoryWarning()
{
    int32_t value = 0;
    return !TryStrToInt(GetClientDescValue(u"SwitchTerritoryWarning"), value) || value != 0;
}

// Off by default, the reverse of SwitchTerritoryWarning, and pointless with fewer than two worlds.
bool TBaseGame::GetGamePageWorldSwitch()
{
    if (!IsClientInstalled())
        return false;
    int32_t value = 0;
    return TryStrToInt(GetClientDescValue(u"GamePageWorldSwitch"), value) && value != 0 &&
           GetWorlds().size() > 1;
}

// Parts that are not numbers are dropped and the order is kept: "50;x;120" gives 50 and 120.
// ChooseTerritoryByPing tries the limits in this order.
std::vector<int32_t> TBaseGame::GetTerritorySelectionMaxPings()
{
    std::vector<int32_t> limits;
    for (const UnicodeString& part : SplitString(GetClientDescValue(u"TerritorySelectionMaxPings"), u";")) {
        int32_t limit = 0;
        if (TryStrToInt(part, limit))
            limits.push_back(limit);
    }
    return limits;
}

bool TBaseGame::HasPingTerritories()
{
    return !IsPingChoiceOff() && !GetTerritorySelectionMaxPings().empty();
}

// False only when ping limits are in use and the last choice left a single territory.
bool TBaseGame::NeedsTerritoryPing()
{
    return !HasPingTerritories() || territorySource_ != tsPingSingle;
}

// Asks for each territory's ping and copies the answer at hand into it. pingPending_ is rebuilt on
// every call, so it speaks only for the world of the last call.
void TBaseGame::PingTerritories(const UnicodeString& world)
{
    pingPending_ = false;
    for (TClientTerritory* territory : TerritoriesOf(world)) {
        if (SkipsTerritoryPings()) {
            territory->Ping = kPingInvalidRequest;
            continue;
        }
        const bool retry = territory->Ping == kPingInvalidRequest || territory->Ping == kPingFailed;
        const int32_t answer =
            TPingController::RequestPing(territory->PingRequest, retry ? kRetryPingAge : kPingAge, false);
        // A stored 0 is not overwritten by a negative answer, while a stored 45 is. Only real
        // changes raise changedPingCount_.
        if (answer != territory->Ping && !(answer < 0 && territory->Ping == 0)) {
            territory->Ping = answer;
            ++changedPingCount_;
        }
        // Follows the answer, not the stored ping, so it is raised even when the stored 0 was
        // kept.
        if (answer == kPingPending)
            pingPending_ = true;
    }
}

// Every ping is set back before the new requests, so that no earlier value, a kept 0 included,
// outlives the refresh.
void TBaseGame::RefreshPings()
{
    TPingController::ResetPingResults();
    for (TClientTerritory& territory : clientDesc_->GetTerritories())
        territory.Ping = kPingPending;
    PingTerritories(UnicodeString());
}

bool TBaseGame::HasEnoughPings(const UnicodeString& world)
{
    const std::vector<TClientTerritory*> territories = TerritoriesOf(world);
    const auto measured = std::count_if(territories.begin(), territories.end(),
                                        [](const TClientTerritory* t) { return IsMeasured(t->Ping); });
    // Strictly more than half: 3 of 5 or 3 of 4 are enough, 2 of 4 are not, and an empty world
    // never is.
    return static_cast<size_t>(measured) > territories.size() / 2;
}

// The limit is inclusive and a tie goes to the territory listed first. With limit 100, pings 80,
// 40, 40 and -1 give the second one; with limit 30 the id is empty.
UnicodeString TBaseGame::GetBestPingTerritory(const UnicodeString& world, int32_t limit)
{
    const TClientTerritory* best = nullptr;
    for (const TClientTerritory* territory : TerritoriesOf(world))
        if (territory->Ping >= 0 && territory->Ping <= limit && (!best || territory->Ping < best->Ping))
            best = territory;
    return best ? best->TerritoryId : UnicodeString();
}

bool TBaseGame::HasValidPingRequest(const TClientTerritoryDynArray& territories)
{
    return std::any_of(territories.begin(), territories.end(),
                       [](const TClientTerritory& t) { return t.PingRequest.IsValid(); });
}

// Takes the first limit that some territory meets. With limits 50 and 120 and pings 70, 90 and
// 200, nothing meets 50; at 120 the best is 70, the 200 is excluded and two remain, so the source
// is tsPingSeveral.
void TBaseGame::ChooseTerritoryByPing()
{
    const std::vector<int32_t> limits = GetTerritorySelectionMaxPings();
    // Waits until no answer is pending, since a late one could still be the best.
    if (!HasPingTerritories() || limits.empty() || pingPending_)
        return;
    const UnicodeString world = GetSelectedWorldName(false);
    const std::vector<TClientTerritory*> territories = TerritoriesOf(world);
    UnicodeString best;
    int32_t included = 0;
    for (int32_t limit : limits) {
        best = GetBestPingTerritory(world, limit);
        included = 0;
        for (TClientTerritory* territory : territories) {
            // While no territory meets the limit none is excluded, so a run without a result
            // leaves them all open.
            territory->Excluded = !best.empty() && (territory->Ping < 0 || territory->Ping > limit);
            included += territory->Excluded ? 0 : 1;
        }
        if (!best.empty())
            break;
    }
    if (best.empty())
        return;
    int32_t source = tsPingSeveral;
    // A single remaining territory is taken whatever was selected before. With several, an earlier
    // selection that is not excluded is kept, even if another is faster.
    if (included == 1) {
        source = tsPingSingle;
    } else if (territorySource_ != tsNone) {
        for (const TClientTerritory& territory : clientDesc_->GetTerritories())
            if (territory.TerritoryId == selectedTerritoryId_ && !territory.Excluded)
                return;
    }
    // Repeated runs with the same outcome send no event and store nothing.
    if (best == selectedTerritoryId_ && source == territorySource_)
        return;
    // Gives, for example, "eu=40_True_SELECTED; us=200_False; old=us", where True marks a
    // territory that was not excluded. It is built before SetSelectedTerritory because it needs
    // the old id.
    UnicodeString text;
    int32_t bestPing = 0;
    for (const TClientTerritory* territory : territories) {
        text += territory->TerritoryId + u"=" + IntToStr(territory->Ping) + u"_" +
                (territory->Excluded ? u"False" : u"True");
        if (territory->TerritoryId == best) {
            text += u"_SELECTED";
            bestPing = territory->Ping;
        }
        text += u"; ";
    }
    text += u"old=" + selectedTerritoryId_;
    SendStatEvent(kStatTerritoryByPing, static_cast<uint64_t>(included), static_cast<uint64_t>(bestPing),
                  static_cast<uint64_t>(source), 0, 0, text);
    SetSelectedTerritory(best, source);
}

// The selected id, then "id:ping" for territories with a valid request, such as "eu;eu:40;us:9999"
// when the ping of us is 12000. GetSelectedTerritoryId may settle the selection on the way.
UnicodeString TBaseGame::BuildPingResultsText(const UnicodeString& world)
{
    UnicodeString text = GetSelectedTerritoryId();
    for (const TClientTerritory* territory : TerritoriesOf(world))
        if (territory->PingRequest.IsValid())
            text += u";" + territory->TerritoryId + u":" + IntToStr(std::clamp(territory->Ping, -999, 9999));
    pingResults_ = text;
    return text;
}
