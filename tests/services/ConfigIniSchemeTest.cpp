/*
 * Checks nine classes that give typed access to sections of main.ini, mostly from one table. A row
 * of KeyRows holds a key, its default, a sample text and calls to its getter and setter; Text
 * turns what the getter returns into the form the file holds, so rows of different types compare
 * as texts. Two tests run through the table, one for reading and one for writing, and two more
 * cover odd number texts and copied values. Sections must be made after the file text is in place,
 * since some values are copied at that point.
 */
#include "services/ConfigIniScheme.h"

#include "TestSupport.h"
#include "base/formats/IniFiles.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Written "12.34" in keys: the second member comes first.
const TGameId kSectionGame{34, 12};
const UnicodeString kLogin = u"bob";

// One object for the nine sections, made over one ini file that it does not own. Values such as
// Addr are copied while a section is made, so a changed file needs a new TSections.
struct TSections
{
    explicit TSections(TUnicodeIniFile* ini)
        : Main(New<TMainSection>(ini)), Login(New<TLoginSection>(ini)), MainForm(New<TMainFormSection>(ini)),
          Chrome(New<TChromeSection>(ini)), Shards(New<TGameShardsSection>(ini)),
          PersIds(New<TGamePersIdsSection>(ini)), Region(New<TGameRegionSection>(ini)),
          Settings(New<TGameSettingsSection>(ini)), Languages(New<TGameLanguagesSection>(ini))
    {
    }

    TOwned<TMainSection> Main;
    TOwned<TLoginSection> Login;
    TOwned<TMainFormSection> MainForm;
    TOwned<TChromeSection> Chrome;
    TOwned<TGameShardsSection> Shards;
    TOwned<TGamePersIdsSection> PersIds;
    TOwned<TGameRegionSection> Region;
    TOwned<TGameSettingsSection> Settings;
    TOwned<TGameLanguagesSection> Languages;
};

UnicodeString Text(int32_t value)
{
    return IntToStr(value);
}
// A 64-bit overload, as LastSendLogsQuery holds 8589934592, which is 2 to the power of 33 and does
// not fit 32 bits.
UnicodeString Text(int64_t value)
{
    return Int64ToStr(value);
}
// Switches are compared as 1 and 0, the form in which they are stored.
UnicodeString Text(bool value)
{
    return value ? u"1" : u"0";
}
UnicodeString Text(const UnicodeString& value)
{
    return value;
}
UnicodeString Text(const RawByteString& value)
{
    return Utf8ToStr(value);
}

using TGetter = std::function<UnicodeString(TSections&)>;
// Sets the row's sample value, or its default when the flag is false.
using TSetter = std::function<void(TSections&, bool sample)>;

// One key with what is needed to test it without knowing its type. Default and Sample are compared
// with the getter's answer after Text, so a switch that is off by default has "0" here.
struct TKeyRow
{
    const char16_t* Section;
    UnicodeString Key;
    const char16_t* Default; // what the getter gives for an absent key
    const char16_t* Sample;  // a value other than the default, as stored
    TGetter Get;
    TSetter Set; // empty for keys the program only reads
    // True where the setter saves the file itself; otherwise a new value waits in memory for the
    // next save.
    bool SavesAtOnce = false;
};

// The type of the expression picks the overload of Text.
#define QS_GET(expr) [](TSections& s) { return Text(s.expr); }
// Sample and default meet in one conditional expression and so need a common type; the 64-bit key
// spells out int64_t for both.
#define QS_SET_INT(call, sample, def)                                                                        \
    [](TSections& s, bool useSample) { s.call(useSample ? (sample) : (def)); }
// The u"" in front joins with the literal and makes it UTF-16, so sample must be a string literal.
// The default is the empty text.
#define QS_SET_TEXT(call, sample) [](TSections& s, bool useSample) { s.call(useSample ? u"" sample : u""); }

// An empty pair of braces in place of the setter gives an empty std::function, which the write
// test skips. A new key belongs here with a sample that differs from its default, or the read test
// could not tell a stored value from an absent key.
std::vector<TKeyRow> KeyRows()
{
    const UnicodeString game = u"12.34";
    // clang-format off
    return {
        {u"Main", u"DebugMode", u"", u"1;4", QS_GET(Main->GetDebugMode()), QS_SET_TEXT(Main->SetDebugMode, "1;4")},
        {u"Main", u"Proxy", u"", u"http://p.invalid:8080", QS_GET(Main->GetProxy()), {}},
        {u"Main", u"LogHttpTraffic", u"0", u"2", QS_GET(Main->GetLogHttpTraffic()),
         QS_SET_INT(Main->SetLogHttpTraffic, 2, 0)},
        {u"Main", u"Stage", u"0", u"1", QS_GET(Main->GetStage()), QS_SET_INT(Main->SetStage, true, false)},
        {u"Main", u"LaunchUniversal", u"1", u"0", QS_GET(Main->GetLaunchUniversal()), {}},
        {u"Main", u"ShowHiddenShards", u"0", u"1", QS_GET(Main->GetShowHiddenShards()), {}},
        {u"Main", u"KespLine", u"0", u"2", QS_GET(Main->GetKespLine()), QS_SET_INT(Main->SetKespLine, 2, 0)},
        {u"Main", u"TempBackEnabled", u"0", u"1", QS_GET(Main->GetTempBackEnabled()),
         QS_SET_INT(Main->SetTempBackEnabled, true, false), true},
        {u"Main", u"FirstStartSent", u"0", u"1", QS_GET(Main->GetFirstStartSent()),
         QS_SET_INT(Main->SetFirstStartSent, true, false), true},
        {u"Main", u"StatOk", u"0", u"-7", QS_GET(Main->GetStatOk()), QS_SET_INT(Main->SetStatOk, -7, 0)},
        {u"Main", u"StatFail", u"0", u"9", QS_GET(Main->GetStatFail()), QS_SET_INT(Main->SetStatFail, 9, 0)},
        {u"Main", u"Addr", u"", u"10.0.0.1", QS_GET(Main->GetAddr()), QS_SET_TEXT(Main->SetAddr, "10.0.0.1")},
        {u"Main", u"GPRS", u"0", u"1", QS_GET(Main->GetGPRS()), QS_SET_INT(Main->SetGPRS, true, false)},
        {u"Main", u"DownloadTicket", u"", u"AB12", QS_GET(Main->GetDownloadTicket()),
         QS_SET_TEXT(Main->SetDownloadTicket, "AB12")},
        {u"Main", u"MountedVolumesChecked", u"0", u"1", QS_GET(Main->GetMountedVolumesChecked()),
         QS_SET_INT(Main->SetMountedVolumesChecked, true, false), true},
        {u"Main", u"OpenCustomUrl", u"", u"https://u.invalid/", QS_GET(Main->GetOpenCustomUrl()),
         QS_SET_TEXT(Main->SetOpenCustomUrl, "https://u.invalid/")},
        {u"Main", u"LastSendLogsQuery", u"0", u"8589934592", QS_GET(Main->GetLastSendLogsQuery()),
         QS_SET_INT(Main->SetLastSendLogsQuery, int64_t{8589934592}, int64_t{0})},
        {u"Main", u"CloudHomeUrl", u"", u"h", QS_GET(Main->GetCloudHomeUrl()), QS_SET_TEXT(Main->SetCloudHomeUrl, "h")},
        {u"Main", u"CloudCatalogUrl", u"", u"c", QS_GET(Main->GetCloudCatalogUrl()),
         QS_SET_TEXT(Main->SetCloudCatalogUrl, "c")},
        {u"Main", u"CloudGamingLaunchUrl", u"", u"l", QS_GET(Main->GetCloudGamingLaunchUrl()),
         QS_SET_TEXT(Main->SetCloudGamingLaunchUrl, "l")},
        {u"Main", u"CloudProfileUrl", u"", u"p", QS_GET(Main->GetCloudProfileUrl()),
         QS_SET_TEXT(Main->SetCloudProfileUrl, "p")},
        {u"Main", u"CloudProfilePlansUrl", u"", u"q", QS_GET(Main->GetCloudProfilePlansUrl()),
         QS_SET_TEXT(Main->SetCloudProfilePlansUrl, "q")},
        {u"Main", u"CloudInfoIsBeta", u"0", u"1", QS_GET(Main->GetCloudInfoIsBeta()), {}},
        {u"Main", u"CloudInfoApiDomain", u"", u"d.invalid", QS_GET(Main->GetCloudInfoApiDomain()), {}},
        {u"Login", u"TolvaUserMagicS", u"", u"F00D", QS_GET(Login->GetUserMagic(u"S")),
         [](TSections& s, bool useSample) { s.Login->SetUserMagic(u"S", useSample ? u"F00D" : u""); }, true},
        {u"MainForm", u"State", u"1", u"3", QS_GET(MainForm->GetState()), QS_SET_INT(MainForm->SetState, 3, 1)},
        {u"MainForm", u"RestoreState", u"1", u"2", QS_GET(MainForm->GetRestoreState()),
         QS_SET_INT(MainForm->SetRestoreState, 2, 1)},
        {u"Chrome", u"LogSeverity", u"-1", u"2", QS_GET(Chrome->GetLogSeverity()), {}},
        {u"Chrome", u"RemoteDebuggingPort", u"-1", u"9222", QS_GET(Chrome->GetRemoteDebuggingPort()), {}},
        {u"Chrome", u"Cleanup", u"1", u"0", QS_GET(Chrome->GetCleanup()), {}},
        {u"Chrome", u"MultiThread", u"-1", u"0", QS_GET(Chrome->GetMultiThread()), {}},
        {u"Chrome", u"StartupDialog", u"0", u"1", QS_GET(Chrome->GetStartupDialog()), {}},
        {u"Chrome", u"DiskError", u"0", u"1", QS_GET(Chrome->GetDiskError()), QS_SET_INT(Chrome->SetDiskError, true, false)},
        {u"Chrome", u"CacheVersion", u"0", u"1", QS_GET(Chrome->GetCacheVersion()),
         QS_SET_INT(Chrome->SetCacheVersion, 1, 0)},
        {u"Chrome", u"DisableYoutubeFix", u"0", u"1", QS_GET(Chrome->GetDisableYoutubeFix()), {}},
        {u"GameShards", game, u"-1", u"3", QS_GET(Shards->GetShard(kSectionGame)),
         [](TSections& s, bool useSample) { s.Shards->SetShard(kSectionGame, useSample ? 3 : -1); }},
        {u"GamePersIds", game + u"_sel_bob", u"", u"77", QS_GET(PersIds->GetSelectedPers(kSectionGame, kLogin)),
         [](TSections& s, bool useSample) { s.PersIds->SetSelectedPers(kSectionGame, kLogin, useSample ? u"77" : u""); }},
        {u"GamePersIds", game + u"_pltime_bob", u"0", u"1700000000", QS_GET(PersIds->GetPlayTime(kSectionGame, kLogin)),
         [](TSections& s, bool useSample) { s.PersIds->SetPlayTime(kSectionGame, kLogin, useSample ? 1700000000 : 0); }},
        {u"GamePersIds", game + u"_pl_bob", u"", u"1:A;2:B", QS_GET(PersIds->GetPersList(kSectionGame, kLogin)),
         [](TSections& s, bool useSample) { s.PersIds->SetPersList(kSectionGame, kLogin, useSample ? u"1:A;2:B" : u""); }},
        {u"GameRegion", game, u"", u"eu", QS_GET(Region->GetRegion(kSectionGame)),
         [](TSections& s, bool useSample) { s.Region->SetRegion(kSectionGame, useSample ? u"eu" : u""); }},
        {u"GameSettings", game + u"_cld", u"0", u"1", QS_GET(Settings->GetCloudDisabled(kSectionGame)),
         [](TSections& s, bool useSample) { s.Settings->SetCloudDisabled(kSectionGame, useSample); }},
        {u"GameLanguages", game, u"", u"de", QS_GET(Languages->GetLanguage(kSectionGame)),
         [](TSections& s, bool useSample) { s.Languages->SetLanguage(kSectionGame, useSample ? u"de" : u""); }},
    };
    // clang-format on
}

class ConfigIniSchemeTest : public qs_test::TTempFolderTest
{
protected:
    ConfigIniSchemeTest() : TTempFolderTest("inischeme") {}

    // Opens main.ini afresh (without auto-save) with all nine sections.
    TSections& Open()
    {
        // Sections go first, as they were made over the file. References from an earlier Open are
        // dead after this.
        sections_.reset();
        ini_ = New<TUnicodeIniFile>(Name("main.ini"), false, ieAuto, false, false);
        sections_ = std::make_unique<TSections>(ini_.get());
        return *sections_;
    }

    // Asks the file object in memory, not the disk, and tells a deleted key from one stored with
    // its default.
    bool Stored(const TKeyRow& row, UnicodeString& value)
    {
        return ini_->ReadValue(row.Section, row.Key, value);
    }

    // Declared before sections_, so it is destroyed after them.
    TOwned<TUnicodeIniFile> ini_;
    std::unique_ptr<TSections> sections_;
};

std::string Trace(const TKeyRow& row)
{
    return StrToUtf8(UnicodeString(row.Section) + u"/" + row.Key);
}

TEST_F(ConfigIniSchemeTest, EveryKeyReadsItsStoredValueOrItsDefault)
{
    // The range-based loop keeps the returned vector alive to its end, so the rows may be used by
    // reference.
    for (const TKeyRow& row : KeyRows()) {
        SCOPED_TRACE(Trace(row));
        WriteRaw("main.ini", "");
        EXPECT_EQ(row.Get(Open()), row.Default);
        WriteRaw("main.ini", "[" + StrToUtf8(row.Section) + "]\n" + StrToUtf8(row.Key) + "=" +
                                 StrToUtf8(row.Sample) + "\n");
        EXPECT_EQ(row.Get(Open()), row.Sample);
    }
}

TEST_F(ConfigIniSchemeTest, SettersWriteValuesAndDeleteDefaults)
{
    for (const TKeyRow& row : KeyRows()) {
        if (!row.Set)
            continue;
        SCOPED_TRACE(Trace(row));
        WriteRaw("main.ini", "");
        TSections& s = Open();
        row.Set(s, true);
        UnicodeString value;
        ASSERT_TRUE(Stored(row, value));
        EXPECT_EQ(value, row.Sample);
        EXPECT_EQ(row.Get(s), row.Sample);
        // Only the saving setters reach the disk before the next save.
        const std::string line = StrToUtf8(row.Key) + "=" + StrToUtf8(row.Sample);
        // The line is looked for on the disk before SaveFile runs: TempBackEnabled=1 is there
        // already, Stage=1 is not.
        EXPECT_EQ(ReadRaw("main.ini").find(line) != std::string::npos, row.SavesAtOnce);

        // Brings the sample to disk for the other setters too, so the last check has something to
        // find.
        ini_->SaveFile();
        row.Set(s, false);
        EXPECT_FALSE(Stored(row, value));
        EXPECT_EQ(row.Get(s), row.Default);
        // Setting the default deleted the key in memory. After a new read of the disk Stage is 1
        // again, because the deletion was not saved, while TempBackEnabled is 0, because its
        // setter saved it. This Open also ends the life of s.
        EXPECT_EQ(row.Get(Open()), row.SavesAtOnce ? row.Default : row.Sample);
    }
}

TEST_F(ConfigIniSchemeTest, NumbersReadHexadecimalAndNonNumbersReadAsDefaults)
{
    // 0x5B3 is 5 * 256 + 11 * 16 + 3 = 1459. The same word "yes" gives false for Stage and true
    // for Cleanup, as a text that is not a number gives way to the key's default.
    WriteRaw("main.ini", "[Chrome]\nRemoteDebuggingPort=0x5B3\nCleanup=yes\n[Main]\nStage=yes\nKespLine=\n"
                         "LaunchUniversal=x\nDebugMode=\n");
    TSections& s = Open();
    EXPECT_EQ(s.Chrome->GetRemoteDebuggingPort(), 1459);
    EXPECT_FALSE(s.Main->GetStage());
    EXPECT_TRUE(s.Chrome->GetCleanup());
    EXPECT_TRUE(s.Main->GetLaunchUniversal());
    EXPECT_EQ(s.Main->GetKespLine(), 0);
    EXPECT_EQ(s.Main->GetDebugMode(), u"");
}

TEST_F(ConfigIniSchemeTest, CachedValuesIgnoreLaterEditsAndEqualWrites)
{
    // The copies are made along with the sections, so the edits below change the file and not the
    // copies. GPRS is then 1 in its copy and 0 in the file; setting true equals the copy, and the
    // 0 stays.
    WriteRaw("main.ini", "[Main]\nAddr=1.1.1.1\nGPRS=1\nLogHttpTraffic=1\nProxy=p:1\n");
    TSections& s = Open();
    // An edit made behind the copy's back is not seen, and writing the
    // copy's value again leaves the edit in place.
    ini_->WriteString(u"Main", u"Addr", u"2.2.2.2");
    ini_->WriteString(u"Main", u"GPRS", u"0");
    EXPECT_EQ(s.Main->GetAddr(), u"1.1.1.1");
    s.Main->SetAddr(u"1.1.1.1");
    s.Main->SetGPRS(true);
    s.Main->SetLogHttpTraffic(1);
    EXPECT_EQ(ini_->ReadString(u"Main", u"Addr", u""), u"2.2.2.2");
    EXPECT_EQ(ini_->ReadString(u"Main", u"GPRS", u""), u"0");
    // Differs from the copy, so it is written and replaces the edit.
    s.Main->SetAddr(u"3.3.3.3");
    EXPECT_EQ(ini_->ReadString(u"Main", u"Addr", u""), u"3.3.3.3");
    EXPECT_EQ(s.Main->GetProxy(), "p:1");
}

} // namespace
