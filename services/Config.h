// The ConfigUtil unit: the launcher's single configuration object: the
// settings file "main.ini" with its typed sections, the debug flags, the
// registered URL schemes, the user agents, the platform settings, the ad
// store and the URL rewrite rules; the launcher's folders, a few service
// URLs, the scrambling of the stored secrets and the per-game character
// lists. TMainDebug, the process logger, is here too.
#pragma once

#include "base/containers/GameId.h"
#include "base/core/CoreTypes.h"
#include "base/core/RootObject.h"
#include "services/BaseAdUtil.h"
#include "services/ConfigIniScheme.h"
#include "services/PersInfo.h"
#include "services/QuarrowDebugUtil.h"
#include "services/TolvaConfig.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TBits;
class TRewriteUrls;
class TUnicodeIniFile;

// The update line.
enum TKespLine : uint8_t { klMain, klBeta, klAlpha };

// The line's value of the self-update URL's line parameter.
extern const std::array<RawByteString, 3> KespLineUrlNames;
// The line as shown to the user and in log lines.
extern const std::array<UnicodeString, 3> KespLineNames;
// The line in support-report headers.
extern const std::array<UnicodeString, 3> KespLineReportNames;

// The login part of the selected-character key shared by every user.
inline constexpr std::u16string_view AllUsersLogin = u"*";

// The application object, reached without knowing its class. Both are
// empty until the application registers them.
using TApplicationDebugModeHook = void (*)(bool debugMode);
using TApplicationStateHook = bool (*)(int32_t& state); // false while there is no application
extern TApplicationDebugModeHook ApplicationDebugModeHook;
extern TApplicationStateHook ApplicationStateHook;
// The local web service accepts requests from any web origin.
extern bool AcceptAnyWebOrigin;

// The number of debug flags; flag n (1..kMaxDebugFlag) is bit n.
inline constexpr int32_t kMaxDebugFlag = 313;

// The build number in user agents and the downloader header.
inline constexpr std::u16string_view kLauncherBuild = u"19";

class TConfig : public TObject
{
    QS_CLASS(TConfig, TObject)

    class TTolvaConfig;
    class TQWAdClient;

    // Opens main.ini from the configuration folder, merges a preinstall
    // file of the program folder into it and reads the settings. The first
    // configuration made becomes GlobalConfig.
    TConfig();
    ~TConfig() override;
    void BeforeDestruction() override;

    // ---- folders; each folder text ends with "/" ----
    // The user data folder + "QuarrowShowcase/"; not created.
    static UnicodeString GetInstallPath();
    // "Local", "Global" or 32 hexadecimal digits; computed once.
    static UnicodeString GetInstallKind();
    // The kind for a program folder (with its trailing "/").
    static UnicodeString InstallKindOf(const UnicodeString& exeDir, const UnicodeString& installPath);
    // The user config / cache folder + "QuarrowShowcase/" + kind + "/";
    // created (only the owner may enter) and computed once. The cache folder
    // is UsableCacheDir's choice with the config folder's "Cache/" in
    // reserve.
    static UnicodeString GetConfigDir();
    static UnicodeString GetCacheDir();
    // userFolder ("/"-ended), created private, when this process may write
    // in it; otherwise (a cache folder that another user owns, one below a
    // file or on a read-only disk) reserve, created the same way, and a log
    // line that names both.
    static UnicodeString UsableCacheDir(const UnicodeString& userFolder, const UnicodeString& reserve);
    // The cloud-game client's folder (no trailing "/").
    static UnicodeString GetCloudClientDir();
    // "QuarrowV5_" + the MD5 of the lower-cased folder's UTF-16LE bytes.
    static UnicodeString GetIpcName(const UnicodeString& folder);
    // The program's name and parameters joined by blanks, each parameter as
    // LaunchLinkLogText shows it (a sign-in link without its code).
    static UnicodeString GetCommandLineText();

    // ---- debug flags ----
    // Reads a ";"-separated list of flag numbers, keeps the text in [Main]
    // DebugMode and applies the flags.
    void SetDebugMode(const UnicodeString& text);
    // n in 0..kMaxDebugFlag; false for every flag while DebugMode is false.
    bool IsDebugFlag(int32_t n) const;
    // False when n is outside 1..kMaxDebugFlag or the flag has the value.
    bool SetDebugFlag(int32_t n, bool value);
    // The set flags in ascending order joined by ";".
    UnicodeString GetDebugModeText();
    // The logger's switches, the web service's origin check and the
    // application's debug mode.
    void ApplyDebugFlags();
    bool DebugMode() const { return debugMode_; }

    // ---- switches ----
    // 0 (macOS) with flag 210, else 1 (Linux).
    int32_t GetPlatformKind() const;
    bool IsLinuxLook() const { return true; }
    bool IsCloudGamingSupported() const { return true; }
    bool IsChromeMultiThread();
    int32_t GetChromeLogSeverity();
    int32_t GetRemoteDebuggingPort();
    UnicodeString GetDefaultLanguage() const { return u"ru"; }
    int32_t GetLogHttpTraffic() const;
    void SetLogHttpTraffic(int32_t level);
    // The suffix of the session-token key: "S" in stage mode.
    UnicodeString GetLoginKeyName();
    bool IsPlatformUrl(std::u16string_view url);

    // ---- user agents and headers ----
    // Mode 0: the launcher's services; 1: with the launcher's browser token;
    // 2: mode 1 inside a browser's user agent.
    RawByteString GetDownloaderUserAgent(int32_t mode) const;
    RawByteString GetUserAgentHeader(int32_t mode) const;
    RawByteString GetDownloaderHeader() const;

    // ---- service URLs ----
    UnicodeString GetCloudLaunchUrl();
    UnicodeString GetCloudHomeUrl();
    UnicodeString GetCloudProfileUrl();
    UnicodeString GetCloudPlansUrl();
    UnicodeString GetCloudCatalogUrl();
    UnicodeString GetSteamTopUpUrl() const;
    UnicodeString GetStatUrl() const;
    UnicodeString GetStatRootUrl() const;
    UnicodeString GetDownloadLogUrl() const;
    RawByteString GetSelfUpdateUrl() const;

    // ---- stored secrets and character lists ----
    // Bound to this machine; an empty text stays empty.
    static UnicodeString EncodeStoredValue(const UnicodeString& text);
    // Empty for anything that does not decode on this machine.
    static UnicodeString DecodeStoredValue(const UnicodeString& stored);
    // The same with the key given (the machine's key is its UserId2 bytes).
    static UnicodeString EncodeStoredValueWith(const UnicodeString& text, std::string_view key);
    static UnicodeString DecodeStoredValueWith(const UnicodeString& stored, std::string_view key);
    // Whether the text has the form EncodeStoredValueWith gives (whatever
    // the key): 8 hexadecimal digits, "G", then pairs of hexadecimal digits.
    static bool IsStoredValueForm(std::u16string_view text);
    void SetDownloadTicket(const UnicodeString& ticket);
    const UnicodeString& DownloadTicket() const { return downloadTicket_; }
    // Refused (with a Message line) when the login is empty.
    void SetGamePersList(const TGameId& game, const UnicodeString& login, const TPersInfoDynArray& list);
    TPersInfoDynArray GetGamePersList(const TGameId& game, const UnicodeString& login);
    int64_t GetGamePlayTime(const TGameId& game, const UnicodeString& login);

    TUnicodeIniFile* IniFile() const { return iniFile_.get(); }
    TBaseTolvaConfig* TolvaConfig() const;
    TBaseAdClient* AdClient() const;
    TRewriteUrls* RewriteUrls() const { return rewriteUrls_.get(); }
    const TProtocolDescDynArray& Protocols() const { return protocols_; }
    TKespLine KespLine() const { return kespLine_; }
    bool IsSubProcess() const { return subProcess_; }

    TMainSection* Main() const { return main_.get(); }
    TMainFormSection* MainForm() const { return mainForm_.get(); }
    TChromeSection* Chrome() const { return chrome_.get(); }
    TLoginSection* Login() const { return login_.get(); }
    TGameShardsSection* GameShards() const { return gameShards_.get(); }
    TGamePersIdsSection* GamePersIds() const { return gamePersIds_.get(); }
    TGameRegionSection* GameRegion() const { return gameRegion_.get(); }
    TGameSettingsSection* GameSettings() const { return gameSettings_.get(); }
    TGameLanguagesSection* GameLanguages() const { return gameLanguages_.get(); }
    TAdSection* AdSection() const { return adSection_.get(); }
    TAdExtCfgSection* AdExtCfg() const { return adExtCfg_.get(); }

private:
    // The construction's steps after GlobalConfig is set.
    void Load();
    void MergePreinstallFile();
    void ProtectFiles(const UnicodeString& iniName);

    TOwned<TUnicodeIniFile> iniFile_;
    RawByteString userAgentPrefix_;
    RawByteString userAgentSuffix_;
    UnicodeString downloadTicket_;
    TOwned<TTolvaConfig> tolvaConfig_;
    TOwned<TQWAdClient> adClient_;
    TOwned<TRewriteUrls> rewriteUrls_;
    TProtocolDescDynArray protocols_;
    TOwned<TBits> debugFlags_;
    UnicodeString debugModeText_;
    TOwned<TMainSection> main_;
    TOwned<TMainFormSection> mainForm_;
    TOwned<TChromeSection> chrome_;
    TOwned<TLoginSection> login_;
    TOwned<TGameShardsSection> gameShards_;
    TOwned<TGamePersIdsSection> gamePersIds_;
    TOwned<TGameRegionSection> gameRegion_;
    TOwned<TGameSettingsSection> gameSettings_;
    TOwned<TGameLanguagesSection> gameLanguages_;
    TOwned<TAdSection> adSection_;
    TOwned<TAdExtCfgSection> adExtCfg_;
    TKespLine kespLine_ = klMain;
    bool debugMode_ = false;
    bool debugModeTextValid_ = false;
    bool subProcess_ = false;
};

// The platform settings the configuration answers.
class TConfig::TTolvaConfig : public TBaseTolvaConfig
{
    QS_CLASS(TTolvaConfig, TBaseTolvaConfig)

    TTolvaConfig(TConfig* owner, int32_t workMode);

    RawByteString GetUserAgentHeader(bool forDownloader) override;
    RawByteString GetDownloaderHeader() override;
    int32_t GetChannelId() override { return 72; }
    int32_t GetBuildId() override { return 19; }
    int32_t GetStatPer() override { return 0; }
    bool UseLocalTermsFlag() override;

private:
    TConfig* owner_;
};

// The ad store over the configuration's [Ad] and [ExtCfg] sections.
class TConfig::TQWAdClient : public TBaseAdClient
{
    QS_CLASS(TQWAdClient, TBaseAdClient)

    explicit TQWAdClient(TConfig* owner) : owner_(owner) {}

    bool IsDefaultLinkGame(const TGameId&) override { return false; }
    TAdSection* GetAdSection() override { return owner_->AdSection(); }
    TAdExtCfgSection* GetExtCfgSection() override { return owner_->AdExtCfg(); }

private:
    TConfig* owner_;
};

// The configuration of the process; nil outside its life.
extern TConfig* GlobalConfig;

// The process logger: its reports carry the application's state, and its
// dumps and reports lie in the configuration folder.
class TMainDebug : public TQuarrowDebug
{
    QS_CLASS(TMainDebug, TQuarrowDebug)

    using TQuarrowDebug::TQuarrowDebug;

    // Adds "AppState=" and the application's state number while there is
    // an application.
    void AppendStateInfo(UnicodeString& report) override;
    UnicodeString GetDumpBaseDir() override;
};

// The first steps of the process: the process logger on "main.log" of the
// configuration folder, then GlobalConfig. Exceptions pass to the caller
// (GlobalConfig then unset, the logger left for the caller's report and
// FreeConfigAndLog).
void CreateConfigAndLog();
// Frees GlobalConfig, then the process logger.
void FreeConfigAndLog();

// The HTTP traffic-log level of the process from [Main] LogHttpTraffic.
void RefreshHttpTrafficLogLevel(int32_t logHttpTraffic);
