// The sections of the settings file "main.ini": one small class per section
// with a typed getter and, where the program changes the value, a typed
// setter per key. A getter gives the key's default when the key is absent
// or (for numbers and booleans) not a number. A setter deletes a key that
// is set to its default and writes any other value ("1"/"0" for booleans,
// decimal for numbers); changes reach the disk on the next save unless a
// setter says otherwise.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"

#include <cstdint>

class TUnicodeIniFile;

// The file and section shared by the section classes; the file is not owned
// and must outlive the section.
class TIniSchemeSection : public TObject
{
    QS_CLASS(TIniSchemeSection, TObject)

    TIniSchemeSection(TUnicodeIniFile* ini, const UnicodeString& section);

protected:
    UnicodeString ReadText(const UnicodeString& key, const UnicodeString& def = {});
    int32_t ReadInt(const UnicodeString& key, int32_t def);
    int64_t ReadInt64(const UnicodeString& key, int64_t def);
    bool ReadBool(const UnicodeString& key, bool def);
    void WriteText(const UnicodeString& key, const UnicodeString& value, const UnicodeString& def = {});
    void WriteInt(const UnicodeString& key, int32_t value, int32_t def);
    void WriteInt64(const UnicodeString& key, int64_t value, int64_t def);
    void WriteBool(const UnicodeString& key, bool value, bool def);
    // Writes the whole file now (when it changed). A save that fails (the
    // old file stays whole) is logged as "Unable to save " + the file name;
    // the change stays in memory and the next save tries again.
    void Save();

    TUnicodeIniFile* ini_;
    UnicodeString section_;
};

// [Main]. Proxy, LogHttpTraffic, FirstStartSent, Addr and GPRS are read once
// at construction; their getters give the copy, and their setters write
// nothing when the value equals the copy.
class TMainSection : public TIniSchemeSection
{
    QS_CLASS(TMainSection, TIniSchemeSection)

    explicit TMainSection(TUnicodeIniFile* ini);

    // ";"-separated debug-flag numbers.
    UnicodeString GetDebugMode();
    void SetDebugMode(const UnicodeString& value);
    // The proxy of HTTP transfers, as UTF-8.
    const RawByteString& GetProxy() const { return proxy_; }
    // The HTTP traffic-log level 0, 1 or 2.
    int32_t GetLogHttpTraffic() const { return logHttpTraffic_; }
    void SetLogHttpTraffic(int32_t value);
    bool GetStage();
    void SetStage(bool value);
    bool GetLaunchUniversal();
    // Servers marked hidden are offered in the server dialog and the game
    // panel's server menu too.
    bool GetShowHiddenShards();
    // The update line: 0 main, 1 beta, 2 alpha.
    int32_t GetKespLine();
    void SetKespLine(int32_t value);
    // Saves at once.
    bool GetTempBackEnabled();
    void SetTempBackEnabled(bool value);
    // Saves at once.
    bool GetFirstStartSent() const { return firstStartSent_; }
    void SetFirstStartSent(bool value);
    int32_t GetStatOk();
    void SetStatOk(int32_t value);
    int32_t GetStatFail();
    void SetStatFail(int32_t value);
    const UnicodeString& GetAddr() const { return addr_; }
    void SetAddr(const UnicodeString& value);
    bool GetGPRS() const { return gprs_; }
    void SetGPRS(bool value);
    // Stored scrambled by the caller.
    UnicodeString GetDownloadTicket();
    void SetDownloadTicket(const UnicodeString& value);
    // Saves at once.
    bool GetMountedVolumesChecked();
    void SetMountedVolumesChecked(bool value);
    UnicodeString GetOpenCustomUrl();
    void SetOpenCustomUrl(const UnicodeString& value);
    int64_t GetLastSendLogsQuery();
    void SetLastSendLogsQuery(int64_t value);
    UnicodeString GetCloudHomeUrl();
    void SetCloudHomeUrl(const UnicodeString& value);
    UnicodeString GetCloudCatalogUrl();
    void SetCloudCatalogUrl(const UnicodeString& value);
    UnicodeString GetCloudGamingLaunchUrl();
    void SetCloudGamingLaunchUrl(const UnicodeString& value);
    UnicodeString GetCloudProfileUrl();
    void SetCloudProfileUrl(const UnicodeString& value);
    UnicodeString GetCloudProfilePlansUrl();
    void SetCloudProfilePlansUrl(const UnicodeString& value);
    int32_t GetCloudInfoIsBeta();
    UnicodeString GetCloudInfoApiDomain();

private:
    RawByteString proxy_;
    int32_t logHttpTraffic_ = 0;
    bool firstStartSent_ = false;
    UnicodeString addr_;
    bool gprs_ = false;
};

// [Login]: the session token under "TolvaUserMagic" + suffix, passed through
// unchanged (the caller scrambles it).
class TLoginSection : public TIniSchemeSection
{
    QS_CLASS(TLoginSection, TIniSchemeSection)

    explicit TLoginSection(TUnicodeIniFile* ini);

    UnicodeString GetUserMagic(const UnicodeString& suffix);
    // Saves at once.
    void SetUserMagic(const UnicodeString& suffix, const UnicodeString& value);
};

// [MainForm]: the main window's state numbers.
class TMainFormSection : public TIniSchemeSection
{
    QS_CLASS(TMainFormSection, TIniSchemeSection)

    explicit TMainFormSection(TUnicodeIniFile* ini);

    int32_t GetState();
    void SetState(int32_t value);
    int32_t GetRestoreState();
    void SetRestoreState(int32_t value);
};

// [Chrome]: the embedded browser's switches.
class TChromeSection : public TIniSchemeSection
{
    QS_CLASS(TChromeSection, TIniSchemeSection)

    explicit TChromeSection(TUnicodeIniFile* ini);

    // -1 stands for the configuration's default in these three.
    int32_t GetLogSeverity();
    int32_t GetRemoteDebuggingPort();
    int32_t GetMultiThread();
    bool GetCleanup();
    bool GetStartupDialog();
    bool GetDiskError();
    void SetDiskError(bool value);
    int32_t GetCacheVersion();
    void SetCacheVersion(int32_t value);
    bool GetDisableYoutubeFix();
    // The page-address prefix of the video site whose media types the
    // launcher's browser element narrows; empty: no site.
    UnicodeString GetVideoFixUrlPrefix();
};

// [GameShards]: a game's selected shard, -1 for none.
class TGameShardsSection : public TIniSchemeSection
{
    QS_CLASS(TGameShardsSection, TIniSchemeSection)

    explicit TGameShardsSection(TUnicodeIniFile* ini);

    int32_t GetShard(const TGameId& game);
    void SetShard(const TGameId& game, int32_t value);
};

// [GamePersIds]: per game and login, the selected character, the moment of
// the last character-list store (Unix seconds) and the character list.
class TGamePersIdsSection : public TIniSchemeSection
{
    QS_CLASS(TGamePersIdsSection, TIniSchemeSection)

    explicit TGamePersIdsSection(TUnicodeIniFile* ini);

    UnicodeString GetSelectedPers(const TGameId& game, const UnicodeString& login);
    void SetSelectedPers(const TGameId& game, const UnicodeString& login, const UnicodeString& value);
    int64_t GetPlayTime(const TGameId& game, const UnicodeString& login);
    void SetPlayTime(const TGameId& game, const UnicodeString& login, int64_t value);
    UnicodeString GetPersList(const TGameId& game, const UnicodeString& login);
    void SetPersList(const TGameId& game, const UnicodeString& login, const UnicodeString& value);
};

// [GameRegion]: a game's selected region.
class TGameRegionSection : public TIniSchemeSection
{
    QS_CLASS(TGameRegionSection, TIniSchemeSection)

    explicit TGameRegionSection(TUnicodeIniFile* ini);

    UnicodeString GetRegion(const TGameId& game);
    void SetRegion(const TGameId& game, const UnicodeString& value);
};

// [GameSettings]: cloud play switched off for a game.
class TGameSettingsSection : public TIniSchemeSection
{
    QS_CLASS(TGameSettingsSection, TIniSchemeSection)

    explicit TGameSettingsSection(TUnicodeIniFile* ini);

    bool GetCloudDisabled(const TGameId& game);
    void SetCloudDisabled(const TGameId& game, bool value);
};

// [GameLanguages]: a game's selected language.
class TGameLanguagesSection : public TIniSchemeSection
{
    QS_CLASS(TGameLanguagesSection, TIniSchemeSection)

    explicit TGameLanguagesSection(TUnicodeIniFile* ini);

    UnicodeString GetLanguage(const TGameId& game);
    void SetLanguage(const TGameId& game, const UnicodeString& value);
};
