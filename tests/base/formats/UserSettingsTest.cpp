// The per-user settings store.
#include "base/formats/UserSettings.h"

#include "base/text/Utf.h"

#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

class UserSettingsTest : public qs_test::TTempFolderTest
{
protected:
    UserSettingsTest() : TTempFolderTest("qs-settings") {}

    // Each call makes a separate store over the same folder, so a value read through a new store
    // after the first is gone must come from the file.
    TOwned<TUserSettings> Make() const
    {
        return New<TUserSettings>(u"Quarrow/Crash", Utf8ToStr(dir_ + "/config"));
    }
};

// The slash in the store's name gives two folder levels.
const char kFile[] = "config/Quarrow/Crash/user_settings.ini";

TEST_F(UserSettingsTest, NothingIsWrittenUntilTheFirstWrite)
{
    TOwned<TUserSettings> settings = Make();
    EXPECT_TRUE(settings->IsOpen());
    EXPECT_TRUE(std::filesystem::is_directory(Raw("config/Quarrow/Crash")));
    EXPECT_EQ(settings->GetFileName(), Utf8ToStr(Raw(kFile)));
    EXPECT_EQ(settings->ReadInteger(u"LastCount"), 0);
    EXPECT_EQ(settings->ReadString(u"LastCount"), u"");
    EXPECT_FALSE(std::filesystem::exists(Raw(kFile)));

    settings->WriteInteger(u"LastCount", 3);
    // The write reaches the disk at once, with no flush and while the store is still alive.
    EXPECT_EQ(ReadRaw(kFile), "\xEF\xBB\xBF[main]\r\nLastCount=3\r\n");
    settings->WriteString(u"Name", u"\u00E9");
    EXPECT_EQ(ReadRaw(kFile), "\xEF\xBB\xBF[main]\r\nLastCount=3\r\nName=\xC3\xA9\r\n");
}

TEST_F(UserSettingsTest, ValuesRoundTripThroughTheFile)
{
    {
        TOwned<TUserSettings> settings = Make();
        settings->WriteInt64(u"LastTimeStamp", 1700000000);
        settings->WriteInt64(u"Big", -5000000000LL);
        settings->WriteString(u"Hex", u"0x10");
        settings->WriteString(u"Junk", u"12z");
        EXPECT_EQ(settings->ReadInt64(u"LastTimeStamp"), 1700000000);
    }
    TOwned<TUserSettings> settings = Make();
    EXPECT_EQ(settings->ReadInt64(u"LastTimeStamp"), 1700000000);
    EXPECT_EQ(settings->ReadInt64(u"Big"), -5000000000LL);
    // The value needs more than 32 bits, so the 32-bit read gives 0 and not its low bits.
    EXPECT_EQ(settings->ReadInteger(u"Big"), 0);
    EXPECT_EQ(settings->ReadInteger(u"Hex"), 16);
    // Trailing junk spoils the whole number: the answer is 0, not 12.
    EXPECT_EQ(settings->ReadInteger(u"Junk"), 0);
    EXPECT_EQ(settings->ReadInt64(u"Junk"), 0);
    // Key names match without regard to case.
    EXPECT_EQ(settings->ReadString(u"hex"), u"0x10");
}

TEST_F(UserSettingsTest, ExistingFileIsReadFromItsMainSection)
{
    std::filesystem::create_directories(Raw("config/Quarrow/Crash"));
    WriteRaw(kFile, "[other]\nLastCount=9\n[MAIN]\nLastCount=4\n");
    TOwned<TUserSettings> settings = Make();
    EXPECT_EQ(settings->ReadInteger(u"lastcount"), 4);
    settings->WriteInteger(u"LastCount", 5);
    // The section is found by its name in any case and keeps its spelling. The rewrite adds the
    // byte-order mark, CR LF line ends and a blank line between sections, and leaves the same key
    // in the other section alone.
    EXPECT_EQ(ReadRaw(kFile), "\xEF\xBB\xBF[other]\r\nLastCount=9\r\n\r\n[MAIN]\r\nLastCount=5\r\n");
}

TEST_F(UserSettingsTest, UnusableFolderKeepsValuesInMemoryWithoutRaising)
{
    // A plain file with the folder's name makes creating the folder fail.
    WriteRaw("config", "a file where the folder should be");
    TOwned<TUserSettings> settings = Make();
    EXPECT_EQ(settings->ReadInteger(u"LastCount"), 0);
    EXPECT_NO_THROW(settings->WriteInteger(u"LastCount", 3));
    EXPECT_EQ(settings->ReadInteger(u"LastCount"), 3);
    // Destroying a store whose values could not be saved must stay quiet too.
    EXPECT_NO_THROW(settings.reset());
    EXPECT_EQ(ReadRaw("config"), "a file where the folder should be");
}

// The default place is the user configuration folder. GLib keeps that
// folder once asked, so the environment is set in a fresh child process.
TEST_F(UserSettingsTest, DefaultFolderIsTheUserConfigFolder)
{
    const std::string config = Raw("xdg-config");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on each path, so it neither runs the parent's exit handlers
    // nor goes on with the remaining tests.
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("HOME", Raw("home").c_str(), 1);
        // The fork copies GLib's memory, so a folder asked for earlier in the parent is still
        // fixed here and the new environment has no effect. Code 2 tells the parent to skip.
        if (std::string(g_get_user_config_dir()) != config)
            ::_exit(2); // the folder was fixed before this test
        {
            TOwned<TUserSettings> settings = New<TUserSettings>(u"Sub");
            settings->WriteInteger(u"LastCount", 3);
        }
        ::_exit(std::filesystem::exists(config + "/Sub/user_settings.ini") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "GLib's user folders were already fixed in this process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadRaw("xdg-config/Sub/user_settings.ini"), "\xEF\xBB\xBF[main]\r\nLastCount=3\r\n");
    // The configuration folder wins over the home folder, which is not even created.
    EXPECT_FALSE(std::filesystem::exists(Raw("home")));
}

} // namespace
