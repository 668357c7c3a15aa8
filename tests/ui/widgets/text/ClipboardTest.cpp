// The clipboard against a real X server (Xvfb) and the xclip program.
#include "ui/widgets/text/Clipboard.h"

#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>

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
        int Status = -1;
    } exit;
    g_child_watch_add(
        pid,
        [](GPid child, gint status, gpointer data) {
            auto* e = static_cast<TExit*>(data);
            e->Status = g_spawn_check_wait_status(status, nullptr)
                            ? 0
                            : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            e->Done = true;
            g_spawn_close_pid(child);
        },
        &exit);
    while (!exit.Done)
        g_main_context_iteration(nullptr, TRUE);
    return exit.Status;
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

TEST_F(ClipboardTest, ABoundedPasteStopsReadingAnotherProgramsTransferAtTheBound)
{
    // Another program offers 16 MiB; a paste bounded to 262,144 units takes
    // that many characters and leaves the transfer after at most 3 bytes a
    // unit (and the owner's last chunk of 64 KiB): the owner counts what it
    // sent.
    constexpr size_t kOffered = 16u << 20, kBound = 262144;
    const std::string report = TempName("owner-report.txt");
    gchar* argv[] = {const_cast<gchar*>(QS_CLIPBOARD_OWNER),
                     const_cast<gchar*>(std::to_string(kOffered).c_str()), const_cast<gchar*>(report.c_str()),
                     nullptr};
    const std::string size = std::to_string(kOffered);
    argv[1] = const_cast<gchar*>(size.c_str());
    GPid pid = 0;
    gint out = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                         &pid, nullptr, &out, nullptr, nullptr));
    char ready[6] = {};
    EXPECT_EQ(::read(out, ready, 5), 5);
    ::close(out);
    EXPECT_STREQ(ready, "ready");
    // GTK learns that it lost the selection from the queued clear event.
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }

    const UnicodeString text = ClipboardGetText(kBound);
    ASSERT_EQ(text.size(), kBound);
    for (size_t i = 0; i < kBound; i += 4099)
        EXPECT_EQ(text[i], char16_t(u'a' + i % 65536 % 26)) << i;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    g_spawn_close_pid(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const size_t sent = std::strtoull(ReadFile(report).c_str(), nullptr, 10);
    EXPECT_GE(sent, kBound);
    EXPECT_LE(sent, 3 * kBound + 3 + (64u << 10));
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
