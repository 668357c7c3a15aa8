/*
 * Checks how game ids turn into text and back, and how the containers keyed by them behave. The
 * text form puts the type before the id, while the struct takes the id first, so the helper below
 * fixes one argument order for the whole file. The set tests compare lookups with insertion order,
 * also after a clear, and the ordered list test pins its mixed signed and unsigned order. Two
 * smaller groups cover the protocol table, whose entries decide which links can be split, and the
 * genre names.
 */
#include "base/containers/GameId.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Takes the id first and the type second, the reverse of the text form: Gid(1177, 13) is written
// as 13.1177.
TGameId Gid(int32_t id, int32_t typeId)
{
    return TGameId{id, typeId};
}

TEST(GameIdTest, TextForms)
{
    EXPECT_EQ(GameIdToStr(Gid(1177, 13)), u"13.1177");
    EXPECT_EQ(GameIdToUnderscoreStr(Gid(1177, 13)), u"13_1177");
    EXPECT_EQ(GameIdToStr(Gid(-5, 0)), u"0.-5");
    // INT32_MIN has no positive counterpart in int32_t, so a formatter that negates the value
    // before printing would break here.
    EXPECT_EQ(GameIdToStr(Gid(INT32_MIN, -1)), u"-1.-2147483648");
}

TEST(GameIdTest, StrToGameIdNeverFails)
{
    // Parsing splits at the first dot, and a part that is not a whole int32_t number becomes 0
    // without touching the other part. In "1.2.3" the type is 1 and the rest, "2.3", is no number,
    // so the id is 0. Without a dot the whole text is the id, which is why "1177" has type 0 and
    // "13_1177" gives zero for both. A trailing space spoils the id as well.
    struct Case
    {
        std::u16string text;
        TGameId expected;
    } cases[] = {
        {u"13.1177", Gid(1177, 13)},
        {u"1177", Gid(1177, 0)},
        {u"x.5", Gid(5, 0)},
        {u"13.", Gid(0, 13)},
        {u"", Gid(0, 0)},
        {u"1.2.3", Gid(0, 1)},
        {u".7", Gid(7, 0)},
        {u"abc", Gid(0, 0)},
        {u"-3.-4", Gid(-4, -3)},
        {u"99999999999.1", Gid(1, 0)},
        {u"13.1177 ", Gid(0, 13)},
        {u"13_1177", Gid(0, 0)},
    };
    for (const auto& c : cases) {
        TGameId id = StrToGameId(c.text);
        // The id and the type are compared separately, so a failure tells which half was parsed
        // wrongly.
        EXPECT_EQ(id.Id, c.expected.Id) << StrToUtf8(c.text);
        EXPECT_EQ(id.TypeId, c.expected.TypeId) << StrToUtf8(c.text);
    }
    // The text forms read back.
    TGameId id = Gid(1177, 13);
    EXPECT_EQ(StrToGameId(GameIdToStr(id)), id);
}

TEST(GameIdTest, GameIdInArray)
{
    TGameIdDynArray items{Gid(1, 2), Gid(3, 4)};
    EXPECT_TRUE(GameIdInArray(Gid(3, 4), items));
    // Id and type swapped must not match, which shows that both fields take part in the
    // comparison.
    EXPECT_FALSE(GameIdInArray(Gid(4, 3), items));
    EXPECT_FALSE(GameIdInArray(Gid(0, 0), {}));
}

TEST(GameIdTest, SetAddContainsAndClear)
{
    auto set = New<TGameIdSet>();
    EXPECT_EQ(set->IndexOf(Gid(1, 1)), -1);
    EXPECT_TRUE(set->Add(Gid(5, 13)));
    EXPECT_FALSE(set->Add(Gid(5, 13)));
    // Holds the same two numbers as the first entry in swapped roles, so it has to count as a new
    // id.
    EXPECT_TRUE(set->Add(Gid(13, 5)));
    EXPECT_EQ(set->IndexOf(Gid(5, 13)), 0);
    EXPECT_EQ(set->IndexOf(Gid(13, 5)), 1);
    EXPECT_EQ(set->Count(), 2);
    // Remembered so that the checks below can tell a clear that removed items, which changes the
    // version, from one that found nothing to remove.
    int32_t version = set->Version();

    set->Clear();
    EXPECT_EQ(set->Count(), 0);
    EXPECT_NE(set->Version(), version);
    // Gid(0, 0) was never added. It is looked up as well so that zeroed storage cannot pass for an
    // entry.
    for (TGameId id : {Gid(5, 13), Gid(13, 5), Gid(0, 0)})
        EXPECT_EQ(set->IndexOf(id), -1);
    version = set->Version();
    set->Clear();
    EXPECT_EQ(set->Version(), version) << "clearing an empty set changes nothing";
    // An id that was in the set before the clear is new again and takes index 0.
    EXPECT_TRUE(set->Add(Gid(5, 13)));
    EXPECT_EQ(set->IndexOf(Gid(5, 13)), 0);
}

TEST(GameIdTest, ZeroIdMatchesEveryNonZeroId)
{
    auto set = New<TGameIdSet>();
    set->Add(ZeroGameId);
    EXPECT_TRUE(set->Matches(Gid(5, 13)));
    // The zero entry stands in only for ids whose Id part is not 0. Gid(0, 13) has Id 0 and is not
    // stored itself, so it fails, while Gid(0, 0) matches as an exact member.
    EXPECT_FALSE(set->Matches(Gid(0, 13)));
    EXPECT_TRUE(set->Matches(Gid(0, 0)));
    // Contains looks for the exact id and ignores the wildcard meaning that Matches gives to the
    // zero entry.
    EXPECT_FALSE(set->Contains(Gid(5, 13)));

    auto plain = New<TGameIdSet>();
    plain->Add(Gid(5, 13));
    EXPECT_TRUE(plain->Matches(Gid(5, 13)));
    EXPECT_FALSE(plain->Matches(Gid(6, 13)));
}

// The index is kept up to date while adding and rebuilt after a Clear;
// both paths must agree with the insertion order.
TEST(GameIdTest, SetStaysCorrectAcrossIndexRebuilds)
{
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    // The type is a drawn value times 100000000, so the bound 20 reaches 2000000000 and still fits
    // int32_t; a bound of 22 would overflow. The range allows 41 * 41 = 1681 pairs, few enough for
    // repeats to turn up among the adds.
    std::uniform_int_distribution<int32_t> small(-20, 20);
    auto set = New<TGameIdSet>();
    TGameIdDynArray expected;
    std::set<std::pair<int32_t, int32_t>> present;
    for (int round = 0; round < 2000; ++round) {
        // Negative types sort above positive ones in the index.
        TGameId id = Gid(small(rng), small(rng) * 100000000);
        // The std::set serves as the reference: its insert tells whether the pair is new, and Add
        // has to give the same answer.
        bool isNew = present.insert({id.Id, id.TypeId}).second;
        EXPECT_EQ(set->Add(id), isNew);
        if (isNew)
            expected.push_back(id);
        // True at rounds 499, 999, 1499 and 1999. The set and both reference containers are
        // emptied together, since otherwise the expected indexes would no longer line up.
        if (round % 500 == 499) {
            // Lookups between adds, then a fresh start that forces a rebuild.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(set->IndexOf(expected[i]), static_cast<int32_t>(i));
            set->Clear();
            expected.clear();
            present.clear();
        }
    }
    ASSERT_EQ(set->Items(), expected);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(set->IndexOf(expected[i]), static_cast<int32_t>(i));
}

TEST(GameIdTest, OrderedListOrdersTypeUnsignedThenIdSigned)
{
    // As an unsigned number type -1 is 4294967295, so it sorts after type 1 although its id is
    // smaller. The type decides before the id is looked at.
    EXPECT_LT(TGameIdOrderedList::CompareGameIds(Gid(5, 1), Gid(0, -1)), 0);
    EXPECT_LT(TGameIdOrderedList::CompareGameIds(Gid(-5, 1), Gid(5, 1)), 0);
    EXPECT_EQ(TGameIdOrderedList::CompareGameIds(Gid(5, 1), Gid(5, 1)), 0);
    auto list = New<TGameIdOrderedList>();
    list->Add(Gid(1, 1), 10);
    list->Add(Gid(1, 1), 20);
    list->Add(Gid(1, -1), 30);
    list->Add(Gid(1, 0), 40);
    ASSERT_EQ(list->Count(), 3) << "duplicates are ignored";
    // The second add of the same key, with value 20, left the first value in place.
    EXPECT_EQ(list->FindValue(Gid(1, 1)), 10);
    EXPECT_EQ(list->GetKey(2), Gid(1, -1)) << "type -1 orders last";
}

TEST(GameIdTest, ProtocolTable)
{
    TProtocolDescDynArray table;
    AddProtocolDesc(table, u"alpha", u"Alpha", false);
    AddProtocolDesc(table, u"beta", u"Beta", false);
    EXPECT_TRUE(IsKnownProtocol(table, u"alpha"));
    // Names are compared with their case, and the display text "Alpha" does not count as a name.
    EXPECT_FALSE(IsKnownProtocol(table, u"Alpha"));
    EXPECT_FALSE(IsKnownProtocol(table, u""));

    struct Case
    {
        std::u16string link;
        bool ok;
        std::u16string rest;
    } cases[] = {
        {u"beta://play/13.1177", true, u"play/13.1177"},
        {u"alpha://", true, u""},
        {u"Beta://x", false, u""},
        {u"gamma://x", false, u""},
        {u"://x", false, u""},
        {u"beta:/x", false, u""},
        {u"x beta://y", false, u""},
    };
    for (const auto& c : cases) {
        // Starts with leftover text to show that the output is overwritten on failure too, where
        // it has to come back empty.
        UnicodeString rest = u"stale";
        EXPECT_EQ(SplitProtocolLink(table, c.link, rest), c.ok) << StrToUtf8(c.link);
        EXPECT_EQ(rest, c.rest) << StrToUtf8(c.link);
    }
}

TEST(GameIdTest, GenreTexts)
{
    EXPECT_EQ(GameGenreText(ggOther), u"other");
    EXPECT_EQ(GameGenreText(ggTowerDefense), u"tower_defense");
    EXPECT_EQ(GameGenreText(ggVisualNovel), u"visual_novel");
    EXPECT_EQ(GameGenreText(ggRoguelike), u"roguelike");
    // A std::set drops duplicates, so a genre text used twice would make the size fall below 40.
    std::set<std::u16string> distinct(GameGenreTexts.begin(), GameGenreTexts.end());
    EXPECT_EQ(distinct.size(), 40u);
}

} // namespace
