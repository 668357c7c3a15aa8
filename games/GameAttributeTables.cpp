/*
 * Maps texts of game descriptions to numbers and picks the attribute that holds a text in the
 * wanted language. The constexpr name lists need no set-up: IndexOfName scans them, and the
 * position found is the value a game stores. The localized names and the genres live in one heap
 * object behind Tables(), which InitGameAttributeTables fills and FreeGameAttributeTables drops.
 * Readers reach it through RequireTables, so a lookup outside that span raises instead of reading
 * null. Nothing here locks, so building or freeing must not overlap a lookup.
 */
#include "games/GameAttributeTables.h"

#include "base/containers/GameId.h"
#include "base/containers/StringLists.h"
#include "base/core/Exceptions.h"
#include "base/formats/NodeModel.h"
#include "base/text/LocaleUtil.h"

#include <memory>
#include <vector>

namespace {

// InitGameAttributeTables indexes this by TLocalizedGameAttr, so both orders must match. A missing
// last entry would still compile and leave an empty base name.
constexpr std::array<std::u16string_view, kLocalizedGameAttrCount> kLocalizedBaseNames = {
    u"Title",          u"Description",         u"IconUrl",
    u"LogoUrl",        u"WaitPlayUrl",         u"WaitPlayUrl2",
    u"DesktopIconUrl", u"MarketPlatformLogo",  u"PanelUrl",
    u"LogoSolvaneUrl", u"PictureVerticalUrl",  u"PictureHorizontalUrl",
    u"LicenseText",    u"LicenseAgreementUrl", u"PrivacyPolicyUrl",
};

// The empty name at 0 lets a game without a type text match gtNone directly.
constexpr std::u16string_view kGameTypeNames[] = {
    u"", u"partner", u"mini", u"mobile", u"download", u"code", u"partner_download", u"paid_content",
};
constexpr std::u16string_view kRelationshipKindNames[] = {
    u"dlc_item",          u"dlc_content", u"dlc_fake", u"dlc_hidden", u"bundle_add_collection",
    u"bundle_full_price", u"item_bundle", u"demo",
};
constexpr std::u16string_view kMarketPlatformNames[] = {
    u"unknown", u"Steam", u"Origin", u"uPlay", u"Rockstar Social Club", u"Xbox", u"Battle.net",
};
constexpr std::u16string_view kBaseShowcaseNames[] = {u"0", u"1", u"2"};

struct TTables
{
    std::array<TAttrLocaleStringLUT, kLocalizedGameAttrCount> Localized;
    // Genre names sorted, the genre number as the pointer.
    TOwned<TUnicodeStringList> Genres;
};

std::unique_ptr<TTables>& Tables()
{
    static std::unique_ptr<TTables> tables;
    return tables;
}

const TTables& RequireTables()
{
    if (!Tables())
        throw EInvalidOperation(u"The game attribute tables are not built");
    return *Tables();
}

// "Title" and "ru" give "Title" + "R" + "u". The code must not be empty, since substr(1) of an
// empty view throws.
UnicodeString LocalizedName(std::u16string_view base, std::u16string_view code)
{
    UnicodeString name(base);
    name += UnicodeUpperCase(code.substr(0, 1));
    name += code.substr(1);
    return name;
}

} // namespace

void InitGameAttributeTables()
{
    // Filled aside and published by the last statement, so an exception midway leaves the earlier
    // tables in place. A repeated call frees the old object and with it the references
    // LocalizedAttrNames gave out.
    auto tables = std::make_unique<TTables>();
    for (int32_t attr = 0; attr < kLocalizedGameAttrCount; ++attr) {
        TAttrLocaleStringLUT& lut = tables->Localized[static_cast<size_t>(attr)];
        const std::u16string_view base = kLocalizedBaseNames[static_cast<size_t>(attr)];
        for (int32_t lang = 0; lang < kI18NLanguageCount; ++lang)
            lut[static_cast<size_t>(lang)] =
                LocalizedName(base, I18NLanguageCodes[static_cast<size_t>(lang)]);
        lut[kI18NLanguageCount] = UnicodeString(base);
    }
    tables->Genres = New<TUnicodeStringList>();
    tables->Genres->SetSorted(true);
    // Sorting moves a genre away from its number, so the number travels with the name in the
    // pointer slot. Genre 0 becomes a null pointer; the result of Find, not the pointer, tells
    // whether a name is listed.
    for (int32_t genre = 0; genre < kGameGenreCount; ++genre)
        tables->Genres->AddPointer(GameGenreTexts[static_cast<size_t>(genre)],
                                   reinterpret_cast<void*>(static_cast<intptr_t>(genre)));
    Tables() = std::move(tables);
}

void FreeGameAttributeTables()
{
    Tables().reset();
}

const TAttrLocaleStringLUT& LocalizedAttrNames(TLocalizedGameAttr attr)
{
    return RequireTables().Localized.at(static_cast<size_t>(attr));
}

UnicodeString ReadLocalizedAttr(const TNOMNode* item, TLocalizedGameAttr attr, TI18NLanguage language)
{
    const TAttrLocaleStringLUT& names = LocalizedAttrNames(attr);
    const TNOMAttr* local = item->FindAttr(names.at(static_cast<size_t>(language)));
    if (local && !local->Value.empty())
        return local->Value;
    const TNOMAttr* bare = item->FindAttr(names[kI18NLanguageCount]);
    return bare ? bare->Value : UnicodeString();
}

std::span<const std::u16string_view> GameTypeNames()
{
    return kGameTypeNames;
}

std::span<const std::u16string_view> RelationshipKindNames()
{
    return kRelationshipKindNames;
}

std::span<const std::u16string_view> MarketPlatformNames()
{
    return kMarketPlatformNames;
}

std::span<const std::u16string_view> BaseShowcaseNames()
{
    return kBaseShowcaseNames;
}

int32_t IndexOfName(std::span<const std::u16string_view> table, std::u16string_view name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == name)
            return static_cast<int32_t>(i);
    return -1;
}

bool GetGenreIndex(const UnicodeString& name, int32_t& index)
{
    const TUnicodeStringList* genres = RequireTables().Genres.get();
    int32_t at = 0;
    if (!genres->Find(name, at)) {
        index = -1;
        return false;
    }
    index = static_cast<int32_t>(reinterpret_cast<intptr_t>(genres->GetPointer(at)));
    return true;
}

bool GetRelationshipKindIndex(std::u16string_view name, int32_t& index)
{
    index = IndexOfName(kRelationshipKindNames, name);
    return index >= 0;
}
