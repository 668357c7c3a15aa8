/*
 * Checks a list of name and value pairs and the client description built on it. SetPairs and
 * SetValue feed the pairs, GetValue looks a name up without regard to case, and GetTerritories and
 * GetLanguages put together records from names with a common suffix. Those lists are kept between
 * calls and built anew after a real change, which Revision counts. The tests make this visible by
 * marking a kept list and looking for the mark later.
 */
#include "games/DroskClientDesc.h"

#include "GameTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qs_test::U8;

TOwned<TDroskClientDesc> DescOf(const TKeyValuePairDynArray& pairs)
{
    TOwned<TDroskClientDesc> desc = New<TDroskClientDesc>();
    // The flag is what IsLoaded reports afterwards; it is separate from the pairs themselves.
    desc->SetPairs(pairs, true);
    return desc;
}

TEST(KeyValuePairs, SetKeyValueChangesTheFirstMatchOnly)
{
    // Both names match any spelling of mode, so the list holds a duplicate on purpose: writes must
    // reach index 0 and leave index 1 alone.
    TKeyValuePairDynArray pairs = {{u"Mode", u"1"}, {u"mode", u"2"}};
    // The result tells whether something changed. The first match already holds 1, so writing 1
    // again gives false.
    EXPECT_FALSE(SetKeyValue(pairs, u"MODE", u"1"));
    EXPECT_TRUE(SetKeyValue(pairs, u"MODE", u"3"));
    EXPECT_EQ(pairs, (TKeyValuePairDynArray{{u"Mode", u"3"}, {u"mode", u"2"}}));
    // Values compare exactly.
    EXPECT_TRUE(SetKeyValue(pairs, u"mode", u"a"));
    EXPECT_TRUE(SetKeyValue(pairs, u"MODE", u"A"));
    EXPECT_EQ(U8(pairs[0].Value), "A");
    // An unknown name is appended, and that counts as a change even when its value is empty.
    EXPECT_TRUE(SetKeyValue(pairs, u"New", u""));
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(U8(pairs[2].Name), "New");
}

TEST(DroskClientDesc, LookupIsCaseInsensitiveAndFirstWins)
{
    TOwned<TDroskClientDesc> desc = New<TDroskClientDesc>();
    EXPECT_FALSE(desc->HasPairs());
    EXPECT_FALSE(desc->IsLoaded());
    // An empty result is also what an absent name gives, so GetValue alone cannot tell absent from
    // empty.
    EXPECT_EQ(U8(desc->GetValue(u"Mode")), "");

    desc->SetPairs({{u"Mode", u"1"}, {u"mode", u"2"}, {u"PlayBtnCaption", u"Go"}}, true);
    EXPECT_TRUE(desc->IsLoaded());
    EXPECT_TRUE(desc->HasPairs());
    EXPECT_EQ(U8(desc->GetValue(u"MODE")), "1");
    EXPECT_EQ(U8(desc->GetValue(u"absent")), "");
    EXPECT_EQ(U8(desc->GetPlayBtnCaption()), "Go");

    desc->SetValue(u"MODE", u"3");
    EXPECT_EQ(U8(desc->GetValue(u"mode")), "3");
    EXPECT_EQ(desc->GetPairs()[1].Value, u"2");
    // A new name is appended and found once the index is rebuilt.
    desc->SetValue(u"Extra", u"e");
    EXPECT_EQ(U8(desc->GetValue(u"EXTRA")), "e");
}

TEST(DroskClientDesc, OnlyRealChangesCountRevisions)
{
    const TKeyValuePairDynArray pairs = {{u"TerritoryIdEU", u"eu1"}, {u"LanguageIdRu", u"ru"}};
    TOwned<TDroskClientDesc> desc = DescOf(pairs);
    // Taken as a base after the first SetPairs, so the test depends on differences and not on
    // where counting starts.
    const int32_t revision = desc->Revision();
    ASSERT_EQ(desc->GetTerritories().size(), 1u);
    ASSERT_EQ(desc->GetLanguages().size(), 1u);
    // Marks that a rebuild would drop.
    desc->GetTerritories()[0].Ping = 42;
    desc->GetLanguages()[0].LanguageName = u"marked";

    // Equal pairs leave the revision and the kept lists alone, yet the loaded flag still follows
    // the call and turns false.
    desc->SetPairs(pairs, false);
    EXPECT_EQ(desc->Revision(), revision);
    EXPECT_FALSE(desc->IsLoaded());
    // The name differs in case only and the value is the same, so nothing counts as changed.
    desc->SetValue(u"territoryideu", u"eu1");
    EXPECT_EQ(desc->Revision(), revision);
    // Not rebuilt.
    EXPECT_EQ(desc->GetTerritories()[0].Ping, 42);
    EXPECT_EQ(U8(desc->GetLanguages()[0].LanguageName), "marked");

    desc->SetPairs({{u"TerritoryIdEU", u"eu2"}, {u"LanguageIdRu", u"ru"}}, true);
    EXPECT_EQ(desc->Revision(), revision + 1);
    ASSERT_EQ(desc->GetTerritories().size(), 1u);
    EXPECT_EQ(U8(desc->GetTerritories()[0].TerritoryId), "eu2");
    EXPECT_EQ(desc->GetTerritories()[0].Ping, -1);
    // Only the territory's value changed, but the languages are rebuilt too. The mark is gone, and
    // with no LanguageNameRu pair the name is empty.
    EXPECT_EQ(U8(desc->GetLanguages()[0].LanguageName), "");
}

TEST(DroskClientDesc, TerritoriesFromTheirKeys)
{
    // A key is a field prefix plus a suffix, and pairs with the same suffix fill one record. The
    // suffixes here are EU, US and none at all.
    TOwned<TDroskClientDesc> desc = DescOf({
        {u"TerritoryIdEU", u"eu1"},
        {u"TerritoryNameEU", u"Europe"},
        {u"TerritoryParamEU", u"-eu"},
        {u"TerritoryPingAddrEU", u"eu.example.invalid"},
        {u"TerritoryTamblinAddrEU", u"10.0.0.1:4000;10.0.0.2:4001"},
        {u"TerritoryTamblinTTLEU", u"300"},
        // Line breaks and other characters outside the alphabet are skipped.
        {u"TerritoryTamblinKeyEU", u"c2Vj\r\ncmV0\nIGtleQ=="},
        {u"TerritoryCCFEU", u"ccf"},
        {u"TerritoryWorldEU", u"w1"},
        {u"TerritoryShardIdEU", u"x"},
        {u"territoryidus", u"us1"},
        {u"TerritoryTamblinTTLUS", u"x"},
        {u"TerritoryShardIdUS", u"7"},
        {u"TerritoryId", u"bare"},
        {u"TerritoryName", u"Bare name"},
        {u"Territory", u"not a territory"},
    });
    const TClientTerritoryDynArray& list = desc->GetTerritories();
    // One record for each TerritoryId key, in the order of those keys. The lone Territory key
    // declares nothing.
    ASSERT_EQ(list.size(), 3u);

    const TClientTerritory& eu = list[0];
    EXPECT_EQ(U8(eu.TerritoryId), "eu1");
    EXPECT_EQ(U8(eu.TerritoryName), "Europe");
    EXPECT_EQ(U8(eu.TerritoryParam), "-eu");
    EXPECT_EQ(U8(eu.PingRequest.IcmpTarget), "eu.example.invalid");
    EXPECT_EQ(U8(eu.PingRequest.GateAddress), "10.0.0.1:4000;10.0.0.2:4001");
    EXPECT_EQ(eu.PingRequest.GateTTL, 300);
    // The key is given as Base64 and stored decoded, with its line breaks ignored.
    EXPECT_EQ(eu.PingRequest.ChallengeData, "secret key");
    EXPECT_TRUE(eu.PingRequest.IsGateRequest());
    EXPECT_EQ(U8(eu.TerritoryCCF), "ccf");
    EXPECT_EQ(U8(eu.TerritoryWorld), "w1");
    // Text that is no number gives -1 for the shard, but 0 for the gate TTL, as the next record
    // shows.
    EXPECT_EQ(eu.TerritoryShardId, -1);
    EXPECT_EQ(eu.Ping, -1);
    EXPECT_FALSE(eu.Excluded);

    // A lower-case key declares a territory too; its suffix finds the others.
    const TClientTerritory& us = list[1];
    EXPECT_EQ(U8(us.TerritoryId), "us1");
    EXPECT_EQ(us.PingRequest.GateTTL, 0);
    EXPECT_EQ(us.TerritoryShardId, 7);
    // This record has neither a gate address nor a key, unlike the first one.
    EXPECT_FALSE(us.PingRequest.IsGateRequest());

    // An empty suffix is a suffix like others: TerritoryId and TerritoryName without an ending
    // form this record.
    const TClientTerritory& bare = list[2];
    EXPECT_EQ(U8(bare.TerritoryId), "bare");
    EXPECT_EQ(U8(bare.TerritoryName), "Bare name");
    EXPECT_EQ(U8(bare.TerritoryWorld), "");
}

TEST(DroskClientDesc, LanguagesFromTheirKeys)
{
    TOwned<TDroskClientDesc> desc = DescOf({
        {u"LanguageIdRu", u"ru"},
        {u"LanguageNameRu", u"Russian"},
        {u"LanguageParamRu", u"-lang ru"},
        {u"LanguageCCFRu", u"c"},
        {u"languageidEN", u"en"},
        {u"LanguageNameEn", u"English"},
    });
    const TClientLanguageDynArray& list = desc->GetLanguages();
    // Prefix and suffix both match without regard to case: languageidEN and LanguageNameEn end up
    // in one record.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(U8(list[0].LanguageId), "ru");
    EXPECT_EQ(U8(list[0].LanguageName), "Russian");
    EXPECT_EQ(U8(list[0].LanguageParam), "-lang ru");
    EXPECT_EQ(U8(list[0].LanguageCCF), "c");
    EXPECT_EQ(U8(list[1].LanguageId), "en");
    EXPECT_EQ(U8(list[1].LanguageName), "English");
    EXPECT_EQ(U8(list[1].LanguageParam), "");
    EXPECT_TRUE(desc->GetTerritories().empty());
}

} // namespace
