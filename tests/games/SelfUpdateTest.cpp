// The self-update driver against the real libmendra and update sites that
// mendra-pack writes into the local test server's folder of sites, served
// over HTTPS by that server (tests/net/server/updsite.py): the requests it saw,
// the files left in the temporary install folder, the log lines, the text
// the window showed while each request went out, and the window itself.
#ifdef QS_MENDRA_DIR // built with the update library
#include "games/FolderUtil.h"
#include "games/UpdateBinding.h"
#include "games/UpdateUtil.h"

#include "NetTestSupport.h"
#include "UpdateSiteSupport.h"
#include "base/io/PathUtil.h"
#include "base/text/NumberUtil.h"
#include "base/text/Utf.h"
#include "base/time/DateTimeUtil.h"
#include "base/time/ProcessClock.h"
#include "net/http/HttpBigGet.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/gfx/ImageTestSupport.h"
#include "texts/I18N.h"
#include "ui/framework/app/Application.h"
#include "ui/framework/app/DesktopServices.h"
#include "ui/gfx/text/FontsLibrary.h"
#include "ui/widgets/controls/Gauges.h"
#include "ui/widgets/skins/SkinLibrary.h"
#include "ui/widgets/text/Label.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The driver runs against a program folder of the test's own: the test
// build's program-folder seams.

namespace fs = std::filesystem;
using namespace qs_test;

namespace {

// ---- Clock ----

int64_t& ClockMs()
{
    static int64_t ms = 0;
    return ms;
}
bool& ClockFollowsSystem()
{
    static bool real = false;
    return real;
}
// The test's clock: ClockMs after a fixed start, or the system's clock moved
// on by ClockMs.
TClockReading TestClock()
{
    if (ClockFollowsSystem())
        return TClockReading{Now() + static_cast<double>(ClockMs()) / 86400000.0, 0};
    return TClockReading{(static_cast<double>(1700000000000 + ClockMs()) + 0.5) / 86400000.0, 0};
}

class TUpdateTestApplication : public TApplication
{
    QS_CLASS(TUpdateTestApplication, TApplication)

    TSkinLibraryClass GetSkinLibraryClass() override
    {
        return TSkinLibraryClass::Of<TMainApplicationSkinLibrary>();
    }
    UnicodeString GetProductName() override { return u"SelfUpdateTests"; }
};

// Records each request as it is queued with the text the window showed then.
class TRecordingService : public TTestHttpService
{
    QS_CLASS(TRecordingService, TTestHttpService)
    using TTestHttpService::TTestHttpService;

    void AdjustRequest(UnicodeString& url, bool& noProxy) override
    {
        TTestHttpService::AdjustRequest(url, noProxy);
        const TUpdateForm* form = UpdateForm();
        Sent.push_back(
            {StrToUtf8(url), form && form->TitleLabel() ? StrToUtf8(form->TitleLabel()->GetText()) : ""});
    }

    struct TSent
    {
        std::string Url;
        std::string Text;
    };
    std::vector<TSent> Sent;
};

std::string I18N(TI18N id)
{
    return StrToUtf8(GetI18NString(id));
}

// The message boxes shown meanwhile, as "title|text".
std::vector<std::string>& ShownBoxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

// Answers every GTK message box as soon as it shows, noting its title and
// text in ShownBoxes, until the answer's source is removed.
guint AnswerMessageBoxes()
{
    return g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    gchar* text = nullptr;
                    g_object_get(w->data, "text", &text, nullptr);
                    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
                    ShownBoxes().push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
                    g_free(text);
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
                }
            g_list_free(windows);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
}

// A read-only bind mount of a folder onto itself while it lives. Made only in
// a mount namespace of the test's own (the tests' command makes one), so
// that nothing outside sees it; Problem says why there is none.
class TReadOnlyMount
{
public:
    explicit TReadOnlyMount(const std::string& folder) : folder_(folder)
    {
        std::error_code error;
        if (fs::read_symlink("/proc/self/ns/mnt", error) == fs::read_symlink("/proc/1/ns/mnt", error)) {
            problem_ = "not in a mount namespace of its own";
            return;
        }
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            problem_ = std::string("bind mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            problem_ = std::string("read-only remount: ") + std::strerror(errno);
    }
    ~TReadOnlyMount()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    const std::string& Problem() const { return problem_; }

private:
    std::string folder_;
    std::string problem_;
    bool mounted_ = false;
};

class SelfUpdateTest : public THttpTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureImageLibrary());
        if (FontsLibrary == nullptr)
            CreateFontsLibrary();
        BindSystemCurl();
        (void)TestServer();
        THttpTest::SetUp();
        ClockMs() = 0;
        ClockFollowsSystem() = false;
        SetProcessClockSource(&TestClock);
        UpdateProcessClock();
        app_ = CreateApplication<TUpdateTestApplication>();
        service_ = New<TRecordingService>(false, u"/nonexistent/HttpTraffic.log", true);
        log_ = New<TCapturingLog>();
        ExtLogHook = {};
        // No box waits for an answer that never comes; the tests that look
        // at the box itself put the GTK box back.
        ShownBoxes().clear();
        SetMessageBoxHandler([](const UnicodeString& text, const UnicodeString& caption, int32_t, int32_t) {
            ShownBoxes().push_back(StrToUtf8(caption) + "|" + StrToUtf8(text));
            return mbrOk;
        });
        if (!IsUpdateLibraryLoaded()) {
            ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
        }
        root_ = MakeTempFolder("qs-selfupdate-root");
        site_ = MakeUpdateSiteFolder("qs-selfupdate-site");
        ASSERT_FALSE(root_.empty());
        ASSERT_FALSE(site_.empty());
        root_ += "/";
        SetProgramFolderOverride(Utf8ToStr(root_));
        // The installed tree.
        WriteFileText(root_ + "QuarrowShowcase", "program 1");
        WriteFileText(root_ + "notes.txt", "old notes");
        WriteFileText(root_ + "lib/libx.so", std::string(3000, 'x'));
        WriteFileText(root_ + "tmp", "a file named tmp stays");
    }

    void TearDown() override
    {
        if (!site_.empty())
            ReleaseUpdateSite(site_);
        ExtLogHook = {};
        SetMessageBoxHandler(nullptr);
        if (Application)
            FinalizeApplication();
        service_.reset();
        log_.reset();
        SetProgramFolderOverride(u"");
        SetProgramFileOverride(u"", u"");
        SetProcessClockSource(nullptr);
        UpdateProcessClock();
        fs::remove_all(root_);
        fs::remove_all(site_);
        fs::remove_all(newTree_);
        THttpTest::TearDown();
    }

    std::string SiteName() const { return fs::path(site_).filename().string(); }
    std::string SiteUrl(const std::string& scenario) const { return UpdateSiteUrl(scenario, site_); }
    // The address the driver gets: every "{version}" is filled in.
    RawByteString UpdateUrl(const std::string& scenario) const
    {
        return SiteUrl(scenario) + "description.txt?v={version}&again={version}";
    }

    // A site whose containers turn the installed tree into the new one (the
    // program and the notes changed, a new file), in `split` containers.
    void BuildPatchSite(const std::string& scenario, int split = 1)
    {
        // A test may build several sites; only the last tree is left to TearDown.
        if (!newTree_.empty())
            fs::remove_all(newTree_);
        newTree_ = MakeTempFolder("qs-selfupdate-new");
        fs::copy(root_, newTree_, fs::copy_options::recursive);
        fs::remove(newTree_ + "/tmp");
        WriteFileText(newTree_ + "/QuarrowShowcase", "program 2, somewhat longer");
        WriteFileText(newTree_ + "/notes.txt", "new notes");
        WriteFileText(newTree_ + "/lib/added.so", "added");
        fs::path old = MakeTempFolder("qs-selfupdate-old");
        fs::copy(root_, old, fs::copy_options::recursive);
        fs::remove(old / "tmp");
        ASSERT_TRUE(BuildUpdateSite(old.string(), newTree_, site_, scenario, split));
        fs::remove_all(old);
    }

    bool Run(const RawByteString& url)
    {
        return SelfUpdate(service_.get(), url, u"/nonexistent/", 19, false);
    }

    // The requests the server received for the site.
    std::vector<std::string> ServerLog() const { return UpdateSiteRequests(site_); }
    int CountLogged(TLogType level, const std::string& prefix)
    {
        return log_->CountStartingWith(level, prefix);
    }
    // Runs the update of the scenario's site on the program folder in a
    // child (DISABLED_KilledUpdateChild), which kills itself with SIGKILL
    // right after the at-th file operation whose logged line begins with
    // line. True when the child ended so.
    bool KillUpdateAt(const std::string& scenario, const std::string& line, int at) const
    {
        std::vector<std::string> env = {"QS_KILL_ROOT=" + root_, "QS_KILL_URL=" + UpdateUrl(scenario),
                                        "QS_KILL_LINE=" + line, "QS_KILL_AT=" + std::to_string(at)};
        for (const char* name : {"CURL_CA_BUNDLE", "TMPDIR", "HOME", "PATH", "DISPLAY", "XAUTHORITY"})
            if (const char* value = getenv(name))
                env.push_back(std::string(name) + "=" + value);
        const pid_t pid =
            SpawnSelf({"games_tests", "--gtest_filter=SelfUpdateTest.DISABLED_KilledUpdateChild",
                       "--gtest_also_run_disabled_tests"},
                      env);
        if (pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return false;
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ADD_FAILURE() << "the child ended with status " << status;
            return false;
        }
        return true;
    }
    // Runs the update of the "ok" site into a program folder that refuses a
    // change (work runs the update) with the GTK box shown and answered, and
    // checks what the user is left with: the patch downloaded and the
    // refusal logged with the fault, the full update neither logged nor
    // requested from the server, every installed file as it was and nothing
    // temporary, and one box saying that the folder cannot be written.
    void ExpectRefusedUpdate(const std::string& fault, const std::function<bool()>& work)
    {
        service_->Sent.clear();
        log_ = New<TCapturingLog>();
        ShownBoxes().clear();
        const size_t requestsBefore = ServerLog().size();
        SetMessageBoxHandler(nullptr);
        const guint answer = AnswerMessageBoxes();
        EXPECT_FALSE(work());
        g_source_remove(answer);

        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: KespUpdate UPD_FAIL (patching)"), 1);
        EXPECT_EQ(
            log_->CountStartingWith(ltError, "UpdateUtil: The program folder cannot be written: " + fault),
            1);
        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: The program folder cannot be written"), 1);
        EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: [full-update]"), 0);
        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: [full-update]"), 0);
        const auto server = ServerLog();
        std::vector<std::string> requests(server.begin() + static_cast<ptrdiff_t>(requestsBefore),
                                          server.end());
        EXPECT_NE(std::find_if(
                      requests.begin(), requests.end(),
                      [](const auto& r) { return r.starts_with("GET ") && r.find("update1.bpa") != r.npos; }),
                  requests.end());
        for (const auto& r : requests)
            EXPECT_EQ(r.find("v=-1"), std::string::npos) << r;
        for (const auto& sent : service_->Sent)
            EXPECT_NE(sent.Text, I18N(iDownloadingFullUpdate)) << sent.Url;

        EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
        EXPECT_EQ(ReadFileText(root_ + "notes.txt"), "old notes");
        EXPECT_EQ(ReadFileText(root_ + "lib/libx.so"), std::string(3000, 'x'));
        EXPECT_EQ(ReadFileText(root_ + "tmp"), "a file named tmp stays");
        EXPECT_FALSE(fs::exists(root_ + "lib/added.so"));
        EXPECT_TRUE(NoTmpDirLeft());

        const UnicodeString title = GetI18NString(iAppTitle);
        EXPECT_EQ(ShownBoxes(), std::vector<std::string>{StrToUtf8(title) + "|" +
                                                         StrToUtf8(FormatI18NString(
                                                             iAppFolderNotWritableError2, {title, title}))});
    }

    bool NoTmpDirLeft() const
    {
        for (const auto& entry : fs::directory_iterator(root_))
            if (entry.path().filename().string().starts_with("tmpDir"))
                return false;
        return true;
    }

    TUpdateTestApplication* app_ = nullptr;
    TOwned<TRecordingService> service_;
    TOwned<TCapturingLog> log_;
    std::string root_;
    std::string site_;
    std::string newTree_;
};

TEST_F(SelfUpdateTest, RefusedAddressesSendNothing)
{
    const struct
    {
        RawByteString url;
        std::string logged;
    } cases[] = {
        {"", "UpdateUtil: Empty update url"},
        {TestServer().Http("/updsite/ok/" + SiteName() + "/description.txt?v={version}"),
         "UpdateUtil: Refused update url " +
             TestServer().Http("/updsite/ok/" + SiteName() + "/description.txt?v={version}")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Run(c.url));
        EXPECT_EQ(CountLogged(ltError, c.logged), 1) << c.logged;
    }
    EXPECT_TRUE(service_->Sent.empty());
    EXPECT_TRUE(ServerLog().empty());
}

TEST_F(SelfUpdateTest, NoPatchesIsOneRequestAndNoRestart)
{
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    EXPECT_FALSE(Run(UpdateUrl("ok")));
    // One download: its HEAD and its GET.
    ASSERT_EQ(service_->Sent.size(), 2u);
    for (const auto& sent : service_->Sent) {
        EXPECT_EQ(sent.Url, SiteUrl("ok") + "description.txt?v=19&again=19");
        EXPECT_EQ(sent.Text, I18N(iCheckingUpdates));
    }
    const auto server = ServerLog();
    ASSERT_EQ(server.size(), 2u);
    EXPECT_TRUE(server[0].starts_with("HEAD ")) << server[0];
    EXPECT_TRUE(server[1].starts_with("GET ")) << server[1];
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: KespCheckVersion UPD_OK"), 1);
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: Try update download"), 0);
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
}

TEST_F(SelfUpdateTest, PatchesAreAppliedWithTheSameVersionAndAskForARestart)
{
    BuildPatchSite("ok", 2);
    EXPECT_TRUE(Run(UpdateUrl("ok")));

    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 2, somewhat longer");
    EXPECT_EQ(ReadFileText(root_ + "notes.txt"), "new notes");
    EXPECT_EQ(ReadFileText(root_ + "lib/added.so"), "added");
    EXPECT_EQ(ReadFileText(root_ + "tmp"), "a file named tmp stays");
    EXPECT_TRUE(NoTmpDirLeft());
    EXPECT_EQ(fs::status(root_ + "QuarrowShowcase").permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));

    // Check, update description, then the two containers: a HEAD and a GET
    // each.
    const auto& sent = service_->Sent;
    ASSERT_EQ(sent.size(), 8u);
    const std::string description = SiteUrl("ok") + "description.txt?v=19&again=19";
    const struct
    {
        std::string url;
        std::string text;
    } expected[] = {
        {description, I18N(iCheckingUpdates)},
        {description, I18N(iDownloadingUpdate)},
        {SiteUrl("ok") + "update1.bpa", I18N(iDownloadingUpdate)},
        // After the first container the window says the application is updated.
        {SiteUrl("ok") + "update2.bpa", I18N(iUpdatingApplication)},
    };
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].Url, expected[i / 2].url) << i;
        EXPECT_EQ(sent[i].Text, expected[i / 2].text) << i;
    }
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: KespUpdate UPD_OK"), 1);
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: SetVersion 1.5"), 1);
    EXPECT_EQ(CountLogged(ltMessage, "KespExtLog:"), 0);
}

TEST_F(SelfUpdateTest, DownloadErrorsEndWithoutAFullUpdate)
{
    for (const char* scenario : {"404", "reset"}) {
        service_->Sent.clear();
        log_ = New<TCapturingLog>();
        // As after an earlier failed apply: the failure's headers are logged.
        ExtLogHook = {&OnUpdExtLog, nullptr};
        BuildPatchSite(scenario);
        EXPECT_FALSE(Run(UpdateUrl(scenario))) << scenario;
        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: KespUpdate UPD_DOWNLOAD_ERROR"), 2) << scenario;
        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: Kesp download failed:"), 1) << scenario;
        for (const auto& s : service_->Sent)
            EXPECT_EQ(s.Url.find("v=-1"), std::string::npos) << scenario << " " << s.Url;
        EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1") << scenario;
        EXPECT_TRUE(NoTmpDirLeft()) << scenario;
        const auto lines = log_->TextsAt(ltMessage);
        const auto headers = std::find_if(
            lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("KespExtLog: Headers: "); });
        ASSERT_NE(headers, lines.end()) << scenario;
        if (std::string(scenario) == "404") {
            // The server's header lines stay in the one log line, escaped.
            EXPECT_NE(headers->find("\\r\\nHTTP/1.1 404"), std::string::npos) << *headers;
            EXPECT_NE(headers->find("Set-Cookie"), std::string::npos) << *headers;
            EXPECT_EQ(headers->find("secret-cookie-value"), std::string::npos) << *headers;
        }
    }
}

TEST_F(SelfUpdateTest, ApplyFailureRunsTheFullUpdateWithLoggedFileOperations)
{
    BuildPatchSite("corrupt");
    EXPECT_FALSE(Run(UpdateUrl("corrupt")));

    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: KespUpdate UPD_FAIL (patching)"), 1);
    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: [full-update] KespUpdate UPD_FAIL"), 1);
    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: KespUpdate UPD_FAIL (reloading)"), 1);
    const std::string fullUrl = SiteUrl("corrupt") + "description.txt?v=-1&again=-1";
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: [full-update] Try update download " + fullUrl), 1);
    const auto sent = service_->Sent;
    const auto full = std::find_if(sent.begin(), sent.end(), [&](const auto& s) { return s.Url == fullUrl; });
    ASSERT_NE(full, sent.end());
    EXPECT_EQ(full->Text, I18N(iDownloadingFullUpdate));
    // Only the second pass's file operations are logged.
    EXPECT_GT(CountLogged(ltMessage, "KespExtLog: CreateDirectory " + root_ + "tmpDir"), 0);
    const auto lines = log_->TextsAt(ltMessage);
    const auto firstExt =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("KespExtLog:"); });
    const auto fullStart = std::find_if(
        lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("UpdateUtil: [full-update]"); });
    EXPECT_LT(fullStart, firstExt);
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
    EXPECT_EQ(ReadFileText(root_ + "tmp"), "a file named tmp stays");
    EXPECT_TRUE(NoTmpDirLeft());
    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: The program folder cannot be written"), 0);
    EXPECT_TRUE(ShownBoxes().empty());
}

TEST_F(SelfUpdateTest, WindowShowsAfterOneAndAHalfSecondsAndTheGaugeShowsTheShareOrFullForAZeroTotal)
{
    EnsureUpdateForm();
    TUpdateForm* form = UpdateForm();
    ASSERT_NE(form, nullptr);
    ClockMs() = 1499;
    UpdateProcessClock();
    app_->Tick(true);
    EXPECT_EQ(form->FormState, fsHidden);
    ClockMs() = 1500;
    UpdateProcessClock();
    app_->Tick(true);
    EXPECT_EQ(form->FormState, fsVisible);
    EXPECT_EQ(StrToUtf8(form->Caption), I18N(iAppTitle));

    TAnimatedGauge* gauge = form->Gauge();
    const int32_t innerWidth = RectWidth(gauge->GetInnerRect());
    // The first total comes with a position past the gauge's first maximum:
    // the bar shows the true share at once.
    OnUpdDownloadProgress(form, 500, 1000);
    app_->Tick(true);
    EXPECT_NEAR(gauge->GetFillWidth(), innerWidth / 2, 1);
    OnUpdDownloadProgress(form, 10, 1000);
    app_->Tick(true);
    EXPECT_LT(gauge->GetFillWidth(), innerWidth / 50);
    OnUpdDownloadProgress(form, 0, 0);
    app_->Tick(true);
    EXPECT_EQ(gauge->GetFillWidth(), innerWidth);
    ReleaseUpdateForm();
    app_->Tick(true);
}

// The gauge follows a download while its bytes come, also within a file
// smaller than one block: with the container's first half come and the rest
// held back by the server, the shown window's bar is partly filled, as its
// painted pixels show; then the update ends as usual.
TEST_F(SelfUpdateTest, TheGaugeFollowsTheDownloadAsItsBytesCome)
{
    BuildPatchSite("halfheld");
    struct TWatch
    {
        TRecordingService* Service;
        std::string Site;
        // Turns of the window's events since it showed; a gauge that never
        // moves lets the download go after this many.
        int Turns = 0;
        double Share = -1;
        bool Partly = false;
        bool Done = false;
    } watch{service_.get(), site_};
    constexpr int kTurnsBeforeGivingUp = 100;
    const guint source = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<TWatch*>(data);
            const auto& sent = w->Service->Sent;
            const auto containers = std::count_if(sent.begin(), sent.end(), [](const auto& s) {
                return s.Url.find(".bpa") != std::string::npos;
            });
            TUpdateForm* form = UpdateForm();
            // The HEAD and the GET of the container are on their way.
            if (containers < 2 || !form)
                return G_SOURCE_CONTINUE;
            // The window shows once 1.5 s of the process clock have passed:
            // the clock is moved on instead of waited for.
            if (ClockMs() < 1500) {
                ClockMs() = 1500;
                UpdateProcessClock();
            }
            if (form->FormState != fsVisible)
                return G_SOURCE_CONTINUE;
            TAnimatedGauge* gauge = form->Gauge();
            w->Share = gauge->Max > 0 ? gauge->Position / gauge->Max : -1;
            // Half of the container has come when the gauge reaches it.
            const bool half = w->Share > 0.45 && w->Share < 0.55;
            if (!half && ++w->Turns < kTurnsBeforeGivingUp)
                return G_SOURCE_CONTINUE;
            if (half) {
                form->NeedsFullPaint = true;
                form->PaintBuffer();
                const TRect inner = gauge->GetInnerRect();
                const int32_t y = (inner.Top + inner.Bottom) / 2;
                const int32_t eighth = RectWidth(inner) / 8;
                TImage* buffer = form->GetBuffer();
                w->Partly =
                    buffer->GetPixel(inner.Left + eighth, y) != buffer->GetPixel(inner.Right - 1 - eighth, y);
            }
            ReleaseUpdateSite(w->Site);
            w->Done = true;
            return G_SOURCE_REMOVE;
        },
        &watch);
    // The driver lets the windows run every 100 ms of the system's clock.
    ClockFollowsSystem() = true;
    EXPECT_TRUE(Run(UpdateUrl("halfheld")));
    if (!watch.Done)
        g_source_remove(source);
    EXPECT_TRUE(watch.Done);
    EXPECT_NEAR(watch.Share, 0.5, 0.05) << "the gauge's share with half of the container come";
    EXPECT_TRUE(watch.Partly) << "the bar is drawn partly filled";
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 2, somewhat longer");
}

TEST_F(SelfUpdateTest, ClosingTheWindowDuringADownloadEndsTheUpdate)
{
    BuildPatchSite("held");
    ClockFollowsSystem() = true;
    // Once the container's GET is on its way, the user closes the window.
    struct TCloser
    {
        TRecordingService* service;
        bool closed = false;
    } closer{service_.get()};
    const guint source = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<TCloser*>(data);
            const auto& sent = c->service->Sent;
            const int containers =
                static_cast<int>(std::count_if(sent.begin(), sent.end(), [](const auto& s) {
                    return s.Url.find(".bpa") != std::string::npos;
                }));
            if (containers < 2 || !UpdateForm())
                return G_SOURCE_CONTINUE;
            UpdateForm()->HandleCloseRequest();
            c->closed = true;
            return G_SOURCE_REMOVE;
        },
        &closer);
    EXPECT_FALSE(Run(UpdateUrl("held")));
    if (!closer.closed)
        g_source_remove(source);
    EXPECT_TRUE(closer.closed);
    EXPECT_TRUE(app_->Terminated());
    // The library waits no more: a new request is not busy (and is refused,
    // the application being terminated).
    EXPECT_EQ(UpdateLibCheckVersion(SiteUrl("held") + "description.txt"), MENDRA_REQUEST_REFUSED);
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: [full-update]"), 0);
    for (const auto& s : service_->Sent)
        EXPECT_EQ(s.Url.find("v=-1"), std::string::npos) << s.Url;
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
}

TEST_F(SelfUpdateTest, TemporaryFoldersOfAKilledUpdateGoAtTheNextStartEvenWithoutPatches)
{
    // What a launcher killed while it unpacked leaves behind.
    WriteFileText(root_ + "tmpDir0/tmp_0.bin", "half a file");
    fs::create_directories(root_ + "tmpDir1");
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    EXPECT_FALSE(Run(UpdateUrl("ok")));
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: Removing the temporary folders of an interrupted update"),
              1);
    EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: KespCheckVersion UPD_OK"), 1);
    EXPECT_TRUE(NoTmpDirLeft());
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
}

// A swap whose undo failed at the start keeps its journal and backups: the
// folder stays (the backups are the only copies of the old files) and the
// next start that can undo it does so and clears it.
TEST_F(SelfUpdateTest, ATemporaryFolderWithASwapNotYetUndoneStaysUntilTheUndoWorks)
{
    // A deleted file's backup, to go back where a missing folder stops it.
    WriteFileText(root_ + "tmpDir0/tmp1.bin", "the old plug-in");
    WriteFileText(root_ + "tmpDir0/swap.lst", "mendra swap 1\nD\tplugins/old.so\t\ttmpDir0/tmp1.bin\nend\n");
    WriteFileText(root_ + "tmpDir1/tmp_0.bin", "half a file");
    ASSERT_TRUE(BuildEmptyUpdateSite(site_));
    EXPECT_FALSE(Run(UpdateUrl("ok")));
    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: Kept " + root_ + "tmpDir0: it holds a swap not yet undone"),
              1);
    EXPECT_EQ(ReadFileText(root_ + "tmpDir0/tmp1.bin"), "the old plug-in");
    EXPECT_FALSE(fs::exists(root_ + "tmpDir1"));

    fs::create_directories(root_ + "plugins");
    log_ = New<TCapturingLog>();
    EXPECT_FALSE(Run(UpdateUrl("ok")));
    EXPECT_EQ(ReadFileText(root_ + "plugins/old.so"), "the old plug-in");
    EXPECT_EQ(CountLogged(ltError, "UpdateUtil: Kept"), 0);
    EXPECT_TRUE(NoTmpDirLeft());
}

// A program folder whose "lib" the launcher's user may not change: the
// patch is downloaded and its swap undone at the refused rename, the full
// update is not downloaded, and the user is told. Once the folder can be
// written, the next start updates.
TEST_F(SelfUpdateTest, AFolderTheUserMayNotChangeEndsTheUpdateWithoutTheFullOneAndSaysSo)
{
    BuildPatchSite("ok");
    // The ordinary user may change the program folder itself, not "lib".
    ASSERT_EQ(::chmod(root_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((root_ + "lib").c_str(), 0555), 0);
    ExpectRefusedUpdate("RenameFile " + root_ + "lib/added.so (EACCES)", [this] {
        TOrdinaryFileUser user;
        EXPECT_TRUE(user.Taken());
        return Run(UpdateUrl("ok"));
    });

    ASSERT_EQ(::chmod((root_ + "lib").c_str(), 0755), 0);
    log_ = New<TCapturingLog>();
    ShownBoxes().clear();
    SetMessageBoxHandler([](const UnicodeString&, const UnicodeString&, int32_t, int32_t) {
        ShownBoxes().push_back("a box");
        return mbrOk;
    });
    EXPECT_TRUE(Run(UpdateUrl("ok")));
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 2, somewhat longer");
    EXPECT_EQ(ReadFileText(root_ + "lib/added.so"), "added");
    EXPECT_TRUE(ShownBoxes().empty());
}

// Read-only mounts: "lib" alone (the new file cannot be renamed in from the
// temporary folder, which is on another mount) or the whole program folder
// (no temporary folder can be made). Root's rights do not help there.
TEST_F(SelfUpdateTest, AReadOnlyMountEndsTheUpdateWithoutTheFullOneAndSaysSo)
{
    BuildPatchSite("ok");
    const struct
    {
        std::string folder;
        std::string fault;
    } cases[] = {
        {root_ + "lib", "RenameFile " + root_ + "lib/added.so (EXDEV)"},
        {root_, "CreateDirectory " + root_ + "tmpDir0 (EROFS)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TReadOnlyMount mount(c.folder);
        if (!mount.Problem().empty())
            GTEST_SKIP() << mount.Problem();
        ExpectRefusedUpdate(c.fault, [this] { return Run(UpdateUrl("ok")); });
    }
}

// ulimit -f: writes past the limit fail as on a full disk, while the new
// files are unpacked (10 bytes: the new program's 26 do not fit) or while
// the swap's journal is written (100 bytes: every new file fits). The
// program folder stays as it was, nothing temporary is left, and once the
// disk has room the next start updates.
TEST_F(SelfUpdateTest, FileSizeLimitLeavesTheOldProgramAndTheNextStartUpdates)
{
    BuildPatchSite("ok");
    for (const uint64_t limit : {10u, 100u}) {
        SCOPED_TRACE(limit);
        log_ = New<TCapturingLog>();
        bool restart = true;
        ASSERT_TRUE(WithFileSizeLimit(limit, [&] { restart = Run(UpdateUrl("ok")); }));
        EXPECT_FALSE(restart);
        EXPECT_EQ(CountLogged(ltError, "UpdateUtil: KespUpdate UPD_FAIL (reloading)"), 1);
        EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 1");
        EXPECT_EQ(ReadFileText(root_ + "notes.txt"), "old notes");
        EXPECT_FALSE(fs::exists(root_ + "lib/added.so"));
        EXPECT_TRUE(NoTmpDirLeft());
    }
    EXPECT_TRUE(Run(UpdateUrl("ok")));
    EXPECT_EQ(ReadFileText(root_ + "QuarrowShowcase"), "program 2, somewhat longer");
    EXPECT_EQ(ReadFileText(root_ + "lib/added.so"), "added");
}

// The child of KilledUpdate: runs the update of QS_KILL_URL on the program
// folder QS_KILL_ROOT and kills itself with SIGKILL right after the
// QS_KILL_AT-th file operation whose logged line begins with QS_KILL_LINE.
TEST_F(SelfUpdateTest, DISABLED_KilledUpdateChild)
{
    static std::string line = getenv("QS_KILL_LINE");
    static int left = std::stoi(getenv("QS_KILL_AT"));
    fs::remove_all(root_); // the fixture's own folders: a killed child leaves them
    fs::remove_all(site_);
    root_ = getenv("QS_KILL_ROOT");
    SetProgramFolderOverride(Utf8ToStr(root_));
    ExtLogHook = {[](void*, const UnicodeString& text) {
                      if (StrToUtf8(text).starts_with(line) && --left == 0)
                          ::kill(::getpid(), SIGKILL);
                  },
                  nullptr};
    Run(getenv("QS_KILL_URL"));
    ADD_FAILURE() << "not killed";
}

// kill -9 of the launcher at the stages of an update: while it unpacks,
// while it copies an old file aside, between the files it swaps in, after
// the last one and while it cleans up. Right after the kill every file of
// the program folder is its old or its new version; the next start ends
// with the whole new version and no temporary folder.
TEST_F(SelfUpdateTest, KilledUpdate)
{
    BuildPatchSite("ok");
    const std::string program = root_;
    std::map<std::string, std::string> oldFiles, newFiles;
    for (const char* name : {"QuarrowShowcase", "notes.txt", "lib/libx.so", "lib/added.so", "tmp"}) {
        if (fs::exists(program + name))
            oldFiles[name] = ReadFileText(program + name);
        if (fs::exists(newTree_ + "/" + name))
            newFiles[name] = ReadFileText(newTree_ + "/" + name);
    }
    newFiles["tmp"] = oldFiles["tmp"]; // not part of the update
    const std::string saved = MakeTempFolder("qs-selfupdate-saved");
    fs::copy(program, saved, fs::copy_options::recursive);
    const struct
    {
        std::string line;
        int at;
    } cuts[] = {
        {"FileCreate " + program + "tmpDir0/", 1}, {"FileCreate " + program + "tmpDir1/tmp", 1},
        {"RenameFile " + program + "tmpDir0/", 1}, {"RenameFile " + program + "tmpDir0/", 2},
        {"RenameFile " + program + "tmpDir0/", 3}, {"DeleteFile " + program + "tmpDir", 1},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.line + " #" + std::to_string(cut.at));
        fs::remove_all(program);
        fs::copy(saved, program, fs::copy_options::recursive);
        if (!KillUpdateAt("ok", cut.line, cut.at)) {
            ADD_FAILURE() << "the child was not killed";
            continue;
        }
        for (const auto& [name, text] : newFiles) {
            const std::string path = program + name;
            const auto before = oldFiles.find(name);
            if (!fs::exists(path)) {
                EXPECT_TRUE(before == oldFiles.end()) << name << " is missing";
                continue;
            }
            const std::string now = ReadFileText(path);
            EXPECT_TRUE(now == text || (before != oldFiles.end() && now == before->second))
                << name << " holds neither version: " << now;
        }
        log_ = New<TCapturingLog>();
        Run(UpdateUrl("ok"));
        for (const auto& [name, text] : newFiles)
            EXPECT_EQ(ReadFileText(program + name), text) << name;
        EXPECT_TRUE(NoTmpDirLeft());
    }
    fs::remove_all(saved);
}

// The next start after a kill in the swap runs the program file that is in
// place then. When that is already the new one, Start puts the old one back
// under the running program, with the old files around it: the launcher
// restarts at once so that the program that runs fits the files again,
// without a check of its own. Cut before the program file was replaced, the
// running program is the old one still and goes on to its check.
TEST_F(SelfUpdateTest, AStartThatPutsTheOldProgramFileBackUnderTheRunningOneRestarts)
{
    const std::string program = root_ + "QuarrowShowcase";
    const std::string saved = MakeTempFolder("qs-selfupdate-saved");
    fs::copy(root_, saved, fs::copy_options::recursive);
    const struct
    {
        std::string line; // the cut
        std::string running;
        bool restart;
    } cases[] = {
        // The program file is the first that the swap renames into place.
        {"RenameFile " + root_ + "tmpDir0/", "program 2, somewhat longer", true},
        // The first old file is being copied aside.
        {"FileCreate " + root_ + "tmpDir1/tmp", "program 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(root_);
        fs::copy(saved, root_, fs::copy_options::recursive);
        BuildPatchSite("ok");
        ASSERT_TRUE(KillUpdateAt("ok", c.line, 1));
        ASSERT_EQ(ReadFileText(program), c.running);
        ASSERT_EQ(ReadFileText(root_ + "notes.txt"), "old notes"); // the swap was cut short
        // The program that starts now runs from the file in place; the
        // site has nothing newer for it.
        ASSERT_TRUE(BuildEmptyUpdateSite(site_));
        const int image = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(image, 0);
        SetProgramFileOverride(u"/proc/self/fd/" + IntToStr(image), Utf8ToStr(program));
        const size_t requestsBefore = ServerLog().size();
        log_ = New<TCapturingLog>();

        EXPECT_EQ(Run(UpdateUrl("ok")), c.restart);
        ::close(image);
        SetProgramFileOverride(u"", u"");
        EXPECT_EQ(ReadFileText(program), "program 1");
        EXPECT_EQ(ReadFileText(root_ + "notes.txt"), "old notes");
        EXPECT_TRUE(NoTmpDirLeft());
        EXPECT_EQ(CountLogged(ltMessage, "UpdateUtil: Restarting: the program file was replaced under the "
                                         "running program"),
                  c.restart ? 1 : 0);
        EXPECT_EQ(ServerLog().size() - requestsBefore, c.restart ? 0u : 2u);
    }
    fs::remove_all(saved);
}

// The child of SkipOptionSendsNothing, started with "-skipselfupdate": an
// update against a site with patches and a bound library.
class SkipChildTest : public THttpTest
{
};

TEST_F(SkipChildTest, DISABLED_SkipChild)
{
    TOwned<TTestHttpService> service = New<TTestHttpService>(false, u"/nonexistent/HttpTraffic.log", true);
    TOwned<TCapturingLog> log = New<TCapturingLog>();
    ASSERT_TRUE(LoadUpdateLibrary(Utf8ToStr(QS_MENDRA_DIR), true));
    EXPECT_TRUE(HasSkipSelfUpdateOption());
    EXPECT_FALSE(SelfUpdate(service.get(), getenv("QS_SKIP_URL"), u"/nonexistent/", 19, false));
    for (int i = 0; i < 20; ++i)
        service->ProcessRequests();
    EXPECT_EQ(service->QueuedCount() + service->RunningCount(), 0);
    service.reset();
    UnloadUpdateLibrary();
}

TEST_F(SkipChildTest, SkipOptionSendsNothing)
{
    const std::string site = "qs-skip-" + UniqueHoldId("site");
    const std::string url = TestServer().Https("/updsite/ok/" + site + "/description.txt?v={version}");
    std::vector<std::string> env = {"QS_SKIP_URL=" + url};
    for (const char* name : {"CURL_CA_BUNDLE", "TMPDIR", "HOME", "PATH"})
        if (const char* value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    const pid_t pid = SpawnSelf({"games_tests", "--gtest_filter=SkipChildTest.DISABLED_SkipChild",
                                 "--gtest_also_run_disabled_tests", "-skipselfupdate"},
                                env);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExitStatus(pid), 0);
    EXPECT_EQ(ServerGet("/updsite-log/" + site), "");
    EXPECT_FALSE(HasSkipSelfUpdateOption());
}

} // namespace

#endif // QS_MENDRA_DIR
