// The values of the ad-attribution store in the [Ad] and [ExtCfg] sections
// of the settings file. Every value with an expiry moment (Unix seconds)
// counts while its moment has not passed. Writers delete a key that is set
// to its default (the empty text or 0).
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <array>
#include <cstdint>
#include <string_view>

class TUnicodeIniFile;

// The nine UTM values of a game, in the order of kUtmNames.
using TGoogleUTMs = std::array<UnicodeString, 9>;
// The five tracker sub values of a game.
using TQuillonSubs = std::array<UnicodeString, 5>;

// clang-format off
inline constexpr std::array<std::u16string_view, 9> kUtmNames = {
    u"utm_id", u"utm_source", u"utm_medium", u"utm_campaign", u"utm_source_platform",
    u"utm_term", u"utm_content", u"utm_creative_format", u"utm_marketing_tactic",
};
// clang-format on

// The longest value a page may set (FirstLink, FirstLinkExt, AdId, FBC,
// FBP, GA, Cookiesync), in UTF-16 units.
inline constexpr size_t kAdValueMaxChars = 512;

// A value from a page as the store takes it: without control characters
// (C0, DEL, C1, U+2028 and U+2029) and cut to kAdValueMaxChars units, not
// inside a surrogate pair.
UnicodeString BoundAdValue(std::u16string_view value);

// The twelve values that TAdSection reads once and keeps a copy of.
struct TAdCachedValues
{
    UnicodeString AdId;
    UnicodeString TempGA;
    int64_t TempGAOutdateMoment = 0;
    UnicodeString TempFBC;
    UnicodeString TempFBP;
    int64_t TempFBOutdateMoment = 0;
    UnicodeString TempZumbel;
    UnicodeString TempZumbelExt;
    int64_t TempZumbelOutdateMoment = 0;
    UnicodeString TempQLLink;
    int64_t TempQLLinkOutdateMoment = 0;
    // The first link this installation ever received.
    UnicodeString StartZumbel;
};

// [Ad]. Getters read the file's current value; the setters of the twelve
// cached values write only when the value differs from the copy; game-key
// setters write directly.
class TAdSection : public TObject
{
    QS_CLASS(TAdSection, TObject)

    // The file is not owned and must outlive the section. A value a page
    // sets that is stored longer than kAdValueMaxChars (written before the
    // bound) is deleted from the file first.
    explicit TAdSection(TUnicodeIniFile* ini);

    // The copy taken at construction and kept by the setters.
    const TAdCachedValues& Cached() const { return cached_; }

    UnicodeString GetAdId();
    UnicodeString GetTempGA();
    int64_t GetTempGAOutdateMoment();
    UnicodeString GetTempFBC();
    UnicodeString GetTempFBP();
    int64_t GetTempFBOutdateMoment();
    UnicodeString GetTempZumbel();
    UnicodeString GetTempZumbelExt();
    int64_t GetTempZumbelOutdateMoment();
    UnicodeString GetTempQLLink();
    int64_t GetTempQLLinkOutdateMoment();
    UnicodeString GetStartZumbel();

    void SetAdId(const UnicodeString& value);
    void SetTempGA(const UnicodeString& value);
    void SetTempGAOutdateMoment(int64_t value);
    void SetTempFBC(const UnicodeString& value);
    void SetTempFBP(const UnicodeString& value);
    void SetTempFBOutdateMoment(int64_t value);
    void SetTempZumbel(const UnicodeString& value);
    void SetTempZumbelExt(const UnicodeString& value);
    void SetTempZumbelOutdateMoment(int64_t value);
    void SetTempQLLink(const UnicodeString& value);
    void SetTempQLLinkOutdateMoment(int64_t value);
    void SetStartZumbel(const UnicodeString& value);
    // Write only; not cached.
    void SetCookiesync(const UnicodeString& value);

    // A game key is the name followed by the game id as text; an index
    // (1-based, for the tracker subs and UTM values) goes in front.
    static UnicodeString GameKey(std::u16string_view name, const TGameId& game, int32_t index = 0);
    UnicodeString GetGameText(std::u16string_view name, const TGameId& game, int32_t index = 0);
    int64_t GetGameInt64(std::u16string_view name, const TGameId& game);
    void SetGameText(std::u16string_view name, const TGameId& game, const UnicodeString& value,
                     int32_t index = 0);
    void SetGameInt64(std::u16string_view name, const TGameId& game, int64_t value);

private:
    UnicodeString ReadText(const UnicodeString& key);
    int64_t ReadInt64(const UnicodeString& key);
    void WriteText(const UnicodeString& key, UnicodeString& copy, const UnicodeString& value);
    void WriteInt64(const UnicodeString& key, int64_t& copy, int64_t value);

    TUnicodeIniFile* ini_;
    TAdCachedValues cached_;
};

// [ExtCfg]; its values can come from the preinstall file.
class TAdExtCfgSection : public TObject
{
    QS_CLASS(TAdExtCfgSection, TObject)

    // Reads PartnerMode, PersistRef and PersistTRef once.
    explicit TAdExtCfgSection(TUnicodeIniFile* ini);

    bool PartnerMode() const { return partnerMode_; }
    // The permanent site-link and tracker link ids for every game.
    const UnicodeString& PersistRef() const { return persistRef_; }
    const UnicodeString& PersistTRef() const { return persistTRef_; }
    // A tracker link id to be made temporary at start, and its lifetime in
    // seconds.
    UnicodeString GetTempQLLink();
    int64_t GetTempQLLinkTTL();

private:
    TUnicodeIniFile* ini_;
    bool partnerMode_;
    UnicodeString persistRef_;
    UnicodeString persistTRef_;
};
