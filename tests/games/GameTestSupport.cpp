#include "GameTestSupport.h"

#include "base/formats/XmlReader.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "games/GameAttributeTables.h"
#include "ui/widgets/text/UIFormats.h"

#include <gtest/gtest.h>

namespace qs_test {

TGameModelScope::TGameModelScope(int64_t now) : Clock(now), savedLanguage_(CurrentI18NLanguage)
{
    CurrentI18NLanguage = lEn;
    InitDateFormats();
    InitGameAttributeTables();
    Log = New<TCapturingLog>();
    Log->SetDebug(true);
}

TGameModelScope::~TGameModelScope()
{
    Log.reset();
    FreeGameAttributeTables();
    CurrentI18NLanguage = savedLanguage_;
    InitDateFormats();
}

std::string U8(const UnicodeString& s)
{
    return StrToUtf8(s);
}

TDescription::TDescription(const std::string& attributes)
{
    const std::string xml = "<Game><GameItem " + attributes + "/></Game>";
    auto stream = New<TMemoryStream>();
    stream->WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
    stream->SetPosition(0);
    UnicodeString error;
    const std::span<const TNOMNodeClassMap> map = GameRootMap();
    root_ = LoadNOMFromStream(stream.get(), error, map.data(), static_cast<int32_t>(map.size()), 0);
    EXPECT_TRUE(root_) << StrToUtf8(error);
}

TXML_ComplexType_BigGame* TDescription::Item() const
{
    return static_cast<TXML_Game*>(root_.get())->GameItem(0);
}

void Load(TBaseGame* game, const std::string& attributes)
{
    TDescription description(attributes);
    game->LoadFromDescription(description.Item());
}

TGameOwner::~TGameOwner()
{
    GameListDestroying = true;
    games_.clear();
    GameListDestroying = false;
}

TTestGame* TGameOwner::Add(const TGameId& id, uint32_t serverFlags)
{
    games_.push_back(New<TTestGame>(id, serverFlags));
    return games_.back().get();
}

} // namespace qs_test
