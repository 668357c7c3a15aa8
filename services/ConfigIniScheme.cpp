/*
 * Typed access to the launcher's ini settings: each section class fixes a section name and turns
 * its getters and setters into keyed reads and writes on one ini object. The base class holds that
 * object as a plain pointer and carries all the traffic, so the object must outlive the sections.
 * Most getters ask the ini object anew on each call, while the main section copies five values
 * into fields at construction. Setters change the ini object, and a few of them also call Save at
 * once; after the others, the change waits for a later Save or another update of the file.
 */
#include "services/ConfigIniScheme.h"

#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/text/Utf.h"

namespace {

// The defaults that differ from empty, 0 and false.
constexpr int32_t kNoValue = -1;          // "use the configuration's default" / "no shard"
// Also the fallback for the restore state, so a missing key gives 1 in both places and not 0.
constexpr int32_t kNormalWindowState = 1; // the main window shown normally
constexpr bool kLaunchUniversalDefault = true;
constexpr bool kChromeCleanupDefault = true;

// Without a suffix the key is the game's text alone. For a game whose text is "X", the suffix
// "_cld" gives "X_cld", so one section can hold several settings per game.
UnicodeString GameKey(const TGameId& game, std::u16string_view suffix = {})
{
    return GameIdToStr(game) + UnicodeString(suffix);
}

// For a game whose text is "X", kind "_sel_" and login "*" give "X_sel_*", the entry shared by
// every user. The kinds in use, "_sel_", "_pl_" and "_pltime_", cannot run into each other
// whatever the login is: after "_pl" one goes on with "_" and the other with "t".
UnicodeString PersKey(const TGameId& game, std::u16string_view kind, const UnicodeString& login)
{
    return GameIdToStr(game) + UnicodeString(kind) + login;
}

} // namespace

// ---- TIniSchemeSection ----

TIniSchemeSection::TIniSchemeSection(TUnicodeIniFile* ini, const UnicodeString& section)
    : ini_(ini), section_(section)
{
}

UnicodeString TIniSchemeSection::ReadText(const UnicodeString& key, const UnicodeString& def)
{
    return ini_->ReadString(section_, key, def);
}

int32_t TIniSchemeSection::ReadInt(const UnicodeString& key, int32_t def)
{
    return ini_->ReadInteger(section_, key, def);
}

int64_t TIniSchemeSection::ReadInt64(const UnicodeString& key, int64_t def)
{
    return ini_->ReadInt64(section_, key, def);
}

bool TIniSchemeSection::ReadBool(const UnicodeString& key, bool def)
{
    return ini_->ReadBool(section_, key, def);
}

// The def given here must equal the one the matching getter reads with, because the ini object is
// told which value counts as the default. With two different defaults, a value could come back
// changed. The other typed writers follow the same rule.
void TIniSchemeSection::WriteText(const UnicodeString& key, const UnicodeString& value,
                                  const UnicodeString& def)
{
    ini_->WriteStringDef(section_, key, value, def);
}

void TIniSchemeSection::WriteInt(const UnicodeString& key, int32_t value, int32_t def)
{
    ini_->WriteIntegerDef(section_, key, value, def);
}

void TIniSchemeSection::WriteInt64(const UnicodeString& key, int64_t value, int64_t def)
{
    ini_->WriteInt64Def(section_, key, value, def);
}

void TIniSchemeSection::WriteBool(const UnicodeString& key, bool value, bool def)
{
    ini_->WriteBoolDef(section_, key, value, def);
}

// Works on the whole ini object, so changes made through other sections on the same object go out
// too. Failure reaches the log but not the caller.
void TIniSchemeSection::Save()
{
    ini_->UpdateFile();
    // An object still marked as modified after the update is taken as not saved. A read-only one
    // is left out, since pending changes are expected there and are no error.
    if (ini_->IsModified() && !ini_->IsReadOnly())
        LogError(GlobalLogger, u"Unable to save " + ini_->GetFileName());
}

// ---- TMainSection ----

TMainSection::TMainSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"Main")
{
    // These five values are read once, so a later change made directly in the ini object does not
    // show in the fields. The proxy is kept as UTF-8, unlike the other texts.
    proxy_ = StrToUtf8(ReadText(u"Proxy"));
    logHttpTraffic_ = ReadInt(u"LogHttpTraffic", 0);
    firstStartSent_ = ReadBool(u"FirstStartSent", false);
    addr_ = ReadText(u"Addr");
    gprs_ = ReadBool(u"GPRS", false);
}

UnicodeString TMainSection::GetDebugMode()
{
    return ReadText(u"DebugMode");
}

// Stores the text alone; parsing the list and applying the flags is the work of
// TConfig::SetDebugMode.
void TMainSection::SetDebugMode(const UnicodeString& value)
{
    WriteText(u"DebugMode", value);
}

void TMainSection::SetLogHttpTraffic(int32_t value)
{
    // The comparison is with the field, not with the file: setting the value already held touches
    // nothing. Field and key must change together, or this test would later skip a needed write.
    if (value == logHttpTraffic_)
        return;
    logHttpTraffic_ = value;
    WriteInt(u"LogHttpTraffic", value, 0);
}

bool TMainSection::GetStage()
{
    return ReadBool(u"Stage", false);
}

void TMainSection::SetStage(bool value)
{
    WriteBool(u"Stage", value, false);
}

// True when the key is missing, so switching this off takes an explicit false in the file.
bool TMainSection::GetLaunchUniversal()
{
    return ReadBool(u"LaunchUniversal", kLaunchUniversalDefault);
}

bool TMainSection::GetShowHiddenShards()
{
    return ReadBool(u"ShowHiddenShards", false);
}

// The number comes back as stored, with no range check. The default 0 equals klMain; a caller that
// converts it to TKespLine has to deal with values outside 0..2.
int32_t TMainSection::GetKespLine()
{
    return ReadInt(u"KespLine", 0);
}

void TMainSection::SetKespLine(int32_t value)
{
    WriteInt(u"KespLine", value, 0);
}

bool TMainSection::GetTempBackEnabled()
{
    return ReadBool(u"TempBackEnabled", false);
}

// Saves on every call, even when the value is unchanged, as there is no field to compare with.
void TMainSection::SetTempBackEnabled(bool value)
{
    WriteBool(u"TempBackEnabled", value, false);
    Save();
}

void TMainSection::SetFirstStartSent(bool value)
{
    if (value == firstStartSent_)
        return;
    firstStartSent_ = value;
    WriteBool(u"FirstStartSent", value, false);
    // Saved at once, so the flag is not lost if the process ends before the next save. A repeated
    // call with the same value returns earlier and causes no disk write.
    Save();
}

int32_t TMainSection::GetStatOk()
{
    return ReadInt(u"StatOk", 0);
}

void TMainSection::SetStatOk(int32_t value)
{
    WriteInt(u"StatOk", value, 0);
}

int32_t TMainSection::GetStatFail()
{
    return ReadInt(u"StatFail", 0);
}

void TMainSection::SetStatFail(int32_t value)
{
    WriteInt(u"StatFail", value, 0);
}

void TMainSection::SetAddr(const UnicodeString& value)
{
    if (value == addr_)
        return;
    addr_ = value;
    WriteText(u"Addr", value);
}

void TMainSection::SetGPRS(bool value)
{
    if (value == gprs_)
        return;
    gprs_ = value;
    WriteBool(u"GPRS", value, false);
}

UnicodeString TMainSection::GetDownloadTicket()
{
    return ReadText(u"DownloadTicket");
}

// The text is stored exactly as given; any encoding must be done before the call, and decoding
// after the getter.
void TMainSection::SetDownloadTicket(const UnicodeString& value)
{
    WriteText(u"DownloadTicket", value);
}

bool TMainSection::GetMountedVolumesChecked()
{
    return ReadBool(u"MountedVolumesChecked", false);
}

void TMainSection::SetMountedVolumesChecked(bool value)
{
    WriteBool(u"MountedVolumesChecked", value, false);
    // Saved at once, like the first-start flag, but without a test for an unchanged value.
    Save();
}

UnicodeString TMainSection::GetOpenCustomUrl()
{
    return ReadText(u"OpenCustomUrl");
}

void TMainSection::SetOpenCustomUrl(const UnicodeString& value)
{
    WriteText(u"OpenCustomUrl", value);
}

int64_t TMainSection::GetLastSendLogsQuery()
{
    return ReadInt64(u"LastSendLogsQuery", 0);
}

void TMainSection::SetLastSendLogsQuery(int64_t value)
{
    WriteInt64(u"LastSendLogsQuery", value, 0);
}

// The cloud getters return the bare setting; a fallback address for a missing key is up to the
// caller.
UnicodeString TMainSection::GetCloudHomeUrl()
{
    return ReadText(u"CloudHomeUrl");
}

void TMainSection::SetCloudHomeUrl(const UnicodeString& value)
{
    WriteText(u"CloudHomeUrl", value);
}

UnicodeString TMainSection::GetCloudCatalogUrl()
{
    return ReadText(u"CloudCatalogUrl");
}

void TMainSection::SetCloudCatalogUrl(const UnicodeString& value)
{
    WriteText(u"CloudCatalogUrl", value);
}

UnicodeString TMainSection::GetCloudGamingLaunchUrl()
{
    return ReadText(u"CloudGamingLaunchUrl");
}

void TMainSection::SetCloudGamingLaunchUrl(const UnicodeString& value)
{
    WriteText(u"CloudGamingLaunchUrl", value);
}

UnicodeString TMainSection::GetCloudProfileUrl()
{
    return ReadText(u"CloudProfileUrl");
}

void TMainSection::SetCloudProfileUrl(const UnicodeString& value)
{
    WriteText(u"CloudProfileUrl", value);
}

UnicodeString TMainSection::GetCloudProfilePlansUrl()
{
    return ReadText(u"CloudProfilePlansUrl");
}

void TMainSection::SetCloudProfilePlansUrl(const UnicodeString& value)
{
    WriteText(u"CloudProfilePlansUrl", value);
}

int32_t TMainSection::GetCloudInfoIsBeta()
{
    return ReadInt(u"CloudInfoIsBeta", 0);
}

UnicodeString TMainSection::GetCloudInfoApiDomain()
{
    return ReadText(u"CloudInfoApiDomain");
}

// ---- TLoginSection ----

TLoginSection::TLoginSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"Login") {}

UnicodeString TLoginSection::GetUserMagic(const UnicodeString& suffix)
{
    return ReadText(u"TolvaUserMagic" + suffix);
}

// The suffix is part of the key: "S" gives "TolvaUserMagicS" and an empty one "TolvaUserMagic", so
// the two values live side by side. The getter needs the same suffix. The value is stored as
// passed and saved immediately.
void TLoginSection::SetUserMagic(const UnicodeString& suffix, const UnicodeString& value)
{
    WriteText(u"TolvaUserMagic" + suffix, value);
    Save();
}

// ---- TMainFormSection ----

TMainFormSection::TMainFormSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"MainForm") {}

int32_t TMainFormSection::GetState()
{
    return ReadInt(u"State", kNormalWindowState);
}

void TMainFormSection::SetState(int32_t value)
{
    WriteInt(u"State", value, kNormalWindowState);
}

int32_t TMainFormSection::GetRestoreState()
{
    return ReadInt(u"RestoreState", kNormalWindowState);
}

void TMainFormSection::SetRestoreState(int32_t value)
{
    WriteInt(u"RestoreState", value, kNormalWindowState);
}

// ---- TChromeSection ----

TChromeSection::TChromeSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"Chrome") {}

// A missing key gives -1, which tells the caller to use its own default and keeps a stored 0
// distinct from no setting.
int32_t TChromeSection::GetLogSeverity()
{
    return ReadInt(u"LogSeverity", kNoValue);
}

int32_t TChromeSection::GetRemoteDebuggingPort()
{
    return ReadInt(u"RemoteDebuggingPort", kNoValue);
}

// An integer and not a bool because there are three answers: -1 for not set, 0 and nonzero.
int32_t TChromeSection::GetMultiThread()
{
    return ReadInt(u"MultiThread", kNoValue);
}

bool TChromeSection::GetCleanup()
{
    return ReadBool(u"Cleanup", kChromeCleanupDefault);
}

bool TChromeSection::GetStartupDialog()
{
    return ReadBool(u"StartupDialog", false);
}

bool TChromeSection::GetDiskError()
{
    return ReadBool(u"DiskError", false);
}

void TChromeSection::SetDiskError(bool value)
{
    WriteBool(u"DiskError", value, false);
}

int32_t TChromeSection::GetCacheVersion()
{
    return ReadInt(u"CacheVersion", 0);
}

void TChromeSection::SetCacheVersion(int32_t value)
{
    WriteInt(u"CacheVersion", value, 0);
}

bool TChromeSection::GetDisableYoutubeFix()
{
    return ReadBool(u"DisableYoutubeFix", false);
}

UnicodeString TChromeSection::GetVideoFixUrlPrefix()
{
    return ReadText(u"VideoFixUrlPrefix");
}

// ---- game sections ----

TGameShardsSection::TGameShardsSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"GameShards") {}

// -1 means that no shard is stored, so shard 0 remains a usable value.
int32_t TGameShardsSection::GetShard(const TGameId& game)
{
    return ReadInt(GameKey(game), kNoValue);
}

// Passing -1 puts the entry back to "no shard".
void TGameShardsSection::SetShard(const TGameId& game, int32_t value)
{
    WriteInt(GameKey(game), value, kNoValue);
}

TGamePersIdsSection::TGamePersIdsSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"GamePersIds") {}

UnicodeString TGamePersIdsSection::GetSelectedPers(const TGameId& game, const UnicodeString& login)
{
    return ReadText(PersKey(game, u"_sel_", login));
}

void TGamePersIdsSection::SetSelectedPers(const TGameId& game, const UnicodeString& login,
                                          const UnicodeString& value)
{
    WriteText(PersKey(game, u"_sel_", login), value);
}

int64_t TGamePersIdsSection::GetPlayTime(const TGameId& game, const UnicodeString& login)
{
    return ReadInt64(PersKey(game, u"_pltime_", login), 0);
}

void TGamePersIdsSection::SetPlayTime(const TGameId& game, const UnicodeString& login, int64_t value)
{
    WriteInt64(PersKey(game, u"_pltime_", login), value, 0);
}

// Returns the list as one text; turning it into character records happens outside this class.
UnicodeString TGamePersIdsSection::GetPersList(const TGameId& game, const UnicodeString& login)
{
    return ReadText(PersKey(game, u"_pl_", login));
}

// The login is not checked here: an empty one would write to a key ending in "_pl_" that belongs
// to no user. TConfig::SetGamePersList refuses that case beforehand.
void TGamePersIdsSection::SetPersList(const TGameId& game, const UnicodeString& login,
                                      const UnicodeString& value)
{
    WriteText(PersKey(game, u"_pl_", login), value);
}

TGameRegionSection::TGameRegionSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"GameRegion") {}

UnicodeString TGameRegionSection::GetRegion(const TGameId& game)
{
    return ReadText(GameKey(game));
}

void TGameRegionSection::SetRegion(const TGameId& game, const UnicodeString& value)
{
    WriteText(GameKey(game), value);
}

TGameSettingsSection::TGameSettingsSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"GameSettings") {}

// The setting is stored in the negative, so a game without an entry counts as not disabled.
bool TGameSettingsSection::GetCloudDisabled(const TGameId& game)
{
    return ReadBool(GameKey(game, u"_cld"), false);
}

void TGameSettingsSection::SetCloudDisabled(const TGameId& game, bool value)
{
    WriteBool(GameKey(game, u"_cld"), value, false);
}

TGameLanguagesSection::TGameLanguagesSection(TUnicodeIniFile* ini) : TIniSchemeSection(ini, u"GameLanguages")
{
}

// The key is the bare game text, as for shards and regions; the separate section names keep the
// three apart.
UnicodeString TGameLanguagesSection::GetLanguage(const TGameId& game)
{
    return ReadText(GameKey(game));
}

void TGameLanguagesSection::SetLanguage(const TGameId& game, const UnicodeString& value)
{
    WriteText(GameKey(game), value);
}
