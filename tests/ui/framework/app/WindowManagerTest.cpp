// Form states against a real window manager: openbox on a private display
// maximizes, iconifies and closes the windows at the request of a pager
// (client messages to the root window), and the forms follow or undo it.
#include "tests/ui/framework/FormTestEnvironment.h"
#include "tests/ui/framework/PrivateDisplay.h"
#include "tests/ui/framework/WindowManagerSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

using namespace qs_test;

namespace {

class TWmForm : public TForm
{
    QS_CLASS(TWmForm, TForm)
    using TForm::TForm;
    // Read from a field, so each form can be given its own permissions without a class per
    // combination.
    uint32_t GetWindowFlags() override { return Flags; }
    uint32_t Flags = wfTaskbar;
};

// Returns a shown form at a fixed place. The flags are assigned before ShowNormal, so they are
// already in force when the window appears. release() gives up the owning handle, so the caller
// gets a plain pointer and does not delete the form through it.
TWmForm* ShownForm(uint32_t flags)
{
    auto* form = New<TWmForm>(kSharedFormSkin, nullptr).release();
    form->Flags = flags;
    const TPoint position{50, 60};
    const TPoint size{200, 150};
    form->SetWindowPlacement(&position, &size);
    form->ShowNormal();
    return form;
}

// Waits until the GDK state took the bit and then lost it again; the form
// must never have taken the refused state meanwhile.
bool UndoneByTheForm(TForm* form, GdkWindowState bit, TFormState refused)
{
    // The bit is clear before the window manager has answered, so waiting for a clear bit alone
    // would end at once. Both flags latch: once a poll has seen the bit or the refused state,
    // later polls cannot forget it.
    bool seen = false;
    bool taken = false;
    const bool done = RunUntil([&] {
        taken = taken || form->FormState == refused;
        seen = seen || (StateOf(form) & bit) != 0;
        return seen && (StateOf(form) & bit) == 0;
    });
    return done && !taken;
}

} // namespace

TEST(PrivateDisplayTest, FormsFollowARealWindowManager)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the parent only";
    EXPECT_TRUE(RunChildOnPrivateDisplay("WindowManagerChild.*"));
}

// Runs only in the child process, where the window manager and its windows belong to the test. The
// scopes below run in sequence in one application, and each shows forms of its own.
TEST(WindowManagerChild, MaximizeIconifyAndCloseByTheWindowManager)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    gtk_init(nullptr, nullptr);
    const GPid wm = StartWindowManager();
    ASSERT_NE(wm, 0);
    // A process id only shows that the program was started. The requests below are answered by the
    // window manager, so no form is shown until it is running.
    ASSERT_TRUE(RunUntil(WindowManagerRunning));

    TFormTestEnvironment environment;
    environment.Start(TFormTestEnvironment::TLogging::Keep);
    CreateApplication<TFormTestApplication>();
    {
        SCOPED_TRACE("allowed maximize and iconify");
        TWmForm* form = ShownForm(wfTaskbar | wfMaximizable | wfMinimizable);
        ASSERT_TRUE(RunUntil([&] { return Mapped(form); }));
        // The request is a message that the window manager answers later, so the form's state is
        // polled, and the next request goes out only after this one has taken effect.
        RequestMaximize(form, true);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsExpanded; }));
        RequestIconify(form);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsMinimized; }));
        // The form was expanded when it was iconified, so that is the state Activate must bring
        // back, not fsVisible.
        EXPECT_EQ(form->RestoreState, fsExpanded);
        form->Activate();
        EXPECT_TRUE(RunUntil([&] {
            return form->FormState == fsExpanded && (StateOf(form) & GDK_WINDOW_STATE_ICONIFIED) == 0;
        }));
        RequestMaximize(form, false);
        EXPECT_TRUE(RunUntil([&] { return form->FormState == fsVisible; }));
    }
    {
        SCOPED_TRACE("refused maximize and iconify");
        // Without wfMaximizable and wfMinimizable the window manager still carries out the
        // requests, and the form has to reverse them itself.
        TWmForm* form = ShownForm(wfTaskbar);
        ASSERT_TRUE(RunUntil([&] { return Mapped(form); }));
        RequestMaximize(form, true);
        EXPECT_TRUE(UndoneByTheForm(form, GDK_WINDOW_STATE_MAXIMIZED, fsExpanded));
        RequestIconify(form);
        EXPECT_TRUE(UndoneByTheForm(form, GDK_WINDOW_STATE_ICONIFIED, fsMinimized));
        EXPECT_EQ(form->FormState, fsVisible);
    }
    {
        SCOPED_TRACE("fullscreen form");
        TWmForm* form = ShownForm(wfFullscreen);
        ASSERT_TRUE(RunUntil([&] { return Mapped(form); }));
        // With wfFullscreen the expanded state is shown as a fullscreen window and not as a
        // maximized one, hence the check that the maximized bit stays clear.
        form->SetFormState(fsExpanded);
        EXPECT_TRUE(RunUntil([&] { return (StateOf(form) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }));
        EXPECT_EQ(StateOf(form) & GDK_WINDOW_STATE_MAXIMIZED, 0u);
        // The window manager's answer keeps the form expanded.
        EXPECT_FALSE(ComesToHoldWithin([&] { return form->FormState != fsExpanded; }, 300));
        form->SetFormState(fsVisible);
        EXPECT_TRUE(RunUntil([&] { return (StateOf(form) & GDK_WINDOW_STATE_FULLSCREEN) == 0; }));
        EXPECT_EQ(form->FormState, fsVisible);
    }
    {
        SCOPED_TRACE("close button");
        TWmForm* plain = ShownForm(wfTaskbar);
        TWmForm* modal = ShownForm(wfTaskbar);
        std::vector<int32_t> results;
        bool plainAsked = false;
        // Closing from the window manager must not reach this handler, while the modal form's
        // callback must run exactly once, with result 1.
        plain->OnClose = [&](TForm*, int32_t&) { plainAsked = true; };
        modal->ShowModal([&](TForm*, int32_t& result) { results.push_back(result); });
        ASSERT_TRUE(RunUntil([&] { return Mapped(plain) && Mapped(modal); }));
        // Held, so that the forms pass does not free them while they are watched.
        ++plain->InUseCount;
        ++modal->InUseCount;
        RequestClose(plain);
        EXPECT_TRUE(RunUntil([&] { return plain->Closed; }));
        EXPECT_FALSE(plainAsked);
        RequestClose(modal);
        EXPECT_TRUE(RunUntil([&] { return modal->Closed; }));
        EXPECT_EQ(results, (std::vector<int32_t>{1}));
        // Gives back the holds taken above before the environment stops, so the forms are no
        // longer kept in use.
        --plain->InUseCount;
        --modal->InUseCount;
    }
    environment.Stop();
    StopWindowManager(wm);
    // Stays last: a failed ASSERT returns from the test early and so never gets here.
    NotePassed();
}
