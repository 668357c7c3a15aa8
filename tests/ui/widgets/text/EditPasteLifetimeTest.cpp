// A paste waits for the clipboard's owner inside a nested main loop; the
// edit's form may be released and freed meanwhile. The owner here is this
// test program started again, answering every request after 200 ms.
#include "base/io/PathUtil.h"
#include "base/text/Utf.h"
#include "base/threads/Timers.h"
#include "tests/ui/widgets/EditTestForm.h"
#include "ui/widgets/text/Clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace qs_test;

namespace {

// Set in the helper process: the file it creates once it owns the clipboard.
constexpr const char* kOwnerVariable = "QS_EDIT_SLOW_CLIPBOARD_OWNER";
constexpr char kPasted[] = "pasted";
// How long the helper takes to answer.
constexpr gulong kAnswerDelayUs = 200 * 1000;

struct TOwnerState
{
    GMainLoop* Loop = nullptr;
};

void AnswerSlowly(GtkClipboard*, GtkSelectionData* data, guint, gpointer)
{
    g_usleep(kAnswerDelayUs);
    gtk_selection_data_set_text(data, kPasted, -1);
}

void OwnershipLost(GtkClipboard*, gpointer user)
{
    g_main_loop_quit(static_cast<TOwnerState*>(user)->Loop);
}

bool FileExists(const std::string& name)
{
    return ::access(name.c_str(), F_OK) == 0;
}

class EditPasteLifetimeTest : public EditFormFixture
{
protected:
    void SetUp() override
    {
        EditFormFixture::SetUp();
        readyFile_ = std::string(g_get_tmp_dir()) + "/qs-edit-owner-" + std::to_string(::getpid());
        ::unlink(readyFile_.c_str());
        gchar** env = g_environ_setenv(g_get_environ(), kOwnerVariable, readyFile_.c_str(), TRUE);
        const std::string exe = StrToUtf8(GetExeFileName());
        gchar* argv[] = {const_cast<gchar*>(exe.c_str()),
                         const_cast<gchar*>("--gtest_filter=EditSlowClipboardOwner.*"), nullptr};
        const bool started =
            g_spawn_async(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &pid_, nullptr);
        g_strfreev(env);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitUntil([&] { return FileExists(readyFile_); }, IterateMainContext))
            << "the clipboard owner did not come up";
    }

    void TearDown() override
    {
        // Taking the clipboard back ends the helper.
        ClipboardSetText(u"");
        ::unlink(readyFile_.c_str());
        EditFormFixture::TearDown();
    }

    std::string readyFile_;
    GPid pid_ = 0;
};

// Releases the form and runs the forms pass from inside the paste's wait.
struct TReleaser
{
    TForm* Form = nullptr;
    TApplication* App = nullptr;
    int Fired = 0;
    void OnTimer(TTimer* timer)
    {
        ++Fired;
        timer->SetEnabled(false);
        Form->Release();
        App->FormsPass();
    }
};

} // namespace

// The helper process's part: owns the clipboard until another program takes
// it. Skipped in a normal run.
TEST(EditSlowClipboardOwner, Serve)
{
    const char* ready = std::getenv(kOwnerVariable);
    if (!ready)
        GTEST_SKIP() << "runs only as the clipboard owner of EditPasteLifetimeTest";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("UTF8_STRING"), 0, 0}};
    TOwnerState state;
    state.Loop = g_main_loop_new(nullptr, FALSE);
    ASSERT_TRUE(gtk_clipboard_set_with_data(board, targets, 1, &AnswerSlowly, &OwnershipLost, &state));
    g_file_set_contents(ready, "", 0, nullptr);
    g_timeout_add_seconds(
        30,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        state.Loop);
    g_main_loop_run(state.Loop);
    g_main_loop_unref(state.Loop);
}

TEST_F(EditPasteLifetimeTest, ASlowOwnerStillGetsItsTextPasted)
{
    TEdit* edit = FocusedEdit(u"", 0);
    edit->PasteFromClipboard();
    EXPECT_EQ(Show(edit), std::string(kPasted) + "|");
}

TEST_F(EditPasteLifetimeTest, AFormFreedDuringTheWaitDropsThePaste)
{
    auto* other = MakeForm<TClientForm>(nullptr, u"Released");
    other->Active = true;
    TEdit* edit = New<TEdit>(other).release();
    edit->SetBounds(kEditRect);
    TReleaser releaser{other, app_};
    TOwned<TTimer> timer = New<TTimer>(20u);
    timer->SetOnTimer(TTimerEvent(&releaser, &TReleaser::OnTimer));

    edit->PasteFromClipboard();

    EXPECT_EQ(releaser.Fired, 1);
    const auto& forms = Application->Forms;
    EXPECT_EQ(std::find(forms.begin(), forms.end(), other), forms.end()) << "the form was freed in the wait";
}
