// Caption buttons of a shown dialog against a real window manager: openbox
// on a private display maximizes and restores the window when the buttons
// are clicked or a pager asks, and the row shows Maximize or Restore to
// match.
#include "tests/ui/framework/PrivateDisplay.h"
#include "tests/ui/widgets/DialogFormFixture.h"

// After the skin headers: the X11 headers define names they use.
#include "tests/ui/framework/WindowManagerSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace qs_test;

namespace {

bool Maximized(TForm* form)
{
    return (StateOf(form) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

// Maximize shown and Restore hidden exactly when the form is not expanded.
void ExpectRowFor(TButtonsDialog* dialog, TFormState state)
{
    EXPECT_EQ(dialog->FormState, state);
    EXPECT_EQ(dialog->MaximizeButton->GetVisible(), state == fsVisible);
    EXPECT_EQ(dialog->RestoreButton->GetVisible(), state == fsExpanded);
}

// A window manager maximizes only a resizable window, as the main window is.
class TResizableButtonsDialog : public TButtonsDialog
{
    QS_CLASS(TResizableButtonsDialog, TButtonsDialog)
    using TButtonsDialog::TButtonsDialog;
    bool IsResizable() override { return true; }
};

} // namespace

TEST(PrivateDisplayTest, DialogCaptionButtonsWithAWindowManager)
{
    if (IsChild())
        GTEST_SKIP() << "runs in the parent only";
    EXPECT_TRUE(RunChildOnPrivateDisplay("DialogWindowManagerChild.*"));
}

TEST(DialogWindowManagerChild, MaximizeAndRestoreFollowTheButtonsAndThePager)
{
    if (!IsChild())
        GTEST_SKIP() << "runs on a private display only";
    gtk_init(nullptr, nullptr);
    const GPid wm = StartWindowManager();
    ASSERT_NE(wm, 0);
    ASSERT_TRUE(RunUntil(WindowManagerRunning));
    ASSERT_TRUE(EnsureImageLibrary());
    if (FontsLibrary == nullptr)
        CreateFontsLibrary();
    TFormTestEnvironment environment;
    environment.Start(TFormTestEnvironment::TLogging::Keep);
    CreateApplication<TSkinnedTestApplication>();
    {
        TButtonsDialog* dialog = New<TResizableButtonsDialog>(siFileChoose, nullptr).release();
        dialog->Buttons = cbClose | cbMaximize | cbMinimize;
        dialog->Style = dialog->Buttons;
        dialog->CreateCaptionButtons();
        const TPoint position{50, 60};
        const TPoint size{300, 200};
        dialog->SetWindowPlacement(&position, &size);
        dialog->ShowNormal();
        ASSERT_TRUE(RunUntil([&] { return Mapped(dialog); }));
        // Held, so that the forms pass does not free it while it is watched.
        ++dialog->InUseCount;
        ExpectRowFor(dialog, fsVisible);

        dialog->MaximizeButton->Click();
        EXPECT_TRUE(RunUntil([&] { return Maximized(dialog); }));
        ExpectRowFor(dialog, fsExpanded);

        dialog->RestoreButton->Click();
        EXPECT_TRUE(RunUntil([&] { return !Maximized(dialog); }));
        ExpectRowFor(dialog, fsVisible);

        RequestMaximize(dialog, true);
        EXPECT_TRUE(RunUntil([&] { return dialog->FormState == fsExpanded; }));
        ExpectRowFor(dialog, fsExpanded);
        RequestMaximize(dialog, false);
        EXPECT_TRUE(RunUntil([&] { return dialog->FormState == fsVisible; }));
        ExpectRowFor(dialog, fsVisible);
        --dialog->InUseCount;
    }
    environment.Stop();
    StopWindowManager(wm);
    NotePassed();
}
