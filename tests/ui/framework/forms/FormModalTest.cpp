// Form states beyond show and hide: the maximize toggle, modal and lock
// forms, closing by the window manager, releasing, the lock chain, the
// shadow states and the blocking modal loop.
#include "tests/base/RaisedMessage.h"
#include "tests/ui/framework/FormFixture.h"
#include "ui/framework/app/CallbackGuard.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

using namespace qs_test;

namespace {

// The virtual getter reads a plain field at each call, so a test can change a form's window flags
// at any moment, before or after the form exists. The default has no wfMaximizable, so a test that
// needs it must set it.
class TFlaggedForm : public TForm
{
    QS_CLASS(TFlaggedForm, TForm)
    using TForm::TForm;
    uint32_t GetWindowFlags() override { return Flags; }
    uint32_t Flags = wfTaskbar;
};

using FormModalTest = FormFixture;

// Runs the action once from the main loop (inside a running modal loop).
void RunSoon(std::function<void()> action)
{
    // The action is moved to the heap because the main loop runs it after this function has
    // returned. Only the function object is kept alive this way: locals captured by reference must
    // still exist when the loop runs.
    auto* held = new std::function<void()>(std::move(action));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source after one run makes the action one-shot and triggers the destroy
            // notify below, which frees the held function.
            return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace

// The flag matters only on the way up from fsVisible: with wfMaximizable the form goes to
// fsExpanded, without it the state stays. The other rows end in their RestoreState even though
// they lack the flag, so a minimized form can return to fsExpanded.
TEST_F(FormModalTest, ToggleMaximizeFollowsTheStateAndTheMaximizeFlag)
{
    struct TCase
    {
        TFormState From;
        uint32_t Flags;
        TFormState Restore, To;
    };
    // clang-format off
    const TCase cases[] = {
        {fsExpanded,  wfTaskbar,                 fsVisible,  fsVisible},
        {fsVisible,   wfTaskbar | wfMaximizable, fsVisible,  fsExpanded},
        {fsVisible,   wfTaskbar,                 fsVisible,  fsVisible},
        {fsMinimized, wfTaskbar,                 fsExpanded, fsExpanded},
        {fsHidden,    wfTaskbar,                 fsVisible,  fsVisible},
    };
    // clang-format on
    for (const TCase& c : cases) {
        auto* form = MakeForm<TFlaggedForm>();
        form->Flags = c.Flags;
        form->SetFormState(c.From);
        // Written after SetFormState, so the toggle finds the row's value whatever the state
        // change stored there.
        form->RestoreState = c.Restore;
        form->ToggleMaximize();
        EXPECT_EQ(form->FormState, c.To) << "from " << c.From;
        form->Release();
    }
}

TEST_F(FormModalTest, ShowLockedLocksTheParentOnceAndRefusesASecondLock)
{
    TForm* parent = MakeForm(nullptr, u"Main");
    TForm* lock = MakeForm(parent, u"First");
    TForm* other = MakeForm(parent, u"Second");
    parent->ShowNormal();
    int closes = 0;
    const TFormCloseEvent counting = [&](TForm*, int32_t&) { ++closes; };
    lock->ShowLocked(counting);
    EXPECT_EQ(parent->LockForm, lock);
    EXPECT_FALSE(parent->GetEnabled());
    EXPECT_EQ(lock->FormState, fsVisible);
    EXPECT_TRUE(lock->IsModalOrLocked());
    // Repeating the call on the form that already holds the lock raises nothing, and the single
    // close counted below shows the callback was not registered twice.
    EXPECT_EQ(RaisedMessage([&] { lock->ShowLocked(counting); }), "");
    // The message names the holder of the lock, First, and not the form that was refused. The
    // refused form stays hidden.
    EXPECT_EQ(RaisedMessage([&] { other->ShowLocked(nullptr); }),
              "Parent already have lock form Main(TForm)->First(TForm)");
    EXPECT_EQ(other->FormState, fsHidden);
    EXPECT_EQ(RaisedMessage([&] { lock->ShowModal(nullptr); }), "Lock form must no use modal mode");
    EXPECT_EQ(RaisedMessage([&] { lock->ExecuteModal(); }), "Lock form must no use modal mode");
    EXPECT_FALSE(app_->IsModalForm(lock));

    TForm* orphan = MakeForm();
    EXPECT_EQ(RaisedMessage([&] { orphan->ShowLocked(nullptr); }), "Lock form MUST have parent form");
    // Made modal while the first lock still stands. Once that lock is closed the parent is free,
    // so the refusal further down can come only from the modal mode and not from an existing lock.
    other->ShowModal(nullptr);
    lock->Close(4);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(parent->LockForm, nullptr);
    EXPECT_EQ(RaisedMessage([&] { other->ShowLocked(nullptr); }), "Modal form must no use lock mode");
    EXPECT_EQ(parent->LockForm, nullptr);
}

// Builds the chain root, first, second, where each form is locked by the next. The last lock of a
// form is the end of its chain, and a form nobody locks is its own last.
TEST_F(FormModalTest, LockChainQueries)
{
    TForm* root = MakeForm();
    TForm* first = MakeForm(root);
    TForm* second = MakeForm(first);
    first->ShowLocked(nullptr);
    EXPECT_EQ(TForm::GetLastLockForm(root), first);
    second->ShowLocked(nullptr);
    EXPECT_EQ(TForm::GetLastLockForm(root), second);
    EXPECT_EQ(TForm::GetLastLockForm(second), second);
    EXPECT_EQ(TForm::GetLockRootForm(root, false), root);
    // With true the query goes on to the end of the chain, and with false it stops at the root.
    EXPECT_EQ(TForm::GetLockRootForm(root, true), second);
    EXPECT_EQ(RaisedMessage([] { TForm::GetLockRootForm(nullptr, true); }),
              "Lock form MUST have parent form");
    // The flag asks in addition that the form is not locked itself. First passes only without it,
    // second passes with it, and root fails because it locks no parent.
    EXPECT_TRUE(TForm::IsLockForm(first, false));
    EXPECT_FALSE(TForm::IsLockForm(first, true)); // itself locked by the second
    EXPECT_TRUE(TForm::IsLockForm(second, true));
    EXPECT_FALSE(TForm::IsLockForm(root, false));
    EXPECT_TRUE(root->HasLockForm());
}

// The result is passed by reference: the callback receives 1 and its answer decides. Writing 0
// keeps the form open and modal, writing 1 closes it with that ModalResult.
TEST_F(FormModalTest, CloseRequestReleasesPlainFormsAndAsksModalOnes)
{
    TForm* plain = MakeForm();
    plain->ShowNormal();
    bool plainAsked = false;
    plain->OnClose = [&](TForm*, int32_t&) { plainAsked = true; };
    plain->HandleCloseRequest();
    EXPECT_FALSE(plainAsked);
    EXPECT_TRUE(plain->Closed);

    TForm* modal = MakeForm();
    std::vector<int32_t> seen;
    // Captured by reference, so changing it between the two requests changes the callback's answer
    // without showing the form again.
    int32_t answer = 0;
    modal->ShowModal([&](TForm*, int32_t& result) {
        seen.push_back(result);
        result = answer;
    });
    EXPECT_EQ(app_->GetModalForm(), modal);
    modal->HandleCloseRequest();
    EXPECT_EQ(seen, (std::vector<int32_t>{1}));
    EXPECT_FALSE(modal->Closed);
    EXPECT_EQ(app_->GetModalForm(), modal);
    answer = 1;
    modal->HandleCloseRequest();
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 1}));
    EXPECT_TRUE(modal->Closed);
    EXPECT_EQ(modal->ModalResult, 1);
    EXPECT_EQ(app_->GetModalForm(), nullptr);
}

TEST_F(FormModalTest, ReleasingTheMainFormTerminatesInsteadOfClosing)
{
    TForm* form = MakeForm();
    // This call makes the difference: releasing a form shown the same way would otherwise set
    // Closed, while here the application is terminated and the form stays open.
    app_->SetMainForm(form);
    form->ShowNormal();
    form->Release();
    EXPECT_TRUE(app_->Terminated());
    EXPECT_FALSE(form->Closed);
}

TEST_F(FormModalTest, ClosingTheLastLockOfAReleasedFormUnwindsTheChain)
{
    TForm* root = MakeForm();
    TForm* middle = MakeForm(root);
    TForm* last = MakeForm(middle);
    root->ShowNormal();
    middle->ShowLocked(nullptr);
    last->ShowLocked(nullptr);
    middle->Release();
    // Still locked by the last form: its own lock on the root stays.
    EXPECT_TRUE(middle->Closed);
    EXPECT_EQ(root->LockForm, middle);
    // The middle form was released earlier, so losing its last lock also lets go of the root,
    // which becomes enabled again.
    last->Close(2);
    EXPECT_EQ(middle->LockForm, nullptr);
    EXPECT_EQ(root->LockForm, nullptr);
    EXPECT_TRUE(root->GetEnabled());
    // The pass drops the closed forms from the list, so their fields are checked before it.
    app_->FormsPass();
    EXPECT_EQ(app_->Forms, (std::vector<TForm*>{root}));
}

TEST_F(FormModalTest, ActiveLockFormHandsActivationBackToAnOpenParent)
{
    TForm* parent = MakeForm();
    TForm* lock = MakeForm(parent);
    parent->ShowNormal();
    lock->ShowLocked(nullptr);
    // The parent starts inactive and the lock active, so the parent's Active flag at the end can
    // come only from the release.
    parent->SetActive(false);
    lock->SetActive(true);
    lock->Release();
    EXPECT_TRUE(parent->Active);
}

TEST_F(FormModalTest, ShadowStatesRefuseModalModeAndRestoreTheSavedDpi)
{
    TForm* form = MakeForm();
    const int32_t dpi = form->Dpi;
    form->SetFormState(fsShadowActVisible);
    EXPECT_TRUE(form->IsShadowState());
    EXPECT_EQ(form->SavedDpi, dpi);
    EXPECT_EQ(RaisedMessage([&] { form->ShowModal(nullptr); }), "Shadow form must no use modal mode");
    EXPECT_EQ(RaisedMessage([&] { form->ExecuteModal(); }), "Shadow form must no use modal mode");
    EXPECT_EQ(form->FormState, fsShadowActVisible);
    EXPECT_FALSE(form->IsModalForm());
    EXPECT_FALSE(form->InExecuteModal);
    EXPECT_EQ(form->InUseCount, 0);

    // Doubling the value, say from 96 to 192, makes Dpi differ from SavedDpi. A second save on the
    // next state change would then show up as 192, and leaving the shadow states must bring back
    // 96.
    form->ApplyDPI(dpi * 2, false);
    form->SetFormState(fsShadowIcoVisible); // within the shadow states: nothing saved again
    EXPECT_EQ(form->SavedDpi, dpi);
    form->SetFormState(fsVisible);
    EXPECT_EQ(form->Dpi, dpi);
}

TEST_F(FormModalTest, ShadowFormActivatesWithoutRaisingUnlessItNeverActivates)
{
    auto* form = MakeForm<TFlaggedForm>();
    form->SetFormState(fsShadowActHidden);
    form->Activate();
    EXPECT_TRUE(form->Active);
    EXPECT_EQ(form->FormState, fsShadowActHidden);

    auto* passive = MakeForm<TFlaggedForm>();
    // With this flag Activate leaves the form inactive, whereas the first form becomes active and
    // keeps its hidden shadow state.
    passive->Flags = wfNoActivate;
    passive->SetFormState(fsShadowActVisible);
    passive->Activate();
    EXPECT_FALSE(passive->Active);
}

TEST_F(FormModalTest, NestedExecuteModalReturnsEachResultAndRemovesItsWakeUpSource)
{
    TForm* outer = MakeForm();
    TForm* inner = MakeForm(outer);
    unsigned int outerSource = 0, innerSource = 0;
    int32_t innerResult = -1;
    bool innerSourceGone = false;
    ++inner->InUseCount; // the closed inner form is watched after its loop
    outer->ShowModal(nullptr);
    // Queued before ExecuteModal because that call blocks. The source id has to be read in here,
    // since it is 0 again once the loop has ended.
    RunSoon([&] {
        outerSource = outer->ModalLoopSource();
        inner->ShowModal(nullptr);
        EXPECT_EQ(app_->GetModalForm(), inner);
        RunSoon([&] {
            innerSource = inner->ModalLoopSource();
            inner->Close(5);
        });
        innerResult = inner->ExecuteModal();
        // Checked right after the inner loop returns, while the outer one is still running. The
        // null context is GLib's default one.
        innerSourceGone = g_main_context_find_source_by_id(nullptr, innerSource) == nullptr;
        EXPECT_EQ(app_->GetModalForm(), outer);
        outer->Close(7);
    });
    // The outer loop runs the queued action, which blocks in the inner loop until Close(5), then
    // calls Close(7) and lets this call return 7.
    EXPECT_EQ(outer->ExecuteModal(), 7);
    EXPECT_EQ(innerResult, 5);
    // A real id was recorded, without which the check that the source is gone would prove nothing.
    EXPECT_NE(innerSource, 0u);
    EXPECT_NE(outerSource, innerSource);
    EXPECT_TRUE(innerSourceGone);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, outerSource), nullptr);
    EXPECT_EQ(outer->ModalLoopSource(), 0u);
    EXPECT_EQ(app_->GetModalForm(), nullptr);
    EXPECT_FALSE(outer->InExecuteModal);
    EXPECT_EQ(outer->InUseCount, 0);
    // The one left is the test's own hold, given back on the next line.
    EXPECT_EQ(inner->InUseCount, 1);
    --inner->InUseCount;
}

TEST_F(FormModalTest, ExecuteModalEndsWhenTheApplicationTerminatesAndPassesExceptionsOn)
{
    TForm* failing = MakeForm();
    failing->ShowModal(nullptr);
    unsigned int source = 0;
    RunSoon([&] {
        source = failing->ModalLoopSource();
        // An exception must not unwind through GLib's C frames. The guard stops it here, and
        // ExecuteModal raises it again in its caller once the loop has ended.
        GuardCallback([] { throw Exception("loop failed"); });
    });
    EXPECT_EQ(RaisedMessage([&] { failing->ExecuteModal(); }), "loop failed");
    EXPECT_FALSE(failing->InExecuteModal);
    EXPECT_EQ(failing->InUseCount, 1); // held by the modal stack only
    EXPECT_NE(source, 0u);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, source), nullptr);
    // The exception ended the loop but not the modal state, so closing is what drops the stack's
    // hold, from 1 to 0.
    failing->Close(3);
    EXPECT_EQ(failing->InUseCount, 0);

    TForm* form = MakeForm();
    form->ShowModal(nullptr);
    // Nobody closes this form: the loop ends with result 0, and the form leaves the modal stack
    // while still open.
    RunSoon([&] { app_->Terminate(); });
    EXPECT_EQ(form->ExecuteModal(), 0);
    EXPECT_FALSE(form->Closed);
    EXPECT_EQ(app_->GetModalForm(), nullptr);
}
