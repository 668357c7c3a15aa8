/*
 * Checks the configuration object against real files: folders, debug flags, scrambled values, the
 * tamper record, damaged and preinstalled settings, user agents, and the start and stop of logger
 * and configuration. The config folder is fixed for the process and lies below a temporary home,
 * so the tests share a single main.ini; the fixture deletes it before a test, and Open frees the
 * old configuration before it makes a new one. Many tests write the file, open a configuration,
 * act on it and close it to see what reached the disk. One test starts this program again as a
 * child, which shares the home.
 */
#include "services/Config.h"

#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/formats/IniStorage.h"
#include "base/hash/Digests.h"
#include "base/io/PathUtil.h"
#include "base/system/MachineIdentity.h"
#include "base/text/Utf.h"
#include "net/http/TrafficLog.h"
#include "services/WebServiceUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using qs_test::TCapturingLog;

// The user folders of this test program live in one temporary folder made
// before anything reads them (GLib and the configuration keep them for the
// whole process). A child started by a test finds it in the environment.
constexpr const char* kHomeVariable = "QS_CONFIG_TEST_HOME";

// Made during static initialization, so it exists before a test asks for a folder. The child gets
// the name through the variable and works in the same home as its parent.
const std::string kTestHome = qs_test::MakeTestHome(kHomeVariable, "qs-config");
// Tells the two roles apart: a child must neither delete nor empty what its parent is using.
const bool kIsChild = std::getenv("QS_CONFIG_TEST_CHILD") != nullptr;

class TRemoveTestHome : public testing::Environment
{
public:
    void TearDown() override
    {
        if (!kIsChild && !kTestHome.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(kTestHome, ignored);
        }
    }
};
[[maybe_unused]] testing::Environment* const kRemoveTestHome =
    testing::AddGlobalTestEnvironment(new TRemoveTestHome);

std::string Utf8(const UnicodeString& s)
{
    return StrToUtf8(s);
}

// Globals, since the hook is a plain function pointer. SetUp clears the count and not HookValue,
// so the value means something once a call has been counted.
int32_t HookCalls = 0;
bool HookValue = false;
void CountDebugModeHook(bool debugMode)
{
    ++HookCalls;
    HookValue = debugMode;
}

// A configuration over a fresh main.ini, with a capturing process logger.
class ConfigTest : public qs_test::TTempFolderTest
{
protected:
    ConfigTest() : TTempFolderTest("config") {}

    void SetUp() override
    {
        TTempFolderTest::SetUp();
        // Lies in the process's config folder and not in the fixture's temporary one, so what an
        // earlier test left has to be removed. The tamper record beside it goes as well: an old
        // record would not fit a new file.
        iniName_ = Utf8(TConfig::GetConfigDir() + u"main.ini");
        if (!kIsChild) {
            std::remove(iniName_.c_str());
            std::remove((iniName_ + ":Tamper").c_str());
        }
        // The preinstall tests change the process-wide program name; TearDown gives it back.
        savedExe_ = GetExeFileName();
        log_ = New<TCapturingLog>();
        HookCalls = 0;
        ApplicationDebugModeHook = CountDebugModeHook;
    }

    void TearDown() override
    {
        // Closed first, while the hook and the logger it may use are still there.
        config_.reset();
        ApplicationDebugModeHook = nullptr;
        AcceptAnyWebOrigin = false;
        SetExeFileName(savedExe_);
        log_.reset();
        TTempFolderTest::TearDown();
    }

    // A failed ASSERT leaves this helper and not the calling test. The text ends at the first zero
    // byte, so UTF-16 content has to be written by other means.
    void WriteIni(const std::string& text)
    {
        FILE* f = std::fopen(iniName_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    TConfig& Open()
    {
        config_.reset();
        config_ = New<TConfig>();
        return *config_;
    }

    std::string iniName_;
    UnicodeString savedExe_;
    TOwned<TCapturingLog> log_;
    TOwned<TConfig> config_;
};

TEST(ConfigFoldersTest, InstallKindsAndIpcNames)
{
    const UnicodeString install = u"/home/u/.local/share/QuarrowShowcase/";
    // A program in its user's install folder is Local and one in a known system folder Global.
    // Another folder gives 32 hexadecimal digits made from its name; the kind is part of the
    // config path, so such copies keep settings of their own.
    EXPECT_EQ(TConfig::InstallKindOf(install, install), u"Local");
    EXPECT_EQ(TConfig::InstallKindOf(u"/usr/bin/", install), u"Global");
    EXPECT_EQ(TConfig::InstallKindOf(u"/usr/lib/QuarrowShowcase/", install), u"Global");
    // Exact comparisons: another letter case is just another folder.
    const UnicodeString other = TConfig::InstallKindOf(u"/opt/Quarrow/", install);
    EXPECT_EQ(other.size(), 32u);
    EXPECT_EQ(other.find_first_not_of(u"0123456789ABCDEF"), other.npos);
    // The folder is lower-cased before it is hashed, so both spellings give one name, though the
    // comparison with the known folders heeds case.
    EXPECT_EQ(TConfig::InstallKindOf(u"/OPT/quarrow/", install), other);
    EXPECT_NE(TConfig::InstallKindOf(u"/USR/BIN/", install), u"Global");
    EXPECT_NE(TConfig::InstallKindOf(u"/opt/other/", install), other);

    // The MD5 of the lower-cased folder's UTF-16LE bytes.
    const std::string lower = "/opt/quarrow/";
    std::string utf16le;
    for (char c : lower) {
        utf16le += c;
        utf16le += '\0';
    }
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, utf16le.data(), utf16le.size());
    const UnicodeString expected = MD5ToHex(MD5Final(context));
    EXPECT_EQ(TConfig::GetIpcName(u"/OPT/Quarrow/"), u"QuarrowV5_" + expected);
    EXPECT_EQ(other, expected);
}

TEST(ConfigFoldersTest, UserFoldersAreMadePrivateUnderTheXdgFolders)
{
    EXPECT_EQ(TConfig::GetInstallPath(), Utf8ToStr(kTestHome) + u"/data/QuarrowShowcase/");
    const UnicodeString kind = TConfig::GetInstallKind();
    const UnicodeString configDir = TConfig::GetConfigDir();
    EXPECT_EQ(configDir, Utf8ToStr(kTestHome) + u"/config/QuarrowShowcase/" + kind + u"/");
    EXPECT_EQ(TConfig::GetCacheDir(), Utf8ToStr(kTestHome) + u"/cache/QuarrowShowcase/" + kind + u"/");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(Utf8(configDir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigTest, ACacheFolderThatCannotBeWrittenGivesWayToTheReserve)
{
    // A cache folder that cannot be made (below a file) or written (on a
    // read-only disk, owned by another user): the reserve takes the files.
    WriteRaw("file", "x");
    const struct
    {
        const char* folder;
        bool usable;
    } cases[] = {{"cache/QuarrowShowcase/K/", true}, {"file/QuarrowShowcase/K/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // A reserve of its own for the case, so that the first can show the reserve is not made
        // while the cache folder works.
        const UnicodeString reserve = Name(std::string("reserve-") + (c.usable ? "1" : "2") + "/Cache/");
        const UnicodeString chosen = TConfig::UsableCacheDir(Name(c.folder), reserve);
        EXPECT_EQ(chosen, c.usable ? Name(c.folder) : reserve);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(Utf8(chosen).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The chosen folder takes a file.
        std::ofstream(Utf8(chosen) + "map.json") << "{}";
        EXPECT_EQ(ReadRaw(Utf8(chosen).substr(dir_.size() + 1) + "map.json"), "{}");
        EXPECT_EQ(::access(Utf8(reserve).c_str(), F_OK) == 0, !c.usable);
        EXPECT_EQ(log_->CountStartingWith(ltError, "The cache folder " + Raw(c.folder) +
                                                       " cannot be written; " + Utf8(reserve) + " used"),
                  c.usable ? 0 : 1);
    }
}

TEST_F(ConfigTest, DebugFlagListKeepsValidNumbersAndItsText)
{
    // Kept are 1 and 4: x is no number, 0 and 400 are out of range, and the second 4 is a
    // duplicate. Opening does not rewrite the text in the file.
    WriteIni("[Main]\nDebugMode=1;4;x;0;400;4\n");
    TConfig& config = Open();
    EXPECT_TRUE(config.DebugMode());
    EXPECT_TRUE(config.IsDebugFlag(1));
    EXPECT_TRUE(config.IsDebugFlag(4));
    EXPECT_FALSE(config.IsDebugFlag(0));
    EXPECT_FALSE(config.IsDebugFlag(12));
    EXPECT_EQ(config.GetDebugModeText(), u"1;4");
    EXPECT_EQ(config.IniFile()->ReadString(u"Main", u"DebugMode", u""), u"1;4;x;0;400;4");
    // The logger's Debug lines follow flag 1; the hook hears the mode once.
    EXPECT_TRUE(log_->Debug());
    EXPECT_FALSE(AcceptAnyWebOrigin);
    EXPECT_EQ(HookCalls, 1);
    EXPECT_TRUE(HookValue);

    // False means that nothing changed: 4 is set already, and 314 is just past 313, which is still
    // taken.
    EXPECT_FALSE(config.SetDebugFlag(4, true));
    EXPECT_FALSE(config.SetDebugFlag(314, true));
    EXPECT_TRUE(config.SetDebugFlag(313, true));
    EXPECT_EQ(config.GetDebugModeText(), u"1;4;313");

    config.SetDebugMode(u"12");
    EXPECT_TRUE(AcceptAnyWebOrigin);
    EXPECT_FALSE(log_->Debug());
    EXPECT_EQ(HookCalls, 2);

    // The empty text clears the flags, undoes the AcceptAnyWebOrigin set by flag 12 and deletes
    // the key.
    config.SetDebugMode(u"");
    EXPECT_FALSE(config.DebugMode());
    EXPECT_FALSE(config.IsDebugFlag(1));
    EXPECT_FALSE(AcceptAnyWebOrigin);
    EXPECT_FALSE(HookValue);
    UnicodeString value;
    EXPECT_FALSE(config.IniFile()->ReadValue(u"Main", u"DebugMode", value));
}

TEST(ConfigStoredValueTest, ValuesDecodeOnlyUnchangedAndOnTheirMachine)
{
    // Fixed values make the key independent of the machine that runs the test. Two host numbers
    // play two machines.
    TMachineIdSource source;
    source.HostId = [] { return 0x1234; };
    source.SignatureLeaf = [] { return TCPUIdRegs{}; };
    const RawByteString key = ComputeMachineIds(source).UserId2Bytes;
    source.HostId = [] { return 0x4321; };
    const RawByteString otherKey = ComputeMachineIds(source).UserId2Bytes;
    ASSERT_EQ(key.size(), 8u);
    ASSERT_NE(key, otherKey);

    const UnicodeString text = u"t\u00F6ken-0123456789";
    const UnicodeString stored = TConfig::EncodeStoredValueWith(text, key);
    // The stored form is eight check characters, a G as divider and two hexadecimal digits per
    // UTF-8 byte. This text has 16 characters but 17 bytes, as one letter takes two, so 9 + 34 =
    // 43 characters are stored.
    ASSERT_EQ(stored.find(u'G'), 8u);
    EXPECT_EQ(stored.size(), 9 + 2 * StrToUtf8(text).size());
    EXPECT_EQ(TConfig::DecodeStoredValueWith(stored, key), text);
    EXPECT_EQ(TConfig::DecodeStoredValueWith(stored, otherKey), u"");
    EXPECT_EQ(TConfig::EncodeStoredValueWith(u"", key), u"");
    EXPECT_EQ(TConfig::DecodeStoredValue(TConfig::EncodeStoredValue(text)), text);

    UnicodeString changed = stored;
    // Index 9 starts the data, so 12 is the second digit of the second byte. The text stays valid
    // hexadecimal, and it is the check that has to notice.
    changed[12] = changed[12] == u'0' ? u'1' : u'0';
    UnicodeString nonHex = stored;
    nonHex[12] = u'Z';
    UnicodeString lowerCheck = stored;
    // Lowers the eight check characters. If they hold no letter, the copy equals the original and
    // the last comparison is left out.
    for (size_t i = 0; i < 8; ++i)
        lowerCheck[i] = static_cast<char16_t>(std::tolower(lowerCheck[i]));
    // The third and fourth texts move the G from index 8 to 9 and to 7. Failure is reported as an
    // empty text and not by an exception.
    for (const UnicodeString& bad : {changed, nonHex, u"X" + stored, stored.substr(1), UnicodeString(u"")})
        EXPECT_EQ(TConfig::DecodeStoredValueWith(bad, key), u"") << Utf8(bad);
    // The check text compares case-sensitively.
    if (lowerCheck != stored) {
        EXPECT_EQ(TConfig::DecodeStoredValueWith(lowerCheck, key), u"");
    }
}

TEST_F(ConfigTest, DownloadTicketIsStoredScrambled)
{
    Open().SetDownloadTicket(u"0123456789abcdefABCDEF0123456789");
    const UnicodeString stored = config_->IniFile()->ReadString(u"Main", u"DownloadTicket", u"");
    EXPECT_EQ(stored.find(u"0123456789abcdef"), stored.npos);
    EXPECT_EQ(stored.find(u'G'), 8u);
    // Closing and opening again shows that the value reached the disk and is decoded on reading.
    config_.reset();
    EXPECT_EQ(Open().DownloadTicket(), u"0123456789abcdefABCDEF0123456789");
    config_->SetDownloadTicket(u"");
    UnicodeString value;
    EXPECT_FALSE(config_->IniFile()->ReadValue(u"Main", u"DownloadTicket", value));
}

TEST_F(ConfigTest, SettingsFileIsPrivateAndTamperingIsOnlyLogged)
{
    // No tamper record exists yet, so the first start counts as tampered.
    WriteIni("[Main]\nKespLine=2\n");
    ::chmod(iniName_.c_str(), 0644);
    // The line is a Debug line: switched on before each start.
    log_->SetDebug(true);
    TConfig& config = Open();
    EXPECT_EQ(config.KespLine(), klAlpha);
    // A saving setter: it rewrites the file, which takes the mode from 0644 to 0600, and leaves a
    // record beside it.
    config.Main()->SetTempBackEnabled(true);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(iniName_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((iniName_ + ":Tamper").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    config_.reset();
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "Config was tampered"), 1);

    // Saved by us: not tampered.
    log_->SetDebug(true);
    Open();
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "Config was tampered"), 1);
    config_.reset();
    // Edited by hand: logged, and the text is used as read.
    WriteIni("[Main]\nKespLine=7\nStage=1\n");
    log_->SetDebug(true);
    TConfig& edited = Open();
    EXPECT_EQ(log_->CountStartingWith(ltDebug, "Config was tampered"), 2);
    EXPECT_EQ(edited.KespLine(), klMain);
    EXPECT_EQ(edited.GetLoginKeyName(), u"S");
    EXPECT_EQ(edited.TolvaConfig()->WorkMode(), 1);
}

// A main.ini cut short (by a crash of another program, a full disk of an
// older version) starts with the keys that are whole and defaults for the
// rest, and the next save writes a whole private file again.
TEST_F(ConfigTest, ACutOrEmptyMainIniStartsWithDefaultsForWhatIsMissing)
{
    const std::u16string text = u"[Main]\r\nKespLine=2\r\n\r\n[ExtCfg]\r\nPersistRef=abc\r\n";
    const std::string whole = EncodeIniText(text, ieUtf16LE);
    // After the byte-order mark, within the key of the second section, at
    // an odd length: a code unit cut in two.
    const size_t inExtCfg = 2 + 2 * text.find(u"PersistRef") + 5;
    // inExtCfg skips the two bytes of the mark, two bytes per character up to PersistRef and five
    // more: "Pe" is whole and the "r" is cut in half. KespLine lies before the cut and is read;
    // PersistRef is not.
    const struct
    {
        size_t length;
        TKespLine kesp;
    } cases[] = {{0, klMain}, {1, klMain}, {2, klMain}, {inExtCfg, klAlpha}, {whole.size(), klAlpha}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before Open reads it.
        std::ofstream(iniName_, std::ios::binary | std::ios::trunc) << whole.substr(0, c.length);
        TConfig& config = Open();
        EXPECT_EQ(config.KespLine(), c.kesp);
        EXPECT_EQ(config.AdExtCfg()->PersistRef(), c.length == whole.size() ? u"abc" : u"");
        // Forces a save, so the damaged file is replaced while the configuration is open.
        config.Main()->SetTempBackEnabled(true);
        config_.reset();
        const TOwned<TUnicodeIniFile> saved =
            New<TUnicodeIniFile>(Utf8ToStr(iniName_), false, ieAuto, true, true);
        EXPECT_FALSE(saved->IsTampered());
        EXPECT_EQ(saved->GetEncoding(), ieUtf16LE);
        EXPECT_EQ(saved->ReadString(u"Main", u"KespLine", u""), c.kesp == klAlpha ? u"2" : u"");
        struct stat st
        {
        };
        ASSERT_EQ(::stat(iniName_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(ConfigTest, PreinstallValuesAreMergedAndTheFileRemoved)
{
    // The preinstall file is looked for beside the program under the program's name, so that name
    // is moved into the temporary folder.
    SetExeFileName(Name("QuarrowShowcase"));
    WriteRaw("QuarrowShowcase.preinstall", "\xEF\xBB\xBF[ExtCfg]\nPersistRef=abc\nPartnerMode=1\nEmpty=\n");
    WriteIni("[ExtCfg]\nPersistRef=old\n");
    TConfig& config = Open();
    EXPECT_FALSE(std::filesystem::exists(Raw("QuarrowShowcase.preinstall")));
    EXPECT_EQ(config.IniFile()->ReadString(u"ExtCfg", u"PersistRef", u""), u"abc");
    EXPECT_EQ(config.AdExtCfg()->PersistRef(), u"abc");
    EXPECT_TRUE(config.AdExtCfg()->PartnerMode());
    // Starts as x, so the empty text must come from the file: an empty preinstall value is stored
    // as a key and not dropped.
    UnicodeString value = u"x";
    EXPECT_TRUE(config.IniFile()->ReadValue(u"ExtCfg", u"Empty", value));
    EXPECT_EQ(value, u"");
    config_.reset();
    const TOwned<TUnicodeIniFile> saved =
        New<TUnicodeIniFile>(Utf8ToStr(iniName_), false, ieAuto, true, false);
    EXPECT_EQ(saved->ReadString(u"ExtCfg", u"PersistRef", u""), u"abc");
}

// The preinstall file is the only copy of its values until main.ini holds
// them: a main.ini that cannot be saved (a folder in its place) keeps it
// for the next start.
TEST_F(ConfigTest, PreinstallFileStaysWhileMainIniCannotBeSaved)
{
    SetExeFileName(Name("QuarrowShowcase"));
    WriteRaw("QuarrowShowcase.preinstall", "\xEF\xBB\xBF[ExtCfg]\nPersistRef=abc\n");
    // A folder under the file's name makes the save fail without the use of permissions, which
    // root would pass.
    std::filesystem::create_directory(iniName_);
    TConfig& blocked = Open();
    EXPECT_EQ(blocked.AdExtCfg()->PersistRef(), u"abc");
    EXPECT_TRUE(std::filesystem::exists(Raw("QuarrowShowcase.preinstall")));
    EXPECT_EQ(log_->CountStartingWith(ltError, "Unable to save " + iniName_ + ", kept "), 1);
    // A setting changed meanwhile: its save fails and says so.
    blocked.Main()->SetTempBackEnabled(true);
    EXPECT_EQ(log_->TextsAt(ltError).back(), "Unable to save " + iniName_);
    // A failed save leaves the new value in memory, where the getter still finds it.
    EXPECT_TRUE(blocked.Main()->GetTempBackEnabled());
    config_.reset();
    std::filesystem::remove(iniName_);
    TConfig& next = Open();
    EXPECT_FALSE(std::filesystem::exists(Raw("QuarrowShowcase.preinstall")));
    EXPECT_EQ(next.AdExtCfg()->PersistRef(), u"abc");
    // Already on disk, not only in memory.
    const TOwned<TUnicodeIniFile> saved =
        New<TUnicodeIniFile>(Utf8ToStr(iniName_), false, ieAuto, true, false);
    EXPECT_EQ(saved->ReadString(u"ExtCfg", u"PersistRef", u""), u"abc");
}

TEST_F(ConfigTest, UnreadablePreinstallFileRaisesAndStays)
{
    SetExeFileName(Name("QuarrowShowcase"));
    const std::string path = Raw("QuarrowShowcase.preinstall");
    const int fd = qs_test::BindUnopenableName(path);
    ASSERT_GE(fd, 0);
    // Gives the null check below its meaning: the pointer was null before the constructor ran.
    ASSERT_EQ(GlobalConfig, nullptr);
    EXPECT_ANY_THROW(Open());
    EXPECT_TRUE(std::filesystem::exists(path));
    // The failed object is gone: nothing may point at it.
    EXPECT_EQ(GlobalConfig, nullptr);
    ::close(fd);
}

TEST_F(ConfigTest, SwitchesAndUserAgents)
{
    TConfig& config = Open();
    EXPECT_TRUE(config.IsChromeMultiThread());
    EXPECT_EQ(config.GetChromeLogSeverity(), 4);
    // Without a setting the port is 0 here, although the section itself answers -1 for an absent
    // key.
    EXPECT_EQ(config.GetRemoteDebuggingPort(), 0);
    EXPECT_EQ(config.GetPlatformKind(), 1);
    EXPECT_EQ(config.GetDownloaderUserAgent(0), "Downloader/190 RARoduz/19");
    EXPECT_EQ(config.GetDownloaderUserAgent(1), "Downloader/190 RARoduz/19 TamselQuarrow/19");
    const RawByteString wrapped = config.GetDownloaderUserAgent(2);
    EXPECT_EQ(wrapped, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/109.0.5414.120 Downloader/190 RARoduz/19 TamselQuarrow/19 Safari/537.36");
    EXPECT_EQ(config.GetUserAgentHeader(0), "User-Agent: Downloader/190 RARoduz/19");
    EXPECT_EQ(config.TolvaConfig()->GetUserAgentHeader(true), "User-Agent: " + wrapped);
    EXPECT_EQ(config.TolvaConfig()->GetDownloaderHeader(), "Sec-Downloader: 19");
    EXPECT_EQ(config.GetDownloadLogUrl().substr(0, 8), u"https://");
    EXPECT_EQ(config.GetCloudHomeUrl(), u"https://" + config.TolvaConfig()->GetCloudHost() + u"/mac");
    // Closed before the file is written by hand, so that nothing it may still save lands on the
    // new text.
    config_.reset();

    // Flag 210 turns the platform kind to 0 and the user agents to their Macintosh form. A stored
    // CloudHomeUrl replaces the address built from the host.
    WriteIni("[Main]\nDebugMode=210\nCloudHomeUrl=https://h.invalid/\n"
             "[Chrome]\nMultiThread=0\nRemoteDebuggingPort=0x5B3\n");
    TConfig& mac = Open();
    EXPECT_FALSE(mac.IsChromeMultiThread());
    EXPECT_EQ(mac.GetChromeLogSeverity(), 2);
    EXPECT_EQ(mac.GetRemoteDebuggingPort(), 1459);
    EXPECT_EQ(mac.GetPlatformKind(), 0);
    EXPECT_EQ(mac.GetDownloaderUserAgent(0), "Downloader/190 DADiz/19");
    EXPECT_EQ(mac.GetDownloaderUserAgent(2).rfind(
                  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/", 0),
              0u);
    EXPECT_EQ(mac.GetCloudHomeUrl(), u"https://h.invalid/");
    config_.reset();

    // A debug flag alone never opens the browser's debugging port.
    WriteIni("[Main]\nDebugMode=1\n");
    EXPECT_EQ(Open().GetRemoteDebuggingPort(), 0);
}

TEST_F(ConfigTest, TrafficLogLevelFollowsTheSetting)
{
    TConfig& config = Open();
    // The unknown level 5 comes after 1, so the 0 it yields is a real change and not a value left
    // over.
    for (int32_t level : {2, 1, 5, 0}) {
        config.SetLogHttpTraffic(level);
        EXPECT_EQ(HttpTrafficLogLevel, level == 5 ? 0 : level);
    }
}

TEST_F(ConfigTest, CharacterListsNeedALogin)
{
    TConfig& config = Open();
    const TGameId game{34, 12};
    // The first name holds the two characters that separate entries and fields in a stored list
    // like "1:A;2:B", and they must survive the round trip; the second name is empty.
    const TPersInfoDynArray list = {{u"7", u"Ann; B:c"}, {u"8", u""}};
    config.SetGamePersList(game, u"bob", list);
    EXPECT_EQ(config.GetGamePersList(game, u"bob"), list);
    EXPECT_GT(config.GetGamePlayTime(game, u"bob"), 0);
    EXPECT_EQ(config.GetGamePersList(game, u"eve"), TPersInfoDynArray());

    // Without a login nothing is stored, as the key would end in a bare "_pl_"; the set and the
    // get together log two lines.
    config.SetGamePersList(game, u"", list);
    EXPECT_TRUE(config.GetGamePersList(game, u"").empty());
    EXPECT_EQ(log_->CountStartingWith(
                  ltMessage, "Setting GamePersId is unavailable when UserLogin is empty; GameId=12.34"),
              2);
    UnicodeString value;
    EXPECT_FALSE(config.IniFile()->ReadValue(u"GamePersIds", u"12.34_pl_", value));
}

// Run in a child started with "--type=renderer": the settings file is only
// read and never saved.
TEST(ConfigStartTest, SubProcessChild)
{
    if (!kIsChild)
        GTEST_SKIP() << "runs only in the child";
    // No fixture here: the child goes through the program's own start, which takes the sub-process
    // role from the command line.
    CreateConfigAndLog();
    ASSERT_NE(GlobalConfig, nullptr);
    ASSERT_TRUE(GlobalConfig->IsSubProcess());
    EXPECT_TRUE(GlobalConfig->IniFile()->IsReadOnly());
    EXPECT_EQ(GlobalConfig->Main()->GetKespLine(), 1);
    EXPECT_EQ(dynamic_cast<TMainDebug*>(GlobalLogger.load())->SourceNumber(), 3);
    // One plain and one saving setter; the parent checks afterwards that neither changed the file.
    GlobalConfig->Main()->SetKespLine(2);
    GlobalConfig->Main()->SetTempBackEnabled(true);
    FreeConfigAndLog();
}

int32_t AppState = 0;
// False for state 0 means there is nothing to report, and the report stays empty.
bool ReportAppState(int32_t& state)
{
    state = AppState;
    return AppState != 0;
}

TEST(ConfigStartTest, LoggerThenConfigurationAndBackAgain)
{
    if (kIsChild)
        GTEST_SKIP() << "the parent's part";
    // Start and stop manage the two globals, so no configuration may be left over from a fixture.
    ASSERT_EQ(GlobalConfig, nullptr);
    CreateConfigAndLog();
    auto* logger = dynamic_cast<TMainDebug*>(GlobalLogger.load());
    ASSERT_NE(logger, nullptr);
    ASSERT_NE(GlobalConfig, nullptr);
    EXPECT_EQ(logger->SourceNumber(), 1);
    EXPECT_EQ(logger->SettingsSubFolder(), u"QuarrowShowcase/Except");
    EXPECT_EQ(logger->GetDumpBaseDir(), TConfig::GetConfigDir());
    EXPECT_EQ(WebServiceLogDir, TConfig::GetConfigDir());
    EXPECT_FALSE(GlobalConfig->IsSubProcess());

    // The flags reach the logger's two switches.
    GlobalConfig->SetDebugMode(u"7");
    EXPECT_TRUE(logger->DebugMode());
    // Flag 7 turns the debug mode on, but Debug lines need flag 1.
    EXPECT_FALSE(logger->Debug());
    GlobalConfig->SetDebugMode(u"1");
    EXPECT_TRUE(logger->Debug());
    GlobalConfig->SetDebugMode(u"");
    EXPECT_FALSE(logger->DebugMode());

    UnicodeString report;
    ApplicationStateHook = ReportAppState;
    logger->AppendStateInfo(report);
    EXPECT_EQ(report, u"");
    AppState = 5;
    logger->AppendStateInfo(report);
    EXPECT_EQ(report, u"AppState=5\r\n");
    ApplicationStateHook = nullptr;

    LogMessage(logger, u"start-up test line");
    FreeConfigAndLog();
    EXPECT_EQ(GlobalConfig, nullptr);
    EXPECT_EQ(GlobalLogger.load(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(StrToUtf8(TConfig::GetConfigDir() + u"main.log")));
}

TEST_F(ConfigTest, SubProcessOpensTheFileReadOnly)
{
    if (kIsChild)
        GTEST_SKIP() << "the parent's part";
    WriteIni("[Main]\nKespLine=1\n");
    // The variables make the child take part and find the same home. Without QS_CONFIG_TEST_CHILD
    // it would skip its test and still exit with 0, and this test would pass without having
    // checked the start.
    const pid_t pid = qs_test::SpawnSelf(
        {Utf8(GetExeFileName()), "--type=renderer", "--gtest_filter=ConfigStartTest.SubProcessChild"},
        {"QS_CONFIG_TEST_CHILD=1", std::string(kHomeVariable) + "=" + kTestHome,
         "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(pid, 0);
    // A failed expectation in the child makes its exit status non-zero and so reaches this
    // process.
    EXPECT_EQ(qs_test::WaitExitStatus(pid), 0);
    std::ifstream file(iniName_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[Main]\nKespLine=1\n");
}

} // namespace
