// The clipboard against a real X server (Xvfb) and the xclip program.
#include "ui/widgets/text/Clipboard.h"

#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Set in the child process that runs without a display: the file in which
// the child notes that its checks ran and passed.
constexpr const char* kChildVariable = "QS_CLIPBOARD_TEST_CHILD";

bool IsChild()
{
    return std::getenv(kChildVariable) != nullptr;
}

// Every test process opens GTK first, as the program does.
class TGtkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gtk_init_check(nullptr, nullptr); }
};
[[maybe_unused]] const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new TGtkEnvironment);

std::string TempName(const std::string& leaf)
{
    return std::string(g_get_tmp_dir()) + "/qs-clipboard-" + std::to_string(::getpid()) + "-" + leaf;
}

std::string ReadFile(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Runs a shell command while GTK's main loop goes on, so that this process
// can answer the command's requests for its selection; answers the exit
// status (-1 when it could not start).
int RunWhilePumping(const std::string& command)
{
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"),
                     const_cast<gchar*>(command.c_str()), nullptr};
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr))
        return -1;
    struct TExit
    {
        bool Done = false;
        int Code = -1;
    } exit;
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            auto* e = static_cast<TExit*>(data);
            e->Code = g_spawn_check_wait_status(status, nullptr)
                          ? 0
                          : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            e->Done = true;
            g_spawn_close_pid(child);
        },
        &exit);
    while (!exit.Done)
        g_main_context_iteration(nullptr, TRUE);
    return exit.Code;
}

class ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (IsChild())
            GTEST_SKIP() << "the child runs its own test only";
        ASSERT_NE(gdk_display_get_default(), nullptr)
            << "these tests need a display (run them under xvfb-run)";
    }
};

TEST_F(ClipboardTest, AnEmptyTextIsPutOnTheClipboard)
{
    ASSERT_TRUE(ClipboardSetText(u"not yet empty"));
    EXPECT_EQ(ClipboardGetText(), u"not yet empty");
    EXPECT_TRUE(ClipboardSetText(u""));
    EXPECT_EQ(ClipboardGetText(), u"");
    EXPECT_TRUE(gtk_clipboard_wait_is_text_available(GetDesktopClipboard()));
}

TEST_F(ClipboardTest, TextOutsideTheBasicPlaneRoundTrips)
{
    const UnicodeString text = u"Zeile 1\nGr\u00FC\u00DFe \U0001F600 \u0436\U00010348";
    ASSERT_TRUE(ClipboardSetText(text));
    EXPECT_EQ(ClipboardGetText(), text);
}

TEST_F(ClipboardTest, ABoundedReadConvertsWholeCharactersUpToTheBound)
{
    const UnicodeString text = u"ab\U0001F600c\u00E9";
    ASSERT_TRUE(ClipboardSetText(text));
    const std::pair<size_t, UnicodeString> cases[] = {
        {0, u""}, {2, u"ab"}, {3, u"ab"}, {4, u"ab\U0001F600"}, {6, text}, {100, text},
    };
    for (const auto& [bound, expected] : cases)
        EXPECT_EQ(ClipboardGetText(bound), expected) << bound;
}

TEST_F(ClipboardTest, AnotherProgramReadsTheText)
{
    const UnicodeString text = u"copied \u00E9 \U0001F600";
    ASSERT_TRUE(ClipboardSetText(text));
    const std::string out = TempName("out.txt");
    EXPECT_EQ(RunWhilePumping("xclip -o -selection clipboard > '" + out + "'"), 0);
    EXPECT_EQ(ReadFile(out), StrToUtf8(text));
    ::unlink(out.c_str());
}

TEST_F(ClipboardTest, OtherProgramsGetValidUtf8ForUnpairedSurrogates)
{
    // A stray byte of a file name (0xE9, kept inside the program as U+DCE9)
    // and other lone halves reach the desktop as U+FFFD; pairs stay.
    const struct
    {
        UnicodeString text;
        std::string desktop;
    } cases[] = {
        {UnicodeString(u"Caf") + char16_t(0xDCE9), "Caf\xEF\xBF\xBD"},
        {UnicodeString(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
        {UnicodeString(1, char16_t(0xDE00)) + u"\U0001F600", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ClipboardSetText(c.text));
        gchar* raw = gtk_clipboard_wait_for_text(GetDesktopClipboard());
        ASSERT_NE(raw, nullptr);
        const std::string got(raw);
        g_free(raw);
        EXPECT_EQ(got, c.desktop);
        EXPECT_TRUE(g_utf8_validate(got.c_str(), -1, nullptr));
    }
    const std::string out = TempName("fffd.txt");
    EXPECT_EQ(RunWhilePumping("xclip -o -selection clipboard > '" + out + "'"), 0);
    EXPECT_EQ(ReadFile(out), cases[2].desktop);
    ::unlink(out.c_str());
}

TEST_F(ClipboardTest, AnImageOnlyClipboardGivesAnEmptyText)
{
    ASSERT_TRUE(ClipboardSetText(u"text before"));
    // Our claim on the selection must reach the X server before xclip's, or
    // it would take the selection back from xclip, which then exits.
    gdk_display_sync(gdk_display_get_default());
    const std::string png = TempName("image.png");
    {
        std::ofstream file(png, std::ios::binary);
        file << "\x89PNG\r\n\x1A\n-not-really-an-image";
    }
    // xclip takes the selection and stays in the background serving only
    // image/png until another program takes the selection over.
    EXPECT_EQ(RunWhilePumping("xclip -selection clipboard -t image/png -i '" + png + "'"), 0);
    GtkClipboard* board = GetDesktopClipboard();
    const GdkAtom png_atom = gdk_atom_intern("image/png", FALSE);
    bool offered = false;
    // The owner changes asynchronously; wait until the image is offered.
    // GTK answers from its own targets while it still thinks it owns the
    // selection, so the loss of ownership must be taken from the event queue
    // between the checks.
    for (int i = 0; i < 600 && !offered; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        offered = gtk_clipboard_wait_is_target_available(board, png_atom);
        if (!offered)
            g_usleep(50000);
    }
    EXPECT_TRUE(offered);
    EXPECT_EQ(ClipboardGetText(), u"");
    // Taking the selection back ends the background xclip.
    EXPECT_TRUE(ClipboardSetText(u"after"));
    ::unlink(png.c_str());
}

// The window that owns the CLIPBOARD selection, for any program.
Window SelectionOwner()
{
    GdkDisplay* display = gdk_display_get_default();
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
}

// A child process whose exit the main loop notes.
struct TChild
{
    GPid Pid = 0;
    bool Exited = false;
    int Code = -1;
};

bool StartChild(const std::vector<std::string>& args, TChild& child)
{
    std::vector<gchar*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<gchar*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
                       &child.Pid, nullptr))
        return false;
    g_child_watch_add(
        child.Pid,
        [](GPid pid, gint status, gpointer data) {
            auto* c = static_cast<TChild*>(data);
            c->Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            c->Exited = true;
            g_spawn_close_pid(pid);
        },
        &child);
    return true;
}

// How long a paste after a bounded one may take: a second when idle, more on
// a test machine whose cores are shared with the rest of the run.
constexpr gint64 kSecondPasteBound = 4 * G_USEC_PER_SEC;

// Runs the main loop (this process's transfers go on in it) until the
// condition holds or the seconds have passed; answers the condition.
template <class TCondition> bool PumpUntil(TCondition condition, int seconds)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds) * G_USEC_PER_SEC;
    while (!condition() && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(10000);
    }
    return condition();
}

TEST_F(ClipboardTest, BoundedPastesLeaveAnOwnerOfOneRequestorAtATimeServingTheNext)
{
    // Another program offers 16 MiB by an incremental transfer and serves
    // one requestor at a time: clipboard_owner, and xclip itself. A paste
    // bounded to 262,144 units takes that many characters and lets the
    // owner finish its transfer, so the next paste gets the text too, at
    // once; each owner exits after two finished transfers.
    constexpr size_t kOffered = 16u << 20, kBound = 262144;
    const std::string report = TempName("owner-report.txt"), text = TempName("offered.txt");
    {
        std::string offered(kOffered, 'a');
        for (size_t i = 0; i < kOffered; ++i)
            offered[i] = char('a' + i % 65536 % 26);
        std::ofstream(text, std::ios::binary) << offered;
    }
    const struct
    {
        std::vector<std::string> owner;
        // What clipboard_owner reports, "" for xclip.
        std::string report;
    } cases[] = {
        {{QS_CLIPBOARD_OWNER, std::to_string(kOffered), report, "2"},
         std::to_string(kOffered) + " done\n" + std::to_string(kOffered) + " done\n"},
        {{"xclip", "-quiet", "-loops", "2", "-selection", "clipboard", "-i", text}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner[0]);
        ASSERT_TRUE(ClipboardSetText(u"before"));
        gdk_display_sync(gdk_display_get_default());
        const Window before = SelectionOwner();
        TChild owner;
        ASSERT_TRUE(StartChild(c.owner, owner));
        // GTK learns that it lost the selection from the queued clear event.
        EXPECT_TRUE(PumpUntil([&] { return owner.Exited || SelectionOwner() != before; }, 30));
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }

        for (int paste = 0; paste < 2; ++paste) {
            const gint64 start = g_get_monotonic_time();
            const UnicodeString got = ClipboardGetText(kBound);
            const gint64 took = g_get_monotonic_time() - start;
            EXPECT_EQ(got.size(), kBound) << "paste " << paste;
            for (size_t i = 0; i < std::min(kBound, got.size()); i += 4099)
                EXPECT_EQ(got[i], char16_t(u'a' + i % 65536 % 26)) << i;
            // Abandoned mid-transfer, the owner kept the second paste waiting
            // about 31 s; drained, it takes well under a second on an idle
            // machine. The bound leaves room for a loaded one.
            if (paste == 1) {
                EXPECT_LT(took, kSecondPasteBound) << "the second paste";
            }
        }
        // The second paste's transfer drains after it returned.
        EXPECT_TRUE(PumpUntil([&] { return owner.Exited; }, 60));
        if (!owner.Exited)
            ::kill(owner.Pid, SIGTERM);
        PumpUntil([&] { return owner.Exited; }, 30);
        EXPECT_EQ(owner.Code, 0);
        if (!c.report.empty()) {
            EXPECT_EQ(ReadFile(report), c.report);
        }
        ::unlink(report.c_str());
    }
    ::unlink(text.c_str());
}

TEST_F(ClipboardTest, APasteStartedInsideAnotherWaitsForItsTransfer)
{
    // The waits run the main loop, so a paste can start inside another
    // (here inside the first's wait for the owner's targets). The owner
    // serves one requestor at a time: the outer paste waits until the inner
    // one's transfer has drained, and both keep the bound, the two well
    // within the time an abandoned owner held a paste (about 31 s).
    constexpr size_t kOffered = 16u << 20, kBound = 262144;
    const std::string report = TempName("nested-report.txt");
    ASSERT_TRUE(ClipboardSetText(u"before"));
    gdk_display_sync(gdk_display_get_default());
    const Window before = SelectionOwner();
    TChild owner;
    ASSERT_TRUE(StartChild({QS_CLIPBOARD_OWNER, std::to_string(kOffered), report, "2"}, owner));
    EXPECT_TRUE(PumpUntil([&] { return owner.Exited || SelectionOwner() != before; }, 30));
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    // At a high priority, the inner paste starts in the outer's first turn
    // of the main loop, before any event of the transfer (an idle of the
    // default priority would wait behind the owner's stream of chunks, on a
    // loaded machine until the outer paste has returned).
    struct TInner
    {
        bool OuterRunning = true;
        bool RanInside = false;
        UnicodeString Text;
    } inner;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
            auto* in = static_cast<TInner*>(data);
            in->RanInside = in->OuterRunning;
            in->Text = ClipboardGetText(kBound);
            return G_SOURCE_REMOVE;
        },
        &inner, nullptr);
    const gint64 start = g_get_monotonic_time();
    const UnicodeString outer = ClipboardGetText(kBound);
    inner.OuterRunning = false;
    EXPECT_LT(g_get_monotonic_time() - start, 2 * kSecondPasteBound);
    EXPECT_TRUE(inner.RanInside);
    EXPECT_EQ(inner.Text.size(), kBound);
    EXPECT_EQ(outer.size(), kBound);
    EXPECT_EQ(outer.substr(0, 30), u"abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(inner.Text.substr(0, 30), outer.substr(0, 30));
    EXPECT_TRUE(PumpUntil([&] { return owner.Exited; }, 60));
    if (!owner.Exited)
        ::kill(owner.Pid, SIGTERM);
    PumpUntil([&] { return owner.Exited; }, 30);
    EXPECT_EQ(ReadFile(report), std::to_string(kOffered) + " done\n" + std::to_string(kOffered) + " done\n");
    ::unlink(report.c_str());
}

TEST(ClipboardNoDisplayTest, WithoutADisplayTheSetAnswersFalseAndLogs)
{
    if (!IsChild()) {
        const std::string marker = TempName("child-ran");
        const pid_t pid = qs_test::SpawnSelf(
            {StrToUtf8(GetExeFileName()), "--gtest_filter=ClipboardNoDisplayTest.*"},
            {std::string(kChildVariable) + "=" + marker, "HOME=" + std::string(g_get_home_dir())});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(qs_test::WaitExitStatus(pid), 0);
        EXPECT_EQ(ReadFile(marker), "passed");
        ::unlink(marker.c_str());
        return;
    }
    ASSERT_EQ(gdk_display_get_default(), nullptr);
    auto log = New<qs_test::TCapturingLog>();
    EXPECT_FALSE(ClipboardSetText(u"x"));
    EXPECT_EQ(ClipboardGetText(), u"");
    EXPECT_EQ(log->TextsAt(ltError), (std::vector<std::string>{"Clipboard: Unable to gtk_clipboard_get",
                                                               "Clipboard: Unable to gtk_clipboard_get"}));
    if (!HasFailure())
        std::ofstream(std::getenv(kChildVariable), std::ios::binary) << "passed";
}

TEST(ClipboardDataTest, SetTextAddsTheTextKind)
{
    auto data = New<TClipboardData>();
    EXPECT_EQ(data->Kinds, 0);
    data->SetText(u"a");
    EXPECT_EQ(data->Kinds, 1 << ckText);
    EXPECT_EQ(data->Text, u"a");
}

} // namespace
