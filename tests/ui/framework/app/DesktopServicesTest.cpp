// Opening addresses and files with stub file managers and a recording URI
// handler, the display name of files and the message box on the test display.
#include "ui/framework/app/DesktopServices.h"
#include "ui/framework/app/FileDisplayName.h"

#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/framework/RecordedUris.h"
#include "tests/ui/framework/TestApplication.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using qs_test::RecordTarget;
using qs_test::ShownTargets;

// Gives an empty string when the file cannot be opened, so a missing file looks the same as an
// empty one.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A temporary folder that is the whole PATH, a file to show, and the
// recording URI handler.
class OpenUrlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qs-openurl-XXXXXX").string();
        // mkdtemp writes the final name over the X characters of the string it is given, so the
        // folder's path is in pattern afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/shown file.txt";
        std::ofstream(file_) << "x";
        const char* path = std::getenv("PATH");
        // Copied into a string at once, because the setenv below may invalidate the pointer that
        // getenv returned.
        oldPath_ = path ? path : "";
        ::setenv("PATH", dir_.c_str(), 1);
        ShownTargets.clear();
        previous_ = SetUriHandler(&RecordTarget);
        log_ = New<qs_test::TCapturingLog>();
    }
    // PATH has to be restored before the last line, since the shell started by system finds rm
    // through it.
    void TearDown() override
    {
        log_.reset();
        SetUriHandler(previous_);
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    // A file manager that writes its arguments, one a line, to <name>.args
    // and then makes <name>.done; shell built-ins only, as PATH is empty.
    void AddFileManager(const std::string& name)
    {
        const std::string script = dir_ + "/" + name;
        // The .done file is created in a second command, after printf has finished, so whoever
        // sees it can read complete arguments. Printing one argument per line shows whether a path
        // with a space arrived as one argument.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << script << ".args'\n: > '" << script
                              << ".done'\n";
        ::chmod(script.c_str(), 0755);
    }
    // Waits for a started stub to finish writing its arguments.
    std::string WaitArgs(const std::string& name)
    {
        // The file manager runs on its own after OpenUrlNow has returned, so its output may not
        // exist yet. Waiting for the .args file itself could catch it half written.
        const std::string done = dir_ + "/" + name + ".done";
        qs_test::WaitUntil([&] { return ::access(done.c_str(), F_OK) == 0; });
        return ReadText(dir_ + "/" + name + ".args");
    }
    std::string dir_, file_, oldPath_;
    TUriHandler previous_ = nullptr;
    TOwned<qs_test::TCapturingLog> log_;
};

TEST_F(OpenUrlTest, FileManagerInPathShowsTheFileSelected)
{
    // Both managers can be found, so the test also fixes the preference: caja is started and
    // nautilus is not.
    AddFileManager("nautilus");
    AddFileManager("caja");
    EXPECT_TRUE(OpenUrlNow(u"explorerfile://" + Utf8ToStr(file_), u"TApp:"));
    // The path contains a space and still arrives on one line, so it was passed as a single
    // argument and not split by a shell.
    EXPECT_EQ(WaitArgs("caja"), "--select\n" + file_ + "\n");
    EXPECT_NE(::access((dir_ + "/nautilus.args").c_str(), F_OK), 0);
    EXPECT_TRUE(ShownTargets.empty());
}

TEST_F(OpenUrlTest, WithoutFileManagersTheFolderIsShownWithTheSelection)
{
    EXPECT_TRUE(OpenUrlNow(u"explorerfile://" + Utf8ToStr(file_), u"TApp:"));
    // The URI form escapes the space in the file name. GLib allocates both strings, and they are
    // released with g_free below.
    gchar* folderUri = g_filename_to_uri(dir_.c_str(), nullptr, nullptr);
    gchar* fileUri = g_filename_to_uri(file_.c_str(), nullptr, nullptr);
    ASSERT_EQ(ShownTargets.size(), 1u);
    // The handler gets the folder's address with the file's URI in the fragment, so even a handler
    // that ignores the fragment has a folder to open.
    EXPECT_EQ(ShownTargets[0], std::string(folderUri) + "/#selection=" + fileUri);
    g_free(folderUri);
    g_free(fileUri);
}

TEST_F(OpenUrlTest, RelativeAndOptionLikePathsAreRefused)
{
    AddFileManager("caja");
    // A name beginning with a dash could be taken for an option by the file manager, and a
    // relative one would depend on the current folder. An empty path is refused as well. The last
    // address shows that the value of code is masked in the error line.
    for (const UnicodeString url : {u"explorerfile://-x", u"explorerfile://rel/file", u"explorerfile://",
                                    u"explorerfile://x?code=SECRET"})
        EXPECT_FALSE(OpenUrlNow(url, u"TApp:"));
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{
                  "TApp: Wrong file explorerfile://-x", "TApp: Wrong file explorerfile://rel/file",
                  "TApp: Wrong file explorerfile://", "TApp: Wrong file explorerfile://x?code=***"}));
    EXPECT_TRUE(ShownTargets.empty());
    // A stub that was started by mistake would need a moment to write its file. Without the pause
    // the check could pass before it had done so.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(::access((dir_ + "/caja.args").c_str(), F_OK), 0);
}

TEST_F(OpenUrlTest, AddressesAndPathsGoToTheHandler)
{
    EXPECT_FALSE(OpenUrlNow(u"", u"TApp:"));
    EXPECT_TRUE(OpenUrlNow(u"https://example.com/a b?x=1", u"TApp:"));
    EXPECT_TRUE(OpenUrlNow(u"/tmp/a file", u"TApp:"));
    // An address with a scheme reaches the handler unchanged, even with its space. An absolute
    // path is turned into a file URI first, which is where the %20 comes from.
    EXPECT_EQ(ShownTargets,
              (std::vector<std::string>{"https://example.com/a b?x=1", "file:///tmp/a%20file"}));
    EXPECT_EQ(log_->CountStartingWith(ltMessage, "TApp: OpenUnicodeUrl https://example.com/a b?x=1"), 1);
    // "://" at the start is no scheme: the address is a (relative) path,
    // which cannot become a file URI.
    EXPECT_FALSE(OpenUrlNow(u"://x", u"TApp:"));
    // The count is still two, so the address failed before the handler was asked.
    EXPECT_EQ(ShownTargets.size(), 2u);
    EXPECT_EQ(log_->CountStartingWith(ltError, "TApp: Unable open url=://x : "), 1);

    // A page's megabyte address goes whole to the handler; its log line
    // holds the first 2,048 bytes.
    const std::string huge = "https://example.com/" + std::string(1 << 20, 'u');
    EXPECT_TRUE(OpenUrlNow(Utf8ToStr(huge), u"TApp:"));
    EXPECT_EQ(ShownTargets.back(), huge);
    // The limit of 2048 applies to the address and not to the prefix before it. The next two
    // checks pin it from both sides: this text is found, and with one more character it is not.
    const std::string line = "TApp: OpenUnicodeUrl " + huge.substr(0, 2048);
    EXPECT_EQ(log_->CountStartingWith(ltMessage, line), 1);
    EXPECT_EQ(log_->CountStartingWith(ltMessage, line + "u"), 0);
}

TEST_F(OpenUrlTest, HandlerFailureIsLogged)
{
    // Replaces the recording handler of the fixture. TearDown puts back the one from before SetUp,
    // so nothing needs restoring here.
    SetUriHandler([](const std::string&, std::string& error) {
        error = "no handler";
        return false;
    });
    EXPECT_FALSE(OpenUrlNow(u"https://example.com", u"TApp:"));
    // A page's megabyte address: the error line holds its first 2,048 bytes.
    const std::string huge = "https://example.com/" + std::string(1 << 20, 'u');
    EXPECT_FALSE(OpenUrlNow(Utf8ToStr(huge), u"TApp:"));
    EXPECT_EQ(log_->TextsAt(ltError),
              (std::vector<std::string>{"TApp: Unable open url=https://example.com : no handler",
                                        "TApp: Unable open url=" + huge.substr(0, 2048) + " : no handler"}));
    // The OpenUnicodeUrl message stands for an address that was handed over, so a refusal by the
    // handler leaves just the error line.
    EXPECT_EQ(log_->CountStartingWith(ltMessage, "TApp: OpenUnicodeUrl"), 0);
}

TEST_F(OpenUrlTest, FileDisplayName)
{
    EXPECT_EQ(GetFileDisplayName(Utf8ToStr(file_)), u"shown file.txt");
    // A file that does not exist has no display name, and the caller gets an empty string instead
    // of the last part of the path.
    EXPECT_EQ(GetFileDisplayName(Utf8ToStr(dir_ + "/missing")), u"");
}

// Answers the open message box from inside its own loop.
struct TBoxAnswer
{
    gint Response; // what the box is answered with; 0: closed like the window manager does
    // The fields from here on are filled in by AnswerBox. The type starts with a value that no
    // case expects, so a box that was never seen fails the comparison.
    GtkMessageType SeenType = GTK_MESSAGE_OTHER;
    std::string SeenTitle;
    GtkWindow* SeenParent = nullptr;
};

// Runs as a timeout source inside the loop of the open box, while the test is blocked in
// ShowMessageBox. It looks for a visible message dialog among the toplevel windows and tries again
// at the next timeout until there is one.
gboolean AnswerBox(gpointer data)
{
    auto* answer = static_cast<TBoxAnswer*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            box = GTK_WIDGET(item->data);
    // The list belongs to the caller but the widgets in it do not, so only the list is freed.
    g_list_free(toplevels);
    if (!box)
        return G_SOURCE_CONTINUE;
    // Everything is read before the answer is given, because the box may be destroyed as soon as
    // it has a response.
    g_object_get(box, "message-type", &answer->SeenType, nullptr);
    answer->SeenTitle = gtk_window_get_title(GTK_WINDOW(box));
    answer->SeenParent = gtk_window_get_transient_for(GTK_WINDOW(box));
    if (answer->Response == 0)
        gtk_window_close(GTK_WINDOW(box));
    else
        gtk_dialog_response(GTK_DIALOG(box), answer->Response);
    // Removing the source once the box is answered matters, since data points to a local variable
    // of the test that is gone soon after.
    return G_SOURCE_REMOVE;
}

TEST(MessageBoxTest, AnswersAndKinds)
{
    ASSERT_TRUE(InitGdkBackend());
    struct TCase
    {
        int32_t Kind, Buttons;
        gint Response;
        int32_t Expected;
        GtkMessageType Type;
    };
    // Kind 7 and button set 5 lie outside the named values. The unknown kind is shown as
    // information, and a cancel response gives mbrNone, the same result as closing the window.
    const TCase cases[] = {
        {mbInformation, mbButtonsYesNo, 0, mbrNone, GTK_MESSAGE_INFO},   // closed by the window manager
        {7, mbButtonsYesNo, GTK_RESPONSE_YES, mbrYes, GTK_MESSAGE_INFO}, // unknown kind: information
        {mbError, mbButtonsYesNo, GTK_RESPONSE_NO, mbrNo, GTK_MESSAGE_ERROR},
        {mbError, mbButtonsOk, GTK_RESPONSE_OK, mbrOk, GTK_MESSAGE_ERROR},
        {mbInformation, 5, GTK_RESPONSE_CANCEL, mbrNone, GTK_MESSAGE_INFO},
    };
    for (const TCase& c : cases) {
        TBoxAnswer answer{c.Response, GTK_MESSAGE_OTHER, {}, nullptr};
        // Must be queued before ShowMessageBox, which does not return until the box has been
        // answered.
        g_timeout_add(20, &AnswerBox, &answer);
        EXPECT_EQ(ShowMessageBox(u"Text", u"Caption", c.Kind, c.Buttons), c.Expected)
            << c.Kind << "/" << c.Response;
        EXPECT_EQ(answer.SeenType, c.Type);
        EXPECT_EQ(answer.SeenTitle, "Caption");
        // No application exists in this test, so there is no active window that could become the
        // parent.
        EXPECT_EQ(answer.SeenParent, nullptr);
    }
}

TEST(MessageBoxTest, AHandlerAnswersInsteadOfTheUser)
{
    // Static, so that the handler can reach it without capturing. It is cleared because it would
    // keep its entries if the test were repeated in one process.
    static std::vector<std::string> seen;
    seen.clear();
    const TMessageBoxHandler previous = SetMessageBoxHandler(
        [](const UnicodeString& text, const UnicodeString& caption, int32_t kind, int32_t) {
            seen.push_back(StrToUtf8(caption) + "|" + StrToUtf8(text) + "|" + std::to_string(kind));
            return mbrNo;
        });
    EXPECT_EQ(previous, nullptr);
    // No box comes up: nothing would answer it.
    EXPECT_EQ(ShowMessageBox(u"Text", u"Caption", mbError, mbButtonsYesNo), mbrNo);
    EXPECT_EQ(seen, std::vector<std::string>{"Caption|Text|1"});
    // Null turns the real box back on. The rest of the test proves it: the answer comes through
    // AnswerBox, and the handler's list does not grow.
    SetMessageBoxHandler(nullptr);
    ASSERT_TRUE(InitGdkBackend());
    TBoxAnswer answer{GTK_RESPONSE_OK, GTK_MESSAGE_OTHER, {}, nullptr};
    g_timeout_add(20, &AnswerBox, &answer);
    EXPECT_EQ(ShowMessageBox(u"Text", u"Again", mbInformation, mbButtonsOk), mbrOk);
    EXPECT_EQ(answer.SeenTitle, "Again");
    EXPECT_EQ(seen.size(), 1u);
}

TEST(MessageBoxTest, WithAnApplicationTheBoxStandsAboveItsActiveWindow)
{
    CreateApplication<qs_test::TTestApplication>();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Adding the window makes it the active one of the GTK application, which the next line
    // confirms. The box is expected to take its parent from there.
    gtk_application_add_window(Application->GtkApp(), GTK_WINDOW(window));
    ASSERT_EQ(gtk_application_get_active_window(Application->GtkApp()), GTK_WINDOW(window));
    TBoxAnswer answer{GTK_RESPONSE_OK, GTK_MESSAGE_OTHER, {}, nullptr};
    g_timeout_add(20, &AnswerBox, &answer);
    EXPECT_EQ(ShowMessageBox(u"Text", u"Caption", mbInformation, mbButtonsOk), mbrOk);
    EXPECT_EQ(answer.SeenParent, GTK_WINDOW(window));
    // The window was made by the test and is destroyed while the application still exists. There
    // is no fixture here, so the test also has to finalize the application itself.
    gtk_widget_destroy(window);
    FinalizeApplication();
}

} // namespace
