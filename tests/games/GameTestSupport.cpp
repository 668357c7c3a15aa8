/*
 * Turns short strings into game model input and turns the model's actions back into strings that
 * tests can compare. On the way in, territory specs become the key/value pairs of a client
 * description, and attribute text is wrapped in a small XML document, parsed into nodes and loaded
 * into a game. On the way out, the test game's overrides update their public fields and append one
 * line to Calls or Events, so the order of the lines is the order of the actions. The scope object
 * changes process-wide state such as the language and the attribute tables, so it has to outlive
 * the games that use them.
 */
#include "GameTestSupport.h"

#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/ProcessClock.h"
#include "games/GameAttributeTables.h"
#include "games/GameLogin.h"
#include "services/TolvaClient.h"
#include "tests/net/FakeGate.h"
#include "ui/widgets/text/UIFormats.h"

#include <gtest/gtest.h>

namespace qs_test {

// The current language is saved in the initialiser list, before the body overwrites it.
TGameModelScope::TGameModelScope(int64_t now) : Clock(now), savedLanguage_(CurrentI18NLanguage)
{
    CurrentI18NLanguage = lEn;
    // Must follow the language switch, as the formats are built for the current language; the
    // destructor repeats the same order.
    InitDateFormats();
    InitGameAttributeTables();
    Log = New<TCapturingLog>();
    Log->SetDebug(true);
}

TGameModelScope::~TGameModelScope()
{
    // Released here by hand, because a member would otherwise live on until after the tables are
    // freed and the language is restored.
    Log.reset();
    FreeGameAttributeTables();
    CurrentI18NLanguage = savedLanguage_;
    InitDateFormats();
}

std::string U8(const UnicodeString& s)
{
    return StrToUtf8(s);
}

void TTestGame::RequestGameLogin(int32_t action)
{
    PendingLoginAction = action;
    PendingLoginTime = ProcessClockMs();
    Record("RequestGameLogin " + std::to_string(action));
}

// The suffix tells whether the model had already reset the pending login when it continued: a time
// of 0 reads as cleared.
void TTestGame::ContinueAfterLogin(int32_t kind, const TAutoAuthData& answer)
{
    Record("ContinueAfterLogin " + std::to_string(kind) + " " + U8(answer.PersId) +
           (PendingLoginTime == 0 ? " cleared" : " pending"));
}

void TTestGame::OpenWebForm(const UnicodeString& url, const UnicodeString& caption, bool delayed,
                            bool registered, bool modal)
{
    // The three flags are written as digits without separators, so "100" means delayed, not
    // registered, not modal.
    Record("OpenWebForm " + U8(url) + " | " + U8(caption) + " | " + std::to_string(delayed) +
           std::to_string(registered) + std::to_string(modal));
}

void TTestGame::SetStoredShardId(int32_t id)
{
    StoredShard = id;
    Record("SetStoredShardId " + std::to_string(id));
}

bool TTestGame::RequestShards()
{
    // Recorded before the answer is given, so a refused request shows up in Calls too.
    Record("RequestShards");
    return !RefuseShards;
}

void TTestGame::SetStoredRegion(const UnicodeString& id)
{
    StoredRegion = id;
    Record("SetStoredRegion " + U8(id));
}

void TTestGame::RequestSetPref(const UnicodeString& territory, const UnicodeString& language)
{
    if (Client)
        Client->RequestSetPref(GetGameKey(), territory, language);
    Record("RequestSetPref " + U8(territory) + " " + U8(language));
}

void TTestGame::SetStoredLanguage(const UnicodeString& id)
{
    StoredLanguage = id;
    Record("SetStoredLanguage " + U8(id));
}

void TTestGame::SendStatEvent(int32_t eventId, uint64_t tag1, uint64_t tag2, uint64_t tag3, uint64_t tag4,
                              uint64_t tag5, const UnicodeString& text)
{
    Events.push_back(std::to_string(eventId) + ":" + std::to_string(tag1) + "," + std::to_string(tag2) + "," +
                     std::to_string(tag3) + "," + std::to_string(tag4) + "," + std::to_string(tag5) + ":" +
                     U8(text));
}

TOwned<TNOMNode> ParseXml(const std::string& xml, std::span<const TNOMNodeClassMap> map)
{
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
    // Writing leaves the position at the end of the stream; without the rewind the parser would
    // find nothing to read.
    stream->SetPosition(0);
    UnicodeString error;
    TOwned<TNOMNode> root =
        LoadNOMFromStream(stream.get(), error, map.data(), static_cast<int32_t>(map.size()), 0);
    // Marks the test as failed but does not stop it, so the caller still receives the null root.
    EXPECT_TRUE(root) << StrToUtf8(error);
    return root;
}

TDescription::TDescription(const std::string& attributes)
    : root_(ParseXml("<Game><GameItem " + attributes + "/></Game>", GameRootMap()))
{
}

// The item belongs to the parsed tree and is valid only as long as this object lives.
TXML_ComplexType_BigGame* TDescription::Item() const
{
    return static_cast<TXML_Game*>(root_.get())->GameItem(0);
}

// The parsed nodes are freed on return, so the item cannot be used afterwards.
void Load(TBaseGame* game, const std::string& attributes)
{
    TDescription description(attributes);
    game->LoadFromDescription(description.Item());
}

TGameOwner::~TGameOwner()
{
    GameListDestroying = true;
    // Cleared explicitly while the flag is up; left to the member's own destruction, the games
    // would be freed after the flag had dropped.
    games_.clear();
    GameListDestroying = false;
}

TTestGame* TGameOwner::Add(const TGameId& id, uint32_t serverFlags)
{
    games_.push_back(New<TTestGame>(id, serverFlags));
    // The vector holds owners, not the games themselves, so this pointer stays valid when later
    // calls make the vector grow.
    return games_.back().get();
}

TKeyValuePairDynArray Territories(const std::vector<std::string>& specs)
{
    TKeyValuePairDynArray pairs;
    int n = 0;
    for (const std::string& spec : specs) {
        // Counts every spec, with or without a world, so a suffix always equals the place in the
        // list. "eu:w:7" in first place gives TerritoryId1 "eu", TerritoryWorld1 "w" and
        // TerritoryShardId1 "7".
        const UnicodeString suffix = Utf8ToStr(std::to_string(++n));
        const size_t colon = spec.find(':');
        const std::string id = spec.substr(0, colon);
        pairs.push_back({u"TerritoryId" + suffix, Utf8ToStr(id)});
        pairs.push_back({u"TerritoryName" + suffix, Utf8ToStr("Name " + id)});
        if (colon == std::string::npos)
            continue;
        const std::string rest = spec.substr(colon + 1);
        const size_t second = rest.find(':');
        // An empty middle part still adds a world pair: "eu::7" gives an empty world and shard 7.
        pairs.push_back({u"TerritoryWorld" + suffix, Utf8ToStr(rest.substr(0, second))});
        if (second != std::string::npos)
            pairs.push_back({u"TerritoryShardId" + suffix, Utf8ToStr(rest.substr(second + 1))});
    }
    return pairs;
}

// The suffix must match the territory's place in the specs, counted from 1, or the gate is
// attached to another territory.
TKeyValuePairDynArray GatePairs(int suffix, const TFakeGate& gate)
{
    const UnicodeString s = Utf8ToStr(std::to_string(suffix));
    return {{u"TerritoryTamblinAddr" + s, Utf8ToStr("127.0.0.1:" + std::to_string(gate.Port))},
            {u"TerritoryTamblinTTL" + s, u"300"},
            // "challenge" in Base64.
            {u"TerritoryTamblinKey" + s, u"Y2hhbGxlbmdl"}};
}

} // namespace qs_test
