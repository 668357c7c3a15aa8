// TBaseGame: the game's languages and client configuration settings.
#include "games/BaseGamesUtil.h"

#include "base/text/NumberUtil.h"
#include "services/TolvaAuthState.h"
#include "services/TolvaClient.h"

namespace {

// Slots 0 to 4 are read; a setting stored under index 5 or above is not seen until this bound is
// raised.
constexpr int32_t kClientConfigSettingCount = 5;

} // namespace

// Tries candidates in order of preference and returns the first that the client description lists:
// the stored choice, the signed-in user's profile language, the game's default, the UI language,
// then the first listed language. The result is empty only when the chosen entry's id is empty or
// no language is listed.
UnicodeString TBaseGame::GetSelectedLanguage()
{
    const TClientLanguageDynArray& languages = clientDesc_->GetLanguages();
    const auto listed = [&](const UnicodeString& id) {
        return !id.empty() && std::any_of(languages.begin(), languages.end(),
                                          [&](const TClientLanguage& l) { return l.LanguageId == id; });
    };
    // A stored id that the list no longer offers is passed over here but not erased.
    if (const UnicodeString stored = GetStoredLanguage(); listed(stored))
        return stored;
    if (AuthorizedState()) {
        const TClientProfile* profile = FindClientProfile();
        if (profile && listed(profile->Lang)) {
            // Storing the profile's language lets the next call stop at the first check, so a
            // later change in the profile does not alter the choice by itself.
            SetStoredLanguage(profile->Lang);
            return profile->Lang;
        }
    }
    if (const UnicodeString fallback = GetDefaultLanguage(); listed(fallback))
        return fallback;
    if (const UnicodeString ui(I18NLanguageCodes[CurrentI18NLanguage]); listed(ui))
        return ui;
    return languages.empty() ? UnicodeString() : languages.front().LanguageId;
}

UnicodeString TBaseGame::GetSelectedLanguageName()
{
    const UnicodeString id = GetSelectedLanguage();
    // An empty id means nothing is selected, so it must not match a list entry that has no id.
    if (!id.empty())
        for (const TClientLanguage& language : clientDesc_->GetLanguages())
            if (language.LanguageId == id)
                return language.LanguageName;
    return UnicodeString();
}

// The id is not checked against the list here; GetSelectedLanguage filters an unlisted one when it
// reads it back.
void TBaseGame::SetSelectedLanguage(const UnicodeString& id)
{
    if (TTolvaAuthStateData* auth = GetAuthStateData())
        auth->SetProfileLanguage(key_, id);
    if (AuthorizedState())
        RequestSetPref(kUndefinedPrefValue, id);
    selectedLanguage_ = id;
    SetStoredLanguage(id);
}

// Each value has the form id;title;rest. For example "a;Low;x;y" gives Id "a", Title "Low" and
// Rest "x;y", as only the first two semicolons split. Empty slots are skipped, so a position in
// the result need not equal the slot number.
TClientConfigSettingDynArray TBaseGame::GetClientConfigSettings()
{
    TClientConfigSettingDynArray settings;
    for (int32_t i = 0; i < kClientConfigSettingCount; ++i) {
        const UnicodeString value = GetClientDescValue(u"ClientConfigSetting_" + IntToStr(i));
        if (value.empty())
            continue;
        TClientConfigSetting setting;
        const size_t first = value.find(u';');
        // Without a semicolon, first is npos and the whole value becomes the id.
        setting.Id = value.substr(0, first);
        if (first != UnicodeString::npos) {
            const size_t second = value.find(u';', first + 1);
            setting.Title = value.substr(first + 1, second == UnicodeString::npos ? UnicodeString::npos
                                                                                  : second - first - 1);
            if (second != UnicodeString::npos)
                setting.Rest = value.substr(second + 1);
        }
        setting.Params = GetClientDescValue(u"ClientConfigSettingParams_" + IntToStr(i));
        settings.push_back(setting);
    }
    return settings;
}

UnicodeString TBaseGame::GetClientConfigSettingSelectedId()
{
    const UnicodeString selected = GetClientDescValue(u"ClientConfigSettingSelectedId");
    return selected.empty() ? GetClientDescValue(u"ClientConfigSettingDefault") : selected;
}

UnicodeString TBaseGame::GetClientConfigSettingName()
{
    const UnicodeString id = GetClientConfigSettingSelectedId();
    // The guard keeps an empty id from matching a setting whose value starts with a semicolon.
    if (!id.empty())
        for (const TClientConfigSetting& setting : GetClientConfigSettings())
            if (setting.Id == id)
                return setting.Title;
    return UnicodeString();
}

void TBaseGame::SetClientConfigSettingSelectedId(const UnicodeString& id)
{
    clientDesc_->SetValue(u"ClientConfigSettingSelectedId", id);
}
