// The start-up tables of the game description loader (module
// BaseGamesUtil): the localized attribute names, the genre list and the name
// tables whose positions are the values a game stores.
//
// InitGameAttributeTables builds them once, on the main thread, before any
// description is loaded; FreeGameAttributeTables (and the end of the run)
// frees them. A localized name has one entry per UI language in the order of
// TI18NLanguage (base name + the language code with its first letter
// upper-cased: "TitleRu") and the bare base name last. Lookups in the name
// tables are exact and case-sensitive; the genre lookup takes the name as
// given (the loader lower-cases it first).
#pragma once

#include "base/core/CoreTypes.h"
#include "texts/I18N.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

class TNOMNode;

// The localized attributes, in the order of their base names.
enum TLocalizedGameAttr : int32_t {
    lgaTitle,
    lgaDescription,
    lgaIconUrl,
    lgaLogoUrl,
    lgaWaitPlayUrl,
    lgaWaitPlayUrl2,
    lgaDesktopIconUrl,
    lgaMarketPlatformLogo,
    lgaPanelUrl,
    lgaLogoSolvaneUrl,
    lgaPictureVerticalUrl,
    lgaPictureHorizontalUrl,
    lgaLicenseText,
    lgaLicenseAgreementUrl,
    lgaPrivacyPolicyUrl,
};
constexpr int32_t kLocalizedGameAttrCount = lgaPrivacyPolicyUrl + 1;

// One attribute name per UI language, then the bare base name.
using TAttrLocaleStringLUT = std::array<UnicodeString, kI18NLanguageCount + 1>;

void InitGameAttributeTables();
void FreeGameAttributeTables();
// Raises EInvalidOperation before InitGameAttributeTables.
const TAttrLocaleStringLUT& LocalizedAttrNames(TLocalizedGameAttr attr);

// The value of the attribute named for the language; when that is missing or
// empty, of the bare base name; empty when both are absent.
UnicodeString ReadLocalizedAttr(const TNOMNode* item, TLocalizedGameAttr attr, TI18NLanguage language);

// Game types: 0 none (""), "partner", "mini", "mobile", "download", "code",
// "partner_download", "paid_content".
enum TGameType : int32_t {
    gtNone,
    gtPartner,
    gtMini,
    gtMobile,
    gtDownload,
    gtCode,
    gtPartnerDownload,
    gtPaidContent,
};
std::span<const std::u16string_view> GameTypeNames();

// Relationship kinds: bit numbers of a game's kind set.
enum TRelationshipKind : int32_t {
    rkDlcItem,
    rkDlcContent,
    rkDlcFake,
    rkDlcHidden,
    rkBundleAddCollection,
    rkBundleFullPrice,
    rkItemBundle,
    rkDemo,
};
std::span<const std::u16string_view> RelationshipKindNames();
// "unknown", "Steam", ... in TMarketPlatform order.
std::span<const std::u16string_view> MarketPlatformNames();
// "0", "1", "2": bit numbers of a game's base showcases.
std::span<const std::u16string_view> BaseShowcaseNames();

// The position of the exact name in the table, or -1.
int32_t IndexOfName(std::span<const std::u16string_view> table, std::u16string_view name);
// The genre number (TGameGenre) of the name; false when it is not listed.
// Raises EInvalidOperation before InitGameAttributeTables.
bool GetGenreIndex(const UnicodeString& name, int32_t& index);
bool GetRelationshipKindIndex(std::u16string_view name, int32_t& index);
