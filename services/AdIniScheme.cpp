/*
 * Gives typed access to the "Ad" and "ExtCfg" sections of an ini file, which has to stay valid as
 * long as the section objects use it. TAdSection's getters read the ini on each call, while most
 * of its setters compare with copies in cached_, taken at construction, and write only a changed
 * value. Cookiesync and the values kept per game have no copy and are written on each call. The
 * setters do not shorten text; BoundAdValue does that for callers who run it first.
 */
#include "services/AdIniScheme.h"

#include "base/formats/IniFiles.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <algorithm>

namespace {

const UnicodeString kAd = u"Ad";
const UnicodeString kExtCfg = u"ExtCfg";

// The stored values that come from pages.
constexpr std::u16string_view kPageValueKeys[] = {
    u"AdId",       u"TempGA",        u"TempFBC",     u"TempFBP",
    u"TempZumbel", u"TempZumbelExt", u"StartZumbel", u"Cookiesync",
};

// Covers the characters below the space, tab and line breaks included, then DEL with the C1
// controls, and the Unicode line and paragraph separators. A line break inside a value would end
// its ini line early.
bool IsControlCharacter(char16_t c)
{
    return c < u' ' || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

UnicodeString BoundAdValue(std::u16string_view value)
{
    UnicodeString result;
    result.reserve(std::min(value.size(), kAdValueMaxChars));
    for (char16_t c : value) {
        if (IsControlCharacter(c))
            continue;
        // The limit is tested after control characters are skipped, so they do not count: a line
        // break followed by exactly kAdValueMaxChars letters keeps all the letters. The count is
        // in UTF-16 units, not whole characters.
        if (result.size() == kAdValueMaxChars)
            break;
        result += c;
    }
    // The cut may fall inside a surrogate pair. The high half left alone at the end is dropped,
    // which makes the result one unit shorter than the limit.
    if (result.size() == kAdValueMaxChars && IsHighSurrogate(result.back()))
        result.pop_back();
    return result;
}

TAdSection::TAdSection(TUnicodeIniFile* ini) : ini_(ini)
{
    // A page value over the limit is deleted, not cut. This has to come before the copies below
    // are taken, or cached_ would hold text the ini no longer has. TempQLLink is not among these
    // keys, so its length is not checked.
    for (std::u16string_view key : kPageValueKeys)
        if (ReadText(UnicodeString(key)).size() > kAdValueMaxChars)
            ini_->DeleteKey(kAd, UnicodeString(key));
    // The copies must match the ini, because a setter given a value equal to its copy writes
    // nothing. For that reason these keys should be changed only through this object while it
    // lives: with "a" in the copy and "b" put into the ini by other code, setting "a" would leave
    // "b" there.
    cached_.AdId = GetAdId();
    cached_.TempGA = GetTempGA();
    cached_.TempGAOutdateMoment = GetTempGAOutdateMoment();
    cached_.TempFBC = GetTempFBC();
    cached_.TempFBP = GetTempFBP();
    cached_.TempFBOutdateMoment = GetTempFBOutdateMoment();
    cached_.TempZumbel = GetTempZumbel();
    cached_.TempZumbelExt = GetTempZumbelExt();
    cached_.TempZumbelOutdateMoment = GetTempZumbelOutdateMoment();
    cached_.TempQLLink = GetTempQLLink();
    cached_.TempQLLinkOutdateMoment = GetTempQLLinkOutdateMoment();
    cached_.StartZumbel = GetStartZumbel();
}

// A missing key reads as empty text, so callers cannot tell it from a stored empty value.
UnicodeString TAdSection::ReadText(const UnicodeString& key)
{
    return ini_->ReadString(kAd, key, u"");
}

int64_t TAdSection::ReadInt64(const UnicodeString& key)
{
    return ini_->ReadInt64(kAd, key, 0);
}

// The copy is the cached_ field that belongs to the key, passed by reference so that it can be
// updated here.
void TAdSection::WriteText(const UnicodeString& key, UnicodeString& copy, const UnicodeString& value)
{
    if (value == copy)
        return;
    ini_->WriteStringDef(kAd, key, value, u"");
    // The copy changes after the write, so if the write throws, the next call with the same value
    // tries again.
    copy = value;
}

void TAdSection::WriteInt64(const UnicodeString& key, int64_t& copy, int64_t value)
{
    if (value == copy)
        return;
    // The default 0 is the one ReadInt64 falls back to; the two belong together.
    ini_->WriteInt64Def(kAd, key, value, 0);
    copy = value;
}

// clang-format off
UnicodeString TAdSection::GetAdId() { return ReadText(u"AdId"); }
UnicodeString TAdSection::GetTempGA() { return ReadText(u"TempGA"); }
int64_t TAdSection::GetTempGAOutdateMoment() { return ReadInt64(u"TempGAOutdateMoment"); }
UnicodeString TAdSection::GetTempFBC() { return ReadText(u"TempFBC"); }
UnicodeString TAdSection::GetTempFBP() { return ReadText(u"TempFBP"); }
int64_t TAdSection::GetTempFBOutdateMoment() { return ReadInt64(u"TempFBOutdateMoment"); }
UnicodeString TAdSection::GetTempZumbel() { return ReadText(u"TempZumbel"); }
UnicodeString TAdSection::GetTempZumbelExt() { return ReadText(u"TempZumbelExt"); }
int64_t TAdSection::GetTempZumbelOutdateMoment() { return ReadInt64(u"TempZumbelOutdateMoment"); }
UnicodeString TAdSection::GetTempQLLink() { return ReadText(u"TempQLLink"); }
int64_t TAdSection::GetTempQLLinkOutdateMoment() { return ReadInt64(u"TempQLLinkOutdateMoment"); }
UnicodeString TAdSection::GetStartZumbel() { return ReadText(u"StartZumbel"); }

// In each of these setters the key and the cached_ field must belong to the same value. With the
// copy of another value the comparison could skip a write that is needed.
void TAdSection::SetAdId(const UnicodeString& value) { WriteText(u"AdId", cached_.AdId, value); }
void TAdSection::SetTempGA(const UnicodeString& value) { WriteText(u"TempGA", cached_.TempGA, value); }
void TAdSection::SetTempGAOutdateMoment(int64_t value) { WriteInt64(u"TempGAOutdateMoment", cached_.TempGAOutdateMoment, value); }
void TAdSection::SetTempFBC(const UnicodeString& value) { WriteText(u"TempFBC", cached_.TempFBC, value); }
void TAdSection::SetTempFBP(const UnicodeString& value) { WriteText(u"TempFBP", cached_.TempFBP, value); }
void TAdSection::SetTempFBOutdateMoment(int64_t value) { WriteInt64(u"TempFBOutdateMoment", cached_.TempFBOutdateMoment, value); }
void TAdSection::SetTempZumbel(const UnicodeString& value) { WriteText(u"TempZumbel", cached_.TempZumbel, value); }
void TAdSection::SetTempZumbelExt(const UnicodeString& value) { WriteText(u"TempZumbelExt", cached_.TempZumbelExt, value); }
void TAdSection::SetTempZumbelOutdateMoment(int64_t value) { WriteInt64(u"TempZumbelOutdateMoment", cached_.TempZumbelOutdateMoment, value); }
void TAdSection::SetTempQLLink(const UnicodeString& value) { WriteText(u"TempQLLink", cached_.TempQLLink, value); }
void TAdSection::SetTempQLLinkOutdateMoment(int64_t value) { WriteInt64(u"TempQLLinkOutdateMoment", cached_.TempQLLinkOutdateMoment, value); }
void TAdSection::SetStartZumbel(const UnicodeString& value) { WriteText(u"StartZumbel", cached_.StartZumbel, value); }
// clang-format on

void TAdSection::SetCookiesync(const UnicodeString& value)
{
    // There is no copy to compare with, so the value goes to the ini on each call.
    ini_->WriteStringDef(kAd, u"Cookiesync", value, u"");
}

// An index above 0 goes in front of the name and the game at the end: index 2 with the name "X"
// gives "2X" and then the game's text, while 0 or a negative index gives "X" and the game's text.
UnicodeString TAdSection::GameKey(std::u16string_view name, const TGameId& game, int32_t index)
{
    UnicodeString key = index > 0 ? IntToStr(index) : UnicodeString();
    return key + UnicodeString(name) + GameIdToStr(game);
}

UnicodeString TAdSection::GetGameText(std::u16string_view name, const TGameId& game, int32_t index)
{
    return ReadText(GameKey(name, game, index));
}

int64_t TAdSection::GetGameInt64(std::u16string_view name, const TGameId& game)
{
    return ReadInt64(GameKey(name, game));
}

void TAdSection::SetGameText(std::u16string_view name, const TGameId& game, const UnicodeString& value,
                             int32_t index)
{
    // The index must be the one later given to GetGameText, as it is part of the key.
    ini_->WriteStringDef(kAd, GameKey(name, game, index), value, u"");
}

void TAdSection::SetGameInt64(std::u16string_view name, const TGameId& game, int64_t value)
{
    // Like GetGameInt64 this passes no index, so both build the same key.
    ini_->WriteInt64Def(kAd, GameKey(name, game), value, 0);
}

// These three values are read once, so later changes of the ini do not show in them; the two
// getters below read the ini on each call.
TAdExtCfgSection::TAdExtCfgSection(TUnicodeIniFile* ini) : ini_(ini)
{
    partnerMode_ = ini->ReadBool(kExtCfg, u"PartnerMode", false);
    persistRef_ = ini->ReadString(kExtCfg, u"PersistRef", u"");
    persistTRef_ = ini->ReadString(kExtCfg, u"PersistTRef", u"");
}

UnicodeString TAdExtCfgSection::GetTempQLLink()
{
    return ini_->ReadString(kExtCfg, u"TempQLLink", u"");
}

// A missing key gives 0, the same as a stored 0.
int64_t TAdExtCfgSection::GetTempQLLinkTTL()
{
    return ini_->ReadInt64(kExtCfg, u"TempQLLinkTTL", 0);
}
