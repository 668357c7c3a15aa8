// The start-up self-update check against update sites on the local test
// server (the configured update host rewritten to it), and the relocation
// into the install folder with the program folder's writability set through
// the test build's seam (the tests run as root).
#ifdef QS_MENDRA_DIR // built with the update library
#include "AppFixture.h"
#include "UpdateSiteSupport.h"

#include "app/AppUtil.h"
#include "base/formats/IniFiles.h"
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "games/FolderUtil.h"
#include "games/UpdateBinding.h"
#include "services/Config.h"
#include "services/ConfigIniScheme.h"
#include "services/PlatformSettings.h"
#include "tests/base/TestSupport.h"
#include "texts/I18N.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qs_test;

namespace {

// SetUp lays out a program folder and an empty site folder and points the program folder override
// at the first. A test then fills the site, sets mainSection_ if it needs settings, starts the
// application, calls CheckSelfUpdate and stops the application before it reads the site's
// requests.
class SelfUpdateCheckTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The restart state is the process's: an earlier test's request
        // must not look like this one's.
        PendingRestart = {};
        // The library stays loaded for the whole process, so when several tests run in one process
        // only the first of them loads it.
        if (!IsUpdateLibraryLoaded()) {
            ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
        }
        ExtLogHook = {};
        // The trailing slash matters: the tests build paths as program_ + name, with no separator
        // of their own.
        program_ = MakeTempFolder("qs-check-program") + "/";
        site_ = MakeUpdateSiteFolder("qs-check-site");
        SetProgramFolderOverride(Utf8ToStr(program_));
        WriteFileText(program_ + "QuarrowShowcase", "program 1");
    }
    void TearDown() override
    {
        // The application has to end first, as its end cleans up curl. Only then is curl bound
        // again for ReleaseUpdateSite, and the folders go last, when nothing uses them any more.
        AppFixture::TearDown();
        BindSystemCurl();
        ReleaseUpdateSite(site_);
        SetProgramFolderOverride(u"");
        fs::remove_all(program_);
        fs::remove_all(site_);
        // Only RelocationTest fills install_; for the other tests there is no install folder to
        // remove.
        fs::remove_all(install_);
    }
    // The configured update address leads to the site.
    std::string ExtraIni() override
    {
        // One rewrite rule, written as from=to. It comes before mainSection_ because that text
        // opens a section of its own, and a rule placed after it would land in the wrong section.
        return "https://" + StrToUtf8(kSelfUpdateHost) + "/raroduz/update.php=" + UpdateSiteUrl("ok", site_) +
               "description.txt\n" + mainSection_;
    }
    // The site's requests; curl is bound again, as the application's end
    // cleans it up (so only while no application runs).
    std::vector<std::string> Requests()
    {
        BindSystemCurl();
        return UpdateSiteRequests(site_);
    }
    // The query of the first request the site received.
    std::string FirstQuery()
    {
        const auto lines = Requests();
        // A site without requests and a request without a query both give an empty string, so a
        // comparison with an expected query fails instead of reading past the end.
        if (lines.empty())
            return "";
        const std::string& line = lines[0];
        const size_t q = line.find('?');
        if (q == std::string::npos)
            return "";
        // Takes what lies between the '?' and the last space. For "GET /d?a=1 HTTP/1.1" the '?' is
        // at 6 and the last space at 10, so substr(7, 3) gives "a=1".
        std::string query = line.substr(q + 1, line.rfind(' ') - q - 1);
        // The launcher's service adds a cache buster of its own.
        const size_t buster = query.find("&_c_");
        // Everything from the cache buster on is cut, which leaves a text that is the same in
        // every run and can be compared whole.
        return buster == std::string::npos ? query : query.substr(0, buster);
    }

    std::string program_;
    std::string site_;
    std::string install_;
    // Extra main.ini text with its own section header and a closing line break. It takes effect
    // through ExtraIni, so it has to be set before StartApplication.
    std::string mainSection_;
};

TEST_F(SelfUpdateCheckTest, ReportedVersionFollowsTheBrowserFolder)
{
    // With an empty site there is nothing to install, so the check returns false and what remains
    // to be tested is the address it asked for.
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    const struct
    {
        const char* file; // made under the program folder, "" none
        const char* version;
    } cases[] = {
        {"", "0"},
        {"Chrome/", "0"},
        {"Chrome/locales/en.pak", "19"},
    };
    // One application makes the three checks in a row, so the version has to be worked out anew at
    // each check, not once at the start.
    StartApplication();
    for (const auto& c : cases) {
        // Clears what the previous case made; otherwise a leftover pak file could decide the
        // version of a later case.
        fs::remove_all(program_ + "Chrome");
        // A name ending in a slash makes an empty folder, another name makes a file, and "" makes
        // nothing. The empty Chrome folder still has to report 0.
        if (std::string(c.file).ends_with("/"))
            fs::create_directories(program_ + c.file);
        else if (*c.file)
            WriteFileText(program_ + c.file, "x");
        EXPECT_FALSE(app_->CheckSelfUpdate()) << c.file;
        EXPECT_FALSE(app_->Restart().Requested);
    }
    StopApplication();
    const auto lines = Requests();
    // Each check is one download: a HEAD and a GET.
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(lines[2 * i + 1].find("version=" + std::string(cases[i].version) + "&"), std::string::npos)
            << cases[i].file << ": " << lines[2 * i + 1];
}

TEST_F(SelfUpdateCheckTest, AddressCarriesRevisionLineAndBackFlag)
{
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    StartApplication();
    EXPECT_FALSE(app_->CheckSelfUpdate());
    StopApplication();
    EXPECT_EQ(FirstQuery(), "project=qwlinux&version=0&revision=71539&line=&backdisabled=1");

    // TempBackEnabled is used once: cleared, nothing added.
    fs::remove_all(site_);
    // A fresh site keeps the first run's requests out of the way, since FirstQuery looks at the
    // first line alone. The next start picks up the new folder through ExtraIni.
    site_ = MakeUpdateSiteFolder("qs-check-site");
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    mainSection_ = "[Main]\nTempBackEnabled=1\n";
    StartApplication();
    EXPECT_FALSE(app_->CheckSelfUpdate());
    // The check itself has to clear the setting, so this is read while the application still runs.
    EXPECT_FALSE(GlobalConfig->Main()->GetTempBackEnabled());
    StopApplication();
    // The difference from the first run is the missing backdisabled=1: the parameter is sent
    // unless TempBackEnabled was set.
    EXPECT_EQ(FirstQuery(), "project=qwlinux&version=0&revision=71539&line=");
}

TEST_F(SelfUpdateCheckTest, DebugFlag8DisablesTheCheck)
{
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    mainSection_ = "[Main]\nDebugMode=8\n";
    StartApplication();
    // Makes sure the flag really came in from the ini text; without it the missing requests below
    // would prove nothing.
    ASSERT_TRUE(GlobalConfig->IsDebugFlag(8));
    EXPECT_FALSE(app_->CheckSelfUpdate());
    EXPECT_EQ(CountLogLines("Self update disabled"), 1);
    StopApplication();
    // The flag stops the check before any download, so not even the HEAD request reaches the site.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(SelfUpdateCheckTest, AppliedUpdateFreezesTheSettingsAndRestartsWithoutUpdating)
{
    // The old tree holds the same "program 1" that SetUp wrote into the program folder, so the
    // update made from the two trees fits the installed file.
    const std::string oldTree = MakeTempFolder("qs-check-old");
    const std::string newTree = MakeTempFolder("qs-check-new");
    WriteFileText(oldTree + "/QuarrowShowcase", "program 1");
    WriteFileText(newTree + "/QuarrowShowcase", "program 2");
    // The name "ok" has to match the one ExtraIni passes to UpdateSiteUrl, or the check would ask
    // for another site.
    ASSERT_TRUE(BuildUpdateSite(oldTree, newTree, site_, "ok"));
    fs::remove_all(oldTree);
    fs::remove_all(newTree);
    StartApplication();
    EXPECT_TRUE(app_->CheckSelfUpdate());
    EXPECT_EQ(ReadFileText(program_ + "QuarrowShowcase"), "program 2");
    EXPECT_TRUE(app_->Restart().Requested);
    EXPECT_EQ(app_->Restart().Params, u"-skipselfupdate");
    // No file name is set for a restart after an update in place; the relocation tests below
    // expect the path of the installed program here.
    EXPECT_EQ(app_->Restart().FileName, u"");
    // Nothing more reaches main.ini.
    EXPECT_TRUE(GlobalConfig->IniFile()->IsReadOnly());
    const std::string before = ReadFileText(ConfigDir() + "main.ini");
    // A setter that would change main.ini is called on purpose: with the file read-only the text
    // on disk must stay as it was.
    GlobalConfig->Main()->SetTempBackEnabled(true);
    EXPECT_EQ(ReadFileText(ConfigDir() + "main.ini"), before);
}

// ---- relocation ----

class RelocationTest : public SelfUpdateCheckTest
{
protected:
    // The base SetUp comes first because it creates program_ and sets the override. The folder is
    // then reported as not writable, which sends CheckSelfUpdate into the relocation, and any
    // install folder left behind is removed so that each test decides what is already installed.
    void SetUp() override
    {
        SelfUpdateCheckTest::SetUp();
        AppTestRecord().ExeFolderWritable = 0;
        exeName_ = StrToUtf8(ExtractFileName(GetExeFileName()));
        install_ = StrToUtf8(TConfig::GetInstallPath());
        fs::remove_all(install_);
        WriteFileText(program_ + exeName_, "the program");
        WriteFileText(program_ + "libmendra.so", "mendra");
        WriteFileText(program_ + "libcanvora.so", "canvora");
    }
    // Gives the permission bits alone. A file that cannot be examined gives 0, which differs from
    // the modes the tests expect, so a missing file fails the comparison.
    static unsigned Mode(const std::string& path)
    {
        struct stat st
        {
        };
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    std::string exeName_;
};

// The message box shown last: its title and text.
struct TBox
{
    std::string title;
    std::string text;
};

// Answers every message box as soon as it shows, noting it in the box,
// until the answer's source is removed.
guint AnswerMessageBoxes(TBox* box)
{
    // The timer runs in the GTK main loop, so it also fires while a modal box holds up
    // CheckSelfUpdate. The caller must remove the returned source before its TBox goes out of
    // scope, because the callback writes through that pointer.
    return g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    auto* b = static_cast<TBox*>(data);
                    // GTK gives a null title for a window without one, and a std::string must not
                    // be built from null.
                    b->title = gtk_window_get_title(GTK_WINDOW(w->data)) ?: "";
                    gchar* text = nullptr;
                    // g_object_get hands out a copy of the string, which belongs to the caller and
                    // is freed below.
                    g_object_get(w->data, "text", &text, nullptr);
                    b->text = text ? text : "";
                    g_free(text);
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                }
            g_list_free(windows);
            // The source stays active so that a second box is answered too; its text then replaces
            // that of the first.
            return G_SOURCE_CONTINUE;
        },
        box);
}

TEST_F(RelocationTest, CompleteInstallFolderRestartsFromThereAtOnce)
{
    for (const char* name : {"libmendra.so", "libcanvora.so"})
        WriteFileText(install_ + name, "installed");
    WriteFileText(install_ + exeName_, "installed");
    // This file exists in the program folder alone. If it turned up in the install folder, a copy
    // would have run although the installation was complete.
    WriteFileText(program_ + "libnew.so", "new");
    StartApplication();
    EXPECT_TRUE(app_->CheckSelfUpdate());
    EXPECT_TRUE(app_->Restart().Requested);
    EXPECT_EQ(StrToUtf8(app_->Restart().FileName), install_ + exeName_);
    EXPECT_FALSE(fs::exists(install_ + "libnew.so"));
    StopApplication();
    // The relocation ends the check, so the update site is not asked in the same start.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(RelocationTest, FilesAreCopiedWithTheirPathsExceptExistingOnes)
{
    // Each file stands for one rule: the image is left out by its extension, the Chrome files keep
    // their subfolders, an existing library is kept, and setup.preinstall is replaced although it
    // exists.
    WriteFileText(program_ + "Logo.png", "image");
    WriteFileText(program_ + "setup.preinstall", "new preinstall");
    WriteFileText(program_ + "Chrome/resources.pak", "pak");
    WriteFileText(program_ + "Chrome/locales/en.pak", "en");
    WriteFileText(install_ + "libcanvora.so", "kept");
    WriteFileText(install_ + "setup.preinstall", "old preinstall");
    // 0600 differs from the 0755 of newly copied files, so the check below can tell that replacing
    // the content leaves the mode of an existing file alone.
    ASSERT_EQ(::chmod((install_ + "setup.preinstall").c_str(), 0600), 0);
    StartApplication();
    EXPECT_TRUE(app_->CheckSelfUpdate());
    EXPECT_EQ(StrToUtf8(app_->Restart().FileName), install_ + exeName_);

    EXPECT_EQ(ReadFileText(install_ + exeName_), "the program");
    EXPECT_EQ(Mode(install_ + exeName_), 0755u);
    EXPECT_EQ(ReadFileText(install_ + "libmendra.so"), "mendra");
    EXPECT_EQ(ReadFileText(install_ + "libcanvora.so"), "kept");
    EXPECT_EQ(ReadFileText(install_ + "setup.preinstall"), "new preinstall");
    EXPECT_EQ(Mode(install_ + "setup.preinstall"), 0600u);
    EXPECT_EQ(ReadFileText(install_ + "Chrome/resources.pak"), "pak");
    EXPECT_EQ(ReadFileText(install_ + "Chrome/locales/en.pak"), "en");
    EXPECT_FALSE(fs::exists(install_ + "Logo.png"));
    EXPECT_EQ(CountLogLines("is skipped from copying because it's extension"), 1);
    // One line, for libcanvora.so: the replaced setup.preinstall must not be reported as skipped.
    EXPECT_EQ(CountLogLines("is skipped from copying because the destination file exists"), 1);
}

TEST_F(RelocationTest, UnreadableSourceStopsItAndTheUserIsTold)
{
    // A dangling link is used because the tests run as root, whom permission bits would not keep
    // from reading. The folder lists the name, but opening it fails.
    fs::create_symlink("/nonexistent/libgone.so", program_ + "libgone.so");
    StartApplication();
    // The box is answered as soon as it shows.
    TBox box;
    // The timer has to run before the check starts, as the check does not return while its box is
    // open.
    const guint source = AnswerMessageBoxes(&box);
    EXPECT_FALSE(app_->CheckSelfUpdate());
    g_source_remove(source);
    EXPECT_FALSE(app_->Restart().Requested);
    EXPECT_EQ(CountLogLines("Could not open file \"" + program_ +
                            "libgone.so\" for copy application into correct path"),
              1);
    const std::string title = StrToUtf8(GetI18NString(iAppTitle));
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.text, StrToUtf8(FormatI18NString(iAppFolderNotWritableError2,
                                                   {GetI18NString(iAppTitle), GetI18NString(iAppTitle)})));
    StopApplication();
    // After a failed relocation the check gives up; it does not go on to an update from the site.
    EXPECT_TRUE(Requests().empty());
}

// A copy stopped halfway (at the file-size limit, as on a full disk) leaves
// no cut file in the install folder: the next start copies it whole
// instead of keeping it as an existing destination.
TEST_F(RelocationTest, ACopyStoppedHalfwayLeavesNoCutFile)
{
    // The limit is 65536 bytes and the library has 262144, so writing breaks off after a quarter
    // of it.
    constexpr uint64_t kLimit = 64 * 1024;
    const std::string big(4 * kLimit, 'b');
    WriteFileText(program_ + "libbig.so", big);
    StartApplication();
    TBox box;
    const guint source = AnswerMessageBoxes(&box);
    // Starts as true so that the expectation below fails if the check did not run at all.
    bool relocated = true;
    // The limit covers the check alone; the large source file was written before it applies.
    ASSERT_TRUE(WithFileSizeLimit(kLimit, [&] { relocated = app_->CheckSelfUpdate(); }));
    g_source_remove(source);
    EXPECT_FALSE(relocated);
    EXPECT_FALSE(fs::exists(install_ + "libbig.so"));
    EXPECT_EQ(CountLogLines("Could not copy file from \"" + program_ + "libbig.so\"  to \"" + install_ +
                            "libbig.so\" for copy application into correct path"),
              1);
    // Names with ".tmp" are looked for as well: an interrupted copy must not leave its partial
    // data under another name either.
    for (const auto& e : fs::directory_iterator(install_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    StopApplication();

    // The second start runs without the limit and without the timer, since no box is expected this
    // time.
    StartApplication();
    EXPECT_TRUE(app_->CheckSelfUpdate());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 256 KB.
    EXPECT_TRUE(ReadFileText(install_ + "libbig.so") == big) << "the copy is not whole";
    EXPECT_EQ(Mode(install_ + "libbig.so"), 0755u);
    StopApplication();
}

} // namespace

#endif // QS_MENDRA_DIR
