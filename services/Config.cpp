/*
 * Loads the launcher's settings from main.ini and offers them as folders, debug flags, user
 * agents, service addresses, the download ticket and character lists. CreateConfigAndLog makes the
 * logger and then the config, whose Load narrows file access, opens the file, merges the
 * preinstall values, and only then builds the sections and the objects that depend on them. Debug
 * flags are kept as bits and passed on to the logger, a global switch and a hook when the mode
 * text is set. Teardown runs the other way: dependents, sections, file, and the logger after the
 * whole config.
 */
#include "services/Config.h"

#include "base/containers/Lists.h"
#include "base/core/Exceptions.h"
#include "base/debug/BaseDebug.h"
#include "base/formats/IniFiles.h"
#include "base/formats/IniStorage.h"
#include "base/hash/Hashers.h"
#include "base/io/FileUtil.h"
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "base/system/CommandLine.h"
#include "base/system/MachineIdentity.h"
#include "base/text/EncodingUtil.h"
#include "base/text/Format.h"
#include "base/text/LocaleUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/TextUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateUtil.h"
#include "base/time/ProcessClock.h"
#include "browser/CEFUtil.h"
#include "net/http/TrafficLog.h"
#include "services/LaunchParams.h"
#include "services/PlatformSettings.h"
#include "services/QuarrowDebugUtil.h"
#include "services/WebServiceUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

// The three tables run in parallel: one position means the same line in each, so a new line needs
// an entry in all three.
const std::array<RawByteString, 3> KespLineUrlNames = {"", "beta", "alpha"};
const std::array<UnicodeString, 3> KespLineNames = {u"live", u"beta", u"alpha"};
const std::array<UnicodeString, 3> KespLineReportNames = {u"main", u"beta", u"alpha"};

// Both hooks may stay null and are tested before they are called. The debug-mode hook is already
// called while the config loads, if it is set by then.
TApplicationDebugModeHook ApplicationDebugModeHook = nullptr;
TApplicationStateHook ApplicationStateHook = nullptr;
// A copy of debug flag 12; ApplyDebugFlags overwrites it.
bool AcceptAnyWebOrigin = false;
// Not an owner. The first TConfig enters itself here before it loads, and the same object takes
// itself out again.
TConfig* GlobalConfig = nullptr;

namespace {

constexpr std::u16string_view kProductFolder = u"QuarrowShowcase/";
// The program folders of a system-wide installation.
constexpr std::u16string_view kGlobalExeDirs[] = {u"/usr/lib/QuarrowShowcase/", u"/usr/bin/"};
constexpr std::u16string_view kPreinstallFileName = u"QuarrowShowcase.preinstall";
constexpr std::u16string_view kCloudClientFolder = u"DiduvIdovIzudi";

// The configuration folder and main.ini hold the session token and the
// download ticket: only the owner may read them.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr uint32_t kPrivateFileMode = 0600;

// Debug flags this unit reads.
constexpr int32_t kFlagDebugLines = 1;
constexpr int32_t kFlagLogRewrites = 4;
constexpr int32_t kFlagAnyWebOrigin = 12;
constexpr int32_t kFlagLocalTerms = 15;
constexpr int32_t kFlagMacPlatform = 210;

constexpr int32_t kPlatformMac = 0;
constexpr int32_t kPlatformLinux = 1;

// Browser defaults when [Chrome] leaves them at -1.
constexpr int32_t kChromeLogSeverityDebug = 2;  // informational lines
constexpr int32_t kChromeLogSeverityNormal = 4; // errors only

// The check text of a stored value: MD5 bytes 4..7 as a little-endian
// number in 8 hexadecimal digits, then this separator.
constexpr size_t kCheckDigits = 8;
constexpr char16_t kCheckSeparator = u'G';

UnicodeString WithSlash(const UnicodeString& folder)
{
    // An empty folder stays empty, since a slash added to it would name the root folder.
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

// Hashes the lower-cased text as UTF-16 with the low byte first, so "A" goes in as the bytes 61
// 00. The result is part of folder and IPC names: a change to the case rule or byte order would
// send an existing installation to another settings folder.
UnicodeString Md5OfLowerUtf16(const UnicodeString& text)
{
    const UnicodeString lower = UnicodeLowerCase(text);
    RawByteString bytes;
    bytes.reserve(lower.size() * 2);
    for (char16_t c : lower) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return MD5ToHex(ThreadMD5Hasher()->CalcRawString(bytes));
}

// The folder, created for the owner only.
void MakePrivateFolder(const UnicodeString& dir)
{
    UnicodeForceDirectories(dir);
    // The mode is set on an existing folder too, so one that was left open to others is narrowed.
    ChangeFileMode(dir, kPrivateFolderMode);
}

// The product's folder under a user folder.
UnicodeString UserFolderOf(TKnownPathKind kind)
{
    // For the user folder "/home/u/.config" and the kind "Local" this gives
    // "/home/u/.config/QuarrowShowcase/Local/".
    return WithSlash(ExpandFileName(GetKnownPath(kind))) + UnicodeString(kProductFolder) +
           TConfig::GetInstallKind() + u"/";
}

UnicodeString MakeUserFolder(TKnownPathKind kind)
{
    const UnicodeString dir = UserFolderOf(kind);
    MakePrivateFolder(dir);
    return dir;
}

bool IsWritableFolder(const UnicodeString& dir)
{
    // On a folder, W_OK allows creating entries and X_OK allows reaching them; a cache needs both.
    return UnicodeDirectoryExists(dir) && ::access(StrToUtf8(dir).c_str(), W_OK | X_OK) == 0;
}

// XOR with the key repeated over the data, so a second pass with the same key restores the input:
// 0x41 with key byte 0x03 gives 0x42, and 0x42 gives 0x41 again. An empty key leaves the data as
// it is, and the test also avoids a remainder by zero.
RawByteString Scramble(std::string_view data, std::string_view key)
{
    RawByteString result(data);
    if (!key.empty())
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = static_cast<char>(result[i] ^ key[i % key.size()]);
    return result;
}

UnicodeString CheckText(std::string_view plain)
{
    const TMD5Digest digest = ThreadMD5Hasher()->CalcRawString(RawByteString(plain));
    // Digest bytes 78 56 34 12 at positions 4 to 7 give "12345678". The last byte is widened to
    // unsigned before the shift, because a value of 0x80 or more would not fit a signed int.
    const uint32_t value =
        digest[4] | (digest[5] << 8) | (digest[6] << 16) | (static_cast<uint32_t>(digest[7]) << 24);
    return IntToHex(value, static_cast<int>(kCheckDigits));
}

TBytes ToBytes(std::string_view s)
{
    return TBytes(s.begin(), s.end());
}

} // namespace

// ---- folders ----

UnicodeString TConfig::GetInstallPath()
{
    // Also the mark of a per-user installation: InstallKindOf compares the program's folder with
    // it.
    return WithSlash(ExpandFileName(GetKnownPath(kpkUserData))) + UnicodeString(kProductFolder);
}

UnicodeString TConfig::InstallKindOf(const UnicodeString& exeDir, const UnicodeString& installPath)
{
    // The comparison is exact, so both folders must come in the same form and with a trailing
    // slash. A program folder that is neither this one nor a system-wide one gets its hash as the
    // kind, which gives each such copy settings of its own.
    if (exeDir == installPath)
        return u"Local";
    for (std::u16string_view global : kGlobalExeDirs)
        if (exeDir == global)
            return u"Global";
    return Md5OfLowerUtf16(exeDir);
}

UnicodeString TConfig::GetInstallKind()
{
    // Worked out once per process. The settings and cache folders are built from it and must not
    // move while the program runs.
    static const UnicodeString kind = InstallKindOf(WithSlash(GetExeDir()), GetInstallPath());
    return kind;
}

UnicodeString TConfig::GetConfigDir()
{
    // The first call also creates the folder. It needs no TConfig object, so the log file can be
    // placed there before the config exists.
    static const UnicodeString dir = MakeUserFolder(kpkUserConfig);
    return dir;
}

UnicodeString TConfig::GetCacheDir()
{
    // The reserve path is worked out even when it is not used, so this call also creates the
    // configuration folder.
    static const UnicodeString dir = UsableCacheDir(UserFolderOf(kpkUserCache), GetConfigDir() + u"Cache/");
    return dir;
}

UnicodeString TConfig::UsableCacheDir(const UnicodeString& userFolder, const UnicodeString& reserve)
{
    MakePrivateFolder(userFolder);
    // The results of the creation are not looked at; this test catches both a folder that could
    // not be made and one that exists but refuses writing.
    if (IsWritableFolder(userFolder))
        return userFolder;
    MakePrivateFolder(reserve);
    LogError(GlobalLogger, u"The cache folder " + userFolder + u" cannot be written; " + reserve + u" used");
    return reserve;
}

UnicodeString TConfig::GetCloudClientDir()
{
    return WithSlash(GetExeDir()) + UnicodeString(kCloudClientFolder);
}

UnicodeString TConfig::GetIpcName(const UnicodeString& folder)
{
    // Folders that differ only in letter case give the same name, because the hash lower-cases its
    // text.
    return u"QuarrowV5_" + Md5OfLowerUtf16(folder);
}

UnicodeString TConfig::GetCommandLineText()
{
    UnicodeString result = AppParamStr(0);
    // A sign-in link carries its authorization code: the log shows it without.
    for (int i = 1; i <= AppParamCount(); ++i)
        result += u" " + LaunchLinkLogText(AppParamStr(i));
    return result;
}

// ---- construction ----

TConfig::TConfig()
{
    // Set before Load, so that code called during loading can already find this object, though its
    // members are not complete yet. A further TConfig leaves the first one in place.
    if (!GlobalConfig)
        GlobalConfig = this;
    try {
        Load();
    } catch (...) {
        // No destructor runs for an object whose construction failed.
        if (GlobalConfig == this)
            GlobalConfig = nullptr;
        throw;
    }
}

void TConfig::Load()
{
    // Decided first, because it governs how main.ini is opened below.
    subProcess_ = IsCEFSubProcess();
    RegisterLauncherProtocols(protocols_);

    const UnicodeString iniName = GetConfigDir() + u"main.ini";
    // Access is narrowed before the file is opened. A browser subprocess leaves the modes alone.
    if (!subProcess_)
        ProtectFiles(iniName);
    iniFile_ = New<TUnicodeIniFile>(iniName, false, ieUtf16LE, subProcess_, !subProcess_, kPrivateFileMode);
    if (iniFile_->IsTampered())
        LogDebug(GlobalLogger, u"Config was tampered");
    // Must come before the sections: TAdExtCfgSection reads some of its values only once, when it
    // is built, and would miss anything merged later.
    MergePreinstallFile();

    // The sections work on the file through a plain pointer, so the file has to outlive them.
    main_ = New<TMainSection>(iniFile_.get());
    mainForm_ = New<TMainFormSection>(iniFile_.get());
    chrome_ = New<TChromeSection>(iniFile_.get());
    login_ = New<TLoginSection>(iniFile_.get());
    gameShards_ = New<TGameShardsSection>(iniFile_.get());
    gamePersIds_ = New<TGamePersIdsSection>(iniFile_.get());
    gameRegion_ = New<TGameRegionSection>(iniFile_.get());
    gameSettings_ = New<TGameSettingsSection>(iniFile_.get());
    gameLanguages_ = New<TGameLanguagesSection>(iniFile_.get());
    adSection_ = New<TAdSection>(iniFile_.get());
    adExtCfg_ = New<TAdExtCfgSection>(iniFile_.get());

    debugFlags_ = New<TBits>();
    // Flags are numbered from 1 and used directly as bit positions, hence one bit more than the
    // highest flag; bit 0 stays unused.
    debugFlags_->SetSize(kMaxDebugFlag + 1);
    // The flags have to be ready here, since the user agent prefix below depends on flag 210 and
    // the rewrite list on flag 4.
    SetDebugMode(main_->GetDebugMode());

    const int32_t line = main_->GetKespLine();
    // A number outside the range is ignored and kespLine_ keeps its initial value, so no
    // enumerator is made that does not exist.
    if (line >= klMain && line <= klAlpha)
        kespLine_ = static_cast<TKespLine>(line);

    const std::u16string_view platformToken =
        GetPlatformKind() == kPlatformMac ? u"(Macintosh; Intel Mac OS X 10_15_7)" : u"(X11; Linux x86_64)";
    // The prefix ends with a space and the suffix starts with one, so GetDownloaderUserAgent can
    // put its own tokens between them as they are.
    userAgentPrefix_ =
        "Mozilla/5.0 " + StrToUtf8(platformToken) + " AppleWebKit/537.36 (KHTML, like Gecko) " +
        StrToUtf8(ExpandCEFVersionTemplate(u"Chrome/%CHROME_VERSION_MAJOR%.%CHROME_VERSION_MINOR%."
                                           u"%CHROME_VERSION_BUILD%.%CHROME_VERSION_PATCH% "));
    userAgentSuffix_ = " Safari/537.36";

    tolvaConfig_ = New<TTolvaConfig>(this, main_->GetStage() ? 1 : 0);
    rewriteUrls_ = New<TRewriteUrls>(iniFile_.get(), u"RewriteUrls", IsDebugFlag(kFlagLogRewrites));
    // Built after both ad sections, because TBaseAdClient::AfterConstruction reads and writes
    // them.
    adClient_ = New<TQWAdClient>(this);

    // Decoded once and then kept in memory as plain text. A stored text that fails its check gives
    // an empty ticket.
    downloadTicket_ = DecodeStoredValue(main_->GetDownloadTicket());
}

TConfig::~TConfig()
{
    if (GlobalConfig == this)
        GlobalConfig = nullptr;
}

void TConfig::BeforeDestruction()
{
    // The order matters: first the objects built on the config, the file and the sections, then
    // the sections, and then the file that all of them point to.
    tolvaConfig_.reset();
    rewriteUrls_.reset();
    adClient_.reset();
    main_.reset();
    mainForm_.reset();
    chrome_.reset();
    login_.reset();
    gameShards_.reset();
    gamePersIds_.reset();
    gameRegion_.reset();
    gameSettings_.reset();
    gameLanguages_.reset();
    adSection_.reset();
    adExtCfg_.reset();
    if (iniFile_)
        Free(iniFile_.release());
    debugFlags_.reset();
    TObject::BeforeDestruction();
}

void TConfig::ProtectFiles(const UnicodeString& iniName)
{
    // A save keeps the mode of an existing tamper companion, so one made
    // here decides the mode of every later one.
    const UnicodeString tamperName = TamperFileName(iniName);
    if (UnicodeFileExists(iniName) && !UnicodeFileExists(tamperName)) {
        // The stream is not kept; the call is made only for the file it creates.
        OpenFileStream(tamperName, fomCreate);
    }
    ChangeFileMode(iniName, kPrivateFileMode);
    ChangeFileMode(tamperName, kPrivateFileMode);
}

void TConfig::MergePreinstallFile()
{
    const UnicodeString fileName = WithSlash(GetExeDir()) + UnicodeString(kPreinstallFileName);
    if (!UnicodeFileExists(fileName))
        return;
    // A file that is there but cannot be read stays for the next start.
    if (!OpenFileStream(fileName, fomRead))
        throw Exception("Cannot open the preinstall file " + StrToUtf8(fileName));
    {
        // Opened in a block of its own, so that the file is closed again before it is deleted
        // below.
        const TOwned<TUnicodeIniFile> preinstall = New<TUnicodeIniFile>(fileName, false, ieUtf8, true, false);
        const TOwned<TUnicodeStringList> keys = New<TUnicodeStringList>();
        preinstall->ReadSection(u"ExtCfg", keys.get());
        for (int32_t i = 0; i < keys->Count(); ++i) {
            const UnicodeString key = keys->Get(i);
            // A preinstalled value replaces the one in main.ini; keys that the preinstall file
            // does not name keep theirs. Only its [ExtCfg] section is taken.
            iniFile_->WriteString(u"ExtCfg", key, preinstall->ReadString(u"ExtCfg", key, u""));
        }
    }
    // The merged values are on disk before their only other copy goes: when
    // main.ini cannot be saved, the file stays and the next start merges it.
    iniFile_->UpdateFile();
    // A file that is still marked as modified after UpdateFile was not saved.
    if (iniFile_->IsModified() && !iniFile_->IsReadOnly()) {
        LogError(GlobalLogger, u"Unable to save " + iniFile_->GetFileName() + u", kept " + fileName);
        return;
    }
    UnicodeDeleteFile(fileName);
}

// ---- debug flags ----

void TConfig::SetDebugMode(const UnicodeString& text)
{
    debugFlags_->ClearAll();
    debugMode_ = false;
    debugModeTextValid_ = false;
    // For "1;12;x;1" flags 1 and 12 are set: "x" becomes 0, which SetDebugFlag refuses, and the
    // second 1 changes nothing. The mode is on once at least one flag was set, so a text without a
    // valid number turns it off.
    for (const UnicodeString& part : SplitString(text, u";"))
        if (SetDebugFlag(StrToIntDef(part, 0), true))
            debugMode_ = true;
    // The text is stored as it was given, unlike GetDebugModeText, which builds its list from the
    // bits.
    main_->SetDebugMode(text);
    ApplyDebugFlags();
}

bool TConfig::IsDebugFlag(int32_t n) const
{
    // The mode is tested first: while it is off, no flag counts, whatever its bit says.
    return debugMode_ && n >= 0 && n <= kMaxDebugFlag && debugFlags_->GetBit(n);
}

bool TConfig::SetDebugFlag(int32_t n, bool value)
{
    // Returns true only for a real change. Just the bit is changed here; the logger and the hook
    // learn of it through ApplyDebugFlags.
    if (n < 1 || n > kMaxDebugFlag || debugFlags_->GetBit(n) == value)
        return false;
    debugFlags_->SetBit(n, value);
    debugModeTextValid_ = false;
    return true;
}

UnicodeString TConfig::GetDebugModeText()
{
    // Rebuilt from the bits only after a change, in rising order and without duplicates: a mode
    // set as "12;1;1" reads back as "1;12".
    if (!debugModeTextValid_) {
        TUnicodeStringDynArray numbers;
        for (int32_t n = 1; n <= kMaxDebugFlag; ++n)
            if (debugFlags_->GetBit(n))
                numbers.push_back(IntToStr(n));
        debugModeText_ = JoinStrings(numbers, u";");
        debugModeTextValid_ = true;
    }
    return debugModeText_;
}

void TConfig::ApplyDebugFlags()
{
    // The logger may be missing, and only a TQuarrowDebug can take the mode itself; any other
    // logger gets just the switch for debug lines.
    if (TBaseDebug* logger = GlobalLogger.load()) {
        logger->SetDebug(IsDebugFlag(kFlagDebugLines));
        if (auto* quarrowDebug = dynamic_cast<TQuarrowDebug*>(logger))
            quarrowDebug->SetDebugMode(debugMode_);
    }
    AcceptAnyWebOrigin = IsDebugFlag(kFlagAnyWebOrigin);
    if (ApplicationDebugModeHook)
        ApplicationDebugModeHook(debugMode_);
}

// ---- switches ----

int32_t TConfig::GetPlatformKind() const
{
    return IsDebugFlag(kFlagMacPlatform) ? kPlatformMac : kPlatformLinux;
}

bool TConfig::IsChromeMultiThread()
{
    return chrome_->GetMultiThread() != 0;
}

int32_t TConfig::GetChromeLogSeverity()
{
    const int32_t value = chrome_->GetLogSeverity();
    // 0 is an explicit setting and is passed on; only a negative value leaves the choice to the
    // debug mode.
    if (value >= 0)
        return value;
    return debugMode_ ? kChromeLogSeverityDebug : kChromeLogSeverityNormal;
}

int32_t TConfig::GetRemoteDebuggingPort()
{
    // The debugging port has no authentication: it opens only when the
    // user asks for it in [Chrome], never because of a debug flag.
    const int32_t value = chrome_->GetRemoteDebuggingPort();
    return value >= 0 ? value : 0;
}

int32_t TConfig::GetLogHttpTraffic() const
{
    return main_->GetLogHttpTraffic();
}

void TConfig::SetLogHttpTraffic(int32_t level)
{
    main_->SetLogHttpTraffic(level);
    // The level is read back from the section, so the traffic log follows what the setting now
    // holds.
    RefreshHttpTrafficLogLevel(main_->GetLogHttpTraffic());
}

UnicodeString TConfig::GetLoginKeyName()
{
    return main_->GetStage() ? u"S" : u"";
}

bool TConfig::IsPlatformUrl(std::u16string_view url)
{
    return UrlHostMatchesDomain(url, tolvaConfig_->GetDomain());
}

TBaseTolvaConfig* TConfig::TolvaConfig() const
{
    return tolvaConfig_.get();
}

TBaseAdClient* TConfig::AdClient() const
{
    return adClient_.get();
}

// ---- user agents ----

RawByteString TConfig::GetDownloaderUserAgent(int32_t mode) const
{
    // With build "123" on Linux, mode 0 gives "Downloader/1230 RARoduz/123", mode 1 adds "
    // TamselQuarrow/123", and mode 2 puts all of this between the browser prefix and suffix. Any
    // other mode gives the text of mode 0.
    const RawByteString build = StrToUtf8(kLauncherBuild);
    RawByteString result = "Downloader/" + build + "0";
    result += GetPlatformKind() == kPlatformMac ? " DADiz/" : " RARoduz/";
    result += build;
    if (mode == 1 || mode == 2)
        result += " TamselQuarrow/" + build;
    if (mode == 2)
        result = userAgentPrefix_ + result + userAgentSuffix_;
    return result;
}

RawByteString TConfig::GetUserAgentHeader(int32_t mode) const
{
    return "User-Agent: " + GetDownloaderUserAgent(mode);
}

RawByteString TConfig::GetDownloaderHeader() const
{
    return "Sec-Downloader: " + StrToUtf8(kLauncherBuild);
}

// ---- service URLs ----

namespace {

UnicodeString OrCloudUrl(const UnicodeString& custom, TBaseTolvaConfig* tolva, std::u16string_view path)
{
    // A custom address from the settings replaces the whole URL; the path is then not added to it.
    return custom.empty() ? u"https://" + tolva->GetCloudHost() + UnicodeString(path) : custom;
}

UnicodeString MainEditionHost(std::u16string_view label)
{
    // Built from the fixed platform domain and not from tolvaConfig_, so the stage setting does
    // not change these hosts.
    return UnicodeString(label) + u"." + UnicodeString(kPlatformDomain);
}

} // namespace

UnicodeString TConfig::GetCloudLaunchUrl()
{
    return OrCloudUrl(main_->GetCloudGamingLaunchUrl(), tolvaConfig_.get(), u"/launch");
}

UnicodeString TConfig::GetCloudHomeUrl()
{
    return OrCloudUrl(main_->GetCloudHomeUrl(), tolvaConfig_.get(), u"/mac");
}

UnicodeString TConfig::GetCloudProfileUrl()
{
    return OrCloudUrl(main_->GetCloudProfileUrl(), tolvaConfig_.get(), u"/mac/profile");
}

UnicodeString TConfig::GetCloudPlansUrl()
{
    return OrCloudUrl(main_->GetCloudProfilePlansUrl(), tolvaConfig_.get(), u"/mac/profile/plans");
}

UnicodeString TConfig::GetCloudCatalogUrl()
{
    return OrCloudUrl(main_->GetCloudCatalogUrl(), tolvaConfig_.get(), u"/mac/catalog");
}

UnicodeString TConfig::GetSteamTopUpUrl() const
{
    return u"https://" + UnicodeString(kPlatformDomain) + u"/services/payment_steam/";
}

UnicodeString TConfig::GetStatUrl() const
{
    return u"https://" + MainEditionHost(kStatHostLabel) + u"/stat2.php";
}

UnicodeString TConfig::GetStatRootUrl() const
{
    return u"https://" + MainEditionHost(kStatHostLabel) + u"/statroot";
}

UnicodeString TConfig::GetDownloadLogUrl() const
{
    // Uploaded logs carry machine and user identifiers.
    return u"https://" + MainEditionHost(kDownloadLogHostLabel) + u"/sl.php";
}

RawByteString TConfig::GetSelfUpdateUrl() const
{
    return "https://" + StrToUtf8(kSelfUpdateHost) + "/raroduz/update.php?project=qwlinux";
}

// ---- stored secrets ----

UnicodeString TConfig::EncodeStoredValueWith(const UnicodeString& text, std::string_view key)
{
    // Empty stays empty, so clearing a value does not leave a check text behind.
    if (text.empty())
        return {};
    const RawByteString plain = StrToUtf8(text);
    // The check is taken from the plain text, before scrambling. With the one-byte key 0x03 the
    // text "A" is stored as its 8 check digits, "G" and "42". "G" is no hexadecimal digit, so its
    // first place is always the separator.
    return CheckText(plain) + kCheckSeparator + BytesToHex(ToBytes(Scramble(plain, key)));
}

UnicodeString TConfig::DecodeStoredValueWith(const UnicodeString& stored, std::string_view key)
{
    // A text without the separator fails here as well, as does one where it stands anywhere but
    // right after the 8 digits. This also makes the two substr calls below valid.
    if (stored.find(kCheckSeparator) != kCheckDigits)
        return {};
    const TBytes bytes = HexToBytes(std::u16string_view(stored).substr(kCheckDigits + 1));
    const RawByteString plain =
        Scramble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), key);
    // A wrong key or altered digits give other plain bytes, and the check then turns them down:
    // the caller gets an empty text instead of garbage.
    if (CheckText(plain) != std::u16string_view(stored).substr(0, kCheckDigits))
        return {};
    return Utf8ToStr(plain);
}

bool TConfig::IsStoredValueForm(std::u16string_view text)
{
    const auto hex = [](std::u16string_view digits) {
        return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return HexDigitValue(c) >= 0; });
    };
    // Tests the form only, without a key: "12345678G42" passes, "12345678G4" has half a byte and
    // "12345678G" has no data. The length is tested first, so that reading the separator's place
    // stays inside the text.
    return text.size() > kCheckDigits + 1 && text[kCheckDigits] == kCheckSeparator &&
           (text.size() - kCheckDigits - 1) % 2 == 0 && hex(text.substr(0, kCheckDigits)) &&
           hex(text.substr(kCheckDigits + 1));
}

UnicodeString TConfig::EncodeStoredValue(const UnicodeString& text)
{
    // Both directions must use the same key; a change of this id makes the values stored so far
    // decode to empty.
    return EncodeStoredValueWith(text, GetUserId2Bytes());
}

UnicodeString TConfig::DecodeStoredValue(const UnicodeString& stored)
{
    return DecodeStoredValueWith(stored, GetUserId2Bytes());
}

void TConfig::SetDownloadTicket(const UnicodeString& ticket)
{
    // Memory holds the plain ticket, and only the encoded form goes to the settings file.
    downloadTicket_ = ticket;
    main_->SetDownloadTicket(EncodeStoredValue(ticket));
}

// ---- character lists ----

namespace {

bool RefusePersList(const TGameId& game, const UnicodeString& login)
{
    // Lists are kept per game and login, so an empty login has no key to use. True tells the
    // caller to stop.
    if (!login.empty())
        return false;
    LogMessage(GlobalLogger,
               u"Setting GamePersId is unavailable when UserLogin is empty; GameId=" + GameIdToStr(game));
    return true;
}

} // namespace

void TConfig::SetGamePersList(const TGameId& game, const UnicodeString& login, const TPersInfoDynArray& list)
{
    if (RefusePersList(game, login))
        return;
    // Two characters 7 "Ann" and 8 "Bob" are stored as "7:Ann;8:Bob". Each half is encoded on its
    // own, which keeps a ":" or ";" inside a title from being taken for a separator.
    UnicodeString text;
    for (const TPersInfo& pers : list)
        text = ConcatNonEmpty(text, UrlEncodeW(pers.Id) + u":" + UrlEncodeW(pers.Title), u";");
    gamePersIds_->SetPersList(game, login, text);
    // The play time is the moment at which the list was saved, and it is renewed even when the
    // list is empty.
    gamePersIds_->SetPlayTime(game, login, ProcessClockUnix());
}

TPersInfoDynArray TConfig::GetGamePersList(const TGameId& game, const UnicodeString& login)
{
    TPersInfoDynArray result;
    if (RefusePersList(game, login))
        return result;
    const UnicodeString text = gamePersIds_->GetPersList(game, login);
    // Splitting an empty text could give one blank part and so a character that does not exist.
    if (text.empty())
        return result;
    for (const UnicodeString& part : SplitString(text, u";")) {
        UnicodeString id, title;
        // Split first and decode afterwards, since the decoded id and title may hold the
        // separators themselves.
        SplitPair(part, u":", id, title);
        result.push_back({UrlDecodeW(id), UrlDecodeW(title)});
    }
    return result;
}

int64_t TConfig::GetGamePlayTime(const TGameId& game, const UnicodeString& login)
{
    return gamePersIds_->GetPlayTime(game, login);
}

// ---- the nested classes ----

TConfig::TTolvaConfig::TTolvaConfig(TConfig* owner, int32_t workMode)
    : TBaseTolvaConfig(lpOrvel, workMode), owner_(owner)
{
}

RawByteString TConfig::TTolvaConfig::GetUserAgentHeader(bool forDownloader)
{
    // Requests for the downloader use the browser-like form (2), others the short one (0).
    return owner_->GetUserAgentHeader(forDownloader ? 2 : 0);
}

RawByteString TConfig::TTolvaConfig::GetDownloaderHeader()
{
    return owner_->GetDownloaderHeader();
}

bool TConfig::TTolvaConfig::UseLocalTermsFlag()
{
    return owner_->IsDebugFlag(kFlagLocalTerms);
}

void RefreshHttpTrafficLogLevel(int32_t logHttpTraffic)
{
    // Only levels 1 and 2 are passed on; any other setting, such as 3 or -1, turns the traffic log
    // off.
    HttpTrafficLogLevel = logHttpTraffic == 1 || logHttpTraffic == 2 ? logHttpTraffic : 0;
}

// ---- the process logger and start-up ----

namespace {

// The source number of exception reports and dump names.
constexpr int32_t kMainProcessSource = 1;
constexpr int32_t kBrowserSubProcessSource = 3;
constexpr std::u16string_view kExceptFolder = u"QuarrowShowcase/Except";

// Statics are destroyed in reverse order, so even without FreeConfigAndLog the config goes before
// the logger.
TOwned<TMainDebug> g_mainDebug;
TOwned<TConfig> g_config;

} // namespace

void TMainDebug::AppendStateInfo(UnicodeString& report)
{
    TQuarrowDebug::AppendStateInfo(report);
    int32_t state = 0;
    // The line is added only when the hook is set and returns true; otherwise the state is unknown
    // and left out of the report.
    if (ApplicationStateHook && ApplicationStateHook(state))
        report += u"AppState=" + IntToStr(state) + u"\r\n";
}

UnicodeString TMainDebug::GetDumpBaseDir()
{
    return TConfig::GetConfigDir();
}

void CreateConfigAndLog()
{
    const UnicodeString logName = TConfig::GetConfigDir() + u"main.log";
    // The logger comes before the config, because loading writes log lines and hands the debug
    // flags to the logger.
    g_mainDebug = New<TMainDebug>(logName, true, true);
    WebServiceLogDir = TConfig::GetConfigDir();
    g_config = New<TConfig>();
    // Loading does not set the traffic log level itself, so the stored one takes effect here.
    RefreshHttpTrafficLogLevel(g_config->GetLogHttpTraffic());
    // The main process and a browser subprocess are checked under different source numbers, 1 and
    // 3.
    g_mainDebug->CheckCrashThrottle(IsCEFSubProcess() ? kBrowserSubProcessSource : kMainProcessSource,
                                    UnicodeString(kExceptFolder));
}

void FreeConfigAndLog()
{
    // The config goes first, so the logger is still there while its parts are torn down.
    g_config.reset();
    g_mainDebug.reset();
}
