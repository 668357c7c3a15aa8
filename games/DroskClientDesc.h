// A game's client description (module BaseGamesUtil): the ordered name/value
// pairs the platform sends in a description's "Misc" text, extended with the
// game's launch values, and the territories and languages read from them.
//
// Names are looked up case-insensitively; when two pairs share a name the
// first counts. Every real change of the pairs counts one revision; the name
// index and the territory and language lists are rebuilt on the first read
// after a revision, never otherwise. A territory is any pair whose name
// starts with "TerritoryId" (any case): the rest of that name is its suffix,
// and its other fields come from "TerritoryName", "TerritoryParam",
// "TerritoryPingAddr", "TerritoryTamblinAddr", "TerritoryTamblinTTL" (0 when
// not a number), "TerritoryTamblinKey" (Base64), "TerritoryCCF",
// "TerritoryWorld" and "TerritoryShardId" (-1 when not a number) plus that
// suffix. Languages likewise from "LanguageId" with "LanguageName",
// "LanguageParam" and "LanguageCCF". Nothing fails: an absent name reads
// as empty text. Owned by its game; used on the main thread.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/RootObject.h"
#include "bridges/PingRequest.h"
#include "games/KeyValuePairs.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct TClientTerritory
{
    UnicodeString TerritoryId;
    UnicodeString TerritoryName;
    UnicodeString TerritoryParam;
    TRequestPingData PingRequest;
    UnicodeString TerritoryCCF;
    UnicodeString TerritoryWorld;
    int32_t TerritoryShardId = -1;
    // The measured round trip in ms; -1 pending, -2 not measured,
    // 2147483647 no answer.
    int32_t Ping = -1;
    // Set by the ping-based choice: the ping is outside the limit in use.
    bool Excluded = false;
};
using TClientTerritoryDynArray = std::vector<TClientTerritory>;

struct TClientLanguage
{
    UnicodeString LanguageId;
    UnicodeString LanguageName;
    UnicodeString LanguageParam;
    UnicodeString LanguageCCF;
};
using TClientLanguageDynArray = std::vector<TClientLanguage>;

// Reserved launch information and run checks: kept in the description, not
// filled or read by the launcher.
struct TGameLaunchInfo
{
    UnicodeString FileName1;
    UnicodeString FileName2;
    int32_t Number = 0;
};

enum TRunCheckKind : int32_t {
    rckNone,
    rckExists,
    rckSize,
    rckHash,
};

struct TRunCheckRecord
{
    UnicodeString FileName;
    TRunCheckKind Kind = rckNone;
    RawByteString CheckData;
};
using TRunCheckRecordDynArray = std::vector<TRunCheckRecord>;

class TDroskClientDesc : public TObject
{
    QS_CLASS(TDroskClientDesc, TObject)

    TDroskClientDesc() = default;
    void AfterConstruction() override;
    void BeforeDestruction() override;

    // The value of the first pair with the name; empty when there is none.
    UnicodeString GetValue(const UnicodeString& name);
    bool HasPairs() const { return !pairs_.empty(); }
    TKeyValuePairDynArray GetPairs() const { return pairs_; }
    // Stores the loaded mark; the pairs are replaced, counting a revision,
    // only when they differ (count, or a name or value at one position).
    void SetPairs(const TKeyValuePairDynArray& pairs, bool loaded);
    // Whether the pairs came from a description's "Misc" text.
    bool IsLoaded() const { return loaded_ != 0; }
    // SetKeyValue on the pairs; a change counts a revision.
    void SetValue(const UnicodeString& name, const UnicodeString& value);
    // The cached lists; the game model sets Ping and Excluded in place, kept
    // until the next revision.
    TClientTerritoryDynArray& GetTerritories();
    TClientLanguageDynArray& GetLanguages();
    UnicodeString GetPlayBtnCaption() { return GetValue(u"PlayBtnCaption"); }

    int32_t Revision() const { return revision_; }

    // Installed-client values that the game panel reads; the launcher
    // never sets them.
    int64_t InstalledTimeStamp() const { return installedTimeStamp_; }
    const UnicodeString& InstalledVersion() const { return installedVersion_; }
    int64_t InstalledSize() const { return installedSize_; }
    bool InstalledLoaded() const { return installedLoaded_; }
    const TGameLaunchInfo& LaunchInfo() const { return launchInfo_; }
    const TRunCheckRecordDynArray& RunChecks() const { return runChecks_; }

private:
    void RebuildIndex();
    TClientTerritory ReadTerritory(const UnicodeString& suffix);
    TClientLanguage ReadLanguage(const UnicodeString& suffix);
    template <class T, class Read>
    std::vector<T>& CachedList(std::vector<T>& list, int32_t& listRevision, std::u16string_view prefix,
                               Read read);

    TKeyValuePairDynArray pairs_;
    int32_t loaded_ = 0;
    int32_t revision_ = 0;
    TClientTerritoryDynArray territories_;
    int32_t territoriesRevision_ = 0;
    TClientLanguageDynArray languages_;
    int32_t languagesRevision_ = 0;
    // Pair names to pair positions (the object pointer holds the position).
    TOwned<TUnicodeStringListCaseInsensitive> index_;
    int32_t indexRevision_ = 0;
    TGameLaunchInfo launchInfo_;
    TRunCheckRecordDynArray runChecks_;
    int64_t installedTimeStamp_ = 0;
    UnicodeString installedVersion_;
    int64_t installedSize_ = 0;
    bool installedLoaded_ = false;
};
