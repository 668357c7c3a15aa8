/*
 * Holds the ordered pairs and derives a name index and two typed lists from them. SetPairs and
 * SetValue only raise revision_; GetValue and CachedList compare it with the revision their data
 * was built from and rebuild when it differs. AfterConstruction must have run before any lookup,
 * because it creates the index.
 */
#include "games/DroskClientDesc.h"

#include "base/text/EncodingUtil.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <cstdint>

namespace {

constexpr std::u16string_view kTerritoryIdKey = u"TerritoryId";
constexpr std::u16string_view kLanguageIdKey = u"LanguageId";

// Whether name starts with the prefix in any case; the rest goes to suffix.
bool CutKeyPrefix(const UnicodeString& name, std::u16string_view prefix, UnicodeString& suffix)
{
    // The name "territoryid_2" leaves the suffix "_2"; the bare "TerritoryId" leaves an empty one
    // and still counts as a match.
    if (name.size() < prefix.size() ||
        !UnicodeSameText(std::u16string_view(name).substr(0, prefix.size()), prefix))
        return false;
    suffix = name.substr(prefix.size());
    return true;
}

int32_t ToInt32Def(const UnicodeString& text, int32_t fallback)
{
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

} // namespace

void TDroskClientDesc::AfterConstruction()
{
    TObject::AfterConstruction();
    pairs_.clear();
    loaded_ = 0;
    territoriesRevision_ = 0;
    languagesRevision_ = 0;
    launchInfo_ = {};
    runChecks_.clear();
    // Raising the revision above the zeroed list revisions makes the first read of each list build
    // it.
    ++revision_;
    index_ = New<TUnicodeStringListCaseInsensitive>();
    // Ignoring duplicates is what lets the first pair of a name win, as RebuildIndex adds in pair
    // order. It takes effect only in a sorted list, which Find needs too.
    index_->SetDuplicates(dupIgnore);
    index_->SetSorted(true);
}

void TDroskClientDesc::BeforeDestruction()
{
    Free(index_);
    TObject::BeforeDestruction();
}

void TDroskClientDesc::RebuildIndex()
{
    index_->Clear();
    for (size_t i = 0; i < pairs_.size(); ++i)
        index_->AddPointer(pairs_[i].Name, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    indexRevision_ = revision_;
}

UnicodeString TDroskClientDesc::GetValue(const UnicodeString& name)
{
    if (indexRevision_ != revision_)
        RebuildIndex();
    int32_t at = 0;
    if (!index_->Find(name, at))
        return UnicodeString();
    return pairs_[static_cast<size_t>(reinterpret_cast<intptr_t>(index_->GetPointer(at)))].Value;
}

void TDroskClientDesc::SetPairs(const TKeyValuePairDynArray& pairs, bool loaded)
{
    // The mark is stored before the comparison, so equal pairs can still change it without
    // dropping the cached lists and the pings measured into them.
    loaded_ = loaded ? 1 : 0;
    if (pairs == pairs_)
        return;
    pairs_ = pairs;
    ++revision_;
}

void TDroskClientDesc::SetValue(const UnicodeString& name, const UnicodeString& value)
{
    if (SetKeyValue(pairs_, name, value))
        ++revision_;
}

TClientTerritory TDroskClientDesc::ReadTerritory(const UnicodeString& suffix)
{
    TClientTerritory t;
    t.TerritoryId = GetValue(u"TerritoryId" + suffix);
    t.TerritoryName = GetValue(u"TerritoryName" + suffix);
    t.TerritoryParam = GetValue(u"TerritoryParam" + suffix);
    t.PingRequest.IcmpTarget = GetValue(u"TerritoryPingAddr" + suffix);
    t.PingRequest.GateAddress = GetValue(u"TerritoryTamblinAddr" + suffix);
    t.PingRequest.GateTTL = ToInt32Def(GetValue(u"TerritoryTamblinTTL" + suffix), 0);
    // The key text is decoded here once per rebuild, so ping requests carry the raw bytes.
    t.PingRequest.ChallengeData = Base64Decode(StrToUtf8(GetValue(u"TerritoryTamblinKey" + suffix)));
    t.TerritoryCCF = GetValue(u"TerritoryCCF" + suffix);
    t.TerritoryWorld = GetValue(u"TerritoryWorld" + suffix);
    t.TerritoryShardId = ToInt32Def(GetValue(u"TerritoryShardId" + suffix), -1);
    return t;
}

TClientLanguage TDroskClientDesc::ReadLanguage(const UnicodeString& suffix)
{
    return TClientLanguage{GetValue(u"LanguageId" + suffix), GetValue(u"LanguageName" + suffix),
                           GetValue(u"LanguageParam" + suffix), GetValue(u"LanguageCCF" + suffix)};
}

// Rebuilds the list when its revision is stale: one entry, read by `read`
// from the suffix, per pair whose name starts with the prefix.
template <class T, class Read>
std::vector<T>& TDroskClientDesc::CachedList(std::vector<T>& list, int32_t& listRevision,
                                             std::u16string_view prefix, Read read)
{
    if (listRevision == revision_)
        return list;
    // Pointers and references to entries from an earlier read become invalid here; only the list
    // object itself stays the same.
    list.clear();
    UnicodeString suffix;
    // The walk goes over the pairs, not the index: two pairs named "TerritoryId1" give two
    // entries, both filled from the first pair's values. The reader may rebuild the index but
    // never changes pairs_.
    for (size_t i = 0; i < pairs_.size(); ++i)
        if (CutKeyPrefix(pairs_[i].Name, prefix, suffix))
            list.push_back((this->*read)(suffix));
    listRevision = revision_;
    return list;
}

TClientTerritoryDynArray& TDroskClientDesc::GetTerritories()
{
    return CachedList(territories_, territoriesRevision_, kTerritoryIdKey, &TDroskClientDesc::ReadTerritory);
}

TClientLanguageDynArray& TDroskClientDesc::GetLanguages()
{
    return CachedList(languages_, languagesRevision_, kLanguageIdKey, &TDroskClientDesc::ReadLanguage);
}
