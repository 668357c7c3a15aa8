/*
 * Parses small XML texts through the class maps of the game scheme and checks the typed trees that
 * come out. Both Parse helpers hand a string to LoadNOMFromStream together with a root map, which
 * picks the class of the root node. The tests then check which class each child gets, how typed
 * accessors turn attribute text into numbers and flags, and which trees Validate accepts.
 * Rule-breaking game items are made from one complete attribute text, with Without taking out the
 * attribute under test.
 */
#include "games/BigGameScheme.h"

#include "GameTestSupport.h"
#include "base/core/Exceptions.h"
#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qs_test::U8;

// Parses the document with the root map; the error text goes to error.
TOwned<TNOMNode> Parse(const std::string& xml, std::span<const TNOMNodeClassMap> map, UnicodeString& error,
                       int32_t flags = kNOMRefuseRepeatedAttr)
{
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
    // The write leaves the position behind the last byte, so the stream is rewound before the load
    // reads it.
    stream->SetPosition(0);
    return LoadNOMFromStream(stream.get(), error, map.data(), static_cast<int32_t>(map.size()), flags);
}

// For documents that are expected to load. Tests that want a refusal, or other flags, call the
// longer overload and look at the error text themselves.
TOwned<TNOMNode> Parse(const std::string& xml, std::span<const TNOMNodeClassMap> map)
{
    UnicodeString error;
    TOwned<TNOMNode> root = Parse(xml, map, error);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function with a result. The caller may still receive an empty pointer and has to check it
    // before use.
    EXPECT_TRUE(root) << U8(error);
    return root;
}

// A complete game item: every required attribute, integers where the rules
// want them.
const std::string kCompleteItem = R"(Name="game" DistribId="17" TypeId="0" Title="T" Description="D" )"
                                  R"(InstalledName="*" Copyrighter="C")";

TEST(BigGameScheme, GameDocumentListsItsItems)
{
    TOwned<TNOMNode> root =
        Parse("<Game><GameItem " + kCompleteItem + "/><Other/><GameItem Name=\"b\"/></Game>", GameRootMap());
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->Is<TXML_Game>());
    // The cast itself checks nothing; it is valid only because the class was asserted on the line
    // before.
    auto* game = static_cast<TXML_Game*>(root.get());
    ASSERT_EQ(game->GameItemCount(), 2);
    EXPECT_TRUE(game->GameItem(0)->Is<TXML_Game_GameItem>());
    EXPECT_EQ(U8(game->GameItem(0)->NameAttr()->Value), "game");
    // Item indexes count the mapped items alone: this is item 1, although it is the third child,
    // Children[2].
    EXPECT_EQ(U8(game->GameItem(1)->NameAttr()->Value), "b");
    // The unmapped child stays in the tree, unlisted.
    ASSERT_EQ(game->Children.Count(), 3);
    // The exact class is compared here. Asking with Is for the base class would also succeed for
    // the scheme's own node classes and prove nothing.
    EXPECT_EQ(game->Children[1]->ClassType(), TNOMNode::StaticClass());
    // Both ends of the range are tried: with two items the valid indexes are 0 and 1, so -1 and 2
    // have to throw instead of reading past the list.
    EXPECT_THROW(game->GameItem(-1), EListError);
    EXPECT_THROW(game->GameItem(2), EListError);

    // A root without children still gets its typed class; its list is empty, so even index 0
    // throws.
    TOwned<TNOMNode> empty = Parse("<Game/>", GameRootMap());
    ASSERT_TRUE(empty && empty->Is<TXML_Game>());
    EXPECT_EQ(static_cast<TXML_Game*>(empty.get())->GameItemCount(), 0);
    EXPECT_THROW(static_cast<TXML_Game*>(empty.get())->GameItem(0), EListError);
}

TEST(BigGameScheme, OtherDocumentKindsMapTheirChildren)
{
    // One child of each mapped name plus Foo, which no map entry covers. Class names are gathered
    // in document order, so the expected list below has to follow the order of these tags.
    TOwned<TNOMNode> config = Parse("<XLGameConfig><Config/><XToolConfig/><BuilderConfig/><LauncherConfig/>"
                                    "<GameItem/><Foo/></XLGameConfig>",
                                    XLGameConfigRootMap());
    ASSERT_TRUE(config && config->Is<TXML_XLGameConfig>());
    std::vector<std::string> classes;
    for (TNOMNode* child : config->Children)
        classes.push_back(child->ClassName());
    // Config and XToolConfig give the two Legacy classes, so a tag and its class name need not
    // match. GameItem gets a class belonging to this root, not the one it has under Game, and Foo
    // falls back to the plain node.
    EXPECT_EQ(classes, (std::vector<std::string>{
                           "TXML_XLGameConfig_LegacyConfig", "TXML_XLGameConfig_LegacyXToolConfig",
                           "TXML_XLGameConfig_BuilderConfig", "TXML_XLGameConfig_LauncherConfig",
                           "TXML_XLGameConfig_GameItem", "TNOMNode"}));

    // Two item kinds under one root, each with a list and index range of its own. The trailing
    // GameItem adds to neither count.
    TOwned<TNOMNode> big = Parse("<BigGame><EncBigGameItem DistribId=\"1\" Data=\"x\"/><BigGameItem/>"
                                 "<BigGameItem/><GameItem/></BigGame>",
                                 BigGameRootMap());
    ASSERT_TRUE(big && big->Is<TXML_BigGame>());
    auto* bigGame = static_cast<TXML_BigGame*>(big.get());
    EXPECT_EQ(bigGame->EncBigGameItemCount(), 1);
    EXPECT_EQ(bigGame->BigGameItemCount(), 2);
    EXPECT_TRUE(bigGame->EncBigGameItem(0)->Is<TXML_BigGame_EncBigGameItem>());
    EXPECT_TRUE(bigGame->BigGameItem(1)->Is<TXML_BigGame_BigGameItem>());
    // Index 1 is valid for the BigGameItem list but not here, which shows that the two lists do
    // not share their indexes.
    EXPECT_THROW(bigGame->EncBigGameItem(1), EListError);

    // The same tag gives different classes by position: as a root it becomes TXML_BigGameItem, as
    // a child of BigGame it was TXML_BigGame_BigGameItem.
    TOwned<TNOMNode> item = Parse("<BigGameItem " + kCompleteItem + "/>", BigGameItemRootMap());
    ASSERT_TRUE(item && item->Is<TXML_BigGameItem>());
    EXPECT_TRUE(item->Validate());
    // The combined root map knows all four roots; a root no map names is plain.
    TOwned<TNOMNode> viaCombined = Parse("<XLGameConfig/>", BigGameSchemeRootMap());
    EXPECT_TRUE(viaCombined && viaCombined->Is<TXML_XLGameConfig>());
    // A root name missing from the map is not a load error. The tree is built with a plain root,
    // so callers must check the class before they cast.
    TOwned<TNOMNode> plain = Parse("<Game/>", BigGameRootMap());
    EXPECT_TRUE(plain && plain->ClassType() == TNOMNode::StaticClass());
}

TEST(BigGameScheme, MapsAreSortedForBinarySearch)
{
    // Root maps and child maps alike. A new map belongs in this list too, or its order goes
    // unchecked.
    const std::span<const TNOMNodeClassMap> maps[] = {
        GameRootMap(),          BigGameRootMap(), BigGameItemRootMap(), XLGameConfigRootMap(),
        BigGameSchemeRootMap(), GameChildMap(),   BigGameChildMap(),    XLGameConfigChildMap()};
    for (std::span<const TNOMNodeClassMap> map : maps) {
        for (size_t i = 0; i < map.size(); ++i) {
            SCOPED_TRACE(U8(map[i].Name));
            // The first entry has no predecessor. For the others the comparison is strict, so two
            // entries with equal names fail as well as two in the wrong order.
            if (i > 0) {
                EXPECT_LT(CompareNOMNames(map[i - 1].Name, map[i].Name), 0);
            }
            // Every name is found by the search the node model uses.
            EXPECT_EQ(FindNOMNodeClass(map[i].Name, map.data(), static_cast<int32_t>(map.size())),
                      map[i].NodeClass);
        }
    }
    // Adding or dropping a map entry changes these sizes. The five child entries match the five
    // typed children in the XLGameConfig document above; Foo was the sixth child and has no entry.
    EXPECT_EQ(BigGameSchemeRootMap().size(), 4u);
    EXPECT_EQ(XLGameConfigChildMap().size(), 5u);
}

TEST(BigGameScheme, AccessorsConvertLikeTheTable)
{
    // One attribute text and what it reads as through three accessor types, together with the
    // verdict of Validate on an item that carries it.
    struct TCase
    {
        const char* Value; // nullptr: the attribute is missing
        // Text that is no number, or does not fit, reads as 0. For example 2147483648 is one above
        // the int32 maximum of 2147483647, so this column holds 0 while the int64 column keeps the
        // full value.
        int32_t Int32;
        int64_t Int64;
        // Agrees in each row with the int32 reading being nonzero: -1 is true, and 2147483648 is
        // false because its int32 reading is 0.
        bool Bool;
        // Validity asks whether the text is an integer, not whether it fits the accessor:
        // 2147483648 passes although MirrorsPolicy reads 0. A missing optional attribute passes
        // too, while one that is present but empty fails.
        bool Valid;
    };
    // clang-format off
    const TCase cases[] = {
        {nullptr,      0,  0,          false, true},
        {"abc",        0,  0,          false, false},
        {"-1",         -1, -1,         true,  true},
        {"0",          0,  0,          false, true},
        {"2147483648", 0,  2147483648, false, true},
        {"",           0,  0,          false, false},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value ? c.Value : "(missing)");
        // The same text in an int32, an int64 and a bool attribute.
        std::string attrs;
        // The row with a null value leaves all three attributes out of the document instead of
        // writing them empty, which is a different case with a different verdict.
        if (c.Value) {
            for (const char* name : {"MirrorsPolicy", "DateLaunch", "IsAlpha"})
                attrs += std::string(" ") + name + "=\"" + c.Value + "\"";
        }
        // None of the three names occurs in kCompleteItem, so nothing is repeated, which the
        // default flags would refuse. As the rest of the item is valid, the verdict hangs on the
        // added text alone.
        TOwned<TNOMNode> root =
            Parse("<Game><GameItem " + kCompleteItem + attrs + "/></Game>", GameRootMap());
        ASSERT_TRUE(root);
        TXML_Game_GameItem* item = static_cast<TXML_Game*>(root.get())->GameItem(0);
        EXPECT_EQ(item->MirrorsPolicy(), c.Int32);
        EXPECT_EQ(item->DateLaunch(), c.Int64);
        EXPECT_EQ(item->IsAlpha(), c.Bool);
        // The Attr accessor is what tells a missing attribute from one that reads as zero: the
        // values for a missing one and for "0" are the same, but only the missing one gives null.
        EXPECT_EQ(item->MirrorsPolicyAttr() != nullptr, c.Value != nullptr);
        EXPECT_EQ(item->Validate(), c.Valid);
    }

    // An item without attributes can still be read. Text comes back empty, flags false, numbers 0
    // and attribute pointers null, although such an item would not pass Validate.
    TOwned<TNOMNode> bare = Parse("<Game><GameItem/></Game>", GameRootMap());
    TXML_Game_GameItem* item = static_cast<TXML_Game*>(bare.get())->GameItem(0);
    EXPECT_EQ(item->NameAttr(), nullptr);
    EXPECT_EQ(U8(item->InstalledName()), "");
    EXPECT_EQ(U8(item->Misc()), "");
    EXPECT_FALSE(item->OfflineMode());
    EXPECT_EQ(item->DistribTimestamp(), 0);

    // By the XML rules a raw line break inside an attribute value is normalized to a space, so the
    // document writes it as a character reference, which arrives as a real newline.
    TOwned<TNOMNode> texts =
        Parse("<Game><GameItem Misc=\"a=1&#10;b=2\" InstalledName=\"*\" Exe64=\"bin/game\"/></Game>",
              GameRootMap());
    item = static_cast<TXML_Game*>(texts.get())->GameItem(0);
    EXPECT_EQ(U8(item->Misc()), "a=1\nb=2");
    EXPECT_EQ(U8(item->InstalledName()), "*");
    // A comparison of pointers: the typed accessor gives the very attribute node that a search by
    // name finds, not a copy.
    EXPECT_EQ(item->InstalledNameAttr(), item->FindAttr(u"InstalledName"));
    EXPECT_EQ(U8(item->Exe64()), "bin/game");
}

TEST(BigGameScheme, RepeatedAttributeIsRefusedByTheParser)
{
    UnicodeString error;
    // The longer overload is needed here, as the shorter one would fail the test when no tree
    // comes back.
    TOwned<TNOMNode> root = Parse("<Game><GameItem Name=\"a\" Name=\"b\"/></Game>", GameRootMap(), error);
    EXPECT_FALSE(root);
    EXPECT_TRUE(error.starts_with(u"1:")) << U8(error);
    EXPECT_NE(error.find(u"Attr already exists"), UnicodeString::npos) << U8(error);
    // Without the flag the last one counts.
    root = Parse("<Game><GameItem Name=\"a\" Name=\"b\"/></Game>", GameRootMap(), error, 0);
    ASSERT_TRUE(root);
    EXPECT_EQ(U8(static_cast<TXML_Game*>(root.get())->GameItem(0)->NameAttr()->Value), "b");
}

// Drops the attribute `name="..."` from an attribute text.
std::string Without(const std::string& attrs, const std::string& name)
{
    // The search is not tied to whole names: Name=" also occurs inside InstalledName=". Dropping
    // Name works because kCompleteItem puts it first, and that order has to stay.
    size_t at = attrs.find(name + "=\"");
    // An absent name gives the text back unchanged. The integer loop below relies on this for
    // attributes that kCompleteItem does not have.
    if (at == std::string::npos)
        return attrs;
    // The 2 skips the equals sign and the opening quote, so the search finds the closing one. For
    // Name="game" at position 0 the value starts at 6, the closing quote is at 10 and the rest is
    // taken from 11.
    size_t end = attrs.find('"', at + name.size() + 2);
    return attrs.substr(0, at) + attrs.substr(end + 1);
}

TEST(BigGameScheme, ValidateBreaksOnEachRule)
{
    std::vector<std::pair<std::string, std::string>> items; // name, document
    for (const char* required : {"Name", "DistribId", "Title", "Description", "InstalledName", "Copyrighter"})
        items.push_back({std::string("missing ") + required,
                         "<Game><GameItem " + Without(kCompleteItem, required) + "/></Game>"});
    // The localized title does not stand in for the bare one.
    items.push_back(
        {"only TitleEn", "<Game><GameItem " + Without(kCompleteItem, "Title") + " TitleEn=\"T\"/></Game>"});
    // Each document has one integer attribute set to x. DistribId and TypeId are in kCompleteItem,
    // so they are taken out first and stand in the document once; the others are simply added.
    for (const char* integer : {"DistribId",
                                "TypeId",
                                "MirrorsPolicy",
                                "DistribSize",
                                "DistribTimestamp",
                                "AcceptLogin",
                                "RegistrationKind",
                                "ServerFlags",
                                "RUGI",
                                "AllCountries",
                                "FlagDev",
                                "PindleMigration",
                                "PasswordMigration",
                                "IsPublished",
                                "IsCloud",
                                "OnlyInCloudAvailable",
                                "Disabled",
                                "DateLaunch",
                                "DateLaunchWishlist",
                                "DateReleaseGlobal",
                                "QWStorage",
                                "HasBundles",
                                "IsOrvelPlay",
                                "IsAlpha",
                                "IsEarlyAccess",
                                "IsLaboratory",
                                "OfflineMode",
                                "IsInCatalog"})
        items.push_back(
            {std::string("non-integer ") + integer,
             "<Game><GameItem " + Without(" " + kCompleteItem, integer) + " " + integer + "=\"x\"/></Game>"});
    for (const auto& [name, document] : items) {
        SCOPED_TRACE(name);
        UnicodeString error;
        TOwned<TNOMNode> root = Parse(document, GameRootMap(), error, 0);
        // The load has to succeed, so that the refusal checked next comes from the rules in
        // Validate and not from the parser.
        ASSERT_TRUE(root) << U8(error);
        EXPECT_FALSE(root->Validate());
    }
    // The counterpart to the broken items: the same base with an optional integer, a free text and
    // an unknown child is valid, so each failure above comes from its single change.
    TOwned<TNOMNode> complete =
        Parse("<Game><GameItem " + kCompleteItem + " IsCloud=\"1\" Misc=\"x\"><Sub/></GameItem></Game>",
              GameRootMap());
    ASSERT_TRUE(complete);
    EXPECT_TRUE(complete->Validate());
    // Children of an item are plain nodes when parsed; one of a scheme class
    // that breaks its rules makes the item, and the document, invalid.
    TXML_Game_GameItem* item = static_cast<TXML_Game*>(complete.get())->GameItem(0);
    EXPECT_TRUE(item->Validate());
    // Added directly, the child keeps its scheme class, which the parser would not have given it
    // here. It has no attributes at all and so breaks the rules on required ones.
    item->AddChild(New<TXML_Game_GameItem>(TNOMName(u"GameItem")));
    EXPECT_FALSE(item->Validate());
    // The same nodes were valid a moment ago, so a verdict must not be remembered: Validate has to
    // walk down to the new grandchild again.
    EXPECT_FALSE(complete->Validate());
}

TEST(BigGameScheme, ValidateOfTheOtherTypes)
{
    struct TCase
    {
        const char* Name;
        std::string Document;
        std::span<const TNOMNodeClassMap> Map;
        // Configurations need no attributes, so empty ones are valid, and a present attribute must
        // still be an integer. An empty GameItem under the same root fails because its own rules
        // ask for attributes.
        bool Valid;
    };
    // Leaves the item's tag open; each row supplies the attributes and closes both the item and
    // the root.
    const std::string enc = "<BigGame><EncBigGameItem ";
    const std::string cfg = "<XLGameConfig>";
    // clang-format off
    const TCase cases[] = {
        {"complete enciphered item",  enc + R"(DistribId="1" TypeId="2" Data="zz" ServerFlags="3"/></BigGame>)", BigGameRootMap(), true},
        {"enciphered without Data",   enc + R"(DistribId="1"/></BigGame>)",                                     BigGameRootMap(), false},
        {"enciphered DistribId x",    enc + R"(DistribId="x" Data="zz"/></BigGame>)",                           BigGameRootMap(), false},
        {"enciphered TypeId x",       enc + R"(DistribId="1" TypeId="x" Data="zz"/></BigGame>)",                BigGameRootMap(), false},
        {"enciphered ServerFlags x",  enc + R"(DistribId="1" ServerFlags="x" Data="zz"/></BigGame>)",           BigGameRootMap(), false},
        {"empty configurations",      cfg + "<Config/><BuilderConfig/></XLGameConfig>",                         XLGameConfigRootMap(), true},
        {"numeric configurations",    cfg + R"(<LauncherConfig AutoStartMode="2"/><XToolConfig Tar="1"/></XLGameConfig>)", XLGameConfigRootMap(), true},
        {"SelfUpdateDistribId x",     cfg + R"(<Config SelfUpdateDistribId="x"/></XLGameConfig>)",              XLGameConfigRootMap(), false},
        {"AutoStartMode x",           cfg + R"(<LauncherConfig AutoStartMode="x"/></XLGameConfig>)",            XLGameConfigRootMap(), false},
        {"RegisterDefault... x",      cfg + R"(<Config RegisterDefaultGameInUninstall="x"/></XLGameConfig>)",   XLGameConfigRootMap(), false},
        {"DistribPurgeDay x",         cfg + R"(<BuilderConfig DistribPurgeDay="x"/></XLGameConfig>)",           XLGameConfigRootMap(), false},
        {"ForceHotFixPeriodHours x",  cfg + R"(<XToolConfig ForceHotFixPeriodHours="x"/></XLGameConfig>)",      XLGameConfigRootMap(), false},
        {"QuotaSize x",               cfg + R"(<BuilderConfig QuotaSize="x"/></XLGameConfig>)",                 XLGameConfigRootMap(), false},
        {"PatchPurgeDay x",           cfg + R"(<BuilderConfig PatchPurgeDay="x"/></XLGameConfig>)",             XLGameConfigRootMap(), false},
        {"Tar x",                     cfg + R"(<XToolConfig Tar="x"/></XLGameConfig>)",                         XLGameConfigRootMap(), false},
        {"item under the config",     cfg + "<GameItem/></XLGameConfig>",                                       XLGameConfigRootMap(), false},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TNOMNode> root = Parse(c.Document, c.Map);
        ASSERT_TRUE(root);
        // Asked of the root, while the broken attribute sits in a child, so each false also shows
        // that a child's failure reaches the document.
        EXPECT_EQ(root->Validate(), c.Valid);
    }
}

} // namespace
