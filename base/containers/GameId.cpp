/*
 * Converts game ids to and from text, keeps sets of them and recognises links with registered
 * schemes. TGameIdSet stores ids in insertion order beside a sorted index from id to position.
 * Changes to the items advance version_, and a lookup first rebuilds the index when indexVersion_
 * differs, so even Contains and Matches can modify the set.
 */
#include "base/containers/GameId.h"

#include "base/text/NumberUtil.h"

#include <algorithm>

namespace {

UnicodeString JoinGameId(const TGameId& id, char16_t separator)
{
    return IntToStr(id.TypeId) + separator + IntToStr(id.Id);
}

} // namespace

UnicodeString GameIdToStr(const TGameId& id)
{
    return JoinGameId(id, u'.');
}

UnicodeString GameIdToUnderscoreStr(const TGameId& id)
{
    return JoinGameId(id, u'_');
}

TGameId StrToGameId(std::u16string_view s)
{
    TGameId id;
    // Only the first dot splits: "13.1177" gives type 13 and id 1177, while "1.2.3" leaves "2.3"
    // as the id part, which reads as 0.
    size_t dot = s.find(u'.');
    if (dot == std::u16string_view::npos) {
        id.Id = StrToIntDef(s, 0);
    } else {
        id.TypeId = StrToIntDef(s.substr(0, dot), 0);
        id.Id = StrToIntDef(s.substr(dot + 1), 0);
    }
    return id;
}

bool GameIdInArray(const TGameId& id, const TGameIdDynArray& items)
{
    return std::find(items.begin(), items.end(), id) != items.end();
}

int TGameIdOrderedList::CompareGameIds(const TGameId& a, const TGameId& b)
{
    // Unsigned order puts negative types last: -1 compares as 4294967295.
    uint32_t ta = static_cast<uint32_t>(a.TypeId);
    uint32_t tb = static_cast<uint32_t>(b.TypeId);
    if (ta != tb)
        return ta < tb ? -1 : 1;
    if (a.Id != b.Id)
        return a.Id < b.Id ? -1 : 1;
    return 0;
}

TGameIdSet::TGameIdSet() : index_(New<TGameIdOrderedList>()) {}

namespace {
// The change counter wraps instead of overflowing.
int32_t NextVersion(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
}
} // namespace

bool TGameIdSet::Add(const TGameId& id)
{
    if (IndexOf(id) >= 0)
        return false;
    bool indexUpToDate = indexVersion_ == version_;
    items_.push_back(id);
    version_ = NextVersion(version_);
    // The new id sits at Count() - 1, so a current index takes this one entry and stays current
    // without a rebuild.
    if (indexUpToDate) {
        index_->Add(id, Count() - 1);
        indexVersion_ = version_;
    }
    return true;
}

void TGameIdSet::RebuildIndex()
{
    index_->Clear();
    for (int32_t i = 0; i < Count(); ++i)
        index_->Add(items_[static_cast<size_t>(i)], i);
    indexVersion_ = version_;
}

int32_t TGameIdSet::IndexOf(const TGameId& id)
{
    if (indexVersion_ != version_)
        RebuildIndex();
    int32_t i = 0;
    return index_->Find(id, i) ? index_->GetValue(i) : -1;
}

bool TGameIdSet::Matches(const TGameId& id)
{
    // The zero id does not cover ids whose Id is 0: a set holding only {0, 0} matches type 13, id
    // 1177, but not type 13, id 0.
    return Contains(id) || (id.Id != 0 && Contains(ZeroGameId));
}

void TGameIdSet::Clear()
{
    if (items_.empty())
        return;
    items_.clear();
    index_->Clear();
    version_ = NextVersion(version_);
}

void AddProtocolDesc(TProtocolDescDynArray& table, const UnicodeString& scheme,
                     const UnicodeString& displayName, bool flag)
{
    table.push_back(TProtocolDesc{scheme, displayName, flag});
}

bool IsKnownProtocol(const TProtocolDescDynArray& table, std::u16string_view scheme)
{
    if (scheme.empty())
        return false;
    return std::any_of(table.begin(), table.end(),
                       [&](const TProtocolDesc& d) { return d.Scheme == scheme; });
}

bool SplitProtocolLink(const TProtocolDescDynArray& table, std::u16string_view link, UnicodeString& rest)
{
    // Cleared before the link is read, so `link` must not view the text of `rest`.
    rest.clear();
    size_t p = link.find(u"://");
    if (p == std::u16string_view::npos || p == 0 || !IsKnownProtocol(table, link.substr(0, p)))
        return false;
    rest = UnicodeString(link.substr(p + 3));
    return true;
}

// Indexed by TGameGenre, so the order must follow the enumeration. Too few texts would still
// compile and leave null pointers at the end.
const std::array<const char16_t*, kGameGenreCount> GameGenreTexts = {
    u"other",         u"card",    u"logic",    u"table",        u"arcade",       u"mmo",     u"action",
    u"strategy",      u"fight",   u"sport",    u"kids",         u"puzzle",       u"rpg",     u"casino",
    u"adventure",     u"shooter", u"moba",     u"quest",        u"simulator",    u"racing",  u"russian",
    u"farms",         u"three",   u"flash",    u"indie",        u"military",     u"fantasy", u"anime",
    u"tower_defense", u"chess",   u"survival", u"horror",       u"visual_novel", u"dotio",   u"bubble",
    u"quizzes",       u"mahjong", u"social",   u"metroidvania", u"roguelike",
};
